// Reset with the processor held at its reset address: what a debugger needs
// from a reset (gdb's "monitor reset", "run" in extended-remote), built from
// CTargetBase operations alone, so that every chip with an instruction
// breakpoint slot has it.
#pragma once

#include <cstdint>

#include "targets/target_base.h"

// Where the processor starts after a reset: the flash window at 0.
constexpr uint32_t kResetAddress = 0;

// An instruction breakpoint on the reset address, the reset, a bounded wait
// for the halt there, the slot given back. Prints a line and returns false
// when the processor did not stop at the reset address (it is halted
// wherever it got to); false without a line when the reset itself failed
// (the target says why).
bool ResetAndHalt(CTargetBase& target);
