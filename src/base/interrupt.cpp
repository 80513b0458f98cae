#include "base/interrupt.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

void RequestInterrupt() {
    g_requestedAt = MonotonicMilliseconds();
    g_requested = 1;
}

bool SleepUnlessInterrupted(uint32_t ms) {
    struct timespec left;
    left.tv_sec = ms / 1000;
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        if (g_requested) {
            return false;
        }
    }
    return !g_requested;
}
