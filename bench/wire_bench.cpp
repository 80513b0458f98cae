// How close each bulk path comes to the speed of the JTAG clock, on every
// simulated chip, twice: on the simulated link (each MPSSE write and read
// handed to the board in one piece), then on the real USB path, FtdiUsbLink
// and Debian's libftdi1 on the libusb stand-in (linked into this program in
// place of libusb), which counts the bulk transfers and bytes each way and
// the control transfers apart. For a workload:
//
//   TCK limit     its TCK cycles at 30 MHz (divisor 0)
//   modeled time  the longer of the TCK limit and the USB bytes (both ways)
//                 at 30 MB/s, plus 125 us for every transfer the host waits
//                 for: one it submits while none of its others is in flight.
//                 On the simulated link that is every write and every read; a
//                 transfer submitted while others are in flight (the next
//                 exchange's commands while the previous answer comes in)
//                 costs nothing, its round trip overlapping theirs.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/log_session.h"
#include "gdb/gdb_memory.h"
#include "log/log_channel.h"
#include "log/log_input.h"
#include "gdb/gdb_server.h"
#include "jtag/jtag_v1.h"
#include "jtag/jtag_v2.h"
#include "probe/mpsse/mpsse_library.h"
#include "probe/usb/ftdi_usb_link.h"
#include "sim/sim_config.h"
#include "sim/sim_usb_link.h"
#include "targets/fesk.h"
#include "targets/flash_engine.h"
#include "targets/flash_range.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"
#include "usb/stand_in_counts.h"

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

// What a path has counted so far.
struct Counts {
    uint64_t tck = 0, writes = 0, reads = 0, out = 0, in = 0, waits = 0, control = 0;
    double inside = 0;  // CPU seconds spent inside the simulated board
};

class Meter {
public:
    virtual ~Meter() = default;
    virtual Counts Now() = 0;
};

// The simulated link: every write and every read is waited for.
class SimMeter : public Meter {
public:
    SimMeter(sim::SimUsbLink& link, TimedLink& timed) : link_(link), timed_(timed) {}
    Counts Now() override {
        const sim::SimCounters& c = link_.counters();
        Counts n;
        n.tck = c.tckCycles;
        n.writes = c.usbWrites;
        n.reads = c.usbReads;
        n.out = c.bytesToChip;
        n.in = c.bytesFromChip;
        n.waits = c.usbWrites + c.usbReads;
        n.inside = timed_.inside;
        return n;
    }

private:
    sim::SimUsbLink& link_;
    TimedLink& timed_;
};

// The libusb stand-in: bulk transfers, wire bytes (IN with status bytes),
// waits, control transfers, as its capture would show them.
class StandInMeter : public Meter {
public:
    Counts Now() override {
        WexelUsbSimCounts c{};
        wexel_usb_sim_counts(&c);
        Counts n;
        n.tck = c.tckCycles;
        n.writes = c.bulkOut;
        n.reads = c.bulkIn;
        n.out = c.bytesOut;
        n.in = c.bytesIn;
        n.waits = c.waits;
        n.control = c.control;
        n.inside = c.insideSeconds;
        return n;
    }
};

struct Row {
    const char* workload;
    bool ok = false;
    bool skipped = false;
    Counts n;
    double host = 0;

    double TckSeconds() const { return double(n.tck) / kTckHz; }
    double Modeled() const {
        const double wire = TckSeconds();
        const double bytes = double(n.out + n.in) / kUsbBytesPerSecond;
        return (wire > bytes ? wire : bytes) + double(n.waits) * kTransferSeconds;
    }
};

template <typename F>
Row Measure(const char* workload, Meter& meter, F body) {
    Row row;
    row.workload = workload;
    const Counts before = meter.Now();
    const double start = CpuSeconds();
    row.ok = Quietly(body);
    const double cpu = CpuSeconds() - start;
    const Counts after = meter.Now();
    row.host = cpu - (after.inside - before.inside);
    row.n.tck = after.tck - before.tck;
    row.n.writes = after.writes - before.writes;
    row.n.reads = after.reads - before.reads;
    row.n.out = after.out - before.out;
    row.n.in = after.in - before.in;
    row.n.waits = after.waits - before.waits;
    row.n.control = after.control - before.control;
    return row;
}

