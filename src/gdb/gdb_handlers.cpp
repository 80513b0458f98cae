// The handler of each packet kind. Target failures become the error replies
// E01-E04; the server prints nothing for them (the target layers do).
#include <cstring>
#include <string>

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
    if (r->length > kGdbTransferBuffer) {
        t.GdbPutError(kErrRead);
        return GdbNext::kGoOn;
    }
    // The bus-access block reads move 16 bytes per scan, the processor-view
    // path one byte per four scans; both see the same memory. The processor
    // path still serves what the bus path cannot reach.
    uint8_t* buffer = s.transfer.data();
    if (!s.target.ReadBytes(r->address, buffer, r->length) &&
        !s.target.ProcReadBytes(r->address, buffer, r->length)) {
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
        if (UnescapeBinary(w->data, w->length, buffer) != w->length) {
            t.GdbPutError(kErrWrite);  // short data: nothing written
            return GdbNext::kGoOn;
        }
    } else if (!DecodeHexData(w->data, w->length, buffer)) {
        t.GdbPutError(kErrBadPacket);
        return GdbNext::kGoOn;
    }
    // Flash changes only through the flash commands.
    if (w->address < kLowestWritable) {
        t.GdbPutError(kErrWrite);
        return GdbNext::kGoOn;
    }
    ReplyStatus(t, s.target.ProcWriteBytes(w->address, buffer, w->length), kErrWrite);
    return GdbNext::kGoOn;
}

bool InsertSoftwareBreakpoint(GdbSession& s, uint32_t address) {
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
        t.GdbPutPacket(std::string(kSupported) + kGdbFlashFeatures);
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
    if (GdbFlashPacket(s.target, s.flash, t, p)) {
        return GdbNext::kGoOn;
    }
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
