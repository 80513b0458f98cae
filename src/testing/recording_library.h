// A ProbeLibrary for unit tests: records every call (operation, register
// select, bit count, TDI bytes, end state) and answers read scans with
// scripted TDO. The probe library is the lowest seam of the protocol code, so
// this is the one place the tests fake anything.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "probe/probe_library.h"

// Stands in for the probe hardware by logging what it is asked and making up the answers. Each
// override except the error text lookup goes through Record, which appends a RecordedCall and lets
// the status callback choose the result. Reads then get their bytes from AnswerCall, at once for
// direct scans. Queued write-reads wait in a separate list until RunQueue answers them in one
// buffer. Scripted replies are shared by both paths, so their order must match the order in which
// reads are answered, not the order in which they are queued.
struct RecordedCall {
    std::string op;  // "scan", "read", "writeread", "queue", "queue-writeread", "run-queue", ...
    uint32_t reg = 0;
    uint32_t bits = 0;
    std::vector<uint8_t> tdi;
    uint32_t end = 0;
};

class RecordingLibrary : public ProbeLibrary {
public:
    std::vector<RecordedCall> calls;
    // TDO answers of read and write-read scans, taken in order. When empty,
    // `responder` (if set) fills the reply; otherwise it reads as zeros.
    std::deque<std::vector<uint8_t>> replies;
    // Gets a buffer already zeroed to (bits + 7) / 8 bytes, so it need only set the bits that are
    // one and must not write past that size.
    std::function<void(const RecordedCall&, uint8_t* tdo)> responder;
    // Status of each call; the default succeeds.
    std::function<ProbeStatus(const RecordedCall&)> status;

    // Calls of one operation, in order.
    std::vector<RecordedCall> Calls(const std::string& op) const {
        std::vector<RecordedCall> out;
        for (const RecordedCall& call : calls) {
            // The match is exact: "queue" finds neither "queue-writeread" nor "run-queue".
            if (call.op == op) {
                out.push_back(call);
            }
        }
        return out;
    }

    // Outputs are set before the status callback is asked, so a scripted failure still leaves a
    // count of 1.
    ProbeStatus CountDevices(uint32_t* count) override {
        *count = 1;
        return Record("count");
    }
    ProbeStatus GetDeviceInfo(uint32_t, char* name, uint32_t nameSize, uint32_t* location,
                              char* channel, uint32_t channelSize, uint32_t* type) override {
        std::snprintf(name, nameSize, "Wexel probe");
        std::snprintf(channel, channelSize, "A");
        *location = 1;
        *type = 1;
        return Record("info");
    }
    // No other method checks the handle, so a test can scan without opening first.
    ProbeStatus Open(const char*, uint32_t, const char*, ProbeHandle* handle) override {
        *handle = 7;
        return Record("open");
    }
    ProbeStatus GetDeviceType(ProbeHandle, uint32_t* type) override {
        *type = 1;
        return Record("type");
    }
    ProbeStatus Close(ProbeHandle) override { return Record("close"); }
    ProbeStatus Initialise(ProbeHandle, uint32_t) override { return Record("init"); }
    ProbeStatus SetLatencyTimer(ProbeHandle, uint8_t) override { return Record("set-latency"); }
    ProbeStatus GetLatencyTimer(ProbeHandle, uint8_t* ms) override {
        *ms = 16;
        return Record("get-latency");
    }
    // Same integer formula as SetClock, so the two agree: divisor 2 gives 10000000, divisor 6
    // gives 4285714, rounded down.
    ProbeStatus GetClockFrequency(uint32_t divisor, uint32_t* hz) override {
        *hz = 30000000 / (divisor + 1);
        return Record("frequency");
    }
    ProbeStatus DisableDivideBy5(ProbeHandle) override { return Record("div5-off"); }
    ProbeStatus DisableAdaptiveClocking(ProbeHandle) override { return Record("adaptive-off"); }
    ProbeStatus DisableThreePhaseClocking(ProbeHandle) override { return Record("3phase-off"); }
    ProbeStatus SetClock(ProbeHandle, uint32_t divisor, uint32_t* hz) override {
        *hz = 30000000 / (divisor + 1);
        return Record("clock");
    }
    ProbeStatus SetLoopback(ProbeHandle, uint32_t) override { return Record("loopback"); }
    ProbeStatus SetGpioPins(ProbeHandle, uint32_t, const PinPair*, uint32_t,
                            const PinPair*) override {
        return Record("pins");
    }

