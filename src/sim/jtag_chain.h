// The board's JTAG chain: the chip's TAP alone, or with the devices of
// `chain=` beside it, all on one TCK and TMS, TDI entering the device
// farthest from TDO. `tdo=0|1` holds TDO at one level (a broken trace, no
// power) whatever the devices do.
//
// Every register shifts bit by bit through the devices, as on a board,
// with one exception: the chip's debug port answers a read inside the scan
// that asks for it, which no data register behind other devices could do.
// So on a chain the debug port is fed the bits a shift register in its place
// would end up holding: the scan's bits after those of the devices between
// it and TDO (one each in BYPASS), its answer leaving on TDO at the same
// place, and the bits of the devices between it and TDI taken back at
// Update-DR. A host that pads wrongly gets a frame of the wrong length or
// head, which the debug port ignores, as it ignores any unknown frame.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_config.h"
#include "sim/tap.h"

namespace sim {

// A device with the standard TAP: Capture-IR loads ...01 (its value is
// the device's, the default 0...01); Test-Logic-Reset
// selects IDCODE (BYPASS when the ID code is 0); instruction all ones is
// BYPASS, 2 a 32-bit register that keeps what was shifted into it (Capture-DR
// leaves it as it is), any other BYPASS.
class StandardTap {
public:
    StandardTap(uint32_t idcode, unsigned irLength, uint32_t irCapture = 1);

    bool Tdo() const;
    // One rising edge of TCK.
    void Clock(bool tms, bool tdi);
    TapState state() const { return state_; }
    uint32_t instruction() const { return ir_; }
    // Bits of the data register selected now.
    unsigned drLength() const { return dr_ == Dr::kBypass ? 1 : 32; }
    // The 32-bit register of instruction 2, as last updated.
    uint32_t userRegister() const { return user_; }

private:
    enum class Dr : uint8_t { kIdcode, kBypass, kUser };
    void Select();

    uint32_t idcode_;
    unsigned irLength_;
    uint32_t irCapture_;
    TapState state_ = TapState::kTestLogicReset;
    uint32_t ir_ = 0;
    uint32_t irShift_ = 0;
    Dr dr_ = Dr::kIdcode;
    uint32_t drShift_ = 0;
    uint32_t user_ = 0;
};

class JtagChain {
public:
    JtagChain(const SimConfig& cfg, Tap& chip);

    // The level on TDO now.
    bool Tdo() const {
        if (lone_) {
            return chip_.Tdo();
        }
        return ChainTdo();
    }
    void Clock(bool tms, bool tdi) {
        if (lone_) {
            chip_.Clock(tms, tdi);
        } else {
            ChainClock(tms, tdi);
        }
    }
    // All devices move together: the state of any is the state of all.
    TapState state() const { return chip_.state(); }
    // The MPSSE engine's fast paths, valid in Shift-DR: n (1-8) clocks with
    // TMS low, TDI bit 0 first; TDO the same way.
    uint8_t ShiftDrBits(uint8_t tdi, unsigned n);
    uint8_t ShiftDrByte(uint8_t tdi);

    size_t size() const { return others_.size() + 1; }
    uint32_t chipPosition() const { return chipPosition_; }
    // The device at a position other than the chip's (0 nearest TDO).
    const StandardTap& device(uint32_t position) const {
        return others_[position < chipPosition_ ? position : position - 1];
    }

private:
    bool ChainTdo() const;
    void ChainClock(bool tms, bool tdi);
    bool FeedsDebugPort() const;
    StandardTap& Other(uint32_t position) {
        return others_[position < chipPosition_ ? position : position - 1];
    }

    Tap& chip_;
    std::vector<StandardTap> others_;
    uint32_t chipPosition_ = 0;
    int stuckTdo_ = -1;
    bool lone_ = true;
    // Shift-DR into the debug port: bits shifted since Capture-DR, and the
    // data-register bits of the devices on either side of the chip.
    uint64_t shifted_ = 0;
    uint64_t tdoSideBits_ = 0;
    uint64_t tdiSideBits_ = 0;
    // Every other device in BYPASS: past the bits of those nearer TDO, the
    // scan's bits are the debug port's alone (what the bypass stages hold
    // is seen by no one before the next Capture-DR), so whole bytes may go
    // straight to it.
    bool othersBypass_ = false;
};

}  // namespace sim
