// The log's pieces that the command and the GDB server share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "log/log_channel.h"
#include "log/log_printer.h"

// Finds the control block as `log WHERE` does (an address, an ELF file's
// wexel_log_cb, or "ram"/null: a search of the RAM) and attaches reader to
// it; prints why not and returns false.
bool FindLogBlock(const char* where, LogChannelReader* reader);

// The wait before the next look: none after one that found text, else
// twice the last, from 1 ms to kLogIdlePollMaxMs (an idle log costs little).
constexpr uint32_t kLogIdlePollMaxMs = 64;
inline uint32_t NextLogWait(uint32_t waited, bool gotText) {
    return gotText ? 0 : std::min(kLogIdlePollMaxMs, waited == 0 ? 1 : 2 * waited);
}

// One look at the up-channel: what arrived is printed (its text, then how
// much the target dropped) and *gotText says whether there was any; false
// after the line that says why the channel failed (none when Ctrl-C cut the
// look short).
bool LogLook(LogChannelReader& reader, LogPrinter& printer, bool* gotText);

// Called between polls; false ends the log.
using LogHook = std::function<bool()>;
// Polls until Ctrl-C, seconds (0: no limit) or the hook says to stop. False
// when the channel failed (said in words).
bool RunLog(LogChannelReader& reader, LogPrinter& printer, uint32_t seconds, const LogHook& hook);
