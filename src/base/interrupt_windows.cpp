#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "base/interrupt.h"
#include "base/last_words.h"

namespace {

// The monotonic clock's tick here, added to the last words' time.
constexpr long long kClockTickMs = 16;

// Windows calls the console control handler on a thread of its own: the flag
// and the time are atomics, and sleeps wait on an event the handler sets.
std::atomic<bool> g_requested{false};
std::atomic<ULONGLONG> g_requestedAt{0};
HANDLE g_wake = nullptr;  // manual-reset; set while a request is pending

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;  // closing the console still ends the program
    }
    const ULONGLONG now = GetTickCount64();
    if (g_requested.load() && now - g_requestedAt.load() < 1000) {
        static const char kText[] = "\nCtrl-C twice: ending the program\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
        static char last[kLastWordsLineMax];
        const size_t n = LastWordsLine(static_cast<long long>(now), kClockTickMs, last);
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
    KeepLastWords(head, t_ms, tail, static_cast<long long>(GetTickCount64()));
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
