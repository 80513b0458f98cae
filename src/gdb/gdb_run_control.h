// Waiting for a running processor while watching the debugger and the
// console for an interrupt.
#pragma once

#include "gdb/gdb_transport.h"
#include "targets/target_base.h"

// How often the run state is looked at: a halt is seen within a few
// milliseconds, and the host stays near idle during a long run.
constexpr int kGdbRunPollMs = 2;

enum class GdbRunStop {
    kHalted,       // the processor stopped by itself (breakpoint, watchpoint, halt)
    kInterrupted,  // 0x03 from the debugger or Ctrl-C at the console; halted now
    kClosed,       // the debugger's connection ended
    kFailed,       // the run state could not be read, or the halt failed
};

// Blocks without a time-out until one of the above. Ctrl-C (SIGINT) is
// caught only for the duration of the wait.
GdbRunStop GdbWaitWhileRunning(CTargetBase& target, GdbTransport& transport);
