#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include "base/interrupt.h"

namespace {

// Windows calls the console control handler on a thread of its own: the flag
// and the time are atomics, and sleeps wait on an event the handler sets.
std::atomic<bool> g_requested{false};
std::atomic<ULONGLONG> g_requestedAt{0};
HANDLE g_wake = nullptr;  // manual-reset; set while a request is pending

// GetTickCount64 moves in steps of about 16 ms.
constexpr long long kLastWordsMarginMs = 16;

// SetLastWords' line, kept where the handler can write it without taking a
// lock or allocating: ready is cleared while the texts change.
volatile sig_atomic_t g_lastWordsReady = 0;
char g_lastHead[256];
char g_lastTail[256];
long long g_lastTms = 0;
long long g_lastSetAt = 0;

// Digits of v into out, at least min_digits of them; their count.
int Digits(long long v, char* out, int min_digits) {
    char rev[24];
    int n = 0;
    do {
        rev[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < min_digits);
    for (int i = 0; i < n; ++i) {
        out[i] = rev[n - 1 - i];
    }
    return n;
}

// The line into out (at least 560 bytes); its length, 0 for none.
size_t LastWords(long long now_ms, char* out) {
    if (!g_lastWordsReady) {
        return 0;
    }
    size_t n = 0;
    for (const char* p = g_lastHead; *p != '\0'; ++p) {
        out[n++] = *p;
    }
    // Never before an event the stream already holds: the clock's tick
    // (MARGIN) is added, since the stream's times are finer than this one.
    const long long t = g_lastTms + (now_ms - g_lastSetAt) + kLastWordsMarginMs;
    n += size_t(Digits(t / 1000, out + n, 1));
    out[n++] = '.';
    n += size_t(Digits(t % 1000, out + n, 3));
    for (const char* p = g_lastTail; *p != '\0'; ++p) {
        out[n++] = *p;
    }
    return n;
}

bool CopyText(char* to, const char* from) {
    size_t n = 0;
    while (from[n] != '\0') {
        if (n + 1 >= 256) {
            return false;
        }
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
    return true;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;  // closing the console still ends the program
    }
    const ULONGLONG now = GetTickCount64();
    if (g_requested.load() && now - g_requestedAt.load() < 1000) {
        static const char kText[] = "\nCtrl-C twice: ending the program\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
        static char last[560];
        const size_t n = LastWords(static_cast<long long>(now), last);
        if (n > 0) {
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), last, DWORD(n), &written, nullptr);
        }
        ExitProcess(130);
    }
    g_requestedAt.store(now);
    g_requested.store(true);
    if (g_wake != nullptr) {
        SetEvent(g_wake);
    }
    return TRUE;
}

}  // namespace

// A gang unit: the gang's event stands for the Ctrl-C it passes on.
DWORD WINAPI WatchGangEvent(LPVOID event) {
    if (WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0) {
        OnConsoleControl(CTRL_BREAK_EVENT);
    }
    return 0;
}

void InstallInterruptHandler() {
    if (g_wake == nullptr) {
        g_wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    static bool watching = false;
    char value[32];
    const DWORD n = GetEnvironmentVariableA(kInterruptEventVariable, value, sizeof value);
    if (!watching && n > 0 && n < sizeof value) {
        const HANDLE event = reinterpret_cast<HANDLE>(_strtoui64(value, nullptr, 10));
        HANDLE thread = CreateThread(nullptr, 0, WatchGangEvent, event, 0, nullptr);
        if (thread != nullptr) {
            CloseHandle(thread);
            watching = true;
        }
    }
}

bool InterruptRequested() {
    return g_requested.load();
}

void ClearInterrupt() {
    g_requested.store(false);
    if (g_wake != nullptr) {
        ResetEvent(g_wake);
    }
}

void SetLastWords(const char* head, long long t_ms, const char* tail) {
    g_lastWordsReady = 0;
    if (head == nullptr || !CopyText(g_lastHead, head) || !CopyText(g_lastTail, tail)) {
        return;
    }
    g_lastTms = t_ms;
    g_lastSetAt = static_cast<long long>(GetTickCount64());
    g_lastWordsReady = 1;
}

void RequestInterrupt() {
    g_requestedAt.store(GetTickCount64());
    g_requested.store(true);
    if (g_wake != nullptr) {
        SetEvent(g_wake);
    }
}

bool InputEndedByInterrupt(uint32_t ms) {
    if (g_requested.load()) {
        return true;
    }
    DWORD mode = 0;
    if (g_wake == nullptr || !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        return false;  // a file or a pipe ends without Ctrl-C
    }
    WaitForSingleObject(g_wake, ms);
    return g_requested.load();
}

bool SleepUnlessInterrupted(uint32_t ms) {
    if (g_requested.load()) {
        return false;
    }
    if (g_wake == nullptr) {
        Sleep(ms);
    } else {
        WaitForSingleObject(g_wake, ms);
    }
    return !g_requested.load();
}
