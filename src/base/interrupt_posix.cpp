#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "base/interrupt.h"
#include "base/last_words.h"

namespace {

// The monotonic clock's tick here, added to the last words' time.
constexpr long long kClockTickMs = 1;

volatile sig_atomic_t g_requested = 0;

long MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

volatile long g_requestedAt = 0;

void OnInterrupt(int) {
    const long now = MonotonicMilliseconds();  // async-signal-safe
    if (g_requested && now - g_requestedAt < 1000) {
        static const char kText[] = "\nCtrl-C twice: ending the program\n";
        ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
        static char last[kLastWordsLineMax];
        const size_t n = LastWordsLine(now, kClockTickMs, last);
        if (n > 0) {
            ignored = ::write(STDOUT_FILENO, last, n);
        }
        (void)ignored;
        ::_exit(130);
    }
    g_requested = 1;
    g_requestedAt = now;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    ::sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
    return g_requested != 0;
}

void ClearInterrupt() {
    g_requested = 0;
}

void SetLastWords(const char* head, long long t_ms, const char* tail) {
    KeepLastWords(head, t_ms, tail, MonotonicMilliseconds());
}

void RequestInterrupt() {
    g_requestedAt = MonotonicMilliseconds();
    g_requested = 1;
}

bool InputEndedByInterrupt(uint32_t) {
    return g_requested != 0;
}

bool SleepUnlessInterrupted(uint32_t ms) {
    // In slices: a Ctrl-C that lands between the look at the flag and the
    // start of a sleep does not cut that sleep short, so a long sleep would
    // go on after it.
    constexpr uint32_t kSliceMs = 50;
    long end = MonotonicMilliseconds() + long(ms);
    for (;;) {
        if (g_requested) {
            return false;
        }
        const long left = end - MonotonicMilliseconds();
        if (left <= 0) {
            return true;
        }
        const long slice = left < long(kSliceMs) ? left : long(kSliceMs);
        struct timespec wait;
        wait.tv_sec = slice / 1000;
        wait.tv_nsec = (slice % 1000) * 1000000L;
        nanosleep(&wait, nullptr);  // EINTR: the loop looks at the flag
    }
}
