// Run control for the debugger: continue and step with their stop replies,
// waiting for a running processor while watching the debugger and the
// console for an interrupt, and halting it.
#pragma once

#include <functional>

#include "gdb/gdb_server.h"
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
// betweenPolls runs after each look that found the processor running.
GdbRunStop GdbWaitWhileRunning(CTargetBase& target, GdbTransport& transport,
                               const std::function<void()>& betweenPolls = {});

// The halt command, confirmed by the run state within a bounded number of
// looks. False when it could not be sent or confirmed.
bool GdbHaltProcessor(CTargetBase& target);

// "c" (and vCont;c): steps first off a breakpoint the processor stands at,
// resumes, waits and answers the stop reply.
GdbAnswer GdbContinue(GdbSession& session, GdbTransport& transport);
// "s" (and vCont;s): one instruction, then the stop reply.
GdbAnswer GdbStep(GdbSession& session, GdbTransport& transport);
// When a debugger connects: a running processor is halted (its stop is then
// an interrupt's); a halted one keeps its stop's reason. Either way the
// session's stop reply is set for "?".
void GdbHaltOnAttach(GdbSession& session);
