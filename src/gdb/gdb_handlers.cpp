// The handler of each packet kind. Target failures become the error replies
// E01-E04; the server prints nothing for them (the target layers do).
#include <cstring>
#include <string>
#include <vector>

#include "gdb/gdb_hex.h"
#include "gdb/gdb_packets.h"
#include "gdb/gdb_run_control.h"
#include "gdb/gdb_server.h"

namespace {

constexpr int kNoRegister = -1;
// Register number of each "g" slot: R0-R15, USP, ISP, SSP, ML, MH, slot 21
// (always 0), ER, LR, PC, SR, CR0, CR1.
constexpr int kSlotRegister[kGdbRegisterSlots] = {
    0,  1,  2,  3,  4,  5,  6,  7,           8,  9,  10, 11, 12, 13,  //
    14, 15, 26, 25, 24, 18, 19, kNoRegister, 20, 21, 22, 23, 16, 17,  //
};

constexpr uint16_t kSoftwareBreakpoint = 0xE0C0;
// Below this lies the flash window: "M" and "X" do not write there, and
// software breakpoints there become hardware ones.
constexpr uint32_t kLowestWritable = 0x80000;
// Hex digits of a monitor command (255 characters).
constexpr size_t kMonitorDigits = 510;
constexpr const char kNoSoftwareBreakpoints[] = "not-use-software-breakpoint";
// What qSupported offers: packets of up to 0x8000 characters, well inside
// the 65535 that the receive buffer takes, so gdb moves memory 16 KiB at a
// time.
constexpr const char kSupported[] = "PacketSize=8000";

enum GdbError { kErrRead = 1, kErrWrite = 2, kErrBadPacket = 3, kErrBreakpoint = 4 };

// True when length bytes at address stay inside the 32-bit address space: a
// range that wraps past 0xFFFFFFFF would go on at address 0 (the flash).
bool RangeInAddressSpace(uint32_t address, uint32_t length) {
    return uint64_t(address) + length <= 0x100000000ull;
}

void ReplyStatus(GdbTransport& t, bool ok, int error) {
    if (ok) {
        t.GdbPutPacket("OK");
    } else {
        t.GdbPutError(error);
    }
}

GdbNext ReadAllRegisters(GdbSession& s, GdbTransport& t) {
    uint32_t regs[kGdbRegisterSlots] = {};
    if (!s.target.ReadRegister(0, regs, kGdbRegisterSlots)) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    std::string reply;
    for (int reg : kSlotRegister) {
        reply += WordToHex(reg == kNoRegister ? 0 : regs[reg]);
    }
    t.GdbPutPacket(reply);
    return GdbNext::kGoOn;
}

GdbNext WriteAllRegisters(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::string_view digits = p.substr(1);
    if (digits.size() < 8 * kGdbRegisterSlots) {
        t.GdbPutError(kErrWrite);  // short: nothing is written
        return GdbNext::kGoOn;
    }
    for (uint32_t i = 0; i < kGdbRegisterSlots; ++i) {
        if (kSlotRegister[i] == kNoRegister) {
            continue;
        }
        if (!s.target.WriteRegister(uint32_t(kSlotRegister[i]), HexToWord(digits.substr(8 * i)))) {
            t.GdbPutError(kErrWrite);
            return GdbNext::kGoOn;
        }
    }
    t.GdbPutPacket("OK");
    return GdbNext::kGoOn;
}

GdbNext ReadOneRegister(GdbSession& s, GdbTransport& t, std::string_view p) {
    uint32_t slot = ParseHexDigits(p.substr(1));
    if (slot >= kGdbRegisterSlots) {
        t.GdbPutPacket("");
        return GdbNext::kGoOn;
    }
    uint32_t value = 0;
    if (kSlotRegister[slot] != kNoRegister &&
        !s.target.ReadRegister(uint32_t(kSlotRegister[slot]), &value, 1)) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    t.GdbPutPacket(WordToHex(value));
    return GdbNext::kGoOn;
}

GdbNext WriteOneRegister(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::optional<GdbRegisterWrite> w = ParseRegisterWrite(p);
    if (!w || w->slot >= kGdbRegisterSlots) {
        t.GdbPutPacket("");
        return GdbNext::kGoOn;
    }
    if (!w->complete) {
        t.GdbPutError(kErrRead);  // fewer than eight digits: nothing written
        return GdbNext::kGoOn;
    }
    // Slot 21 names no register: passed over, as "G" does.
    const int reg = kSlotRegister[w->slot];
    ReplyStatus(t, reg == kNoRegister || s.target.WriteRegister(uint32_t(reg), w->value), kErrRead);
    return GdbNext::kGoOn;
}

GdbNext ReadMemory(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::optional<GdbMemoryRead> r = ParseMemoryRead(p);
    if (!r) {
        return GdbNext::kGoOn;  // no separator: no reply at all
    }
    if (r->length > kGdbTransferBuffer || !RangeInAddressSpace(r->address, r->length)) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    // The bus-access block reads move 16 bytes per scan, the processor-view
    // path one byte per four scans; both see the same memory. The processor
    // path still serves what the bus path cannot reach.
    uint8_t* buffer = s.transfer.data();
    const bool bus = s.target.ReadBytes(r->address, buffer, r->length);
    // A bus access may leave debug mode (kolt reaches its top 64 KiB through
    // the debug unit, entering and leaving the mode around it): the session
    // needs it for everything else.
    s.target.EnterDebugMode();
    if (!bus && !s.target.ProcReadBytes(r->address, buffer, r->length)) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    std::string reply;
    AppendHexBytes(&reply, buffer, r->length);
    t.GdbPutPacket(reply);
    return GdbNext::kGoOn;
}

struct SavedHalfWord {
    uint32_t address;
    uint16_t original;
};

// A write over inserted software breakpoints leaves them in: the bytes it
// writes where a breakpoint instruction stands become part of what that
// breakpoint puts back (returned, to be kept once the write succeeded), and
// the instruction's bytes stay in the data written.
std::vector<SavedHalfWord> KeepBreakpointsUnderWrite(GdbSession& s, uint32_t address,
                                                    uint8_t* data, uint32_t length) {
    std::vector<SavedHalfWord> saved;
    const uint64_t end = uint64_t(address) + length;
    for (auto it = s.replaced.lower_bound(address > 0 ? address - 1 : 0);
         it != s.replaced.end() && it->first < end; ++it) {
        SavedHalfWord h{it->first, it->second};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint64_t at = uint64_t(h.address) + k;
            if (at < address || at >= end) {
                continue;
            }
            const unsigned shift = 8 * k;
            uint8_t& byte = data[at - address];
            h.original = uint16_t((h.original & ~(0xFFu << shift)) | unsigned(byte) << shift);
            byte = uint8_t(kSoftwareBreakpoint >> shift);
        }
        saved.push_back(h);
    }
    return saved;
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
        if (UnescapeBinary(w->data, w->length, buffer) != w->length) {
            t.GdbPutError(kErrWrite);  // short data: nothing written
            return GdbNext::kGoOn;
        }
    } else if (!DecodeHexData(w->data, w->length, buffer)) {
        t.GdbPutError(kErrBadPacket);
        return GdbNext::kGoOn;
    }
    // Flash changes only through the flash commands: the whole range lies at
    // or above the lowest writable address, and does not wrap round to 0.
    if (w->address < kLowestWritable || !RangeInAddressSpace(w->address, w->length)) {
        t.GdbPutError(kErrWrite);
        return GdbNext::kGoOn;
    }
    std::vector<SavedHalfWord> saved = KeepBreakpointsUnderWrite(s, w->address, buffer, w->length);
    const bool ok = s.target.ProcWriteBytes(w->address, buffer, w->length);
    if (ok) {
        for (const SavedHalfWord& h : saved) {
            s.replaced[h.address] = h.original;
        }
    }
    ReplyStatus(t, ok, kErrWrite);
    return GdbNext::kGoOn;
}

