// The debug unit's eight hardware breakpoint slots, as every generation has
// them: slot i has an address register, a mask byte (slots 0-3 in one
// register, 4-7 in the next, slot i in byte i mod 4), a kind bit (set: a
// data breakpoint) and an enable bit. The generations differ in the register
// numbers and in how they read one register, so those are what a protocol
// hands in; the enable register and the order of the writes that set or
// clear a breakpoint stay with each protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/failure_note.h"

struct BreakpointRegisters {
    uint32_t address0;  // slot i at address0 + i
    uint32_t masks0to3;
    uint32_t masks4to7;
    uint32_t kinds;
};

class BreakpointSlots {
public:
    static constexpr uint32_t kSlots = 8;
    using ReadRegister = std::function<bool(uint32_t index, uint32_t* value)>;
    using WriteRegister = std::function<bool(uint32_t index, uint32_t value)>;

    BreakpointSlots(const BreakpointRegisters& registers, ReadRegister read, WriteRegister write)
        : regs_(registers), read_(std::move(read)), write_(std::move(write)) {}
    // The register access names its owner: a copy would reach the original.
    BreakpointSlots(const BreakpointSlots&) = delete;
    BreakpointSlots& operator=(const BreakpointSlots&) = delete;

    // The lowest slot whose enable bit is clear; false when all are in use,
    // which the failure note says (nothing else would: no scan failed).
    static bool FindFreeSlot(uint32_t enables, uint32_t* slot) {
        for (uint32_t i = 0; i < kSlots; ++i) {
            if (!(enables & (1u << i))) {
                *slot = i;
                return true;
            }
        }
        NoteProbeFailure(
            "Error : all 8 hardware breakpoint slots are in use (instruction and data "
            "breakpoints share them): clear one first");
        return false;
    }

    bool ReplaceMaskByte(uint32_t slot, uint8_t mask) {
        const uint32_t reg = slot < 4 ? regs_.masks0to3 : regs_.masks4to7;
        const uint32_t shift = 8 * (slot % 4);
        uint32_t masks = 0;
        if (!read_(reg, &masks)) {
            return false;
        }
        masks = (masks & ~(0xFFu << shift)) | uint32_t(mask) << shift;
        return write_(reg, masks);
    }

    bool SetKindBit(uint32_t slot, bool data) {
        uint32_t kinds = 0;
        if (!read_(regs_.kinds, &kinds)) {
            return false;
        }
        kinds = data ? kinds | (1u << slot) : kinds & ~(1u << slot);
        return write_(regs_.kinds, kinds);
    }

    // The first enabled slot, lowest first, whose address register holds
    // address; *found false when there is none. False on a failed read.
    bool FindSlotAt(uint32_t address, uint32_t enables, uint32_t* slot, bool* found) {
        *found = false;
        for (uint32_t i = 0; i < kSlots; ++i) {
            if (!(enables & (1u << i))) {
                continue;
            }
            uint32_t held = 0;
            if (!read_(regs_.address0 + i, &held)) {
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

private:
    BreakpointRegisters regs_;
    ReadRegister read_;
    WriteRegister write_;
};
