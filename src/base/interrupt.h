// Ctrl-C stops the work, not the program. SIGINT only sets a flag; the work
// polls it where the probe is in a known state (between scans, batches and
// polls) and fails from there, so that the next command finds the probe as
// usual. A second Ctrl-C within a second, while the first is still not
// taken up (a probe hanging in its driver), ends the program.
#pragma once

#include <cstdint>

// Installs the handler: SIGINT on POSIX, the console control handler on
// Windows. System calls it interrupts are not restarted: a sleep or a wait for
// input returns early and sees the flag.
void InstallInterruptHandler();
bool InterruptRequested();
// Takes the request up: the prompt does this before each new line.
void ClearInterrupt();
// Sleeps ms milliseconds; false when Ctrl-C cut the sleep short.
bool SleepUnlessInterrupted(uint32_t ms);
// A read of standard input that ended without data: true when that was
// Ctrl-C. Windows runs the console handler on a thread of its own, which may
// set the flag a moment after the read has returned, so this waits up to ms
// for it there; POSIX has the flag set before the read returns.
bool InputEndedByInterrupt(uint32_t ms);
// Sets the flag as SIGINT would (for code that finds Ctrl-C by other means).
void RequestInterrupt();

// The last line a second Ctrl-C writes to standard output as it ends the
// program (--json: the stream's end object, which must come last whatever
// happens): head, then the seconds since the stream's start (t_ms then, plus
// the time since this call), then tail. The handler only writes bytes kept
// here; null head: nothing. Texts longer than 255 bytes are not kept.
void SetLastWords(const char* head, long long t_ms, const char* tail);

// Windows: a --gang unit's Ctrl-C. Its process is in a process group of its
// own, which the console's Ctrl-C does not reach; the gang hands it an
// inheritable event whose handle value is in this variable, and sets the
// event to pass Ctrl-C on. InstallInterruptHandler watches it.
inline constexpr char kInterruptEventVariable[] = "WEXEL_INTERRUPT_EVENT";
