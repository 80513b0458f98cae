#include "targets/flash_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/failure_note.h"
#include "base/interrupt.h"
#include "base/output.h"

namespace {

constexpr uint32_t kErasedWord = 0xFFFFFFFFu;
// Bytes read back at a time after programming.
constexpr uint32_t kReadBackPiece = 1024 * 1024;

uint32_t WordAt(const uint8_t* p, uint32_t word) {
    uint32_t value;
    std::memcpy(&value, p + 4 * word, 4);
    return value;
}

// "N% (done/total) \r" over the bytes programmed: at a terminal after every
// sector, in a pipe or a file only when the percentage changes, so that the
// log of a large image stays small.
class ProgressMeter {
public:
    explicit ProgressMeter(uint64_t total)
        : total_(total), everyStep_(StandardOutputIsTerminal()) {}
    ~ProgressMeter() { OutProgressEnd(); }
    void Add(uint64_t bytes) {
        if (bytes == 0 || total_ == 0) {
            return;
        }
        done_ += bytes;
        const int percent = int(done_ * 100 / total_);
        if (everyStep_ || percent != shown_) {
            char text[64];
            std::snprintf(text, sizeof text, "%d%% (%llu/%llu) \r", percent,
                          static_cast<unsigned long long>(done_),
                          static_cast<unsigned long long>(total_));
            ReportProgress("flash", done_, total_, text);
            shown_ = percent;
        }
    }

private:
    uint64_t total_;
    uint64_t done_ = 0;
    int shown_ = -1;
    bool everyStep_;
};

// The line that tells the user which sector a failure left changed, so that
// they know what to program again.
void PrintLeftSector(const SectorPlan& s, uint32_t sectorSize, const char* state) {
    char text[160];
    std::snprintf(text, sizeof text, "Flash sector %u (0x%08x-0x%08x) %s: load the image again\n",
                  s.sector, s.address, s.address + (sectorSize - 1), state);
    Event e(event::kFailure, text);
    e.Add("sector", s.sector).Add("address", s.address).Add("state", state);
    Report(e);
}

const char* ActionName(SectorAction action) {
    switch (action) {
        case SectorAction::kSkip:
            return "skip";
        case SectorAction::kErase:
            return "erase";
        case SectorAction::kProgram:
            return "program";
    }
    return "?";
}

// A chip operation's result, and false too when a USB transfer failed
// inside it: the writers go on past a failed queue run by design.
template <typename Operation>
bool Succeeded(Operation operation) {
    const uint64_t usbFailures = UsbFailureCount();
    const bool ok = operation();
    return ok && UsbFailureCount() == usbFailures;
}

// Carries out one sector's decision; false (with its line) on a failure.
bool RunSector(CTargetBase& target, const FlashSpan& span, const SectorPlan& s,
               uint32_t sectorSize) {
    if (s.action == SectorAction::kErase) {
        HeldEvents chip;
        if (!Succeeded([&] { return target.FlashEraseSectors(s.sector, 1); })) {
            OutProgressEnd();  // the chip's lines start on a line of their own
            chip.Release();
            PrintLeftSector(s, sectorSize, "did not erase and may be partly erased");
            return false;
        }
    }
    for (const ProgramRun& run : s.runs) {
        HeldEvents chip;
        const uint8_t* bytes = span.wanted.data() + (run.address - span.address);
        if (!Succeeded([&] { return target.FlashWrite(run.address, bytes, run.size); })) {
            OutProgressEnd();
            chip.Release();
            PrintLeftSector(s, sectorSize,
                            s.action == SectorAction::kErase ? "was erased but not fully programmed"
                                                             : "is not fully programmed");
            return false;
        }
    }
    return true;
}

// Reads back sectors first .. first + count - 1 of the span and compares
// them with what they must hold, in pieces of at most kReadBackPiece bytes
// (a read-back buffer of the whole image would be one more copy of it).
bool VerifySectors(CTargetBase& target, const FlashSpan& span, size_t first, size_t count,
                   uint32_t sectorSize) {
    const uint32_t offset = uint32_t(first) * sectorSize;
    const uint32_t bytes = uint32_t(count) * sectorSize;
    std::vector<uint8_t> back(std::min(bytes, kReadBackPiece));
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(bytes - done, kReadBackPiece);
        const uint32_t address = span.address + offset + done;
        const uint8_t* wanted = span.wanted.data() + offset + done;
        // Filled with the complement first: a read that delivers nothing
        // can never pass for the image.
        for (uint32_t i = 0; i < n; ++i) {
            back[i] = uint8_t(~wanted[i]);
        }
        {
            HeldEvents chip;  // the chip's lines only: the engine's own are shown
            if (!target.FlashRead(address, back.data(), n)) {
                chip.Release();
                OutPrintf(
                    "Flash read-back of 0x%08x-0x%08x failed, so it is written but not verified: "
                    "load the image again\n",
                    span.address + offset, span.address + offset + (bytes - 1));
                return false;
            }
        }
        if (!ReadBackMatches(address, wanted, back.data(), n)) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

bool ReadBackMatches(uint32_t address, const uint8_t* wanted, const uint8_t* found, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t expected = wanted != nullptr ? wanted[i] : 0;
        if (found[i] != expected) {
            char text[80];
            std::snprintf(text, sizeof text,
                          "Verify error at 0x%08x: expected 0x%02x, found 0x%02x\n", address + i,
                          expected, found[i]);
            Event e(event::kMismatch, text);
            e.Add("address", address + i)
                .Add("expected", unsigned(expected))
                .Add("found", unsigned(found[i]));
            Report(e);
            return false;
        }
    }
    return true;
}

SectorPlan PlanSector(uint32_t sector, uint32_t address, const uint8_t* present,
                      const uint8_t* wanted, uint32_t size) {
    SectorPlan plan{sector, address, SectorAction::kSkip, {}};
    if (std::memcmp(present, wanted, size) == 0) {
        return plan;
    }
    const uint32_t words = size / 4;
    plan.action = SectorAction::kProgram;
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t now = WordAt(present, w);
        if (now != WordAt(wanted, w) && now != kErasedWord) {
            plan.action = SectorAction::kErase;
            break;
        }
    }
    const bool erase = plan.action == SectorAction::kErase;
    // A word must be written when the flash would not hold it otherwise; a
    // word between two written ones may be written along when that changes
    // nothing: all ones onto an erased word.
    auto must = [&](uint32_t w) {
        return erase ? WordAt(wanted, w) != kErasedWord : WordAt(present, w) != WordAt(wanted, w);
    };
    auto may = [&](uint32_t w) {
        return WordAt(wanted, w) == kErasedWord && (erase || WordAt(present, w) == kErasedWord);
    };
    uint32_t runEnd = 0;  // word after the last run
    for (uint32_t w = 0; w < words; ++w) {
        if (!must(w)) {
            continue;
        }
        bool join = !plan.runs.empty() && (w - runEnd) * 4 < kShortestSkippedGap;
        for (uint32_t g = runEnd; join && g < w; ++g) {
            join = may(g);
        }
        if (join) {
            plan.runs.back().size = (w + 1) * 4 - (plan.runs.back().address - address);
        } else {
            plan.runs.push_back({address + 4 * w, 4});
        }
        runEnd = w + 1;
    }
    return plan;
}

