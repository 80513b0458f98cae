#include "base/last_words.h"

#include <atomic>

namespace {

// Cleared while the texts change: a handler that runs meanwhile (on POSIX
// in this thread, on Windows in the console's) writes none, and one that sees
// it set sees the texts whole (release and acquire). A lock-free atomic is
// safe in a signal handler.
std::atomic<int> g_ready{0};
static_assert(std::atomic<int>::is_always_lock_free);
char g_head[256];
char g_tail[256];
long long g_tMs = 0;
long long g_keptAt = 0;

bool CopyText(char* to, const char* from) {
    size_t n = 0;
    while (from[n] != '\0') {
        if (n + 1 >= sizeof g_head) {
            return false;
        }
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
    return true;
}

// Digits of v into out, at least min_digits of them; their count.
size_t Digits(long long v, char* out, int min_digits) {
    char rev[24];
    int n = 0;
    do {
        rev[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < min_digits);
    for (int i = 0; i < n; ++i) {
        out[i] = rev[n - 1 - i];
    }
    return size_t(n);
}

}  // namespace

void KeepLastWords(const char* head, long long t_ms, const char* tail, long long now_ms) {
    g_ready.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);  // cleared before the texts change
    if (head == nullptr || tail == nullptr || !CopyText(g_head, head) || !CopyText(g_tail, tail)) {
        return;
    }
    g_tMs = t_ms;
    g_keptAt = now_ms;
    g_ready.store(1, std::memory_order_release);
}

size_t LastWordsLine(long long now_ms, long long margin_ms, char* out) {
    if (g_ready.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    size_t n = 0;
    for (const char* p = g_head; *p != '\0'; ++p) {
        out[n++] = *p;
    }
    const long long t = g_tMs + (now_ms - g_keptAt) + margin_ms;
    n += Digits(t / 1000, out + n, 1);
    out[n++] = '.';
    n += Digits(t % 1000, out + n, 3);
    for (const char* p = g_tail; *p != '\0'; ++p) {
        out[n++] = *p;
    }
    return n;
}
