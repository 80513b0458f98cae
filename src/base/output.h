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

// Progress lines: printf-style, each ending in a carriage return so that the
// next one overwrites it. Every progress line goes through here, so that
// --quiet (SetQuietProgress) drops them all in one place.
void OutProgress(const char* format, ...) WEXEL_PRINTF(1, 2);
// The line end after a run of progress lines; nothing when they are dropped.
void OutProgressEnd();
void SetQuietProgress(bool quiet);
