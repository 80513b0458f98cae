// The chip's processor as the debug unit sees it: 28 registers (22 is the
// PC), halted or running, and the hardware breakpoint slots. A running CPU
// executes 16-bit instructions fetched from the bus as simulated time passes:
// 0xE0C0 is a software breakpoint, every other half-word advances the PC by 2.
#pragma once

#include <cstdint>

#include "sim/bus.h"

namespace sim {

// Debug status (debug-unit register 255).
constexpr uint32_t kStatusHalted = 0x4000;
constexpr uint32_t kStatusHwBreakpoint = 0x2000;  // halted by an instruction breakpoint slot
constexpr uint32_t kStatusAtBreakpoint = 0x0008;  // hardware or software breakpoint
constexpr uint32_t kStatusFault = 0x0002;         // instruction fetch failed on the bus

constexpr uint16_t kSoftwareBreakpoint = 0xE0C0;
constexpr int kPcRegister = 22;
constexpr int kProcessorRegisters = 28;

class Cpu {
public:
    Cpu(const SimConfig& cfg, Bus& bus, const Ticks* now);

    // Runs the instructions due up to the current time.
    void CatchUp();

    void Halt();
    void Resume();
    void Step();
    void Reset();

    bool halted() {
        CatchUp();
        return halted_;
    }
    uint32_t status() {
        CatchUp();
        return status_;
    }
    uint32_t reg(int i) {
        CatchUp();
        return regs_[i];
    }
    void setReg(int i, uint32_t v) {
        CatchUp();
        regs_[i] = v;
    }
    uint32_t instructionsExecuted() const { return executed_; }

    // Breakpoint registers, stored as the host writes them.
    uint32_t bpAddress[8] = {};
    uint32_t bpMasks[2] = {};  // register 251 (slots 0-3), 252 (slots 4-7)
    uint32_t bpKinds = 0;      // bit i: slot i is a data breakpoint
    uint32_t bpEnables = 0;    // bit i: slot i in use; bit i+9: skip slot i once

private:
    // One instruction cycle. checkBreakpoints false: a step leaves a
    // breakpoint at the PC behind. Returns false when the CPU stopped.
    bool Cycle(bool checkBreakpoints);
    int MatchingSlot(uint32_t pc) const;

    const SimConfig& cfg_;
    Bus& bus_;
    const Ticks* now_;
    Ticks instrTicks_;
    Ticks lastRun_ = 0;
    uint32_t regs_[kProcessorRegisters] = {};
    bool halted_ = false;
    uint32_t status_ = 0;
    uint32_t executed_ = 0;
};

// Debug-unit register file: processor registers 0-27, bus access 32-36,
// breakpoints 240-254, debug status 255. Everything else reads 0.
class DebugUnit {
public:
    DebugUnit(Cpu& cpu, Bus& bus) : cpu_(cpu), bus_(bus) {}

    uint32_t Read(unsigned index);
    void Write(unsigned index, uint32_t value);

    // Bus status values of register 36.
    static constexpr uint32_t kBusOk = 1;
    static constexpr uint32_t kBusError = 2;     // nothing mapped / access refused
    static constexpr uint32_t kBusNoAnswer = 4;  // device busy
    static constexpr uint32_t kBusBadCommand = 8;

private:
    void StartAccess(uint32_t command);

    Cpu& cpu_;
    Bus& bus_;
    uint32_t address_ = 0;
    uint32_t writeData_ = 0;
    uint32_t command_ = 0;
    uint32_t readData_ = 0;
    uint32_t status_ = 0;
};

}  // namespace sim
