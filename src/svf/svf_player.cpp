#include "svf/svf_player.h"

#include <algorithm>
#include <cmath>

#include "base/interrupt.h"

namespace {

constexpr double kBaseHz = 30e6;  // TCK = 30 MHz / (divisor + 1)
constexpr uint32_t kMaxDivisor = 0xffff;
// A RUNTEST wait up to this long is clocked, a longer one slept.
constexpr double kLongestClockedWait = 0.1;
// One TMS move of the library carries at most this many bits.
constexpr size_t kMaxPathBits = 32;

uint32_t EndCode(JtagState s) {
    switch (s) {
        case JtagState::kTestLogicReset:
            return kEndTestLogicReset;
        case JtagState::kPauseDr:
            return kEndPauseDr;
        case JtagState::kPauseIr:
            return kEndPauseIr;
        default:
            return kEndRunTestIdle;
    }
}

bool Bit(const std::vector<uint8_t>& v, size_t k) {
    return (v[k / 8] >> (k % 8)) & 1;
}

SvfBits Filled(uint32_t length, bool ones) {
    SvfBits b;
    b.given = true;
    b.bits.assign((size_t(length) + 7) / 8, ones ? 0xff : 0x00);
    return b;
}

// n bits from bit `from`, most significant digit first, as SVF writes them.
std::string Hex(const std::vector<uint8_t>& v, size_t from, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (size_t d = (n + 3) / 4; d-- > 0;) {
        unsigned nibble = 0;
        for (size_t b = 0; b < 4 && 4 * d + b < n; ++b) {
            nibble |= unsigned(Bit(v, from + 4 * d + b)) << b;
        }
        text += kDigits[nibble];
    }
    return text;
}

void Append(std::vector<uint8_t>* out, size_t* at, const SvfBits& bits, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i, ++*at) {
        if (Bit(bits.bits, i)) {
            (*out)[*at / 8] |= uint8_t(1u << (*at % 8));
        }
    }
}

}  // namespace

SvfPlayer::SvfPlayer(ProbeLibrary& library, ProbeHandle handle, uint32_t hz)
    : library_(library), handle_(handle), initialHz_(hz), hz_(hz), tdo_(kMaxScanBytes) {}

bool SvfPlayer::Resolve(const SvfStatement& st, const char* name, Part* part, std::string* why) {
    const bool sameLength = part->length == st.length;
    SvfBits tdi = st.tdi.given ? st.tdi : sameLength ? part->tdi : SvfBits{};
    if (!tdi.given) {
        if (st.length > 0) {
            *why = std::string(name) + " gives no TDI, and no " + name + " of " +
                   std::to_string(st.length) + " bits before it did";
            return false;
        }
        tdi = Filled(0, false);
    }
    part->mask = st.mask.given                    ? st.mask
                 : sameLength && part->mask.given ? part->mask
                                                  : Filled(st.length, true);
    part->smask = st.smask.given                    ? st.smask
                  : sameLength && part->smask.given ? part->smask
                                                    : Filled(st.length, true);
    part->tdi = tdi;
    part->tdo = st.tdo;
    part->length = st.length;
    return true;
}

