// How many MPSSE bytes per second the encoder produces for the flash writer's
// pattern: 32 queued 88-bit word-write frames, each followed by 40 queued
// 8-bit exit-debug commands, then one queue run. The USB side discards what
// it is sent, so only the encoder is measured.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "probe/mpsse/mpsse_library.h"

namespace {

// An FT2232H that swallows commands and answers only the bring-up sync check
// (AA -> FA AA, AB -> FA AB).
class NullChannel : public UsbChannel {
public:
    bool Write(const uint8_t* data, size_t n, std::string*) override {
        bytes += n;
        for (size_t i = 0; i < n; ++i) {
            if (data[i] == 0xAA || data[i] == 0xAB) {
                lastBad = data[i];
            }
        }
        return true;
    }
    bool Read(uint8_t* data, size_t n, std::string*) override {
        std::memset(data, 0, n);
        if (n >= 2) {
            data[0] = 0xFA;
            data[1] = lastBad;
        }
        return true;
    }
    bool SetLatencyTimer(uint8_t, std::string*) override { return true; }
    bool GetLatencyTimer(uint8_t* ms, std::string*) override {
        *ms = 16;
        return true;
    }
    bool ResetMpsse(std::string*) override { return true; }
    uint64_t bytes = 0;
    uint8_t lastBad = 0;
};

class NullLink : public UsbLink {
public:
    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string*) override {
        UsbDeviceInfo a;
        a.description = "Wexel bench A";
        a.serial = "BENCH";
        devices->assign(1, a);
        return true;
    }
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo&, std::string*) override {
        auto channel = std::make_unique<NullChannel>();
        last = channel.get();
        return channel;
    }
    NullChannel* last = nullptr;
};

}  // namespace

int main() {
    NullLink link;
    MpsseProbeLibrary library(link);
    ProbeHandle handle = 0;
    if (library.Open("Wexel bench A", 0, "A", &handle) != kProbeOk ||
        library.Initialise(handle, 0) != kProbeOk) {
        std::fprintf(stderr, "could not open the null probe\n");
        return 1;
    }
    uint8_t frame[11] = {0x49, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    const uint8_t exitCode = 0x18;
    std::vector<uint8_t> tdo(kMaxScanBytes);
    const int kRuns = 4000;
    const uint64_t before = link.last->bytes;
    auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        for (int word = 0; word < 32; ++word) {
            library.QueueScan(handle, kDataRegister, 88, frame, sizeof frame, kEndRunTestIdle);
            for (int i = 0; i < 40; ++i) {
                library.QueueScan(handle, kDataRegister, 8, &exitCode, 1, kEndRunTestIdle);
            }
        }
        uint32_t returned = 0;
        library.RunQueue(handle, tdo.data(), &returned);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t bytes = link.last->bytes - before;
    std::printf("MPSSE encoder, flash writer pattern (%d runs of 32 x (88 + 40 x 8) bits)\n",
                kRuns);
    std::printf("  %llu MPSSE bytes in %.3f s: %.1f M bytes/s, %.1f us per run\n",
                static_cast<unsigned long long>(bytes), s, bytes / s / 1e6, s / kRuns * 1e6);
    return 0;
}
