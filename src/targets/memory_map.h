// Where a chip answers besides its flash: the windows of memory an image may
// be loaded into, and the check of a range against them.
#pragma once

#include <cstdint>
#include <vector>

#include "targets/target_base.h"

// The RAM of every chip here: 512 KiB at 0x80000, or at the end of a flash
// window larger than that.
inline constexpr MemoryWindow kChipRam = {"RAM", 0x80000, 0x80000, true};
// kolt's top 64 KiB, reached through the debug unit.
inline constexpr MemoryWindow kKoltDebugUnitWindow = {"debug-unit window", 0xFFFF0000u, 0x10000};

// The target's windows at their real places (a RAM that follows the flash
// starts where the flash window ends), in the order the target lists them.
std::vector<MemoryWindow> MemoryMap(const CTargetBase& target);

// How size bytes from address (size > 0, inside 4 GiB) lie in the windows.
struct MemoryFit {
    bool inside = false;           // every byte lies in a window
    const MemoryWindow* start = nullptr;  // the window holding the first byte, if any
    uint32_t leavesAt = 0;         // the first byte outside them (when not inside)
};
MemoryFit FitInMemory(const std::vector<MemoryWindow>& map, uint32_t address, uint32_t size);
