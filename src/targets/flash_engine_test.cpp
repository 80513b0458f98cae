// The flash engine's decisions on a simulated board, for an SPI-flash chip
// (tovra2) and the tovra's parallel flash: the plan as data, then the flash
// contents, erases and program operations the board counted after running
// it. The board starts with a pattern in its first sectors, erased ones
// after them, and one sector half programmed.
#include "targets/flash_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "probe/mpsse/mpsse_library.h"
#include "sim/parallel_flash.h"
#include "sim/sim_usb_link.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24) | 0x01;  // never 0xFF... nor a whole erased word
        if (x == 0xFF) {
            x = 0x7F;
        }
    }
    return b;
}

std::string Quiet(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

struct Board {
    std::unique_ptr<sim::SimUsbLink> link;
    std::unique_ptr<MpsseProbeLibrary> library;
    std::unique_ptr<CTargetBase> target;
    uint32_t s = 0;  // sector size

    Bytes& flash() { return link->board().bus().flash().contents(); }
    uint32_t erases() {
        auto* p = link->board().bus().parallelFlash();
        return p ? p->eraseCount() : link->board().bus().flash().eraseCount();
    }
    uint32_t programs() {
        auto* p = link->board().bus().parallelFlash();
        return p ? p->programCount() : link->board().bus().flash().programCount();
    }
};

// Sectors 0-3 hold a pattern, 4 and 5 are erased, 6 is programmed in its
// first half only.
void Connect(Board& b, const char* settings, std::unique_ptr<CTargetBase> (*make)(ProbeLibrary&)) {
    std::string err;
    b.link = sim::MakeSimUsbLink(settings, &err);
    ASSERT_NE(b.link, nullptr) << err;
    b.library = std::make_unique<MpsseProbeLibrary>(*b.link);
    b.target = make(*b.library);
    bool ok = false;
    Quiet([&] { ok = b.target->Open() && b.target->InitDebugPort() && b.target->FlashInit(); });
    ASSERT_TRUE(ok);
    b.s = b.target->sectorSize;
    Bytes& f = b.flash();
    std::fill(f.begin(), f.end(), 0xFF);
    const Bytes p = Pattern(4 * b.s, 1);
    std::copy(p.begin(), p.end(), f.begin());
    const Bytes half = Pattern(b.s / 2, 2);
    std::copy(half.begin(), half.end(), f.begin() + 6 * b.s);
}

// Checks one board end to end; programsPerWord is the number of program
// operations a word costs on this chip (1 on the SPI flash, 4 byte programs
// on the tovra).
void CheckDecisions(Board& b, uint32_t programsPerWord) {
    const uint32_t s = b.s;
    const Bytes before = b.flash();
    // Sector 0: what it holds. Sector 1: 0x100 new bytes amid kept ones.
    // Sector 2: new bytes with one erased word and a 64-byte erased gap.
    // Sector 3: all ones. Sector 4 (erased): 16 bytes. Sector 6: 8 bytes in
    // its erased half.
    const Bytes same(before.begin(), before.begin() + s);
    const Bytes middle = Pattern(0x100, 3);
    Bytes gaps = Pattern(s, 4);
    std::fill(gaps.begin() + 0x400, gaps.begin() + 0x404, 0xFF);
    std::fill(gaps.begin() + 0x800, gaps.begin() + 0x840, 0xFF);
    const Bytes ones(s, 0xFF);
    const Bytes small = Pattern(16, 5);
    const Bytes tail = Pattern(8, 6);
    const std::vector<FlashPiece> pieces = {
        {0, same.data(), s},
        {s + 0x300, middle.data(), 0x100},
        {2 * s, gaps.data(), s},
        {3 * s, ones.data(), s},
        {4 * s + 0x10, small.data(), 16},
        {6 * s + s / 2 + 8, tail.data(), 8},
    };
    FlashPlan plan;
    Quiet([&] { ASSERT_TRUE(PlanFlash(*b.target, pieces, &plan)); });
    ASSERT_EQ(plan.spans.size(), 2u);  // sectors 0-4, then 6
    auto runs = [&](uint32_t sector) {
        std::string text;
        for (const ProgramRun& r : plan.SectorAt(sector * s)->runs) {
            text += (text.empty() ? "" : " ") + std::to_string(r.address - sector * s) + "+" +
                    std::to_string(r.size);
        }
        return text;
    };
    auto action = [&](uint32_t sector) { return plan.SectorAt(sector * s)->action; };
    EXPECT_EQ(action(0), SectorAction::kSkip);
    EXPECT_EQ(runs(0), "");
    EXPECT_EQ(action(1), SectorAction::kErase);  // the kept bytes are programmed again
    EXPECT_EQ(runs(1), "0+" + std::to_string(s));
    EXPECT_EQ(action(2), SectorAction::kErase);  // the lone erased word is written along
    EXPECT_EQ(runs(2), "0+2048 2112+" + std::to_string(s - 2112));
    EXPECT_EQ(action(3), SectorAction::kErase);
    EXPECT_EQ(runs(3), "");
    EXPECT_EQ(action(4), SectorAction::kProgram);
    EXPECT_EQ(runs(4), "16+16");
    EXPECT_EQ(plan.SectorAt(5 * s), nullptr);
    EXPECT_EQ(action(6), SectorAction::kProgram);
    EXPECT_EQ(runs(6), std::to_string(s / 2 + 8) + "+8");
    EXPECT_EQ(plan.programBytes, uint64_t(s + s - 64 + 16 + 8));

    const uint32_t erases = b.erases();
    const uint32_t programs = b.programs();
    std::string out = Quiet([&] { EXPECT_TRUE(RunFlashPlan(*b.target, plan)); });
    // The chips' own lines are held back; the engine's progress is one line
    // per sector, ending in 100%.
    EXPECT_EQ(out.find("rase"), std::string::npos) << out;  // "sector erase", "Erase Sector"
    EXPECT_EQ(out.find("rit"), std::string::npos) << out;   // "Flash Writting", "flash write start"
    EXPECT_NE(out.find("100% (" + std::to_string(plan.programBytes) + "/"), std::string::npos)
        << out;
    EXPECT_EQ(b.erases() - erases, 3u);
    EXPECT_EQ(b.programs() - programs, uint32_t(plan.programBytes / 4) * programsPerWord);

    Bytes expected = before;
    std::copy(middle.begin(), middle.end(), expected.begin() + s + 0x300);
    std::copy(gaps.begin(), gaps.end(), expected.begin() + 2 * s);
    std::fill(expected.begin() + 3 * s, expected.begin() + 4 * s, 0xFF);
    std::copy(small.begin(), small.end(), expected.begin() + 4 * s + 0x10);
    std::copy(tail.begin(), tail.end(), expected.begin() + 6 * s + s / 2 + 8);
    EXPECT_TRUE(b.flash() == expected);

    // Once more: everything is there, nothing is touched.
    Quiet([&] { ASSERT_TRUE(PlanFlash(*b.target, pieces, &plan)); });
    EXPECT_EQ(plan.programBytes, 0u);
    Quiet([&] { EXPECT_TRUE(RunFlashPlan(*b.target, plan)); });
    EXPECT_EQ(b.erases() - erases, 3u);
}

TEST(FlashEngineTest, DecisionsOnAnSpiFlash) {
    Board b;
    Connect(b, "tovra2,flash=1c3013", MakeTarget_Tovra2);
    ASSERT_EQ(b.s, 0x1000u);
    CheckDecisions(b, 1);
}

TEST(FlashEngineTest, DecisionsOnTheTovrasParallelFlash) {
    Board b;
    Connect(b, "tovra,flash=1cd5", MakeTarget_Tovra);  // 4 KiB sectors
    ASSERT_EQ(b.s, 0x1000u);
    CheckDecisions(b, 4);
}

// An erase that fails names its sector, after the chip's own lines; nothing
// is programmed.
TEST(FlashEngineTest, FailedEraseNamesTheSector) {
    Board b;
    Connect(b, "tovra2,flash_busy=forever", MakeTarget_Tovra2);
    const Bytes image = Pattern(16, 7);
    FlashPlan plan;
    Quiet([&] { ASSERT_TRUE(PlanFlash(*b.target, {{2 * b.s + 8, image.data(), 16}}, &plan)); });
    ASSERT_EQ(plan.SectorAt(2 * b.s)->action, SectorAction::kErase);
    const uint32_t programs = b.programs();
    const std::string out = Quiet([&] { EXPECT_FALSE(RunFlashPlan(*b.target, plan)); });
    EXPECT_EQ(out,
              "2 sector erase..\n"
              "Flash did not become ready\n"
              "Flash sector 2 (0x00002000-0x00002fff) did not erase and may be partly erased: "
              "load the image again\n");
    EXPECT_EQ(b.programs(), programs);
}

// A sector is judged by whole words: programming without an erase only
// where every differing word is erased, and the gap rule at its edge.
TEST(FlashEngineTest, PlanOfOneSector) {
    const uint32_t kSize = 256;
    const struct {
        const char* what;
        std::function<void(Bytes& present, Bytes& wanted)> make;
        SectorAction action;
        std::vector<ProgramRun> runs;
    } cases[] = {
        {"erased, one new word",
         [](Bytes&, Bytes& w) { w[8] = 0; },
         SectorAction::kProgram,
         {{0x1008, 4}}},
        {"a programmed word changes",
         [](Bytes& p, Bytes& w) {
             p[0] = w[0] = 0;
             p[200] = 1;
         },
         SectorAction::kErase,
         {{0x1000, 4}}},
        {"a word with a programmed byte gains another",
         [](Bytes& p, Bytes& w) {
             p[4] = 0;
             w[4] = 0;
             w[5] = 0;
         },
         SectorAction::kErase,
         {{0x1004, 4}}},
        {"two words 28 bytes apart: one run",
         [](Bytes&, Bytes& w) {
             w[0] = 0;
             w[32] = 0;
         },
         SectorAction::kProgram,
         {{0x1000, 36}}},
        {"two words 32 bytes apart: two runs",
         [](Bytes&, Bytes& w) {
             w[0] = 0;
             w[36] = 0;
         },
         SectorAction::kProgram,
         {{0x1000, 4}, {0x1024, 4}}},
        {"a programmed word between is never written again",
         [](Bytes& p, Bytes& w) {
             w[0] = 0;
             p[8] = w[8] = 0;
             w[16] = 0;
         },
         SectorAction::kProgram,
         {{0x1000, 4}, {0x1010, 4}}},
        {"the same", [](Bytes& p, Bytes& w) { p[3] = w[3] = 7; }, SectorAction::kSkip, {}},
    };
    for (const auto& c : cases) {
        Bytes present(kSize, 0xFF), wanted(kSize, 0xFF);
        c.make(present, wanted);
        SectorPlan plan = PlanSector(1, 0x1000, present.data(), wanted.data(), kSize);
        EXPECT_EQ(plan.action, c.action) << c.what;
        ASSERT_EQ(plan.runs.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(plan.runs[i].address, c.runs[i].address) << c.what;
            EXPECT_EQ(plan.runs[i].size, c.runs[i].size) << c.what;
        }
    }
}

}  // namespace
