// The firmware's log channel in a debugger session ("gdbserver PORT log" or
// "log=ADDRESS"): while a continue runs, what the up-channel carries is read
// between the status polls and sent to gdb as console output ("O" packets),
// through the log's own printer; the channel goes on across stops.
#pragma once

#include <memory>
#include <string>

#include "gdb/gdb_transport.h"

struct GdbSession;

// The channel of one session, found when the first continue runs.
struct GdbLog;
struct GdbLogDeleter {
    void operator()(GdbLog* log) const;
};
using GdbLogHandle = std::unique_ptr<GdbLog, GdbLogDeleter>;

// True when word is "log" or "log=ADDRESS" (then set up in *session); false
// for any other word. *ok is false when ADDRESS is not a number (said so).
bool GdbLogOption(const std::string& word, GdbSession* session, bool* ok);

// Between the status polls of a continue, and once more when it stops
// (final): reads the channel when its time has come (at once while text
// flows, backing off when idle) and sends what arrived.
void GdbLogPoll(GdbSession& session, GdbTransport& transport, bool final);
