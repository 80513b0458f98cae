#include "sim/bus.h"

#include <cstring>

#include "sim/parallel_flash.h"

namespace sim {

namespace {
constexpr uint32_t kSystemBase = 0xFFFF0000u;
constexpr uint32_t kSystemSize = 0x10000;
}  // namespace

Bus::Bus(const SimConfig& cfg, const Ticks* now)
    : cfg_(cfg),
      flash_(cfg, now),
      ram_(cfg.ramSize, 0),
      controllerBase_(FlashControllerBase(cfg.chip)) {
    if (cfg.chip == ChipKind::kKolt) {
        system_.assign(kSystemSize, 0);
    }
    if (cfg.chip == ChipKind::kTovra) {
        parallel_ = std::make_unique<ParallelFlash>(cfg, now, flash_.contents());
    }
}

Bus::~Bus() = default;

bool SystemRegisters::Holds(uint32_t address) {
    return address == 0x80020424 || address == 0x80020400 || address == 0x80020404 ||
           address == 0x80000410;
}

uint32_t* SystemRegisters::At(uint32_t address) {
    switch (address) {
        case 0x80020424:
            return &clockSelect;
        case 0x80020400:
            return &pll;
        case 0x80020404:
            return &pllEnable;
        case 0x80000410:
            return &busTiming;
        default:
            return nullptr;
    }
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
    if (parallel_ && SystemRegisters::Holds(address)) {
        if (size != 4) {
            return BusResult::kError;
        }
        *value = *sysRegs_.At(address);
        if (address == 0x80020400 && cfg_.pllFault) {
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
    if (controllerBase_ != 0 &&
        Inside(address, size, controllerBase_, FlashController::kRegisterSpan)) {
        return flash_.ReadRegister(address - controllerBase_, size, value);
    }
    if (!system_.empty() && debugUnit && Inside(address, size, kSystemBase, kSystemSize)) {
        uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i) {
            v |= static_cast<uint32_t>(system_[address - kSystemBase + i]) << (8 * i);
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
    if (parallel_ && SystemRegisters::Holds(address)) {
        if (size != 4) {
            return BusResult::kError;
        }
        *sysRegs_.At(address) = value;
        return BusResult::kOk;
    }
    if (Inside(address, size, cfg_.ramBase, ram_.size())) {
        for (unsigned i = 0; i < size; ++i) {
            RamStore(address - cfg_.ramBase + i, static_cast<uint8_t>(value >> (8 * i)));
        }
        return BusResult::kOk;
    }
    if (controllerBase_ != 0 &&
        Inside(address, size, controllerBase_, FlashController::kRegisterSpan)) {
        return flash_.WriteRegister(address - controllerBase_, size, value);
    }
    if (!system_.empty() && debugUnit && Inside(address, size, kSystemBase, kSystemSize)) {
        for (unsigned i = 0; i < size; ++i) {
            system_[address - kSystemBase + i] = static_cast<uint8_t>(value >> (8 * i));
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
    if (!system_.empty() && address >= kSystemBase && address - kSystemBase + n <= kSystemSize) {
        return system_.data() + (address - kSystemBase);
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
