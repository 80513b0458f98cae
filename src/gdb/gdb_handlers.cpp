// The handler of each packet kind named by a letter, and the dispatch of
// every packet. Target failures become the error replies E01-E04; the server
// prints nothing for them (the target layers do; the packet loop adds the
// probe's note of a USB fault).
#include <cstdio>
#include <optional>
#include <string>

#include "base/output.h"

#include "gdb/gdb_hex.h"
#include "gdb/gdb_memory.h"
#include "gdb/gdb_packets.h"
#include "gdb/gdb_queries.h"
#include "gdb/gdb_registers.h"
#include "gdb/gdb_run_control.h"
#include "gdb/gdb_server.h"
#include "gdb/gdb_stop.h"
#include "targets/run_state.h"

namespace {

enum GdbError { kErrRead = 1, kErrWrite = 2, kErrBadPacket = 3, kErrBreakpoint = 4 };

void ReplyStatus(GdbTransport& t, bool ok, int error) {
    if (ok) {
        t.GdbPutPacket("OK");
    } else {
        t.GdbPutError(error);
    }
}

GdbNext ReadMemory(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::optional<GdbMemoryRead> r = ParseMemoryRead(p);
    if (!r) {
        return GdbNext::kGoOn;  // no separator: no reply at all
    }
    if (r->length > kGdbTransferBuffer || !GdbRangeInAddressSpace(r->address, r->length)) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    uint8_t* buffer = s.transfer.data();
    if (!GdbReadMemory(s, r->address, buffer, r->length)) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    std::string reply;
    AppendHexBytes(&reply, buffer, r->length);
    t.GdbPutPacket(reply);
    return GdbNext::kGoOn;
}

GdbNext WriteMemory(GdbSession& s, GdbTransport& t, std::string_view p, bool binary) {
    std::optional<GdbMemoryWrite> w = ParseMemoryWrite(p);
    if (!w) {
        if (!binary) {
            t.GdbPutError(kErrBadPacket);
        }
        return GdbNext::kGoOn;  // "X": no reply at all
    }
    if (w->length > kGdbTransferBuffer) {
        t.GdbPutError(kErrWrite);
        return GdbNext::kGoOn;
    }
    uint8_t* buffer = s.transfer.data();
    if (binary) {
        uint32_t count = 0;
        const GdbBinary data = UnescapeBinary(w->data, w->length, buffer, &count);
        if (data != GdbBinary::kOk || count != w->length) {
            // Nothing written: gdb hears an error, the console why.
            GdbTellRefusedData("X", data, count < w->length && data == GdbBinary::kOk);
            t.GdbPutError(kErrWrite);
            return GdbNext::kGoOn;
        }
    } else if (!DecodeHexData(w->data, w->length, buffer)) {
        if (w->data.size() != 2 * size_t(w->length)) {
            OutPrintf("GDB packet M refused: %zu hex digits for %u byte%s\n", w->data.size(),
                      w->length, w->length == 1 ? "" : "s");
        } else {
            OutLine("GDB packet M refused: its data holds a character that is not a hex digit");
        }
        t.GdbPutError(kErrBadPacket);
        return GdbNext::kGoOn;
    }
    // Flash changes only through the flash commands: the whole range lies at
    // or above the lowest writable address, and does not wrap round to 0.
    if (w->address < GdbLowestWritable(s) || !GdbRangeInAddressSpace(w->address, w->length)) {
        t.GdbPutError(kErrWrite);
        return GdbNext::kGoOn;
    }
    ReplyStatus(t, GdbWriteMemory(s, w->address, buffer, w->length), kErrWrite);
    return GdbNext::kGoOn;
}

// Types 2-4 on the data breakpoint slots; the session keeps what it set, so
// that a stop after a watched access can name the watchpoint.
bool Watch(GdbSession& s, const GdbBreakpoint& b) {
    if (!s.target.SetDataBreakpoint(b.address, b.insert, b.mask)) {
        return false;
    }
    for (auto it = s.watches.begin(); it != s.watches.end(); ++it) {
        if (it->address == b.address) {
            s.watches.erase(it);
            break;
        }
    }
    if (b.insert) {
        s.watches.push_back({b.address, b.type});
    }
    return true;
}

// Keeps what gdb inserted (types 0 and 1, by the type gdb asked for) once
// the target took it; returns ok.
bool Remember(GdbSession& s, const GdbBreakpoint& b, bool ok) {
    if (ok && b.insert) {
        s.breakpoints[b.address] = b.type;
    } else if (ok) {
        s.breakpoints.erase(b.address);
    }
    return ok;
}

GdbNext Breakpoint(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::optional<GdbBreakpoint> b = ParseBreakpoint(p);
    if (!b) {
        return GdbNext::kGoOn;  // no separator: no reply at all
    }
    // Flash cannot take a breakpoint instruction and give the old bits
    // back: those become hardware breakpoints.
    int type = b->type;
    if (type == 0 && (s.noSoftwareBreakpoints || b->address < GdbLowestWritable(s))) {
        type = 1;
    }
    switch (type) {
        case 0:
            ReplyStatus(t,
                        Remember(s, *b,
                                 b->insert ? GdbInsertSoftwareBreakpoint(s, b->address)
                                           : GdbRemoveSoftwareBreakpoint(s, b->address)),
                        kErrWrite);
            break;
        case 1:
            ReplyStatus(t,
                        Remember(s, *b, s.target.SetInstructionBreakpoint(b->address, b->insert)),
                        kErrBreakpoint);
            break;
        case 2:
        case 3:
        case 4:
            ReplyStatus(t, Watch(s, *b), kErrBreakpoint);
            break;
        default:
            t.GdbPutPacket("");
            break;
    }
    return GdbNext::kGoOn;
}

// "D": the processor runs on. Plain remote: the session ends; extended
// remote: gdb stays connected, and may run the program again.
GdbNext Detach(GdbSession& s, GdbTransport& t) {
    GdbRestoreSoftwareBreakpoints(s);
    s.breakpoints.clear();
    s.target.Resume();
    s.mayRun = true;
    t.GdbPutPacket("OK");  // the processor runs by the time gdb hears it
    return s.extended ? GdbNext::kGoOn : GdbNext::kEnd;
}

// "R": as vRun, without a reply (gdb expects none). On a chip without a
// reset nothing happens, and gdb hears why with its next resume.
GdbNext Restart(GdbSession& s) {
    if (!s.target.hasReset) {
        uint32_t pc = 0;
        s.target.ReadRegister(kGdbPcRegister, &pc, 1);
        char text[160];
        std::snprintf(text, sizeof text,
                      "The %s has no reset: run cannot start the program over; the processor "
                      "stays halted at 0x%08x\n",
                      s.target.name.c_str(), pc);
        s.refusedRestart = text;
        OutText(text);
        return GdbNext::kGoOn;
    }
    if (ResetAndHalt(s.target)) {
        s.stopReply = "T05thread:1;";
    }
    return GdbNext::kGoOn;
}

}  // namespace