const SectorPlan* FlashPlan::SectorAt(uint32_t address) const {
    for (const FlashSpan& span : spans) {
        if (address >= span.address && address - span.address < span.wanted.size()) {
            return &span.sectors[(address - span.address) / sectorSize];
        }
    }
    return nullptr;
}

bool FlashPlan::ChangesFlash() const {
    for (const FlashSpan& span : spans) {
        for (const SectorPlan& sector : span.sectors) {
            if (sector.action != SectorAction::kSkip) {
                return true;
            }
        }
    }
    return false;
}

SectorCounts CountSectors(const FlashPlan& plan, uint32_t address, uint32_t size) {
    SectorCounts counts;
    const uint32_t s = plan.sectorSize;
    const uint64_t end = uint64_t(address) + size;
    for (uint64_t at = address / s * uint64_t(s); s != 0 && at < end; at += s) {
        const SectorPlan* sector = plan.SectorAt(uint32_t(at));
        if (sector == nullptr) {
            continue;
        }
        ++counts.sectors;
        counts.skipped += sector->action == SectorAction::kSkip;
        counts.erased += sector->action == SectorAction::kErase;
        counts.programmed += !sector->runs.empty();
    }
    return counts;
}

void PrintFlashedRange(const char* prefix, const FlashPlan& plan, uint32_t address, uint32_t size) {
    const SectorCounts c = CountSectors(plan, address, size);
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s0x%08x-0x%08x flash: %u sector%s, %u skipped, %u erased, %u programmed\n",
                  prefix, address, uint32_t(address + (size - 1)), c.sectors,
                  c.sectors == 1 ? "" : "s", c.skipped, c.erased, c.programmed);
    Event e("region", text);
    e.Add("address", address).Add("size", size).Add("where", "flash").Add("sectors", c.sectors);
    e.Add("skipped", c.skipped).Add("erased", c.erased).Add("programmed", c.programmed);
    Report(e);
}

