#include "probe/mpsse/mpsse_batch.h"

#include <algorithm>
#include <cstring>

#include "probe/tap_path.h"

using namespace mpsse;

// One n-bit scan, starting in Run-Test/Idle (other start states only change
// the first TMS move):
//
//   4B 02 01              TMS 1,0,0     Run-Test/Idle -> Shift-DR
//   4B 03 03              TMS 1,1,0,0   Run-Test/Idle -> Shift-IR   (instead)
//   39 LenL LenH d0 ..    bits 0 .. 8k-1 as whole bytes   (19 write, 28 read)
//   3B r-1 dk             bits 8k .. n-2, r of them        (1B write, 2A read)
//   6B 00 (01 | t<<7)     bit n-1 with TMS 1 -> Exit1      (4B when not reading)
//   4B 01 (01 | t<<7)     TMS 1,0       Exit1 -> Update -> Run-Test/Idle
//   4B 04 (1F | t<<7)     TMS 1 x5      Exit1 -> Update -> ... -> Test-Logic-Reset
//
// where n-1 = 8k + r and t is the last TDI bit, held on TDI through the TMS
// commands. Read scans answer k bytes, one byte (bits in the top r) when r > 0
// and one byte with the last bit in bit 7.
//
// Joined scans: when the next scan starts in Run-Test/Idle, the previous
// scan's last bit, its way back to Run-Test/Idle and the next move into
// Shift-xR become one TMS command (TDI held at t throughout, which only the
// last bit's clock shifts):
//
//   6B 05 (0B | t<<7)     TMS 1,1,0,1,0,0     last bit, Exit1, Update, RTI,
//                                             Select-DR, Capture-DR -> Shift-DR
//   6B 06 (1B | t<<7)     TMS 1,1,0,1,1,0,0   ... Select-IR, Capture-IR -> Shift-IR
//
// (4B when not reading). A read answers that byte with the last bit in bit
// 8 - c for a command of c clocks.

MpsseBatch::MpsseBatch() {
    Clear();
}

void MpsseBatch::Clear() {
    cmd_.Truncate(0);
    std::memset(cmd_.Extend(kLeadInBytes), 0, kLeadInBytes);
    start_ = kLeadInBytes;
    segments_.clear();
    openAnswer_ = 0;
    answerTotal_ = 0;
    tdoBytes_ = 0;
    reads_.clear();
    tail_ = SIZE_MAX;
}

uint32_t MpsseBatch::AnswerBytes(uint32_t bits) {
    const uint32_t head = bits - 1;
    return head / 8 + (head % 8 != 0 ? 1 : 0) + 1;
}

void MpsseBatch::AppendTms(uint8_t count, uint8_t bits, uint8_t tdi) {
    Put3(kWriteTms, uint8_t(count - 1), uint8_t((bits & 0x7F) | (tdi ? 0x80 : 0)));
}

void MpsseBatch::AppendMoveToShift(TapState from, bool instruction) {
    switch (from) {
        case TapState::kUnknown:
            // Five 1s reach Test-Logic-Reset from anywhere, a 0 then Run-Test/Idle.
            AppendTms(6, 0x1F, 0);
            [[fallthrough]];
        case TapState::kRunTestIdle:
            if (instruction) {
                AppendTms(4, 0x03, 0);  // 1,1,0,0
            } else {
                AppendTms(3, 0x01, 0);  // 1,0,0
            }
            break;
        case TapState::kTestLogicReset:
            if (instruction) {
                AppendTms(5, 0x06, 0);  // 0,1,1,0,0
            } else {
                AppendTms(4, 0x02, 0);  // 0,1,0,0
            }
            break;
        case TapState::kPauseDr:
        case TapState::kPauseIr:
            // Exit2, Update, Select-DR (Select-IR), Capture, Shift: a scan of
            // its own, captured afresh.
            if (instruction) {
                AppendTms(6, 0x0F, 0);  // 1,1,1,1,0,0
            } else {
                AppendTms(5, 0x07, 0);  // 1,1,1,0,0
            }
            break;
    }
}

void MpsseBatch::JoinTail(bool instruction) {
    // cmd_ ends with [4B|6B 00 (01|t<<7)] [4B 01 (01|t<<7)]: one command
    // of 6 (DR) or 7 (IR) clocks instead of these two and the move.
    const size_t joinAt = tail_;
    const uint8_t t = cmd_[joinAt + 2] & 0x80;
    cmd_[joinAt + 1] = instruction ? 6 : 5;
    cmd_[joinAt + 2] = uint8_t((instruction ? 0x1B : 0x0B) | t);
    if (tailRead_) {
        reads_.back().lastClocks = instruction ? 7 : 6;
    }
    tail_ = SIZE_MAX;
}