    ProbeStatus Scan(ProbeHandle, uint32_t reg, uint32_t bits, const uint8_t* tdi, uint32_t bytes,
                     uint32_t end) override {
        return Record("scan", reg, bits, tdi, bytes, end);
    }
    ProbeStatus ReadScan(ProbeHandle, uint32_t reg, uint32_t bits, uint8_t* tdo,
                         uint32_t* bytesReturned, uint32_t end) override {
        ProbeStatus s = Record("read", reg, bits, nullptr, 0, end);
        // Runs even when the status is a failure, so a failed read still uses up a scripted reply.
        Answer(tdo, bytesReturned);
        return s;
    }
    ProbeStatus WriteReadScan(ProbeHandle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                              uint32_t bytes, uint8_t* tdo, uint32_t* bytesReturned,
                              uint32_t end) override {
        ProbeStatus s = Record("writeread", reg, bits, tdi, bytes, end);
        Answer(tdo, bytesReturned);
        return s;
    }
    ProbeStatus QueueScan(ProbeHandle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                          uint32_t bytes, uint32_t end) override {
        return Record("queue", reg, bits, tdi, bytes, end);
    }
    ProbeStatus QueueWriteReadScan(ProbeHandle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                                   uint32_t bytes, uint32_t end) override {
        ProbeStatus s = Record("queue-writeread", reg, bits, tdi, bytes, end);
        // A refused scan stays in the call log but gets no bytes from RunQueue. The entry is
        // copied, so later growth of the log cannot invalidate it.
        if (s == kProbeOk) {
            queuedReads_.push_back(calls.back());
        }
        return s;
    }
    // Each queued write-read scan is answered as a write-read scan would be
    // (replies, then responder), in queue order, padded to whole bytes.
    ProbeStatus RunQueue(ProbeHandle, uint8_t* tdo, uint32_t* bytesReturned) override {
        *bytesReturned = 0;
        ProbeStatus s = Record("run-queue");
        uint32_t offset = 0;
        // Iterates over a temporary copy, empty after a failed run, so a failure consumes no
        // replies and returns 0 bytes.
        for (const RecordedCall& call :
             s == kProbeOk ? queuedReads_ : std::vector<RecordedCall>{}) {
            uint32_t n = 0;
            // Scans of 104 and 9 bits take 13 and 2 bytes: the second starts at offset 13 and 15
            // bytes are returned. The caller's buffer must hold that sum.
            AnswerCall(call, tdo + offset, &n);
            offset += n;
        }
        // Cleared on failure too, otherwise the next run would answer these scans ahead of its
        // own.
        queuedReads_.clear();
        *bytesReturned = offset;
        return s;
    }
    // Not recorded and not subject to the status callback, so looking up an error leaves the log
    // unchanged.
    ProbeStatus GetErrorText(const char*, ProbeStatus s, char* buf, uint32_t bufSize) override {
        std::snprintf(buf, bufSize, "fake error %u", s);
        return kProbeOk;
    }

private:
    ProbeStatus Record(const char* op, uint32_t reg = 0, uint32_t bits = 0,
                       const uint8_t* tdi = nullptr, uint32_t bytes = 0, uint32_t end = 0) {
        RecordedCall call;
        call.op = op;
        call.reg = reg;
        call.bits = bits;
        // Scans without TDI keep an empty vector. Otherwise the bytes are copied, so the caller
        // may reuse its buffer.
        if (tdi != nullptr) {
            call.tdi.assign(tdi, tdi + bytes);
        }
        call.end = end;
        // Logged before the status callback runs, so failed calls appear too and the callback can
        // count the current one.
        calls.push_back(call);
        return status ? status(calls.back()) : kProbeOk;
    }

    void Answer(uint8_t* tdo, uint32_t* bytesReturned) {
        // A copy, because a responder that calls back into this library could reallocate the log
        // under a reference.
        const RecordedCall call = calls.back();
        AnswerCall(call, tdo, bytesReturned);
    }
    void AnswerCall(const RecordedCall& call, uint8_t* tdo, uint32_t* bytesReturned) {
        const uint32_t bytes = (call.bits + 7) / 8;
        std::memset(tdo, 0, bytes);
        if (!replies.empty()) {
            const std::vector<uint8_t>& reply = replies.front();
            // A longer reply is cut to the scan's size; a shorter one leaves the remaining bytes
            // zero.
            std::memcpy(tdo, reply.data(), std::min<size_t>(reply.size(), bytes));
            // Popped only after the copy, since the reference points into the front element.
            replies.pop_front();
        } else if (responder) {
            responder(call, tdo);
        }
        *bytesReturned = bytes;
    }

    std::vector<RecordedCall> queuedReads_;
};