bool PlanFlash(CTargetBase& target, const std::vector<FlashPiece>& pieces, FlashPlan* plan) {
    const uint32_t s = target.sectorSize;
    if (s == 0 || s % 4 != 0) {
        OutPrintf("flash sector size is %u: this flash cannot be programmed\n", s);
        return false;
    }
    // The sectors touched, as runs of consecutive sector numbers.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first, last
    for (const FlashPiece& p : pieces) {
        if (p.size != 0) {
            ranges.push_back({p.address / s, uint32_t((uint64_t(p.address) + p.size - 1) / s)});
        }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<uint32_t, uint32_t>> joined;
    for (const auto& r : ranges) {
        if (!joined.empty() && uint64_t(r.first) <= uint64_t(joined.back().second) + 1) {
            joined.back().second = std::max(joined.back().second, r.second);
        } else {
            joined.push_back(r);
        }
    }
    FlashPlan result;
    result.sectorSize = s;
    for (const auto& [first, last] : joined) {
        FlashSpan span;
        span.address = first * s;
        const uint32_t bytes = (last - first + 1) * s;
        // What the flash holds is read into the wanted content itself, and
        // the new bytes laid over it a sector at a time: the sector's present
        // bytes are kept aside only while it is decided, so the plan holds
        // one copy of the span, not two.
        span.wanted.resize(bytes);
        {
            HeldEvents chip;
            if (!target.FlashRead(span.address, span.wanted.data(), bytes)) {
                chip.Release();
                return false;
            }
        }
        std::vector<uint8_t> present(s);
        for (uint32_t k = 0; k <= last - first; ++k) {
            const uint32_t sectorAddress = span.address + k * s;
            uint8_t* wanted = span.wanted.data() + size_t(k) * s;
            std::memcpy(present.data(), wanted, s);
            for (const FlashPiece& p : pieces) {
                const uint64_t from = std::max<uint64_t>(p.address, sectorAddress);
                const uint64_t to =
                    std::min<uint64_t>(uint64_t(p.address) + p.size, uint64_t(sectorAddress) + s);
                if (from < to) {
                    std::memcpy(wanted + (from - sectorAddress), p.bytes + (from - p.address),
                                size_t(to - from));
                }
            }
            span.sectors.push_back(PlanSector(first + k, sectorAddress, present.data(), wanted, s));
            for (const ProgramRun& run : span.sectors.back().runs) {
                result.programBytes += run.size;
            }
        }
        result.spans.push_back(std::move(span));
    }
    *plan = std::move(result);
    return true;
}

bool RunFlashPlan(CTargetBase& target, const FlashPlan& plan) {
    const uint32_t s = plan.sectorSize;
    {
        ProgressMeter progress(plan.programBytes);
        for (const FlashSpan& span : plan.spans) {
            for (const SectorPlan& sector : span.sectors) {
                if (InterruptRequested()) {
                    return false;  // between sectors: none is left half done
                }
                if (!RunSector(target, span, sector, s)) {
                    return false;
                }
                Event done("sector");
                done.Add("sector", sector.sector).Add("address", sector.address);
                done.Add("action", ActionName(sector.action));
                Report(done);
                uint64_t bytes = 0;
                for (const ProgramRun& run : sector.runs) {
                    bytes += run.size;
                }
                progress.Add(bytes);
            }
        }
    }
    // Read back what changed, each run of consecutive changed sectors at once.
    for (const FlashSpan& span : plan.spans) {
        for (size_t k = 0; k < span.sectors.size();) {
            if (span.sectors[k].action == SectorAction::kSkip) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < span.sectors.size() && span.sectors[end].action != SectorAction::kSkip) {
                ++end;
            }
            if (!VerifySectors(target, span, k, end - k, s)) {
                return false;
            }
            k = end;
        }
    }
    return true;
}