// Instructions are half-words at even addresses: a breakpoint at an odd
// one would overlap two of them (and the saved half-word of a neighbour), so
// it is refused, memory untouched.
bool InsertSoftwareBreakpoint(GdbSession& s, uint32_t address) {
    if (address % 2 != 0) {
        return false;
    }
    const bool known = s.replaced.count(address) != 0;
    if (!known) {
        uint16_t original = 0;
        if (!s.target.ProcReadHalfWords(address, &original, 1)) {
            return false;
        }
        s.replaced[address] = original;
    }
    if (!s.target.ProcWriteHalfWords(address, &kSoftwareBreakpoint, 1)) {
        if (!known) {
            s.replaced.erase(address);
        }
        return false;
    }
    return true;
}

bool RemoveSoftwareBreakpoint(GdbSession& s, uint32_t address) {
    auto it = s.replaced.find(address);
    if (it == s.replaced.end()) {
        return true;  // none inserted here: nothing to put back
    }
    if (!s.target.ProcWriteHalfWords(address, &it->second, 1)) {
        return false;
    }
    s.replaced.erase(it);
    return true;
}

GdbNext Breakpoint(GdbSession& s, GdbTransport& t, std::string_view p) {
    std::optional<GdbBreakpoint> b = ParseBreakpoint(p);
    if (!b) {
        return GdbNext::kGoOn;  // no separator: no reply at all
    }
    // Flash below 0x80000 cannot take a breakpoint instruction and give the
    // old bits back: those become hardware breakpoints.
    int type = b->type;
    if (type == 0 && (s.noSoftwareBreakpoints || b->address < kLowestWritable)) {
        type = 1;
    }
    switch (type) {
        case 0:
            ReplyStatus(t,
                        b->insert ? InsertSoftwareBreakpoint(s, b->address)
                                  : RemoveSoftwareBreakpoint(s, b->address),
                        kErrWrite);
            break;
        case 1:
            ReplyStatus(t, s.target.SetInstructionBreakpoint(b->address, b->insert),
                        kErrBreakpoint);
            break;
        case 2:
        case 3:
        case 4:
            ReplyStatus(t, s.target.SetDataBreakpoint(b->address, b->insert, b->mask),
                        kErrBreakpoint);
            break;
        default:
            t.GdbPutPacket("");
            break;
    }
    return GdbNext::kGoOn;
}

