#include "gdb/gdb_run_control.h"

#include <signal.h>

namespace {

volatile sig_atomic_t consoleInterrupt = 0;

void OnConsoleInterrupt(int) {
    consoleInterrupt = 1;
}

// Catches SIGINT while it lives and puts the previous handling back after.
class ConsoleInterruptWatch {
public:
    ConsoleInterruptWatch() {
        consoleInterrupt = 0;
        struct sigaction action {};
        action.sa_handler = OnConsoleInterrupt;
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGINT, &action, &previous_) == 0;
    }
    ~ConsoleInterruptWatch() {
        if (installed_) {
            sigaction(SIGINT, &previous_, nullptr);
        }
    }
    ConsoleInterruptWatch(const ConsoleInterruptWatch&) = delete;
    ConsoleInterruptWatch& operator=(const ConsoleInterruptWatch&) = delete;
    bool fired() const { return consoleInterrupt != 0; }

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace

GdbRunStop GdbWaitWhileRunning(CTargetBase& target, GdbTransport& transport) {
    ConsoleInterruptWatch console;
    for (;;) {
        bool halted = false;
        if (!target.PollHalted(&halted)) {
            return GdbRunStop::kFailed;
        }
        if (halted) {
            return GdbRunStop::kHalted;
        }
        GdbTransport::RunInput input = transport.WaitForInterrupt(kGdbRunPollMs);
        if (input == GdbTransport::RunInput::kClosed) {
            return GdbRunStop::kClosed;
        }
        if (input == GdbTransport::RunInput::kInterrupt || console.fired()) {
            return target.Halt() && target.WaitForHalt() ? GdbRunStop::kInterrupted
                                                         : GdbRunStop::kFailed;
        }
    }
}
