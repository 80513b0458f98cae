// The SVF player on the simulated board, through the real MPSSE library:
// what reaches the chain is checked against the simulator's TAP model
// (instruction and data registers of each device) and the MPSSE bytes of
// RUNTEST clocking against bytes worked out by hand.
#include "svf/svf_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "probe/mpsse/mpsse_library.h"
#include "probe/wexel_driver.h"
#include "sim/sim_usb_link.h"
#include "testing/tape_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

sim::SimConfig Config(const std::string& settings) {
    sim::SimConfig cfg;
    std::string err;
    EXPECT_TRUE(sim::ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

// tovra2 between a 6-bit device nearer TDO and a 4-bit one nearer TDI.
class SvfPlayerTest : public ::testing::Test {
protected:
    SvfPlayerTest()
        : link(Config("tovra2,chain=1234567f/6+@+4ba00477/4")),
          tape(link),
          mpsse(tape),
          driver(mpsse) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(driver.OpenProbe());
        EXPECT_TRUE(driver.SetClockDivisorQuietly(9));
        testing::internal::GetCapturedStdout();
        player = std::make_unique<SvfPlayer>(mpsse, driver.handle, driver.clockHz());
    }

    // Plays the statements; the first failure's text, or "".
    std::string Play(const std::string& text) {
        size_t at = 0;
        SvfParser parser([&](char* buf, size_t n) {
            const size_t k = std::min(n, text.size() - at);
            std::memcpy(buf, text.data() + at, k);
            at += k;
            return k;
        });
        SvfStatement st;
        std::string err;
        while (parser.Next(&st, &err)) {
            ProbeStatus status = kProbeOk;
            if (!player->Play(st, &err, &status)) {
                return err;
            }
        }
        return err;
    }
    // What the host wrote from now on.
    void Forget() {
        tape.tape.clear();
        tape.reads = 0;
    }
    bool TapeHas(const Bytes& bytes) const {
        return std::search(tape.tape.begin(), tape.tape.end(), bytes.begin(), bytes.end()) !=
               tape.tape.end();
    }
    sim::Board& board() { return link.board(); }

    sim::SimUsbLink link;
    TapeLink tape;
    MpsseProbeLibrary mpsse;
    CWexelDriver driver;
    std::unique_ptr<SvfPlayer> player;
};

// HIR/HDR go out first, so they land in the devices nearest TDO: 14 ones
// (the 6-bit device and the chip), then instruction 2 for the device
// nearest TDI; its 32-bit register behind two bypass bits.
TEST_F(SvfPlayerTest, HeadersPadForTheDevicesNearerTdo) {
    ASSERT_EQ(Play("HIR 14 TDI (3fff); SIR 4 TDI (2);\n"
                   "HDR 2 TDI (0); SDR 32 TDI (deadbeef);"),
              "");
    ASSERT_EQ(mpsse.Flush(driver.handle), kProbeOk);
    EXPECT_EQ(board().chain().device(0).instruction(), 0x3fu);
    EXPECT_EQ(board().tap().selected(), sim::DataRegister::kBypass);
    EXPECT_EQ(board().chain().device(2).instruction(), 0x2u);
    EXPECT_EQ(board().chain().device(2).userRegister(), 0xdeadbeefu);

    // A checked scan is one read; MASK leaves bit 0 out (and stays for the
    // next scan of that length); the first difference names its part,
    // expected and read bits.
    Forget();
    EXPECT_EQ(Play("SDR 32 TDI (0) TDO (deadbeef);"), "");
    EXPECT_EQ(tape.reads, 1);
    EXPECT_EQ(Play("SDR 32 TDI (0) TDO (00000001) MASK (fffffffe);"), "");
    EXPECT_EQ(player->checks(), 2u);
    EXPECT_EQ(Play("SDR 32 TDI (0) TDO (00000001);"), "");
    EXPECT_EQ(Play("SDR 32 TDI (0) TDO (00000001) MASK (ffffffff);"),
              "TDO does not match in the SDR (32 bits): expected 0x00000001, read 0x00000000, "
              "mask 0xffffffff");
    EXPECT_EQ(Play("HDR 2 TDI (0) TDO (3); SDR 32 TDI (0);"),
              "TDO does not match in the HDR bits (2) of the SDR: expected 0x3, read 0x0, "
              "mask 0x3");
    EXPECT_EQ(Play("HDR 0; SDR 300 TDI (0) TDO (1" + std::string(70, '0') + ");"),
              "TDO does not match in the SDR (300 bits): bits 299-256 expected "
              "0x00001000000, read 0x00000000000, mask 0xfffffffffff");
    EXPECT_EQ(Play("SDR 16;"), "SDR gives no TDI, and no SDR of 16 bits before it did");
}

// RUNTEST is clocks in the command stream, held back with the writes: no
// read of its own. 100 TCK = 12 x 8 + 4: 8F 0B 00, 8E 03. At 1 MHz (divisor
// 29: 86 1D 00) 1 ms is 1000 clocks, 125 x 8: 8F 7C 00.
TEST_F(SvfPlayerTest, RuntestClocksInTheCommandStream) {
    Forget();
    const uint64_t before = board().now();
    ASSERT_EQ(Play("SDR 3 TDI (0); RUNTEST 100 TCK; FREQUENCY 1E6 HZ; RUNTEST 1.0E-3 SEC;"), "");
    EXPECT_EQ(tape.reads, 0);
    ASSERT_EQ(player->Finish(), kProbeOk);
    EXPECT_TRUE(TapeHas({0x8F, 0x0B, 0x00, 0x8E, 0x03})) << "RUNTEST 100 TCK";
    EXPECT_TRUE(TapeHas({0x86, 0x1D, 0x00})) << "FREQUENCY 1E6 HZ";
    EXPECT_TRUE(TapeHas({0x8F, 0x7C, 0x00})) << "RUNTEST 1.0E-3 SEC";
    EXPECT_EQ(tape.reads, 0);
    EXPECT_EQ(player->hz(), 1000000u);
    // The simulated time passed by at least the millisecond.
    EXPECT_GE(board().now() - before, 60000u);
    EXPECT_EQ(board().chain().state(), sim::TapState::kRunTestIdle);
    EXPECT_EQ(Play("RUNTEST 10 SCK;"),
              "RUNTEST counts SCK, a system clock the probe does not have (give a time in SEC)");
}

TEST_F(SvfPlayerTest, StatesAndTheirPaths) {
    ASSERT_EQ(Play("STATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;"), "");
    ASSERT_EQ(mpsse.Flush(driver.handle), kProbeOk);
    EXPECT_EQ(board().chain().state(), sim::TapState::kPauseDr);
    EXPECT_EQ(Play("STATE IRCAPTURE IDLE;"),
              "the STATE path's state 1 is not one clock from the state before it");
    ASSERT_EQ(Play("STATE IRPAUSE; TRST ON;"), "");
    ASSERT_EQ(mpsse.Flush(driver.handle), kProbeOk);
    EXPECT_EQ(board().chain().state(), sim::TapState::kTestLogicReset);
    // After a failure the TAP goes where the file's end states say.
    ASSERT_EQ(Play("ENDDR RESET; STATE IDLE;"), "");
    player->Settle();
    EXPECT_EQ(board().chain().state(), sim::TapState::kTestLogicReset);
}

}  // namespace
