// Second-generation debug unit: bus access through registers 32-36 (the
// processor's view of memory) and the eight hardware breakpoint slots.
#include <cstdio>

#include "base/failure_note.h"
#include "jtag/chunks.h"
#include "jtag/frame_bits.h"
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

// Mask byte an instruction breakpoint is given.
constexpr uint8_t kInstructionMask = 0xFE;
// An instruction breakpoint's slot i also owns enable bit i + 9.
constexpr uint32_t kInstructionEnableShift = 9;

// True when the bus status says the access at address completed; otherwise
// the note names the access, its address and the status read.
bool BusAccessDone(uint32_t status, uint32_t command, uint32_t address) {
    if (status == kBusStatusDone) {
        return true;
    }
    const bool write =
        command == kBusWriteByte || command == kBusWriteHalf || command == kBusWriteWord;
    const bool byte = command == kBusReadByte || command == kBusWriteByte;
    const bool half = command == kBusReadHalf || command == kBusWriteHalf;
    const char* unit = byte ? "byte" : half ? "half-word" : "word";
    const uint32_t width = byte ? 1 : half ? 2 : 4;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Error : the bus refused the %s %s at 0x%08x through the debug unit (bus status "
                  "%u; a completed access reads 1)",
                  unit, write ? "write" : "read", address, status);
    NoteProbeFailure(text, {{"address", address},
                            {"end", address + (width - 1)},
                            {"access", write ? "write" : "read"},
                            {"width", width},
                            {"answer", status},
                            {"path", "debug_unit"}});
    return false;
}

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
    return BusAccessDone(status, command, address);
}

bool CJtag_v2::DebugBusWrite(uint32_t address, uint32_t command, uint32_t value) {
    uint32_t status = 0;
    if (!WriteDebugRegister(kRegBusAddress, address) ||
        !WriteDebugRegister(kRegBusWriteData, value) ||
        !WriteDebugRegister(kRegBusCommand, command) ||
        !ReadDebugRegisters(kRegBusStatus, 1, &status)) {
        return false;
    }
    return BusAccessDone(status, command, address);
}

// Bus accesses through the debug unit are independent of each other: the
// four scans of each element go into the library's queue, many elements per
// run, the register writes as write-only scans (their answer is never read),
// the data and status reads as write-read scans whose 8 TDO bytes each come
// back in queue order. Each element's status is checked in order, as one by
// one; one element keeps the single scans.
constexpr uint32_t kRegisterReadBytes = 8;  // TDO of a one-register read, 57 bits

template <typename Store>
bool CJtag_v2::PipelinedBusRead(uint32_t address, uint32_t size, uint32_t command, uint32_t count,
                                Store&& store) {
    const uint32_t perRun = kMaxScanBytes / (2 * kRegisterReadBytes);
    uint8_t* f = writeScratch_.data();
    uint32_t offset = 0;
    return PipelineItems(
        count, perRun,
        [&](uint32_t i) {
            return QueueFrame(f, BuildRegisterWrite(f, kRegBusAddress, address + i * size),
                              false) &&
                   QueueFrame(f, BuildRegisterWrite(f, kRegBusCommand, command), false) &&
                   QueueFrame(f, BuildRegisterRead(f, kRegBusReadData, 1), true) &&
                   QueueFrame(f, BuildRegisterRead(f, kRegBusStatus, 1), true);
        },
        [&] {
            offset = 0;
            return RunReadQueue();
        },
        [&] { DiscardQueue(); },
        [&](uint32_t i) {
            const uint8_t* tdo = readBuffer_.data() + offset;
            offset += 2 * kRegisterReadBytes;
            const uint32_t value = frame::GetField(tdo, 25, 32);
            const uint32_t status = frame::GetField(tdo + kRegisterReadBytes, 25, 32);
            if (!BusAccessDone(status, command, address + i * size)) {
                return false;
            }
            store(i, value);
            return true;
        });
}

