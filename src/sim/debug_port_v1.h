// First-generation debug port (tovra): the data register behind instruction
// 0x9 of the 4-bit instruction register. Decodes commands and frames bit by
// bit as they are shifted; register and block reads answer inside the same
// scan, writes take effect at Update-DR. Frame bit 0 is shifted first;
// multi-bit fields are most significant bit first.
//
//   5-bit command (LSB first): 00 enter debug, 18 exit
//   6-bit command (LSB first): 29 halt, 39 resume, 25 step (need debug mode
//                              and register 47 bit 31)
//
//   frame            head (shift order)  fields                         length
//   register read    11100               [5-12 index][13-16 N]          32N+19, last bit 1
//                                        reg k at TDO 18+32k (N 0..15)
//   register write   11101               [5-12 index][13-16 = 1]        51, bit 49 = 0,
//                                        [17-48 value]                  bit 50 = 1
//   byte write       10110010 00000000   [16-47 addr][52-59 byte]       69, bit 68 = 1
//   word write       10010010 00001000   [16-47 addr][52-83 value]      117, bit 116 = 1
//   byte read        10101000 00000000   [16-47 addr][48-51 N]          10N+61, last bit 1
//                                        byte k at TDO 63+10k (N 1..15)
//   word read        10001000 00001000   [16-47 addr][48-51 N]          34N+85, last bit 1
//                                        word k at TDO 87+34k
// Register frames work only in debug mode. Block reads carry no
// acknowledgement: an element the bus refuses reads as zeros. A frame whose
// length, head or fixed bits do not match exactly does nothing.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/cpu.h"
#include "sim/debug_port.h"
#include "sim/debug_unit_v1.h"

namespace sim {

class DebugPortV1 final : public DebugPortBase {
public:
    DebugPortV1(Cpu& cpu, DebugUnitV1& unit, Bus& bus) : cpu_(cpu), unit_(unit), bus_(bus) {}

    void Capture() override;
    bool Tdo() const override { return pos_ < kMaxBits && Bit(out_, pos_); }
    void ShiftBit(bool tdi) override;
    uint8_t ShiftByte(uint8_t tdi) override;
    void Unshift(uint64_t n) override;
    void Update() override;
    void Reset() override {
        debugMode_ = false;
        unit_.Leave();
    }

    bool debugMode() const { return debugMode_; }
    uint64_t knownFrames() const { return known_; }
    uint64_t unknownFrames() const { return unknown_; }

    static constexpr uint32_t kMaxBits = 1024;  // longer than any frame

private:
    static bool Bit(const uint64_t* v, uint64_t p) { return (v[p >> 6] >> (p & 63)) & 1; }
    uint32_t Field(uint32_t start, uint32_t width) const;
    void Put(uint32_t start, uint32_t width, uint32_t value);
    void Event();
    bool Command(uint32_t bits, uint8_t code);
    bool Frame(uint64_t len);

    Cpu& cpu_;
    DebugUnitV1& unit_;
    Bus& bus_;
    uint64_t in_[kMaxBits / 64] = {};
    uint64_t out_[kMaxBits / 64] = {};
    uint64_t pos_ = 0;
    bool debugMode_ = false;
    uint64_t known_ = 0;
    uint64_t unknown_ = 0;
};

}  // namespace sim
