// The SPI flash lookup as one table: the built-in rows, a part of every
// family rule, IDs no rule takes, size bytes out of range or past 16 MiB,
// the IDs of a flash that does not answer, and the parts file's rows and
// their place in the order. The expected sizes and makers are the
// datasheets' (each part named beside its row), not read from the tables.
#include "chips/flash_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Installs rows for one test and takes them away again.
class PartsFileRowsFor {
public:
    explicit PartsFileRowsFor(std::vector<PartsFileRow> rows) {
        InstallPartsFileRows(std::move(rows));
    }
    ~PartsFileRowsFor() { InstallPartsFileRows({}); }
};

struct Case {
    uint8_t id[3];
    SpiIdVerdict verdict;
    uint32_t size = 0;                                   // kKnown
    const char* maker = "";                              // kKnown, kNeeds4ByteAddressing
    FlashPartSource source = FlashPartSource::kBuiltIn;  // kKnown
    uint32_t sector = 0x1000;
    uint32_t block = 0x10000;
};

constexpr auto kKnown = SpiIdVerdict::kKnown;
constexpr auto kUnknown = SpiIdVerdict::kUnknown;
constexpr auto kNoAnswer = SpiIdVerdict::kNoAnswer;
constexpr auto k4Byte = SpiIdVerdict::kNeeds4ByteAddressing;
constexpr auto kBuiltIn = FlashPartSource::kBuiltIn;
constexpr auto kRule = FlashPartSource::kFamilyRule;
constexpr auto kFile = FlashPartSource::kPartsFile;

void Check(const Case& c) {
    char trace[16];
    std::snprintf(trace, sizeof trace, "%02x %02x %02x", c.id[0], c.id[1], c.id[2]);
    SCOPED_TRACE(trace);
    const SpiIdLookup found = LookupSpiFlashId(c.id);
    ASSERT_EQ(found.verdict, c.verdict);
    if (c.verdict == k4Byte) {
        ASSERT_NE(found.family, nullptr);
        EXPECT_STREQ(found.family->maker, c.maker);
    }
    if (c.verdict != kKnown) {
        return;
    }
    EXPECT_EQ(found.part.size, c.size);
    EXPECT_EQ(found.part.sectorSize, c.sector);
    EXPECT_EQ(found.part.blockSize, c.block);
    EXPECT_EQ(found.part.maker, c.maker);
    EXPECT_EQ(found.part.source, c.source);
    EXPECT_EQ(found.part.idText, SpiIdText(c.id));
}

