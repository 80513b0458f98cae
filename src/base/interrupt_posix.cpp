#include <signal.h>
#include <stddef.h>
#include <time.h>
#include <unistd.h>

#include "base/interrupt.h"

namespace {

volatile sig_atomic_t g_requested = 0;

long MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

volatile long g_requestedAt = 0;

constexpr long long kLastWordsMarginMs = 1;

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

void OnInterrupt(int) {
    const long now = MonotonicMilliseconds();  // async-signal-safe
    if (g_requested && now - g_requestedAt < 1000) {
        static const char kText[] = "\nCtrl-C twice: ending the program\n";
        ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
        static char last[560];
        const size_t n = LastWords(now, last);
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
    g_lastWordsReady = 0;
    if (head == nullptr || !CopyText(g_lastHead, head) || !CopyText(g_lastTail, tail)) {
        return;
    }
    g_lastTms = t_ms;
    g_lastSetAt = MonotonicMilliseconds();
    g_lastWordsReady = 1;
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
