// Console output. Every message goes through here so that each line reaches
// the terminal (or the pipe a script reads) at once.
#pragma once

#include <string_view>

// The compiler checks printf-style formats as C99 has them; mingw's plain
// "printf" archetype would check them against the old msvcrt instead.
#if defined(__MINGW32__)
#define WEXEL_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define WEXEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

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

// While a sink is set, everything the functions above would write to standard
// output or standard error goes to it instead, unflushed text included (the
// GDB server sends what a "monitor" command prints to the debugger). Null
// ends that.
using OutputSink = void (*)(std::string_view text, void* context);
void SetOutputSink(OutputSink sink, void* context);
