#include "targets/flash_range.h"

#include "base/output.h"

SectorRangeResult SectorsTouched(uint32_t address, uint32_t size, uint32_t sectorSize,
                                 SectorRange* range) {
    if (sectorSize == 0) {
        return SectorRangeResult::kNoSectorSize;
    }
    // 64-bit arithmetic: an image near the top of the address space ends past
    // 2^32, and that must be refused, not wrapped onto sector 0.
    const uint32_t first = address / sectorSize;
    const uint64_t start = uint64_t(first) * sectorSize;
    const uint64_t end = uint64_t(address) + size;  // one past the last byte
    const uint64_t count = size == 0 ? 0 : (end - start + sectorSize - 1) / sectorSize;
    const uint64_t bytes = count * sectorSize;
    if (bytes > 0xFFFFFFFFull || start + bytes > 0x100000000ull) {
        return SectorRangeResult::kBeyond4GiB;
    }
    range->first = first;
    range->count = static_cast<uint32_t>(count);
    range->start = static_cast<uint32_t>(start);
    range->bytes = static_cast<uint32_t>(bytes);
    return SectorRangeResult::kOk;
}

bool SectorsInFlash(uint32_t first, uint32_t count, uint32_t flashSize, uint32_t sectorSize) {
    const uint32_t sectors = flashSize / sectorSize;
    if (uint64_t(first) + count <= sectors) {
        return true;
    }
    OutPrintf("Sectors %u to %llu are beyond the end of the flash (%u sectors)\n", first,
              static_cast<unsigned long long>(uint64_t(first) + count - 1), sectors);
    return false;
}
