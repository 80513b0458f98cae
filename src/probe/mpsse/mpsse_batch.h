// MpsseBatch: JTAG scans turned into FT2232H MPSSE command bytes, cut into
// USB writes that the chip can answer without stalling, and the answers turned
// back into TDO bits. Used for single scans and for the scan queue alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "probe/usb_link.h"

// Where the TAP controller is between two scans. kUnknown: after opening or
// after a failed transfer; the next scan starts with a reset.
enum class TapState : uint8_t { kUnknown, kTestLogicReset, kRunTestIdle, kPauseDr, kPauseIr };

// Bits shifted around a scan's own bits for the other devices of a JTAG
// chain: `before` go out first (they end up nearest TDO), `after` last, all
// ones or all zeros. Their TDO is not read.
struct ScanPadding {
    uint32_t before = 0;
    uint32_t after = 0;
    bool ones = false;
};

// MPSSE opcodes (LSB first, TDI out on the falling edge, TDO in on the rising
// edge, as JTAG wants).
namespace mpsse {
constexpr uint8_t kWriteBytes = 0x19;
constexpr uint8_t kWriteBits = 0x1B;
constexpr uint8_t kReadBytes = 0x28;
constexpr uint8_t kReadBits = 0x2A;
constexpr uint8_t kWriteReadBytes = 0x39;
constexpr uint8_t kWriteReadBits = 0x3B;
constexpr uint8_t kWriteTms = 0x4B;
constexpr uint8_t kWriteTmsReadTdo = 0x6B;
constexpr uint8_t kSetLowPins = 0x80;
constexpr uint8_t kSetHighPins = 0x82;
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kSetDivisor = 0x86;
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kDivideBy5Off = 0x8A;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kClockBits = 0x8E;   // Len: Len+1 clocks, no data
constexpr uint8_t kClockBytes = 0x8F;  // LenL LenH: (Len+1) x 8 clocks, no data
// Bad opcodes the chip echoes as FA op: the sync check after a reset.
constexpr uint8_t kBadCommand1 = 0xAA;
constexpr uint8_t kBadCommand2 = 0xAB;
constexpr uint8_t kBadCommandReply = 0xFA;
}  // namespace mpsse

// The chip holds at most 4 KiB of answer before the host reads it. While the
// host is still writing (blocking) it does not read, so one write must never
// ask for more than that, or the chip stops taking commands and the write
// never completes. A channel that overlaps exchanges asks for less
// (UsbChannel::MaxAnswerPerExchange).
constexpr uint32_t kMaxAnswerPerWrite = 4096;
// The longest scan the library takes, in bytes: the zeros a padded read-only
// scan shifts come from a buffer this long.
constexpr uint32_t kMaxScanBytesForPadding = 65536;

class MpsseBatch {
public:
    MpsseBatch();

    // Empties the batch; keeps the memory for the next use.
    void Clear();
    bool Empty() const { return cmd_.size() == kLeadInBytes; }
    size_t CommandBytes() const { return cmd_.size() - kLeadInBytes; }
    // Bytes of TDO the read scans in the batch return (each padded to bytes).
    uint32_t TdoBytes() const { return tdoBytes_; }

