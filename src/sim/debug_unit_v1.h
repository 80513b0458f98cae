// First-generation debug unit: the register numbering of the tovra's debug
// port over the same CPU model as the other chips.
//
//   0-27     processor registers (22 = PC)
//   32       bus address
//   33       bus read data (read-only)
//   34       bus command: writing 0x01 / 0x11 / 0x21 reads a byte / half-word /
//            word at the address into 33 (a bus error reads 0; there is no
//            status register)
//   47       debug enable: halt, resume and step need bit 31 (0x80000000)
//   240-247  breakpoint address of slot i
//   249      bit i: slot i enabled; bit i + 8: pass slot i for one instruction
//   250      debug status: 0x1000 halted, 0x0001 stopped at a breakpoint
//            (hardware or software), 0x0002 after a watched access, 0x2000
//            by a hardware slot, 0x0010 fetch fault; 0 while running
//   251/252  mask bytes of slots 0-3 / 4-7
//   253      bit i: slot i is a data breakpoint
// Everything else reads 0 and ignores writes.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/cpu.h"

namespace sim {

constexpr uint32_t kV1StatusHalted = 0x1000;
constexpr uint32_t kV1StatusAtBreakpoint = 0x0001;
constexpr uint32_t kV1StatusWatchpoint = 0x0002;
constexpr uint32_t kV1StatusHwBreakpoint = 0x2000;
constexpr uint32_t kV1StatusFault = 0x0010;
constexpr uint32_t kV1DebugEnable = 0x80000000;

class DebugUnitV1 {
public:
    DebugUnitV1(Cpu& cpu, Bus& bus) : cpu_(cpu), bus_(bus) {}

    uint32_t Read(unsigned index);
    void Write(unsigned index, uint32_t value);

    bool runControlEnabled() const { return (enable_ & kV1DebugEnable) != 0; }
    // Leaving debug mode clears the enable.
    void Leave() { enable_ = 0; }

private:
    uint32_t Status();
    void StartAccess(uint32_t command);

    Cpu& cpu_;
    Bus& bus_;
    uint32_t address_ = 0;
    uint32_t command_ = 0;
    uint32_t readData_ = 0;
    uint32_t enable_ = 0;
};

}  // namespace sim
