// The simulated board's firmware log (`logger=ADDRESS[:LINES_PER_SECOND]`):
// while the processor runs, a program writes lines "tick N" through a log
// control block at ADDRESS (the layout of target/wexel_log.h: one up-channel
// of kUpSize bytes, one down-channel of kDownSize, the buffers right after
// the block), dropping a line that does not fit unless the up-channel's wait
// flag is set, when it waits for the host. Each line that arrives on its
// down-channel is answered with a line "got TEXT".
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus.h"

namespace sim {

class Logger {
public:
    static constexpr uint32_t kBlockSize = 64;  // header and two channel descriptors
    static constexpr uint32_t kUpSize = 256;
    static constexpr uint32_t kDownSize = 64;
    static constexpr uint32_t kSpan = kBlockSize + kUpSize + kDownSize;

    Logger(Bus& bus, uint32_t address, uint32_t linesPerSecond);
    // Lays the control block into RAM, as the firmware's start would.
    void Init();
    // The processor ran for ticks more: the lines due by then are written.
    void Run(Ticks ticks);

    uint64_t linesWritten() const { return written_; }

private:
    uint32_t Word(uint32_t offset);
    void SetWord(uint32_t offset, uint32_t value);
    // Puts text into the up-channel whole; false when it does not fit.
    bool Put(const std::string& text);
    void Echo();

    Bus& bus_;
    uint32_t address_;
    Ticks period_;
    Ticks ran_ = 0;
    uint64_t next_ = 0;     // N of the next "tick N"
    uint64_t written_ = 0;  // lines put into the buffer
    std::string typed_;     // down-channel bytes of a line not yet complete
    std::string answer_;    // a "got" line that waits for room
};

}  // namespace sim