    // Appends one scan of 1..kMaxScanBytes*8 bits starting in `from` (its
    // move into Shift-xR is part of the scan). tdi null shifts zeros. A read
    // scan's TDO lands, padded to whole bytes, at the next TdoBytes() offset.
    void AppendScan(TapState from, bool instruction, uint32_t bits, const uint8_t* tdi, bool read,
                    TapState end) {
        // The common case inline: a short data write joined to the write
        // scan before it (the flash writers queue 40 after each element).
        if (!read && !instruction && tdi != nullptr && bits >= 2 && bits <= 8 &&
            from == TapState::kRunTestIdle && end == TapState::kRunTestIdle && join_ &&
            tail_ != SIZE_MAX && tail_ + 6 == cmd_.size() && !tailRead_) {
            AppendJoinedShortWrite(bits, tdi[0]);
        } else {
            AppendAnyScan(from, instruction, bits, tdi, read, end);
        }
    }
    // The same scan with padding around its own bits. Its TDO is its own
    // bits alone, as if the padding were not there.
    void AppendPaddedScan(TapState from, bool instruction, uint32_t bits, const uint8_t* tdi,
                          bool read, TapState end, const ScanPadding& pad);
    // TMS bits (bit 0 first, count 1..32), TDI low.
    void AppendTmsPath(uint32_t count, uint32_t tms);
    // TCK clocks with TMS and TDI held: 8 at a time with 0x8F, the rest 0x8E.
    void AppendIdleClocks(uint32_t clocks);
    // With joining on, a data or instruction scan that starts in
    // Run-Test/Idle right after a scan that ended there folds its move into
    // Shift-xR into the TMS command of the previous scan's last bit: one
    // command clocks the last bit, Exit1, Update, Run-Test/Idle, Select and
    // Capture (the same TCK cycles and TAP states as separate commands).
    void SetJoinScans(bool on) { join_ = on; }
    // Answer bytes one write may ask for (at most kMaxAnswerPerWrite); set
    // while the batch is empty.
    void SetAnswerLimit(uint32_t bytes) { answerLimit_ = std::min(bytes, kMaxAnswerPerWrite); }
    // Appends every command of another batch that has no read scans, its
    // lead-in included.
    void AppendBatch(const MpsseBatch& other);
    // Appends plain command bytes that have no answer.
    void AppendCommand(const uint8_t* bytes, size_t n);

    // Puts a TAP move in front of everything appended so far (for a queue
    // whose first scan assumed another start state than the TAP has now).
    void SetLeadIn(TapState from, TapState to);
    // The TMS bits (bit 0 first) that take the TAP from one state between
    // scans to another, by the shortest way: count 0 when they are the same.
    static void TmsPath(TapState from, TapState to, uint32_t* count, uint32_t* tms);

    // Sends the batch: one exchange per segment (its write, then the read of
    // its answer). Then Decode() fills in the TDO.
    bool Send(UsbChannel& channel, std::string* err);
    // Copies every read scan's TDO into tdo (TdoBytes() bytes).
    void Decode(uint8_t* tdo) const;

    // Answer bytes of an n-bit read scan: whole bytes, a bit-mode byte for a
    // remainder, one byte for the last bit.
    static uint32_t AnswerBytes(uint32_t bits);

private:
    static constexpr size_t kLeadInBytes = 6;  // room for two TMS commands

    struct Segment {
        size_t end;            // command bytes [previous end, end) form one write
        uint32_t answerBytes;  // what that write makes the chip answer
    };
    struct ReadScan {
        uint32_t answerOffset;  // first answer byte of this scan
        uint32_t bits;
        uint32_t tdoOffset;
        // TMS clocks of the command that reads the last bit; 0 when padding
        // follows, so that the last bit comes with the others.
        uint8_t lastClocks;
    };

    // The command bytes. Hot: the flash writers append some ten million
    // short scans per mebibyte, so bytes are written in place, with one
    // capacity check per command and no zero fill (a vector's insert from a
    // small array on the stack cost more than the encoding itself).
    class Bytes {
    public:
        size_t size() const { return size_; }
        uint8_t* data() { return buf_.data(); }
        const uint8_t* data() const { return buf_.data(); }
        uint8_t& operator[](size_t i) { return buf_[i]; }
        uint8_t operator[](size_t i) const { return buf_[i]; }
        // n more bytes at the end, to be written by the caller.
        uint8_t* Extend(size_t n) {
            if (n > buf_.size() - size_) {
                Grow(n);
            }
            uint8_t* p = buf_.data() + size_;
            size_ += n;
            return p;
        }
        void Append(const uint8_t* bytes, size_t n) {
            if (n > 0) {
                std::memcpy(Extend(n), bytes, n);
            }
        }
        void PushBack(uint8_t byte) { *Extend(1) = byte; }
        void Truncate(size_t n) { size_ = n; }

