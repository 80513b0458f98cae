// The simulated first-generation debug port, driven with hand-packed frames
// through the MPSSE engine (frame bit k = bit k%8 of byte k/8, fields MSB
// first).
#include "sim/debug_port_v1.h"

#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/test_jtag.h"

namespace sim {
namespace {

using testing::Bytes;
using testing::Jtag;

// 5-bit 0x00; register 47 <- 0x80000000 (51 bits).
const Bytes kEnter = {0x00};
const Bytes kEnable = {0x97, 0x1e, 0x03, 0x00, 0x00, 0x00, 0x04};
// Register 32 <- 0x12345678 (51 bits).
const Bytes kWrite32 = {0x97, 0x00, 0x91, 0x58, 0xd4, 0x3c, 0x04};
// Register read of 1 at 32 (51 bits): 1,1,1,0,0 | 00100000 | 0001 | bit 50.
const Bytes kRead32 = {0x87, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04};
// Byte write of 0xaa at 0x80555 (69 bits); word read of 1 at 0x80554 (119 bits).
const Bytes kWriteByte = {0x4d, 0x00, 0x00, 0x10, 0xa0, 0xaa, 0x50, 0x05, 0x10};
const Bytes kReadWord = {0x11, 0x10, 0x00, 0x10, 0xa0, 0x2a, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x40};

class DebugPortV1Test : public ::testing::Test {
protected:
    DebugPortV1Test() : board(Make()), engine(&board, &counters), jtag(engine) {
        jtag.Init();
        jtag.Ir(4, 0x9);
    }
    static SimConfig Make() {
        SimConfig cfg;
        std::string err;
        EXPECT_TRUE(ParseSimSettings("tovra,cpu=halted", &cfg, &err)) << err;
        return cfg;
    }
    DebugPortV1& port() { return *board.debugPortV1(); }

    Board board;
    SimCounters counters;
    MpsseEngine engine;
    Jtag jtag;
};

TEST_F(DebugPortV1Test, RegisterFramesAnswerInTheSameScan) {
    jtag.Dr(51, kWrite32);  // not in debug mode: ignored
    EXPECT_EQ(port().unknownFrames(), 1u);
    jtag.Dr(5, kEnter);
    board.debugUnitV1().Write(32, 0);
    jtag.Dr(51, kWrite32);
    // Register 0 of the reply at TDO bits 18-49, the same bits as the write's value
    // one position later: 0x12345678 from bit 18 on.
    Bytes tdo = jtag.Dr(51, kRead32);
    EXPECT_EQ(testing::MsbField(tdo, 18, 32), 0x12345678u);
    EXPECT_EQ(board.debugUnitV1().Read(32), 0x12345678u);
    // One bit too long (the closing 1 moved from bit 50 to 51): nothing happens.
    Bytes longer = kWrite32;
    longer[6] = 0x08;
    jtag.Dr(52, longer);
    EXPECT_EQ(board.debugUnitV1().Read(32), 0x12345678u);
    EXPECT_EQ(port().knownFrames(), 3u);
}

TEST_F(DebugPortV1Test, BusFramesAndRunControl) {
    jtag.Dr(69, kWriteByte);
    Bytes tdo = jtag.Dr(119, kReadWord);
    // Word 0 at TDO 87-118: 0x0000aa00 -> bits 87 + 31 - j for j = 9, 11, 13, 15.
    EXPECT_EQ(testing::MsbField(tdo, 87, 32), 0x0000aa00u);
    EXPECT_EQ(port().knownFrames(), 2u);

    // Halt (6-bit 0x29) needs debug mode and register 47 bit 31.
    board.cpu().Resume();
    jtag.Dr(6, {0x29});
    EXPECT_FALSE(board.cpu().halted());
    jtag.Dr(5, kEnter);
    jtag.Dr(6, {0x29});
    EXPECT_FALSE(board.cpu().halted());
    jtag.Dr(51, kEnable);
    jtag.Dr(6, {0x29});
    EXPECT_TRUE(board.cpu().halted());
    EXPECT_EQ(board.debugUnitV1().Read(250), 0x1000u);
}

}  // namespace
}  // namespace sim
