// Second- and third-generation debug port: the data register behind the
// debug-port instruction. Decodes commands and frames bit by bit as they are
// shifted and answers reads inside the same scan; writes take effect at
// Update-DR. Frame bit 0 is shifted first; multi-bit fields are most
// significant bit first.
//
//   8-bit command (length 8): 00 enter debug, 18 exit (kolt: 08), 01 reset,
//   09 halt, 19 resume, 05 step (value LSB first).
//
//   bits 0-7 (as a byte, bit 0 first)   frame             length
//   0x07  register read   [8-15 index][16-23 N-1]          32N+25, reg k at TDO 25+32k
//   0x17  register write  [8-15 index][16-23 0][24-55 v]   57
//   0x4D  byte write      [16-47 addr][56-63 data]         64
//   0x45  half-word write [16-47 addr][56-63 data]         64 (8 bits: stored as a byte)
//   0x49  word write      [12]=1 [16-47 addr][56-87 v]     88
//   0x49  block write     [12,15]=1 [52-55 N-1][56+32k v]  32N+56
//   0x15  byte read       [15]=1 [16-47 addr][52-55 N-1]   16N+88, elem k at TDO 96+16k
//   0x19  half-word read  [15]=1 ... (elements as bytes)   16N+88
//   0x11  word read       [12,15]=1 ...                    40N+88, elem k at TDO 96+40k
//   Block reads: TDO 94+s*k = 0, 95+s*k = 1 when element k was read.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/cpu.h"

namespace sim {

// The data register behind the debug-port instruction, as the TAP drives it:
// one implementation per debug-port generation.
class DebugPortBase {
public:
    virtual ~DebugPortBase() = default;
    // Capture-DR: a new scan starts.
    virtual void Capture() = 0;
    // TDO level for the bit about to be shifted.
    virtual bool Tdo() const = 0;
    virtual void ShiftBit(bool tdi) = 0;
    // Eight shifts, TDI bit 0 first; returns the eight TDO bits the same way.
    virtual uint8_t ShiftByte(uint8_t tdi) = 0;
    // Takes back the last n bits shifted in (at most all of this scan's): on
    // a chain they were the bits of the devices between the chip and TDI.
    virtual void Unshift(uint64_t n) = 0;
    // Update-DR: the scan is complete.
    virtual void Update() = 0;
    // Test-Logic-Reset: leaves debug mode.
    virtual void Reset() = 0;
};

class DebugPort final : public DebugPortBase {
public:
    DebugPort(const SimConfig& cfg, Cpu& cpu, DebugUnit& unit, Bus& bus);

    void Capture() override;
    bool Tdo() const override { return pos_ < kMaxBits && ((out_[pos_ >> 6] >> (pos_ & 63)) & 1); }
    void ShiftBit(bool tdi) override {
        if (pos_ < kMaxBits && tdi) {
            in_[pos_ >> 6] |= uint64_t{1} << (pos_ & 63);
        }
        if (++pos_ == nextEvent_) {
            Event();
        }
    }
    uint8_t ShiftByte(uint8_t tdi) override;
    void Unshift(uint64_t n) override;
    void Update() override;
    void Reset() override { debugMode_ = false; }

    bool debugMode() const { return debugMode_; }
    uint64_t knownFrames() const { return known_; }
    uint64_t unknownFrames() const { return unknown_; }

    static constexpr uint32_t kMaxBits = 1024;  // longer than any frame

private:
    void Event();
    uint32_t Field(uint32_t start, uint32_t width) const;
    void Put(uint32_t start, uint32_t width, uint32_t value);
    bool Command(uint8_t code);
    bool BusReadHeader(unsigned* stride, unsigned* size) const;
    void ReadElement();

    const SimConfig& cfg_;
    Cpu& cpu_;
    DebugUnit& unit_;
    Bus& bus_;
    uint8_t exitCode_;

    uint64_t in_[kMaxBits / 64] = {};
    uint64_t out_[kMaxBits / 64] = {};
    uint64_t pos_ = 0;
    uint32_t outDirty_ = 0;  // words of out_ written since the last capture
    uint64_t nextEvent_ = ~uint64_t{0};
    // Block read in progress.
    unsigned readStride_ = 0;
    unsigned readSize_ = 0;
    unsigned readCount_ = 0;
    unsigned readNext_ = 0;
    uint32_t readAddress_ = 0;

    bool debugMode_ = false;
    uint64_t known_ = 0;
    uint64_t unknown_ = 0;
};

}  // namespace sim
