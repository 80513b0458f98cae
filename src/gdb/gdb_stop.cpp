#include "gdb/gdb_stop.h"

#include <cstdio>

#include "gdb/gdb_registers.h"

namespace {

// The watchpoint a watched access stopped at. The debug status does not say
// which data slot fired: with several set, the first gdb set is named.
std::string WatchField(const GdbSession& s) {
    if (s.watches.empty()) {
        return "";
    }
    const GdbWatch& w = s.watches.front();
    const char* kind = w.type == 3 ? "rwatch" : w.type == 4 ? "awatch" : "watch";
    char field[32];
    std::snprintf(field, sizeof field, "%s:%x;", kind, w.address);
    return field;
}

// At a breakpoint: which of gdb's, if any, stands at the PC. Only where gdb
// reads the PC the server has: a gdb that finds none of its breakpoints at
// the PC it reads takes a breakpoint stop for a stale one and resumes at
// once, and the program runs off. The sh layout is made for stock gdb; on
// the server's own layout a debugger that read the target description may
// still have kept its own numbering (gdb-multiarch reads it, warns and
// keeps sh's, which takes slot 16 for its PC), and nothing it sends says
// which. There the stop goes out without a reason; gdb then looks for a
// breakpoint of its own at its PC and stops either way.
std::string BreakpointField(GdbSession& s) {
    if (s.layout != GdbRegisterLayout::kSh) {
        return "";
    }
    uint32_t pc = 0;
    if (!s.target.ReadRegister(kGdbPcRegister, &pc, 1)) {
        return "";
    }
    auto it = s.breakpoints.find(pc);
    if (it == s.breakpoints.end()) {
        return "";
    }
    const bool software = it->second == 0;
    if (!(software ? s.swbreakStops : s.hwbreakStops)) {
        return "";
    }
    s.reasonAt = pc;
    return software ? "swbreak:;" : "hwbreak:;";
}

}  // namespace

std::string GdbStopReply(GdbSession& s) {
    s.reasonAt.reset();
    HaltCause cause = HaltCause::kHalted;
    if (!s.target.ReadHaltCause(&cause)) {
        cause = HaltCause::kHalted;
    }
    switch (cause) {
        case HaltCause::kSoftwareBreakpoint:
        case HaltCause::kHardwareBreakpoint:
            return "T05thread:1;" + BreakpointField(s);
        case HaltCause::kWatchpoint:
            return "T05thread:1;" + WatchField(s);
        case HaltCause::kFault:
            return "T0bthread:1;";
        case HaltCause::kHalted:
            break;
    }
    return "T05thread:1;";
}

GdbAnswer GdbStopAnswer(GdbSession& s) {
    return GdbReply(s.stopReply + GdbExpeditedRegisters(s));
}

void GdbCheckStopsUnderstood(GdbSession& s) {
    if (!s.reasonAt) {
        return;
    }
    const uint32_t at = *s.reasonAt;
    s.reasonAt.reset();
    uint32_t pc = 0;
    if (s.breakpoints.count(at) != 0 && s.target.ReadRegister(kGdbPcRegister, &pc, 1) && pc == at) {
        s.swbreakStops = false;
        s.hwbreakStops = false;
    }
}
