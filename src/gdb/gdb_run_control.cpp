#include "gdb/gdb_run_control.h"

#include "base/interrupt.h"

namespace {

// Ctrl-C at the console or 0x03 from gdb: the flag is taken up before the
// halt, since the probe refuses scans while it is set.
GdbRunStop HaltForInterrupt(CTargetBase& target) {
    ClearInterrupt();
    return target.Halt() && target.WaitForHalt() ? GdbRunStop::kInterrupted : GdbRunStop::kFailed;
}

}  // namespace

GdbRunStop GdbWaitWhileRunning(CTargetBase& target, GdbTransport& transport) {
    ClearInterrupt();
    for (;;) {
        if (InterruptRequested()) {
            return HaltForInterrupt(target);
        }
        bool halted = false;
        if (!target.PollHalted(&halted)) {
            // A Ctrl-C just before the poll's scan makes the probe refuse it.
            return InterruptRequested() ? HaltForInterrupt(target) : GdbRunStop::kFailed;
        }
        if (halted) {
            return GdbRunStop::kHalted;
        }
        GdbTransport::RunInput input = transport.WaitForInterrupt(kGdbRunPollMs);
        if (input == GdbTransport::RunInput::kClosed) {
            return GdbRunStop::kClosed;
        }
        if (input == GdbTransport::RunInput::kInterrupt || InterruptRequested()) {
            return HaltForInterrupt(target);
        }
    }
}