void PrintRow(const Row& r) {
    if (r.skipped) {
        std::printf("  %-34s (the chip has no such path)\n", r.workload);
        return;
    }
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const double modeled = r.Modeled();
    std::printf("  %-34s %11llu %7llu %7llu %7llu %5llu %10llu %9llu %9.1f %5.2f %6.1f%s\n",
                r.workload, u(r.n.tck), u(r.n.writes), u(r.n.reads), u(r.n.waits),
                u(r.n.control), u(r.n.out), u(r.n.in), modeled * 1e3, r.TckSeconds() / modeled,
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

// The probe stack over a link, tuned as asked.
struct Probe {
    MpsseProbeLibrary library;
    std::unique_ptr<CTargetBase> target;

    Probe(UsbLink& link, const Chip& chip, bool oneByOne) : library(link) {
        if (oneByOne) {
            library.SetTuning({false, false});
        }
        target = chip.make(library);
        if (auto* v2 = dynamic_cast<CJtag_v2*>(target.get())) {
            v2->pipelineReads = !oneByOne;
        }
        if (auto* v1 = dynamic_cast<CJtag_v1*>(target.get())) {
            v1->pipelineReads = !oneByOne;
        }
    }
};

// Connects, erases the flash, runs every workload and prints its table.
bool RunWorkloads(const Chip& chip, const char* path, CTargetBase* target, Meter& meter) {
    const bool ready = Quietly([&] {
        return target->Open() && target->InitDebugPort() && target->SystemInit() &&
               target->FlashEraseSectors(0, chip.flashBytes / target->sectorSize);
    });
    sim::SimConfig cfg;
    std::string err;
    if (!ready || !sim::ParseSimSettings(chip.settings, &cfg, &err)) {
        std::fprintf(stderr, "could not connect to and erase the simulated %s (%s)\n",
                     chip.settings, path);
        return false;
    }
    const uint32_t ram = cfg.ramBase;
    const std::vector<uint8_t> image = Pattern(chip.flashBytes, 1);
    const std::vector<uint8_t> ramImage = Pattern(512 * 1024, 7);
    std::vector<uint8_t> back(1024 * 1024);
    std::vector<Row> rows;

    rows.push_back(Measure("flash_filewrite programming pass", meter,
                           [&] { return target->FlashWrite(0, image.data(), chip.flashBytes); }));
    rows.push_back(Measure("flash_fileread / verify pass", meter, [&] {
        return target->FlashRead(0, back.data(), chip.flashBytes) &&
               std::memcmp(back.data(), image.data(), chip.flashBytes) == 0;
    }));
    // gdb's compare-sections over the flash: its qCRC reads of the whole
    // flash, in the server's own pieces.
    rows.push_back(Measure("gdb qCRC over the flash", meter, [&] {
        GdbSession session(*target);
        uint32_t crc = 0;
        return target->EnterDebugMode() && GdbMemoryCrc(session, 0, chip.flashBytes, &crc) &&
               crc == GdbCrc32(0xFFFFFFFFu, image.data(), chip.flashBytes);
    }));
    rows.push_back(Measure("filewrite 256 KiB RAM + verify", meter, [&] {
        const uint32_t n = 256 * 1024;
        return target->WriteBytes(ram, ramImage.data(), n) &&
               target->ReadBytes(ram, back.data(), n) &&
               std::memcmp(back.data(), ramImage.data(), n) == 0;
    }));
    rows.push_back(Measure("fileread 512 KiB RAM", meter, [&] {
        const uint32_t n = 512 * 1024;
        return target->ReadBytes(ram, back.data(), n);
    }));
    // The processor-view path needs the debug unit: debug mode, CPU halted.
    Quietly([&] { return target->EnterDebugMode() && target->Halt(); });
    rows.push_back(Measure("proc_readb 64 KiB", meter, [&] {
        return target->ProcReadBytes(ram, back.data(), 64 * 1024) &&
               std::memcmp(back.data(), ramImage.data(), 64 * 1024) == 0;
    }));
    rows.push_back(Measure("gdb \"m\" 64 KiB (4 KiB packets)", meter, [&] {
        for (uint32_t at = 0; at < 64 * 1024; at += 4096) {
            if (!target->ReadBytes(ram + at, back.data() + at, 4096)) {
                return false;
            }
        }
        return std::memcmp(back.data(), ramImage.data(), 64 * 1024) == 0;
    }));
    Row x = Measure("gdb \"X\" 4 KiB", meter,
                    [&] { return target->ProcWriteBytes(ram + 0x40000, image.data(), 4096); });
    // The first generation has no debug-unit bus writes.
    x.skipped = !x.ok && x.n.tck == 0;
    rows.push_back(x);

    std::printf("%s, %s\n", chip.settings, path);
    std::printf("  %-34s %11s %7s %7s %7s %5s %10s %9s %9s %5s %6s\n", "workload", "TCK", "writes",
                "reads", "waits", "ctrl", "bytes out", "bytes in", "model ms", "eff.", "host%");
    bool ok = true;
    for (const Row& r : rows) {
        PrintRow(r);
        ok = ok && (r.ok || r.skipped);
    }
    Quietly([&] { return target->Close(); });
    return ok;
}

// The chip's simulated board, or null once it said why not.
std::unique_ptr<sim::SimUsbLink> SimBoard(const Chip& chip) {
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink(chip.settings, &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
    }
    return link;
}

bool RunChip(const Chip& chip, bool oneByOne) {
    std::unique_ptr<sim::SimUsbLink> link = SimBoard(chip);
    if (link == nullptr) {
        return false;
    }
    TimedLink timed(*link);
    SimMeter meter(*link, timed);
    Probe probe(timed, chip, oneByOne);
    return RunWorkloads(chip, oneByOne ? "simulated link, one by one" : "simulated link",
                        probe.target.get(), meter);
}

// The same workloads through libftdi1: the stand-in builds its board from
// WEXEL_USB_SIM when the link's first libusb context starts.
bool RunChipOnRealPath(const Chip& chip, bool oneByOne) {
    ::setenv("WEXEL_USB_SIM", chip.settings, 1);
    FtdiUsbLink link;
    StandInMeter meter;
    Probe probe(link, chip, oneByOne);
    return RunWorkloads(chip,
                        oneByOne ? "libftdi1 on the libusb stand-in, one by one"
                                 : "libftdi1 on the libusb stand-in",
                        probe.target.get(), meter);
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
    std::unique_ptr<sim::SimUsbLink> link = SimBoard(chip);
    if (link == nullptr) {
        return false;
    }
    TimedLink timed(*link);
    SimMeter meter(*link, timed);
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
        Row fileWrite = Measure("flash_filewrite", meter, [&] {
            SectorRange range;
            return SectorsTouched(0, size, target->sectorSize, &range) == SectorRangeResult::kOk &&
                   target->FlashEraseSectors(range.first, range.count) &&
                   target->FlashRead(range.start, back.data(), range.bytes) &&
                   (target->FlashWrite(0, image.data(), size), true) &&
                   target->FlashRead(0, back.data(), size) && back == image;
        });
        std::copy(before.begin(), before.end(), flash.begin());
        Row load = Measure("load", meter, [&] {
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

// The chip between two other devices on the JTAG chain, every scan padded
// for them (one with a 6-bit instruction register nearer TDO, one with 4
// bits nearer TDI), against the chip alone: the programming pass and the
// read-back of the whole flash, in the model above.
constexpr const char* kThreeDeviceChain = ",chain=1234567f/6+@+4ba00477/4";

// The two passes on a freshly erased flash: the programming pass, then the
// read pass; false when either failed.
bool FlashPasses(const Chip& chip, CTargetBase* target, Meter& meter, Row* program, Row* read) {
    if (!Quietly([&] {
            return target->Open() && target->InitDebugPort() && target->SystemInit() &&
                   target->FlashEraseSectors(0, chip.flashBytes / target->sectorSize);
        })) {
        return false;
    }
    const std::vector<uint8_t> image = Pattern(chip.flashBytes, 1);
    std::vector<uint8_t> back(chip.flashBytes);
    *program = Measure("programming pass", meter,
                       [&] { return target->FlashWrite(0, image.data(), chip.flashBytes); });
    *read = Measure("read pass", meter, [&] {
        return target->FlashRead(0, back.data(), chip.flashBytes) && back == image;
    });
    Quietly([&] { return target->Close(); });
    return program->ok && read->ok;
}

bool FlashPassesOn(const Chip& chip, bool realPath, Row* program, Row* read) {
    if (realPath) {
        ::setenv("WEXEL_USB_SIM", chip.settings, 1);
        FtdiUsbLink link;
        StandInMeter meter;
        Probe probe(link, chip, false);
        return FlashPasses(chip, probe.target.get(), meter, program, read);
    }
    std::unique_ptr<sim::SimUsbLink> link = SimBoard(chip);
    if (link == nullptr) {
        return false;
    }
    TimedLink timed(*link);
    SimMeter meter(*link, timed);
    Probe probe(timed, chip, false);
    return FlashPasses(chip, probe.target.get(), meter, program, read);
}

void PrintChainRow(const char* chip, const Row& lone, const Row& chain) {
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("  %-9s %-16s %11llu %11llu %6llu %6llu %9.1f %9.1f %6.4f%s\n", chip, lone.workload,
                u(lone.n.tck), u(chain.n.tck), u(lone.n.waits), u(chain.n.waits),
                lone.Modeled() * 1e3, chain.Modeled() * 1e3, chain.Modeled() / lone.Modeled(),
                chain.Modeled() / lone.Modeled() > 1.02 ? "  above 1.02" : "");
}

bool RunChainComparison(bool realPath) {
    std::printf("three-device chain against the chip alone, %s\n",
                realPath ? "libftdi1 on the libusb stand-in" : "simulated link");
    std::printf("  %-9s %-16s %11s %11s %6s %6s %9s %9s %6s\n", "chip", "workload", "TCK alone",
                "TCK chain", "waits", "waits", "ms alone", "ms chain", "ratio");
    bool ok = true;
    for (const Chip& chip : kChips) {
        const std::string chained = std::string(chip.settings) + kThreeDeviceChain;
        const Chip onChain{chained.c_str(), chip.make, chip.flashBytes};
        Row program, read, chainProgram, chainRead;
        if (!FlashPassesOn(chip, realPath, &program, &read) ||
            !FlashPassesOn(onChain, realPath, &chainProgram, &chainRead)) {
            std::printf("  %-9s FAILED\n", chip.settings);
            ok = false;
            continue;
        }
        const std::string name(chip.settings, std::strcspn(chip.settings, ","));
        PrintChainRow(name.c_str(), program, chainProgram);
        PrintChainRow(name.c_str(), read, chainRead);
    }
    return ok;
}

// The log channel on each chip: the simulated firmware (logger=) in wait
// mode with a line always due, so the host drains a full buffer at every look
// (256 bytes, the board's); the rate in bytes of log a second in the model
// above, at 30 MHz and at the chip's own clock (the divisor its systeminit
// sets). Then an idle log (no line due) for one second of the wall clock,
// polled as `log` polls: the USB transfers that costs a second.
bool LogWorkloads(const Chip& chip, bool realPath) {
    // The chip's own flash, so the board's RAM lies where the host's
    // targets know it (a larger flash moves it up).
    const std::string name(chip.settings, std::strcspn(chip.settings, ","));
    sim::SimConfig cfg;
    std::string err;
    if (!sim::ParseSimSettings(name, &cfg, &err)) {
        return false;
    }
    const uint32_t block = cfg.ramBase + 0x100;
    char extra[64];
    bool ok = true;
    for (bool idle : {false, true}) {
        std::snprintf(extra, sizeof extra, ",cpu=halted,logger=%x:%u", block, idle ? 1 : 1000000);
        const std::string settings = name + extra;
        std::unique_ptr<sim::SimUsbLink> simLink;
        std::unique_ptr<TimedLink> timed;
        std::unique_ptr<FtdiUsbLink> usb;
        std::unique_ptr<Meter> meter;
        UsbLink* link = nullptr;
        if (realPath) {
            ::setenv("WEXEL_USB_SIM", settings.c_str(), 1);
            usb = std::make_unique<FtdiUsbLink>();
            meter = std::make_unique<StandInMeter>();
            link = usb.get();
        } else {
            simLink = sim::MakeSimUsbLink(settings, &err);
            if (simLink == nullptr) {
                return false;
            }
            timed = std::make_unique<TimedLink>(*simLink);
            meter = std::make_unique<SimMeter>(*simLink, *timed);
            link = timed.get();
        }
        Probe probe(*link, chip, false);
        CTargetBase* target = probe.target.get();
        // A loop at the RAM's start keeps the processor running.
        const uint32_t loop = 0x1fff1fff, wait = kLogWaitFlag;
        const bool ready = Quietly([&] {
            return target->Open() && target->InitDebugPort() && target->SystemInit() &&
                   target->EnterDebugMode() && target->WriteWords(cfg.ramBase, &loop, 1) &&
                   target->WriteRegister(22, cfg.ramBase) && target->Resume() &&
                   target->WriteWords(block + kLogChannelsOffset + kLogFlagsField, &wait, 1);
        });
        LogChannelReader reader(*target, target->chip->ram);
        if (!ready || !reader.Attach(block, &err)) {
            std::printf("  %-9s FAILED to start the log (%s)\n", name.c_str(), err.c_str());
            ok = false;
            break;
        }
        if (!idle) {
            std::string text;
            Row row = Measure("log", *meter, [&] {
                uint32_t lost = 0;
                while (text.size() < 256 * 1024) {
                    if (!reader.Poll(&text, &lost, &err)) {
                        return false;
                    }
                }
                return true;
            });
            uint32_t divisor = target->chip->systemInitDivisor;
            divisor = divisor != 0 ? divisor : target->chip->openDivisor;
            const double bytes = double(row.n.out + row.n.in) / kUsbBytesPerSecond;
            const double own = std::max(double(row.n.tck) * (divisor + 1) / kTckHz, bytes) +
                               double(row.n.waits) * kTransferSeconds;
            std::printf("  %-9s %10zu %8llu %10.0f %10.0f (divisor %u)%s\n", name.c_str(),
                        text.size(), static_cast<unsigned long long>(row.n.waits),
                        double(text.size()) / row.Modeled(), double(text.size()) / own, divisor,
                        row.ok ? "" : "  FAILED");
            ok = ok && row.ok;
        } else {
            // The line the firmware writes at once (tick 0) taken first: the
            // measured second has none due.
            std::string first;
            uint32_t lost = 0;
            if (!reader.Poll(&first, &lost, &err)) {
                ok = false;
            }
            LogPrinter printer;
            Row row = Measure("idle log", *meter, [&] { return RunLog(reader, printer, 1, nullptr); });
            std::printf("  %-9s idle log: %llu USB transfers in 1 s (%llu waits)%s\n", name.c_str(),
                        static_cast<unsigned long long>(row.n.writes + row.n.reads),
                        static_cast<unsigned long long>(row.n.waits), row.ok ? "" : "  FAILED");
            ok = ok && row.ok;
        }
        Quietly([&] { return target->Close(); });
    }
    return ok;
}

bool RunLogComparison(bool realPath) {
    SetLogConsoleInput(false);
    std::printf("log channel, %s\n", realPath ? "libftdi1 on the libusb stand-in" : "simulated link");
    std::printf("  %-9s %10s %8s %10s %10s\n", "chip", "log bytes", "waits", "B/s 30MHz",
                "B/s own");
    bool ok = true;
    for (const Chip& chip : kChips) {
        ok = LogWorkloads(chip, realPath) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool oneByOne = argc > 1 && std::strcmp(argv[1], "--one-by-one") == 0;
    // --load: only the load workloads; --chain: only the chain comparison.
    const bool loadOnly = argc > 1 && std::strcmp(argv[1], "--load") == 0;
    const bool chainOnly = argc > 1 && std::strcmp(argv[1], "--chain") == 0;
    bool ok = true;
    // --log: only the log channel's figures.
    if (argc > 1 && std::strcmp(argv[1], "--log") == 0) {
        const bool simOk = RunLogComparison(false);
        return RunLogComparison(true) && simOk ? 0 : 1;
    }
    if (chainOnly) {
        ok = RunChainComparison(false);
        return RunChainComparison(true) && ok ? 0 : 1;
    }
    for (const Chip& chip : kChips) {
        ok = (loadOnly || RunChip(chip, oneByOne)) && ok;
    }
    for (const Chip& chip : kLoadChips) {
        ok = (oneByOne || RunLoadWorkloads(chip)) && ok;
    }
    for (const Chip& chip : kChips) {
        ok = RunChipOnRealPath(chip, oneByOne) && ok;
    }
    if (!oneByOne && !loadOnly) {
        ok = RunChainComparison(false) && ok;
        ok = RunChainComparison(true) && ok;
        ok = RunLogComparison(false) && ok;
        ok = RunLogComparison(true) && ok;
    }
    return ok ? 0 : 1;
}
