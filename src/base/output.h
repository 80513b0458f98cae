// Console output. Every message goes through here so that each line reaches
// the terminal (or the pipe a script reads) at once.
#pragma once

#include <string_view>

// Writes text to standard output as it is and flushes.
void OutText(std::string_view text);
// Writes text and a line end to standard output and flushes.
void OutLine(std::string_view text);
// printf-style output to standard output, flushed.
void OutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text and a line end to standard error and flushes.
void ErrLine(std::string_view text);
// printf-style output to standard error, flushed.
void ErrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
