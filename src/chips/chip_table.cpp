#include "chips/chip_table.h"

namespace {

constexpr SystemRegisterMap kTovraSystemRegisters = {
    0x80020424,  // clock select
    0x80020400,  // PLL
    0x80020404,  // PLL enable
    0x80000410,  // bus timing
};

// RAM of a standard board: 512 KiB right above the flash window.
constexpr MemoryWindow kBoardRam = {0x80000, 0x80000};
constexpr MemoryWindow kNone = {};

}  // namespace

// clang-format off
const ChipDescription kChipTable[6] = {
    // code, name, description, ID code, generation, ID line, divisors (open, systeminit),
    // flash, window, controller, ID read, erase waits, RAM, debug-unit window, system registers
    {ChipCode::kTovra, "tovra", "32bit High performance MCU", 0x22b7e1, DebugGeneration::kFirst,
     IdLinePolicy::kAlways, 9, 1,
     FlashKind::kParallel, 0, 0, SpiIdRead::kInOrder, 0, kBoardRam, kNone, &kTovraSystemRegisters},
    {ChipCode::kQm512, "qm512", "QM512 SOC", 0x2db7e1, DebugGeneration::kSecond,
     IdLinePolicy::kAlways, 9, 4,
     FlashKind::kSpi, 0, 0x30000000, SpiIdRead::kLastTwoSwapped, 1, kBoardRam, kNone, nullptr},
    {ChipCode::kDummy, "dummy", "Dummy , supports only Read/Write", 0, DebugGeneration::kThird,
     IdLinePolicy::kUnchecked, 9, 0,
     FlashKind::kNone, 0, 0, SpiIdRead::kInOrder, 0, kBoardRam, kNone, nullptr},
    {ChipCode::kKolt, "kolt", "KOLT ,VARN", 0x2cb7e1, DebugGeneration::kThird,
     IdLinePolicy::kOnMismatch, 9, 0,
     FlashKind::kSpi, 0, 0xF0000800, SpiIdRead::kStatusPaced, 2, kBoardRam,
     {0xFFFF0000, 0x10000}, nullptr},
    {ChipCode::kTovra2, "tovra2", "tovra2 SOC", 0x32b7e1, DebugGeneration::kSecond,
     IdLinePolicy::kAlways, 2, 4,
     FlashKind::kSpi, 0, 0x80000000, SpiIdRead::kInOrder, 1, kBoardRam, kNone, nullptr},
    {ChipCode::kFesk, "fesk", "Ultra Low Power Sensor Network", 0x20b7e1, DebugGeneration::kSecond,
     IdLinePolicy::kOnMismatch, 9, 0,
     FlashKind::kSpi, 0, 0x30000000, SpiIdRead::kLastTwoSwapped, 1, kBoardRam, kNone, nullptr},
};
// clang-format on

const ChipDescription& ChipOfCode(ChipCode code) {
    for (const ChipDescription& chip : kChipTable) {
        if (chip.code == code) {
            return chip;
        }
    }
    return kChipTable[0];  // every code has a row: not reached
}

const ChipDescription* FindChip(std::string_view name) {
    for (const ChipDescription& chip : kChipTable) {
        if (name == chip.name) {
            return &chip;
        }
    }
    return nullptr;
}