GdbNext GdbHandlePacket(GdbSession& s, GdbTransport& t, std::string_view p) {
    // gdb's load into flash (gdb_flash.cpp).
    if (GdbFlashPacket(s.target, s.flash, t, p)) {
        return GdbNext::kGoOn;
    }
    if (const GdbNamedPacket* row = GdbFindNamedPacket(p)) {
        const size_t start = row->name.size() + (p.size() > row->name.size() ? 1 : 0);
        return row->handler(s, t, p.substr(start));
    }
    if (p.empty()) {
        t.GdbPutPacket("");
        return GdbNext::kGoOn;
    }
    switch (p[0]) {
        case '?':
            GdbSendStop(s, t);
            return GdbNext::kGoOn;
        case 'g':
            return GdbReadAllRegisters(s, t);
        case 'G':
            return GdbWriteAllRegisters(s, t, p.substr(1));
        case 'p':
            return GdbReadOneRegister(s, t, p);
        case 'P':
            return GdbWriteOneRegister(s, t, p);
        case 'm':
            return ReadMemory(s, t, p);
        case 'M':
            return WriteMemory(s, t, p, false);
        case 'X':
            return WriteMemory(s, t, p, true);
        case 'Z':
        case 'z':
            return Breakpoint(s, t, p);
        case 'c':
        case 'C':  // with a signal, which the chip does not take
            return GdbContinue(s, t);
        case 's':
        case 'S':
            return GdbStep(s, t);
        case 'k':
            s.target.Halt();
            return GdbNext::kGoOn;
        case 'D':
            return Detach(s, t);
        case '!':
            s.extended = true;
            t.GdbPutPacket("OK");
            return GdbNext::kGoOn;
        case 'R':
            return Restart(s);
        case 'H':  // thread choice: there is one thread
        case 'T':  // thread alive
            t.GdbPutPacket("OK");
            return GdbNext::kGoOn;
        default:
            t.GdbPutPacket("");
            return GdbNext::kGoOn;
    }
}
