// A USB link for tests that keeps what the host put on the wire: every
// channel it opens passes its calls to the inner link's and appends the
// bytes of each write that went through to `tape`, counting the reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "probe/usb_link.h"

class TapeChannel : public UsbChannel {
public:
    TapeChannel(std::unique_ptr<UsbChannel> inner, std::vector<uint8_t>* tape, int* reads)
        : inner_(std::move(inner)), tape_(tape), reads_(reads) {}
    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        if (!inner_->Write(data, n, err)) {
            return false;  // refused writes do not reach the chip
        }
        tape_->insert(tape_->end(), data, data + n);
        return true;
    }
    bool Read(uint8_t* data, size_t n, std::string* err) override {
        ++*reads_;
        return inner_->Read(data, n, err);
    }
    bool SetLatencyTimer(uint8_t ms, std::string* err) override {
        return inner_->SetLatencyTimer(ms, err);
    }
    bool GetLatencyTimer(uint8_t* ms, std::string* err) override {
        return inner_->GetLatencyTimer(ms, err);
    }
    bool ResetMpsse(std::string* err) override { return inner_->ResetMpsse(err); }

private:
    std::unique_ptr<UsbChannel> inner_;
    std::vector<uint8_t>* tape_;
    int* reads_;
};

class TapeLink : public UsbLink {
public:
    explicit TapeLink(UsbLink& inner) : inner_(inner) {}
    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) override {
        return inner_.Enumerate(devices, err);
    }
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) override {
        std::unique_ptr<UsbChannel> channel = inner_.Open(device, err);
        return channel ? std::make_unique<TapeChannel>(std::move(channel), &tape, &reads) : nullptr;
    }
    std::vector<uint8_t> tape;
    int reads = 0;

private:
    UsbLink& inner_;
};
