// First-generation debug unit: bus reads through registers 32-34, the eight
// hardware breakpoint slots (enables in register 249) and halt detection.
#include "base/interrupt.h"
#include "base/output.h"
#include "jtag/jtag_v1.h"

namespace {

// Debug-unit bus commands (register 34); the result is in register 33.
constexpr uint32_t kBusReadByte = 0x01;
constexpr uint32_t kBusReadHalf = 0x11;
constexpr uint32_t kBusReadWord = 0x21;

constexpr uint32_t kNumBreakSlots = 8;
constexpr uint8_t kInstructionMask = 0xFE;

}  // namespace

bool CJtag_v1::ReadOne(uint32_t index, uint32_t* value) {
    return ReadDebugRegisters(index, 1, value);
}

// ---- debug-unit bus ------------------------------------------------------------------

// There is no bus status register in this generation: the data is taken as read.
bool CJtag_v1::DebugBusRead(uint32_t address, uint32_t command, uint32_t* value) {
    return WriteDebugRegister(kV1RegBusAddress, address) &&
           WriteDebugRegister(kV1RegBusCommand, command) && ReadOne(kV1RegBusReadData, value);
}

bool CJtag_v1::DebugBusReadBytes(uint32_t address, uint8_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!DebugBusRead(address + i, kBusReadByte, &value)) {
            return false;
        }
        out[i] = uint8_t(value);
    }
    return true;
}

bool CJtag_v1::DebugBusReadHalfWords(uint32_t address, uint16_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!DebugBusRead(address + 2 * i, kBusReadHalf, &value)) {
            return false;
        }
        out[i] = uint16_t(value);
    }
    return true;
}

bool CJtag_v1::DebugBusReadWords(uint32_t address, uint32_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!DebugBusRead(address + 4 * i, kBusReadWord, &out[i])) {
            return false;
        }
    }
    return true;
}

// ---- breakpoints ---------------------------------------------------------------------

namespace {
bool FindFreeSlot(uint32_t enables, uint32_t* slot) {
    for (uint32_t i = 0; i < kNumBreakSlots; ++i) {
        if (!(enables & (1u << i))) {
            *slot = i;
            return true;
        }
    }
    return false;
}
}  // namespace

// Mask bytes: slots 0-3 in register 251, 4-7 in 252, slot i in byte i mod 4.
bool CJtag_v1::ReplaceMaskByte(uint32_t slot, uint8_t mask) {
    const uint32_t reg = slot < 4 ? kV1RegBreakMasks0to3 : kV1RegBreakMasks4to7;
    const uint32_t shift = 8 * (slot % 4);
    uint32_t masks = 0;
    if (!ReadOne(reg, &masks)) {
        return false;
    }
    masks = (masks & ~(0xFFu << shift)) | uint32_t(mask) << shift;
    return WriteDebugRegister(reg, masks);
}

bool CJtag_v1::SetKindBit(uint32_t slot, bool data) {
    uint32_t kinds = 0;
    if (!ReadOne(kV1RegBreakKinds, &kinds)) {
        return false;
    }
    kinds = data ? kinds | (1u << slot) : kinds & ~(1u << slot);
    return WriteDebugRegister(kV1RegBreakKinds, kinds);
}

// The first enabled slot, lowest first, whose address register holds address.
bool CJtag_v1::FindSlotAt(uint32_t address, uint32_t enables, uint32_t* slot, bool* found) {
    *found = false;
    for (uint32_t i = 0; i < kNumBreakSlots; ++i) {
        if (!(enables & (1u << i))) {
            continue;
        }
        uint32_t held = 0;
        if (!ReadOne(kV1RegBreakAddress0 + i, &held)) {
            return false;
        }
        if (held == address) {
            *slot = i;
            *found = true;
            return true;
        }
    }
    return true;
}

// Setting with all eight slots in use fails: the caller (a debugger watching
// memory) must not believe the watchpoint is armed. Clearing one that is not
// set succeeds.
bool CJtag_v1::ConfigureDataBreakpoint(uint32_t address, bool set, uint8_t mask) {
    uint32_t enables = 0;
    if (!ReadOne(kV1RegBreakEnables, &enables)) {
        return false;
    }
    uint32_t slot = 0;
    if (set) {
        if (!FindFreeSlot(enables, &slot)) {
            return false;
        }
        return WriteDebugRegister(kV1RegBreakAddress0 + slot, address) && SetKindBit(slot, true) &&
               ReplaceMaskByte(slot, mask) &&
               WriteDebugRegister(kV1RegBreakEnables, enables | (1u << slot));
    }
    bool found = false;
    if (!FindSlotAt(address, enables, &slot, &found)) {
        return false;
    }
    if (!found) {
        return true;
    }
    return WriteDebugRegister(kV1RegBreakEnables, enables & ~(1u << slot));
}

// No free slot when setting, or no slot at the address when clearing: false.
bool CJtag_v1::ConfigureInstructionBreakpoint(uint32_t address, bool set) {
    uint32_t enables = 0;
    if (!ReadOne(kV1RegBreakEnables, &enables)) {
        return false;
    }
    uint32_t slot = 0;
    if (set) {
        if (!FindFreeSlot(enables, &slot)) {
            return false;
        }
        return WriteDebugRegister(kV1RegBreakAddress0 + slot, address) &&
               WriteDebugRegister(kV1RegBreakEnables, enables | (1u << slot)) &&
               SetKindBit(slot, false) && ReplaceMaskByte(slot, kInstructionMask);
    }
    bool found = false;
    if (!FindSlotAt(address, enables, &slot, &found) || !found) {
        return false;
    }
    return WriteDebugRegister(kV1RegBreakEnables, enables & ~(1u << slot));
}

// ---- halt detection --------------------------------------------------------------------

bool CJtag_v1::MatchBreakpointAtPc() {
    uint32_t pc = 0;
    uint32_t status = 0;
    uint32_t enables = 0;
    if (!ReadOne(kV1RegPc, &pc) || !ReadOne(kV1RegDebugStatus, &status) ||
        !ReadOne(kV1RegBreakEnables, &enables)) {
        return false;
    }
    if (!(status & kV1StatusHalted)) {
        return false;
    }
    uint32_t slot = 0;
    bool found = false;
    return FindSlotAt(pc, enables, &slot, &found) && found;
}

// Halted with a breakpoint reason in bits 0-3, or with bit 0 of the kinds
// register set.
bool CJtag_v1::HaltedAtBreakpoint() {
    uint32_t status = 0;
    if (!ReadOne(kV1RegDebugStatus, &status) || !(status & kV1StatusHalted)) {
        return false;
    }
    if (status & kV1StatusBreakBits) {
        return true;
    }
    uint32_t kinds = 0;
    return ReadOne(kV1RegBreakKinds, &kinds) && (kinds & 1u);
}

// Failed reads only mean "not yet" (but Ctrl-C ends the wait). The bound keeps a dead probe or a
// processor that never stops from holding the program for good.
bool CJtag_v1::WaitHalted() {
    if (MatchBreakpointAtPc()) {
        return true;
    }
    for (uint32_t round = 0; round < kV1HaltPollLimit; ++round) {
        if (HaltedAtBreakpoint() || MatchBreakpointAtPc()) {
            return true;
        }
        if (InterruptRequested()) {
            return false;  // Ctrl-C: the probe refuses scans from here on
        }
    }
    OutLine("Processor did not halt");
    return false;
}
