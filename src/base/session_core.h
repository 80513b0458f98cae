// What every layer of a session shares: where its events go, the probe's
// note of the failure that runs, and --quiet. The session of the commands
// (commands/session.h) builds on it with the targets, the probe and the
// counters. Code reaches the session that runs through CurrentSessionCore:
// one session runs at a time on a thread (SessionScope chooses it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/console_printer.h"
#include "base/events.h"

struct FailureNoteState {
    std::string text;
    EventFields fields;  // what text says, for --json
    std::string cause;
    uint64_t usbFailures = 0;  // never reset
};

class SessionCore {
public:
    SessionCore();
    virtual ~SessionCore();
    SessionCore(const SessionCore&) = delete;
    SessionCore& operator=(const SessionCore&) = delete;

    // Where reported events go now (a holder, or the printer).
    EventSink& sink() { return *sink_; }
    // Sets where events go and returns where they went; null: the printer.
    EventSink* ExchangeSink(EventSink* sink);
    // The session's printer (the console printer until SetPrinter).
    EventSink& printer() { return *printer_; }
    // Makes the printer another one (the JSON printer); the session does not
    // own it.
    void SetPrinter(EventSink* printer);

    bool quietProgress = false;
    // The instruction lengths `chain` stated for the next connect.
    std::vector<uint32_t> statedChainLengths;
    FailureNoteState failureNote;

    // SetOutputSink's redirect (output.h).
    std::unique_ptr<EventSink> redirect;
    EventSink* beforeRedirect = nullptr;

private:
    StdioWriter stdio_;
    ConsolePrinter console_;
    EventSink* printer_;
    EventSink* sink_;
};

// The session that runs on this thread.
SessionCore& CurrentSessionCore();

// Makes a session the one that runs on this thread while it lives.
class SessionScope {
public:
    explicit SessionScope(SessionCore& session);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    SessionCore* outer_;
};

// The session that runs when no SessionScope chose one (the program's own;
// defined with the commands' session, which it is).
SessionCore& DefaultSessionCore();
