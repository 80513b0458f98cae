// The chip's processor as the debug unit sees it: 28 registers (22 is the
// PC), halted or running, and the hardware breakpoint slots. A running CPU
// executes 16-bit instructions fetched from the bus as simulated time passes;
// the few opcodes it knows are listed in namespace sim::op below (and in
// src/sim/README.md); every other half-word advances the PC by 2.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/bus.h"

namespace sim {

// Debug status (debug-unit register 255).
constexpr uint32_t kStatusHalted = 0x4000;
constexpr uint32_t kStatusHwBreakpoint = 0x2000;  // halted by an instruction breakpoint slot
constexpr uint32_t kStatusWatchpoint = 0x1000;    // halted after a load/store a data slot watches
constexpr uint32_t kStatusAtBreakpoint = 0x0008;  // hardware or software breakpoint
constexpr uint32_t kStatusFault = 0x0002;         // instruction fetch failed on the bus

constexpr uint16_t kSoftwareBreakpoint = 0xE0C0;
constexpr int kPcRegister = 22;
constexpr int kProcessorRegisters = 28;

// The simulator's own instruction set, 16 bits each (Rn: registers 0-15):
//
//   0000                 nop (every half-word not listed here acts as one)
//   1 oooooooooooo       bra: PC = PC + 2 + 2 * o (o signed, 12 bits; -1 loops)
//   0010 0000 dddd aaaa  ldw: Rd = word at address Ra
//   0011 0000 ssss aaaa  stw: word at address Ra = Rs
//   0100 dddd iiiiiiii   addi: Rd = Rd + i (i signed, 8 bits)
//   1110 0000 1100 0000  halt (0xE0C0, the software breakpoint)
//
// A load or store that the bus refuses halts with kStatusFault, PC at the
// instruction; one that a data breakpoint slot watches completes and halts
// after it with kStatusWatchpoint.
namespace op {
constexpr uint16_t Nop() {
    return 0x0000;
}
constexpr uint16_t Bra(int halfWords) {
    return uint16_t(0x1000 | (halfWords & 0xFFF));
}
constexpr uint16_t Ldw(int rd, int ra) {
    return uint16_t(0x2000 | (rd & 15) << 4 | (ra & 15));
}
constexpr uint16_t Stw(int rs, int ra) {
    return uint16_t(0x3000 | (rs & 15) << 4 | (ra & 15));
}
constexpr uint16_t Addi(int rd, int imm) {
    return uint16_t(0x4000 | (rd & 15) << 8 | (imm & 0xFF));
}
constexpr uint16_t Halt() {
    return kSoftwareBreakpoint;
}
}  // namespace op

// The program as bytes for Bus::Poke, least significant byte first:
//   Assemble({op::Addi(1, 4), op::Stw(2, 1), op::Bra(-1)})
std::vector<uint8_t> Assemble(std::initializer_list<uint16_t> program);

class Logger;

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
    // The board's firmware log (logger=), run beside the instructions for as
    // long as the processor runs; null without one.
    Logger* logger = nullptr;

    // Breakpoint registers, stored as the host writes them.
    uint32_t bpAddress[8] = {};
    uint32_t bpMasks[2] = {};  // register 251 (slots 0-3), 252 (slots 4-7)
    uint32_t bpKinds = 0;      // bit i: slot i is a data breakpoint
    uint32_t bpEnables = 0;    // bit i: slot i in use; bit i+9: skip slot i once

private:
    // One instruction cycle. checkBreakpoints false: a step leaves a
    // breakpoint at the PC behind. Returns false when the CPU stopped.
    bool Cycle(bool checkBreakpoints);
    // Enabled slot of the given kind (data or instruction) matching address.
    int MatchingSlot(uint32_t address, bool data) const;
    enum class Exec { kDone, kStall, kStop };
    // Carries out insn at pc (PC not yet advanced).
    Exec Execute(uint32_t pc, uint16_t insn);
    Exec LoadStore(uint32_t pc, uint16_t insn);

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
