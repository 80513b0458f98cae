#include "targets/memory_map.h"

namespace {

const NamedWindow* Holding(const std::vector<NamedWindow>& map, uint64_t address) {
    for (const NamedWindow& w : map) {
        if (address >= w.base && address < uint64_t(w.base) + w.size) {
            return &w;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<NamedWindow> MemoryMap(const CTargetBase& target) {
    std::vector<NamedWindow> map;
    const ChipDescription* chip = target.chip;
    if (chip == nullptr || chip->idCode == 0) {
        return map;
    }
    if (chip->ram.size != 0) {
        const uint32_t base = target.flashSize > chip->ram.base ? target.flashSize : chip->ram.base;
        map.push_back({"RAM", base, chip->ram.size});
    }
    if (chip->debugUnitWindow.size != 0) {
        map.push_back({"debug-unit window", chip->debugUnitWindow.base, chip->debugUnitWindow.size});
    }
    return map;
}

MemoryFit FitInMemory(const std::vector<NamedWindow>& map, uint32_t address, uint32_t size) {
    MemoryFit fit;
    fit.start = Holding(map, address);
    // Window after window: a range may run on from one into the next.
    const uint64_t end = uint64_t(address) + size;
    uint64_t at = address;
    for (const NamedWindow* w = fit.start; w != nullptr; w = Holding(map, at)) {
        at = uint64_t(w->base) + w->size;
        if (at >= end) {
            fit.inside = true;
            return fit;
        }
    }
    fit.leavesAt = uint32_t(at);
    return fit;
}
