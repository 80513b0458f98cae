#include "targets/qm512.h"

#include "base/output.h"

namespace {

constexpr uint32_t kRegPc = 22;
// Debug status bit: halted on a hardware instruction breakpoint, which the
// processor would hit again at once unless its slot is told to skip it.
constexpr uint32_t kStatusNeedsSkip = 0x2000;
constexpr uint32_t kNumBreakSlots = 8;
// Register 254: bits 0-7 enable slots 0-7, bit 9 + i lets slot i pass once.
constexpr uint32_t kSkipShift = 9;
constexpr uint32_t kEnableBitsKept = 0x1FF;

}  // namespace

CTarget_QM512::CTarget_QM512(ProbeLibrary& library, const ChipDescription& chip)
    : CGen2Target(library, chip) {}

// Stopped on an instruction breakpoint: set the skip bit of the slot that
// holds the PC. Stopped there with no such slot: false, the processor would
// not get past it (with a line that says how to get on).
bool CTarget_QM512::SkipBreakpointAtPc() {
    uint32_t status = 0;
    if (!ReadDebugRegisters(kRegDebugStatus, 1, &status)) {
        return false;
    }
    if ((status & kStatusNeedsSkip) == 0) {
        return true;
    }
    uint32_t pc = 0;
    uint32_t enables = 0;
    if (!ReadDebugRegisters(kRegPc, 1, &pc) || !ReadDebugRegisters(kRegBreakEnables, 1, &enables)) {
        return false;
    }
    for (uint32_t i = 0; i < kNumBreakSlots; ++i) {
        if ((enables & (1u << i)) == 0) {
            continue;
        }
        uint32_t address = 0;
        if (!ReadDebugRegisters(kRegBreakAddress0 + i, 1, &address)) {
            return false;
        }
        if (address == pc) {
            return WriteDebugRegister(kRegBreakEnables,
                                      (1u << (i + kSkipShift)) | (enables & kEnableBitsKept));
        }
    }
    OutPrintf(
        "Stopped by an instruction breakpoint that is no longer set: set one at 0x%08x to step or "
        "resume past it\n",
        pc);
    return false;
}

bool CTarget_QM512::Step() {
    return SkipBreakpointAtPc() && StepCore() && WaitHalted();
}

bool CTarget_QM512::Resume() {
    return SkipBreakpointAtPc() && ResumeCore();
}

std::unique_ptr<CTargetBase> MakeTarget_QM512(ProbeLibrary& library) {
    return std::make_unique<CTarget_QM512>(library);
}
