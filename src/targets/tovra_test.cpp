// tovra: the target on the simulated board (real MPSSE encoder and probe
// driver), for what the command line cannot reach: breakpoint slots, the
// erase polling bound, and a probe that fails while polling.
#include "targets/tovra.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "testing/recording_library.h"

namespace {

std::string Quiet(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

class TovraBoard : public ::testing::Test {
protected:
    void Connect(const std::string& settings) {
        std::string err;
        link_ = sim::MakeSimUsbLink(settings, &err);
        ASSERT_NE(link_, nullptr) << err;
        library_ = std::make_unique<MpsseProbeLibrary>(*link_);
        target_ = std::make_unique<CTarget_Tovra>(*library_);
        bool ok = false;
        Quiet([&] {
            ok = target_->Open() && target_->InitDebugPort() && target_->EnterDebugMode() &&
                 target_->Halt();
        });
        ASSERT_TRUE(ok);
    }
    void SetUp() override { Connect("tovra,cpu=halted"); }

    uint32_t Reg(uint32_t index) {
        uint32_t v = 0;
        EXPECT_TRUE(target_->ReadRegister(index, &v, 1));
        return v;
    }

    std::unique_ptr<sim::SimUsbLink> link_;
    std::unique_ptr<MpsseProbeLibrary> library_;
    std::unique_ptr<CTarget_Tovra> target_;
};

TEST_F(TovraBoard, BreakpointSlotsFullAndClearingUnsetOnes) {
    CTarget_Tovra& t = *target_;
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(t.SetInstructionBreakpoint(0x100 + 2 * i, true));
    }
    EXPECT_EQ(Reg(249), 0xFFu);
    EXPECT_EQ(Reg(251), 0xFEFEFEFEu);
    EXPECT_EQ(Reg(247), 0x10Eu);

    uint32_t before[14];
    ASSERT_TRUE(t.ReadRegister(240, before, 14));
    // No free slot: both kinds fail and change nothing (a debugger must not
    // believe a watchpoint is armed).
    EXPECT_FALSE(t.SetInstructionBreakpoint(0x200, true));
    EXPECT_FALSE(t.SetDataBreakpoint(0x80000, true, 0xFC));
    uint32_t after[14];
    ASSERT_TRUE(t.ReadRegister(240, after, 14));
    EXPECT_TRUE(std::equal(before, before + 14, after));

    // Clearing at an address no slot holds: instruction false, data true.
    EXPECT_FALSE(t.SetInstructionBreakpoint(0x300, false));
    EXPECT_TRUE(t.SetDataBreakpoint(0x300, false, 0xFC));

    // Clearing slot 2 frees it; a data breakpoint takes it with its mask and kind.
    ASSERT_TRUE(t.SetInstructionBreakpoint(0x104, false));
    EXPECT_EQ(Reg(249), 0xFBu);
    ASSERT_TRUE(t.SetDataBreakpoint(0x80010, true, 0xFC));
    EXPECT_EQ(Reg(242), 0x80010u);
    EXPECT_EQ(Reg(249), 0xFFu);
    EXPECT_EQ(Reg(253), 0x04u);
    EXPECT_EQ(Reg(251), 0xFEFCFEFEu);
    ASSERT_TRUE(t.SetDataBreakpoint(0x80010, false, 0xFC));
    EXPECT_EQ(Reg(249), 0xFBu);
    EXPECT_EQ(Reg(253), 0x04u);  // the kind bit stays
}

// The CPU runs into an instruction breakpoint; Resume passes it once.
TEST_F(TovraBoard, StopsAtABreakpointAndPassesItOnResume) {
    CTarget_Tovra& t = *target_;
    ASSERT_TRUE(t.WriteRegister(22, 0x80000));  // RAM: zeros, each advances by 2
    ASSERT_TRUE(t.SetInstructionBreakpoint(0x80010, true));
    EXPECT_FALSE(t.IsAtBreakpoint());  // halted by the halt command
    ASSERT_TRUE(t.Resume());
    ASSERT_TRUE(t.WaitForHalt());
    EXPECT_EQ(Reg(22), 0x80010u);
    EXPECT_TRUE(t.IsAtBreakpoint());
    ASSERT_TRUE(t.Step());  // skips the breakpoint at the PC
    EXPECT_EQ(Reg(22), 0x80012u);
    ASSERT_TRUE(t.WriteRegister(22, 0x80010));
    ASSERT_TRUE(t.Resume());  // from the breakpoint address: passes it
    ASSERT_TRUE(t.Halt());
    EXPECT_GT(Reg(22), 0x80012u);
}

TEST_F(TovraBoard, EraseThatNeverFinishesFailsWithItsLine) {
    Connect("tovra,flash_busy=forever");
    target_->erasePollLimit = 3;
    target_->erasePollIntervalMs = 1;
    bool ok = true;
    std::string out = Quiet([&] { ok = target_->FlashEraseSectors(1, 1); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Flash erase did not finish at 0x4000\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Erase Sector:"), std::string::npos);
    ok = true;
    out = Quiet([&] { ok = target_->FlashEraseAll(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Flash erase did not finish at 0\n"), std::string::npos) << out;
}

// A probe failure while polling is not "not finished": one read, then false.
TEST(TovraErasePolling, ProbeFailureStopsAtOnce) {
    RecordingLibrary lib;
    lib.status = [](const RecordedCall& call) {
        return call.op == "writeread" ? kProbeIoError : kProbeOk;
    };
    CTarget_Tovra target(lib);
    target.flashReady = true;
    target.flashSize = 0x20000;
    target.sectorSize = 0x4000;
    bool ok = true;
    std::string out = Quiet([&] { ok = target.FlashEraseSectors(0, 2); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lib.Calls("writeread").size(), 1u);
    EXPECT_EQ(out, "jtag write error\n");
}

// A queue run that fails leaves no ID behind: the earlier read's reply (all
// ones here) must not be decoded as one.
TEST(TovraFlashInit, FailedIdRunIsAnUnknownChip) {
    RecordingLibrary lib;
    lib.responder = [](const RecordedCall& call, uint8_t* tdo) {
        std::fill(tdo, tdo + (call.bits + 7) / 8, uint8_t{0xFF});
    };
    lib.status = [](const RecordedCall& call) {
        return call.op == "run-queue" ? kProbeIoError : kProbeOk;
    };
    CTarget_Tovra target(lib);
    bool ok = true;
    std::string out = Quiet([&] { ok = target.FlashInit(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "invalid flash id(0)\n");
    EXPECT_FALSE(target.flashReady);
}

// The flash writer's queue runs: five scans per byte, 1024 bytes per run.
TEST(TovraFlashWrite, QueuesFiveScansPerByteAndRunsOncePerKilobyte) {
    RecordingLibrary lib;
    CTarget_Tovra target(lib);
    target.flashReady = true;
    target.flashSize = 0x20000;
    target.sectorSize = 0x4000;
    std::vector<uint8_t> data(1500, 0x5A);
    bool ok = false;
    std::string out = Quiet([&] { ok = target.FlashWrite(0x10, data.data(), 1500); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(lib.Calls("run-queue").size(), 2u);
    EXPECT_EQ(lib.Calls("queue").size(), 4u * 1500);
    EXPECT_EQ(lib.Calls("queue-writeread").size(), 1500u);
    // Byte 0: (555, aa) (2aa, 55) (555, a0) (0x10, 5a), then the read at 0x10.
    const std::vector<RecordedCall> queued = lib.Calls("queue");
    EXPECT_EQ(queued[2].tdi, (std::vector<uint8_t>{0x4d, 0, 0, 0, 0xa0, 0xaa, 0x50, 0x00, 0x10}));
    EXPECT_EQ(queued[3].tdi, (std::vector<uint8_t>{0x4d, 0, 0, 0, 0, 0x08, 0xa0, 0x05, 0x10}));
    EXPECT_EQ(out, "flash write start :\n\t68% (1024/1500)\r\t100% (1500/1500)\r\n");
}

}  // namespace
