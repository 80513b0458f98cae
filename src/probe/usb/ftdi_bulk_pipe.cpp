#include "probe/usb/ftdi_bulk_pipe.h"

#include <algorithm>
#include <cstring>

namespace {

// One MPSSE write goes out as one transfer up to this size.
constexpr size_t kMaxOutTransfer = 64 * 1024;
// The chip's transmit buffer: answer bytes it holds until the host reads them.
constexpr size_t kChipBuffer = 4096;
// Each IN packet starts with the chip's modem and line status.
constexpr size_t kStatusBytes = 2;
// Time the host keeps handling events per call while it waits.
constexpr long kEventSliceUs = 100000;
// Beyond a transfer's own time-out, the longest libusb may take to hand a
// completion over (a cancelled transfer included).
constexpr auto kCompletionGrace = std::chrono::seconds(1);

}  // namespace

struct FtdiBulkPipe::Transfer {
    libusb_transfer* t = libusb_alloc_transfer(0);
    int done = 0;  // set by the callback
    Clock::time_point deadline;

    ~Transfer() { libusb_free_transfer(t); }
    static void LIBUSB_CALL Completed(libusb_transfer* t) {
        static_cast<Transfer*>(t->user_data)->done = 1;
    }
};

FtdiBulkPipe::FtdiBulkPipe(const Endpoints& endpoints, unsigned outTimeoutMs, unsigned inTimeoutMs,
                           std::chrono::milliseconds answerDeadline)
    : ep_(endpoints),
      outTimeoutMs_(outTimeoutMs),
      inTimeoutMs_(inTimeoutMs),
      answerDeadline_(answerDeadline) {}

FtdiBulkPipe::~FtdiBulkPipe() = default;

bool FtdiBulkPipe::SubmitOut(const uint8_t* data, size_t n) {
    for (size_t at = 0; at < n;) {
        const size_t part = std::min(n - at, kMaxOutTransfer);
        auto x = std::make_unique<Transfer>();
        if (x->t == nullptr) {
            return false;
        }
        // libusb does not write to an OUT transfer's buffer.
        libusb_fill_bulk_transfer(x->t, ep_.dev, ep_.out, const_cast<uint8_t*>(data + at),
                                  int(part), Transfer::Completed, x.get(), outTimeoutMs_);
        x->deadline = Clock::now() + std::chrono::milliseconds(outTimeoutMs_) + kCompletionGrace;
        if (libusb_submit_transfer(x->t) != 0) {
            outFailed_ = true;
            return false;
        }
        outs_.push_back(std::move(x));
        at += part;
    }
    return true;
}

bool FtdiBulkPipe::StartIn(size_t answerBytes) {
    const size_t payload = ep_.packetSize - kStatusBytes;
    const size_t length = (answerBytes + payload - 1) / payload * ep_.packetSize;
    if (inBuffer_.size() < length) {
        inBuffer_.resize(length);
    }
    auto x = std::make_unique<Transfer>();
    if (x->t == nullptr) {
        return false;
    }
    libusb_fill_bulk_transfer(x->t, ep_.dev, ep_.in, inBuffer_.data(), int(length),
                              Transfer::Completed, x.get(), inTimeoutMs_);
    x->deadline = Clock::now() + std::chrono::milliseconds(inTimeoutMs_) + kCompletionGrace;
    if (libusb_submit_transfer(x->t) != 0) {
        return false;
    }
    in_ = std::move(x);
    return true;
}

bool FtdiBulkPipe::Wait(Transfer& transfer, Clock::time_point deadline) {
    while (!transfer.done) {
        if (Clock::now() > deadline) {
            return false;
        }
        timeval slice{0, kEventSliceUs};
        const int rc = libusb_handle_events_timeout_completed(ep_.ctx, &slice, &transfer.done);
        if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) {
            return false;
        }
    }
    return true;
}

// Checks the writes that have completed, in order; with all, waits for the
// rest too. False at the first that failed or was cut short.
bool FtdiBulkPipe::ReapOuts(bool all) {
    while (!outs_.empty()) {
        Transfer& x = *outs_.front();
        if (!x.done && (!all || !Wait(x, x.deadline))) {
            if (all) {
                outFailed_ = true;
            }
            return !all;
        }
        if (x.t->status != LIBUSB_TRANSFER_COMPLETED || x.t->actual_length != x.t->length) {
            outFailed_ = true;
            return false;
        }
        outs_.pop_front();
    }
    return true;
}

size_t FtdiBulkPipe::TakeKept(uint8_t* data, size_t n) {
    const size_t take = std::min(n, kept_.size());
    std::copy(kept_.begin(), kept_.begin() + long(take), data);
    kept_.erase(kept_.begin(), kept_.begin() + long(take));
    return take;
}

