// The handler of each packet kind named by a letter, the packet table and
// the dispatch of every packet through it. Target failures become the error
// replies of GdbError; the server prints nothing for them (the target layers
// do; the packet loop adds the probe's note of a USB fault).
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

GdbAnswer ReplyStatus(bool ok, GdbError error) {
    return ok ? GdbReply("OK") : GdbErrorReply(error);
}

GdbAnswer ReadMemory(GdbSession& s, GdbTransport&, std::string_view p) {
    std::optional<GdbMemoryRead> r = ParseMemoryRead(p);
    if (!r) {
        return GdbNext::kGoOn;  // no separator: no reply at all
    }
    if (r->length > kGdbTransferBuffer || !GdbRangeInAddressSpace(r->address, r->length)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    uint8_t* buffer = s.transfer.data();
    if (!GdbReadMemory(s, r->address, buffer, r->length)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    std::string reply;
    AppendHexBytes(&reply, buffer, r->length);
    return GdbReply(reply);
}

GdbAnswer WriteMemory(GdbSession& s, GdbTransport&, std::string_view p, bool binary) {
    std::optional<GdbMemoryWrite> w = ParseMemoryWrite(p);
    if (!w) {
        // "X": no reply at all
        return binary ? GdbAnswer() : GdbErrorReply(GdbError::kBadPacket);
    }
    if (w->length > kGdbTransferBuffer) {
        return GdbErrorReply(GdbError::kWriteFailed);
    }
    uint8_t* buffer = s.transfer.data();
    if (binary) {
        uint32_t count = 0;
        const GdbBinary data = UnescapeBinary(w->data, w->length, buffer, &count);
        if (data != GdbBinary::kOk || count != w->length) {
            // Nothing written: gdb hears an error, the console why.
            GdbTellRefusedData("X", data, count < w->length && data == GdbBinary::kOk);
            return GdbErrorReply(GdbError::kWriteFailed);
        }
    } else if (!DecodeHexData(w->data, w->length, buffer)) {
        if (w->data.size() != 2 * size_t(w->length)) {
            OutPrintf("GDB packet M refused: %zu hex digits for %u byte%s\n", w->data.size(),
                      w->length, w->length == 1 ? "" : "s");
        } else {
            OutLine("GDB packet M refused: its data holds a character that is not a hex digit");
        }
        return GdbErrorReply(GdbError::kBadPacket);
    }
    // Flash changes only through the flash commands: the whole range lies at
    // or above the lowest writable address, and does not wrap round to 0.
    if (w->address < GdbLowestWritable(s) || !GdbRangeInAddressSpace(w->address, w->length)) {
        return GdbErrorReply(GdbError::kWriteFailed);
    }
    return ReplyStatus(GdbWriteMemory(s, w->address, buffer, w->length), GdbError::kWriteFailed);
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

GdbAnswer Breakpoint(GdbSession& s, GdbTransport&, std::string_view p) {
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
            return ReplyStatus(Remember(s, *b,
                                        b->insert ? GdbInsertSoftwareBreakpoint(s, b->address)
                                                  : GdbRemoveSoftwareBreakpoint(s, b->address)),
                               GdbError::kWriteFailed);
        case 1:
            return ReplyStatus(
                Remember(s, *b, s.target.SetInstructionBreakpoint(b->address, b->insert)),
                GdbError::kBreakpoint);
        case 2:
        case 3:
        case 4:
            return ReplyStatus(Watch(s, *b), GdbError::kBreakpoint);
        default:
            return GdbReply("");
    }
}

// "D": the processor runs on. Plain remote: the session ends; extended
// remote: gdb stays connected, and may run the program again.
GdbAnswer Detach(GdbSession& s) {
    GdbRestoreSoftwareBreakpoints(s);
    s.breakpoints.clear();
    s.target.Resume();
    s.mayRun = true;
    // The processor runs by the time gdb hears it.
    return GdbAnswer(s.extended ? GdbNext::kGoOn : GdbNext::kEnd, "OK");
}

// "R": as vRun, without a reply (gdb expects none). On a chip without a
// reset nothing happens, and gdb hears why with its next resume.
GdbAnswer Restart(GdbSession& s) {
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

// The replies of the letters that need no handler of their own.
GdbAnswer SendStop(GdbSession& s, GdbTransport&, std::string_view) {
    return GdbStopAnswer(s);
}

GdbAnswer Okay(GdbSession&, GdbTransport&, std::string_view) {
    return GdbReply("OK");
}

GdbAnswer Extended(GdbSession& s, GdbTransport&, std::string_view) {
    s.extended = true;
    return GdbReply("OK");
}

GdbAnswer KillProcess(GdbSession& s, GdbTransport&, std::string_view) {
    s.target.Halt();
    return GdbNext::kGoOn;
}

using Match = GdbPacketRow::Match;

// gdb's load into flash first (gdb_flash.cpp), then the named packets, then
// the letters.
const GdbPacketRow kGdbPackets[] = {
    {Match::kPrefix, "qXfer:memory-map:read::", GdbFlashMemoryMap},
    {Match::kPrefix, "vFlashErase:", GdbFlashErase},
    {Match::kPrefix, "vFlashWrite:", GdbFlashWrite},
    {Match::kExact, "vFlashDone", GdbFlashDone},
    {Match::kNamed, "qSupported", GdbQuerySupported},
    {Match::kNamed, "QStartNoAckMode", GdbQueryStartNoAckMode, "QStartNoAckMode+"},
    {Match::kNamed, "qAttached", GdbQueryAttached},
    {Match::kNamed, "qC", GdbQueryCurrentThread},
    {Match::kNamed, "qfThreadInfo", GdbQueryFirstThreads},
    {Match::kNamed, "qsThreadInfo", GdbQueryMoreThreads},
    {Match::kNamed, "qCRC", GdbQueryCrc},
    {Match::kNamed, "qXfer:features:read", GdbQueryFeatures, "qXfer:features:read+", true},
    {Match::kNamed, "qXfer:threads:read", GdbQueryThreads, "qXfer:threads:read+"},
    {Match::kNamed, "qRcmd", GdbQueryMonitor},
    {Match::kNamed, "vCont?", GdbQueryContinueActions},
    {Match::kNamed, "vCont", GdbQueryResume},
    {Match::kNamed, "vRun", GdbQueryRun},
    {Match::kNamed, "vKill", GdbQueryKill},
    {Match::kNamed, "vAttach", GdbQueryAttach},
    {Match::kLetter, "?", SendStop},
    {Match::kLetter, "g",
     [](GdbSession& s, GdbTransport& t, std::string_view) { return GdbReadAllRegisters(s, t); }},
    {Match::kLetter, "G",
     [](GdbSession& s, GdbTransport& t, std::string_view p) {
         return GdbWriteAllRegisters(s, t, p.substr(1));
     }},
    {Match::kLetter, "p", GdbReadOneRegister},
    {Match::kLetter, "P", GdbWriteOneRegister},
    {Match::kLetter, "m", ReadMemory},
    {Match::kLetter, "M",
     [](GdbSession& s, GdbTransport& t, std::string_view p) {
         return WriteMemory(s, t, p, false);
     }},
    {Match::kLetter, "X",
     [](GdbSession& s, GdbTransport& t, std::string_view p) { return WriteMemory(s, t, p, true); }},
    {Match::kLetter, "Z", Breakpoint},
    {Match::kLetter, "z", Breakpoint},
    // With a signal or without: the chip takes none.
    {Match::kLetter, "c",
     [](GdbSession& s, GdbTransport& t, std::string_view) { return GdbContinue(s, t); }},
    {Match::kLetter, "C",
     [](GdbSession& s, GdbTransport& t, std::string_view) { return GdbContinue(s, t); }},
    {Match::kLetter, "s",
     [](GdbSession& s, GdbTransport& t, std::string_view) { return GdbStep(s, t); }},
    {Match::kLetter, "S",
     [](GdbSession& s, GdbTransport& t, std::string_view) { return GdbStep(s, t); }},
    {Match::kLetter, "k", KillProcess},
    {Match::kLetter, "D", [](GdbSession& s, GdbTransport&, std::string_view) { return Detach(s); }},
    {Match::kLetter, "!", Extended},
    {Match::kLetter, "R",
     [](GdbSession& s, GdbTransport&, std::string_view) { return Restart(s); }},
    {Match::kLetter, "H", Okay},  // thread choice: there is one thread
    {Match::kLetter, "T", Okay},  // thread alive
};

bool Matches(const GdbPacketRow& row, std::string_view p, std::string_view* argument) {
    const size_t n = row.name.size();
    if (p.substr(0, n) != row.name) {
        return false;
    }
    switch (row.match) {
        case Match::kPrefix:
            *argument = p.substr(n);
            return true;
        case Match::kExact:
            *argument = {};
            return p.size() == n;
        case Match::kNamed:
            if (p.size() == n) {
                *argument = {};
                return true;
            }
            if (p[n] == ':' || p[n] == ';' || p[n] == ',') {
                *argument = p.substr(n + 1);
                return true;
            }
            return false;
        case Match::kLetter:
            *argument = p;
            return true;
    }
    return false;
}

}  // namespace

GdbAnswer GdbErrorReply(GdbError error) {
    return GdbReply(GdbErrorText(error));
}

std::span<const GdbPacketRow> GdbPacketTable() {
    return kGdbPackets;
}

const GdbPacketRow* GdbClassifyPacket(std::string_view packet, std::string_view* argument) {
    for (const GdbPacketRow& row : kGdbPackets) {
        if (Matches(row, packet, argument)) {
            return &row;
        }
    }
    return nullptr;
}

GdbNext GdbHandlePacket(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::string_view argument;
    const GdbPacketRow* row = GdbClassifyPacket(p, &argument);
    // Empty or unknown: the empty reply, not supported.
    const GdbAnswer answer = row != nullptr ? row->handler(s, t, argument) : GdbReply("");
    if (answer.reply) {
        t.GdbPutPacket(*answer.reply);
    }
    return answer.next;
}
