#include "sim/bus.h"

namespace sim {

namespace {

constexpr uint32_t kRegControl = 0x00;
constexpr uint32_t kRegSetting = 0x04;
constexpr uint32_t kRegSectorErase = 0x18;
constexpr uint32_t kRegBlockErase = 0x1C;
constexpr uint32_t kRegPort = 0x20;
constexpr uint32_t kRegKoltStatus = 0x28;
constexpr uint32_t kSectorSize = 0x1000;
constexpr uint32_t kBlockSize = 0x10000;
constexpr uint8_t kCmdReadId = 0x9F;

}  // namespace

FlashController::FlashController(const SimConfig& cfg, const Ticks* now)
    : cfg_(cfg), now_(now), data_(cfg.flashSize, 0xFF) {}

bool FlashController::Busy() const {
    return busyForever_ || *now_ < busyUntil_;
}

void FlashController::StartBusy(uint32_t us) {
    if (cfg_.flashBusyForever) {
        busyForever_ = true;
    }
    busyUntil_ = *now_ + static_cast<Ticks>(us) * kTicksPerUs;
}

void FlashController::Erase(uint32_t offset, uint32_t size, uint32_t us) {
    offset &= ~(size - 1);
    if (offset >= data_.size()) {
        return;  // beyond the chip: the command is ignored
    }
    for (uint32_t i = 0; i < size && offset + i < data_.size(); ++i) {
        data_[offset + i] = 0xFF;
    }
    ++erases_;
    StartBusy(us);
}

BusResult FlashController::ReadWindow(uint32_t offset, unsigned size, uint32_t* value) {
    if (Busy()) {
        return BusResult::kNoAnswer;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        v |= static_cast<uint32_t>(data_[offset + i]) << (8 * i);
    }
    *value = v;
    return BusResult::kOk;
}

BusResult FlashController::WriteWindow(uint32_t offset, unsigned size, uint32_t value) {
    if (Busy()) {
        ++dropped_;
        return BusResult::kNoAnswer;
    }
    // NOR programming can only clear bits; erasing sets them again.
    for (unsigned i = 0; i < size; ++i) {
        data_[offset + i] &= static_cast<uint8_t>(value >> (8 * i));
    }
    ++programs_;
    StartBusy(cfg_.programUs);
    return BusResult::kOk;
}

BusResult FlashController::ReadRegister(uint32_t offset, unsigned size, uint32_t* value) {
    bool kolt = cfg_.chip == ChipKind::kKolt;
    switch (offset) {
        case kRegControl:
        case kRegSetting:
        case kRegSectorErase:
        case kRegBlockErase:
            if (size != 4) {
                return BusResult::kError;
            }
            *value = offset == kRegControl ? control_ : offset == kRegSetting ? setting_ : 0;
            return BusResult::kOk;
        case kRegPort: {
            if (size != 1) {
                return BusResult::kError;
            }
            if (Busy()) {
                return BusResult::kNoAnswer;
            }
            if (kolt && *now_ < xferUntil_) {
                *value = 0x00;  // the byte is still being clocked in
                return BusResult::kOk;
            }
            *value = portPos_ < portAnswer_.size() ? portAnswer_[portPos_++] : 0xFF;
            if (kolt) {
                xferUntil_ = *now_ + static_cast<Ticks>(cfg_.koltXferUs) * kTicksPerUs;
            }
            return BusResult::kOk;
        }
        case kRegKoltStatus:
            if (kolt) {
                *value = (*now_ >= xferUntil_ && !Busy()) ? 1 : 0;
                return BusResult::kOk;
            }
            break;
        default:
            break;
    }
    *value = 0;  // reserved
    return BusResult::kOk;
}

BusResult FlashController::WriteRegister(uint32_t offset, unsigned size, uint32_t value) {
    switch (offset) {
        case kRegControl:
        case kRegSetting:
        case kRegSectorErase:
        case kRegBlockErase:
            if (size != 4) {
                return BusResult::kError;
            }
            break;
        case kRegPort:
            if (size != 1) {
                return BusResult::kError;
            }
            break;
        default:
            return BusResult::kOk;  // reserved: ignored
    }
    if (offset == kRegControl) {
        control_ = value;
        return BusResult::kOk;
    }
    if (offset == kRegSetting) {
        setting_ = value;
        return BusResult::kOk;
    }
    if (Busy()) {
        ++dropped_;
        return BusResult::kNoAnswer;
    }
    if (offset == kRegSectorErase) {
        Erase(value, kSectorSize, cfg_.sectorEraseUs);
    } else if (offset == kRegBlockErase) {
        Erase(value, kBlockSize, cfg_.blockEraseUs);
    } else {
        portAnswer_.clear();
        portPos_ = 0;
        if ((value & 0xFF) == kCmdReadId) {
            if (cfg_.chip == ChipKind::kKolt) {
                portAnswer_.push_back(0xFF);  // clocked in while the command went out
            }
            portAnswer_.insert(portAnswer_.end(), cfg_.flashId, cfg_.flashId + 3);
        }
    }
    return BusResult::kOk;
}

}  // namespace sim