TEST(SpiFlashLookup, BuiltInRowsFamiliesAndRefusals) {
    const Case cases[] = {
        // The built-in rows: EN25Q40 to EN25Q64.
        {{0x1c, 0x30, 0x13}, kKnown, 0x80000, "Eon", kBuiltIn},
        {{0x1c, 0x30, 0x14}, kKnown, 0x100000, "Eon", kBuiltIn},
        {{0x1c, 0x30, 0x15}, kKnown, 0x200000, "Eon", kBuiltIn},
        {{0x1c, 0x30, 0x16}, kKnown, 0x400000, "Eon", kBuiltIn},
        {{0x1c, 0x30, 0x17}, kKnown, 0x800000, "Eon", kBuiltIn},
        // A part of each family rule.
        {{0xef, 0x30, 0x13}, kKnown, 0x80000, "Winbond", kRule},             // W25X40
        {{0xef, 0x40, 0x17}, kKnown, 0x800000, "Winbond", kRule},            // W25Q64JV-IQ
        {{0xef, 0x70, 0x18}, kKnown, 0x1000000, "Winbond", kRule},           // W25Q128JV-IM
        {{0xef, 0x60, 0x16}, kKnown, 0x400000, "Winbond", kRule},            // W25Q32DW
        {{0xc2, 0x20, 0x16}, kKnown, 0x400000, "Macronix", kRule},           // MX25L3233F
        {{0xc2, 0x28, 0x15}, kKnown, 0x200000, "Macronix", kRule},           // MX25R1635F
        {{0xc8, 0x40, 0x18}, kKnown, 0x1000000, "GigaDevice", kRule},        // GD25Q128
        {{0xc8, 0x60, 0x17}, kKnown, 0x800000, "GigaDevice", kRule},         // GD25LQ64
        {{0x9d, 0x60, 0x17}, kKnown, 0x800000, "ISSI", kRule},               // IS25LP064
        {{0x9d, 0x70, 0x18}, kKnown, 0x1000000, "ISSI", kRule},              // IS25WP128
        {{0x20, 0xba, 0x18}, kKnown, 0x1000000, "Micron", kRule},            // N25Q128A13
        {{0x20, 0x71, 0x15}, kKnown, 0x200000, "Micron", kRule},             // M25PX16
        {{0x20, 0x40, 0x17}, kKnown, 0x800000, "XMC", kRule},                // XM25QH64C
        {{0x01, 0x40, 0x15}, kKnown, 0x200000, "Spansion/Infineon", kRule},  // S25FL116K
        {{0x01, 0x60, 0x17}, kKnown, 0x800000, "Spansion/Infineon", kRule},  // S25FL064L
        {{0x85, 0x60, 0x16}, kKnown, 0x400000, "Puya", kRule},               // P25Q32H
        {{0x5e, 0x40, 0x18}, kKnown, 0x1000000, "Zbit", kRule},              // ZB25VQ128
        {{0x68, 0x40, 0x17}, kKnown, 0x800000, "Boya", kRule},               // BY25Q64AS
        {{0x0b, 0x40, 0x18}, kKnown, 0x1000000, "XTX", kRule},               // XT25F128B
        {{0x1c, 0x70, 0x18}, kKnown, 0x1000000, "Eon", kRule},               // EN25QH128
        {{0x1c, 0x31, 0x14}, kKnown, 0x100000, "Eon", kRule},                // EN25F80
        {{0x1c, 0x38, 0x17}, kKnown, 0x800000, "Eon", kRule},                // EN25S64
        {{0x1c, 0x51, 0x15}, kKnown, 0x200000, "Eon", kRule},                // EN25T16
        {{0x1c, 0x30, 0x18}, kKnown, 0x1000000, "Eon", kRule},  // EN25Q128: past the built-in rows
        {{0xc8, 0x40, 0x10}, kKnown, 0x10000, "GigaDevice", kRule},  // GD25Q512, 64 KiB: smallest
        // Families that need what the controller does not do, and the
        // qm512's ID as the port hands it out (before the swap).
        {{0xbf, 0x26, 0x43}, kUnknown},  // SST26VF064B: global unlock
        {{0x01, 0x20, 0x18}, kUnknown},  // S25FL128S: 256 KiB sectors
        {{0xc2, 0x25, 0x35}, kUnknown},  // MX25U1635E: capacity byte 0x30 + log2
        {{0x1f, 0x47, 0x01}, kUnknown},  // AT25DF321: size in the type byte
        {{0xef, 0x20, 0x15}, kUnknown},  // W25P16: 64 KiB sectors only
        {{0x1c, 0x16, 0x30}, kUnknown},
        // Size bytes the family has no part of.
        {{0xef, 0x40, 0x0f}, kUnknown},
        {{0xef, 0x40, 0x23}, kUnknown},
        {{0xc8, 0x40, 0xff}, kUnknown},
        // Past 16 MiB: W25Q256JV, MX66L51235F, N25Q512 (Micron's 0x20).
        {{0xef, 0x40, 0x19}, k4Byte, 0, "Winbond"},
        {{0xc2, 0x20, 0x1a}, k4Byte, 0, "Macronix"},
        {{0x20, 0xba, 0x20}, k4Byte, 0, "Micron"},
        // No flash drove the data line.
        {{0xff, 0xff, 0xff}, kNoAnswer},
        {{0x00, 0x00, 0x00}, kNoAnswer},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(SpiFlashLookup, PartsFileRowsComeAfterTheBuiltInRowsAndBeforeTheRules) {
    const PartsFileRowsFor rows({
        {{0xef, 0x40, 0x17}, 0x10000, 0x10000, 0x800000, "W25Q64 by blocks", "p.txt line 1"},
        {{0x1c, 0x30, 0x13}, 0x10000, 0x10000, 0x80000, "not used", "p.txt line 2"},
        {{0xa5, 0x01, 0x02}, 0x800, 0x8000, 0x20000, "Own part", "p.txt line 3"},
        {{0x20, 0x99, 0x14}, 0x1000, 0x10000, 0x100000, "Either maker", "p.txt line 4"},
    });
    const Case cases[] = {
        {{0xef, 0x40, 0x17}, kKnown, 0x800000, "Winbond", kFile, 0x10000, 0x10000},
        {{0x1c, 0x30, 0x13}, kKnown, 0x80000, "Eon", kBuiltIn},
        {{0xa5, 0x01, 0x02}, kKnown, 0x20000, "", kFile, 0x800, 0x8000},
        // 0x20 is both Micron's and XMC's: a type neither names says neither.
        {{0x20, 0x99, 0x14}, kKnown, 0x100000, "", kFile},
        {{0xef, 0x40, 0x16}, kKnown, 0x400000, "Winbond", kRule},
    };
    for (const Case& c : cases) {
        Check(c);
    }
    const SpiIdLookup own = LookupSpiFlashId(cases[2].id);
    EXPECT_EQ(own.part.name, "Own part");
    EXPECT_EQ(own.part.origin, "p.txt line 3");
}

TEST(SpiFlashLookup, RuleNamesTheFamilyAndTheSize) {
    const uint8_t w25q64[3] = {0xef, 0x40, 0x17};
    const uint8_t gd25q512[3] = {0xc8, 0x40, 0x10};
    EXPECT_EQ(LookupSpiFlashId(w25q64).part.name, "W25Q family, 64 Mbit");
    EXPECT_EQ(LookupSpiFlashId(gd25q512).part.name, "GD25Q/GD25VQ family, 512 Kbit");
    EXPECT_EQ(LookupSpiFlashId(w25q64).part.origin,
              "the family rule for Winbond W25Q (manufacturer 0xef, memory type 0x40)");
}

}  // namespace
