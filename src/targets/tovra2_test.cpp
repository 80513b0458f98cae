// tovra2: connection, flash controller init and erase, and the gen2 slots,
// checked at the probe library.
#include "targets/tovra2.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jtag/frame_bits.h"
#include "testing/bus_replies.h"
#include "testing/recording_library.h"

namespace {

using Bytes = std::vector<uint8_t>;

// TDO of a one-register read answering `value` (bits 25..56, MSB first).
Bytes RegReply(uint32_t value) {
    Bytes tdo(8, 0);
    frame::PutField(tdo.data(), 25, 32, value);
    return tdo;
}

// TDO of a one-byte block read (104 bits): ack bit 95 = byte 11 bit 7; the
// byte at bit 96 = byte 12, bit-reversed.
Bytes OneByteReply(uint8_t reversed) {
    Bytes tdo(13, 0);
    tdo[11] = 0x80;
    tdo[12] = reversed;
    return tdo;
}

class Tovra2Test : public ::testing::Test {
protected:
    RecordingLibrary lib;
    CTarget_Tovra2 target{lib};

    std::string Capture(const std::function<void()>& run) {
        testing::internal::CaptureStdout();
        run();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Tovra2Test, OpenChecksTheIdCode) {
    lib.replies = {{0xe1, 0xb7, 0x32, 0x00}};  // 0x0032b7e1, least significant byte first
    bool ok = false;
    std::string out = Capture([&] { ok = target.Open(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out,
              "WEXEL Connected\nJtag Frequency : 10000 kHz\n"
              "JTAG Device ID(32b7e1):version(0),PartNum(32),M-ID(b7e),JTAG(1)\r\n");
    EXPECT_EQ(target.highPins[0].level, 0u);  // attached
    EXPECT_EQ(lib.calls.back().op, "pins");
}

TEST_F(Tovra2Test, OpenRefusesAnotherChip) {
    lib.replies = {{0xe1, 0xb7, 0x2d, 0x00}};
    bool ok = true;
    std::string out = Capture([&] { ok = target.Open(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("JTAG Device ID(2db7e1):version(0),PartNum(2d),M-ID(b7e),JTAG(1)\r\n"
                       "Device ID is not match\n"
                       "JTAG ID read 0x002db7e1, the target expects 0x0032b7e1\n"),
              std::string::npos);
    EXPECT_EQ(lib.calls.back().op, "close");
    EXPECT_EQ(target.highPins[0].level, 1u);
}

TEST_F(Tovra2Test, CloseRaisesPinOneThenClosesTheProbe) {
    target.highPins[0].level = 0;
    EXPECT_TRUE(target.Close());
    EXPECT_EQ(target.highPins[0].level, 1u);
    ASSERT_EQ(lib.calls.size(), 4u);  // pin 1, low block, pin 4, close
    EXPECT_EQ(lib.calls[0].op, "pins");
    EXPECT_EQ(lib.calls[3].op, "close");
}

TEST_F(Tovra2Test, FlashInitProgramsTheControllerAndReadsTheId) {
    // ID 1c 30 16: rev(1c) = 38, rev(30) = 0c, rev(16) = 68.
    lib.replies = {OneByteReply(0x38), OneByteReply(0x0c), OneByteReply(0x68)};
    bool ok = false;
    std::string out = Capture([&] { ok = target.FlashInit(); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(out,
              "===== Flash controller init=======\n"
              "*(unsigned int*)0x80000000=00000000\n"
              "*(unsigned int*)0x80000000=0x000102\n"
              "*(unsigned int*)0x80000004=00000000\n"
              "Flash ID(1c,30,16)\n"
              "Sector Size:0x1000, Block Size:0x10000, Memory Size:0x400000 \n\n");
    // Word frames 0x49 0x10 [address] 00 [value]; byte frame 0x4d 00 [address] 00 [byte];
    // one-byte read 0x15 0x80 [address] 00 (N-1 = 0), 104 bits.
    // 0x80000000 -> 01 00 00 00, 0x80000004 -> 01 00 00 20, 0x80000020 -> 01 00 00 04.
    const Bytes read = {0x15, 0x80, 0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::pair<std::string, Bytes>> want = {
        {"scan", {0x49, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"scan", {0x4d, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0xf9}},
        {"writeread", read},
        {"writeread", read},
        {"writeread", read},
        {"scan", {0x49, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x40}},
        {"scan", {0x49, 0x10, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    ASSERT_EQ(lib.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lib.calls[i].op, want[i].first) << i;
        EXPECT_EQ(lib.calls[i].tdi, want[i].second) << i;
    }
    EXPECT_EQ(target.flashId[0], 0x1c);
    EXPECT_EQ(target.flashId[2], 0x16);
    EXPECT_EQ(target.flashSize, 0x400000u);

    // Once identified, FlashInit is silent and touches no probe.
    lib.calls.clear();
    EXPECT_EQ(Capture([&] { EXPECT_TRUE(target.FlashInit()); }), "");
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(Tovra2Test, FlashInitRejectsAnUnknownFlash) {
    lib.replies = {OneByteReply(0xff), OneByteReply(0xff), OneByteReply(0xff)};
    bool ok = true;
    std::string out = Capture([&] { ok = target.FlashInit(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Invalid flash ID(ff,ff,ff)\n"), std::string::npos);
    EXPECT_FALSE(target.flashReady);
    EXPECT_EQ(target.flashSize, 0u);
}

TEST_F(Tovra2Test, FlashInitStopsAtAFailedIdRead) {
    lib.replies = {OneByteReply(0x38), Bytes(13, 0)};  // second read unacknowledged
    std::string out = Capture([&] { EXPECT_FALSE(target.FlashInit()); });
    EXPECT_EQ(lib.calls.size(), 4u);
    EXPECT_EQ(out.find("Flash ID"), std::string::npos);
}

TEST_F(Tovra2Test, EraseAllOfFourMegabytesIs64BlockErases) {
    target.flashSize = 0x400000;
    target.sectorSize = 0x1000;
    target.blockSize = 0x10000;
    lib.responder = [](const RecordedCall& c, uint8_t* tdo) {
        AnswerBlockRead(c, tdo, [](uint32_t) { return uint8_t(0xff); });
    };
    std::string out = Capture([&] { EXPECT_TRUE(target.FlashEraseAll()); });
    std::string want;
    for (int i = 0; i < 64; ++i) {
        want += std::to_string(i) + " block erase..\n";
    }
    EXPECT_EQ(out, want);
    std::vector<RecordedCall> scans = lib.Calls("scan");
    ASSERT_EQ(scans.size(), 64u);
    EXPECT_EQ(frame::GetField(scans[63].tdi.data(), 16, 32), 0x8000001Cu);
    EXPECT_EQ(frame::GetField(scans[63].tdi.data(), 56, 32), 0x3F0000u);
    EXPECT_EQ(lib.Calls("writeread").size(), 64u);  // one ready poll each
}

TEST_F(Tovra2Test, EraseSectorsWritesByteOffsets) {
    target.sectorSize = 0x1000;
    target.flashSize = 0x80000;
    lib.responder = [](const RecordedCall& c, uint8_t* tdo) {
        AnswerBlockRead(c, tdo, [](uint32_t) { return uint8_t(0); });
    };
    std::string out = Capture([&] { EXPECT_TRUE(target.FlashEraseSectors(3, 2)); });
    EXPECT_EQ(out, "3 sector erase..\n4 sector erase..\n");
    std::vector<RecordedCall> scans = lib.Calls("scan");
    ASSERT_EQ(scans.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(frame::GetField(scans[i].tdi.data(), 16, 32), 0x80000018u);
        EXPECT_EQ(frame::GetField(scans[i].tdi.data(), 56, 32), (3 + i) * 0x1000);
    }
}

TEST_F(Tovra2Test, SystemInitSetsDivisorFourThenInitsTheFlash) {
    lib.replies = {OneByteReply(0x38), OneByteReply(0x0c), OneByteReply(0x68)};
    std::string out = Capture([&] { EXPECT_TRUE(target.SystemInit()); });
    EXPECT_EQ(out.rfind("Jtag Frequency : 6000 kHz\n===== Flash controller init", 0), 0u);
    EXPECT_TRUE(target.flashReady);
}

TEST_F(Tovra2Test, CommandSlotsSendTheirCodes) {
    struct Case {
        const char* name;
        std::function<bool(CTargetBase&)> run;
        uint32_t reg;
        uint8_t code;
    };
    const Case cases[] = {
        {"InitDebugPort", [](CTargetBase& t) { return t.InitDebugPort(); }, kInstructionRegister,
         0x99},
        {"ExitDebugMode", [](CTargetBase& t) { return t.ExitDebugMode(); }, kDataRegister, 0x18},
        {"EnterDebugMode", [](CTargetBase& t) { return t.EnterDebugMode(); }, kDataRegister, 0x00},
        {"Reset", [](CTargetBase& t) { return t.Reset(); }, kDataRegister, 0x01},
        {"Halt", [](CTargetBase& t) { return t.Halt(); }, kDataRegister, 0x09},
        {"Resume", [](CTargetBase& t) { return t.Resume(); }, kDataRegister, 0x19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lib.calls.clear();
        EXPECT_TRUE(c.run(target));
        ASSERT_EQ(lib.calls.size(), 1u);
        EXPECT_EQ(lib.calls[0].op, "scan");
        EXPECT_EQ(lib.calls[0].reg, c.reg);
        EXPECT_EQ(lib.calls[0].bits, 8u);
        EXPECT_EQ(lib.calls[0].tdi, Bytes{c.code});
        EXPECT_EQ(lib.calls[0].end, kEndRunTestIdle);
    }
}

TEST_F(Tovra2Test, StepWaitsForHalt) {
    lib.replies = {RegReply(0), RegReply(0x4000)};
    EXPECT_TRUE(target.Step());
    ASSERT_EQ(lib.calls.size(), 3u);
    EXPECT_EQ(lib.calls[0].tdi, Bytes{0x05});
    EXPECT_EQ(lib.calls[2].tdi, (Bytes{0x07, 0xff, 0, 0, 0, 0, 0, 0}));  // read 255
}

TEST_F(Tovra2Test, IsAtBreakpointIsBitThreeOfTheDebugStatus) {
    lib.replies = {RegReply(0x4008), RegReply(0x4000)};
    EXPECT_TRUE(target.IsAtBreakpoint());
    EXPECT_FALSE(target.IsAtBreakpoint());
    lib.status = [](const RecordedCall&) { return kProbeIoError; };
    lib.replies = {RegReply(0x8)};
    EXPECT_FALSE(target.IsAtBreakpoint());
}

TEST_F(Tovra2Test, HalfWordsRoundTripThroughByteFrames) {
    // A bus that remembers byte writes and answers byte block reads from them.
    std::vector<uint8_t> memory(64, 0);
    lib.responder = [&](const RecordedCall& c, uint8_t* tdo) {
        AnswerBlockRead(c, tdo, [&](uint32_t a) { return memory[a - 0x80000]; });
    };
    const uint16_t values[3] = {0x1234, 0xabcd, 0x00ff};
    ASSERT_TRUE(target.WriteHalfWords(0x80000, values, 3));
    for (const RecordedCall& c : lib.Calls("scan")) {
        ASSERT_EQ(c.tdi[0], 0x4d);
        memory[frame::GetField(c.tdi.data(), 16, 32) - 0x80000] =
            uint8_t(frame::GetField(c.tdi.data(), 56, 8));
    }
    EXPECT_EQ(memory[0], 0x34);
    EXPECT_EQ(memory[1], 0x12);
    uint16_t back[3] = {};
    ASSERT_TRUE(target.ReadHalfWords(0x80000, back, 3));
    EXPECT_EQ(back[0], 0x1234);
    EXPECT_EQ(back[1], 0xabcd);
    EXPECT_EQ(back[2], 0x00ff);
    uint8_t bytes[2] = {};
    ASSERT_TRUE(target.ReadBytes(0x80000, bytes, 2));
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
}

}  // namespace
