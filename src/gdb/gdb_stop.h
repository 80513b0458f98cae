// Stop replies: why the processor stopped, as gdb understands it.
//
//   T05thread:1;swbreak:;        a software breakpoint (the halt instruction)
//   T05thread:1;hwbreak:;        an instruction breakpoint slot
//   T05thread:1;watch:80100;     after a watched access (rwatch:, awatch:
//                                for read and access watchpoints)
//   T0bthread:1;                 a fetch or access the bus refused (SIGSEGV)
//   T05thread:1;                 a step, or a halt the status does not explain
//   T02thread:1;                 halted for an interrupt (SIGINT)
// each followed by the registers' values ("18:00000800;..."), so that gdb
// does not ask for them.
// swbreak: and hwbreak: only on the sh register layout (where gdb reads the
// PC the server has), to a gdb that announced them in qSupported, and only
// at a breakpoint gdb inserted (by the type it inserted): gdb resumes at
// once from a breakpoint stop it cannot match, so a halt instruction of the
// program itself, a slot set by a monitor command, or any breakpoint on the
// server's own layout (whose PC slot stock gdb does not read) is reported
// without a reason, and gdb stops there.
#pragma once

#include <string>

#include "gdb/gdb_server.h"
#include "gdb/gdb_transport.h"

inline constexpr char kGdbInterruptStop[] = "T02thread:1;";

// The reply for a processor that has just halted by itself, from its debug
// status and the breakpoints and watchpoints gdb set.
std::string GdbStopReply(GdbSession& session);

// Before a continue: a gdb that resumes from a breakpoint it was told it
// stopped at, with that breakpoint still in and the PC still there, has not
// read the stop as its own (it reads another PC: the sh debugger on the
// 28-slot layout). It would resume from every such stop without end; from
// then on its stops are sent without a reason, and it stops at them.
void GdbCheckStopsUnderstood(GdbSession& session);

// The session's stop reply with the registers as they are now (see
// GdbExpeditedRegisters), as a handler's answer.
GdbAnswer GdbStopAnswer(GdbSession& session);
