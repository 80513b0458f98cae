// Where the prompt loop's lines come from: standard input read as it is (a
// pipe, a file, CI), or a line editor with history and completion when
// standard input is a terminal. Both show the same prompt and hand over the
// same lines.
#pragma once

#include <cstddef>
#include <memory>

constexpr size_t kLineLimit = 255;  // characters of one typed line

enum class LineRead {
    kLine,         // a line, without its line end
    kTooLong,      // a line longer than kLineLimit; nothing of it is kept
    kHoldsNul,     // a line holding a NUL byte, which would cut it short; refused
    kEnd,          // end of input
    kInterrupted,  // Ctrl-C abandoned the line being typed
};

class LineInput {
public:
    virtual ~LineInput() = default;
    // Shows the prompt and reads one line into buffer (terminated).
    virtual LineRead Read(const char* prompt, char (&buffer)[kLineLimit + 2]) = 0;
};

// The line editor when standard input is a terminal and the program was
// built with one, else the plain reader.
std::unique_ptr<LineInput> MakeLineInput();
// The plain reader of standard input.
std::unique_ptr<LineInput> MakePlainLineInput();
// The line editor, or null where the program has none.
std::unique_ptr<LineInput> MakeLineEditor();
