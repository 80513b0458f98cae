#include "sim/jtag_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/board.h"
#include "sim/test_jtag.h"

namespace sim {
namespace {

using testing::Bytes;
using testing::Jtag;
using testing::MsbField;

SimConfig Make(const std::string& settings) {
    SimConfig cfg;
    std::string err;
    EXPECT_TRUE(ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

// A board behind its MPSSE engine, driven by the test's own scan encoder.
struct Rig {
    explicit Rig(const std::string& settings) : board(Make(settings)), engine(&board, &counters) {
        jtag.Init();
    }
    Board board;
    SimCounters counters;
    MpsseEngine engine;
    Jtag jtag{engine};
};

// tovra2 between a 6-bit device (nearest TDO) and an ARM-like 4-bit one.
constexpr const char* kThree = "tovra2,chain=1234567f/6+@+4ba00477/4";

TEST(SimChainTest, ResetShiftsEveryIdCodeNearestTdoFirst) {
    Rig rig(kThree);
    const Bytes tdo = rig.jtag.Dr(96, Bytes(12, 0));
    // 0x1234567f, 0x0032b7e1, 0x4ba00477, least significant byte first.
    EXPECT_EQ(tdo, (Bytes{0x7f, 0x56, 0x34, 0x12, 0xe1, 0xb7, 0x32, 0x00, 0x77, 0x04, 0xa0, 0x4b}));

    // A device without an ID code is in BYPASS after reset: a single 0.
    Rig bypass("tovra2,chain=0/5+@");
    const Bytes two = bypass.jtag.Dr(34, Bytes{0, 0, 0, 0, 0x02});
    EXPECT_EQ(MsbField(two, 0, 1), 0u);                   // the 5-bit device's bypass bit
    EXPECT_EQ(two[0] >> 1 | (two[1] << 7 & 0x80), 0xe1);  // then tovra2's ID, bit 0 first
}

TEST(SimChainTest, CaptureIrShowsOneThenZerosPerDevice) {
    Rig rig(kThree);
    // 18 bits: 100000 (6), 10000000 (8), 1000 (4): bits 0, 6 and 14 set.
    EXPECT_EQ(rig.jtag.Scan(true, 18, Bytes{0xff, 0xff, 0x03}), (Bytes{0x41, 0x40, 0x00}));
}

TEST(SimChainTest, PaddedScansReachTheDebugPort) {
    Rig rig(kThree);
    // Ones for the 6-bit device, 0x99 for the chip, ones for the 4-bit one:
    // 0x3f | 0x99 << 6 | 0xf << 14 = 0x3e67f.
    rig.jtag.Scan(true, 18, Bytes{0x7f, 0xe6, 0x03});
    EXPECT_EQ(rig.board.tap().selected(), DataRegister::kDebugPort);
    EXPECT_EQ(rig.board.chain().device(0).instruction(), 0x3fu);
    EXPECT_EQ(rig.board.chain().device(2).instruction(), 0xfu);

    // Enter debug mode: one bypass bit, the command 0x00, one bypass bit.
    rig.jtag.Dr(10, Bytes{0x00, 0x00});
    EXPECT_TRUE(rig.board.debugPort()->debugMode());
    // Register write of 0x12345678 to register 33 (57 bits), shifted one bit
    // up for the device nearest TDO: 0x17 0x84 0x00 0x48 0x2C 0x6A 0x1E 0x00
    // becomes 0x2e 0x08 0x01 0x90 0x58 0xd4 0x3c 0x00, then a bypass bit.
    rig.jtag.Dr(59, Bytes{0x2e, 0x08, 0x01, 0x90, 0x58, 0xd4, 0x3c, 0x00});
    EXPECT_EQ(rig.board.debugUnit().Read(33), 0x12345678u);
    // Register read of 33 (57 bits; the value at frame bits 25-56, MSB
    // first) comes back at scan bits 26-57.
    const Bytes read = rig.jtag.Dr(59, Bytes{0x0e, 0x08, 0x01, 0, 0, 0, 0, 0});
    EXPECT_EQ(MsbField(read, 26, 32), 0x12345678u);
    EXPECT_EQ(rig.board.debugPort()->unknownFrames(), 0u);

    // The same read without its bypass bits is a frame of the wrong length
    // and head: it does nothing and reads zeros.
    const Bytes unpadded = rig.jtag.Dr(57, Bytes{0x07, 0x84, 0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(MsbField(unpadded, 25, 32), 0u);
    EXPECT_EQ(rig.board.debugPort()->unknownFrames(), 1u);
}

TEST(SimChainTest, InstructionTwoKeepsWhatWasShiftedIn) {
    Rig rig(kThree);
    // Instruction 2 for the 4-bit device nearest TDI, BYPASS for the others:
    // 0x3f | 0xff << 6 | 0x2 << 14 = 0x0bfff.
    rig.jtag.Scan(true, 18, Bytes{0xff, 0xbf, 0x00});
    // Its register sits behind two bypass bits.
    rig.jtag.Dr(34, Bytes{0xbc, 0xfb, 0xb6, 0x7a, 0x03});  // 0xdeadbeef << 2
    EXPECT_EQ(rig.board.chain().device(2).userRegister(), 0xdeadbeefu);
    const Bytes again = rig.jtag.Dr(34, Bytes(5, 0));
    EXPECT_EQ(again[0] >> 2 | again[1] << 6 | again[2] << 14 | again[3] << 22 |
                  uint32_t(again[4] & 0x03) << 30,
              0xdeadbeefu);
}

TEST(SimChainTest, StuckTdoReadsOneLevel) {
    for (int level : {0, 1}) {
        Rig rig("tovra2,tdo=" + std::to_string(level));
        const uint8_t all = level ? 0xff : 0x00;
        EXPECT_EQ(rig.jtag.Dr(32, Bytes(4, 0x55)), Bytes(4, all)) << level;
        EXPECT_EQ(rig.jtag.Scan(true, 8, Bytes{0x99}), Bytes{all}) << level;
    }
}

TEST(SimChainTest, ChainSettingsAreChecked) {
    SimConfig c;
    std::string err;
    ASSERT_TRUE(ParseSimSettings("kolt,chain=0/2+1234567f/8+@", &c, &err)) << err;
    ASSERT_EQ(c.chainDevices.size(), 2u);
    EXPECT_EQ(c.chipPosition, 2u);
    EXPECT_EQ(c.chainDevices[1].idcode, 0x1234567fu);
    EXPECT_EQ(c.chainDevices[1].irLength, 8u);
    for (const char* bad :
         {"chain=1234567f/8", "chain=@+@", "chain=@+1234567e/4", "chain=@+1234567f/1",
          "chain=@+1234567f/33", "chain=@+x/4", "chain=@+123456789/4", "chain=@+", "tdo=2"}) {
        EXPECT_FALSE(ParseSimSettings(std::string("tovra2,") + bad, &c, &err)) << bad;
        EXPECT_NE(err.find("accepted:"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace sim
