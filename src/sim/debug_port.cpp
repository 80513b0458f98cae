#include "sim/debug_port.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kHdrRegRead = 0x07;
constexpr uint8_t kHdrRegWrite = 0x17;
constexpr uint8_t kHdrByteWrite = 0x4D;
constexpr uint8_t kHdrHalfWrite = 0x45;
constexpr uint8_t kHdrWordWrite = 0x49;
constexpr uint8_t kHdrByteRead = 0x15;
constexpr uint8_t kHdrHalfRead = 0x19;
constexpr uint8_t kHdrWordRead = 0x11;
// Bits 8-15 as a field (bit 8 most significant): bit 15 -> 0x01, bit 12 -> 0x08.
constexpr uint32_t kSel15 = 0x01;
constexpr uint32_t kSel12 = 0x08;

constexpr uint8_t kCmdEnterDebug = 0x00;
constexpr uint8_t kCmdReset = 0x01;
constexpr uint8_t kCmdHalt = 0x09;
constexpr uint8_t kCmdResume = 0x19;
constexpr uint8_t kCmdStep = 0x05;

constexpr uint64_t kNever = ~uint64_t{0};
constexpr uint32_t kEventRegisterHeader = 24;  // index and count are in
constexpr uint32_t kEventBusHeader = 56;       // address and count are in

}  // namespace

DebugPort::DebugPort(const SimConfig& cfg, Cpu& cpu, DebugUnit& unit, Bus& bus)
    : cfg_(cfg),
      cpu_(cpu),
      unit_(unit),
      bus_(bus),
      exitCode_(ChipGeneration(cfg.chip) == 3 ? 0x08 : 0x18) {}

void DebugPort::Capture() {
    // Clear only what the last scan touched: commands are short and frequent.
    uint64_t inWords = (pos_ + 63) / 64;
    std::memset(in_, 0, sizeof(uint64_t) * (inWords < kMaxBits / 64 ? inWords : kMaxBits / 64));
    std::memset(out_, 0, sizeof(uint64_t) * outDirty_);
    outDirty_ = 0;
    pos_ = 0;
    readCount_ = 0;
    nextEvent_ = kEventRegisterHeader;
}

uint8_t DebugPort::ShiftByte(uint8_t tdi) {
    // A byte that ends at or before the next event moves as a whole; one that
    // crosses it goes bit by bit, so the event acts before its later bits leave.
    if (nextEvent_ < pos_ + 8) {
        uint8_t tdo = 0;
        for (int i = 0; i < 8; ++i) {
            tdo |= static_cast<uint8_t>(Tdo() << i);
            ShiftBit((tdi >> i) & 1);
        }
        return tdo;
    }
    uint8_t tdo = 0;
    if (pos_ + 8 <= kMaxBits) {
        uint32_t w = static_cast<uint32_t>(pos_ >> 6);
        uint32_t b = static_cast<uint32_t>(pos_ & 63);
        uint64_t o = out_[w] >> b;
        if (b > 56) {
            o |= out_[w + 1] << (64 - b);
        }
        tdo = static_cast<uint8_t>(o);
        in_[w] |= static_cast<uint64_t>(tdi) << b;
        if (b > 56) {
            in_[w + 1] |= static_cast<uint64_t>(tdi) >> (64 - b);
        }
    } else if (pos_ < kMaxBits) {
        for (int i = 0; i < 8; ++i) {
            uint64_t p = pos_ + i;
            if (p < kMaxBits) {
                tdo |= static_cast<uint8_t>(((out_[p >> 6] >> (p & 63)) & 1) << i);
                if ((tdi >> i) & 1) {
                    in_[p >> 6] |= uint64_t{1} << (p & 63);
                }
            }
        }
    }
    pos_ += 8;
    if (pos_ == nextEvent_) {
        Event();
    }
    return tdo;
}

void DebugPort::Unshift(uint64_t n) {
    n = n < pos_ ? n : pos_;
    for (uint64_t p = pos_ - n; p < pos_ && p < kMaxBits; ++p) {
        in_[p >> 6] &= ~(uint64_t{1} << (p & 63));
    }
    pos_ -= n;
}

uint32_t DebugPort::Field(uint32_t start, uint32_t width) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t p = start + i;
        v = (v << 1) | static_cast<uint32_t>((in_[p >> 6] >> (p & 63)) & 1);
    }
    return v;
}

void DebugPort::Put(uint32_t start, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t p = start + i;
        if (p >= kMaxBits) {
            return;
        }
        uint64_t bit = uint64_t{1} << (p & 63);
        if ((p >> 6) >= outDirty_) {
            outDirty_ = (p >> 6) + 1;
        }
        if ((value >> (width - 1 - i)) & 1) {
            out_[p >> 6] |= bit;
        } else {
            out_[p >> 6] &= ~bit;
        }
    }
}

