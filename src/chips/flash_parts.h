// Flash parts as data, read alike by the targets and the simulated board:
// the built-in SPI table, the SPI NOR families recognised by rule, the rows
// of the parts file (WEXEL_FLASH_PARTS) and the parallel NOR chips of the
// tovra. A new part is one row.
//
// An SPI ID is looked up in this order: the built-in table, then the parts
// file, then the family rules. IDs are the three bytes as "Flash ID(...)"
// prints them: manufacturer, memory type, capacity (after the swap of the
// chips whose controller hands the last two out the other way round).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FlashPartSource { kBuiltIn, kPartsFile, kFamilyRule };

// A part as a target identified it (for flash_info) or as the simulated
// board models it.
struct FlashPart {
    std::string idText;  // as the target prints it: "ef,40,17" (SPI), "0x1c6e" (parallel)
    uint32_t sectorSize = 0;
    uint32_t blockSize = 0;  // 0: no block erase (the parallel chips)
    uint32_t size = 0;
    std::string name;
    std::string maker;  // empty: a manufacturer byte no row names
    FlashPartSource source = FlashPartSource::kBuiltIn;
    // Where the row is: the parts file's "FILE line N", or the family rule
    // in words; empty for the built-in table.
    std::string origin;
};

// The built-in SPI parts, ended by a row whose first ID byte is 0.
struct FlashIdEntry {
    uint8_t id[3];  // manufacturer, memory type, capacity
    uint32_t sectorSize;
    uint32_t blockSize;
    uint32_t memorySize;
    const char* name;
};
extern const FlashIdEntry kFlashIdTable[];

// An SPI NOR family whose capacity byte is log2 of its size in bytes and
// which takes the commands the controller sends: 4 KiB sector erase (0x20),
// 64 KiB block erase (0xD8), page program (0x02) and read (0x03), with
// 3-byte addresses. Its parts from 64 KiB to 16 MiB are known by rule.
struct SpiFlashFamily {
    uint8_t manufacturer;
    uint8_t memoryTypes[5];  // a 0 ends the list early
    const char* maker;
    const char* name;
};
extern const SpiFlashFamily kSpiFlashFamilies[];
extern const size_t kSpiFlashFamilyCount;

// Sizes the rules (and parts-file rows) may have: 3-byte addressing reaches 16 MiB.
constexpr uint32_t kLargestSpiFlash = 0x1000000;

// One row of the parts file.
struct PartsFileRow {
    uint8_t id[3];
    uint32_t sectorSize;
    uint32_t blockSize;
    uint32_t size;
    std::string name;
    std::string origin;  // "FILE line N"
};

// The parts file's rows, set once at start-up before any target or
// simulated board looks a part up (then read only).
void InstallPartsFileRows(std::vector<PartsFileRow> rows);

enum class SpiIdVerdict {
    kKnown,
    kNoAnswer,              // ff,ff,ff or 0,0,0: no flash drove the data line
    kUnknown,               // no row or rule knows it
    kNeeds4ByteAddressing,  // a family part larger than 16 MiB
};
struct SpiIdLookup {
    SpiIdVerdict verdict = SpiIdVerdict::kUnknown;
    FlashPart part;                          // kKnown
    const SpiFlashFamily* family = nullptr;  // kKnown by rule, kNeeds4ByteAddressing
};
SpiIdLookup LookupSpiFlashId(const uint8_t id[3]);

// "%x,%x,%x", as "Flash ID(...)" prints the bytes.
std::string SpiIdText(const uint8_t id[3]);
// The maker a manufacturer byte (and memory type) names; empty when none does.
std::string SpiFlashMaker(uint8_t manufacturer, uint8_t memoryType);

// The tovra's parallel NOR chips: the 16-bit autoselect ID (byte at 0x100
// << 8 | byte at 0x001) and their sizes.
struct ParallelFlashChip {
    uint16_t id;
    uint32_t flashSize;
    uint32_t sectorSize;
};
extern const ParallelFlashChip kParallelFlashChips[3];
const ParallelFlashChip* FindParallelFlashChip(uint16_t id);
FlashPart ParallelFlashPart(const ParallelFlashChip& chip);
