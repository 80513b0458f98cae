// Run-state sequences a debugger needs, built from CTargetBase operations
// alone, so that every chip has them: a bounded wait for a halt, and a reset
// with the processor held at its reset address (gdb's "monitor reset", "run"
// in extended-remote).
#pragma once

#include <cstdint>

#include "targets/target_base.h"

// Looks at the run state up to looks times: true once the processor is
// halted; false when the state cannot be read or it did not halt.
bool PollUntilHalted(CTargetBase& target, int looks);

// Why a processor stopped, from a debug status word, given the status bits
// of the chip's generation: watched access, instruction breakpoint slot, at
// a breakpoint (without the slot bit: the halt instruction), bus fault.
struct HaltStatusBits {
    uint32_t watchpoint;
    uint32_t hardwareBreakpoint;
    uint32_t atBreakpoint;
    uint32_t fault;
};
HaltCause HaltCauseOf(uint32_t status, const HaltStatusBits& bits);

// Where the processor starts after a reset: the flash window at 0.
constexpr uint32_t kResetAddress = 0;

// An instruction breakpoint on the reset address, the reset, a bounded wait
// for the halt there, the slot given back. Prints a line and returns false
// when the processor did not stop at the reset address (it is halted
// wherever it got to); false without a line when the reset itself failed
// (the target says why).
bool ResetAndHalt(CTargetBase& target);

// Before the flash changes: a processor that runs may be executing from the
// sectors about to be erased. Halts it (in debug mode for the look and the
// halt, left again after them) and says so in one line; it stays halted. True
// when it is halted now; false, with a line, when it would not halt.
bool HaltBeforeFlashChange(CTargetBase& target);
