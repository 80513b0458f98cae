#include "gdb/gdb_run_control.h"

#include "base/interrupt.h"
#include "gdb/gdb_hex.h"
#include "gdb/gdb_stop.h"
#include "targets/run_state.h"

namespace {

// Looks at the run state after the halt command before giving up; a halt
// takes effect within one instruction, so a few looks are plenty.
constexpr int kHaltLooks = 100;

// Ctrl-C at the console or 0x03 from gdb: the flag is taken up before the
// halt, since the probe refuses scans while it is set.
GdbRunStop HaltForInterrupt(CTargetBase& target) {
    ClearInterrupt();
    return GdbHaltProcessor(target) ? GdbRunStop::kInterrupted : GdbRunStop::kFailed;
}

// After a monitor command the processor may run (monitor resume, runat): a
// step or a continue then starts from a halt.
bool HaltIfRunning(GdbSession& s) {
    if (!s.mayRun) {
        return true;
    }
    s.mayRun = false;
    bool halted = false;
    return s.target.PollHalted(&halted) && (halted || GdbHaltProcessor(s.target));
}

// One step, off a stop at an instruction breakpoint slot too. gdb takes its
// breakpoints out at every stop and steps off the one it stopped at before
// it puts the others back; a chip that passes a slot's stop only through
// that slot's skip bit (the qm512) then refuses to move, for want of the
// slot (or when gdb moved the PC). The step gets a slot at the PC to skip,
// given back after it.
bool StepOff(GdbSession& s) {
    HaltCause cause = HaltCause::kHalted;
    uint32_t pc = 0;
    auto slotAt = [&s](uint32_t address) {  // gdb's, not laid into RAM
        return s.breakpoints.count(address) != 0 && s.replaced.count(address) == 0;
    };
    const bool lent = s.target.ReadHaltCause(&cause) && cause == HaltCause::kHardwareBreakpoint &&
                      s.target.ReadRegister(kGdbPcRegister, &pc, 1) && !slotAt(pc) &&
                      s.target.SetInstructionBreakpoint(pc, true);
    const bool ok = s.target.Step();
    if (lent) {
        s.target.SetInstructionBreakpoint(pc, false);
    }
    return ok;
}

// After a restart the chip could not do, the resume gdb sends next is
// answered at once: its words (sent here), then the stop as it stands (the
// caller's reply; the processor does not move). True when it was.
bool TellRefusedRestart(GdbSession& s, GdbTransport& t) {
    if (s.refusedRestart.empty()) {
        return false;
    }
    t.GdbPutConsoleText(s.refusedRestart);
    s.refusedRestart.clear();
    s.stopReply = "T05thread:1;";
    return true;
}

}  // namespace

// The halt is confirmed by the run state, not by WaitForHalt: the tovra's
// WaitForHalt waits for a breakpoint, which a halt command never reports.
bool GdbHaltProcessor(CTargetBase& target) {
    return target.Halt() && PollUntilHalted(target, kHaltLooks);
}

GdbRunStop GdbWaitWhileRunning(CTargetBase& target, GdbTransport& transport,
                               const std::function<void()>& betweenPolls) {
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
        if (betweenPolls) {
            betweenPolls();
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

GdbAnswer GdbContinue(GdbSession& s, GdbTransport& t) {
    if (TellRefusedRestart(s, t)) {
        return GdbStopAnswer(s);
    }
    if (!HaltIfRunning(s)) {
        return GdbNext::kFail;
    }
    GdbCheckStopsUnderstood(s);
    if (s.target.IsAtBreakpoint()) {
        if (!StepOff(s)) {
            return GdbNext::kFail;
        }
        // The step off the breakpoint may itself be a stop gdb waits for:
        // a watched access, or a fault.
        HaltCause cause = HaltCause::kHalted;
        if (s.target.ReadHaltCause(&cause) &&
            (cause == HaltCause::kWatchpoint || cause == HaltCause::kFault)) {
            s.stopReply = GdbStopReply(s);
            return GdbStopAnswer(s);
        }
    }
    s.target.Resume();
    const GdbRunStop stop = GdbWaitWhileRunning(s.target, t, [&] { GdbLogPoll(s, t, false); });
    if (stop == GdbRunStop::kHalted || stop == GdbRunStop::kInterrupted) {
        GdbLogPoll(s, t, true);  // what the firmware wrote until the stop
    }
    switch (stop) {
        case GdbRunStop::kHalted:
            s.stopReply = GdbStopReply(s);
            return GdbStopAnswer(s);
        case GdbRunStop::kInterrupted:
            s.stopReply = kGdbInterruptStop;
            return GdbStopAnswer(s);
        case GdbRunStop::kClosed:
            return GdbNext::kEnd;
        case GdbRunStop::kFailed:
            break;
    }
    return GdbNext::kFail;
}

GdbAnswer GdbStep(GdbSession& s, GdbTransport& t) {
    if (TellRefusedRestart(s, t)) {
        return GdbStopAnswer(s);
    }
    s.reasonAt.reset();
    if (!HaltIfRunning(s) || !StepOff(s)) {
        return GdbNext::kFail;
    }
    s.stopReply = GdbStopReply(s);
    return GdbStopAnswer(s);
}

void GdbHaltOnAttach(GdbSession& s) {
    bool halted = false;
    if (s.target.PollHalted(&halted) && !halted && GdbHaltProcessor(s.target)) {
        s.stopReply = kGdbInterruptStop;
        return;
    }
    s.stopReply = GdbStopReply(s);
}
