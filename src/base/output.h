// Console output as thin calls: each function reports a "message" or
// "progress" event into the session that runs (events.h), whose printer
// shows it (every line flushed at once) or writes it as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/events.h"

// The compiler checks printf-style formats as C99 has them; mingw's plain
// "printf" archetype would check them against the old msvcrt instead.
#if defined(__MINGW32__)
#define WEXEL_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define WEXEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

// printf-style formatting into a string of whatever length it takes (the
// text of an event).
std::string Format(const char* format, ...) WEXEL_PRINTF(1, 2);

// Writes text to standard output as it is and flushes.
void OutText(std::string_view text);
// Writes text and a line end to standard output and flushes.
void OutLine(std::string_view text);
// printf-style output to standard output, flushed.
void OutPrintf(const char* format, ...) WEXEL_PRINTF(1, 2);
// Writes text and a line end to standard error and flushes.
void ErrLine(std::string_view text);
// printf-style output to standard error, flushed.
void ErrPrintf(const char* format, ...) WEXEL_PRINTF(1, 2);

// A progress line of long work, ending in "\r" so that the next one
// overwrites it at a terminal ("42% (4096/9752) \r"). Every progress line
// goes through here, so that a log can be spared them in one place
// (--quiet: SetQuietProgress).
void OutProgress(const char* format, ...) WEXEL_PRINTF(1, 2);
// The same as a "progress" event of an operation ("flash", "svf"...) that
// has done DONE of TOTAL units: what --json writes.
void OutProgressOf(const char* operation, uint64_t done, uint64_t total, const char* format, ...)
    WEXEL_PRINTF(4, 5);
// Ends a run of progress lines with a line end, if one was shown since the
// last call (nothing when they are dropped).
void OutProgressEnd();
void SetQuietProgress(bool quiet);

// While a sink is set, the console's rendering of what is reported into the
// session that runs (and is not held), standard error's lines included, goes
// to it instead. Null ends that. (Code of its own sets a sink of events with
// SessionCore::ExchangeSink.)
using OutputSink = void (*)(std::string_view text, void* context);
void SetOutputSink(OutputSink sink, void* context);
