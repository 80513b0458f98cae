#include "sim/tap.h"

namespace sim {

const char* TapStateName(TapState s) {
    static const char* const kNames[] = {
        "Test-Logic-Reset", "Run-Test/Idle", "Select-DR", "Capture-DR", "Shift-DR",   "Exit1-DR",
        "Pause-DR",         "Exit2-DR",      "Update-DR", "Select-IR",  "Capture-IR", "Shift-IR",
        "Exit1-IR",         "Pause-IR",      "Exit2-IR",  "Update-IR"};
    return kNames[static_cast<int>(s)];
}

TapState NextTapState(TapState s, bool tms) {
    using S = TapState;
    switch (s) {
        case S::kTestLogicReset:
            return tms ? S::kTestLogicReset : S::kRunTestIdle;
        case S::kRunTestIdle:
            return tms ? S::kSelectDr : S::kRunTestIdle;
        case S::kSelectDr:
            return tms ? S::kSelectIr : S::kCaptureDr;
        case S::kCaptureDr:
            return tms ? S::kExit1Dr : S::kShiftDr;
        case S::kShiftDr:
            return tms ? S::kExit1Dr : S::kShiftDr;
        case S::kExit1Dr:
            return tms ? S::kUpdateDr : S::kPauseDr;
        case S::kPauseDr:
            return tms ? S::kExit2Dr : S::kPauseDr;
        case S::kExit2Dr:
            return tms ? S::kUpdateDr : S::kShiftDr;
        case S::kUpdateDr:
            return tms ? S::kSelectDr : S::kRunTestIdle;
        case S::kSelectIr:
            return tms ? S::kTestLogicReset : S::kCaptureIr;
        case S::kCaptureIr:
            return tms ? S::kExit1Ir : S::kShiftIr;
        case S::kShiftIr:
            return tms ? S::kExit1Ir : S::kShiftIr;
        case S::kExit1Ir:
            return tms ? S::kUpdateIr : S::kPauseIr;
        case S::kPauseIr:
            return tms ? S::kExit2Ir : S::kPauseIr;
        case S::kExit2Ir:
            return tms ? S::kUpdateIr : S::kShiftIr;
        case S::kUpdateIr:
            return tms ? S::kSelectDr : S::kRunTestIdle;
    }
    return S::kTestLogicReset;
}

Tap::Tap(const SimConfig& cfg, DebugPortBase* debugPort)
    : idcode_(cfg.idcode),
      irLength_(ChipGeneration(cfg.chip) == 1 ? 4 : 8),
      debugInstruction_(ChipGeneration(cfg.chip) == 1 ? 0x9 : 0x99),
      debugPort_(debugPort) {
    ir_ = (1u << irLength_) - 2;  // not all ones, not the debug port: IDCODE
    Select();
    dr_ = DataRegister::kIdcode;
}

void Tap::Select() {
    uint32_t ones = (1u << irLength_) - 1;
    if (ir_ == debugInstruction_) {
        dr_ = DataRegister::kDebugPort;
    } else if (ir_ == ones) {
        dr_ = DataRegister::kBypass;
    } else {
        dr_ = DataRegister::kIdcode;
    }
}

void Tap::Clock(bool tms, bool tdi, bool shift) {
    switch (state_) {
        case TapState::kCaptureDr:
            if (dr_ == DataRegister::kIdcode) {
                drShift_ = idcode_;
            } else if (dr_ == DataRegister::kBypass) {
                bypass_ = false;
            } else if (debugPort_ != nullptr) {
                debugPort_->Capture();
            }
            break;
        case TapState::kShiftDr:
            if (!shift) {
                break;
            }
            if (dr_ == DataRegister::kIdcode) {
                drShift_ = (drShift_ >> 1) | (static_cast<uint32_t>(tdi) << 31);
            } else if (dr_ == DataRegister::kBypass) {
                bypass_ = tdi;
            } else if (debugPort_ != nullptr) {
                debugPort_->ShiftBit(tdi);
            }
            break;
        case TapState::kCaptureIr:
            irShift_ = 0x1;  // ...01, the pattern a host checks the IR chain length by
            break;
        case TapState::kShiftIr:
            irShift_ = (irShift_ >> 1) | (static_cast<uint32_t>(tdi) << (irLength_ - 1));
            break;
        default:
            break;
    }
    state_ = NextTapState(state_, tms);
    if (state_ == TapState::kUpdateDr) {
        if (dr_ == DataRegister::kDebugPort && debugPort_ != nullptr) {
            debugPort_->Update();
        }
    } else if (state_ == TapState::kUpdateIr) {
        ir_ = irShift_;
        Select();
    } else if (state_ == TapState::kTestLogicReset) {
        ir_ = (1u << irLength_) - 2;
        dr_ = DataRegister::kIdcode;
        if (debugPort_ != nullptr) {
            debugPort_->Reset();
        }
    }
}

uint8_t Tap::ShiftDrBits(uint8_t tdi, unsigned n) {
    uint8_t tdo = 0;
    for (unsigned i = 0; i < n; ++i) {
        tdo |= static_cast<uint8_t>(Tdo() << i);
        bool bit = (tdi >> i) & 1;
        if (dr_ == DataRegister::kIdcode) {
            drShift_ = (drShift_ >> 1) | (static_cast<uint32_t>(bit) << 31);
        } else if (dr_ == DataRegister::kBypass) {
            bypass_ = bit;
        } else if (debugPort_ != nullptr) {
            debugPort_->ShiftBit(bit);
        }
    }
    return tdo;
}

uint8_t Tap::ShiftDrByte(uint8_t tdi) {
    switch (dr_) {
        case DataRegister::kIdcode: {
            uint8_t tdo = static_cast<uint8_t>(drShift_);
            drShift_ = (drShift_ >> 8) | (static_cast<uint32_t>(tdi) << 24);
            return tdo;
        }
        case DataRegister::kBypass: {
            // One stage: each bit leaves one clock after it entered.
            uint8_t tdo = static_cast<uint8_t>((tdi << 1) | (bypass_ ? 1 : 0));
            bypass_ = (tdi >> 7) & 1;
            return tdo;
        }
        case DataRegister::kDebugPort:
            return debugPort_ != nullptr ? debugPort_->ShiftByte(tdi) : 0;
    }
    return 0;
}

}  // namespace sim
