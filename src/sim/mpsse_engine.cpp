#include "sim/mpsse_engine.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Shift-command bits (bit 7 clear).
constexpr uint8_t kOutFalling = 0x01;
constexpr uint8_t kBitMode = 0x02;
constexpr uint8_t kInFalling = 0x04;
constexpr uint8_t kLsbFirst = 0x08;
constexpr uint8_t kWriteTdi = 0x10;
constexpr uint8_t kReadTdo = 0x20;
constexpr uint8_t kWriteTms = 0x40;

// Low pins (ADBUS).
constexpr uint8_t kPinTck = 0x01;
constexpr uint8_t kPinTdi = 0x02;
constexpr uint8_t kPinTdo = 0x04;
constexpr uint8_t kPinTms = 0x08;

constexpr size_t kPacketPayload = 510;  // 512-byte packet less 2 status bytes

bool IsByteWrite(uint8_t op) {
    return !(op & 0x80) && !(op & (kBitMode | kWriteTms)) && (op & kWriteTdi);
}

}  // namespace

MpsseEngine::MpsseEngine(Board* board, SimCounters* counters)
    : board_(board), counters_(counters), now_(board ? board->clock() : &localClock_) {
    Reset();
}

void MpsseEngine::Reset() {
    p_ = Parse{};
    answer_.clear();
    head_ = 0;
    sent_ = 0;
    lowValue_ = lowDir_ = highValue_ = highDir_ = 0;
    divisor_ = 0;
    divideBy5_ = true;
    threePhase_ = false;
    adaptive_ = false;
    loopback_ = false;
    stalled_ = false;
    readShift_ = 0;
    UpdatePeriod();
}

void MpsseEngine::UpdatePeriod() {
    Ticks perStep = divideBy5_ ? 10 : 2;  // 60 MHz ticks per (N+1): 12 / 60 MHz base
    if (threePhase_) {
        perStep = perStep * 3 / 2;
    }
    period_ = perStep * (static_cast<Ticks>(divisor_) + 1);
}

bool MpsseEngine::ValidShift(uint8_t op) {
    if ((op & 0x80) || !(op & (kWriteTdi | kReadTdo | kWriteTms))) {
        return false;
    }
    if (op & kWriteTms) {
        return (op & (kBitMode | kLsbFirst)) == (kBitMode | kLsbFirst) && !(op & kWriteTdi);
    }
    return true;
}

unsigned MpsseEngine::ArgBytes(uint8_t op) {
    if (!(op & 0x80)) {
        if (!ValidShift(op)) {
            return 0;
        }
        if (op & kWriteTms) {
            return 2;
        }
        if (op & kBitMode) {
            return (op & kWriteTdi) ? 2 : 1;
        }
        return 2;
    }
    switch (op) {
        case 0x80:
        case 0x82:
        case 0x86:
        case 0x8F:
            return 2;
        case 0x8E:
            return 1;
        default:
            return 0;
    }
}

void MpsseEngine::Feed(const uint8_t* data, size_t n) {
    size_t i = 0;
    while (i < n && !stalled_) {
        if (!p_.inCommand) {
            Start(data[i++]);
        } else if (p_.have < p_.need) {
            p_.args[p_.have++] = data[i++];
            if (p_.have == p_.need) {
                Execute();
            }
        } else {
            size_t take = std::min<size_t>(n - i, p_.dataLeft);
            ShiftDataBytes(data + i, take);
            i += take;
            p_.dataLeft -= static_cast<uint32_t>(take);
            if (p_.dataLeft == 0) {
                p_.inCommand = false;
            }
        }
    }
}