bool SvfPlayer::Scan(const SvfStatement& st, std::string* why, ProbeStatus* status) {
    const bool ir = st.command == SvfCommand::kSir;
    const char* name = ir ? "SIR" : "SDR";
    Part& own = ir ? sir_ : sdr_;
    if (!Resolve(st, name, &own, why)) {
        return false;
    }
    const Part* parts[3] = {ir ? &hir_ : &hdr_, &own, ir ? &tir_ : &tdr_};
    const uint64_t total = uint64_t(parts[0]->length) + own.length + parts[2]->length;
    if (total > kMaxSvfScanBits) {
        *why = std::string(name) + " with its header and trailer is " + std::to_string(total) +
               " bits, more than the " + std::to_string(kMaxSvfScanBits) + " one scan carries";
        return false;
    }
    std::vector<uint8_t> tdi((size_t(total) + 7) / 8, 0);
    size_t at = 0;
    bool read = false;
    for (const Part* p : parts) {
        Append(&tdi, &at, p->tdi, p->length);
        read = read || (p->tdo.given && p->length > 0);
    }
    const uint32_t reg = ir ? kInstructionRegister : kDataRegister;
    const JtagState end = ir ? endIr_ : endDr_;
    uint32_t returned = 0;
    *status =
        read ? library_.WriteReadScan(handle_, reg, uint32_t(total), tdi.data(),
                                      uint32_t(tdi.size()), tdo_.data(), &returned, EndCode(end))
             : library_.Scan(handle_, reg, uint32_t(total), tdi.data(), uint32_t(tdi.size()),
                             EndCode(end));
    if (*status != kProbeOk) {
        *why = std::string("the probe failed on the ") + name;
        return false;
    }
    state_ = end;
    if (!read) {
        return true;
    }
    // The first bit that differs under MASK, part by part.
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        const Part& p = *parts[i];
        for (uint32_t b = 0; p.tdo.given && b < p.length; ++b) {
            if (!Bit(p.mask.bits, b) || Bit(tdo_, offset + b) == Bit(p.tdo.bits, b)) {
                continue;
            }
            std::vector<uint8_t> got((p.length + 7) / 8, 0);
            for (uint32_t k = 0; k < p.length; ++k) {
                got[k / 8] |= uint8_t(Bit(tdo_, offset + k) << (k % 8));
            }
            const std::string where =
                i == 1 ? std::string("the ") + name + " (" + std::to_string(p.length) + " bits)"
                       : std::string("the ") +
                             (ir ? (i == 0 ? "HIR" : "TIR") : (i == 0 ? "HDR" : "TDR")) +
                             " bits (" + std::to_string(p.length) + ") of the " + name;
            // A long value: the 64 bits around the first difference.
            const size_t from = p.length > 256 ? b / 64 * 64 : 0;
            const size_t n = p.length > 256 ? std::min<size_t>(64, p.length - from) : p.length;
            const std::string span = p.length > 256 ? "bits " + std::to_string(from + n - 1) + "-" +
                                                          std::to_string(from) + " "
                                                    : "";
            *why = "TDO does not match in " + where + ": " + span + "expected " +
                   Hex(p.tdo.bits, from, n) + ", read " + Hex(got, from, n) + ", mask " +
                   Hex(p.mask.bits, from, n);
            return false;
        }
        offset += p.length;
    }
    ++checks_;
    return true;
}

bool SvfPlayer::MoveTo(JtagState to, ProbeStatus* status) {
    if (state_ == to) {
        return true;
    }
    uint32_t count = 5;
    uint32_t tms = 0x1F;  // five 1s reach Test-Logic-Reset from anywhere
    if (to != JtagState::kTestLogicReset) {
        tms = TmsPathBetween(state_, to, &count);
    }
    *status = library_.MoveTap(handle_, count, tms, EndCode(to));
    state_ = to;
    return *status == kProbeOk;
}

bool SvfPlayer::State(const SvfStatement& st, std::string* why, ProbeStatus* status) {
    if (st.states.size() == 1) {
        if (!MoveTo(st.states[0], status)) {
            *why = "the probe failed on the STATE move";
            return false;
        }
        return true;
    }
    if (st.states.size() > kMaxPathBits) {
        *why = "a STATE path of more than " + std::to_string(kMaxPathBits) + " states";
        return false;
    }
    // The path as the file gives it, each state one clock from the last.
    JtagState at = state_;
    uint32_t tms = 0;
    for (size_t i = 0; i < st.states.size(); ++i) {
        const JtagState next = st.states[i];
        if (NextJtagState(at, true) == next) {
            tms |= 1u << i;
        } else if (NextJtagState(at, false) != next) {
            *why = "the STATE path's state " + std::to_string(i + 1) +
                   " is not one clock from the state before it";
            return false;
        }
        at = next;
    }
    *status = library_.MoveTap(handle_, uint32_t(st.states.size()), tms, EndCode(at));
    state_ = at;
    if (*status != kProbeOk) {
        *why = "the probe failed on the STATE path";
        return false;
    }
    return true;
}

bool SvfPlayer::Clocks(uint64_t clocks, ProbeStatus* status) {
    while (clocks > 0) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(clocks, 1u << 30));
        *status = library_.IdleClocks(handle_, chunk);
        if (*status == kProbeNotSupported) {
            // A library without clocks of its own: the time they would take.
            if ((*status = Finish()) != kProbeOk) {
                return false;
            }
            const double ms = std::ceil(double(clocks) * 1000.0 / hz_);
            if (!SleepUnlessInterrupted(uint32_t(std::min(ms, 4e9)))) {
                *status = kProbeInterrupted;
                return false;
            }
            return true;
        }
        if (*status != kProbeOk) {
            return false;
        }
        clocks -= chunk;
    }
    return true;
}

