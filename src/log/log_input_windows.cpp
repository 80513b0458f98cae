#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/interrupt.h"
#include "log/log_input.h"

// Piped (or redirected) input reaches the down-channel: what stdio already
// read ahead, then what the pipe holds, looked at with PeekNamedPipe so that
// no read blocks.
// Typing at a Windows console is not read while the log runs (its input
// comes as console events, not bytes a peek can count).
namespace {
bool inputOn = true;
bool ended = false;

size_t Buffered() {
#if defined(_UCRT)
    return 0;
#else
    return stdin->_cnt > 0 ? static_cast<size_t>(stdin->_cnt) : 0;
#endif
}

void TakeBuffered(std::string* typed) {
    for (size_t n = Buffered(); n > 0; --n) {
        typed->push_back(static_cast<char>(std::getc(stdin)));
    }
}

// Bytes that can be read now without waiting; false once the pipe has ended
// (or standard input is a console).
bool PipeHolds(DWORD* available) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    *available = 0;
    switch (GetFileType(in)) {
        case FILE_TYPE_DISK:  // a file read never waits: up to its end
            *available = 1;
            return true;
        case FILE_TYPE_PIPE:
            return PeekNamedPipe(in, nullptr, 0, nullptr, available, nullptr) != 0;
        default:
            return false;
    }
}
}  // namespace

void SetLogConsoleInput(bool on) {
    inputOn = on;
}

bool WaitForLogInput(uint32_t ms, std::string* typed) {
    if (!inputOn || ended || std::feof(stdin)) {
        return SleepUnlessInterrupted(ms);
    }
    if (Buffered() > 0) {
        TakeBuffered(typed);
        return !InterruptRequested();
    }
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        DWORD available = 0;
        if (!PipeHolds(&available)) {
            ended = true;
            return SleepUnlessInterrupted(ms);
        }
        if (available > 0) {
            const int c = std::getc(stdin);
            if (c == EOF) {
                ended = true;
                return SleepUnlessInterrupted(ms);
            }
            typed->push_back(static_cast<char>(c));
            TakeBuffered(typed);
            return !InterruptRequested();
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            return true;
        }
        if (!SleepUnlessInterrupted(static_cast<uint32_t>(std::min<ULONGLONG>(end - now, 5)))) {
            return false;
        }
    }
}