    private:
        void Grow(size_t n) { buf_.resize(std::max(2 * buf_.size(), size_ + n)); }
        std::vector<uint8_t> buf_ = std::vector<uint8_t>(4096);  // its size is the capacity
        size_t size_ = 0;
    };

    void Put3(uint8_t a, uint8_t b, uint8_t c) {
        uint8_t* p = cmd_.Extend(3);
        p[0] = a;
        p[1] = b;
        p[2] = c;
    }
    void AppendAnyScan(TapState from, bool instruction, uint32_t bits, const uint8_t* tdi,
                       bool read, TapState end);
    // cmd_ ends with the tail [4B|6B 00 (01|t<<7)] [4B 01 (01|t<<7)] of a
    // write scan: its last command becomes the joined move into Shift-DR,
    //   4B 05 (0B|t<<7) | 1B r-1 d | 4B 00 (01|l<<7) | 4B 01 (01|l<<7)
    // with l the scan's last bit (r = bits - 1 of d before it).
    void AppendJoinedShortWrite(uint32_t bits, uint8_t d) {
        uint8_t* p = cmd_.Extend(6) - 6;  // the old tail's last command
        p[1] = 5;
        p[2] = uint8_t(0x0B | (p[2] & 0x80));
        const uint8_t l = uint8_t(0x01 | ((d >> (bits - 1)) & 1) << 7);
        p[3] = mpsse::kWriteBits;
        p[4] = uint8_t(bits - 2);
        p[5] = d;
        p[6] = mpsse::kWriteTms;
        p[7] = 0;
        p[8] = l;
        p[9] = mpsse::kWriteTms;
        p[10] = 1;
        p[11] = l;
        tail_ += 6;
    }
    void AppendTms(uint8_t count, uint8_t bits, uint8_t tdi);
    void AppendMoveToShift(TapState from, bool instruction);
    // True when a scan starting in `from` can take the move into Shift-xR
    // into the tail of the scan before; then JoinTail makes that command do
    // it and leaves cmd_ ending after it.
    bool CanJoin(TapState from, bool tdiGiven) const {
        return join_ && from == TapState::kRunTestIdle && tail_ != SIZE_MAX &&
               tail_ + 6 == cmd_.size() && (tdiGiven || (cmd_[tail_ + 2] & 0x80) == 0);
    }
    void JoinTail(bool instruction);
    // The scan's last bit has just gone out with TMS 1 (its command at tailAt):
    // the move from Exit1 to the end state, holding TDI at last.
    void AppendEnd(TapState end, uint8_t last, size_t tailAt, bool lastRead);
    void AppendConstBits(uint32_t n, bool ones);
    // Makes room in the open segment for n answer bytes, closing it first if
    // they would not fit.
    void ReserveAnswer(uint32_t n);
    void CloseSegment();
    void AppendDataBytes(const uint8_t* tdi, uint32_t count, bool read);

    Bytes cmd_;  // kLeadInBytes lead-in slot, then the commands
    size_t start_ = kLeadInBytes;
    std::vector<Segment> segments_;
    uint32_t openAnswer_ = 0;  // answer bytes of the segment not yet closed
    uint32_t answerTotal_ = 0;
    uint32_t tdoBytes_ = 0;
    std::vector<ReadScan> reads_;
    bool join_ = true;
    uint32_t answerLimit_ = kMaxAnswerPerWrite;
    // Where the last scan's tail (last-bit command, then the TMS move to
    // Run-Test/Idle) starts in cmd_, while nothing has been appended after it;
    // npos otherwise.
    size_t tail_ = SIZE_MAX;
    bool tailRead_ = false;
    std::vector<uint8_t> answers_;
    std::vector<UsbExchange> exchanges_;
};