bool MpsseEngine::ContainsCommand(const uint8_t* data, size_t n, uint8_t op) const {
    Parse q = p_;
    size_t i = 0;
    while (i < n && !stalled_) {
        if (!q.inCommand) {
            uint8_t c = data[i++];
            if (c == op) {
                return true;
            }
            q = Parse{};
            q.op = c;
            q.need = static_cast<uint8_t>(ArgBytes(c));
            q.inCommand = q.need != 0;
        } else if (q.have < q.need) {
            q.args[q.have++] = data[i++];
            if (q.have == q.need) {
                if (IsByteWrite(q.op)) {
                    q.dataLeft = (q.args[0] | (q.args[1] << 8)) + 1u;
                } else {
                    q.inCommand = false;
                }
            }
        } else {
            size_t take = std::min<size_t>(n - i, q.dataLeft);
            i += take;
            q.dataLeft -= static_cast<uint32_t>(take);
            if (q.dataLeft == 0) {
                q.inCommand = false;
            }
        }
    }
    return false;
}

void MpsseEngine::Start(uint8_t op) {
    p_ = Parse{};
    p_.op = op;
    p_.inCommand = true;
    p_.need = static_cast<uint8_t>(ArgBytes(op));
    if (p_.need == 0) {
        Execute();
    }
}

void MpsseEngine::Answer(uint8_t b) {
    answer_.push_back(b);
    while (answer_.size() - sent_ >= kPacketPayload) {
        sent_ += kPacketPayload;  // a full packet goes out by itself
    }
    counters_->maxUnreadAnswer = std::max<uint64_t>(counters_->maxUnreadAnswer, Available());
}

void MpsseEngine::Bad(uint8_t op) {
    ++counters_->badCommands;
    Answer(0xFA);
    Answer(op);
}

size_t MpsseEngine::Take(uint8_t* out, size_t n) {
    size_t k = std::min(n, Available());
    if (k == 0) {
        return 0;
    }
    std::memcpy(out, answer_.data() + head_, k);
    head_ += k;
    sent_ = std::max(sent_, head_);
    if (head_ == answer_.size()) {
        answer_.clear();
        head_ = sent_ = 0;
    } else if (head_ > 65536 && head_ * 2 > answer_.size()) {
        answer_.erase(answer_.begin(), answer_.begin() + static_cast<std::ptrdiff_t>(head_));
        sent_ -= head_;
        head_ = 0;
    }
    return k;
}

bool MpsseEngine::TapTdo() const {
    return board_ == nullptr || board_->chain().Tdo();
}

void MpsseEngine::Clocks(uint64_t n) {
    counters_->tckCycles += n;
    *now_ += n * period_;
}

// One TCK period. TDI/TMS set up on the falling edge reach the TAP at the
// next rising edge; set up on the rising edge (bit 0 clear) the TAP still
// samples the old level. Undriven TMS/TDI read high (pull-ups).
bool MpsseEngine::ClockOne(uint8_t op, bool tms, bool tdi) {
    bool oldTdi = lowValue_ & kPinTdi;
    bool oldTms = lowValue_ & kPinTms;
    lowValue_ = static_cast<uint8_t>((lowValue_ & ~(kPinTdi | kPinTms)) | (tdi ? kPinTdi : 0) |
                                     (tms ? kPinTms : 0));
    bool late = !(op & kOutFalling);
    bool tdiSeen = (lowDir_ & kPinTdi) ? (late ? oldTdi : tdi) : true;
    bool tmsSeen = (lowDir_ & kPinTms) ? (late ? oldTms : tms) : true;
    bool sample = false;
    if (!(op & kInFalling)) {
        sample = loopback_ ? tdi : TapTdo();
    }
    if (board_ != nullptr && (lowDir_ & kPinTck)) {
        board_->chain().Clock(tmsSeen, tdiSeen);
    }
    if (op & kInFalling) {
        sample = loopback_ ? tdi : TapTdo();
    }
    Clocks(1);
    return sample;
}

