// Second-generation debug unit: bus access through registers 32-36 (the
// processor's view of memory) and the eight hardware breakpoint slots.
#include "jtag/jtag_v2.h"

namespace {

// Debug-unit bus commands (register 34).
constexpr uint32_t kBusReadByte = 0x01;
constexpr uint32_t kBusReadHalf = 0x11;
constexpr uint32_t kBusReadWord = 0x21;
constexpr uint32_t kBusWriteByte = 0x09;
constexpr uint32_t kBusWriteHalf = 0x19;
constexpr uint32_t kBusWriteWord = 0x29;
// Register 36 after a completed access.
constexpr uint32_t kBusStatusDone = 1;

constexpr uint32_t kNumBreakSlots = 8;
// Mask byte an instruction breakpoint is given.
constexpr uint8_t kInstructionMask = 0xFE;
// An instruction breakpoint's slot i also owns enable bit i + 9.
constexpr uint32_t kInstructionEnableShift = 9;

}  // namespace

// ---- debug-unit bus ----------------------------------------------------------------

bool CJtag_v2::DebugBusRead(uint32_t address, uint32_t command, uint32_t* value) {
    uint32_t status = 0;
    if (!WriteDebugRegister(kRegBusAddress, address) ||
        !WriteDebugRegister(kRegBusCommand, command) ||
        !ReadDebugRegisters(kRegBusReadData, 1, value) ||
        !ReadDebugRegisters(kRegBusStatus, 1, &status)) {
        return false;
    }
    return status == kBusStatusDone;
}

bool CJtag_v2::DebugBusWrite(uint32_t address, uint32_t command, uint32_t value) {
    uint32_t status = 0;
    if (!WriteDebugRegister(kRegBusAddress, address) ||
        !WriteDebugRegister(kRegBusWriteData, value) ||
        !WriteDebugRegister(kRegBusCommand, command) ||
        !ReadDebugRegisters(kRegBusStatus, 1, &status)) {
        return false;
    }
    return status == kBusStatusDone;
}

bool CJtag_v2::DebugBusReadBytes(uint32_t address, uint8_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!DebugBusRead(address + i, kBusReadByte, &value)) {
            return false;
        }
        out[i] = uint8_t(value);
    }
    return true;
}

bool CJtag_v2::DebugBusReadHalfWords(uint32_t address, uint16_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!DebugBusRead(address + 2 * i, kBusReadHalf, &value)) {
            return false;
        }
        out[i] = uint16_t(value);
    }
    return true;
}

bool CJtag_v2::DebugBusReadWords(uint32_t address, uint32_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!DebugBusRead(address + 4 * i, kBusReadWord, &out[i])) {
            return false;
        }
    }
    return true;
}

bool CJtag_v2::DebugBusWriteBytes(uint32_t address, const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!DebugBusWrite(address + i, kBusWriteByte, data[i])) {
            return false;
        }
    }
    return true;
}

bool CJtag_v2::DebugBusWriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!DebugBusWrite(address + 2 * i, kBusWriteHalf, data[i])) {
            return false;
        }
    }
    return true;
}

bool CJtag_v2::DebugBusWriteWords(uint32_t address, const uint32_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!DebugBusWrite(address + 4 * i, kBusWriteWord, data[i])) {
            return false;
        }
    }
    return true;
}

// ---- breakpoints ---------------------------------------------------------------------

bool CJtag_v2::FindFreeSlot(uint32_t enables, uint32_t* slot) const {
    for (uint32_t i = 0; i < kNumBreakSlots; ++i) {
        if (!(enables & (1u << i))) {
            *slot = i;
            return true;
        }
    }
    return false;
}

// Mask bytes: slots 0-3 in register 251, 4-7 in 252, slot i in byte i mod 4.
bool CJtag_v2::ReplaceMaskByte(uint32_t slot, uint8_t mask) {
    const uint32_t reg = slot < 4 ? kRegBreakMasks0to3 : kRegBreakMasks4to7;
    const uint32_t shift = 8 * (slot % 4);
    uint32_t masks = 0;
    if (!ReadDebugRegisters(reg, 1, &masks)) {
        return false;
    }
    masks = (masks & ~(0xFFu << shift)) | uint32_t(mask) << shift;
    return WriteDebugRegister(reg, masks);
}

bool CJtag_v2::SetKindBit(uint32_t slot, bool data) {
    uint32_t kinds = 0;
    if (!ReadDebugRegisters(kRegBreakKinds, 1, &kinds)) {
        return false;
    }
    kinds = data ? kinds | (1u << slot) : kinds & ~(1u << slot);
    return WriteDebugRegister(kRegBreakKinds, kinds);
}

// The first enabled slot, lowest first, whose address register holds address.
bool CJtag_v2::FindSlotAt(uint32_t address, uint32_t enables, uint32_t* slot, bool* found) {
    *found = false;
    for (uint32_t i = 0; i < kNumBreakSlots; ++i) {
        if (!(enables & (1u << i))) {
            continue;
        }
        uint32_t held = 0;
        if (!ReadDebugRegisters(kRegBreakAddress0 + i, 1, &held)) {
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

// Frees the first enabled slot holding address by clearing slotBits << slot
// in the enables; without such a slot there is nothing to do.
bool CJtag_v2::ClearBreakpointAt(uint32_t address, uint32_t enables, uint32_t slotBits) {
    uint32_t slot = 0;
    bool found = false;
    if (!FindSlotAt(address, enables, &slot, &found)) {
        return false;
    }
    if (!found) {
        return true;
    }
    return WriteDebugRegister(kRegBreakEnables, enables & ~(slotBits << slot));
}

bool CJtag_v2::ConfigureDataBreakpoint(uint32_t address, bool set, uint8_t mask) {
    uint32_t enables = 0;
    if (!ReadDebugRegisters(kRegBreakEnables, 1, &enables)) {
        return false;
    }
    if (!set) {
        // The kind bit stays set; only the slot's enable goes.
        return ClearBreakpointAt(address, enables, 1u);
    }
    uint32_t slot = 0;
    if (!FindFreeSlot(enables, &slot)) {
        return false;  // all eight in use: no breakpoint was set
    }
    return WriteDebugRegister(kRegBreakAddress0 + slot, address) && SetKindBit(slot, true) &&
           ReplaceMaskByte(slot, mask) &&
           WriteDebugRegister(kRegBreakEnables, enables | (1u << slot));
}

bool CJtag_v2::ConfigureInstructionBreakpoint(uint32_t address, bool set) {
    uint32_t enables = 0;
    if (!ReadDebugRegisters(kRegBreakEnables, 1, &enables)) {
        return false;
    }
    if (!set) {
        return ClearBreakpointAt(address, enables, 1u | 1u << kInstructionEnableShift);
    }
    uint32_t slot = 0;
    if (!FindFreeSlot(enables, &slot)) {
        return false;  // all eight in use: no breakpoint was set
    }
    return WriteDebugRegister(kRegBreakAddress0 + slot, address) &&
           WriteDebugRegister(kRegBreakEnables, enables | (1u << slot)) &&
           SetKindBit(slot, false) && ReplaceMaskByte(slot, kInstructionMask);
}
