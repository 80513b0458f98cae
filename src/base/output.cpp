// The console functions as thin calls: each reports a "message" or
// "progress" event into the session that runs.
#include "base/output.h"

#include <cstdarg>
#include <cstdio>

#include "base/events.h"
#include "base/session_core.h"

namespace {

std::string Formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n < 0) {
        va_end(again);
        return text;
    }
    if (size_t(n) < sizeof small) {
        text.assign(small, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(n));
    }
    va_end(again);
    return text;
}

void Message(std::string text, bool standardError) {
    Event e(event::kMessage, std::move(text));
    e.toStandardError = standardError;
    Report(e);
}

// SetOutputSink's sink: the console's rendering of the events, handed to the
// caller's function.
class FunctionWriter : public TextWriter {
public:
    FunctionWriter(OutputSink sink, void* context) : sink_(sink), context_(context) {}
    void Write(bool, std::string_view text) override { sink_(text, context_); }

private:
    OutputSink sink_;
    void* context_;
};

class FunctionSink : public EventSink {
public:
    FunctionSink(OutputSink sink, void* context) : writer_(sink, context), printer_(writer_) {}
    void Report(const Event& e) override { printer_.Report(e); }

private:
    FunctionWriter writer_;
    ConsolePrinter printer_;
};

}  // namespace

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    return text;
}

void OutText(std::string_view text) {
    Message(std::string(text), false);
}

void OutLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    Message(std::move(line), false);
}

void OutPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    Message(std::move(text), false);
}

void ErrLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    Message(std::move(line), true);
}

void ErrPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    Message(std::move(text), true);
}

void OutProgress(const char* format, ...) {
    if (CurrentSessionCore().quietProgress) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    Report(Event(event::kProgress, std::move(text)));
}

void OutProgressOf(const char* operation, uint64_t done, uint64_t total, const char* format, ...) {
    if (CurrentSessionCore().quietProgress) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = Formatted(format, args);
    va_end(args);
    ReportProgress(operation, done, total, std::move(text));
}

void OutProgressEnd() {
    Report(Event(event::kProgressEnd));
}

void SetQuietProgress(bool quiet) {
    CurrentSessionCore().quietProgress = quiet;
}

void SetOutputSink(OutputSink sink, void* context) {
    SessionCore& session = CurrentSessionCore();
    if (session.redirect != nullptr) {
        session.ExchangeSink(session.beforeRedirect);
        session.redirect.reset();
    }
    if (sink != nullptr) {
        session.redirect = std::make_unique<FunctionSink>(sink, context);
        session.beforeRedirect = session.ExchangeSink(session.redirect.get());
    }
}
