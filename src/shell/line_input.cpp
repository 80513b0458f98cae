#include "shell/line_input.h"

#include <cstdio>

#include "base/console.h"
#include "base/interrupt.h"
#include "base/output.h"

namespace {

// How long an end of console input waits for the Ctrl-C handler to say that
// it was Ctrl-C (Windows only; see InputEndedByInterrupt).
constexpr uint32_t kCtrlCGraceMs = 200;

class PlainLineInput : public LineInput {
public:
    // Reads one line of standard input without its line end ("\n" or
    // "\r\n"). The buffer has room for the limit, a CR of the line end and
    // the terminator.
    LineRead Read(const char* prompt, char (&buffer)[kLineLimit + 2]) override {
        OutText(prompt);
        size_t length = 0;
        bool tooLong = false;
        bool nul = false;
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
            nul = nul || c == '\0';
            if (length < kLineLimit + 1) {
                buffer[length++] = static_cast<char>(c);
            } else {
                tooLong = true;  // keep reading to the line end, store nothing more
            }
        }
        if (c == EOF && InputEndedByInterrupt(kCtrlCGraceMs)) {
            // Ctrl-C cut the read short; what was read of the line is dropped.
            std::clearerr(stdin);
            ClearInterrupt();
            OutText("\n");
            return LineRead::kInterrupted;
        }
        if (c == EOF && length == 0 && !tooLong) {
            return LineRead::kEnd;
        }
        if (length > 0 && buffer[length - 1] == '\r') {
            --length;
        }
        if (length > kLineLimit) {
            tooLong = true;
        }
        buffer[length] = '\0';
        if (tooLong) {
            return LineRead::kTooLong;
        }
        return nul ? LineRead::kHoldsNul : LineRead::kLine;
    }
};

}  // namespace

std::unique_ptr<LineInput> MakePlainLineInput() {
    return std::make_unique<PlainLineInput>();
}

std::unique_ptr<LineInput> MakeLineInput() {
    if (StandardInputIsTerminal()) {
        if (std::unique_ptr<LineInput> editor = MakeLineEditor()) {
            return editor;
        }
    }
    return MakePlainLineInput();
}
