// The tovra's parallel NOR flash and system registers, driven at the bus.
#include "sim/parallel_flash.h"

#include <gtest/gtest.h>

#include "sim/board.h"

namespace sim {
namespace {

SimConfig Make(const std::string& settings) {
    SimConfig cfg;
    std::string err;
    EXPECT_TRUE(ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

class ParallelFlashTest : public ::testing::Test {
protected:
    explicit ParallelFlashTest(const std::string& settings = "tovra") : board_(Make(settings)) {}

    void W(uint32_t address, uint8_t value) {
        EXPECT_EQ(board_.bus().Write(address, 1, value, false), BusResult::kOk);
    }
    uint8_t R(uint32_t address) {
        uint32_t v = 0;
        EXPECT_EQ(board_.bus().Read(address, 1, &v, false), BusResult::kOk);
        return static_cast<uint8_t>(v);
    }
    void Unlock() {
        W(0x555, 0xAA);
        W(0x2AA, 0x55);
    }
    void Program(uint32_t address, uint8_t value) {
        Unlock();
        W(0x555, 0xA0);
        W(address, value);
    }
    void EraseSetup() {
        Unlock();
        W(0x555, 0x80);
        Unlock();
    }
    void Wait(uint64_t us) { board_.AdvanceUs(us); }
    std::vector<uint8_t>& Data() { return board_.bus().flash().contents(); }

    Board board_;
};

TEST_F(ParallelFlashTest, AutoselectAnswersTheIdUntilReset) {
    Data()[0x100] = 0x11;
    Unlock();
    W(0x555, 0x90);
    EXPECT_EQ(R(0x100), 0x1C);
    EXPECT_EQ(R(0x001), 0x6E);
    EXPECT_EQ(R(0x002), 0x00);
    W(0x000, 0xF0);
    EXPECT_EQ(R(0x100), 0x11);
}

TEST_F(ParallelFlashTest, ProgrammingClearsBitsAndDropsWritesWhileBusy) {
    Program(0x10, 0x0F);
    EXPECT_EQ(R(0x10) & 0x80, 0x80);  // busy: bit 7 is the complement of the data's
    Program(0x11, 0x00);              // dropped: the chip is still busy
    Wait(10);
    EXPECT_EQ(R(0x10), 0x0F);
    EXPECT_EQ(R(0x11), 0xFF);
    EXPECT_EQ(board_.bus().parallelFlash()->droppedWrites(), 4u);
    Program(0x10, 0xF3);  // bits only clear
    Wait(10);
    EXPECT_EQ(R(0x10), 0x03);
    // A plain write without the unlock cycles programs nothing.
    W(0x12, 0x00);
    EXPECT_EQ(R(0x12), 0xFF);
    // Neither does a sequence with a wrong unlock address.
    W(0x555, 0xAA);
    W(0x2AB, 0x55);
    W(0x555, 0xA0);
    W(0x12, 0x00);
    EXPECT_EQ(R(0x12), 0xFF);
    EXPECT_EQ(board_.bus().Write(0x20, 4, 0, false), BusResult::kError);  // byte-wide chip
}

TEST_F(ParallelFlashTest, SectorAndChipEraseShowBitSevenClearUntilDone) {
    std::fill(Data().begin(), Data().end(), 0x00);
    EraseSetup();
    W(0x8123, 0x30);  // sector 2 of 16 KiB sectors
    EXPECT_EQ(R(0x8000) & 0x80, 0x00);
    Wait(50);
    EXPECT_EQ(R(0x7FFF), 0x00);
    EXPECT_EQ(R(0x8000), 0xFF);
    EXPECT_EQ(R(0xBFFF), 0xFF);
    EXPECT_EQ(R(0xC000), 0x00);

    EraseSetup();
    W(0x555, 0x10);
    Wait(499);
    EXPECT_EQ(R(0x0) & 0x80, 0x00);
    Wait(1);
    EXPECT_EQ(R(0x0), 0xFF);
    EXPECT_EQ(R(0x1FFFF), 0xFF);
}

TEST(ParallelFlashChips, SizesAndSectorsFollowTheId) {
    struct Case {
        const char* settings;
        uint32_t size;
        uint32_t sector;
    };
    const Case cases[] = {
        {"tovra", 0x20000, 0x4000},
        {"tovra,flash=1c4f", 0x80000, 0x10000},
        {"tovra,flash=1cd5", 0x20000, 0x1000},
        {"tovra,flash=1234", 0x20000, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Board board(Make(c.settings));
        Bus& bus = board.bus();
        EXPECT_EQ(bus.flash().contents().size(), c.size);
        bus.flash().contents().assign(c.size, 0);
        const uint32_t addr[] = {0x555, 0x2AA, 0x555, 0x555, 0x2AA};
        const uint8_t val[] = {0xAA, 0x55, 0x80, 0xAA, 0x55};
        for (int k = 0; k < 5; ++k) {
            bus.Write(addr[k], 1, val[k], false);
        }
        bus.Write(c.sector, 1, 0x30, false);  // sector 1
        board.AdvanceUs(1000);
        EXPECT_EQ(bus.flash().contents()[c.sector - 1], 0x00);
        EXPECT_EQ(bus.flash().contents()[c.sector], 0xFF);
        EXPECT_EQ(bus.flash().contents()[2 * c.sector - 1], 0xFF);
        EXPECT_EQ(bus.flash().contents()[2 * c.sector], 0x00);
    }
}

TEST(SystemRegisters, PllReadsBackUnlessFaulted) {
    for (const char* settings : {"tovra", "tovra,pll_fault"}) {
        SCOPED_TRACE(settings);
        Board board(Make(settings));
        Bus& bus = board.bus();
        ASSERT_EQ(bus.Write(0x80020400, 4, 0x2040, false), BusResult::kOk);
        uint32_t v = 0;
        ASSERT_EQ(bus.Read(0x80020400, 4, &v, false), BusResult::kOk);
        EXPECT_EQ(v == 0x2040, std::string(settings) == "tovra");
        EXPECT_EQ(bus.Write(0x80020400, 2, 0, false), BusResult::kError);
        EXPECT_EQ(bus.Read(0x80020408, 4, &v, false), BusResult::kError);
    }
}

}  // namespace
}  // namespace sim