uint8_t MpsseEngine::ShiftByteSlow(uint8_t op, uint8_t tdi, unsigned bits) {
    if (FastPath(op)) {
        uint8_t tdo = board_->chain().ShiftDrBits(tdi, bits);
        readShift_ =
            static_cast<uint8_t>((bits < 8 ? readShift_ >> bits : 0) | (tdo << (8 - bits)));
        Clocks(bits);
        lowValue_ = static_cast<uint8_t>((lowValue_ & ~kPinTdi) |
                                         (((tdi >> (bits - 1)) & 1) ? kPinTdi : 0));
        return readShift_;
    }
    bool tms = lowValue_ & kPinTms;
    for (unsigned i = 0; i < bits; ++i) {
        bool bit = (op & kLsbFirst) ? (tdi >> i) & 1 : (tdi >> (7 - i)) & 1;
        bool tdo = ClockOne(op, tms, bit);
        if (op & kLsbFirst) {
            readShift_ = static_cast<uint8_t>((readShift_ >> 1) | (tdo ? 0x80 : 0));
        } else {
            readShift_ = static_cast<uint8_t>((readShift_ << 1) | (tdo ? 1 : 0));
        }
    }
    return readShift_;
}

bool MpsseEngine::FastPath(uint8_t op) const {
    constexpr uint8_t kJtagPins = kPinTck | kPinTdi | kPinTms;
    return board_ != nullptr && !loopback_ && (op & (kLsbFirst | kInFalling)) == kLsbFirst &&
           (!(op & kWriteTdi) || (op & kOutFalling)) && (lowDir_ & kJtagPins) == kJtagPins &&
           !(lowValue_ & kPinTms) && board_->chain().state() == TapState::kShiftDr;
}

void MpsseEngine::ShiftDataBytes(const uint8_t* data, size_t n) {
    uint8_t op = p_.op;
    bool read = op & kReadTdo;
    if (n == 0) {
        return;
    }
    if (FastPath(op)) {
        JtagChain& tap = board_->chain();
        for (size_t i = 0; i < n; ++i) {
            uint8_t tdo = tap.ShiftDrByte(data[i]);
            if (read) {
                Answer(tdo);
            }
        }
        readShift_ = read ? answer_.back() : readShift_;
        Clocks(8 * static_cast<uint64_t>(n));
        lowValue_ =
            static_cast<uint8_t>((lowValue_ & ~kPinTdi) | ((data[n - 1] & 0x80) ? kPinTdi : 0));
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t tdo = ShiftByteSlow(op, data[i], 8);
        if (read) {
            Answer(tdo);
        }
    }
}

void MpsseEngine::ShiftReadOnlyBytes(uint32_t n) {
    uint8_t chunk[256];
    std::memset(chunk, (lowValue_ & kPinTdi) ? 0xFF : 0x00, sizeof chunk);
    while (n > 0 && !stalled_) {
        uint32_t k = std::min<uint32_t>(n, sizeof chunk);
        ShiftDataBytes(chunk, k);
        n -= k;
    }
}

// Runs the command in p_ once its argument bytes are in. Shift commands have
// bit 7 clear; everything else is a control command.
void MpsseEngine::Execute() {
    uint8_t op = p_.op;
    p_.inCommand = false;
    bool clocking = (!(op & 0x80) && ValidShift(op)) || op == 0x8E || op == 0x8F;
    if (clocking && adaptive_) {
        // Adaptive clocking waits for RTCK, which this board never returns.
        stalled_ = true;
        ++counters_->violations;
        return;
    }
    if (op & 0x80) {
        ExecuteControl(op);
    } else {
        ExecuteShift(op);
    }
}

void MpsseEngine::ExecuteShift(uint8_t op) {
    if (!ValidShift(op)) {
        Bad(op);
    } else if (op & kWriteTms) {
        ShiftTms(op);
    } else if (op & kBitMode) {
        ShiftBits(op);
    } else {
        StartByteShift(op);
    }
}

// 0x4A/0x4B/0x6A/0x6B...: up to 7 TMS bits from args[1], LSB first, with
// bit 7 of args[1] held on TDI throughout.
void MpsseEngine::ShiftTms(uint8_t op) {
    unsigned bits = (p_.args[0] & 7u) + 1;
    if (p_.args[0] > 6) {
        ++counters_->violations;  // more than 7 TMS bits
    }
    uint8_t v = p_.args[1];
    bool tdi = v & 0x80;
    for (unsigned i = 0; i < bits; ++i) {
        bool tdo = ClockOne(op, (v >> i) & 1, tdi);
        readShift_ = static_cast<uint8_t>((readShift_ >> 1) | (tdo ? 0x80 : 0));
    }
    if (op & kReadTdo) {
        Answer(readShift_);
    }
}