bool DebugPort::BusReadHeader(unsigned* stride, unsigned* size) const {
    uint8_t h = static_cast<uint8_t>(in_[0]);
    uint32_t sel = Field(8, 8);
    if ((h == kHdrByteRead || h == kHdrHalfRead) && sel == kSel15) {
        *stride = 16;
        *size = 1;
    } else if (h == kHdrWordRead && sel == (kSel12 | kSel15)) {
        *stride = 40;
        *size = 4;
    } else {
        return false;
    }
    return Field(48, 4) == 0;
}

void DebugPort::Event() {
    uint8_t h = static_cast<uint8_t>(in_[0]);
    if (pos_ == kEventRegisterHeader) {
        nextEvent_ = kEventBusHeader;
        if (h == kHdrRegRead && debugMode_) {
            uint32_t first = Field(8, 8);
            uint32_t count = Field(16, 8) + 1;
            if (count <= 16) {
                for (uint32_t k = 0; k < count; ++k) {
                    uint32_t index = first + k;
                    Put(25 + 32 * k, 32, index <= 255 ? unit_.Read(index) : 0);
                }
            }
        }
        return;
    }
    if (pos_ == kEventBusHeader) {
        nextEvent_ = kNever;
        unsigned stride, size;
        if (BusReadHeader(&stride, &size)) {
            readStride_ = stride;
            readSize_ = size;
            readCount_ = Field(52, 4) + 1;
            readAddress_ = Field(16, 32);
            readNext_ = 0;
            nextEvent_ = 94;
        }
        return;
    }
    ReadElement();
}

// Element k is fetched when TDO bit 94+s*k is due: acknowledgement there,
// the data from bit 96+s*k on.
void DebugPort::ReadElement() {
    unsigned k = readNext_++;
    uint32_t address = readAddress_ + k * readSize_;
    uint32_t value = 0;
    cpu_.CatchUp();  // the running program's stores up to this TCK are in RAM
    BusResult r = bus_.Read(address, readSize_, &value, false);
    uint32_t ack = r == BusResult::kOk ? 0x1 : r == BusResult::kError ? 0x2 : 0x0;
    if (cfg_.badAck) {
        ack = 0x3;
    }
    uint32_t at = 94 + readStride_ * k;
    Put(at, 2, ack);
    Put(at + 2, 8 * readSize_, r == BusResult::kOk ? value : 0);
    nextEvent_ = readNext_ < readCount_ ? pos_ + readStride_ : kNever;
}

bool DebugPort::Command(uint8_t code) {
    if (code == kCmdEnterDebug) {
        debugMode_ = true;
    } else if (code == exitCode_) {
        debugMode_ = false;
    } else if (code == kCmdReset) {
        cpu_.Reset();
    } else if (code == kCmdHalt && debugMode_) {
        cpu_.Halt();
    } else if (code == kCmdResume && debugMode_) {
        cpu_.Resume();
    } else if (code == kCmdStep && debugMode_) {
        cpu_.Step();
    } else {
        return false;
    }
    return true;
}

void DebugPort::Update() {
    uint64_t len = pos_;
    cpu_.CatchUp();  // a bus write lands after what the program did until now
    uint8_t h = static_cast<uint8_t>(in_[0]);
    bool ok = false;
    if (len == 8) {
        ok = Command(h);
    } else if (len > kMaxBits) {
        ok = false;
    } else if (h == kHdrRegRead) {
        uint32_t count = Field(16, 8) + 1;
        ok = debugMode_ && count <= 16 && len == 32 * count + 25;
    } else if (h == kHdrRegWrite) {
        ok = debugMode_ && len == 57 && Field(16, 8) == 0;
        if (ok) {
            unit_.Write(Field(8, 8), Field(24, 32));
        }
    } else if (h == kHdrByteWrite || h == kHdrHalfWrite) {
        ok = len == 64 && Field(8, 8) == 0 && Field(48, 8) == 0;
        if (ok) {
            bus_.Write(Field(16, 32), 1, Field(56, 8), false);
        }
    } else if (h == kHdrWordWrite) {
        uint32_t sel = Field(8, 8);
        uint32_t address = Field(16, 32);
        if (sel == kSel12) {
            ok = len == 88 && Field(48, 8) == 0;
            if (ok) {
                bus_.Write(address, 4, Field(56, 32), false);
            }
        } else if (sel == (kSel12 | kSel15) && Field(48, 4) == 0) {
            uint32_t count = Field(52, 4) + 1;
            ok = len == 32 * count + 56;
            for (uint32_t k = 0; ok && k < count; ++k) {
                bus_.Write(address + 4 * k, 4, Field(56 + 32 * k, 32), false);
            }
        }
    } else {
        unsigned stride, size;
        if (len >= 56 && BusReadHeader(&stride, &size)) {
            ok = len == stride * (Field(52, 4) + 1) + 88;
        }
    }
    if (ok) {
        ++known_;
    } else {
        ++unknown_;
    }
}

}  // namespace sim
