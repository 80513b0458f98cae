#include "sim/debug_port.h"

#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/test_jtag.h"

namespace sim {
namespace {

using testing::BitOf;
using testing::Bytes;
using testing::Jtag;
using testing::MsbField;

// Frames below are written out from the frame tables: bits 0-7 in shifting
// order become the first byte (bit 0 = LSB), and every multi-bit field is
// most significant bit first, so each field byte appears bit-reversed
// (0x12 -> 0x48, 0x08 -> 0x10, 0x80 -> 0x01).
const Bytes kEnter = {0x00};
const Bytes kExitGen2 = {0x18};
// Register write, 57 bits: 1,1,1,0,1,0,0,0 | index 33 | 0 | 0x12345678 | 0.
const Bytes kWriteReg33 = {0x17, 0x84, 0x00, 0x48, 0x2C, 0x6A, 0x1E, 0x00};
// Register read of one register, 57 bits: 1,1,1,0,0,0,0,0 | index 33 | N-1 = 0.
const Bytes kReadReg33 = {0x07, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Register read of two registers from 32, 89 bits.
const Bytes kReadRegs32and33 = {0x07, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Word block read, 2 words at 0x80000, 168 bits: 1,0,0,0,1,0,0,0 | bits 12, 15 |
// address | N-1 = 1 in bits 52-55.
const Bytes kReadWords80000 = {0x11, 0x90, 0x00, 0x10, 0x00, 0x00, 0x80, 0, 0, 0, 0,
                               0,    0,    0,    0,    0,    0,    0,    0, 0, 0};
// Byte write of 0x12 at 0x80003, 64 bits: 1,0,1,1,0,0,1,0 | 0 | address | 0 | data.
const Bytes kWriteByte80003 = {0x4D, 0x00, 0x00, 0x10, 0x00, 0xC0, 0x00, 0x48};
// Word write of 0xA1B2C3D4 at 0x80010, 88 bits: 1,0,0,1,0,0,1,0 | bit 12 | address.
const Bytes kWriteWord80010 = {0x49, 0x10, 0x00, 0x10, 0x00, 0x08, 0x00, 0x85, 0x4D, 0xC3, 0x2B};
// Byte block read, 3 bytes at 0x80010, 136 bits: 1,0,1,0,1,0,0,0 | bit 15 | address | N-1 = 2.
const Bytes kReadBytes80010 = {0x15, 0x80, 0x00, 0x10, 0x00, 0x08, 0x40, 0, 0,
                               0,    0,    0,    0,    0,    0,    0,    0};
// Block write of 2 words at 0x80020, 120 bits: 0x11223344, 0x55667788.
const Bytes kWriteWords80020 = {0x49, 0x90, 0x00, 0x10, 0x00, 0x04, 0x80, 0x88,
                                0x44, 0xCC, 0x22, 0xAA, 0x66, 0xEE, 0x11};

class DebugPortTest : public ::testing::Test {
protected:
    explicit DebugPortTest(const std::string& settings = "tovra2")
        : board(Make(settings)), engine(&board, &counters), jtag(engine) {
        jtag.Init();
        jtag.Ir(8, 0x99);
    }
    static SimConfig Make(const std::string& settings) {
        SimConfig cfg;
        std::string err;
        EXPECT_TRUE(ParseSimSettings(settings, &cfg, &err)) << err;
        return cfg;
    }
    DebugPort& port() { return *board.debugPort(); }

    // Register access with frames packed by a small helper (fields MSB first).
    static void Put(Bytes* f, unsigned start, unsigned width, uint32_t v) {
        for (unsigned i = 0; i < width; ++i) {
            if ((v >> (width - 1 - i)) & 1) {
                (*f)[(start + i) / 8] |= static_cast<uint8_t>(1u << ((start + i) % 8));
            }
        }
    }
    void WriteReg(unsigned index, uint32_t value) {
        Bytes f(8, 0);
        f[0] = 0x17;
        Put(&f, 8, 8, index);
        Put(&f, 24, 32, value);
        jtag.Dr(57, f);
    }
    uint32_t ReadReg(unsigned index) {
        Bytes f(8, 0);
        f[0] = 0x07;
        Put(&f, 8, 8, index);
        return MsbField(jtag.Dr(57, f), 25, 32);
    }
    void Command(uint8_t code) { jtag.Dr(8, {code}); }

    SimCounters counters;
    Board board;
    MpsseEngine engine;
    Jtag jtag;
};

TEST_F(DebugPortTest, RegisterWriteThenReadInsideTheScan) {
    jtag.Dr(8, kEnter);
    jtag.Dr(57, kWriteReg33);
    EXPECT_EQ(board.debugUnit().Read(33), 0x12345678u);
    Bytes tdo = jtag.Dr(57, kReadReg33);
    EXPECT_EQ(MsbField(tdo, 25, 32), 0x12345678u);
    EXPECT_EQ(MsbField(tdo, 0, 25), 0u);
    board.debugUnit().Write(32, 0xCAFEF00D);
    tdo = jtag.Dr(89, kReadRegs32and33);
    EXPECT_EQ(MsbField(tdo, 25, 32), 0xCAFEF00Du);
    EXPECT_EQ(MsbField(tdo, 57, 32), 0x12345678u);
    EXPECT_EQ(port().unknownFrames(), 0u);
}

TEST_F(DebugPortTest, RegisterFramesNeedDebugMode) {
    jtag.Dr(57, kWriteReg33);
    EXPECT_EQ(board.debugUnit().Read(33), 0u);
    jtag.Dr(8, kEnter);
    jtag.Dr(57, kWriteReg33);
    jtag.Dr(8, kExitGen2);
    EXPECT_FALSE(port().debugMode());
    EXPECT_EQ(MsbField(jtag.Dr(57, kReadReg33), 25, 32), 0u);
}

TEST_F(DebugPortTest, WrongLengthOrHeaderDoesNothing) {
    jtag.Dr(8, kEnter);
    jtag.Dr(58, {0x17, 0x84, 0x00, 0x48, 0x2C, 0x6A, 0x1E, 0x00});  // one bit too many
    EXPECT_EQ(board.debugUnit().Read(33), 0u);
    // Word write with bit 13 instead of bit 12.
    jtag.Dr(88, {0x49, 0x20, 0x00, 0x10, 0x00, 0x08, 0x00, 0x85, 0x4D, 0xC3, 0x2B});
    uint8_t ram[4] = {};
    board.bus().Peek(0x80010, ram, 4);
    EXPECT_EQ(ram[0] | ram[1] | ram[2] | ram[3], 0);
    EXPECT_EQ(port().unknownFrames(), 2u);
}

TEST_F(DebugPortTest, WordBlockReadWithAcknowledgements) {
    const uint8_t words[8] = {0xBE, 0xBA, 0xFE, 0xCA, 0x67, 0x45, 0x23, 0x01};
    board.bus().Poke(0x80000, words, 8);
    Bytes tdo = jtag.Dr(168, kReadWords80000);
    ASSERT_EQ(tdo.size(), 21u);
    EXPECT_FALSE(BitOf(tdo, 94));
    EXPECT_TRUE(BitOf(tdo, 95));
    EXPECT_EQ(MsbField(tdo, 96, 32), 0xCAFEBABEu);
    EXPECT_FALSE(BitOf(tdo, 134));
    EXPECT_TRUE(BitOf(tdo, 135));
    EXPECT_EQ(MsbField(tdo, 136, 32), 0x01234567u);
    EXPECT_EQ(MsbField(tdo, 0, 94), 0u);

    // Unmapped address: the acknowledgement of the last element is wrong.
    Bytes bad = kReadWords80000;
    bad[2] = 0x0E;  // address 0x70080000
    tdo = jtag.Dr(168, bad);
    EXPECT_FALSE(!BitOf(tdo, 134) && BitOf(tdo, 135));
}

// A bus read while the processor runs sees what it stored up to the TCK of
// the read: a counting loop's counter moves between two reads, with no
// register frame in between to bring the processor up to date.
TEST_F(DebugPortTest, BusReadsSeeTheRunningProgramsStores) {
    auto code = Assemble({op::Addi(2, 1), op::Stw(2, 1), op::Bra(-3)});
    board.bus().Poke(0x80100, code.data(), code.size());
    board.cpu().Halt();
    board.cpu().setReg(1, 0x80000);
    board.cpu().setReg(kPcRegister, 0x80100);
    board.cpu().Resume();
    board.AdvanceUs(300);  // about 1000 loops at 100 ns an instruction
    uint32_t first = MsbField(jtag.Dr(168, kReadWords80000), 96, 32);
    board.AdvanceUs(300);
    uint32_t second = MsbField(jtag.Dr(168, kReadWords80000), 96, 32);
    EXPECT_GE(first, 990u);
    EXPECT_LE(first, 1050u);
    EXPECT_GE(second - first, 990u);
    EXPECT_LE(second - first, 1050u);  // the scans take time too
    EXPECT_LE(second, board.cpu().reg(2));
}

TEST(DebugPortFault, BadAckSwitchBreaksEveryAcknowledgement) {
    SimConfig cfg;
    ASSERT_TRUE(ParseSimSettings("tovra2,bad_ack", &cfg, nullptr));
    Board board(cfg);
    SimCounters counters;
    MpsseEngine engine(&board, &counters);
    Jtag jtag(engine);
    jtag.Init();
    jtag.Ir(8, 0x99);
    Bytes tdo = jtag.Dr(168, kReadWords80000);
    EXPECT_TRUE(BitOf(tdo, 134));
    EXPECT_TRUE(BitOf(tdo, 135));
}

TEST_F(DebugPortTest, BusWritesReachRam) {
    jtag.Dr(64, kWriteByte80003);
    jtag.Dr(88, kWriteWord80010);
    jtag.Dr(120, kWriteWords80020);
    uint8_t b[0x28] = {};
    ASSERT_TRUE(board.bus().Peek(0x80000, b, sizeof b));
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(b[0x10] | b[0x11] << 8 | b[0x12] << 16 | uint32_t(b[0x13]) << 24, 0xA1B2C3D4u);
    EXPECT_EQ(b[0x20] | b[0x21] << 8 | b[0x22] << 16 | uint32_t(b[0x23]) << 24, 0x11223344u);
    EXPECT_EQ(b[0x24] | b[0x25] << 8 | b[0x26] << 16 | uint32_t(b[0x27]) << 24, 0x55667788u);
    Bytes tdo = jtag.Dr(136, kReadBytes80010);
    EXPECT_EQ(MsbField(tdo, 96, 8), 0xD4u);
    EXPECT_EQ(MsbField(tdo, 112, 8), 0xC3u);
    EXPECT_EQ(MsbField(tdo, 128, 8), 0xB2u);
    EXPECT_FALSE(BitOf(tdo, 126));
    EXPECT_TRUE(BitOf(tdo, 127));
    EXPECT_EQ(port().unknownFrames(), 0u);
}

TEST_F(DebugPortTest, DebugUnitBusAccess) {
    Command(0x00);
    WriteReg(32, 0x80100);
    WriteReg(33, 0xDEADBEEF);
    WriteReg(34, 0x29);
    EXPECT_EQ(ReadReg(36), 1u);
    WriteReg(32, 0x80102);
    WriteReg(34, 0x11);
    EXPECT_EQ(ReadReg(35), 0xDEADu);
    EXPECT_EQ(ReadReg(36), 1u);
    WriteReg(32, 0x60000000);
    WriteReg(34, 0x21);
    EXPECT_NE(ReadReg(36), 1u);
}

TEST_F(DebugPortTest, CpuStopsAtSoftwareAndHardwareBreakpoints) {
    Command(0x00);
    Command(0x09);
    EXPECT_EQ(ReadReg(255) & 0x4000, 0x4000u);
    const uint8_t sw[2] = {0xC0, 0xE0};
    board.bus().Poke(0x80040, sw, 2);
    WriteReg(22, 0x80000);
    Command(0x19);
    EXPECT_EQ(ReadReg(255) & 0x4000, 0u);
    board.AdvanceUs(100);
    EXPECT_EQ(ReadReg(255), 0x4008u);
    EXPECT_EQ(ReadReg(22), 0x80040u);

    // Instruction breakpoint in slot 2 at 0x80020.
    WriteReg(22, 0x80000);
    WriteReg(242, 0x80020);
    WriteReg(251, 0xFE << 16);
    WriteReg(254, 1u << 2);
    Command(0x19);
    board.AdvanceUs(100);
    EXPECT_EQ(ReadReg(255), 0x6008u);
    EXPECT_EQ(ReadReg(22), 0x80020u);
    // Resuming without the skip bit stops again at once.
    Command(0x19);
    board.AdvanceUs(10);
    EXPECT_EQ(ReadReg(22), 0x80020u);
    // With the skip bit (slot + 9) it runs on to the software breakpoint.
    WriteReg(254, (1u << 11) | (1u << 2));
    Command(0x19);
    board.AdvanceUs(100);
    EXPECT_EQ(ReadReg(22), 0x80040u);
    EXPECT_EQ(ReadReg(254), 1u << 2);
    // A step moves one instruction, past a breakpoint at the PC.
    WriteReg(22, 0x80020);
    Command(0x05);
    EXPECT_EQ(ReadReg(22), 0x80022u);
    EXPECT_EQ(ReadReg(255), 0x4000u);
    // Run control needs debug mode.
    Command(0x18);
    Command(0x19);
    Command(0x00);
    EXPECT_EQ(ReadReg(255), 0x4000u);
}

class KoltPortTest : public DebugPortTest {
protected:
    KoltPortTest() : DebugPortTest("kolt") {}
};

TEST_F(KoltPortTest, ThirdGenerationLeavesDebugModeWith08) {
    jtag.Dr(8, kEnter);
    jtag.Dr(8, kExitGen2);
    EXPECT_TRUE(port().debugMode());
    jtag.Dr(8, {0x08});
    EXPECT_FALSE(port().debugMode());
}

}  // namespace
}  // namespace sim
