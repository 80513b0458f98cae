#include "sim/logger.h"

namespace sim {

namespace {
// Field offsets of the control block (target/wexel_log.h).
constexpr uint32_t kUp = 16;
constexpr uint32_t kDown = 16 + 24;
constexpr uint32_t kBuffer = 0, kSize = 4, kWrite = 8, kRead = 12, kFlags = 16, kDropped = 20;
constexpr uint32_t kWaitFlag = 1;
}  // namespace

Logger::Logger(Bus& bus, uint32_t address, uint32_t linesPerSecond)
    : bus_(bus), address_(address), period_(kTicksPerUs * 1000000 / linesPerSecond) {
    if (period_ == 0) {
        period_ = 1;
    }
}

uint32_t Logger::Word(uint32_t offset) {
    uint32_t v = 0;
    bus_.Read(address_ + offset, 4, &v, true);
    return v;
}

void Logger::SetWord(uint32_t offset, uint32_t value) {
    bus_.Write(address_ + offset, 4, value, true);
}

void Logger::Init() {
    SetWord(0, 0);
    SetWord(8, 1);
    SetWord(12, 1);
    for (uint32_t channel : {kUp, kDown}) {
        const bool up = channel == kUp;
        SetWord(channel + kBuffer, address_ + kBlockSize + (up ? 0 : kUpSize));
        SetWord(channel + kSize, up ? kUpSize : kDownSize);
        for (uint32_t field : {kWrite, kRead, kFlags, kDropped}) {
            SetWord(channel + field, 0);
        }
    }
    SetWord(4, 0x676F4C6C);
    SetWord(0, 0x65786557);
}

// The firmware trusts its own block: it reads back only the offsets the host
// moves and the flags, keeping buffer and size as it laid them.
bool Logger::Put(const std::string& text) {
    const uint32_t w = Word(kUp + kWrite) % kUpSize;
    const uint32_t r = Word(kUp + kRead) % kUpSize;
    const uint32_t room = (r > w ? r - w : kUpSize - w + r) - 1;
    if (text.size() > room) {
        if (!(Word(kUp + kFlags) & kWaitFlag)) {
            SetWord(kUp + kDropped, Word(kUp + kDropped) + uint32_t(text.size()));
            return true;  // dropped: the program goes on
        }
        return false;
    }
    uint32_t at = w;
    for (char c : text) {
        bus_.Write(address_ + kBlockSize + at, 1, uint8_t(c), true);
        at = (at + 1) % kUpSize;
    }
    SetWord(kUp + kWrite, at);
    ++written_;
    return true;
}

void Logger::Echo() {
    uint32_t r = Word(kDown + kRead) % kDownSize;
    const uint32_t w = Word(kDown + kWrite) % kDownSize;
    while (r != w) {
        uint32_t b = 0;
        bus_.Read(address_ + kBlockSize + kUpSize + r, 1, &b, true);
        r = (r + 1) % kDownSize;
        if (b == '\n') {
            answer_ += "got " + typed_ + "\n";
            typed_.clear();
        } else if (typed_.size() < 200) {
            typed_ += char(b);
        }
    }
    SetWord(kDown + kRead, r);
}

void Logger::Run(Ticks ticks) {
    ran_ += ticks;
    Echo();
    if (!answer_.empty()) {
        if (!Put(answer_)) {
            return;  // waiting for the host
        }
        answer_.clear();
    }
    while (next_ * period_ <= ran_) {
        if (!Put("tick " + std::to_string(next_) + "\n")) {
            return;
        }
        ++next_;
    }
}

}  // namespace sim
