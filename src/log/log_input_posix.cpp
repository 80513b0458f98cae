#include <poll.h>

#include <cstdio>

#include "base/interrupt.h"
#include "log/log_input.h"

namespace {
bool inputOn = true;

// Bytes the prompt's reader (stdio) already holds: a pipe's lines after the
// `log` line are read ahead into stdin's buffer, where poll() cannot see them.
size_t Buffered() {
#if defined(__GLIBC__)
    return static_cast<size_t>(stdin->_IO_read_end - stdin->_IO_read_ptr);
#else
    return 0;
#endif
}

void TakeBuffered(std::string* typed) {
    for (size_t n = Buffered(); n > 0; --n) {
        typed->push_back(static_cast<char>(std::getc(stdin)));
    }
}
}  // namespace

void SetLogConsoleInput(bool on) {
    inputOn = on;
}

bool WaitForLogInput(uint32_t ms, std::string* typed) {
    if (!inputOn || std::feof(stdin)) {
        return SleepUnlessInterrupted(ms);
    }
    if (Buffered() > 0) {
        TakeBuffered(typed);
        return !InterruptRequested();
    }
    pollfd p = {0, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(ms));
    if (r < 0 || InterruptRequested()) {
        return !InterruptRequested();
    }
    if (r > 0) {
        // One read of what is there (it cannot block), then what it buffered.
        const int c = std::getc(stdin);
        if (c == EOF) {
            return SleepUnlessInterrupted(ms);  // input ended: polls go on
        }
        typed->push_back(static_cast<char>(c));
        TakeBuffered(typed);
    }
    return true;
}
