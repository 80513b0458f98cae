#include "targets/run_state.h"

#include "base/output.h"

namespace {

// Looks at the run state before giving up: the breakpoint stops the
// processor before its first instruction, well within a few looks.
constexpr int kHaltLooks = 100;
constexpr uint32_t kPcRegister = 22;

}  // namespace

bool PollUntilHalted(CTargetBase& target, int looks) {
    for (int look = 0; look < looks; ++look) {
        bool halted = false;
        if (!target.PollHalted(&halted)) {
            return false;
        }
        if (halted) {
            return true;
        }
    }
    return false;
}

HaltCause HaltCauseOf(uint32_t status, const HaltStatusBits& bits) {
    return (status & bits.watchpoint)           ? HaltCause::kWatchpoint
           : (status & bits.hardwareBreakpoint) ? HaltCause::kHardwareBreakpoint
           : (status & bits.atBreakpoint)       ? HaltCause::kSoftwareBreakpoint
           : (status & bits.fault)              ? HaltCause::kFault
                                                : HaltCause::kHalted;
}

bool ResetAndHalt(CTargetBase& target) {
    const bool caught = target.SetInstructionBreakpoint(kResetAddress, true);
    if (!target.Reset()) {
        if (caught) {
            target.SetInstructionBreakpoint(kResetAddress, false);
        }
        return false;
    }
    const bool halted = caught && PollUntilHalted(target, kHaltLooks);
    if (!halted) {
        target.Halt();
    }
    if (caught) {
        target.SetInstructionBreakpoint(kResetAddress, false);
    }
    uint32_t pc = 0;
    if (!target.ReadRegister(kPcRegister, &pc, 1)) {
        return false;
    }
    if (!halted || pc != kResetAddress) {
        OutPrintf(
            "reset: the processor did not stop at its reset address 0x%08x (halted at 0x%08x)\n",
            kResetAddress, pc);
        return false;
    }
    return true;
}

bool HaltBeforeFlashChange(CTargetBase& target) {
    bool halted = false;
    const bool entered = target.EnterDebugMode();
    bool ok = entered && target.PollHalted(&halted);
    if (ok && !halted) {
        ok = target.Halt() && PollUntilHalted(target, kHaltLooks);
        if (ok) {
            OutLine("The processor was running: halted it before changing the flash (reset "
                    "starts the new image)");
        } else {
            OutLine("The processor is running and did not halt: the flash was not changed");
        }
    }
    if (entered) {
        target.ExitDebugMode();
    }
    return ok;
}
