// One simulated board: the chip's TAP, debug port, debug unit, CPU and bus,
// and the board's clock. Time is simulated: the MPSSE engine advances it by
// the TCK cycles it clocks, the USB link by its round trips.
#pragma once

#include <memory>

#include "sim/bus.h"
#include "sim/cpu.h"
#include "sim/debug_port.h"
#include "sim/debug_port_v1.h"
#include "sim/debug_unit_v1.h"
#include "sim/jtag_chain.h"
#include "sim/logger.h"
#include "sim/sim_config.h"
#include "sim/tap.h"

namespace sim {

class Board {
public:
    explicit Board(const SimConfig& cfg);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const SimConfig& config() const { return cfg_; }
    Tap& tap() { return tap_; }
    // What the probe's TCK, TMS, TDI and TDO reach: the chip's TAP, alone or
    // on a chain with other devices.
    JtagChain& chain() { return chain_; }
    Bus& bus() { return bus_; }
    Cpu& cpu() { return cpu_; }
    DebugUnit& debugUnit() { return unit_; }
    DebugUnitV1& debugUnitV1() { return unitV1_; }
    // The chip's debug port: the second-/third-generation one (null on the
    // tovra) or the first-generation one (null on the others).
    DebugPort* debugPort() { return debugPort_.get(); }
    DebugPortV1* debugPortV1() { return debugPortV1_.get(); }

    // The firmware log of logger=, or null.
    Logger* logger() { return logger_.get(); }

    Ticks now() const { return now_; }
    Ticks* clock() { return &now_; }
    void Advance(Ticks t) { now_ += t; }
    void AdvanceUs(uint64_t us) { now_ += us * kTicksPerUs; }
    uint64_t nowNs() const { return now_ * 1000 / kTicksPerUs; }

private:
    SimConfig cfg_;
    Ticks now_ = 0;
    Bus bus_;
    Cpu cpu_;
    DebugUnit unit_;
    DebugUnitV1 unitV1_;
    std::unique_ptr<DebugPort> debugPort_;
    std::unique_ptr<DebugPortV1> debugPortV1_;
    Tap tap_;
    JtagChain chain_;
    std::unique_ptr<Logger> logger_;
};

}  // namespace sim
