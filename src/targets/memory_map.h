// Where a chip answers besides its flash, from its row (src/chips/): the
// windows of memory an image may be loaded into, and the check of a range
// against them.
#pragma once

#include <cstdint>
#include <vector>

#include "targets/target_base.h"

struct NamedWindow {
    const char* name;  // "RAM"
    uint32_t base;
    uint32_t size;
};

// The target's memory besides its flash: the RAM (moved up above a flash
// window larger than its base, as the board does) and a window that only
// the debug unit reaches. Empty where the chip is not known (the dummy,
// which checks no ID code and may sit on any chip). Register blocks are not
// memory and are not listed.
std::vector<NamedWindow> MemoryMap(const CTargetBase& target);

// How size bytes from address (size > 0, inside 4 GiB) lie in the windows.
struct MemoryFit {
    bool inside = false;                 // every byte lies in a window
    const NamedWindow* start = nullptr;  // the window holding the first byte, if any
    uint32_t leavesAt = 0;               // the first byte outside them (when not inside)
};
MemoryFit FitInMemory(const std::vector<NamedWindow>& map, uint32_t address, uint32_t size);
