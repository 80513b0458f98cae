// How close each bulk path comes to the speed of the JTAG clock, on every
// simulated chip. For a workload:
//
//   TCK limit     its TCK cycles at 30 MHz (divisor 0)
//   modeled time  the longer of the TCK limit and the USB bytes (both ways)
//                 at 30 MB/s, plus 125 us per USB transfer (every write and
//                 every read, as the simulated board counts them)
//   efficiency    TCK limit / modeled time
//   host CPU      process CPU time of the workload, less the time spent inside
//                 the simulated board's USB calls (the board itself)
//
// `wire_bench --one-by-one` runs the same workloads with every scan sent as
// soon as it is made, each read on its own and each scan moved through
// Run-Test/Idle with separate TMS commands: the figures before the wire-speed
// work, for comparison.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jtag/jtag_v1.h"
#include "jtag/jtag_v2.h"
#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/fesk.h"
#include "targets/flash_engine.h"
#include "targets/flash_range.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"

namespace {

constexpr double kTckHz = 30e6;
constexpr double kUsbBytesPerSecond = 30e6;
constexpr double kTransferSeconds = 125e-6;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The simulated board's channel, with the CPU time spent inside it counted.
class TimedChannel : public UsbChannel {
public:
    TimedChannel(std::unique_ptr<UsbChannel> inner, double* inside)
        : inner_(std::move(inner)), inside_(inside) {}
    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        return Timed([&] { return inner_->Write(data, n, err); });
    }
    bool Read(uint8_t* data, size_t n, std::string* err) override {
        return Timed([&] { return inner_->Read(data, n, err); });
    }
    bool SetLatencyTimer(uint8_t ms, std::string* err) override {
        return inner_->SetLatencyTimer(ms, err);
    }
    bool GetLatencyTimer(uint8_t* ms, std::string* err) override {
        return inner_->GetLatencyTimer(ms, err);
    }
    bool ResetMpsse(std::string* err) override { return inner_->ResetMpsse(err); }

private:
    template <typename F>
    bool Timed(F call) {
        const double start = CpuSeconds();
        const bool ok = call();
        *inside_ += CpuSeconds() - start;
        return ok;
    }
    std::unique_ptr<UsbChannel> inner_;
    double* inside_;
};

class TimedLink : public UsbLink {
public:
    explicit TimedLink(sim::SimUsbLink& inner) : inner_(inner) {}
    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) override {
        return inner_.Enumerate(devices, err);
    }
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) override {
        std::unique_ptr<UsbChannel> channel = inner_.Open(device, err);
        return channel ? std::make_unique<TimedChannel>(std::move(channel), &inside) : nullptr;
    }
    double inside = 0;  // CPU seconds spent in the simulated board's USB calls

private:
    sim::SimUsbLink& inner_;
};

struct Chip {
    const char* settings;  // a 1 MiB SPI flash (qm512, fesk: ID bytes swapped)
    std::unique_ptr<CTargetBase> (*make)(ProbeLibrary&);
    uint32_t flashBytes;
};

const Chip kChips[] = {
    {"tovra2,flash=1c3014", MakeTarget_Tovra2, 1024 * 1024},
    {"qm512,flash=1c1430", MakeTarget_QM512, 1024 * 1024},
    {"fesk,flash=1c1430", MakeTarget_fesk, 1024 * 1024},
    {"kolt,flash=1c3014", MakeTarget_kolt, 1024 * 1024},
    {"tovra,flash=1c6e", MakeTarget_Tovra, 128 * 1024},  // its parallel flash
};

// Runs body with standard output sent to /dev/null (progress lines).
template <typename F>
bool Quietly(F body) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const bool ok = body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    return ok;
}

struct Row {
    const char* workload;
    bool ok = false;
    bool skipped = false;
    uint64_t tck = 0, writes = 0, reads = 0, out = 0, in = 0;
    double host = 0;

    double TckSeconds() const { return double(tck) / kTckHz; }
    double Modeled() const {
        const double wire = TckSeconds();
        const double bytes = double(out + in) / kUsbBytesPerSecond;
        return (wire > bytes ? wire : bytes) + double(writes + reads) * kTransferSeconds;
    }
};

template <typename F>
Row Measure(const char* workload, sim::SimUsbLink& link, TimedLink& timed, F body) {
    Row row;
    row.workload = workload;
    const sim::SimCounters before = link.counters();
    const double inside = timed.inside;
    const double start = CpuSeconds();
    row.ok = Quietly(body);
    row.host = (CpuSeconds() - start) - (timed.inside - inside);
    const sim::SimCounters& after = link.counters();
    row.tck = after.tckCycles - before.tckCycles;
    row.writes = after.usbWrites - before.usbWrites;
    row.reads = after.usbReads - before.usbReads;
    row.out = after.bytesToChip - before.bytesToChip;
    row.in = after.bytesFromChip - before.bytesFromChip;
    return row;
}

