/*
 * Tests the JTAG TAP model by clocking the tap of a simulated board with literal TMS strings and
 * checking the state, the selected data register and the bits read on TDO. The scan helpers start
 * and end in Run-Test/Idle, so scans can be chained, but a new board needs one clock with TMS low
 * first. An instruction scan picks the register that the next data scan goes through.
 */
#include "sim/tap.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/board.h"

namespace sim {
namespace {

SimConfig Chip(const std::string& settings) {
    SimConfig cfg;
    std::string err;
    EXPECT_TRUE(ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

// Clocks once per character of tms; where tdi is shorter, TDI is low.
void Walk(Tap& tap, const std::string& tms, const std::string& tdi = "") {
    for (size_t i = 0; i < tms.size(); ++i) {
        tap.Clock(tms[i] == '1', i < tdi.size() && tdi[i] == '1');
    }
}

TEST(TapTest, TmsSequencesReachTheStandardStates) {
    struct Case {
        const char* tms;  // from Test-Logic-Reset, first first
        TapState state;
    };
    // The row 0100011111 shows the reset rule: its first five clocks end in Shift-DR, and five
    // with TMS high then pass Exit1, Update, Select-DR and Select-IR to Test-Logic-Reset.
    const Case cases[] = {
        {"0", TapState::kRunTestIdle},
        {"01", TapState::kSelectDr},
        {"010", TapState::kCaptureDr},
        {"0100", TapState::kShiftDr},
        {"01000", TapState::kShiftDr},
        {"01001", TapState::kExit1Dr},
        {"010010", TapState::kPauseDr},
        {"0100101", TapState::kExit2Dr},
        {"01001010", TapState::kShiftDr},
        {"010011", TapState::kUpdateDr},
        {"0100110", TapState::kRunTestIdle},
        {"0100111", TapState::kSelectDr},
        {"011", TapState::kSelectIr},
        {"0110", TapState::kCaptureIr},
        {"01100", TapState::kShiftIr},
        {"011001", TapState::kExit1Ir},
        {"0110010", TapState::kPauseIr},
        {"01100101", TapState::kExit2Ir},
        {"011001011", TapState::kUpdateIr},
        {"0110011", TapState::kUpdateIr},
        {"01100110", TapState::kRunTestIdle},
        {"0111", TapState::kTestLogicReset},
        {"0100011111", TapState::kTestLogicReset},
        {"11111", TapState::kTestLogicReset},
    };
    // A fresh board per row makes each path start from Test-Logic-Reset.
    for (const Case& c : cases) {
        Board board(Chip("tovra2"));
        Walk(board.tap(), c.tms);
        EXPECT_EQ(board.tap().state(), c.state)
            << c.tms << " gave " << TapStateName(board.tap().state());
    }
}

// Shifts an n-bit IR value from Run-Test/Idle and returns the captured bits.
uint32_t ShiftIr(Tap& tap, unsigned n, uint32_t value) {
    Walk(tap, "1100");
    uint32_t out = 0;
    for (unsigned i = 0; i < n; ++i) {
        // TDO is sampled before the clock, since the clock moves the next bit into place.
        out |= static_cast<uint32_t>(tap.Tdo()) << i;
        // TMS goes high with the last bit, which is shifted on the same edge that leaves Shift-IR.
        tap.Clock(i == n - 1, (value >> i) & 1);
    }
    Walk(tap, "10");
    return out;
}

// The data register counterpart of ShiftIr, with one TMS high fewer on the way in. n must be 1 to
// 64: with 0 the closing walk would stop in Pause-DR.
uint64_t ShiftDr(Tap& tap, unsigned n, uint64_t value) {
    Walk(tap, "100");
    uint64_t out = 0;
    for (unsigned i = 0; i < n; ++i) {
        out |= static_cast<uint64_t>(tap.Tdo()) << i;
        tap.Clock(i == n - 1, (value >> i) & 1);
    }
    Walk(tap, "10");
    return out;
}

TEST(TapTest, InstructionSelectsDataRegister) {
    Board board(Chip("tovra2"));
    Tap& tap = board.tap();
    Walk(tap, "0");
    EXPECT_EQ(tap.selected(), DataRegister::kIdcode);
    EXPECT_EQ(ShiftIr(tap, 8, 0x99), 0x01u);  // capture value ...01
    EXPECT_EQ(tap.selected(), DataRegister::kDebugPort);
    ShiftIr(tap, 8, 0xFF);
    EXPECT_EQ(tap.selected(), DataRegister::kBypass);
    // BYPASS: one bit of delay, captured as 0.
    EXPECT_EQ(ShiftDr(tap, 8, 0xB5), (0xB5u << 1) & 0xFF);
    ShiftIr(tap, 8, 0x09);  // tovra's debug instruction is not tovra2's
    EXPECT_EQ(tap.selected(), DataRegister::kIdcode);
    EXPECT_EQ(ShiftDr(tap, 32, 0), 0x32b7e1u);
    ShiftIr(tap, 8, 0x99);
    // Reset drops the debug port instruction without an instruction scan.
    Walk(tap, "11111");
    EXPECT_EQ(tap.selected(), DataRegister::kIdcode);
}

TEST(TapTest, FirstGenerationHasFourBitInstructions) {
    Board board(Chip("tovra"));
    Tap& tap = board.tap();
    Walk(tap, "0");
    EXPECT_EQ(tap.irLength(), 4u);
    EXPECT_EQ(ShiftIr(tap, 4, 0x9), 0x1u);
    EXPECT_EQ(tap.selected(), DataRegister::kDebugPort);
    EXPECT_EQ(ShiftDr(tap, 16, 0xFFFF), 0u);  // debug port not modelled: zeros
    ShiftIr(tap, 4, 0xF);
    EXPECT_EQ(tap.selected(), DataRegister::kBypass);
    // 0xA is neither the debug instruction nor all ones, so it falls back to IDCODE.
    ShiftIr(tap, 4, 0xA);
    EXPECT_EQ(ShiftDr(tap, 32, 0), 0x22b7e1u);
}

TEST(TapTest, IdcodeCanBeOverridden) {
    Board board(Chip("kolt,idcode=12345679"));
    // No instruction scan is needed, as reset has already selected IDCODE.
    Walk(board.tap(), "0");
    EXPECT_EQ(ShiftDr(board.tap(), 32, 0), 0x12345679u);
}

}  // namespace
}  // namespace sim