void MpsseBatch::AppendEnd(TapState end, uint8_t last, size_t tailAt, bool lastRead) {
    switch (end) {
        case TapState::kRunTestIdle:
            AppendTms(2, 0x01, last);  // 1,0
            tail_ = tailAt;
            tailRead_ = lastRead;
            break;
        case TapState::kPauseDr:
        case TapState::kPauseIr:
            AppendTms(1, 0x00, last);  // 0: Exit1 -> Pause
            break;
        default:
            AppendTms(5, 0x1F, last);  // 1,1,1,1,1
            break;
    }
}

void MpsseBatch::AppendConstBits(uint32_t n, bool ones) {
    const uint8_t fill = ones ? 0xFF : 0x00;
    for (uint32_t whole = n / 8; whole > 0;) {
        const uint32_t chunk = std::min<uint32_t>(whole, 65536);
        Put3(kWriteBytes, uint8_t((chunk - 1) & 0xFF), uint8_t((chunk - 1) >> 8));
        std::memset(cmd_.Extend(chunk), fill, chunk);
        whole -= chunk;
    }
    if (n % 8 != 0) {
        Put3(kWriteBits, uint8_t(n % 8 - 1), fill);
    }
}

void MpsseBatch::CloseSegment() {
    tail_ = SIZE_MAX;  // the 0x87 and the cut lie between it and what follows
    if (openAnswer_ > 0) {
        cmd_.PushBack(kSendImmediate);
    }
    segments_.push_back({cmd_.size(), openAnswer_});
    openAnswer_ = 0;
}

void MpsseBatch::ReserveAnswer(uint32_t n) {
    if (openAnswer_ + n > answerLimit_) {
        CloseSegment();
    }
    openAnswer_ += n;
    answerTotal_ += n;
}

void MpsseBatch::AppendDataBytes(const uint8_t* tdi, uint32_t count, bool read) {
    const uint8_t op = read ? (tdi ? kWriteReadBytes : kReadBytes) : kWriteBytes;
    uint32_t done = 0;
    while (done < count) {
        uint32_t chunk = std::min<uint32_t>(count - done, 65536);
        if (read) {
            // Fill the open write up to the answer limit, continue in the next.
            if (openAnswer_ == answerLimit_) {
                CloseSegment();
            }
            chunk = std::min(chunk, answerLimit_ - openAnswer_);
            ReserveAnswer(chunk);
        }
        Put3(op, uint8_t((chunk - 1) & 0xFF), uint8_t((chunk - 1) >> 8));
        if (tdi) {
            cmd_.Append(tdi + done, chunk);
        } else if (!read) {
            std::memset(cmd_.Extend(chunk), 0, chunk);
        }
        done += chunk;
    }
}

void MpsseBatch::AppendAnyScan(TapState from, bool instruction, uint32_t bits, const uint8_t* tdi,
                               bool read, TapState end) {
    const uint32_t answerStart = answerTotal_;
    // A read-only scan shifts whatever TDI holds: low, as its own move
    // leaves it, so a tail that holds TDI high is not joined to it.
    if (CanJoin(from, tdi != nullptr)) {
        const size_t joinAt = tail_;
        JoinTail(instruction);
        if (!read && tdi != nullptr && bits >= 2 && bits <= 8 && end == TapState::kRunTestIdle) {
            // The common short command (the flash writers queue 40 after
            // each element), written at once in the place of the old tail:
            // 1B r-1 d | 4B 00 (01|l<<7) | 4B 01 (01|l<<7).
            const uint8_t d = tdi[0];
            const uint8_t l = uint8_t(0x01 | ((d >> (bits - 1)) & 1) << 7);
            uint8_t* p = cmd_.Extend(6) - 3;  // at joinAt + 3
            p[0] = kWriteBits;
            p[1] = uint8_t(bits - 2);
            p[2] = d;
            p[3] = kWriteTms;
            p[4] = 0;
            p[5] = l;
            p[6] = kWriteTms;
            p[7] = 1;
            p[8] = l;
            tail_ = joinAt + 6;
            tailRead_ = false;
            return;
        }
        cmd_.Truncate(joinAt + 3);
    } else {
        AppendMoveToShift(from, instruction);
        tail_ = SIZE_MAX;
    }

    const uint32_t head = bits - 1;  // bits shifted while staying in Shift-xR
    const uint32_t whole = head / 8;
    const uint32_t rest = head % 8;
    if (whole > 0) {
        AppendDataBytes(tdi, whole, read);
    }
    if (rest > 0) {
        if (read) {
            ReserveAnswer(1);
        }
        if (tdi) {
            Put3(read ? kWriteReadBits : kWriteBits, uint8_t(rest - 1), tdi[whole]);
        } else if (read) {
            cmd_.PushBack(kReadBits);
            cmd_.PushBack(uint8_t(rest - 1));
        } else {
            Put3(kWriteBits, uint8_t(rest - 1), 0);
        }
    }

    const uint8_t last = tdi ? (tdi[whole] >> rest) & 1 : 0;
    const size_t tailAt = cmd_.size();
    if (read) {
        ReserveAnswer(1);
        Put3(kWriteTmsReadTdo, 0, uint8_t(0x01 | last << 7));
    } else {
        AppendTms(1, 0x01, last);
    }
    AppendEnd(end, last, tailAt, read);

    if (read) {
        reads_.push_back({answerStart, bits, tdoBytes_, 1});
        tdoBytes_ += (bits + 7) / 8;
    }
}

