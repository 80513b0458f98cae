#include "targets/flash_range.h"

#include <gtest/gtest.h>

namespace {

TEST(SectorsTouched, Table) {
    using R = SectorRangeResult;
    struct Case {
        const char* what;
        uint32_t address, size, sector;
        R result;
        uint32_t first, count, start, bytes;
    };
    const Case cases[] = {
        {"aligned, one sector", 0x0, 0x1000, 0x1000, R::kOk, 0, 1, 0x0, 0x1000},
        {"aligned, several", 0x2000, 0x3000, 0x1000, R::kOk, 2, 3, 0x2000, 0x3000},
        {"aligned, part of the last", 0x2000, 0x2001, 0x1000, R::kOk, 2, 3, 0x2000, 0x3000},
        {"unaligned start, inside one", 0x1234, 0x10, 0x1000, R::kOk, 1, 1, 0x1000, 0x1000},
        {"unaligned start, crosses one", 0x1FFF, 0x2, 0x1000, R::kOk, 1, 2, 0x1000, 0x2000},
        {"ends on a sector boundary", 0x1800, 0x800, 0x1000, R::kOk, 1, 1, 0x1000, 0x1000},
        {"one byte", 0x5FFF, 1, 0x1000, R::kOk, 5, 1, 0x5000, 0x1000},
        {"empty image", 0x1234, 0, 0x1000, R::kOk, 1, 0, 0x1000, 0},
        {"64 KiB sectors", 0x1FFFF, 0x10001, 0x10000, R::kOk, 1, 2, 0x10000, 0x20000},
        {"ends exactly at 4 GiB", 0xFFFFF000, 0x1000, 0x1000, R::kOk, 0xFFFFF, 1, 0xFFFFF000,
         0x1000},
        {"past 4 GiB", 0xFFFFF000, 0x1001, 0x1000, R::kBeyond4GiB, 0, 0, 0, 0},
        {"past 4 GiB from an unaligned start", 0xFFFFFFFF, 2, 0x1000, R::kBeyond4GiB, 0, 0, 0, 0},
        {"the whole address space", 0, 0xFFFFFFFF, 0x1000, R::kBeyond4GiB, 0, 0, 0, 0},
        {"no sector size", 0x1000, 0x10, 0, R::kNoSectorSize, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SectorRange range;
        EXPECT_EQ(SectorsTouched(c.address, c.size, c.sector, &range), c.result) << c.what;
        EXPECT_EQ(range.first, c.first) << c.what;
        EXPECT_EQ(range.count, c.count) << c.what;
        EXPECT_EQ(range.start, c.start) << c.what;
        EXPECT_EQ(range.bytes, c.bytes) << c.what;
    }
}

}  // namespace
