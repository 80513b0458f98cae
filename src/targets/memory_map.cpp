#include "targets/memory_map.h"

namespace {

const MemoryWindow* Holding(const std::vector<MemoryWindow>& map, uint64_t address) {
    for (const MemoryWindow& w : map) {
        if (address >= w.base && address < uint64_t(w.base) + w.size) {
            return &w;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<MemoryWindow> MemoryMap(const CTargetBase& target) {
    std::vector<MemoryWindow> map = target.memoryWindows;
    for (MemoryWindow& w : map) {
        if (w.followsFlash && target.flashSize > w.base) {
            w.base = target.flashSize;
        }
    }
    return map;
}

MemoryFit FitInMemory(const std::vector<MemoryWindow>& map, uint32_t address, uint32_t size) {
    MemoryFit fit;
    fit.start = Holding(map, address);
    // Window after window: a range may run on from one into the next.
    const uint64_t end = uint64_t(address) + size;
    uint64_t at = address;
    for (const MemoryWindow* w = fit.start; w != nullptr; w = Holding(map, at)) {
        at = uint64_t(w->base) + w->size;
        if (at >= end) {
            fit.inside = true;
            return fit;
        }
    }
    fit.leavesAt = uint32_t(at);
    return fit;
}