// A padded n-bit scan from Run-Test/Idle (t: the last padding bit):
//
//   4B 02 01                  TMS 1,0,0 -> Shift-DR (or joined, as above)
//   19 LenL LenH ff..|00..    the `before` padding, whole bytes
//   1B r-1 ff|00              and the rest of it
//   39 LenL LenH d0 ..        the scan's bits 0 .. 8k-1   (19 when not reading)
//   3B r-1 dk                 bits 8k .. n-1              (1B)
//   19/1B ...                 the `after` padding but its last bit
//   4B 00 (01 | t<<7)         its last bit with TMS 1 -> Exit1
//   4B 01 (01 | t<<7)         -> Update -> Run-Test/Idle
//
// The scan's own bits are whole bytes of the caller's buffer, so nothing is
// shifted around in memory; TDO is read for them alone (k bytes, and one
// with r bits at its top; eight bits go as 1B 07 / 3B 07). Without `after`
// padding the scan's last bit goes with TMS 1 as in an unpadded scan. Joined
// to the scan before, a data scan's first padding zero is the seventh clock
// of the joined command (6B|4B 06 0B: last bit, Exit1, Update, Run-Test/Idle,
// Select-DR, Capture-DR, one shift with TDI 0), so that a short command on a
// chain costs no more bytes than alone.
void MpsseBatch::AppendPaddedScan(TapState from, bool instruction, uint32_t bits,
                                  const uint8_t* tdi, bool read, TapState end,
                                  const ScanPadding& pad) {
    const uint32_t answerStart = answerTotal_;
    static const uint8_t kZeros[kMaxScanBytesForPadding] = {};
    if (tdi == nullptr) {
        tdi = kZeros;  // reads shift zeros, as a read-only scan's move leaves TDI
    }
    uint32_t before = pad.before;
    if (CanJoin(from, true)) {
        const size_t joinAt = tail_;
        const bool tailRead = tailRead_;
        JoinTail(instruction);
        cmd_.Truncate(joinAt + 3);
        // A data scan's first zero of padding rides in the joined command:
        // a seventh clock, in Shift-DR with TMS 0, shifts the TDI it holds.
        if (!instruction && !pad.ones && before > 0 && (cmd_[joinAt + 2] & 0x80) == 0) {
            cmd_[joinAt + 1] = 6;
            if (tailRead) {
                reads_.back().lastClocks = 7;
            }
            --before;
        }
    } else {
        AppendMoveToShift(from, instruction);
    }
    tail_ = SIZE_MAX;
    AppendConstBits(before, pad.ones);
    const uint32_t own = pad.after > 0 ? bits : bits - 1;
    // Eight bits go as one bit-mode command, a byte shorter than byte mode.
    const uint32_t whole = own == 8 ? 0 : own / 8;
    const uint32_t rest = own == 8 ? 8 : own % 8;
    if (whole > 0) {
        AppendDataBytes(tdi, whole, read);
    }
    if (rest > 0) {
        if (read) {
            ReserveAnswer(1);
        }
        Put3(read ? kWriteReadBits : kWriteBits, uint8_t(rest - 1), tdi[whole]);
    }
    uint8_t last = 0;
    size_t tailAt = 0;
    const bool lastRead = read && pad.after == 0;
    if (pad.after > 0) {
        AppendConstBits(pad.after - 1, pad.ones);
        last = pad.ones ? 1 : 0;
        tailAt = cmd_.size();
        AppendTms(1, 0x01, last);
    } else {
        last = (tdi[own / 8] >> (own % 8)) & 1;
        tailAt = cmd_.size();
        if (read) {
            ReserveAnswer(1);
            Put3(kWriteTmsReadTdo, 0, uint8_t(0x01 | last << 7));
        } else {
            AppendTms(1, 0x01, last);
        }
    }
    AppendEnd(end, last, tailAt, lastRead);
    if (read) {
        reads_.push_back({answerStart, bits, tdoBytes_, uint8_t(lastRead ? 1 : 0)});
        tdoBytes_ += (bits + 7) / 8;
    }
}

