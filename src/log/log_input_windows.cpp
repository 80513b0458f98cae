#include "base/interrupt.h"
#include "log/log_input.h"

// The console's input is not read while the log runs here: a Windows console
// and a pipe need two different ways of looking without blocking. The
// down-channel is reached from gdb's `monitor log` instead.
void SetLogConsoleInput(bool) {}

bool WaitForLogInput(uint32_t ms, std::string*) {
    return SleepUnlessInterrupted(ms);
}
