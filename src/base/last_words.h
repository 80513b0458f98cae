// The line a second Ctrl-C writes as it ends the program (SetLastWords):
// kept here where the interrupt handler (a signal handler on POSIX, the
// console's handler thread on Windows) can write it without a lock, an
// allocation or a call that is not async-signal-safe.
#pragma once

#include <cstddef>

inline constexpr size_t kLastWordsLineMax = 560;

// Keeps head and tail (each shorter than 256 bytes, else nothing is kept)
// with the stream time t_ms as of the monotonic clock's now_ms.
void KeepLastWords(const char* head, long long t_ms, const char* tail, long long now_ms);
// The line as of now_ms into out (kLastWordsLineMax bytes): head, the
// seconds with three decimals, tail; its length, 0 when none is kept.
// margin_ms (the clock's tick) is added, so that the time is never before
// an event the stream already holds, whose times are finer than now_ms.
size_t LastWordsLine(long long now_ms, long long margin_ms, char* out);
