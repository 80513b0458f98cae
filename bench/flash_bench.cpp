// flash_filewrite's programming pass and its read-back, 1 MiB each, on every
// simulated SPI-flash chip (flash ID of a 1 MiB part), after the chip's own
// systeminit: the simulated board's counters and the time the same traffic
// would take on a real FT2232H at the TCK the chip then runs at, with 125 us
// per USB round trip. Also the MPSSE encoder's output rate for the pattern.
//
// Then the same for the tovra's parallel NOR flash (queued unlock-command
// sequences), 128 KiB, at divisor 1 where its systeminit leaves the clock.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/fesk.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"

namespace {

constexpr uint32_t kBytes = 1024 * 1024;
constexpr double kRoundTripSeconds = 125e-6;

struct Chip {
    const char* settings;  // simulated board; the flash ID bytes in port order
    std::unique_ptr<CTargetBase> (*make)(ProbeLibrary&);
    uint32_t bytes;  // programmed and read back
};

// A 1 MiB part (1c 30 14) on each chip; qm512 and fesk hand out the last two
// ID bytes swapped.
const Chip kChips[] = {
    {"tovra2,flash=1c3014", MakeTarget_Tovra2, kBytes},
    {"qm512,flash=1c1430", MakeTarget_QM512, kBytes},
    {"fesk,flash=1c1430", MakeTarget_fesk, kBytes},
    {"kolt,flash=1c3014", MakeTarget_kolt, kBytes},
    // The parallel flash: a 128 KiB part (1c6e).
    {"tovra,flash=1c6e", MakeTarget_Tovra, 128 * 1024},
};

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

// One measured pass: counters between two snapshots and the wall time.
struct Pass {
    sim::SimCounters before;
    sim::SimCounters after;
    double wall = 0;

    void Print(const char* what, double tckHz, uint32_t bytes) const {
        const uint64_t tck = after.tckCycles - before.tckCycles;
        const uint64_t writes = after.usbWrites - before.usbWrites;
        const uint64_t reads = after.usbReads - before.usbReads;
        const uint64_t out = after.bytesToChip - before.bytesToChip;
        const uint64_t in = after.bytesFromChip - before.bytesFromChip;
        const double real = tck / tckHz + reads * kRoundTripSeconds;
        std::printf("  %s\n", what);
        std::printf("    wall time here       %.3f s\n", wall);
        std::printf("    TCK cycles           %llu\n", static_cast<unsigned long long>(tck));
        std::printf("    USB writes / reads   %llu / %llu\n",
                    static_cast<unsigned long long>(writes),
                    static_cast<unsigned long long>(reads));
        std::printf("    bytes to / from chip %llu / %llu\n", static_cast<unsigned long long>(out),
                    static_cast<unsigned long long>(in));
        std::printf("    MPSSE bytes / s      %.1f M (encoder and simulated board together)\n",
                    out / wall / 1e6);
        std::printf("    real FT2232H estimate %.3f s (TCK at %.0f kHz + 125 us per round trip)\n",
                    real, tckHz / 1e3);
        std::printf("    real rate estimate   %.0f bytes/s\n", bytes / real);
    }
};

template <typename F>
Pass Measure(const sim::SimUsbLink& link, F body) {
    Pass pass;
    pass.before = link.counters();
    auto start = std::chrono::steady_clock::now();
    Quietly(body);
    pass.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pass.after = link.counters();
    return pass;
}

bool RunChip(const Chip& chip, const std::vector<uint8_t>& pattern) {
    const std::vector<uint8_t> image(pattern.begin(), pattern.begin() + chip.bytes);
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink(chip.settings, &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    MpsseProbeLibrary library(*link);
    std::unique_ptr<CTargetBase> target = chip.make(library);

    bool ready = false;
    Quietly([&] {
        ready = target->Open() && target->InitDebugPort() && target->SystemInit() &&
                target->FlashEraseSectors(0, chip.bytes / target->sectorSize);
    });
    if (!ready) {
        std::fprintf(stderr, "could not connect and erase the simulated %s\n",
                     target->name.c_str());
        return false;
    }
    // TCK = 60 MHz / (2 (divisor + 1)) with divide-by-5 off, as the driver sets it.
    const sim::MpsseEngine& engine = link->engine('A');
    const double tckHz = (engine.divideBy5() ? 12e6 : 60e6) / (2.0 * (engine.divisor() + 1));

    bool written = false;
    const Pass write =
        Measure(*link, [&] { written = target->FlashWrite(0, image.data(), chip.bytes); });
    std::vector<uint8_t> back(chip.bytes);
    bool read = false;
    const Pass readBack =
        Measure(*link, [&] { read = target->FlashRead(0, back.data(), chip.bytes); });
    const bool verified = read && back == image;

    std::printf("%s (%s), %u KiB\n", target->name.c_str(), chip.settings, chip.bytes / 1024);
    std::printf("  result               %s, read-back %s\n", written ? "ok" : "FAILED",
                verified ? "matches" : "DIFFERS");
    write.Print("programming pass (FlashWrite)", tckHz, chip.bytes);
    readBack.Print("read-back (FlashRead)", tckHz, chip.bytes);
    return written && verified;
}

}  // namespace

int main() {
    std::vector<uint8_t> image(kBytes);
    uint32_t x = 1;
    for (uint8_t& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    bool ok = true;
    for (const Chip& chip : kChips) {
        ok = RunChip(chip, image) && ok;
    }
    return ok ? 0 : 1;
}