void PrintRow(const Row& r) {
    if (r.skipped) {
        std::printf("  %-34s (the chip has no such path)\n", r.workload);
        return;
    }
    const double modeled = r.Modeled();
    std::printf("  %-34s %11llu %7llu %7llu %10llu %9llu %9.1f %5.2f %6.1f%s\n", r.workload,
                static_cast<unsigned long long>(r.tck), static_cast<unsigned long long>(r.writes),
                static_cast<unsigned long long>(r.reads), static_cast<unsigned long long>(r.out),
                static_cast<unsigned long long>(r.in), modeled * 1e3, r.TckSeconds() / modeled,
                modeled > 0 ? 100.0 * r.host / modeled : 0.0, r.ok ? "" : "  FAILED");
}

std::vector<uint8_t> Pattern(uint32_t bytes, uint32_t seed) {
    std::vector<uint8_t> image(bytes);
    uint32_t x = seed;
    for (uint8_t& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return image;
}

bool RunChip(const Chip& chip, bool oneByOne) {
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink(chip.settings, &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    TimedLink timed(*link);
    MpsseProbeLibrary library(timed);
    if (oneByOne) {
        library.SetTuning({false, false});
    }
    std::unique_ptr<CTargetBase> target = chip.make(library);
    if (auto* v2 = dynamic_cast<CJtag_v2*>(target.get())) {
        v2->pipelineReads = !oneByOne;
    }
    if (auto* v1 = dynamic_cast<CJtag_v1*>(target.get())) {
        v1->pipelineReads = !oneByOne;
    }
    const bool ready = Quietly([&] {
        return target->Open() && target->InitDebugPort() && target->SystemInit() &&
               target->FlashEraseSectors(0, chip.flashBytes / target->sectorSize);
    });
    if (!ready) {
        std::fprintf(stderr, "could not connect to and erase the simulated %s\n", chip.settings);
        return false;
    }
    const uint32_t ram = link->board().config().ramBase;
    const std::vector<uint8_t> image = Pattern(chip.flashBytes, 1);
    const std::vector<uint8_t> ramImage = Pattern(512 * 1024, 7);
    std::vector<uint8_t> back(1024 * 1024);
    std::vector<Row> rows;

    rows.push_back(Measure("flash_filewrite programming pass", *link, timed,
                           [&] { return target->FlashWrite(0, image.data(), chip.flashBytes); }));
    rows.push_back(Measure("flash_fileread / verify pass", *link, timed, [&] {
        return target->FlashRead(0, back.data(), chip.flashBytes) &&
               std::memcmp(back.data(), image.data(), chip.flashBytes) == 0;
    }));
    rows.push_back(Measure("filewrite 256 KiB RAM + verify", *link, timed, [&] {
        const uint32_t n = 256 * 1024;
        return target->WriteBytes(ram, ramImage.data(), n) &&
               target->ReadBytes(ram, back.data(), n) &&
               std::memcmp(back.data(), ramImage.data(), n) == 0;
    }));
    rows.push_back(Measure("fileread 512 KiB RAM", *link, timed, [&] {
        const uint32_t n = 512 * 1024;
        return target->ReadBytes(ram, back.data(), n);
    }));
    // The processor-view path needs the debug unit: debug mode, CPU halted.
    Quietly([&] { return target->EnterDebugMode() && target->Halt(); });
    rows.push_back(Measure("proc_readb 64 KiB", *link, timed, [&] {
        return target->ProcReadBytes(ram, back.data(), 64 * 1024) &&
               std::memcmp(back.data(), ramImage.data(), 64 * 1024) == 0;
    }));
    rows.push_back(Measure("gdb \"m\" 64 KiB (4 KiB packets)", *link, timed, [&] {
        for (uint32_t at = 0; at < 64 * 1024; at += 4096) {
            if (!target->ReadBytes(ram + at, back.data() + at, 4096)) {
                return false;
            }
        }
        return std::memcmp(back.data(), ramImage.data(), 64 * 1024) == 0;
    }));
    Row x = Measure("gdb \"X\" 4 KiB", *link, timed,
                    [&] { return target->ProcWriteBytes(ram + 0x40000, image.data(), 4096); });
    // The first generation has no debug-unit bus writes.
    x.skipped = !x.ok && x.tck == 0;
    rows.push_back(x);

    std::printf("%s%s\n", chip.settings, oneByOne ? " (one by one)" : "");
    std::printf("  %-34s %11s %7s %7s %10s %9s %9s %5s %6s\n", "workload", "TCK", "writes", "reads",
                "bytes out", "bytes in", "model ms", "eff.", "host%");
    bool ok = true;
    for (const Row& r : rows) {
        PrintRow(r);
        ok = ok && (r.ok || r.skipped);
    }
    return ok;
}

// load against flash_filewrite of the same image over the whole flash, from
// the same flash contents, in the model above. flash_filewrite is its
// target operations: erase the touched sectors, read them (erase check),
// program, read back. load is the flash engine: read, plan, erase and
// program what differs, read back what changed. Erases take the simulated
// board's default busy time, far shorter than a real chip's, which favours
// flash_filewrite.
struct LoadCase {
    const char* name;
    double goal;  // load time / flash_filewrite time at most
    // The flash before, and the image, from the base image of flashBytes.
    void (*make)(const std::vector<uint8_t>& base, std::vector<uint8_t>* before,
                 std::vector<uint8_t>* image);
};

const LoadCase kLoadCases[] = {
    {"the image already in flash", 0.08,
     [](const std::vector<uint8_t>& base, std::vector<uint8_t>* before,
        std::vector<uint8_t>* image) { *before = *image = base; }},
    {"one 4 KiB sector changed", 0.10,
     [](const std::vector<uint8_t>& base, std::vector<uint8_t>* before,
        std::vector<uint8_t>* image) {
         *before = *image = base;
         const std::vector<uint8_t> change = Pattern(4096, 3);
         std::copy(change.begin(), change.end(), image->begin() + image->size() / 2);
     }},
    {"half the image 0xFF (erased tail)", 0.60,
     [](const std::vector<uint8_t>& base, std::vector<uint8_t>* before,
        std::vector<uint8_t>* image) {
         *before = Pattern(uint32_t(base.size()), 5);
         *image = base;
         std::fill(image->begin() + image->size() / 2, image->end(), 0xFF);
     }},
    {"a fresh, fully different image", 1.05,
     [](const std::vector<uint8_t>& base, std::vector<uint8_t>* before,
        std::vector<uint8_t>* image) {
         *before = Pattern(uint32_t(base.size()), 5);
         *image = base;
     }},
};

// The chips of the table above, and the tovra once more with the parallel
// flash of 4 KiB sectors (its default one has 16 KiB sectors: a 4 KiB change
// costs a whole one of them there).
const Chip kLoadChips[] = {
    kChips[0], kChips[1], kChips[2],
    kChips[3], kChips[4], {"tovra,flash=1cd5", MakeTarget_Tovra, 128 * 1024},
};

bool RunLoadWorkloads(const Chip& chip) {
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink(chip.settings, &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    TimedLink timed(*link);
    MpsseProbeLibrary library(timed);
    std::unique_ptr<CTargetBase> target = chip.make(library);
    if (!Quietly(
            [&] { return target->Open() && target->InitDebugPort() && target->SystemInit(); })) {
        std::fprintf(stderr, "could not connect to the simulated %s\n", chip.settings);
        return false;
    }
    const uint32_t size = chip.flashBytes;
    std::vector<uint8_t>& flash = link->board().bus().flash().contents();
    const std::vector<uint8_t> base = Pattern(size, 1);
    std::vector<uint8_t> back(size);
    std::printf("%s: load against flash_filewrite, %u KiB image on a %u KiB flash\n", chip.settings,
                size / 1024, size / 1024);
    std::printf("  %-34s %9s %9s %6s %6s\n", "case", "load ms", "ffw ms", "ratio", "goal");
    bool ok = true;
    for (const LoadCase& c : kLoadCases) {
        std::vector<uint8_t> before, image;
        c.make(base, &before, &image);
        std::copy(before.begin(), before.end(), flash.begin());
        Row fileWrite = Measure("flash_filewrite", *link, timed, [&] {
            SectorRange range;
            return SectorsTouched(0, size, target->sectorSize, &range) == SectorRangeResult::kOk &&
                   target->FlashEraseSectors(range.first, range.count) &&
                   target->FlashRead(range.start, back.data(), range.bytes) &&
                   (target->FlashWrite(0, image.data(), size), true) &&
                   target->FlashRead(0, back.data(), size) && back == image;
        });
        std::copy(before.begin(), before.end(), flash.begin());
        Row load = Measure("load", *link, timed, [&] {
            FlashPlan plan;
            return PlanFlash(*target, {{0, image.data(), size}}, &plan) &&
                   RunFlashPlan(*target, plan) && flash == image;
        });
        const double ratio = load.Modeled() / fileWrite.Modeled();
        const bool met = load.ok && fileWrite.ok && ratio <= c.goal;
        std::printf("  %-34s %9.1f %9.1f %6.3f %6.2f%s\n", c.name, load.Modeled() * 1e3,
                    fileWrite.Modeled() * 1e3, ratio, c.goal,
                    !load.ok || !fileWrite.ok ? "  FAILED"
                    : met                     ? ""
                                              : "  above the goal");
        ok = ok && load.ok && fileWrite.ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool oneByOne = argc > 1 && std::strcmp(argv[1], "--one-by-one") == 0;
    // --load: only the load workloads.
    const bool loadOnly = argc > 1 && std::strcmp(argv[1], "--load") == 0;
    bool ok = true;
    for (const Chip& chip : kChips) {
        ok = (loadOnly || RunChip(chip, oneByOne)) && ok;
    }
    for (const Chip& chip : kLoadChips) {
        ok = (oneByOne || RunLoadWorkloads(chip)) && ok;
    }
    return ok ? 0 : 1;
}