// Gathers one answer: from bytes kept, the read in flight, and further reads
// while the chip sends only status bytes (its latency timer ran out before
// the answer was there), up to the answer's deadline.
bool FtdiBulkPipe::Gather(uint8_t* data, size_t n, Failure* why) {
    const Clock::time_point deadline = Clock::now() + answerDeadline_;
    size_t got = TakeKept(data, n);
    while (got < n) {
        if ((!in_ && !StartIn(n - got)) || !Wait(*in_, in_->deadline) ||
            in_->t->status != LIBUSB_TRANSFER_COMPLETED) {
            why->kind = Failure::kRead;
            return false;
        }
        // Packets of packetSize, the last one possibly short, each led by
        // the status bytes; what goes past this answer starts the next one.
        const uint8_t* wire = in_->t->buffer;
        const size_t length = size_t(in_->t->actual_length);
        for (size_t at = 0; at < length; at += ep_.packetSize) {
            const size_t packet = std::min(ep_.packetSize, length - at);
            if (packet <= kStatusBytes) {
                continue;
            }
            const uint8_t* bytes = wire + at + kStatusBytes;
            const size_t count = packet - kStatusBytes;
            const size_t take = std::min(count, n - got);
            std::memcpy(data + got, bytes, take);
            got += take;
            kept_.insert(kept_.end(), bytes + take, bytes + count);
        }
        in_.reset();
        if (!ReapOuts(false)) {
            why->kind = Failure::kWrite;
            return false;
        }
        if (got < n && Clock::now() > deadline) {
            why->kind = Failure::kShortAnswer;
            why->got = got;
            why->wanted = n;
            return false;
        }
    }
    return true;
}

// Cancels whatever is in flight and waits for every completion, so that no
// transfer outlives the call (libusb would write into freed memory). A write
// that had failed is the first cause: a read that failed after it failed
// because of it.
void FtdiBulkPipe::Abort(Failure* why) {
    for (const auto& x : outs_) {
        if (!x->done) {
            libusb_cancel_transfer(x->t);
        }
    }
    if (in_ && !in_->done) {
        libusb_cancel_transfer(in_->t);
    }
    const Clock::time_point until = Clock::now() + kCompletionGrace;
    for (auto& x : outs_) {
        if (!Wait(*x, until)) {
            (void)x.release();  // libusb still holds it: never free it
            continue;
        }
        const int status = x->t->status;
        if (status != LIBUSB_TRANSFER_COMPLETED && status != LIBUSB_TRANSFER_CANCELLED) {
            outFailed_ = true;
        }
    }
    if (in_ && !Wait(*in_, until)) {
        (void)in_.release();
    }
    outs_.clear();
    in_.reset();
    if (outFailed_) {
        why->kind = Failure::kWrite;
    }
    outFailed_ = false;
}

bool FtdiBulkPipe::Read(uint8_t* data, size_t n, Failure* why) {
    *why = Failure{};
    if (!Gather(data, n, why)) {
        Abort(why);
        return false;
    }
    return true;
}

bool FtdiBulkPipe::Exchange(const UsbExchange* x, size_t n, Failure* why) {
    *why = Failure{};
    auto fail = [&](Failure::Kind kind) {
        if (why->kind == Failure::kNone) {
            why->kind = kind;
        }
        Abort(why);
        return false;
    };
    // The read of an answer is submitted before the next exchange's
    // commands go out, and sized for what the bytes kept do not hold.
    auto startIn = [&](size_t k) {
        return k >= n || x[k].inBytes <= kept_.size() || StartIn(x[k].inBytes - kept_.size());
    };
    if (n == 0) {
        return true;
    }
    if (!SubmitOut(x[0].out, x[0].outBytes)) {
        return fail(Failure::kWrite);
    }
    if (!startIn(0)) {
        return fail(Failure::kRead);
    }
    for (size_t k = 0; k < n; ++k) {
        // Early only when this answer and the next fit the chip together.
        const bool early = k + 1 < n && x[k].inBytes + x[k + 1].inBytes <= kChipBuffer;
        if (early && !SubmitOut(x[k + 1].out, x[k + 1].outBytes)) {
            return fail(Failure::kWrite);
        }
        if (x[k].inBytes > 0 && !Gather(x[k].in, x[k].inBytes, why)) {
            return fail(why->kind);
        }
        if (k + 1 < n && !early && !SubmitOut(x[k + 1].out, x[k + 1].outBytes)) {
            return fail(Failure::kWrite);
        }
        if (!startIn(k + 1)) {
            return fail(Failure::kRead);
        }
    }
    if (!ReapOuts(true)) {
        return fail(Failure::kWrite);
    }
    return true;
}
