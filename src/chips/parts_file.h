// The parts file (WEXEL_FLASH_PARTS): extra SPI flash parts, one per line,
//
//   # ID     SECTOR  BLOCK    SIZE      NAME...
//   ef4019   0x1000  0x10000  0x1000000 W25Q256 run in its lower 16 MiB
//
// ID: six hex digits, the bytes as "Flash ID(...)" prints them; SECTOR,
// BLOCK and SIZE in bytes, hex (0x...) or decimal; NAME the rest of the
// line. A '#' starts a comment, blank lines are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chips/flash_parts.h"

struct PartsFileReading {
    std::vector<PartsFileRow> rows;
    // Rows that are read but never used (an ID given twice, an ID of the
    // built-in table), one line each: "line 7: ...".
    std::vector<std::string> notes;
    // The first fault, "line 3: ...": the file is refused. Empty when read.
    std::string error;
};

// Reads the file's text; name goes into each row's origin ("NAME line N").
PartsFileReading ReadPartsFile(std::string_view text, const std::string& name);

// Smallest sector a row may give: no SPI NOR flash erases less than a page.
constexpr uint32_t kSmallestPartsFileSector = 256;
// Longest name a row may give.
constexpr size_t kLongestPartsFileName = 64;
