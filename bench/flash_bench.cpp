// flash_filewrite's programming pass of 1 MiB on a simulated tovra2 (flash ID
// 1c3014), with the simulated board's counters and the time the same traffic
// would take on a real FT2232H at 30 MHz TCK with 125 us per USB round trip.
// Also the MPSSE encoder's output rate for the same pattern.
//
// Then the tovra: a 128 KiB programming pass of its parallel NOR flash
// (queued unlock sequences) and the read-back, each with the counters and
// the real-probe estimate at divisor 1 (15 MHz TCK), where SystemInit leaves
// the clock.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"

namespace {

// Runs body with standard output sent to /dev/null (the target's progress lines).
template <typename F>
void Quietly(F body) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
}

std::vector<uint8_t> Pattern(uint32_t bytes) {
    std::vector<uint8_t> image(bytes);
    uint32_t x = 1;
    for (uint8_t& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return image;
}

// Counters of one pass and the time it would take on the probe at tckHz.
void Report(const char* what, const sim::SimCounters& before, const sim::SimCounters& after,
            double wall, double tckHz, uint32_t bytes) {
    const uint64_t tck = after.tckCycles - before.tckCycles;
    const uint64_t reads = after.usbReads - before.usbReads;
    const double real = tck / tckHz + reads * 125e-6;
    std::printf("  %s\n", what);
    std::printf("    wall time here       %.3f s\n", wall);
    std::printf("    TCK cycles           %llu\n", static_cast<unsigned long long>(tck));
    std::printf("    USB writes / reads   %llu / %llu\n",
                static_cast<unsigned long long>(after.usbWrites - before.usbWrites),
                static_cast<unsigned long long>(reads));
    std::printf("    bytes to / from chip %llu / %llu\n",
                static_cast<unsigned long long>(after.bytesToChip - before.bytesToChip),
                static_cast<unsigned long long>(after.bytesFromChip - before.bytesFromChip));
    std::printf("    real FT2232H estimate %.3f s (TCK at %.0f MHz + 125 us per round trip)\n",
                real, tckHz / 1e6);
    std::printf("    real rate estimate   %.0f bytes/s\n", bytes / real);
}

bool BenchTovra() {
    constexpr uint32_t kBytes = 128 * 1024;
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink("tovra,flash=1c6e", &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    MpsseProbeLibrary library(*link);
    CTarget_Tovra target(library);
    const std::vector<uint8_t> image = Pattern(kBytes);

    bool ready = false;
    Quietly([&] {
        ready = target.Open() && target.InitDebugPort() && target.SystemInit() &&
                target.FlashEraseAll();
    });
    if (!ready) {
        std::fprintf(stderr, "could not connect and erase the simulated tovra\n");
        return false;
    }
    sim::SimCounters before = link->counters();
    auto start = std::chrono::steady_clock::now();
    bool written = false;
    Quietly([&] { written = target.FlashWrite(0, image.data(), kBytes); });
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::SimCounters afterWrite = link->counters();

    std::vector<uint8_t> back(kBytes);
    start = std::chrono::steady_clock::now();
    bool read = false;
    Quietly([&] { read = target.FlashRead(0, back.data(), kBytes); });
    double readWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::SimCounters afterRead = link->counters();
    const bool verified = read && back == image;

    std::printf("\nflash programming, 128 KiB, simulated tovra (1c6e), divisor 1\n");
    std::printf("  result               %s, read-back %s\n", written ? "ok" : "FAILED",
                verified ? "matches" : "DIFFERS");
    Report("programming pass", before, afterWrite, wall, 15e6, kBytes);
    Report("read-back", afterWrite, afterRead, readWall, 15e6, kBytes);
    return written && verified;
}

}  // namespace

int main() {
    constexpr uint32_t kBytes = 1024 * 1024;
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink("tovra2,flash=1c3014", &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    MpsseProbeLibrary library(*link);
    CTarget_Tovra2 target(library);

    const std::vector<uint8_t> image = Pattern(kBytes);

    bool ready = false;
    Quietly([&] {
        ready = target.Open() && target.InitDebugPort() && target.FlashInit() &&
                target.FlashEraseSectors(0, kBytes / target.sectorSize);
    });
    if (!ready) {
        std::fprintf(stderr, "could not connect and erase the simulated board\n");
        return 1;
    }

    const sim::SimCounters before = link->counters();
    auto start = std::chrono::steady_clock::now();
    bool written = false;
    Quietly([&] { written = target.FlashWrite(0, image.data(), kBytes); });
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::SimCounters after = link->counters();

    std::vector<uint8_t> back(kBytes);
    bool verified = false;
    Quietly([&] { verified = target.FlashRead(0, back.data(), kBytes) && back == image; });

    const uint64_t tck = after.tckCycles - before.tckCycles;
    const uint64_t writes = after.usbWrites - before.usbWrites;
    const uint64_t reads = after.usbReads - before.usbReads;
    const uint64_t out = after.bytesToChip - before.bytesToChip;
    const uint64_t in = after.bytesFromChip - before.bytesFromChip;
    const double real = tck / 30e6 + reads * 125e-6;

    std::printf("flash_filewrite programming pass, 1 MiB, simulated tovra2 (1c3014)\n");
    std::printf("  result               %s, read-back %s\n", written ? "ok" : "FAILED",
                verified ? "matches" : "DIFFERS");
    std::printf("  wall time here       %.3f s\n", wall);
    std::printf("  TCK cycles           %llu\n", static_cast<unsigned long long>(tck));
    std::printf("  USB writes / reads   %llu / %llu\n", static_cast<unsigned long long>(writes),
                static_cast<unsigned long long>(reads));
    std::printf("  bytes to / from chip %llu / %llu\n", static_cast<unsigned long long>(out),
                static_cast<unsigned long long>(in));
    std::printf("  MPSSE bytes / s      %.1f M (encoder and simulated board together)\n",
                out / wall / 1e6);
    std::printf("  real FT2232H estimate %.3f s (TCK at 30 MHz + 125 us per round trip)\n", real);
    std::printf("  real rate estimate   %.0f bytes/s\n", kBytes / real);
    const bool tovraOk = BenchTovra();
    return written && verified && tovraOk ? 0 : 1;
}
