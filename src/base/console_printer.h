// The console printer: events rendered as the program's lines.
#pragma once

#include <string_view>

#include "base/events.h"

// Where rendered text goes: the console, or a debugger's "O" packets.
class TextWriter {
public:
    virtual ~TextWriter() = default;
    virtual void Write(bool standardError, std::string_view text) = 0;
};

// Standard output and standard error, each piece flushed at once (standard
// output before a standard-error line, so that they stay in order).
class StdioWriter : public TextWriter {
public:
    void Write(bool standardError, std::string_view text) override;
};

// Shows each event's text as it is; "\r" progress lines, and one line end
// after a run of them when the work ends (progress_end).
class ConsolePrinter : public EventSink {
public:
    explicit ConsolePrinter(TextWriter& writer) : writer_(writer) {}
    void Report(const Event& e) override;

private:
    TextWriter& writer_;
    // A progress line was shown and no line end followed it yet.
    bool progressShown_ = false;
};
