#include "sim/mpsse_engine.h"

#include <gtest/gtest.h>

#include "sim/test_jtag.h"

namespace sim {
namespace {

using testing::Bytes;
using testing::Jtag;

SimConfig Chip(const char* name) {
    SimConfig cfg;
    std::string err;
    EXPECT_TRUE(ParseSimSettings(name, &cfg, &err)) << err;
    return cfg;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : board(Chip("tovra2")), engine(&board, &counters), jtag(engine) {}
    SimCounters counters;
    Board board;
    MpsseEngine engine;
    Jtag jtag;
};

TEST_F(EngineTest, LoopbackReturnsTheBytesWritten) {
    Bytes a = jtag.Run({0x80, 0x08, 0x0B, 0x84, 0x39, 0x03, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x87});
    EXPECT_EQ(a, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    // The same with no chip wired to the pins at all.
    SimCounters c2;
    MpsseEngine lone(nullptr, &c2);
    Jtag j2(lone);
    EXPECT_EQ(j2.Run({0x84, 0x39, 0x01, 0x00, 0x5A, 0xC3}), (Bytes{0x5A, 0xC3}));
    EXPECT_EQ(counters.tckCycles, 32u);
}

TEST_F(EngineTest, BadCommandsAnswerFaAndParsingGoesOn) {
    EXPECT_EQ(jtag.Run({0xAA}), (Bytes{0xFA, 0xAA}));
    EXPECT_EQ(jtag.Run({0xAB, 0x84, 0x39, 0x00, 0x00, 0x77, 0x88}),
              (Bytes{0xFA, 0xAB, 0x77, 0xFA, 0x88}));
    // Bit 7 clear but neither TDI, TDO nor TMS: no shift command.
    EXPECT_EQ(jtag.Run({0x09}), (Bytes{0xFA, 0x09}));
    // TMS commands exist only in bit mode, LSB first, without TDI.
    EXPECT_EQ(jtag.Run({0x49}), (Bytes{0xFA, 0x49}));
    EXPECT_EQ(counters.badCommands, 5u);
}

TEST_F(EngineTest, CommandSplitAcrossWritesKeepsItsState) {
    jtag.Run({0x80, 0x08, 0x0B, 0x84});
    EXPECT_TRUE(jtag.Run({0x39}).empty());
    EXPECT_TRUE(jtag.Run({0x03}).empty());
    EXPECT_EQ(jtag.Run({0x00, 0x11, 0x22}), (Bytes{0x11, 0x22}));
    EXPECT_EQ(jtag.Run({0x33, 0x44, 0x86}), (Bytes{0x33, 0x44}));
    jtag.Run({0x05});
    jtag.Run({0x00});
    EXPECT_EQ(engine.divisor(), 5);
}

TEST_F(EngineTest, BitModeReadsEnterAtBit7) {
    jtag.Run({0x80, 0x08, 0x0B, 0x84});
    // Three bits 1,0,1 (first first): the answer holds them in bits 5..7.
    Bytes a = jtag.Run({0x3B, 0x02, 0x05, 0x87});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0] >> 5, 0x5);
    // TMS command with read: TDI held at bit 7 of the byte for every clock.
    a = jtag.Run({0x6B, 0x00, 0x81});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0] >> 7, 1);
    a = jtag.Run({0x6B, 0x02, 0x00});
    EXPECT_EQ(a[0] >> 5, 0);
}

TEST_F(EngineTest, PinsAreKeptAndRead) {
    // Low pins: outputs as set, inputs read high (TDO undriven in Test-Logic-Reset).
    EXPECT_EQ(jtag.Run({0x80, 0x08, 0x0B, 0x81}), (Bytes{0xFC}));
    EXPECT_EQ(jtag.Run({0x82, 0x0F, 0x0F, 0x83}), (Bytes{0xFF}));
    EXPECT_EQ(jtag.Run({0x82, 0x05, 0x0F, 0x83}), (Bytes{0xF5}));
    EXPECT_EQ(engine.highValue(), 0x05);
    EXPECT_EQ(engine.highDirection(), 0x0F);
}

TEST_F(EngineTest, TimeFollowsTheDivisorAndDivideBy5) {
    jtag.Run({0x80, 0x08, 0x0B, 0x4B, 0x00, 0x00});  // to Run-Test/Idle, 1 clock at 6 MHz
    Ticks t0 = board.now();
    jtag.Run({0x8F, 0x00, 0x00});  // 8 clocks, 12 MHz base, N = 0: 6 MHz
    EXPECT_EQ(board.now() - t0, 8u * 10);
    jtag.Run({0x8A, 0x86, 0x02, 0x00});  // 60 MHz base, N = 2: 10 MHz
    t0 = board.now();
    jtag.Run({0x8E, 0x03});  // 4 clocks
    EXPECT_EQ(board.now() - t0, 4u * 6);
    EXPECT_EQ(counters.tckCycles, 1u + 8 + 4);
    EXPECT_EQ(board.tap().state(), TapState::kRunTestIdle);
}