// 1-8 TDI bits; a read-only command holds TDI at its current level.
void MpsseEngine::ShiftBits(uint8_t op) {
    unsigned bits = (p_.args[0] & 7u) + 1;
    uint8_t tdi = (op & kWriteTdi) ? p_.args[1] : ((lowValue_ & kPinTdi) ? 0xFF : 0x00);
    uint8_t r = ShiftByteSlow(op, tdi, bits);
    if (op & kReadTdo) {
        Answer(r);
    }
}

// 1-65536 bytes. A write's data bytes follow in the stream (Feed shifts them
// as they arrive); a read-only command has no data and shifts at once.
void MpsseEngine::StartByteShift(uint8_t op) {
    uint32_t count = (p_.args[0] | (p_.args[1] << 8)) + 1u;
    if (op & kWriteTdi) {
        p_.inCommand = true;
        p_.dataLeft = count;
    } else {
        ShiftReadOnlyBytes(count);
    }
}

void MpsseEngine::ExecuteControl(uint8_t op) {
    switch (op) {
        case 0x80:
            lowValue_ = p_.args[0];
            lowDir_ = p_.args[1];
            return;
        case 0x81: {
            uint8_t in = static_cast<uint8_t>(~lowDir_);
            uint8_t level = static_cast<uint8_t>((in & ~kPinTdo) | (TapTdo() ? kPinTdo : 0));
            Answer(static_cast<uint8_t>((lowValue_ & lowDir_) | (level & in)));
            return;
        }
        case 0x82:
            highValue_ = p_.args[0];
            highDir_ = p_.args[1];
            return;
        case 0x83:
            Answer(static_cast<uint8_t>((highValue_ & highDir_) | ~highDir_));
            return;
        case 0x84:
            loopback_ = true;
            return;
        case 0x85:
            loopback_ = false;
            return;
        case 0x86:
            divisor_ = static_cast<uint16_t>(p_.args[0] | (p_.args[1] << 8));
            UpdatePeriod();
            return;
        case 0x87:
            SendAll();
            return;
        case 0x8A:
        case 0x8B:
            divideBy5_ = op == 0x8B;
            UpdatePeriod();
            return;
        case 0x8C:
        case 0x8D:
            threePhase_ = op == 0x8C;
            UpdatePeriod();
            return;
        case 0x8E:
            ClockWithoutData((p_.args[0] & 7u) + 1u);
            return;
        case 0x8F:
            ClockWithoutData(((p_.args[0] | (p_.args[1] << 8)) + 1u) * 8ull);
            return;
        case 0x96:
        case 0x97:
            adaptive_ = op == 0x96;
            return;
        default:
            Bad(op);
            return;
    }
}

// 0x8E/0x8F: n TCK cycles with TMS and TDI held. When nothing would move
// (TCK not driven, or a state other than Shift-xR that TMS keeps) only time
// passes, so an idle run of up to 524288 clocks costs one addition.
void MpsseEngine::ClockWithoutData(uint64_t n) {
    bool tms = lowValue_ & kPinTms;
    bool tdi = lowValue_ & kPinTdi;
    bool tmsSeen = (lowDir_ & kPinTms) ? tms : true;
    TapState s = board_ ? board_->chain().state() : TapState::kTestLogicReset;
    bool shifting = s == TapState::kShiftDr || s == TapState::kShiftIr;
    if (board_ == nullptr || !(lowDir_ & kPinTck) || (!shifting && NextTapState(s, tmsSeen) == s)) {
        Clocks(n);  // the TAP stays where it is
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        ClockOne(kOutFalling, tms, tdi);
    }
}

}  // namespace sim
