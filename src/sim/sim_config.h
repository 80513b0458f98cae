// Configuration of the simulated board: which chip sits behind the probe, its
// memories and timings, and the fault switches tests use to make it misbehave.
// Parsed from the text after "sim:" in WEXEL_PROBE (see sim/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chips/chip_table.h"

namespace sim {

// A device beside the chip on the JTAG chain (`chain=`): the standard TAP
// with this ID code (0: none, BYPASS at reset), instruction length and the
// value Capture-IR loads (its low bits 01).
struct ChainDevice {
    uint32_t idcode = 0;
    uint32_t irLength = 0;
    uint32_t irCapture = 1;
};

// The chip's generation as a number: 1 (tovra), 2 (tovra2, qm512, fesk), 3 (kolt).
inline int ChipGeneration(const ChipDescription* chip) {
    return static_cast<int>(chip->generation);
}

struct SimConfig {
    // The chip on the board: its row of src/chips/chip_table.h (any row
    // with an ID code; the dummy's is not a chip).
    const ChipDescription* chip = &ChipOfCode(ChipCode::kTovra2);
    uint32_t idcode = ChipOfCode(ChipCode::kTovra2).idCode;

    // SPI flash: the three ID bytes the controller's data port answers, in
    // port order. qm512/fesk hosts swap bytes 2 and 3, so their default is
    // 1c 13 30 (seen by the host as 1c 30 13).
    uint8_t flashId[3] = {0x1c, 0x30, 0x13};
    uint16_t parallelFlashId = 0x1c6e;  // tovra only: the parallel flash's autoselect ID
    uint32_t flashSize = 0x80000;       // flash window at bus address 0
    // SPI flash erase units: the part's (the tables of src/chips/flash_parts.h
    // that the host reads too), 4 KiB and 64 KiB for a part they do not know.
    uint32_t sectorSize = 0x1000;
    uint32_t blockSize = 0x10000;
    uint32_t ramBase = 0x80000;
    uint32_t ramSize = 0x80000;

    // Timings (simulated time, never the wall clock).
    uint32_t sectorEraseUs = 50;
    uint32_t blockEraseUs = 200;
    uint32_t programUs = 10;        // after every bus write into the flash window
    uint32_t chipEraseUs = 500;     // tovra: parallel flash chip erase
    bool flashBusyForever = false;  // busy never ends after the first erase/program
    uint32_t koltXferUs = 150;      // kolt: one byte transfer of the command port
    uint32_t roundTripUs = 125;     // charged per USB read (one round trip)
    uint32_t cpuInstrNs = 100;      // a running CPU executes one instruction per this
    bool cpuStartsHalted = false;

    // Probe faults.
    bool noDevice = false;
    bool foreignFirst = false;   // a non-Wexel FT2232H listed before the probe
    bool channelBFirst = false;  // channel B entry listed before A
    bool channelBOnly = false;   // only the B entry is listed
    uint32_t deviceType = 1;
    std::string serial = "WX0001";
    bool failEnumerate = false;
    bool failOpen = false;
    bool openDenied = false;  // the open fails for want of permission
    bool failWrite = false;
    bool failRead = false;
    int failWriteOp = -1;         // writes containing this MPSSE command fail
    int64_t failWriteAfter = -1;  // writes after the first N fail
    int64_t failReadAfter = -1;   // reads after the first N fail
    int64_t hangReadAfter = -1;   // reads after the first N never return (a hung driver)
    uint32_t txLimit = 0;         // >0: a write fails when unread answers would exceed it

    // The JTAG chain, nearest TDO first: chainDevices with the chip inserted
    // at chipPosition. Empty: the chip alone.
    std::vector<ChainDevice> chainDevices;
    uint32_t chipPosition = 0;
    int stuckTdo = -1;  // 0 or 1: TDO reads this level whatever the chain does

    // Chip faults.
    bool badAck = false;    // every block-read acknowledgement reads 1,1
    bool pllFault = false;  // tovra: the PLL register reads back wrong
    int stuckDataBit = -1;  // RAM data bit (0-31 of a word, i.e. bit n%8 of byte n/8)
    int stuckDataValue = 0;
    int stuckAddrBit = -1;  // RAM address bit, offset from the RAM base
    int stuckAddrValue = 0;

    // logger=: the firmware log's control block (0 lines a second: none).
    uint32_t loggerAddress = 0;
    uint32_t loggerLinesPerSecond = 0;
};

// Parses "CHIP[,key=value...]" (the chip may be omitted: tovra2). Starts from the
// chip's defaults; derived values (flash size, RAM placement) follow the keys
// unless given. False with *err naming the accepted forms on bad input.
bool ParseSimSettings(const std::string& settings, SimConfig* cfg, std::string* err);

// The names of the keys ParseSimSettings accepts, in the order its error text lists them.
std::vector<std::string> SimSettingKeys();

}  // namespace sim
