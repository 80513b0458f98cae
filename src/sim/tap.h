// JTAG TAP controller: the standard 16 states, clocked one TCK at a time.
// Test-Logic-Reset selects IDCODE. Instruction register 4 bits (tovra) or 8
// bits (the others), capture value ...01; the debug-port instruction selects
// the debug port, all ones BYPASS, anything else IDCODE.
#pragma once

#include <cstdint>

#include "sim/debug_port.h"

namespace sim {

enum class TapState : uint8_t {
    kTestLogicReset,
    kRunTestIdle,
    kSelectDr,
    kCaptureDr,
    kShiftDr,
    kExit1Dr,
    kPauseDr,
    kExit2Dr,
    kUpdateDr,
    kSelectIr,
    kCaptureIr,
    kShiftIr,
    kExit1Ir,
    kPauseIr,
    kExit2Ir,
    kUpdateIr,
};

const char* TapStateName(TapState s);
TapState NextTapState(TapState s, bool tms);

enum class DataRegister : uint8_t { kIdcode, kBypass, kDebugPort };

class Tap {
public:
    // debugPort may be null (a chip whose debug port is not modelled: its
    // data register reads zeros).
    Tap(const SimConfig& cfg, DebugPortBase* debugPort);

    // Level the TAP drives on TDO now; undriven (outside Shift-xR) reads 1.
    bool Tdo() const {
        if (state_ == TapState::kShiftDr) {
            switch (dr_) {
                case DataRegister::kIdcode:
                    return drShift_ & 1;
                case DataRegister::kBypass:
                    return bypass_;
                case DataRegister::kDebugPort:
                    return debugPort_ != nullptr && debugPort_->Tdo();
            }
        }
        if (state_ == TapState::kShiftIr) {
            return irShift_ & 1;
        }
        return true;
    }
    // One rising edge of TCK with these TMS and TDI levels. shift false: in
    // Shift-DR the data register keeps its bits (the chain feeds the debug
    // port itself, see sim/jtag_chain.h).
    void Clock(bool tms, bool tdi, bool shift = true);
    // Eight clocks with TMS low while in Shift-DR, TDI bit 0 first; returns
    // TDO the same way. Only valid when state() is kShiftDr.
    uint8_t ShiftDrByte(uint8_t tdi);
    // The same for n (1-8) clocks.
    uint8_t ShiftDrBits(uint8_t tdi, unsigned n);

    TapState state() const { return state_; }
    uint32_t instruction() const { return ir_; }
    DataRegister selected() const { return dr_; }
    unsigned irLength() const { return irLength_; }
    // Bits of the data register selected now (the debug port: 0, its frames
    // have no fixed length).
    unsigned drLength() const {
        return dr_ == DataRegister::kIdcode ? 32 : dr_ == DataRegister::kBypass ? 1 : 0;
    }
    DebugPortBase* debugPort() const { return debugPort_; }

private:
    void Select();

    uint32_t idcode_;
    unsigned irLength_;
    uint32_t debugInstruction_;
    DebugPortBase* debugPort_;
    TapState state_ = TapState::kTestLogicReset;
    uint32_t ir_;
    uint32_t irShift_ = 0;
    DataRegister dr_ = DataRegister::kIdcode;
    uint32_t drShift_ = 0;
    bool bypass_ = false;
};

}  // namespace sim
