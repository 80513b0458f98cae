// Console output. Every message goes through here so that each line reaches
// the terminal (or the pipe a script reads) at once.
#pragma once

#include <string>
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

// A progress line of long work, ending in "\r" so that the next one
// overwrites it at a terminal ("42% (4096/9752) \r"). Every progress line
// goes through here, so that a log can be spared them in one place
// (--quiet: SetQuietProgress).
void OutProgress(const char* format, ...) WEXEL_PRINTF(1, 2);
// Ends a run of progress lines with a line end, if one was shown since the
// last call (nothing when they are dropped).
void OutProgressEnd();
void SetQuietProgress(bool quiet);

// While one lives, what the commands and targets write to standard output
// is held back instead of shown, and progress lines are dropped: a caller
// that reports work in its own words (the flash engine calling a chip's
// erase and write operations) shows the chip's lines only when the
// operation failed, with Release. Standard error is not held.
class HeldOutput {
public:
    HeldOutput();
    ~HeldOutput();  // drops what is still held
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;
    // Stops holding and shows what was held.
    void Release();

private:
    std::string text_;
    std::string* outer_;
    bool holding_ = true;
};

// While a sink is set, everything the functions above would write to standard
// output or standard error (and is not held) goes to it instead (the GDB
// server sends what a "monitor" command prints to the debugger). Null ends
// that.
using OutputSink = void (*)(std::string_view text, void* context);
void SetOutputSink(OutputSink sink, void* context);
