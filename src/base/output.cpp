#include "base/output.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Where standard output goes while a HeldOutput lives (the innermost one).
std::string* g_held = nullptr;
// A progress line was shown and no line end followed it yet.
bool g_progressShown = false;
// --quiet: progress lines are dropped.
bool g_quietProgress = false;
// Where output goes instead of the console while set (SetOutputSink).
OutputSink g_sink = nullptr;
void* g_sinkContext = nullptr;

void Write(std::string_view text) {
    if (g_held != nullptr) {
        g_held->append(text);
        return;
    }
    if (g_sink != nullptr) {
        g_sink(text, g_sinkContext);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Any other text after a progress line ends its run (a caller's own line
// end, usually).
void WriteText(std::string_view text) {
    if (g_held == nullptr) {
        g_progressShown = false;
    }
    Write(text);
}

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

}  // namespace

void OutText(std::string_view text) {
    WriteText(text);
}

void OutLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    WriteText(line);
}

void OutPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Formatted(format, args);
    va_end(args);
    WriteText(text);
}

void ErrLine(std::string_view text) {
    if (g_sink != nullptr) {
        g_sink(std::string(text) + '\n', g_sinkContext);
        return;
    }
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ErrPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (g_sink != nullptr) {
        g_sink(Formatted(format, args), g_sinkContext);
        va_end(args);
        return;
    }
    std::fflush(stdout);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void SetOutputSink(OutputSink sink, void* context) {
    g_sink = sink;
    g_sinkContext = context;
}

void OutProgress(const char* format, ...) {
    if (g_held != nullptr || g_quietProgress) {
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string text = Formatted(format, args);
    va_end(args);
    Write(text);
    g_progressShown = true;
}

void OutProgressEnd() {
    if (g_progressShown) {
        g_progressShown = false;
        Write("\n");
    }
}

void SetQuietProgress(bool quiet) {
    g_quietProgress = quiet;
}

HeldOutput::HeldOutput() : outer_(g_held) {
    g_held = &text_;
}

HeldOutput::~HeldOutput() {
    if (holding_) {
        g_held = outer_;
    }
}

void HeldOutput::Release() {
    if (!holding_) {
        return;
    }
    holding_ = false;
    g_held = outer_;
    Write(text_);
    text_.clear();
}
