#include "gdb/gdb_registers.h"

#include <array>
#include <cstdio>
#include <optional>

#include "gdb/gdb_hex.h"
#include "gdb/gdb_packets.h"

namespace {

constexpr int kNoRegister = -1;
constexpr uint32_t kProcessorRegisters = 28;

// The server's own layout: register number of each slot, R0-R15, USP, ISP,
// SSP, ML, MH, slot 21 (no register: always 0), ER, LR, PC, SR, CR0, CR1.
constexpr int kSlots28[] = {
    0,  1,  2,  3,  4,  5,  6,  7,           8,  9,  10, 11, 12, 13,  //
    14, 15, 26, 25, 24, 18, 19, kNoRegister, 20, 21, 22, 23, 16, 17,  //
};
// Their names in the target description; slot 21 reads 0, as in "g".
constexpr const char* kSlotNames28[] = {
    "r0",  "r1",       "r2",  "r3",  "r4",  "r5",  "r6",  "r7",  "r8",  "r9",
    "r10", "r11",      "r12", "r13", "r14", "r15", "usp", "isp", "ssp", "ml",
    "mh",  "reserved", "er",  "lr",  "pc",  "sr",  "cr0", "cr1",
};
static_assert(std::size(kSlots28) == std::size(kSlotNames28));

// gdb-multiarch's "set architecture sh": r0-r15, pc, pr, gbr, vbr, mach,
// macl, sr, then 44 more numbers (FPU and bank registers of other SH
// models). Ours where one corresponds (LR is pr, MH mach, ML macl); the rest
// are sent as unavailable.
constexpr uint32_t kShSlotCount = 67;
// r0-r15, then pc (PC), pr (LR), gbr, vbr, mach (MH), macl (ML), sr (SR).
constexpr int kShNamed[] = {0,  1,  2,  3,  4,  5,  6,           7,           8,  9,  10, 11,
                            12, 13, 14, 15, 22, 21, kNoRegister, kNoRegister, 19, 18, 23};
constexpr std::array<int, kShSlotCount> MakeShSlots() {
    std::array<int, kShSlotCount> slots{};
    for (uint32_t i = 0; i < kShSlotCount; ++i) {
        slots[i] = i < std::size(kShNamed) ? kShNamed[i] : kNoRegister;
    }
    return slots;
}
constexpr std::array<int, kShSlotCount> kSlotsSh = MakeShSlots();

struct Layout {
    const int* registers;
    uint32_t slots;
    // How a slot without a register reads: 0, or unavailable ("x" digits;
    // writing it is refused).
    bool unavailable;
};

Layout LayoutOf(const GdbSession& s) {
    if (s.layout == GdbRegisterLayout::kSh) {
        return {kSlotsSh.data(), kShSlotCount, true};
    }
    return {kSlots28, uint32_t(std::size(kSlots28)), false};
}

std::string Unmapped(const Layout& l) {
    return l.unavailable ? "xxxxxxxx" : "00000000";
}

}  // namespace

GdbAnswer GdbReadAllRegisters(GdbSession& s, GdbTransport&) {
    const Layout l = LayoutOf(s);
    uint32_t regs[kProcessorRegisters] = {};
    if (!s.target.ReadRegister(0, regs, kProcessorRegisters)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    std::string reply;
    for (uint32_t i = 0; i < l.slots; ++i) {
        const int reg = l.registers[i];
        reply += reg == kNoRegister ? Unmapped(l) : WordToHex(regs[reg]);
    }
    return GdbReply(reply);
}

GdbAnswer GdbWriteAllRegisters(GdbSession& s, GdbTransport&, std::string_view digits) {
    const Layout l = LayoutOf(s);
    if (digits.size() < 8 * size_t(l.slots)) {
        return GdbErrorReply(GdbError::kWriteFailed);  // short: nothing is written
    }
    // Slots without a register are passed over, whatever they carry.
    for (uint32_t i = 0; i < l.slots; ++i) {
        const int reg = l.registers[i];
        if (reg != kNoRegister &&
            !s.target.WriteRegister(uint32_t(reg), HexToWord(digits.substr(8 * i)))) {
            return GdbErrorReply(GdbError::kWriteFailed);
        }
    }
    return GdbReply("OK");
}

GdbAnswer GdbReadOneRegister(GdbSession& s, GdbTransport&, std::string_view p) {
    const Layout l = LayoutOf(s);
    const uint32_t slot = ParseHexDigits(p.substr(1));
    if (slot >= l.slots) {
        return GdbReply("");
    }
    const int reg = l.registers[slot];
    if (reg == kNoRegister) {
        return GdbReply(Unmapped(l));
    }
    uint32_t value = 0;
    if (!s.target.ReadRegister(uint32_t(reg), &value, 1)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    return GdbReply(WordToHex(value));
}

GdbAnswer GdbWriteOneRegister(GdbSession& s, GdbTransport&, std::string_view p) {
    const Layout l = LayoutOf(s);
    std::optional<GdbRegisterWrite> w = ParseRegisterWrite(p);
    if (!w || w->slot >= l.slots) {
        return GdbReply("");
    }
    const int reg = l.registers[w->slot];
    // Fewer than eight digits, or a register gdb's numbering has and the
    // chip has not: nothing written. Slot 21 of the 28 is passed over, as
    // "G" does.
    if (!w->complete || (reg == kNoRegister && l.unavailable)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    if (reg != kNoRegister && !s.target.WriteRegister(uint32_t(reg), w->value)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    return GdbReply("OK");
}

std::string GdbExpeditedRegisters(GdbSession& s) {
    const Layout l = LayoutOf(s);
    uint32_t regs[kProcessorRegisters] = {};
    if (!s.target.ReadRegister(0, regs, kProcessorRegisters)) {
        return "";
    }
    std::string pairs;
    char slot[16];
    for (uint32_t i = 0; i < l.slots; ++i) {
        const int reg = l.registers[i];
        if (reg == kNoRegister && l.unavailable) {
            continue;
        }
        std::snprintf(slot, sizeof slot, "%02x:", i);
        pairs += slot;
        pairs += reg == kNoRegister ? Unmapped(l) : WordToHex(regs[reg]);
        pairs += ';';
    }
    return pairs;
}

const std::string& GdbTargetDescription() {
    static const std::string xml = [] {
        std::string text =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
            "<target version=\"1.0\">\n"
            "  <feature name=\"org.wexelman.core\">\n";
        for (size_t i = 0; i < std::size(kSlotNames28); ++i) {
            const std::string name = kSlotNames28[i];
            const char* type = name == "pc" || name == "lr" ? "code_ptr" : "uint32";
            text += "    <reg name=\"" + name + "\" bitsize=\"32\" regnum=\"" + std::to_string(i) +
                    "\" type=\"" + type + "\"/>\n";
        }
        text +=
            "  </feature>\n"
            "</target>\n";
        return text;
    }();
    return xml;
}