void MpsseBatch::AppendTmsPath(uint32_t count, uint32_t tms) {
    tail_ = SIZE_MAX;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(count - done, 7);
        AppendTms(uint8_t(n), uint8_t((tms >> done) & 0x7F), 0);
        done += n;
    }
}

void MpsseBatch::AppendIdleClocks(uint32_t clocks) {
    tail_ = SIZE_MAX;
    for (uint32_t bytes = clocks / 8; bytes > 0;) {
        const uint32_t n = std::min<uint32_t>(bytes, 65536);  // 8F LenL LenH: (Len+1) x 8
        Put3(kClockBytes, uint8_t((n - 1) & 0xFF), uint8_t((n - 1) >> 8));
        bytes -= n;
    }
    if (clocks % 8 != 0) {
        cmd_.PushBack(kClockBits);  // 8E Len: Len+1 clocks
        cmd_.PushBack(uint8_t(clocks % 8 - 1));
    }
}

void MpsseBatch::AppendBatch(const MpsseBatch& other) {
    cmd_.Append(other.cmd_.data() + other.start_, other.cmd_.size() - other.start_);
    tail_ = SIZE_MAX;
}

void MpsseBatch::AppendCommand(const uint8_t* bytes, size_t n) {
    tail_ = SIZE_MAX;
    cmd_.Append(bytes, n);
}

namespace {

JtagState StateOf(TapState s) {
    switch (s) {
        case TapState::kRunTestIdle:
            return JtagState::kRunTestIdle;
        case TapState::kPauseDr:
            return JtagState::kPauseDr;
        case TapState::kPauseIr:
            return JtagState::kPauseIr;
        default:
            return JtagState::kTestLogicReset;
    }
}

}  // namespace

void MpsseBatch::TmsPath(TapState from, TapState to, uint32_t* count, uint32_t* tms) {
    *count = 0;
    *tms = 0;
    if (from == TapState::kUnknown) {
        *count = 5;  // 1,1,1,1,1 reach Test-Logic-Reset from anywhere
        *tms = 0x1F;
    }
    uint32_t n = 0;
    const uint32_t path = TmsPathBetween(StateOf(from), StateOf(to), &n);
    *tms |= path << *count;
    *count += n;
}

void MpsseBatch::SetLeadIn(TapState from, TapState to) {
    uint32_t count = 0, tms = 0;
    TmsPath(from, to, &count, &tms);
    if (count == 0 || to == TapState::kUnknown) {
        return;
    }
    // At most 5 + 7 bits: one or two commands, ending where the batch starts.
    const uint32_t first = count > 7 ? count - 7 : 0;
    if (first > 0) {
        cmd_[0] = kWriteTms;
        cmd_[1] = uint8_t(first - 1);
        cmd_[2] = uint8_t(tms & 0x7F);
    }
    cmd_[3] = kWriteTms;
    cmd_[4] = uint8_t(count - first - 1);
    cmd_[5] = uint8_t((tms >> first) & 0x7F);
    start_ = first > 0 ? 0 : 3;
}

bool MpsseBatch::Send(UsbChannel& channel, std::string* err) {
    const size_t closed = segments_.empty() ? start_ : segments_.back().end;
    if (cmd_.size() > closed || openAnswer_ > 0) {
        CloseSegment();
    }
    answers_.resize(answerTotal_);
    exchanges_.clear();
    size_t begin = start_;
    uint32_t at = 0;
    for (const Segment& segment : segments_) {
        exchanges_.push_back({cmd_.data() + begin, segment.end - begin, answers_.data() + at,
                              segment.answerBytes});
        at += segment.answerBytes;
        begin = segment.end;
    }
    return channel.Exchange(exchanges_.data(), exchanges_.size(), err);
}

void MpsseBatch::Decode(uint8_t* tdo) const {
    for (const ReadScan& scan : reads_) {
        const uint8_t* answer = answers_.data() + scan.answerOffset;
        uint8_t* out = tdo + scan.tdoOffset;
        if (scan.lastClocks == 0) {
            // Padding followed: every bit came with the data commands.
            const uint32_t whole = scan.bits / 8;
            const uint32_t rest = scan.bits % 8;
            std::memcpy(out, answer, whole);
            if (rest > 0) {
                out[whole] = uint8_t(answer[whole] >> (8 - rest));
            }
            continue;
        }
        const uint32_t head = scan.bits - 1;
        const uint32_t whole = head / 8;
        const uint32_t rest = head % 8;
        std::memcpy(out, answer, whole);
        // Bit mode answers arrive at the top of the byte: r bits are byte >> (8 - r).
        const uint8_t remainder = rest > 0 ? uint8_t(answer[whole] >> (8 - rest)) : 0;
        const uint8_t last = (answer[whole + (rest > 0 ? 1 : 0)] >> (8 - scan.lastClocks)) & 1;
        out[whole] = uint8_t(remainder | last << rest);
    }
}
