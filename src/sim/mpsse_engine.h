// The FT2232H's MPSSE command processor for one channel: parses the command
// stream (commands may be split across USB writes), clocks TCK/TMS/TDI into
// the board's TAP, samples TDO, keeps the pins, divisor and loopback state,
// and queues answer bytes for the host to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/board.h"

namespace sim {

// Figures performance work is judged on; shared by both channels of a chip.
struct SimCounters {
    uint64_t usbWrites = 0;
    uint64_t usbReads = 0;
    uint64_t bytesToChip = 0;
    uint64_t bytesFromChip = 0;
    uint64_t tckCycles = 0;
    uint64_t badCommands = 0;      // answered FA op
    uint64_t latencyWaits = 0;     // reads that needed the latency timer (no 0x87)
    uint64_t violations = 0;       // TMS commands of 8 bits, adaptive clocking stalls
    uint64_t maxUnreadAnswer = 0;  // high-water mark of answer bytes not yet read
};

class MpsseEngine {
public:
    // board null: the channel's pins are not wired to a chip (TDO reads 1).
    MpsseEngine(Board* board, SimCounters* counters);

    // Executes bytes as they arrive; an incomplete command waits for more.
    void Feed(const uint8_t* data, size_t n);
    // True when data contains opcode op as a command, parsed from the
    // current state (nothing is executed).
    bool ContainsCommand(const uint8_t* data, size_t n, uint8_t op) const;
    // Back to the power-up state; parse state and answer buffer emptied.
    void Reset();

    size_t Available() const { return answer_.size() - head_; }
    // True when the first n unread bytes are already on their way to the host
    // (sent by 0x87 or as full packets); otherwise the latency timer sends them.
    bool Sent(size_t n) const { return head_ + n <= sent_; }
    // Unread bytes already on their way to the host.
    size_t Flushed() const { return sent_ > head_ ? sent_ - head_ : 0; }
    void SendAll() { sent_ = answer_.size(); }
    // Pops up to n answer bytes; returns how many.
    size_t Take(uint8_t* out, size_t n);

    uint16_t divisor() const { return divisor_; }
    bool loopback() const { return loopback_; }
    bool divideBy5() const { return divideBy5_; }
    uint8_t lowValue() const { return lowValue_; }
    uint8_t lowDirection() const { return lowDir_; }
    uint8_t highValue() const { return highValue_; }
    uint8_t highDirection() const { return highDir_; }
    bool stalled() const { return stalled_; }

private:
    struct Parse {
        uint8_t op = 0;
        uint8_t have = 0;  // argument bytes collected
        uint8_t need = 0;  // argument bytes the command takes
        uint8_t args[3] = {};
        bool inCommand = false;
        uint32_t dataLeft = 0;  // byte-mode data bytes still to come
    };

    static unsigned ArgBytes(uint8_t op);
    static bool ValidShift(uint8_t op);
    void Start(uint8_t op);
    void Execute();
    void ExecuteShift(uint8_t op);
    void ShiftTms(uint8_t op);
    void ShiftBits(uint8_t op);
    void StartByteShift(uint8_t op);
    void ExecuteControl(uint8_t op);
    void ClockWithoutData(uint64_t n);
    void ShiftDataBytes(const uint8_t* data, size_t n);
    void ShiftReadOnlyBytes(uint32_t n);
    uint8_t ShiftByteSlow(uint8_t op, uint8_t tdi, unsigned bits);
    bool ClockOne(uint8_t op, bool tms, bool tdi);
    bool FastPath(uint8_t op) const;
    void Answer(uint8_t b);
    void Bad(uint8_t op);
    void UpdatePeriod();
    bool TapTdo() const;
    void Clocks(uint64_t n);

    Board* board_;
    SimCounters* counters_;
    Ticks localClock_ = 0;
    Ticks* now_;
    Parse p_;

    std::vector<uint8_t> answer_;
    size_t head_ = 0;
    size_t sent_ = 0;

    uint8_t lowValue_ = 0, lowDir_ = 0, highValue_ = 0, highDir_ = 0;
    uint16_t divisor_ = 0;
    bool divideBy5_ = true;
    bool threePhase_ = false;
    bool adaptive_ = false;
    bool loopback_ = false;
    bool stalled_ = false;
    uint8_t readShift_ = 0;  // the engine's read shift register, kept between commands
    Ticks period_ = 0;
};

}  // namespace sim
