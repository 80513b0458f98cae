#include "base/output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

OutputSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// The formatted text, for a sink.
std::string Format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    return text;
}

}  // namespace

void SetOutputSink(OutputSink sink, void* context) {
    g_sink = sink;
    g_sinkContext = context;
}

void OutText(std::string_view text) {
    if (g_sink != nullptr) {
        g_sink(text, g_sinkContext);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void OutLine(std::string_view text) {
    if (g_sink != nullptr) {
        g_sink(std::string(text) + '\n', g_sinkContext);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OutPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (g_sink != nullptr) {
        g_sink(Format(format, args), g_sinkContext);
    } else {
        std::vfprintf(stdout, format, args);
        std::fflush(stdout);
    }
    va_end(args);
}

void ErrLine(std::string_view text) {
    if (g_sink != nullptr) {
        OutLine(text);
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
        g_sink(Format(format, args), g_sinkContext);
    } else {
        std::fflush(stdout);
        std::vfprintf(stderr, format, args);
        std::fflush(stderr);
    }
    va_end(args);
}
