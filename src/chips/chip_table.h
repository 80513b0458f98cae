// What each chip is, as data: one row per chip, read alike by the host's
// targets (src/targets/) and by the simulated board (src/sim/). The code that
// really differs between chips (the tovra's PLL bring-up and parallel flash,
// the kolt's status-paced ID read, the qm512's breakpoint skip) stays with the
// target class the row names; everything a chip merely *has* (ID code, debug
// generation, clocks, flash controller, memory windows) is here.
//
// This folder sits below both targets/ and sim/ and includes nothing but the
// standard library, so that neither has to include the other.
#pragma once

#include <cstdint>
#include <string_view>

// The host code that drives a chip: one target class each (src/targets/). A
// new chip that behaves like an existing one is a new row naming that code.
enum class ChipCode { kTovra, kTovra2, kQm512, kFesk, kKolt, kDummy };

// JTAG debug-port protocol generation (instruction length, frame layouts,
// the exit-debug code: src/jtag/ on the host, src/sim/ on the board).
enum class DebugGeneration { kFirst = 1, kSecond = 2, kThird = 3 };

enum class FlashKind {
    kNone,      // bus access only
    kSpi,       // SPI NOR behind the on-chip flash controller
    kParallel,  // parallel NOR on the bus, unlock-command programming
};

// How the SPI flash controller's data port hands out the JEDEC ID after the
// read-ID command.
enum class SpiIdRead {
    kInOrder,         // three reads: manufacturer, memory type, capacity
    kLastTwoSwapped,  // three reads: manufacturer, capacity, memory type
    // A dummy byte (clocked in while the command went out) first; each read
    // starts the next byte's transfer, done when the status byte at
    // controller + kFlashCtrlStatus turns non-zero.
    kStatusPaced,
};

// When Open prints the "JTAG Device ID(...)" line.
enum class IdLinePolicy {
    kAlways,      // tovra, tovra2, qm512
    kOnMismatch,  // fesk, kolt
    kUnchecked,   // dummy: always printed, never compared
};

struct MemoryWindow {
    uint32_t base = 0;
    uint32_t size = 0;  // 0: none
};

// The tovra's clock and bus registers that its SystemInit programs (32-bit,
// word access only).
struct SystemRegisterMap {
    uint32_t clockSelect;
    uint32_t pll;
    uint32_t pllEnable;
    uint32_t busTiming;
};

struct ChipDescription {
    ChipCode code;
    const char* name;         // what `target` matches and `targetlist` prints
    const char* description;  // printed after " -- " by `targetlist`
    uint32_t idCode;          // the JTAG ID code Open accepts; 0: any (not checked)
    DebugGeneration generation;
    IdLinePolicy idLine;
    // TCK = 30 MHz / (divisor + 1): while connecting, and what systeminit
    // sets (0: it leaves the clock as it is).
    uint32_t openDivisor;
    uint32_t systemInitDivisor;
    FlashKind flash;
    uint32_t flashWindowBase;      // where the flash is mapped on the bus
    uint32_t flashControllerBase;  // SPI: the controller's register block
    SpiIdRead spiIdRead;
    uint32_t eraseReadyWaits;  // SPI: ready polls needed after each erase command
    MemoryWindow ram;          // the RAM of a standard board (the simulated one's default)
    // Addresses that answer only through the processor's debug unit (the
    // bus-access frames do not reach them).
    MemoryWindow debugUnitWindow;
    const SystemRegisterMap* systemRegisters;  // null: none
};

// Every chip, in the order the target list is built (and `target` without
// a name tries them): tovra, qm512, dummy, kolt, tovra2, fesk.
extern const ChipDescription kChipTable[6];

// The first row with this code (each code has one today).
const ChipDescription& ChipOfCode(ChipCode code);
// The row of that name (exact, case-sensitive), or null.
const ChipDescription* FindChip(std::string_view name);

// SPI flash controller registers, as offsets from its base.
enum : uint32_t {
    kFlashCtrlControl = 0x00,      // 0 before the ID read, 0x102 after it
    kFlashCtrlSetting = 0x04,      // 0, written last
    kFlashCtrlSectorErase = 0x18,  // writing a sector's byte address erases it
    kFlashCtrlBlockErase = 0x1C,   // writing a block's byte address erases it
    kFlashCtrlDataPort = 0x20,     // command byte in, answer bytes out (byte access)
    kFlashCtrlStatus = 0x28,       // kStatusPaced: non-zero once a port byte is in
    kFlashCtrlSpan = 0x100,        // the register block's extent on the bus
};
// The JEDEC read-ID command written to the data port.
constexpr uint8_t kSpiReadIdCommand = 0x9F;