GdbNext Continue(GdbSession& s, GdbTransport& t) {
    if (s.target.IsAtBreakpoint() && !s.target.Step()) {
        return GdbNext::kFail;
    }
    s.target.Resume();
    switch (GdbWaitWhileRunning(s.target, t)) {
        case GdbRunStop::kHalted:
            t.GdbPutPacket("S05");
            return GdbNext::kGoOn;
        case GdbRunStop::kInterrupted:
            t.GdbPutPacket("S02");
            return GdbNext::kGoOn;
        case GdbRunStop::kClosed:
            return GdbNext::kEnd;
        case GdbRunStop::kFailed:
            break;
    }
    return GdbNext::kFail;
}

GdbNext StepOnce(GdbSession& s, GdbTransport& t) {
    if (!s.target.Step()) {
        return GdbNext::kFail;
    }
    t.GdbPutPacket("S05");
    return GdbNext::kGoOn;
}

GdbNext Query(GdbSession& s, GdbTransport& t, std::string_view p) {
    if (p.substr(1, 5) == "Rcmd,") {
        std::string_view hex = p.substr(6);
        uint8_t text[kMonitorDigits / 2 + 1] = {};
        if (hex.size() > kMonitorDigits || HexToBytes(hex, text) == 0) {
            t.GdbPutError(kErrBadPacket);
            return GdbNext::kGoOn;
        }
        if (std::strcmp(reinterpret_cast<const char*>(text), kNoSoftwareBreakpoints) != 0) {
            t.GdbPutError(kErrBadPacket);
            return GdbNext::kGoOn;
        }
        s.noSoftwareBreakpoints = true;
        t.GdbPutPacket("OK");
        return GdbNext::kGoOn;
    }
    if (p.substr(1, 9) == "Supported" && (p.size() == 10 || p[10] == ':')) {
        t.GdbPutPacket(kSupported);
        return GdbNext::kGoOn;
    }
    t.GdbPutPacket("");
    return GdbNext::kGoOn;
}

GdbNext Detach(GdbSession& s, GdbTransport& t) {
    t.GdbPutPacket("OK");
    s.target.Resume();
    return GdbNext::kEnd;
}

}  // namespace

GdbNext GdbHandlePacket(GdbSession& s, GdbTransport& t, std::string_view p) {
    if (p.empty()) {
        t.GdbPutPacket("");
        return GdbNext::kGoOn;
    }
    switch (p[0]) {
        case '?':
            t.GdbPutPacket("S05");
            return GdbNext::kGoOn;
        case 'g':
            return ReadAllRegisters(s, t);
        case 'G':
            return WriteAllRegisters(s, t, p);
        case 'p':
            return ReadOneRegister(s, t, p);
        case 'P':
            return WriteOneRegister(s, t, p);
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
            return Continue(s, t);
        case 's':
            return StepOnce(s, t);
        case 'k':
            s.target.Halt();
            return GdbNext::kGoOn;
        case 'q':
            return Query(s, t, p);
        case 'D':
            return Detach(s, t);
        default:
            t.GdbPutPacket("");
            return GdbNext::kGoOn;
    }
}