template <typename Value>
bool CJtag_v2::PipelinedBusWrite(uint32_t address, uint32_t size, uint32_t command, uint32_t count,
                                 Value&& value) {
    const uint32_t perRun = kMaxScanBytes / kRegisterReadBytes;
    uint8_t* f = writeScratch_.data();
    uint32_t offset = 0;
    return PipelineItems(
        count, perRun,
        [&](uint32_t i) {
            return QueueFrame(f, BuildRegisterWrite(f, kRegBusAddress, address + i * size),
                              false) &&
                   QueueFrame(f, BuildRegisterWrite(f, kRegBusWriteData, value(i)), false) &&
                   QueueFrame(f, BuildRegisterWrite(f, kRegBusCommand, command), false) &&
                   QueueFrame(f, BuildRegisterRead(f, kRegBusStatus, 1), true);
        },
        [&] {
            offset = 0;
            return RunReadQueue();
        },
        [&] { DiscardQueue(); },
        [&](uint32_t i) {
            const uint32_t status = frame::GetField(readBuffer_.data() + offset, 25, 32);
            offset += kRegisterReadBytes;
            return BusAccessDone(status, command, address + i * size);
        });
}

// One unit after another through the debug unit, or all of them queued when
// there are several; unit i is at address + i * sizeof(T).
template <typename T>
bool CJtag_v2::DebugBusReadUnits(uint32_t address, uint32_t command, T* out, uint32_t count) {
    if (pipelineReads && count > 1) {
        return PipelinedBusRead(address, sizeof(T), command, count,
                                [&](uint32_t i, uint32_t v) { out[i] = T(v); });
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!DebugBusRead(address + uint32_t(sizeof(T)) * i, command, &value)) {
            return false;
        }
        out[i] = T(value);
    }
    return true;
}

template <typename T>
bool CJtag_v2::DebugBusWriteUnits(uint32_t address, uint32_t command, const T* data,
                                  uint32_t count) {
    if (pipelineReads && count > 1) {
        return PipelinedBusWrite(address, sizeof(T), command, count,
                                 [&](uint32_t i) { return uint32_t(data[i]); });
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!DebugBusWrite(address + uint32_t(sizeof(T)) * i, command, data[i])) {
            return false;
        }
    }
    return true;
}

bool CJtag_v2::DebugBusReadBytes(uint32_t address, uint8_t* out, uint32_t count) {
    return DebugBusReadUnits(address, kBusReadByte, out, count);
}

bool CJtag_v2::DebugBusReadHalfWords(uint32_t address, uint16_t* out, uint32_t count) {
    return DebugBusReadUnits(address, kBusReadHalf, out, count);
}

bool CJtag_v2::DebugBusReadWords(uint32_t address, uint32_t* out, uint32_t count) {
    return DebugBusReadUnits(address, kBusReadWord, out, count);
}

bool CJtag_v2::DebugBusWriteBytes(uint32_t address, const uint8_t* data, uint32_t count) {
    return DebugBusWriteUnits(address, kBusWriteByte, data, count);
}

bool CJtag_v2::DebugBusWriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) {
    return DebugBusWriteUnits(address, kBusWriteHalf, data, count);
}

bool CJtag_v2::DebugBusWriteWords(uint32_t address, const uint32_t* data, uint32_t count) {
    return DebugBusWriteUnits(address, kBusWriteWord, data, count);
}

// ---- breakpoints ---------------------------------------------------------------------

// Frees the first enabled slot holding address by clearing slotBits << slot
// in the enables; without such a slot there is nothing to do.
bool CJtag_v2::ClearBreakpointAt(uint32_t address, uint32_t enables, uint32_t slotBits) {
    uint32_t slot = 0;
    bool found = false;
    if (!slots_.FindSlotAt(address, enables, &slot, &found)) {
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
    if (!BreakpointSlots::FindFreeSlot(enables, &slot)) {
        return false;  // all eight in use: no breakpoint was set
    }
    return WriteDebugRegister(kRegBreakAddress0 + slot, address) && slots_.SetKindBit(slot, true) &&
           slots_.ReplaceMaskByte(slot, mask) &&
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
    if (!BreakpointSlots::FindFreeSlot(enables, &slot)) {
        return false;  // all eight in use: no breakpoint was set
    }
    return WriteDebugRegister(kRegBreakAddress0 + slot, address) &&
           WriteDebugRegister(kRegBreakEnables, enables | (1u << slot)) &&
           slots_.SetKindBit(slot, false) && slots_.ReplaceMaskByte(slot, kInstructionMask);
}