TEST_F(EngineTest, DataShiftedWithTmsHighLeavesShiftDr) {
    jtag.Init();
    jtag.Run({0x4B, 0x01, 0x01});  // 1,0: Select-DR, Capture-DR
    ASSERT_EQ(board.tap().state(), TapState::kCaptureDr);
    // TMS pin is 0 now; set it high through the low pins and shift a byte.
    jtag.Run({0x80, 0x08, 0x0B, 0x19, 0x00, 0x00, 0xFF});
    EXPECT_NE(board.tap().state(), TapState::kShiftDr);
}

TEST_F(EngineTest, UndrivenJtagPinsDoNotClockTheTap) {
    // After reset every pin is an input: TCK does not reach the TAP.
    jtag.Run({0x4B, 0x00, 0x00});
    EXPECT_EQ(board.tap().state(), TapState::kTestLogicReset);
    jtag.Run({0x80, 0x08, 0x0B, 0x4B, 0x00, 0x00});
    EXPECT_EQ(board.tap().state(), TapState::kRunTestIdle);
}

TEST_F(EngineTest, AdaptiveClockingStallsTheEngine) {
    jtag.Run({0x80, 0x08, 0x0B, 0x96});
    EXPECT_TRUE(jtag.Run({0x8E, 0x00, 0xAA}).empty());
    EXPECT_TRUE(engine.stalled());
    engine.Reset();
    EXPECT_EQ(jtag.Run({0xAA}), (Bytes{0xFA, 0xAA}));
}

TEST_F(EngineTest, ContainsCommandSkipsArgumentsAndData) {
    struct Case {
        Bytes data;
        bool found;
    };
    const Case cases[] = {
        {{0x82, 0x00, 0x0F}, true},
        {{0x19, 0x01, 0x00, 0x82, 0x82}, false},  // data bytes
        {{0x80, 0x82, 0x0B}, false},              // argument
        {{0x4B, 0x82, 0x82, 0x85, 0x82, 0x00, 0x00}, true},
        {{0x1B, 0x82, 0x82}, false},
        {{0x8E, 0x82, 0x8F, 0x82, 0x82}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.ContainsCommand(c.data.data(), c.data.size(), 0x82), c.found);
    }
    // A byte-mode write begun in an earlier USB write still owns its data.
    jtag.Run({0x19, 0x02, 0x00, 0xAA});
    Bytes tail = {0x82, 0x82, 0x85};
    EXPECT_FALSE(engine.ContainsCommand(tail.data(), tail.size(), 0x82));
    tail.push_back(0x82);
    EXPECT_TRUE(engine.ContainsCommand(tail.data(), tail.size(), 0x82));
}

// The ID code read as the mpsse.md example does it, answer decoded by hand:
// TDO bits 0-23 in three bytes, 24-30 as r3 >> 1, bit 31 as r4 >> 7.
TEST(EngineIdcode, EveryChipAnswersItsIdCode) {
    const std::pair<const char*, uint32_t> chips[] = {{"tovra", 0x22b7e1},
                                                      {"tovra2", 0x32b7e1},
                                                      {"qm512", 0x2db7e1},
                                                      {"fesk", 0x20b7e1},
                                                      {"kolt", 0x2cb7e1}};
    for (auto [kind, id] : chips) {
        SimCounters counters;
        Board board(Chip(kind));
        MpsseEngine engine(&board, &counters);
        Jtag jtag(engine);
        jtag.Init();
        // IR 8 bits 0x0A ending in Test-Logic-Reset, IR 4 bits 0x0A ending in
        // Run-Test/Idle, then the 32-bit DR read.
        Bytes a = jtag.Run({0x4B, 0x03, 0x03, 0x1B, 0x06, 0x0A, 0x4B, 0x00, 0x01, 0x4B, 0x05,
                            0x1F, 0x4B, 0x00, 0x00, 0x4B, 0x03, 0x03, 0x1B, 0x02, 0x0A, 0x4B,
                            0x00, 0x81, 0x4B, 0x01, 0x81, 0x4B, 0x02, 0x01, 0x28, 0x02, 0x00,
                            0x2A, 0x06, 0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87});
        ASSERT_EQ(a.size(), 5u) << kind;
        uint32_t got = a[0] | (a[1] << 8) | (a[2] << 16) | (uint32_t(a[3] >> 1) << 24) |
                       (uint32_t(a[4] >> 7) << 31);
        EXPECT_EQ(got, id) << kind;
        EXPECT_EQ(board.tap().state(), TapState::kRunTestIdle);
    }
}

}  // namespace
}  // namespace sim
