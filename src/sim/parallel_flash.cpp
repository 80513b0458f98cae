#include "sim/parallel_flash.h"

#include "chips/flash_parts.h"

namespace sim {

namespace {

constexpr uint32_t kUnlock1 = 0x555;
constexpr uint32_t kUnlock2 = 0x2AA;
constexpr uint32_t kIdHighAddress = 0x100;
constexpr uint32_t kIdLowAddress = 0x001;
constexpr uint8_t kDataPolling = 0x80;  // bit 7: the "done" bit of a read while busy

}  // namespace

// The tovra's chips as the host knows them (src/chips/flash_parts.h).
uint32_t ParallelFlashSectorSize(uint16_t id) {
    const ParallelFlashChip* chip = FindParallelFlashChip(id);
    return chip != nullptr ? chip->sectorSize : 0x4000;
}

uint32_t ParallelFlashSize(uint16_t id) {
    const ParallelFlashChip* chip = FindParallelFlashChip(id);
    return chip != nullptr ? chip->flashSize : 0x20000;
}

ParallelFlash::ParallelFlash(const SimConfig& cfg, const Ticks* now, std::vector<uint8_t>& data)
    : cfg_(cfg),
      now_(now),
      data_(data),
      sectorSize_(ParallelFlashSectorSize(cfg.parallelFlashId)) {}

uint8_t ParallelFlash::ReadByte(uint32_t offset) const {
    if (Busy()) {
        return erasing_ ? 0x00 : static_cast<uint8_t>(~lastProgrammed_ & kDataPolling);
    }
    if (autoselect_) {
        if (offset == kIdHighAddress) {
            return static_cast<uint8_t>(cfg_.parallelFlashId >> 8);
        }
        return offset == kIdLowAddress ? static_cast<uint8_t>(cfg_.parallelFlashId) : 0x00;
    }
    return data_[offset];
}

BusResult ParallelFlash::Read(uint32_t offset, unsigned size, uint32_t* value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        v |= static_cast<uint32_t>(ReadByte(offset + i)) << (8 * i);
    }
    *value = v;
    return BusResult::kOk;
}

BusResult ParallelFlash::Write(uint32_t offset, unsigned size, uint32_t value) {
    if (size != 1) {
        return BusResult::kError;  // an 8-bit chip: wider writes are not decoded
    }
    if (Busy()) {
        ++dropped_;
        return BusResult::kOk;
    }
    Cycle(offset, static_cast<uint8_t>(value));
    return BusResult::kOk;
}

void ParallelFlash::StartBusy(uint32_t us, bool erase) {
    if (cfg_.flashBusyForever) {
        busyForever_ = true;
    }
    erasing_ = erase;
    busyUntil_ = *now_ + static_cast<Ticks>(us) * kTicksPerUs;
}

void ParallelFlash::Erase(uint32_t offset, uint32_t size, uint32_t us) {
    offset -= offset % size;
    for (uint32_t i = 0; i < size && offset + i < data_.size(); ++i) {
        data_[offset + i] = 0xFF;
    }
    ++erases_;
    StartBusy(us, true);
}

void ParallelFlash::Cycle(uint32_t offset, uint8_t value) {
    if (value == 0xF0 && step_ != Step::kProgram) {
        step_ = Step::kIdle;
        autoselect_ = false;
        return;
    }
    const Step step = step_;
    step_ = Step::kIdle;  // anything out of sequence starts over
    switch (step) {
        case Step::kIdle:
            if (offset == kUnlock1 && value == 0xAA) {
                step_ = Step::kUnlocked1;
            }
            return;
        case Step::kUnlocked1:
            if (offset == kUnlock2 && value == 0x55) {
                step_ = Step::kUnlocked2;
            }
            return;
        case Step::kUnlocked2:
            if (offset != kUnlock1) {
                return;
            }
            if (value == 0x90) {
                autoselect_ = true;
            } else if (value == 0xA0) {
                step_ = Step::kProgram;
            } else if (value == 0x80) {
                step_ = Step::kErase0;
            }
            return;
        case Step::kProgram:
            data_[offset] &= value;  // programming can only clear bits
            lastProgrammed_ = value;
            ++programs_;
            StartBusy(cfg_.programUs, false);
            return;
        case Step::kErase0:
            if (offset == kUnlock1 && value == 0xAA) {
                step_ = Step::kErase1;
            }
            return;
        case Step::kErase1:
            if (offset == kUnlock2 && value == 0x55) {
                step_ = Step::kErase2;
            }
            return;
        case Step::kErase2:
            if (offset == kUnlock1 && value == 0x10) {
                Erase(0, static_cast<uint32_t>(data_.size()), cfg_.chipEraseUs);
            } else if (value == 0x30) {
                Erase(offset, sectorSize_, cfg_.sectorEraseUs);
            }
            return;
    }
}

}  // namespace sim
