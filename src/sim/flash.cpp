#include "sim/bus.h"

namespace sim {

namespace {

constexpr uint32_t kRegControl = kFlashCtrlControl;
constexpr uint32_t kRegSetting = kFlashCtrlSetting;
constexpr uint32_t kRegSectorErase = kFlashCtrlSectorErase;
constexpr uint32_t kRegBlockErase = kFlashCtrlBlockErase;
constexpr uint32_t kRegPort = kFlashCtrlDataPort;
constexpr uint32_t kRegPortStatus = kFlashCtrlStatus;
// What the port answers once the ID is out, and first on a status-paced
// port (the byte clocked in while the command went out).
constexpr uint8_t kIdleByte = 0xFF;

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
    const bool paced = cfg_.chip->spiIdRead == SpiIdRead::kStatusPaced;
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
            if (paced && *now_ < xferUntil_) {
                *value = 0x00;  // the byte is still being clocked in
                return BusResult::kOk;
            }
            *value = portPos_ < portAnswer_.size() ? portAnswer_[portPos_++] : kIdleByte;
            if (paced) {
                xferUntil_ = *now_ + static_cast<Ticks>(cfg_.koltXferUs) * kTicksPerUs;
            }
            return BusResult::kOk;
        }
        case kRegPortStatus:
            if (paced) {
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
        Erase(value, cfg_.sectorSize, cfg_.sectorEraseUs);
    } else if (offset == kRegBlockErase) {
        Erase(value, cfg_.blockSize, cfg_.blockEraseUs);
    } else {
        portAnswer_.clear();
        portPos_ = 0;
        if ((value & 0xFF) == kSpiReadIdCommand) {
            if (cfg_.chip->spiIdRead == SpiIdRead::kStatusPaced) {
                portAnswer_.push_back(kIdleByte);  // clocked in while the command went out
            }
            portAnswer_.insert(portAnswer_.end(), cfg_.flashId, cfg_.flashId + 3);
        }
    }
    return BusResult::kOk;
}

}  // namespace sim
