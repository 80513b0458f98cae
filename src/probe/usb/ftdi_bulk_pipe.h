// FtdiBulkPipe: the two bulk endpoints of one opened FT2232H channel, driven
// with libusb's asynchronous transfers under libftdi1's device handle.
//
// An answer is read in transfers sized to it: n answer bytes come in
// ceil(n / (P - 2)) packets of P bytes (512 at high speed), each starting
// with the chip's two status bytes, so one transfer of that many packets
// takes an answer of up to 4 KiB whole, ending at its short packet or, when
// the last packet is full, at its length (a longer transfer would wait for
// the latency timer's empty packet). The exchanges of a batch overlap:
//
//   OUT 0, IN 0 | OUT 1 | (IN 0 done) IN 1 | OUT 2 | (IN 1 done) IN 2 | ...
//
// exchange k+1's commands go out while exchange k's answer is read, and
// exchange k+2's only once that answer is in, so the chip holds at most two
// answers unread. Early only when those two fit its 4 KiB transmit buffer
// together, however late the reads come: the MPSSE layer asks for at most
// 2 KiB per exchange (kMaxAnswer) for that. libftdi1's own ftdi_read_data_submit is not used: it submits
// a stalled or timed-out read again for ever, and its ftdi_transfer_data_done
// polls libusb without a time-out (a busy loop).
#pragma once

#include <libusb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "probe/usb_link.h"

class FtdiBulkPipe {
public:
    struct Endpoints {
        libusb_context* ctx;
        libusb_device_handle* dev;
        uint8_t out;        // host to chip
        uint8_t in;         // chip to host
        size_t packetSize;  // wMaxPacketSize of the IN endpoint
    };
    // Why a call failed, for the channel to put in words.
    struct Failure {
        enum Kind { kNone, kWrite, kRead, kShortAnswer } kind = kNone;
        size_t got = 0;  // kShortAnswer: answer bytes that arrived of wanted
        size_t wanted = 0;
    };

    // Answer bytes an exchange may ask for: half the chip's buffer.
    static constexpr uint32_t kMaxAnswer = 2048;

    // Every call returns with no transfer in flight, so the device may be
    // closed between calls.
    FtdiBulkPipe(const Endpoints& endpoints, unsigned outTimeoutMs, unsigned inTimeoutMs,
                 std::chrono::milliseconds answerDeadline);
    ~FtdiBulkPipe();
    FtdiBulkPipe(const FtdiBulkPipe&) = delete;
    FtdiBulkPipe& operator=(const FtdiBulkPipe&) = delete;

    // Reads exactly n answer bytes. On failure nothing is left in flight.
    bool Read(uint8_t* data, size_t n, Failure* why);
    // Runs the exchanges, overlapped as drawn above. On failure nothing is
    // left in flight.
    bool Exchange(const UsbExchange* exchanges, size_t n, Failure* why);
    // Forgets answer bytes kept from a transfer that brought more than its
    // answer (after a purge they belong to nothing).
    void Forget() { kept_.clear(); }

private:
    struct Transfer;

    using Clock = std::chrono::steady_clock;
    bool SubmitOut(const uint8_t* data, size_t n);
    bool StartIn(size_t answerBytes);
    bool Gather(uint8_t* data, size_t n, Failure* why);
    bool Wait(Transfer& transfer, Clock::time_point deadline);
    bool ReapOuts(bool all);
    void Abort(Failure* why);
    size_t TakeKept(uint8_t* data, size_t n);

    Endpoints ep_;
    unsigned outTimeoutMs_;
    unsigned inTimeoutMs_;
    std::chrono::milliseconds answerDeadline_;
    std::deque<std::unique_ptr<Transfer>> outs_;  // submitted, in order, not yet checked
    std::unique_ptr<Transfer> in_;                // the read in flight, if any
    std::vector<uint8_t> inBuffer_;
    std::vector<uint8_t> kept_;  // answer bytes that came with an earlier answer
    bool outFailed_ = false;
};
