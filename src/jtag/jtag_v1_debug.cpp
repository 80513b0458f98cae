// First-generation debug unit: bus reads through registers 32-34, the eight
// hardware breakpoint slots (enables in register 249) and halt detection.
#include <cstdio>

#include "base/failure_note.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "jtag/chunks.h"
#include "jtag/frame_bits.h"
#include "jtag/jtag_v1.h"

namespace {

// Debug-unit bus commands (register 34); the result is in register 33.
constexpr uint32_t kBusReadByte = 0x01;
constexpr uint32_t kBusReadHalf = 0x11;
constexpr uint32_t kBusReadWord = 0x21;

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

// The three scans of each element go into the library's queue, many elements
// a run: the two register writes as write-only scans (their answer is never
// read), the data read as a write-read scan whose 7 TDO bytes come back in
// queue order. Failures are reported as ReadDebugRegisters reports them.
bool CJtag_v1::PipelinedBusRead(uint32_t address, uint32_t size, uint32_t command, uint32_t count,
                                uint8_t* bytes, uint16_t* halves, uint32_t* words) {
    const uint32_t readBits = 32 + 19;
    const uint32_t readBytes = frame::Bytes(readBits);
    uint8_t* f = writeScratch_.data();
    auto queued = [&](uint32_t bits, bool read) {
        lastStatus = read ? library.QueueWriteReadScan(handle, kDataRegister, bits, f,
                                                       frame::Bytes(bits), kEndRunTestIdle)
                          : library.QueueScan(handle, kDataRegister, bits, f, frame::Bytes(bits),
                                              kEndRunTestIdle);
        if (lastStatus != kProbeOk) {
            ReportStatusError(lastStatus);
            return false;
        }
        return true;
    };
    uint32_t offset = 0;
    return PipelineItems(
        count, kMaxScanBytes / readBytes,
        [&](uint32_t i) {
            return queued(BuildRegisterWrite(f, kV1RegBusAddress, address + i * size), false) &&
                   queued(BuildRegisterWrite(f, kV1RegBusCommand, command), false) &&
                   queued(BuildRegisterRead(f, kV1RegBusReadData, 1), true);
        },
        [&] {
            offset = 0;
            if (RunQueue() != kProbeOk) {
                ReportStatusError(lastStatus);
                return false;
            }
            return true;
        },
        [&] { RunQueue(); },
        [&](uint32_t i) {
            const uint32_t value = frame::GetField(queueReply() + offset, 18, 32);
            offset += readBytes;
            if (bytes) {
                bytes[i] = uint8_t(value);
            } else if (halves) {
                halves[i] = uint16_t(value);
            } else {
                words[i] = value;
            }
            return true;
        });
}

// One unit after another through the debug unit, or all of them queued when
// there are several; unit i is at address + i * sizeof(T).
template <typename T>
bool CJtag_v1::DebugBusReadUnits(uint32_t address, uint32_t command, T* out, uint32_t count) {
    if (pipelineReads && count > 1) {
        uint8_t* bytes = nullptr;
        uint16_t* halves = nullptr;
        uint32_t* words = nullptr;
        if constexpr (sizeof(T) == 1) {
            bytes = out;
        } else if constexpr (sizeof(T) == 2) {
            halves = out;
        } else {
            words = out;
        }
        return PipelinedBusRead(address, sizeof(T), command, count, bytes, halves, words);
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

bool CJtag_v1::DebugBusReadBytes(uint32_t address, uint8_t* out, uint32_t count) {
    return DebugBusReadUnits(address, kBusReadByte, out, count);
}

bool CJtag_v1::DebugBusReadHalfWords(uint32_t address, uint16_t* out, uint32_t count) {
    return DebugBusReadUnits(address, kBusReadHalf, out, count);
}

bool CJtag_v1::DebugBusReadWords(uint32_t address, uint32_t* out, uint32_t count) {
    return DebugBusReadUnits(address, kBusReadWord, out, count);
}

// ---- breakpoints ---------------------------------------------------------------------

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
        if (!BreakpointSlots::FindFreeSlot(enables, &slot)) {
            return false;
        }
        return WriteDebugRegister(kV1RegBreakAddress0 + slot, address) &&
               slots_.SetKindBit(slot, true) && slots_.ReplaceMaskByte(slot, mask) &&
               WriteDebugRegister(kV1RegBreakEnables, enables | (1u << slot));
    }
    bool found = false;
    if (!slots_.FindSlotAt(address, enables, &slot, &found)) {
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
        if (!BreakpointSlots::FindFreeSlot(enables, &slot)) {
            return false;
        }
        return WriteDebugRegister(kV1RegBreakAddress0 + slot, address) &&
               WriteDebugRegister(kV1RegBreakEnables, enables | (1u << slot)) &&
               slots_.SetKindBit(slot, false) && slots_.ReplaceMaskByte(slot, kInstructionMask);
    }
    bool found = false;
    if (!slots_.FindSlotAt(address, enables, &slot, &found)) {
        return false;
    }
    if (!found) {
        char text[64];
        std::snprintf(text, sizeof text, "Error : no instruction breakpoint is set at 0x%08x",
                      address);
        NoteProbeFailure(text);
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
    return slots_.FindSlotAt(pc, enables, &slot, &found) && found;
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
