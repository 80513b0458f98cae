#include "gdb/gdb_run_control.h"

#include "base/interrupt.h"

namespace {

// Looks at the run state after the halt command before giving up; a halt
// takes effect within one instruction, so a few looks are plenty.
constexpr int kHaltLooks = 100;

// Ctrl-C at the console or 0x03 from gdb: the flag is taken up before the
// halt, since the probe refuses scans while it is set. The halt is confirmed
// by the run state, not by WaitForHalt: the tovra's WaitForHalt waits for a
// breakpoint, which a halt command never reports.
GdbRunStop HaltForInterrupt(CTargetBase& target) {
    ClearInterrupt();
    if (!target.Halt()) {
        return GdbRunStop::kFailed;
    }
    for (int look = 0; look < kHaltLooks; ++look) {
        bool halted = false;
        if (!target.PollHalted(&halted)) {
            return GdbRunStop::kFailed;
        }
        if (halted) {
            return GdbRunStop::kInterrupted;
        }
    }
    return GdbRunStop::kFailed;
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
