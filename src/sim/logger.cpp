#include "sim/logger.h"

#include "log/log_layout.h"

namespace sim {

namespace {
// The block's one up-channel and one down-channel, and their fields.
constexpr uint32_t kUp = kLogChannelsOffset;
constexpr uint32_t kDown = kLogChannelsOffset + kLogChannelSize;
constexpr uint32_t kBuffer = kLogBufferField, kSize = kLogSizeField, kWrite = kLogWriteField,
                   kRead = kLogReadField, kFlags = kLogFlagsField, kDropped = kLogDroppedField;
static_assert(Logger::kBlockSize == kLogChannelsOffset + 2 * kLogChannelSize);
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
    SetWord(0, 0);  // the magic last, once the rest is laid
    SetWord(kLogUpCountOffset, 1);
    SetWord(kLogDownCountOffset, 1);
    for (uint32_t channel : {kUp, kDown}) {
        const bool up = channel == kUp;
        SetWord(channel + kBuffer, address_ + kBlockSize + (up ? 0 : kUpSize));
        SetWord(channel + kSize, up ? kUpSize : kDownSize);
        for (uint32_t field : {kWrite, kRead, kFlags, kDropped}) {
            SetWord(channel + field, 0);
        }
    }
    SetWord(4, kLogMagic1);
    SetWord(0, kLogMagic0);
}

// The firmware trusts its own block: it reads back only the offsets the host
// moves and the flags, keeping buffer and size as it laid them.
bool Logger::Put(const std::string& text) {
    const uint32_t w = Word(kUp + kWrite) % kUpSize;
    const uint32_t r = Word(kUp + kRead) % kUpSize;
    const uint32_t room = (r > w ? r - w : kUpSize - w + r) - 1;
    if (text.size() > room) {
        if (!(Word(kUp + kFlags) & kLogWaitFlag)) {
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

// Takes what arrived on the down-channel up to the end of one line, whose
// answer it makes: one answer waits at a time (it must fit the up-channel
// whole), the rest stays in the channel until it has gone out.
void Logger::Echo() {
    uint32_t r = Word(kDown + kRead) % kDownSize;
    const uint32_t w = Word(kDown + kWrite) % kDownSize;
    while (r != w && answer_.empty()) {
        uint32_t b = 0;
        bus_.Read(address_ + kBlockSize + kUpSize + r, 1, &b, true);
        r = (r + 1) % kDownSize;
        if (b == '\n') {
            answer_ = "got " + typed_ + "\n";
            typed_.clear();
        } else if (typed_.size() < 200) {
            typed_ += char(b);
        }
    }
    SetWord(kDown + kRead, r);
}

void Logger::Run(Ticks ticks) {
    ran_ += ticks;
    if (answer_.empty()) {
        Echo();
    }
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
