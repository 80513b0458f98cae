// SvfPlayer: SVF statements played on the JTAG chain through the probe
// library, with scans of the whole chain: the file's own HIR, TIR, HDR and
// TDR pad for the devices it does not address, so the caller turns the
// library's padding off first.
//
// Scans are built as SVF defines them, in shifting order:
//   SIR: [HIR bits][SIR bits][TIR bits]     SDR: [HDR bits][SDR bits][TDR bits]
// (the header goes out first and so ends nearest TDO). A scan without an
// expected TDO is a write the library holds back with the rest; one with a
// TDO is read at once (one exchange, the held-back writes in front of it)
// and compared under its MASK before the next statement plays, so that a
// mismatch stops the file where it is. RUNTEST is TCK clocks in the probe's
// command stream (no round trip); only a wait longer than 100 ms is slept
// on the host, after the clocks before it have gone out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "probe/probe_library.h"
#include "svf/svf_parser.h"

class SvfPlayer {
public:
    // hz: the TCK frequency in use (FREQUENCY without a value goes back to it).
    SvfPlayer(ProbeLibrary& library, ProbeHandle handle, uint32_t hz);

    // Plays one statement. False with *why (what went wrong, without the
    // line) and *status (a probe failure's, or kProbeOk when the file was
    // at fault or TDO did not match).
    bool Play(const SvfStatement& st, std::string* why, ProbeStatus* status);
    // Sends what is held back; the probe's status.
    ProbeStatus Finish();
    // After a failure: the TAP to Test-Logic-Reset when the file's end
    // states say RESET, else to Run-Test/Idle, by moves that get there from
    // any state.
    void Settle();

    uint32_t hz() const { return hz_; }
    uint32_t initialHz() const { return initialHz_; }
    uint32_t checks() const { return checks_; }

private:
    // One of SIR, SDR, their headers and trailers, as the file last gave it:
    // what a later statement of the same length takes when it leaves a
    // value out.
    struct Part {
        uint32_t length = 0;
        SvfBits tdi, tdo, mask, smask;
    };

    bool Scan(const SvfStatement& st, std::string* why, ProbeStatus* status);
    bool Resolve(const SvfStatement& st, const char* name, Part* part, std::string* why);
    bool State(const SvfStatement& st, std::string* why, ProbeStatus* status);
    bool RunTest(const SvfStatement& st, std::string* why, ProbeStatus* status);
    bool Frequency(const SvfStatement& st, ProbeStatus* status);
    bool MoveTo(JtagState to, ProbeStatus* status);
    bool Clocks(uint64_t clocks, ProbeStatus* status);

    ProbeLibrary& library_;
    ProbeHandle handle_;
    uint32_t initialHz_;
    uint32_t hz_;
    JtagState state_ = JtagState::kRunTestIdle;
    JtagState endIr_ = JtagState::kRunTestIdle;
    JtagState endDr_ = JtagState::kRunTestIdle;
    JtagState runState_ = JtagState::kRunTestIdle;
    JtagState runEnd_ = JtagState::kRunTestIdle;
    Part hir_, tir_, hdr_, tdr_, sir_, sdr_;
    uint32_t checks_ = 0;
    std::vector<uint8_t> tdo_;
};
