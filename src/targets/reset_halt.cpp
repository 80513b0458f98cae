#include "targets/reset_halt.h"

#include "base/output.h"

namespace {

// Looks at the run state before giving up: the breakpoint stops the
// processor before its first instruction, well within a few looks.
constexpr int kHaltLooks = 100;
constexpr uint32_t kPcRegister = 22;

bool WaitHaltedBriefly(CTargetBase& target) {
    for (int look = 0; look < kHaltLooks; ++look) {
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

}  // namespace

bool ResetAndHalt(CTargetBase& target) {
    const bool caught = target.SetInstructionBreakpoint(kResetAddress, true);
    if (!target.Reset()) {
        if (caught) {
            target.SetInstructionBreakpoint(kResetAddress, false);
        }
        return false;
    }
    const bool halted = caught && WaitHaltedBriefly(target);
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
