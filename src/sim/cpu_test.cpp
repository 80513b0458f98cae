// The simulated CPU running small programs: opcodes, breakpoints, watchpoints.
#include "sim/cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/board.h"

namespace sim {
namespace {

constexpr uint32_t kRam = 0x80000;

class CpuTest : public testing::Test {
protected:
    CpuTest() : board_(Config()) {}
    static SimConfig Config() {
        SimConfig cfg;
        std::string err;
        EXPECT_TRUE(ParseSimSettings("tovra2,cpu=halted", &cfg, &err)) << err;
        return cfg;
    }
    void Load(uint32_t at, std::initializer_list<uint16_t> program) {
        std::vector<uint8_t> bytes = Assemble(program);
        ASSERT_TRUE(board_.bus().Poke(at, bytes.data(), bytes.size()));
        cpu().setReg(kPcRegister, at);
    }
    uint32_t Word(uint32_t at) {
        uint8_t b[4] = {};
        EXPECT_TRUE(board_.bus().Peek(at, b, 4));
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }
    // Runs for n instruction times (cpu_ns = 100 ns each).
    void Run(uint32_t n) {
        cpu().Resume();
        board_.Advance(n * 6);
        cpu().CatchUp();
    }
    Cpu& cpu() { return board_.cpu(); }
    Board board_;
};

TEST_F(CpuTest, OpcodesEncodeAsDocumented) {
    EXPECT_EQ(op::Bra(-1), 0x1FFF);
    EXPECT_EQ(op::Bra(3), 0x1003);
    EXPECT_EQ(op::Ldw(2, 1), 0x2021);
    EXPECT_EQ(op::Stw(3, 4), 0x3034);
    EXPECT_EQ(op::Addi(5, -1), 0x45FF);
    EXPECT_EQ(op::Halt(), 0xE0C0);
    EXPECT_EQ(Assemble({0x1234, 0xE0C0}), (std::vector<uint8_t>{0x34, 0x12, 0xC0, 0xE0}));
}

TEST_F(CpuTest, RunsAProgramUntilItsHalt) {
    // r1 = 0x80100 (0x80000 + 0x100 via addi), r2 = 7, store, load back into
    // r3, skip one instruction with a forward branch, halt.
    cpu().setReg(1, kRam + 0x80);
    Load(kRam, {op::Addi(1, 0x40), op::Addi(1, 0x40), op::Addi(2, 7), op::Stw(2, 1), op::Ldw(3, 1),
                op::Bra(1), op::Addi(3, 1), op::Nop(), op::Halt()});
    Run(100);
    EXPECT_TRUE(cpu().halted());
    EXPECT_EQ(cpu().status(), kStatusHalted | kStatusAtBreakpoint);
    EXPECT_EQ(cpu().reg(kPcRegister), kRam + 16);
    EXPECT_EQ(Word(kRam + 0x100), 7u);
    EXPECT_EQ(cpu().reg(3), 7u);
    EXPECT_EQ(cpu().instructionsExecuted(), 7u);
}

TEST_F(CpuTest, BranchToItselfLoopsUntilHalted) {
    Load(kRam, {op::Bra(-1)});
    Run(1000);
    EXPECT_FALSE(cpu().halted());
    EXPECT_EQ(cpu().reg(kPcRegister), kRam);
    cpu().Halt();
    EXPECT_EQ(cpu().status(), kStatusHalted);
}

TEST_F(CpuTest, DataBreakpointFiresAfterTheWatchedStoreAndLoad) {
    struct Case {
        uint16_t access;
        uint32_t watched;
        uint8_t mask;
        bool fires;
    } cases[] = {
        {op::Stw(2, 1), kRam + 0x200, 0xFC, true},  {op::Ldw(2, 1), kRam + 0x200, 0xFC, true},
        {op::Stw(2, 1), kRam + 0x202, 0xFC, true},   // mask 0xFC ignores bits 0-1
        {op::Stw(2, 1), kRam + 0x202, 0xFF, false},  // exact compare: another address
        {op::Stw(2, 1), kRam + 0x204, 0xFC, false},
    };
    for (const Case& c : cases) {
        cpu().Halt();
        cpu().setReg(1, kRam + 0x200);
        cpu().setReg(2, 0x55);
        Load(kRam, {c.access, op::Addi(3, 1), op::Bra(-1)});
        cpu().bpAddress[3] = c.watched;
        cpu().bpMasks[0] = uint32_t(c.mask) << 24;
        cpu().bpKinds = 1u << 3;
        cpu().bpEnables = 1u << 3;
        Run(50);
        SCOPED_TRACE(c.access);
        if (c.fires) {
            EXPECT_TRUE(cpu().halted());
            EXPECT_EQ(cpu().status(), kStatusHalted | kStatusAtBreakpoint | kStatusWatchpoint);
            EXPECT_EQ(cpu().reg(kPcRegister), kRam + 2);  // after the access
        } else {
            EXPECT_FALSE(cpu().halted());
        }
        cpu().bpEnables = 0;
    }
    // The store happened before the halt.
    EXPECT_EQ(Word(kRam + 0x200), 0x55u);
}

TEST_F(CpuTest, InstructionSlotsDoNotWatchDataAndDataSlotsDoNotStopFetches) {
    cpu().setReg(1, kRam + 0x200);
    Load(kRam, {op::Stw(2, 1), op::Bra(-1)});
    cpu().bpAddress[0] = kRam + 0x200;  // instruction slot at the data address
    cpu().bpAddress[1] = kRam;          // data slot at the code address
    cpu().bpMasks[0] = 0xFCFC;
    cpu().bpKinds = 1u << 1;
    cpu().bpEnables = 3;
    Run(50);
    EXPECT_FALSE(cpu().halted());
}

TEST_F(CpuTest, LoadFromUnmappedAddressHaltsWithFaultAtTheInstruction) {
    cpu().setReg(1, 0x40000000);
    Load(kRam, {op::Nop(), op::Ldw(2, 1)});
    Run(50);
    EXPECT_TRUE(cpu().halted());
    EXPECT_EQ(cpu().status(), kStatusHalted | kStatusFault);
    EXPECT_EQ(cpu().reg(kPcRegister), kRam + 2);
}

}  // namespace
}  // namespace sim
