// The chip's bus: the flash window at address 0, RAM, the SPI flash
// controller's registers and (kolt) the debug-unit-only window at the top of
// the address space. Anything else is a bus error.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/sim_config.h"

namespace sim {

// Simulated time in ticks of 60 MHz (one TCK at divisor N is 2(N+1) ticks).
using Ticks = uint64_t;
constexpr Ticks kTicksPerUs = 60;

enum class BusResult {
    kOk,
    kError,     // nothing mapped there, or an access the device does not take
    kNoAnswer,  // the device is busy (flash erase or program running)
};

// SPI NOR flash behind its controller: erase/program with busy times, the
// command/data port with the JEDEC read-ID command.
class FlashController {
public:
    FlashController(const SimConfig& cfg, const Ticks* now);

    BusResult ReadWindow(uint32_t offset, unsigned size, uint32_t* value);
    BusResult WriteWindow(uint32_t offset, unsigned size, uint32_t value);
    BusResult ReadRegister(uint32_t offset, unsigned size, uint32_t* value);
    BusResult WriteRegister(uint32_t offset, unsigned size, uint32_t value);

    bool Busy() const;
    std::vector<uint8_t>& contents() { return data_; }
    uint32_t control() const { return control_; }
    uint32_t setting() const { return setting_; }
    uint32_t eraseCount() const { return erases_; }
    uint32_t programCount() const { return programs_; }
    uint32_t droppedWrites() const { return dropped_; }

private:
    void StartBusy(uint32_t us);
    void Erase(uint32_t offset, uint32_t size, uint32_t us);

    const SimConfig& cfg_;
    const Ticks* now_;
    std::vector<uint8_t> data_;
    Ticks busyUntil_ = 0;
    bool busyForever_ = false;
    uint32_t control_ = 0;
    uint32_t setting_ = 0;
    // Command port: bytes still to be answered after a command, in order.
    std::vector<uint8_t> portAnswer_;
    size_t portPos_ = 0;
    Ticks xferUntil_ = 0;  // kolt: a port byte transfer is running until then
    uint32_t erases_ = 0;
    uint32_t programs_ = 0;
    uint32_t dropped_ = 0;
};

class ParallelFlash;

// The chip's system registers where its row has them (the tovra's: clock
// select 0x80020424, PLL 0x80020400, PLL enable 0x80020404, bus timing
// 0x80000410), word access only, stored as written; with pll_fault the PLL
// reads back with bit 6 flipped.
struct SystemRegisters {
    explicit SystemRegisters(const SystemRegisterMap* map) : map(map) {}
    // Null when the chip has none there.
    uint32_t* At(uint32_t address);
    const SystemRegisterMap* map;
    uint32_t clockSelect = 0;
    uint32_t pll = 0;
    uint32_t pllEnable = 0;
    uint32_t busTiming = 0;
};

class Bus {
public:
    Bus(const SimConfig& cfg, const Ticks* now);
    ~Bus();

    // debugUnit: the access comes through the debug unit's bus registers
    // (the only way into the kolt window at 0xFFFF0000).
    BusResult Read(uint32_t address, unsigned size, uint32_t* value, bool debugUnit);
    BusResult Write(uint32_t address, unsigned size, uint32_t value, bool debugUnit);

    // Test access without timing or faults: false when the range is not
    // RAM, flash or the kolt window.
    bool Peek(uint32_t address, uint8_t* data, size_t n) const;
    bool Poke(uint32_t address, const uint8_t* data, size_t n);

    // The flash window's bytes live in flash().contents() on every chip; the
    // tovra's parallel NOR chip is parallelFlash() (null on the others).
    FlashController& flash() { return flash_; }
    ParallelFlash* parallelFlash() { return parallel_.get(); }
    SystemRegisters& systemRegisters() { return sysRegs_; }
    std::vector<uint8_t>& ram() { return ram_; }

private:
    uint8_t* Backing(uint32_t address, size_t n);
    uint32_t RamOffset(uint32_t offset) const;
    uint8_t RamLoad(uint32_t offset) const;
    void RamStore(uint32_t offset, uint8_t b);

    const SimConfig& cfg_;
    FlashController flash_;
    std::unique_ptr<ParallelFlash> parallel_;
    SystemRegisters sysRegs_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> system_;  // the debug-unit window (kolt: 64 KiB at 0xFFFF0000)
    uint32_t systemBase_;
    uint32_t controllerBase_;
};

}  // namespace sim
