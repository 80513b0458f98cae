#include "sim/bus.h"

#include <cstring>

#include "sim/parallel_flash.h"

namespace sim {

Bus::Bus(const SimConfig& cfg, const Ticks* now)
    : cfg_(cfg),
      flash_(cfg, now),
      sysRegs_(cfg.chip->systemRegisters),
      ram_(cfg.ramSize, 0),
      system_(cfg.chip->debugUnitWindow.size, 0),
      systemBase_(cfg.chip->debugUnitWindow.base),
      controllerBase_(cfg.chip->flash == FlashKind::kSpi ? cfg.chip->flashControllerBase : 0) {
    if (cfg.chip->flash == FlashKind::kParallel) {
        parallel_ = std::make_unique<ParallelFlash>(cfg, now, flash_.contents());
    }
}

Bus::~Bus() = default;

uint32_t* SystemRegisters::At(uint32_t address) {
    if (map == nullptr) {
        return nullptr;
    }
    if (address == map->clockSelect) {
        return &clockSelect;
    }
    if (address == map->pll) {
        return &pll;
    }
    if (address == map->pllEnable) {
        return &pllEnable;
    }
    return address == map->busTiming ? &busTiming : nullptr;
}

uint32_t Bus::RamOffset(uint32_t offset) const {
    if (cfg_.stuckAddrBit >= 0) {
        uint32_t m = 1u << cfg_.stuckAddrBit;
        offset = cfg_.stuckAddrValue ? (offset | m) : (offset & ~m);
        // Stuck high, the line can point past the end of the RAM: those cells
        // see the line low instead, so every access stays inside the RAM.
        if (offset >= ram_.size()) {
            offset &= ~m;
        }
    }
    return offset;
}

// A stuck data line forces one bit of one byte lane, whatever was stored.
uint8_t Bus::RamLoad(uint32_t offset) const {
    uint8_t b = ram_[RamOffset(offset)];
    if (cfg_.stuckDataBit >= 0 &&
        ((cfg_.ramBase + offset) & 3) == unsigned(cfg_.stuckDataBit / 8)) {
        uint8_t m = static_cast<uint8_t>(1u << (cfg_.stuckDataBit % 8));
        b = cfg_.stuckDataValue ? (b | m) : (b & ~m);
    }
    return b;
}

void Bus::RamStore(uint32_t offset, uint8_t b) {
    ram_[RamOffset(offset)] = b;
}

static bool Inside(uint32_t address, unsigned size, uint32_t base, uint64_t span) {
    return address >= base && static_cast<uint64_t>(address) + size <= base + span;
}

BusResult Bus::Read(uint32_t address, unsigned size, uint32_t* value, bool debugUnit) {
    *value = 0;
    if (Inside(address, size, 0, flash_.contents().size())) {
        return parallel_ ? parallel_->Read(address, size, value)
                         : flash_.ReadWindow(address, size, value);
    }
    if (uint32_t* reg = sysRegs_.At(address)) {
        if (size != 4) {
            return BusResult::kError;
        }
        *value = *reg;
        if (reg == &sysRegs_.pll && cfg_.pllFault) {
            *value ^= 0x40;  // the PLL did not take the value
        }
        return BusResult::kOk;
    }
    if (Inside(address, size, cfg_.ramBase, ram_.size())) {
        uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i) {
            v |= static_cast<uint32_t>(RamLoad(address - cfg_.ramBase + i)) << (8 * i);
        }
        *value = v;
        return BusResult::kOk;
    }
    if (controllerBase_ != 0 && Inside(address, size, controllerBase_, kFlashCtrlSpan)) {
        return flash_.ReadRegister(address - controllerBase_, size, value);
    }
    if (!system_.empty() && debugUnit && Inside(address, size, systemBase_, system_.size())) {
        uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i) {
            v |= static_cast<uint32_t>(system_[address - systemBase_ + i]) << (8 * i);
        }
        *value = v;
        return BusResult::kOk;
    }
    return BusResult::kError;
}

BusResult Bus::Write(uint32_t address, unsigned size, uint32_t value, bool debugUnit) {
    if (Inside(address, size, 0, flash_.contents().size())) {
        return parallel_ ? parallel_->Write(address, size, value)
                         : flash_.WriteWindow(address, size, value);
    }
    if (uint32_t* reg = sysRegs_.At(address)) {
        if (size != 4) {
            return BusResult::kError;
        }
        *reg = value;
        return BusResult::kOk;
    }
    if (Inside(address, size, cfg_.ramBase, ram_.size())) {
        for (unsigned i = 0; i < size; ++i) {
            RamStore(address - cfg_.ramBase + i, static_cast<uint8_t>(value >> (8 * i)));
        }
        return BusResult::kOk;
    }
    if (controllerBase_ != 0 && Inside(address, size, controllerBase_, kFlashCtrlSpan)) {
        return flash_.WriteRegister(address - controllerBase_, size, value);
    }
    if (!system_.empty() && debugUnit && Inside(address, size, systemBase_, system_.size())) {
        for (unsigned i = 0; i < size; ++i) {
            system_[address - systemBase_ + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return BusResult::kOk;
    }
    return BusResult::kError;
}

uint8_t* Bus::Backing(uint32_t address, size_t n) {
    if (Inside(address, 0, 0, flash_.contents().size()) &&
        address + n <= flash_.contents().size()) {
        return flash_.contents().data() + address;
    }
    if (address >= cfg_.ramBase && address - cfg_.ramBase + n <= ram_.size()) {
        return ram_.data() + (address - cfg_.ramBase);
    }
    if (!system_.empty() && address >= systemBase_ && address - systemBase_ + n <= system_.size()) {
        return system_.data() + (address - systemBase_);
    }
    return nullptr;
}

bool Bus::Peek(uint32_t address, uint8_t* data, size_t n) const {
    const uint8_t* p = const_cast<Bus*>(this)->Backing(address, n);
    if (p == nullptr) {
        return false;
    }
    std::memcpy(data, p, n);
    return true;
}

bool Bus::Poke(uint32_t address, const uint8_t* data, size_t n) {
    uint8_t* p = Backing(address, n);
    if (p == nullptr) {
        return false;
    }
    std::memcpy(p, data, n);
    return true;
}

}  // namespace sim
