// The JSON printer: every event as one JSON object on a line of standard
// output (JSON Lines), for the programs that read a run.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.h"

// The schema's version: a field may be added without changing it, none
// renamed or removed.
constexpr int kJsonSchema = 1;

class JsonPrinter : public EventSink {
public:
    explicit JsonPrinter(std::FILE* out = stdout);
    void Report(const Event& e) override;
    // One JSON object a unit of a --gang run wrote, written into this stream
    // with the unit's probe serial, this stream's time (the unit's own as
    // "unit_t") and its start and end named "unit_start" and "unit_end".
    // False, and nothing written, when the line is not such an object. A
    // failed command's cause goes to *failure.
    bool RelayUnitObject(std::string_view line, const std::string& serial, std::string* failure);

private:
    // What a command that runs reported so far: what names its failure.
    struct Running {
        std::string lastLine;
        std::string lineBefore;  // the line before lastLine
        std::string failureText;
        EventFields failureFields;
    };

    void Message(const Event& e);
    // Sends the complete lines of a stream's text (all of it when final).
    void FlushLines(int stream, bool final);
    void Progress(const Event& e);
    void CommandEnd(const Event& e);
    // What a second Ctrl-C writes last: the end object, as it would be now.
    void KeepLastWords();
    void Write(const char* type, const EventFields& fields);
    // Seconds since the stream's start.
    double Now() const;

    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    std::string pending_[2];  // standard output's and standard error's text
    std::vector<Running> running_;
    std::map<std::string, int> shownPercent_;  // per operation
};