bool SvfPlayer::RunTest(const SvfStatement& st, std::string* why, ProbeStatus* status) {
    if (st.hasRunState) {
        runState_ = runEnd_ = st.runState;
    }
    if (st.hasEndState) {
        runEnd_ = st.endState;
    }
    if (st.systemClock && !st.hasMinTime) {
        *why = "RUNTEST counts SCK, a system clock the probe does not have (give a time in SEC)";
        return false;
    }
    uint64_t clocks = st.hasCount && !st.systemClock ? st.count : 0;
    double sleep = 0;
    if (st.hasMinTime) {
        const double timeClocks = std::ceil(st.minTime * hz_);
        if (st.minTime <= kLongestClockedWait) {
            clocks = std::max<uint64_t>(clocks, uint64_t(timeClocks));
        } else {
            sleep = st.minTime - double(clocks) / hz_;
        }
    }
    *why = "the probe failed on the RUNTEST";
    if (!MoveTo(runState_, status) || !Clocks(clocks, status)) {
        return false;
    }
    if (sleep > 0) {
        // What went before has to reach the chip before the wait counts.
        if ((*status = Finish()) != kProbeOk) {
            return false;
        }
        if (!SleepUnlessInterrupted(uint32_t(std::min(std::ceil(sleep * 1000), 4e9)))) {
            *status = kProbeInterrupted;
            *why = "stopped by Ctrl-C in the RUNTEST";
            return false;
        }
    }
    if (!MoveTo(runEnd_, status)) {
        return false;
    }
    why->clear();
    return true;
}

bool SvfPlayer::Frequency(const SvfStatement& st, ProbeStatus* status) {
    const double hz = st.hasFrequency ? st.hz : double(initialHz_);
    // The fastest clock the probe has at or below the frequency asked for.
    const double divisor = hz >= kBaseHz ? 0 : std::ceil(kBaseHz / hz) - 1;
    uint32_t got = 0;
    *status = library_.SetClock(handle_, uint32_t(std::min<double>(divisor, kMaxDivisor)), &got);
    if (*status == kProbeOk) {
        hz_ = got;
    }
    return *status == kProbeOk;
}

bool SvfPlayer::Play(const SvfStatement& st, std::string* why, ProbeStatus* status) {
    *status = kProbeOk;
    why->clear();
    switch (st.command) {
        case SvfCommand::kSir:
        case SvfCommand::kSdr:
            return Scan(st, why, status);
        case SvfCommand::kHir:
            return Resolve(st, "HIR", &hir_, why);
        case SvfCommand::kTir:
            return Resolve(st, "TIR", &tir_, why);
        case SvfCommand::kHdr:
            return Resolve(st, "HDR", &hdr_, why);
        case SvfCommand::kTdr:
            return Resolve(st, "TDR", &tdr_, why);
        case SvfCommand::kEndIr:
            endIr_ = st.states[0];
            return true;
        case SvfCommand::kEndDr:
            endDr_ = st.states[0];
            return true;
        case SvfCommand::kState:
            return State(st, why, status);
        case SvfCommand::kRunTest:
            return RunTest(st, why, status);
        case SvfCommand::kFrequency:
            if (!Frequency(st, status)) {
                *why = "the probe failed to set the clock";
                return false;
            }
            return true;
        case SvfCommand::kTrst:
            // No TRST line on the probe: asserting it is what it does to the
            // TAP, Test-Logic-Reset; the other modes leave the line alone.
            if (st.trst == SvfTrst::kOn) {
                if (!MoveTo(JtagState::kTestLogicReset, status)) {
                    *why = "the probe failed on TRST ON";
                    return false;
                }
            }
            return true;
    }
    return false;
}

ProbeStatus SvfPlayer::Finish() {
    return library_.Flush(handle_);
}

void SvfPlayer::Settle() {
    const bool reset = endDr_ == JtagState::kTestLogicReset || endIr_ == JtagState::kTestLogicReset;
    if (reset) {
        library_.MoveTap(handle_, 5, 0x1F, kEndTestLogicReset);
    } else {
        library_.MoveTap(handle_, 6, 0x1F, kEndRunTestIdle);  // 1,1,1,1,1,0
    }
    state_ = reset ? JtagState::kTestLogicReset : JtagState::kRunTestIdle;
    Finish();
}
