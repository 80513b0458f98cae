// Image commands: load FILE [ADDRESS [raw]] and verify FILE [ADDRESS [raw]].
// The file is an ELF, Intel HEX or S-record image (its addresses come from
// it) or a raw binary (put at ADDRESS; "raw" takes any file so). Regions inside the flash window go through
// the flash engine, the others through the bus writes that filewrite uses;
// every region is read back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure_note.h"
#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/memory_access.h"
#include "commands/production_record.h"
#include "image/image.h"
#include "targets/flash_engine.h"
#include "targets/memory_map.h"
#include "targets/run_state.h"
#include "targets/target_list.h"

namespace {

// Zeros written per bus write for a fill region.
constexpr uint32_t kFillChunk = 64 * 1024;

// A region as it will be handled: in flash or in other memory. Fill
// regions lose their part inside the flash window (a zero-filled tail is
// RAM's business, not flash's).
struct Placed {
    const ImageRegion* region;
    uint32_t address;
    uint32_t size;
    bool flash;
    const uint8_t* bytes() const {
        return region->fill ? nullptr : region->bytes.data() + (address - region->address);
    }
    uint64_t end() const { return uint64_t(address) + size; }
};

// The word after ADDRESS that takes FILE as a raw binary whatever its first
// bytes (firmware data may begin with ':', "S3" or the ELF magic).
constexpr const char kRawWord[] = "raw";

// FILE [ADDRESS [raw]]
struct Arguments {
    bool hasAddress = false;
    uint32_t address = 0;
    bool raw = false;
};

bool CheckArguments(int argc, char** argv, Arguments* args) {
    if (argc < 2) {
        ArgumentCountError("argument is too few");
        return false;
    }
    if (argc > 4) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    if (argc == 4 && std::strcmp(argv[3], kRawWord) != 0) {
        OutPrintf("\"%s\": only \"%s\" may follow the ADDRESS\n", argv[3], kRawWord);
        return false;
    }
    args->hasAddress = argc >= 3;
    args->raw = argc == 4;
    return !args->hasAddress || ParseNumber(argv[2], &args->address);
}

// Reads FILE as the image its content says it is, or as a raw binary when
// asked; ADDRESS is for a raw binary only.
// note: the file goes into the unit's record (load), hashed here while its
// bytes are at hand.
bool ReadImageFile(const char* name, const Arguments& args, bool note, LoadedImage* image) {
    std::vector<uint8_t> file;
    if (!LoadHostFile(name, &file)) {
        return false;
    }
    if (note) {
        NoteImage(name, file.data(), file.size());
    }
    const ImageFormat format =
        args.raw ? ImageFormat::kRaw : DetectImageFormat(file.data(), file.size());
    if (format == ImageFormat::kRaw && !args.hasAddress) {
        OutPrintf("%s is a raw binary: give the ADDRESS to load it at\n", name);
        return false;
    }
    if (format != ImageFormat::kRaw && args.hasAddress) {
        OutPrintf(
            "%s is an %s file: its addresses come from the file, give no ADDRESS (or \"%s\" "
            "after it to take the file as raw bytes)\n",
            name, ImageFormatName(format), kRawWord);
        return false;
    }
    const uint32_t address = args.address;
    std::string error;
    bool ok = false;
    switch (format) {
        case ImageFormat::kElf:
            ok = ReadElfImage(file.data(), file.size(), image, &error);
            break;
        case ImageFormat::kIntelHex:
            ok = ReadIntelHexImage(file.data(), file.size(), image, &error);
            break;
        case ImageFormat::kSrec:
            ok = ReadSrecImage(file.data(), file.size(), image, &error);
            break;
        case ImageFormat::kRaw:
            ok = ReadRawImage(file.data(), file.size(), address, image, &error);
            break;
    }
    if (!ok) {
        OutPrintf("%s: %s\n", name, error.c_str());
        return false;
    }
    return true;
}

// "flash 0x00000000-0x0007ffff, RAM 0x00080000-0x000fffff": what the target
// answers at, for the line that refuses a region.
std::string MapText(const CTargetBase& target, const std::vector<NamedWindow>& map) {
    std::string text;
    char piece[96];
    if (target.hasFlash && target.flashSize != 0) {
        std::snprintf(piece, sizeof piece, "flash 0x00000000-0x%08x", target.flashSize - 1);
        text = piece;
    }
    for (const NamedWindow& w : map) {
        std::snprintf(piece, sizeof piece, "%s%s 0x%08x-0x%08x", text.empty() ? "" : ", ",
                      w.name, w.base, uint32_t(uint64_t(w.base) + w.size - 1));
        text += piece;
    }
    return text;
}

// A region that does not go to flash must lie in the chip's memory, every
// byte of it: checked against its memory map, before anything changes (a
// region that runs from the RAM into a hole would otherwise be half written
// when the hole is met, and an ELF tail past the RAM would write zeros over
// the bus for ever). Where the map is not known (the dummy) its first and
// last byte are read; a read that a USB fault failed is not the image's
// fault, and the probe's note says what happened.
bool InMemory(const char* name, CTargetBase& target, const Placed& p) {
    const uint32_t last = uint32_t(p.end() - 1);
    const std::vector<NamedWindow> map = MemoryMap(target);
    if (map.empty()) {
        const uint64_t usbFailures = UsbFailureCount();
        uint8_t probe;
        if (target.ReadBytes(p.address, &probe, 1) && target.ReadBytes(last, &probe, 1)) {
            return true;
        }
        if (UsbFailureCount() == usbFailures) {
            OutPrintf("%s: 0x%08x-0x%08x is in no memory the target answers at: nothing was "
                      "loaded\n",
                      name, p.address, last);
        }
        return false;
    }
    const MemoryFit fit = FitInMemory(map, p.address, p.size);
    if (fit.inside) {
        return true;
    }
    if (fit.start == nullptr) {
        OutPrintf("%s: 0x%08x-0x%08x is in no memory the target answers at (%s): nothing was "
                  "loaded\n",
                  name, p.address, last, MapText(target, map).c_str());
    } else {
        OutPrintf("%s: 0x%08x-0x%08x runs past the memory the target answers at, from 0x%08x "
                  "on (%s): nothing was loaded\n",
                  name, p.address, last, fit.leavesAt, MapText(target, map).c_str());
    }
    return false;
}

// Where each region goes. Refuses, before anything changes, a region that
// runs past the end of the flash, or that leaves the chip's memory.
bool PlaceRegions(const char* name, CTargetBase& target, const LoadedImage& image,
                  std::vector<Placed>* placed) {
    const uint64_t flashEnd = target.flashSize;
    for (const ImageRegion& r : image.regions) {
        if (r.fill) {
            if (r.end() > flashEnd) {
                const uint32_t from = uint32_t(std::max<uint64_t>(r.address, flashEnd));
                placed->push_back({&r, from, uint32_t(r.end() - from), false});
            }
            continue;
        }
        if (r.address < flashEnd && r.end() > flashEnd) {
            OutPrintf(
                "%s: 0x%08x-0x%08x does not fit the %u KiB flash (0x00000000-0x%08x): "
                "nothing was loaded\n",
                name, r.address, uint32_t(r.end() - 1), target.flashSize / 1024,
                target.flashSize - 1);
            return false;
        }
        placed->push_back({&r, r.address, r.size, r.address < flashEnd});
    }
    for (const Placed& p : *placed) {
        if (!p.flash && !InMemory(name, target, p)) {
            return false;
        }
    }
    if (placed->empty()) {
        OutPrintf("%s: the image holds no bytes to load\n", name);
        return false;
    }
    return true;
}

// "0x00080000-0x000800ff memory: written", as one "region" event.
void ReportRegion(const Placed& p, const char* where, const char* result) {
    char text[96];
    std::snprintf(text, sizeof text, "0x%08x-0x%08x %s: %s\n", p.address, uint32_t(p.end() - 1),
                  where, result);
    Event e("region", text);
    e.Add("address", p.address).Add("size", p.size).Add("where", where).Add("result", result);
    Report(e);
}

enum class ReadBack { kSame, kDiffers, kFailed };

// Reads the region back (flash or bus reads) and compares.
ReadBack ReadBackRegion(CTargetBase& target, const Placed& p) {
    std::vector<uint8_t> back(p.size);
    // The complement first: a read that delivers nothing never passes.
    for (uint32_t i = 0; i < p.size; ++i) {
        back[i] = uint8_t(~(p.bytes() ? p.bytes()[i] : 0));
    }
    bool read;
    if (p.flash) {
        HeldEvents chip;
        read = target.FlashRead(p.address, back.data(), p.size);
        if (!read) {
            chip.Release();
        }
    } else {
        read = target.ReadBytes(p.address, back.data(), p.size);
    }
    if (!read) {
        return ReadBack::kFailed;
    }
    return ReadBackMatches(p.address, p.bytes(), back.data(), p.size) ? ReadBack::kSame
                                                                      : ReadBack::kDiffers;
}

bool WriteMemory(CTargetBase& target, const Placed& p) {
    if (!p.region->fill) {
        return target.WriteBytes(p.address, p.bytes(), p.size);
    }
    const std::vector<uint8_t> zeros(std::min(p.size, kFillChunk), 0);
    for (uint32_t done = 0; done < p.size;) {
        const uint32_t n = std::min(p.size - done, kFillChunk);
        if (!target.WriteBytes(p.address + done, zeros.data(), n)) {
            return false;
        }
        done += n;
    }
    return true;
}

// "<what> N bytes in M regions in T s (R KiB/s)"
void PrintTotal(const char* what, const std::vector<Placed>& placed, int64_t start) {
    uint64_t bytes = 0;
    for (const Placed& p : placed) {
        bytes += p.size;
    }
    const double seconds = double(ReadCounter() - start) / double(CounterFrequency());
    char text[160];
    std::snprintf(text, sizeof text, "%s %llu byte%s in %zu region%s in %.3f s (%.1f KiB/s)\n",
                  what, static_cast<unsigned long long>(bytes), bytes == 1 ? "" : "s",
                  placed.size(), placed.size() == 1 ? "" : "s", seconds,
                  seconds > 0 ? double(bytes) / 1024.0 / seconds : 0.0);
    Event e("total", text);
    e.Add("what", what).Add("bytes", bytes).Add("regions", placed.size()).Add("seconds", seconds);
    Report(e);
}

// What load and verify work from.
struct Job {
    LoadedImage image;
    std::vector<Placed> placed;  // points into image
    int64_t start = 0;           // counter when the work began
};

// What load and verify share before either changes anything: the
// arguments, the image, the flash, the place of every region.
// note: load's image, which the unit's record names.
bool Prepare(int argc, char** argv, bool note, Job* job) {
    Arguments args;
    if (!CheckArguments(argc, argv, &args) || !ReadImageFile(argv[1], args, note, &job->image)) {
        return false;
    }
    // A target without flash (the dummy) takes every region as memory.
    CTargetBase& target = *CurrentTarget();
    if (target.hasFlash && !target.FlashInit()) {
        OutLine("Failed to check flash memory");
        return false;
    }
    job->start = ReadCounter();
    return PlaceRegions(argv[1], target, job->image, &job->placed);
}

}  // namespace

