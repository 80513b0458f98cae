#include "chips/flash_parts.h"

#include <cstdio>
#include <utility>

namespace {

constexpr uint32_t kSector4K = 0x1000;
constexpr uint32_t kBlock64K = 0x10000;

// Capacity bytes of the rules: 2^0x10 (64 KiB) to 2^0x18 (16 MiB). Past
// that the families go on to 0x19-0x1c, and Winbond and Micron name their
// 512 Mbit to 2 Gbit parts 0x20-0x22: all of them need 4-byte addresses.
constexpr uint8_t kSmallestCapacity = 0x10;
constexpr uint8_t kLargestCapacity = 0x18;
constexpr uint8_t kLargestBeyond = 0x22;

std::vector<PartsFileRow>& PartsFile() {
    static std::vector<PartsFileRow> rows;
    return rows;
}

bool SameId(const uint8_t a[3], const uint8_t b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool TakesType(const SpiFlashFamily& family, uint8_t type) {
    for (uint8_t t : family.memoryTypes) {
        if (t == 0) {
            break;
        }
        if (t == type) {
            return true;
        }
    }
    return false;
}

const SpiFlashFamily* FamilyOf(uint8_t manufacturer, uint8_t type) {
    for (size_t i = 0; i < kSpiFlashFamilyCount; ++i) {
        const SpiFlashFamily& family = kSpiFlashFamilies[i];
        if (family.manufacturer == manufacturer && TakesType(family, type)) {
            return &family;
        }
    }
    return nullptr;
}

// "64 Mbit", "512 Kbit": how the makers name their parts' sizes.
std::string SizeInBits(uint32_t bytes) {
    const uint64_t bits = uint64_t(bytes) * 8;
    char text[32];
    if (bits >= (1u << 20) && bits % (1u << 20) == 0) {
        std::snprintf(text, sizeof text, "%llu Mbit", static_cast<unsigned long long>(bits >> 20));
    } else {
        std::snprintf(text, sizeof text, "%llu Kbit", static_cast<unsigned long long>(bits >> 10));
    }
    return text;
}

FlashPart SpiPart(const uint8_t id[3], uint32_t sectorSize, uint32_t blockSize, uint32_t size,
                  std::string name, FlashPartSource source, std::string origin) {
    FlashPart part;
    part.idText = SpiIdText(id);
    part.sectorSize = sectorSize;
    part.blockSize = blockSize;
    part.size = size;
    part.name = std::move(name);
    part.maker = SpiFlashMaker(id[0], id[1]);
    part.source = source;
    part.origin = std::move(origin);
    return part;
}

FlashPart FromFamily(const SpiFlashFamily& family, const uint8_t id[3]) {
    char origin[96];
    std::snprintf(origin, sizeof origin,
                  "the family rule for %s %s (manufacturer 0x%02x, memory type 0x%02x)",
                  family.maker, family.name, id[0], id[1]);
    const uint32_t size = 1u << id[2];
    return SpiPart(id, kSector4K, kBlock64K, size,
                   std::string(family.name) + " family, " + SizeInBits(size),
                   FlashPartSource::kFamilyRule, origin);
}

}  // namespace

// Eon's EN25Q40 to EN25Q64 (1c 30 xx), looked up before anything else; the
// family rule below knows the family's other sizes.
const FlashIdEntry kFlashIdTable[] = {
    {{0x1C, 0x30, 0x13}, 0x1000, 0x10000, 0x80000, "EN25Q40"},   // 512 KiB
    {{0x1C, 0x30, 0x14}, 0x1000, 0x10000, 0x100000, "EN25Q80"},  // 1 MiB
    {{0x1C, 0x30, 0x15}, 0x1000, 0x10000, 0x200000, "EN25Q16"},  // 2 MiB
    {{0x1C, 0x30, 0x16}, 0x1000, 0x10000, 0x400000, "EN25Q32"},  // 4 MiB
    {{0x1C, 0x30, 0x17}, 0x1000, 0x10000, 0x800000, "EN25Q64"},  // 8 MiB
    {{0x00, 0x00, 0x00}, 0, 0, 0, nullptr},
};

// From the makers' datasheets: each family takes 0x20 for a 4 KiB sector,
// 0xD8 for a 64 KiB block and 256-byte page programming, and its capacity
// byte is log2 of the size up to 16 MiB. Left out on purpose (they stay
// unknown; a parts-file row can name one that a board really carries):
//   Winbond W25P (ef 20), Micron M25P (20 20), Eon EN25P/EN25B (1c 20):
//     64 KiB sectors only, no 4 KiB erase;
//   Spansion S25FL-A/P (01 02): capacity byte one below log2 (01 02 15 is
//     4 MiB); S25FL-S/FS-S (01 20, 01 02 19): 256 KiB or hybrid sectors;
//   SST/Microchip SST25 (bf 25): capacity codes not log2, word-pair (AAI)
//     programming; SST26 (bf 26): every block write-protected at power-up
//     until a global unlock;
//   Adesto/Atmel AT25DF, AT25SF, AT45 (1f): the size in the low bits of
//     the type byte, a global unprotect, DataFlash pages;
//   Macronix MX25U (c2 25): capacity byte 0x30 + log2 (MX25U1635 is c2 25 35).
// Shared IDs to know about: Macronix's first MX25L1605, MX25L3205(A) and
// MX25L6405 (no suffix; before 2008) answer c2 20 15/16/17 as their
// successors do but erase 64 KiB with 0x20; XMC's XM25QH..C (20 40)
// shares IDs with the Numonyx M45PE page-erase parts (20 40 11-15), which do
// not take 0x20 (an erase that does nothing fails the read-back, it is not
// silent). A board with one of those needs a parts-file row.
// clang-format off
const SpiFlashFamily kSpiFlashFamilies[] = {
    {0xEF, {0x30},             "Winbond", "W25X"},
    {0xEF, {0x40, 0x70},       "Winbond", "W25Q"},           // ..JV-IQ / ..JV-IM, 3 V
    {0xEF, {0x50, 0x60, 0x80}, "Winbond", "W25Q..W"},        // ..BW, ..DW/FW/EW, ..JW-IM, 1.8 V
    {0xC2, {0x20, 0x23},       "Macronix", "MX25L/MX25V"},
    {0xC2, {0x28},             "Macronix", "MX25R"},
    {0xC8, {0x40, 0x42},       "GigaDevice", "GD25Q/GD25VQ"},
    {0xC8, {0x60, 0x65},       "GigaDevice", "GD25LQ/GD25WQ"},
    {0x9D, {0x40, 0x60},       "ISSI", "IS25LQ/IS25LP"},
    {0x9D, {0x70},             "ISSI", "IS25WP"},
    {0x20, {0xBA, 0xBB},       "Micron", "N25Q/MT25Q"},      // 3 V / 1.8 V
    {0x20, {0x71},             "Micron", "M25PX"},
    {0x20, {0x40, 0x41, 0x50, 0x60, 0x70}, "XMC", "XM25QH/XM25QU"},
    {0x01, {0x40},             "Spansion/Infineon", "S25FL-K"},
    {0x01, {0x60},             "Spansion/Infineon", "S25FL-L"},
    {0x85, {0x40, 0x60, 0x20}, "Puya", "P25Q/PY25Q"},
    {0x5E, {0x40},             "Zbit", "ZB25VQ"},
    {0x68, {0x40},             "Boya", "BY25Q/BY25D"},
    {0x0B, {0x40, 0x60},       "XTX", "XT25F/XT25Q"},
    {0x1C, {0x30, 0x70},       "Eon", "EN25Q/EN25QH"},
    {0x1C, {0x31},             "Eon", "EN25F"},
    {0x1C, {0x38},             "Eon", "EN25S"},
    {0x1C, {0x51},             "Eon", "EN25T"},
};
// clang-format on
const size_t kSpiFlashFamilyCount = sizeof kSpiFlashFamilies / sizeof kSpiFlashFamilies[0];

void InstallPartsFileRows(std::vector<PartsFileRow> rows) {
    PartsFile() = std::move(rows);
}

std::string SpiIdText(const uint8_t id[3]) {
    char text[16];
    std::snprintf(text, sizeof text, "%x,%x,%x", id[0], id[1], id[2]);
    return text;
}

std::string SpiFlashMaker(uint8_t manufacturer, uint8_t memoryType) {
    if (const SpiFlashFamily* family = FamilyOf(manufacturer, memoryType)) {
        return family->maker;
    }
    // Another type byte: the maker when every family of that byte has the
    // same one (0x20 is both Micron's and XMC's).
    std::string maker;
    for (size_t i = 0; i < kSpiFlashFamilyCount; ++i) {
        const SpiFlashFamily& family = kSpiFlashFamilies[i];
        if (family.manufacturer != manufacturer) {
            continue;
        }
        if (!maker.empty() && maker != family.maker) {
            return "";
        }
        maker = family.maker;
    }
    return maker;
}

SpiIdLookup LookupSpiFlashId(const uint8_t id[3]) {
    SpiIdLookup found;
    if ((id[0] == 0xFF && id[1] == 0xFF && id[2] == 0xFF) ||
        (id[0] == 0x00 && id[1] == 0x00 && id[2] == 0x00)) {
        found.verdict = SpiIdVerdict::kNoAnswer;
        return found;
    }
    for (const FlashIdEntry* row = kFlashIdTable; row->id[0] != 0; ++row) {
        if (SameId(row->id, id)) {
            found.verdict = SpiIdVerdict::kKnown;
            found.part = SpiPart(row->id, row->sectorSize, row->blockSize, row->memorySize,
                                 row->name, FlashPartSource::kBuiltIn, "");
            return found;
        }
    }
    for (const PartsFileRow& row : PartsFile()) {
        if (SameId(row.id, id)) {
            found.verdict = SpiIdVerdict::kKnown;
            found.part = SpiPart(row.id, row.sectorSize, row.blockSize, row.size, row.name,
                                 FlashPartSource::kPartsFile, row.origin);
            return found;
        }
    }
    const SpiFlashFamily* family = FamilyOf(id[0], id[1]);
    if (family == nullptr) {
        return found;
    }
    found.family = family;
    if (id[2] >= kSmallestCapacity && id[2] <= kLargestCapacity) {
        found.verdict = SpiIdVerdict::kKnown;
        found.part = FromFamily(*family, id);
    } else if (id[2] > kLargestCapacity && id[2] <= kLargestBeyond) {
        found.verdict = SpiIdVerdict::kNeeds4ByteAddressing;
    } else {
        found.family = nullptr;  // a size byte no part of the family has
    }
    return found;
}

const ParallelFlashChip kParallelFlashChips[3] = {
    {0x1C6E, 0x20000, 0x4000},   // 128 KiB, 16 KiB sectors
    {0x1C4F, 0x80000, 0x10000},  // 512 KiB, 64 KiB sectors
    {0x1CD5, 0x20000, 0x1000},   // 128 KiB, 4 KiB sectors
};

const ParallelFlashChip* FindParallelFlashChip(uint16_t id) {
    for (const ParallelFlashChip& chip : kParallelFlashChips) {
        if (chip.id == id) {
            return &chip;
        }
    }
    return nullptr;
}

FlashPart ParallelFlashPart(const ParallelFlashChip& chip) {
    char id[16];
    std::snprintf(id, sizeof id, "%#x", chip.id);
    FlashPart part;
    part.idText = id;
    part.sectorSize = chip.sectorSize;
    part.size = chip.flashSize;
    part.name = "parallel NOR flash";
    part.maker = SpiFlashMaker(uint8_t(chip.id >> 8), 0);
    part.source = FlashPartSource::kBuiltIn;
    return part;
}
