// The JTAG chain read whole on the simulated board through the real MPSSE
// library, and the instruction lengths told from Capture-IR patterns.
#include "probe/jtag_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "probe/mpsse/mpsse_library.h"
#include "probe/wexel_driver.h"
#include "sim/sim_usb_link.h"

namespace {

sim::SimConfig Config(const std::string& settings) {
    sim::SimConfig cfg;
    std::string err;
    EXPECT_TRUE(sim::ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

struct Rig {
    explicit Rig(const std::string& settings) : link(Config(settings)), mpsse(link), driver(mpsse) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(driver.OpenProbe());
        testing::internal::GetCapturedStdout();
    }
    ChainScan Detect() {
        ChainScan scan;
        EXPECT_EQ(mpsse.DetectChain(driver.handle, &scan), kProbeOk);
        return scan;
    }
    sim::SimUsbLink link;
    MpsseProbeLibrary mpsse;
    CWexelDriver driver;
};

// A ChainScan from Capture-IR bits written first out first.
ChainScan Pattern(const std::string& bits, uint32_t devices) {
    ChainScan scan;
    scan.devices = devices;
    for (char c : bits) {
        if (c == ' ') {
            continue;
        }
        if (scan.irBits % 8 == 0) {
            scan.irCapture.push_back(0);
        }
        scan.irCapture.back() |= uint8_t((c == '1') << (scan.irBits % 8));
        ++scan.irBits;
    }
    return scan;
}

TEST(JtagChainTest, ReadsWhatTheChainShows) {
    Rig rig("tovra2,chain=1234567f/6+@+0/3");
    const ChainScan scan = rig.Detect();
    EXPECT_EQ(scan.tdo, ChainScan::Tdo::kAnswers);
    EXPECT_EQ(scan.devices, 3u);
    EXPECT_EQ(scan.irBits, 17u);
    // 100000 10000000 100: bits 0, 6 and 14.
    EXPECT_EQ(scan.irCapture, (std::vector<uint8_t>{0x41, 0x40, 0x00}));
    EXPECT_EQ(scan.idcodes, (std::vector<uint32_t>{0x1234567f, 0x0032b7e1, 0}));
    EXPECT_EQ(ChainFault(scan), "");
    EXPECT_EQ(ChainIdList(scan), "0x1234567f, 0x0032b7e1, no IDCODE");
    // Every device is back at its reset instruction, in Run-Test/Idle.
    EXPECT_EQ(rig.link.board().chain().state(), sim::TapState::kRunTestIdle);
    EXPECT_EQ(rig.link.board().tap().selected(), sim::DataRegister::kIdcode);

    Rig alone("kolt");
    EXPECT_EQ(alone.Detect().idcodes, (std::vector<uint32_t>{0x002cb7e1}));
}

TEST(JtagChainTest, StuckOrOverlongChainsAreNamed) {
    std::string many = "tovra2,chain=@";
    for (int i = 0; i < 33; ++i) {
        many += "+0/2";
    }
    const struct {
        std::string settings;
        const char* fault;
    } cases[] = {
        {"tovra2,tdo=1",
         "TDO is stuck at 1: no device on the JTAG chain answers; check the "
         "board's power, the TDO and TMS wiring, and that nothing holds TRST low"},
        {"tovra2,tdo=0", "TDO is stuck at 0: no device"},
        {many, "More than 32 devices on the JTAG chain"},
    };
    for (const auto& c : cases) {
        Rig rig(c.settings);
        EXPECT_EQ(ChainFault(rig.Detect()).rfind(c.fault, 0), 0u) << c.settings;
    }
    ChainScan wire = Pattern("", 0);
    EXPECT_EQ(ChainFault(wire).rfind("No device on the JTAG chain: TDO follows TDI", 0), 0u);
}

TEST(JtagChainTest, CaptureIrPatternSplitsOrSaysItCannot) {
    const uint32_t u = IrLengths::kUndecided;
    const struct {
        const char* bits;
        std::vector<uint32_t> known;
        uint32_t ways;
        std::vector<uint32_t> lengths;
        std::vector<uint32_t> starts;
    } cases[] = {
        {"100000 10000000 1000", {0, 0, 0}, 1, {6, 8, 4}, {0, 6, 14}},
        // 101000: a device whose Capture-IR sets a bit of its own.
        {"101000 1000 10000000", {0, 0, 0}, 2, {0, 0, 0}, {0, u, u}},
        {"101000 1000 10000000", {0, 0, 8}, 2, {0, 0, 8}, {0, u, 10}},
        {"101000 10000000", {0, 8}, 1, {6, 8}, {0, 6}},
        {"100000 10000000", {0, 4}, 0, {0, 0}, {u, u}},
        {"1100", {0, 0}, 0, {0, 0}, {u, u}},
    };
    for (const auto& c : cases) {
        const IrLengths ir =
            SplitInstructionBits(Pattern(c.bits, uint32_t(c.known.size())), c.known);
        EXPECT_EQ(ir.ways, c.ways) << c.bits;
        EXPECT_EQ(ir.length, c.lengths) << c.bits;
        EXPECT_EQ(ir.start, c.starts) << c.bits;
    }
}

TEST(JtagChainTest, StatedLengthsMustFitTheChain) {
    const ChainScan scan = Pattern("101000 1000 10000000", 3);
    std::string why;
    EXPECT_TRUE(CheckStatedLengths(scan, {6, 4, 8}, &why)) << why;
    EXPECT_TRUE(CheckStatedLengths(scan, {2, 8, 8}, &why)) << why;
    const struct {
        std::vector<uint32_t> stated;
        const char* why;
    } bad[] = {
        {{6, 12}, "2 instruction lengths were stated with `chain`, the JTAG chain has 3 devices"},
        {{6, 4, 4},
         "the instruction lengths stated with `chain` add up to 14 bits, the JTAG "
         "chain shifts 18"},
        {{5, 5, 8},
         "the instruction lengths stated with `chain` put device 1 at instruction bit "
         "5, where Capture-IR did not load 1, 0"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(CheckStatedLengths(scan, b.stated, &why));
        EXPECT_EQ(why, b.why);
    }
}

// The chip found on the chain, then the connect's ID read and a debug-port
// select, padded: the chip gets its own bits and the devices beside it end
// up with all ones in their instruction registers (BYPASS).
TEST(JtagChainTest, AttachedScansLeaveTheOthersInBypass) {
    Rig rig("tovra2,chain=1234567f/6+@+4ba00477/4");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rig.driver.AttachToChain(0x0032b7e1, false));
    uint32_t id = 0;
    ASSERT_TRUE(rig.driver.ReadIdCode(&id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "JTAG chain of 3 devices: the chip is device 1, the others are kept in BYPASS\n");
    EXPECT_EQ(id, 0x0032b7e1u);
    const ChainPadding& pad = rig.driver.chain.padding;
    EXPECT_EQ(pad.irBefore, 6u);
    EXPECT_EQ(pad.irAfter, 4u);
    EXPECT_EQ(pad.drBefore, 1u);
    EXPECT_EQ(pad.drAfter, 1u);
    sim::Board& board = rig.link.board();
    // The ID read's 4-bit instruction 0xA, fitted as the chip alone holds it.
    EXPECT_EQ(board.tap().instruction(), 0xA0u);
    const uint8_t select = 0x99;
    ASSERT_EQ(
        rig.mpsse.Scan(rig.driver.handle, kInstructionRegister, 8, &select, 1, kEndRunTestIdle),
        kProbeOk);
    ASSERT_EQ(rig.mpsse.Flush(rig.driver.handle), kProbeOk);
    EXPECT_EQ(board.tap().selected(), sim::DataRegister::kDebugPort);
    EXPECT_EQ(board.chain().device(0).instruction(), 0x3fu);
    EXPECT_EQ(board.chain().device(2).instruction(), 0xfu);
}

TEST(JtagChainTest, MakersByJep106Code) {
    EXPECT_EQ(JtagMakerText(0x4ba00477), "ARM Ltd, bank 5 code 0x3b");
    EXPECT_EQ(JtagMakerText(0x0362d093), "Xilinx, bank 1 code 0x49");
    EXPECT_EQ(JtagMakerText(0x020f30dd), "Altera, bank 1 code 0x6e");
    EXPECT_EQ(JtagMakerText(0x0032b7e1), "bank 8 code 0x70");
}

}  // namespace
