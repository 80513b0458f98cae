#include "sim/jtag_chain.h"

namespace sim {

namespace {

constexpr uint32_t kUserInstruction = 2;

uint32_t Ones(unsigned bits) {
    return bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
}

}  // namespace

StandardTap::StandardTap(uint32_t idcode, unsigned irLength, uint32_t irCapture)
    : idcode_(idcode), irLength_(irLength), irCapture_(irCapture) {
    Select();
}

void StandardTap::Select() {
    if (state_ == TapState::kTestLogicReset) {
        ir_ = idcode_ != 0 ? 1 : Ones(irLength_);  // IDCODE has no opcode of its own here
        dr_ = idcode_ != 0 ? Dr::kIdcode : Dr::kBypass;
    } else {
        dr_ = ir_ == kUserInstruction ? Dr::kUser : Dr::kBypass;
    }
}

bool StandardTap::Tdo() const {
    if (state_ == TapState::kShiftDr) {
        return drShift_ & 1;
    }
    if (state_ == TapState::kShiftIr) {
        return irShift_ & 1;
    }
    return true;  // undriven
}

void StandardTap::Clock(bool tms, bool tdi) {
    switch (state_) {
        case TapState::kCaptureDr:
            drShift_ = dr_ == Dr::kIdcode ? idcode_ : dr_ == Dr::kUser ? user_ : 0;
            break;
        case TapState::kShiftDr:
            drShift_ = dr_ == Dr::kBypass ? uint32_t(tdi) : (drShift_ >> 1) | (uint32_t(tdi) << 31);
            break;
        case TapState::kCaptureIr:
            irShift_ = irCapture_;
            break;
        case TapState::kShiftIr:
            irShift_ = (irShift_ >> 1) | (uint32_t(tdi) << (irLength_ - 1));
            break;
        default:
            break;
    }
    state_ = NextTapState(state_, tms);
    if (state_ == TapState::kUpdateDr && dr_ == Dr::kUser) {
        user_ = drShift_;
    } else if (state_ == TapState::kUpdateIr) {
        ir_ = irShift_ & Ones(irLength_);
        Select();
    } else if (state_ == TapState::kTestLogicReset) {
        Select();
    }
}

JtagChain::JtagChain(const SimConfig& cfg, Tap& chip)
    : chip_(chip),
      chipPosition_(cfg.chainDevices.empty() ? 0 : cfg.chipPosition),
      stuckTdo_(cfg.stuckTdo),
      lone_(cfg.chainDevices.empty() && cfg.stuckTdo < 0) {
    for (const ChainDevice& d : cfg.chainDevices) {
        others_.emplace_back(d.idcode, d.irLength, d.irCapture);
    }
}

bool JtagChain::FeedsDebugPort() const {
    return chip_.selected() == DataRegister::kDebugPort && chip_.debugPort() != nullptr;
}

bool JtagChain::ChainTdo() const {
    if (stuckTdo_ >= 0) {
        return stuckTdo_ != 0;
    }
    if (chip_.state() == TapState::kShiftDr && FeedsDebugPort() && shifted_ >= tdoSideBits_) {
        return chip_.Tdo();
    }
    return chipPosition_ == 0 ? chip_.Tdo() : device(0).Tdo();
}

void JtagChain::ChainClock(bool tms, bool tdi) {
    const TapState s = chip_.state();
    const uint32_t n = uint32_t(size());
    if (s != TapState::kShiftDr && s != TapState::kShiftIr) {
        if (s == TapState::kCaptureDr) {
            shifted_ = 0;
            tdoSideBits_ = 0;
            tdiSideBits_ = 0;
            othersBypass_ = true;
            for (uint32_t i = 0; i < n; ++i) {
                if (i != chipPosition_) {
                    (i < chipPosition_ ? tdoSideBits_ : tdiSideBits_) += device(i).drLength();
                    othersBypass_ = othersBypass_ && device(i).drLength() == 1;
                }
            }
        } else if ((s == TapState::kExit1Dr || s == TapState::kExit2Dr) && tms &&
                   FeedsDebugPort()) {
            chip_.debugPort()->Unshift(tdiSideBits_);  // those bits stay beside it
        }
        for (StandardTap& d : others_) {
            d.Clock(tms, false);
        }
        chip_.Clock(tms, false);
        return;
    }
    // The level each device drives before the edge is the next one's input.
    bool out[65];
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = i == chipPosition_ ? chip_.Tdo() : device(i).Tdo();
    }
    const bool feed = s == TapState::kShiftDr && FeedsDebugPort();
    for (uint32_t i = 0; i < n; ++i) {
        const bool in = i + 1 == n ? tdi : out[i + 1];
        if (i != chipPosition_) {
            Other(i).Clock(tms, in);
        } else if (feed) {
            chip_.Clock(tms, tdi, shifted_ >= tdoSideBits_);
        } else {
            chip_.Clock(tms, in);
        }
    }
    if (s == TapState::kShiftDr) {
        ++shifted_;
    }
}

uint8_t JtagChain::ShiftDrBits(uint8_t tdi, unsigned n) {
    if (lone_) {
        return chip_.ShiftDrBits(tdi, n);
    }
    if (othersBypass_ && stuckTdo_ < 0 && shifted_ >= tdoSideBits_ && FeedsDebugPort()) {
        shifted_ += n;
        return chip_.ShiftDrBits(tdi, n);
    }
    uint8_t tdo = 0;
    for (unsigned i = 0; i < n; ++i) {
        tdo |= uint8_t(ChainTdo() << i);
        ChainClock(false, (tdi >> i) & 1);
    }
    return tdo;
}

uint8_t JtagChain::ShiftDrByte(uint8_t tdi) {
    if (lone_) {
        return chip_.ShiftDrByte(tdi);
    }
    if (othersBypass_ && stuckTdo_ < 0 && shifted_ >= tdoSideBits_ && FeedsDebugPort()) {
        shifted_ += 8;
        return chip_.ShiftDrByte(tdi);
    }
    return ShiftDrBits(tdi, 8);
}

}  // namespace sim
