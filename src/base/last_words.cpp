#include "base/last_words.h"

#include <csignal>

namespace {

// Cleared while the texts change: a handler that runs meanwhile writes none.
volatile std::sig_atomic_t g_ready = 0;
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
    g_ready = 0;
    if (head == nullptr || tail == nullptr || !CopyText(g_head, head) || !CopyText(g_tail, tail)) {
        return;
    }
    g_tMs = t_ms;
    g_keptAt = now_ms;
    g_ready = 1;
}

size_t LastWordsLine(long long now_ms, long long margin_ms, char* out) {
    if (!g_ready) {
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
