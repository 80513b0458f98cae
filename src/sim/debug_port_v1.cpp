#include "sim/debug_port_v1.h"

#include <cstring>

namespace sim {

namespace {

// Heads as fields (first shifted bit most significant).
constexpr uint32_t kHdrRegRead = 0b11100;
constexpr uint32_t kHdrRegWrite = 0b11101;
constexpr uint32_t kHdrByteWrite = 0b1011'0010;
constexpr uint32_t kHdrWordWrite = 0b1001'0010;
constexpr uint32_t kHdrByteRead = 0b1010'1000;
constexpr uint32_t kHdrWordRead = 0b1000'1000;
constexpr uint32_t kSelWord = 0b0000'1000;  // bits 8-15 with bit 12 set

// Shift positions at which a read must be answered.
constexpr uint64_t kRegisterHeadDone = 17;  // index and count are in
constexpr uint64_t kBusHeadDone = 52;       // address and count are in

constexpr uint8_t kCmdEnterDebug = 0x00;
constexpr uint8_t kCmdExitDebug = 0x18;
constexpr uint8_t kCmdHalt = 0x29;
constexpr uint8_t kCmdResume = 0x39;
constexpr uint8_t kCmdStep = 0x25;

}  // namespace

void DebugPortV1::Capture() {
    const size_t words = pos_ / 64 + 1;
    const size_t clear = words < kMaxBits / 64 ? words : kMaxBits / 64;
    std::memset(in_, 0, sizeof(uint64_t) * clear);
    std::memset(out_, 0, sizeof out_);
    pos_ = 0;
}

void DebugPortV1::ShiftBit(bool tdi) {
    if (pos_ < kMaxBits && tdi) {
        in_[pos_ >> 6] |= uint64_t{1} << (pos_ & 63);
    }
    ++pos_;
    if (pos_ == kRegisterHeadDone || pos_ == kBusHeadDone) {
        Event();
    }
}

uint8_t DebugPortV1::ShiftByte(uint8_t tdi) {
    uint8_t tdo = 0;
    for (int i = 0; i < 8; ++i) {
        tdo |= static_cast<uint8_t>(Tdo() << i);
        ShiftBit((tdi >> i) & 1);
    }
    return tdo;
}

void DebugPortV1::Unshift(uint64_t n) {
    n = n < pos_ ? n : pos_;
    for (uint64_t p = pos_ - n; p < pos_ && p < kMaxBits; ++p) {
        in_[p >> 6] &= ~(uint64_t{1} << (p & 63));
    }
    pos_ -= n;
}

uint32_t DebugPortV1::Field(uint32_t start, uint32_t width) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t p = start + i;
        v = (v << 1) | (p < kMaxBits && Bit(in_, p) ? 1u : 0u);
    }
    return v;
}

void DebugPortV1::Put(uint32_t start, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t p = start + i;
        if (p >= kMaxBits) {
            return;
        }
        const uint64_t bit = uint64_t{1} << (p & 63);
        if ((value >> (width - 1 - i)) & 1) {
            out_[p >> 6] |= bit;
        } else {
            out_[p >> 6] &= ~bit;
        }
    }
}

// Reads answer as soon as their head is in: registers from bit 18 on, bus
// elements from bit 63 (bytes) or 87 (words) on.
void DebugPortV1::Event() {
    if (pos_ == kRegisterHeadDone) {
        if (Field(0, 5) == kHdrRegRead && debugMode_) {
            const uint32_t first = Field(5, 8);
            const uint32_t count = Field(13, 4);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t index = first + k;
                Put(18 + 32 * k, 32, index <= 255 ? unit_.Read(index) : 0);
            }
        }
        return;
    }
    const uint32_t head = Field(0, 8);
    const uint32_t sel = Field(8, 8);
    const bool bytes = head == kHdrByteRead && sel == 0;
    const bool words = head == kHdrWordRead && sel == kSelWord;
    if (!bytes && !words) {
        return;
    }
    const uint32_t address = Field(16, 32);
    const uint32_t count = Field(48, 4);
    const unsigned size = bytes ? 1 : 4;
    cpu_.CatchUp();  // the running program's stores up to this TCK are in RAM
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t value = 0;
        if (bus_.Read(address + size * k, size, &value, false) != BusResult::kOk) {
            value = 0;
        }
        if (bytes) {
            Put(63 + 10 * k, 8, value);
        } else {
            Put(87 + 34 * k, 32, value);
        }
    }
}

bool DebugPortV1::Command(uint32_t bits, uint8_t code) {
    if (bits == 5 && code == kCmdEnterDebug) {
        debugMode_ = true;
        return true;
    }
    if (bits == 5 && code == kCmdExitDebug) {
        debugMode_ = false;
        unit_.Leave();
        return true;
    }
    if (bits != 6 || !debugMode_ || !unit_.runControlEnabled()) {
        return false;
    }
    switch (code) {
        case kCmdHalt:
            cpu_.Halt();
            return true;
        case kCmdResume:
            cpu_.Resume();
            return true;
        case kCmdStep:
            cpu_.Step();
            return true;
        default:
            return false;
    }
}

bool DebugPortV1::Frame(uint64_t len) {
    if (len < 17 || len > kMaxBits || !Bit(in_, len - 1)) {
        return false;  // every frame ends with a 1
    }
    if (Field(0, 5) == kHdrRegRead) {
        return debugMode_ && len == 32 * Field(13, 4) + 19;
    }
    if (Field(0, 5) == kHdrRegWrite) {
        if (!debugMode_ || len != 51 || Field(13, 4) != 1 || Bit(in_, 49)) {
            return false;
        }
        unit_.Write(Field(5, 8), Field(17, 32));
        return true;
    }
    if (len < kBusHeadDone) {
        return false;
    }
    cpu_.CatchUp();  // a bus write lands after what the program did until now
    const uint32_t head = Field(0, 8);
    const uint32_t sel = Field(8, 8);
    const uint32_t address = Field(16, 32);
    const uint32_t count = Field(48, 4);
    if (head == kHdrByteWrite && sel == 0) {
        if (len != 69 || count != 0 || Field(60, 8) != 0) {
            return false;
        }
        bus_.Write(address, 1, Field(52, 8), false);
        return true;
    }
    if (head == kHdrWordWrite && sel == kSelWord) {
        if (len != 117 || count != 0 || Field(84, 32) != 0) {
            return false;
        }
        bus_.Write(address, 4, Field(52, 32), false);
        return true;
    }
    if (head == kHdrByteRead && sel == 0) {
        return count >= 1 && len == 10 * count + 61;
    }
    if (head == kHdrWordRead && sel == kSelWord) {
        return count >= 1 && len == 34 * count + 85;
    }
    return false;
}

void DebugPortV1::Update() {
    bool ok;
    if (pos_ == 5 || pos_ == 6) {
        ok = Command(static_cast<uint32_t>(pos_), static_cast<uint8_t>(in_[0] & 0x3F));
    } else {
        ok = Frame(pos_);
    }
    if (ok) {
        ++known_;
    } else {
        ++unknown_;
    }
}

}  // namespace sim
