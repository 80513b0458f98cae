// Which flash sectors an image touches. Every chip erases whole sectors
// before it programs, so the arithmetic that turns an image's address and
// length into a sector range lives here, once, for every chip's programming.
#pragma once

#include <cstdint>

// Sectors first .. first + count - 1, which start at byte address start and
// span bytes = count * sector size.
struct SectorRange {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t start = 0;
    uint32_t bytes = 0;
};

enum class SectorRangeResult {
    kOk,
    kNoSectorSize,  // sector size 0: the flash was not identified
    kBeyond4GiB,    // the sectors would end above the 32-bit address space
};

// The sectors that hold at least one byte of `size` bytes at `address`,
// wherever the image starts inside the first one. An empty image touches no
// sector (count 0, first and start those of the address). On a result other
// than kOk, *range is left alone.
SectorRangeResult SectorsTouched(uint32_t address, uint32_t size, uint32_t sectorSize,
                                 SectorRange* range);

// True when sectors first .. first + count - 1 all lie inside a flash of
// flashSize bytes; otherwise prints "Sectors F to L are beyond the end of the
// flash (N sectors)" and returns false. A sector past the end would wrap
// onto the flash's first sectors, or leave a chip polling an erase that
// never starts. sectorSize is not 0.
bool SectorsInFlash(uint32_t first, uint32_t count, uint32_t flashSize, uint32_t sectorSize);