bool CmdLoad(int argc, char** argv) {
    Job job;
    if (!Prepare(argc, argv, true, &job)) {
        return false;
    }
    CTargetBase& target = *CurrentTarget();
    const std::vector<Placed>& placed = job.placed;
    std::vector<FlashPiece> pieces;
    for (const Placed& p : placed) {
        if (p.flash) {
            pieces.push_back({p.address, p.bytes(), p.size});
        }
    }
    if (!pieces.empty()) {
        FlashPlan plan;
        if (!PlanFlash(target, pieces, &plan) ||
            (plan.ChangesFlash() && !HaltBeforeFlashChange(target)) ||
            !RunFlashPlan(target, plan)) {
            return false;
        }
        for (const Placed& p : placed) {
            if (p.flash) {
                PrintFlashedRange("", plan, p.address, p.size);
                if (RecordingUnit()) {  // spares the sector count otherwise
                    NoteImageRegion(FlashedRegion(plan, p.address, p.size));
                }
            }
        }
    }
    for (const Placed& p : placed) {
        if (p.flash) {
            continue;
        }
        if (!WriteMemory(target, p) || ReadBackRegion(target, p) != ReadBack::kSame) {
            return false;
        }
        ReportRegion(p, "memory", p.region->fill ? "zero-filled" : "written");
        NoteImageRegion({p.address, p.size});
    }
    PrintTotal("Loaded", placed, job.start);
    return true;
}

bool CmdVerify(int argc, char** argv) {
    Job job;
    if (!Prepare(argc, argv, false, &job)) {
        return false;
    }
    size_t differing = 0;
    for (const Placed& p : job.placed) {
        const ReadBack result = ReadBackRegion(*CurrentTarget(), p);
        if (result == ReadBack::kFailed) {
            return false;
        }
        const bool same = result == ReadBack::kSame;
        differing += !same;
        ReportRegion(p, p.flash ? "flash" : "memory", same ? "OK" : "differs");
    }
    if (differing != 0) {
        OutPrintf("%zu of %zu region%s from %s\n", differing, job.placed.size(),
                  job.placed.size() == 1 ? " differs" : "s differ", argv[1]);
        return false;
    }
    PrintTotal("Verified", job.placed, job.start);
    return true;
}
