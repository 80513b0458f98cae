// Wire-level tests of the first-generation protocol. Expected frames and
// replies are byte literals worked out by hand from the frame layouts: frame
// bit k is bit k%8 of byte k/8, fields go MSB first, and a field's bit j of a
// W-bit field starting at s sits at frame bit s + W - 1 - j.
#include "jtag/jtag_v1.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "testing/recording_library.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t DR = kDataRegister;
constexpr uint32_t IR = kInstructionRegister;
constexpr uint32_t RTI = kEndRunTestIdle;

class JtagV1Test : public ::testing::Test {
protected:
    RecordingLibrary lib;
    CJtag_v1 jtag{lib};

    std::string Capture(const std::function<void()>& run) {
        testing::internal::CaptureStdout();
        run();
        return testing::internal::GetCapturedStdout();
    }
};

// ---- frames, byte for byte ------------------------------------------------------

struct FrameCase {
    const char* name;
    std::function<bool(CJtag_v1&)> run;
    const char* op;
    uint32_t reg;
    uint32_t bits;
    Bytes tdi;
};

Bytes Zeros(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
    Bytes b(n, 0);
    for (auto [i, v] : set) {
        b[i] = v;
    }
    return b;
}

const FrameCase kFrameCases[] = {
    {"select debug port: instruction 0x9, 4 bits",
     [](CJtag_v1& j) { return j.SelectDebugPort(); },
     "scan",
     IR,
     4,
     {0x09}},
    {"exit debug: 5 bits 0x18", [](CJtag_v1& j) { return j.ExitDebug(); }, "scan", DR, 5, {0x18}},
    {"halt: 6 bits 0x29", [](CJtag_v1& j) { return j.HaltCore(); }, "scan", DR, 6, {0x29}},
    {"resume: 6 bits 0x39", [](CJtag_v1& j) { return j.ResumeCore(); }, "scan", DR, 6, {0x39}},
    {"step: 6 bits 0x25", [](CJtag_v1& j) { return j.StepCore(); }, "scan", DR, 6, {0x25}},
    // 1,1,1,0,0 | index 250 = 11111010 in bits 5-12 | N = 0001 in 13-16 | bit 50.
    // byte 0 = 1,1,1,0,0,1,1,1 = e7; byte 1 = bits 8..15 = 1,1,0,1,0,0,0,0 = 0b;
    // byte 2 = bit 16 = 01; byte 6 = bit 50 (bit 2) = 04. 51 bits.
    {"register read of 1 at 250",
     [](CJtag_v1& j) {
         uint32_t v;
         return j.ReadDebugRegisters(250, 1, &v);
     },
     "writeread",
     DR,
     51,
     {0xe7, 0x0b, 0x01, 0x00, 0x00, 0x00, 0x04}},
    // N = 0: 19 bits, only the head and bit 18 (byte 2 bit 2).
    {"register read of 0",
     [](CJtag_v1& j) {
         uint32_t v;
         return j.ReadDebugRegisters(0, 0, &v);
     },
     "writeread",
     DR,
     19,
     {0x07, 0x00, 0x04}},
    // N = 15 = 1111 in bits 13-16: byte 1 bits 5-7 = e0, byte 2 bit 0; 32*15+19 =
    // 499 bits, the closing bit 498 = byte 62 bit 2.
    {"register read of 15 at 0",
     [](CJtag_v1& j) {
         uint32_t v[15];
         return j.ReadDebugRegisters(0, 15, v);
     },
     "writeread", DR, 499, Zeros(63, {{0, 0x07}, {1, 0xe0}, {2, 0x01}, {62, 0x04}})},
    // 1,1,1,0,1 | index 32 = 00100000 (bit 7) | 0001 (bit 16) | 0x12345678 in
    // bits 17-48: 0001 0010 0011 0100 0101 0110 0111 1000 from bit 17 on sets
    // bits 20, 23 | 27, 28, 30 | 34, 36, 38, 39 | 42, 43, 44, 45 | bit 49 = 0 | bit 50.
    {"register write of 0x12345678 to 32",
     [](CJtag_v1& j) { return j.WriteDebugRegister(32, 0x12345678); },
     "writeread",
     DR,
     51,
     {0x97, 0x00, 0x91, 0x58, 0xd4, 0x3c, 0x04}},
    // 1,0,1,1,0,0,1,0 = 4d | 0 | address 0x555 (bits 0,2,4,6,8,10 -> frame bits
    // 47,45,43,41,39,37) | 0000 | 0xaa (bits 1,3,5,7 -> frame 58,56,54,52) | bit 68.
    {"byte write of 0xaa at 0x555",
     [](CJtag_v1& j) { return j.FastWriteByte(0x555, 0xaa); },
     "scan",
     DR,
     69,
     {0x4d, 0x00, 0x00, 0x00, 0xa0, 0xaa, 0x50, 0x05, 0x10}},
    // 1,0,0,1,0,0,1,0 = 49 | bit 12 = 10 | address 0x80020400 (bits 31,17,10 ->
    // frame 16,30,37) | 0000 | 0x2040 (bits 13,6 -> frame 70,77) | bit 116.
    {"word write of 0x2040 at 0x80020400",
     [](CJtag_v1& j) { return j.FastWriteWord(0x80020400, 0x2040); },
     "scan",
     DR,
     117,
     {0x49, 0x10, 0x01, 0x40, 0x20, 0x00, 0x00, 0x00, 0x40, 0x20, 0x00, 0x00, 0x00, 0x00, 0x10}},
    // 1,0,1,0,1,0,0,0 = 15 | 0 | address 0x8000 (bit 15 -> frame 32) | N = 2 =
    // 0010 (bit 50) | 10*2+61 = 81 bits, closing bit 80.
    {"byte block read of 2 at 0x8000",
     [](CJtag_v1& j) {
         uint8_t b[2];
         return j.FastReadBytes(0x8000, b, 2);
     },
     "writeread",
     DR,
     81,
     {0x15, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}},
    // 1,0,0,0,1,0,0,0 = 11 | bit 12 | address 0x80020400 | N = 1 (bit 51) |
    // 34+85 = 119 bits, closing bit 118 = byte 14 bit 6.
    {"word block read of 1 at 0x80020400",
     [](CJtag_v1& j) {
         uint32_t w;
         return j.FastReadWords(0x80020400, &w, 1);
     },
     "writeread",
     DR,
     119,
     {0x11, 0x10, 0x01, 0x40, 0x20, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}},
    // The byte block read with N = 1 at 0x100 (bit 8 -> frame 39), queued:
    // 71 bits, closing bit 70 = byte 8 bit 6.
    {"queued one-byte read at 0x100",
     [](CJtag_v1& j) { return j.QueueFastReadByte(0x100); },
     "queue-writeread",
     DR,
     71,
     {0x15, 0x00, 0x00, 0x00, 0x80, 0x00, 0x08, 0x00, 0x40}},
    {"queued byte write of 0xaa at 0x555",
     [](CJtag_v1& j) { return j.QueueFastWriteByte(0x555, 0xaa); },
     "queue",
     DR,
     69,
     {0x4d, 0x00, 0x00, 0x00, 0xa0, 0xaa, 0x50, 0x05, 0x10}},
};

TEST_F(JtagV1Test, FramesMatchTheLayouts) {
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        lib.calls.clear();
        ASSERT_TRUE(c.run(jtag));
        ASSERT_EQ(lib.calls.size(), 1u);
        const RecordedCall& call = lib.calls[0];
        EXPECT_EQ(call.op, c.op);
        EXPECT_EQ(call.reg, c.reg);
        EXPECT_EQ(call.bits, c.bits);
        EXPECT_EQ(call.tdi, c.tdi);
        EXPECT_EQ(call.end, RTI);
    }
}

// 5-bit 0x00, then register 47 <- 0x80000000: 1,1,1,0,1 | 47 = 00101111 in
// bits 5-12 | 0001 | value bit 31 at frame bit 17 | bit 50.
TEST_F(JtagV1Test, EnterDebugSendsTheCommandThenEnablesDebug) {
    ASSERT_TRUE(jtag.EnterDebug());
    ASSERT_EQ(lib.calls.size(), 2u);
    EXPECT_EQ(lib.calls[0].op, "scan");
    EXPECT_EQ(lib.calls[0].bits, 5u);
    EXPECT_EQ(lib.calls[0].tdi, Bytes{0x00});
    EXPECT_EQ(lib.calls[1].op, "writeread");
    EXPECT_EQ(lib.calls[1].bits, 51u);
    EXPECT_EQ(lib.calls[1].tdi, (Bytes{0x97, 0x1e, 0x03, 0x00, 0x00, 0x00, 0x04}));
}

// ---- replies ----------------------------------------------------------------------

TEST_F(JtagV1Test, RepliesAreTakenFromTheirBitPositions) {
    // Register 0 at bits 18-49: 0x80000001 sets bit 18 (byte 2 bit 2) and bit 49
    // (byte 6 bit 1); register 1 at bits 50-81: 0x00000001 sets bit 81 (byte 10 bit 1).
    lib.replies = {{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02}};
    uint32_t regs[2] = {};
    ASSERT_TRUE(jtag.ReadDebugRegisters(0, 2, regs));
    EXPECT_EQ(regs[0], 0x80000001u);
    EXPECT_EQ(regs[1], 0x00000001u);

    // Byte 0 at bits 63-70: 0xa5 = 1,0,1,0,0,1,0,1 -> bit 63 (byte 7 bit 7), 65, 68,
    // 70 (byte 8 = 52); byte 1 at 73-80: 0x81 -> bits 73 (byte 9 bit 1) and 80.
    lib.replies = {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x52, 0x02, 0x01}};
    uint8_t bytes[2] = {};
    ASSERT_TRUE(jtag.FastReadBytes(0x8000, bytes, 2));
    EXPECT_EQ(bytes[0], 0xa5);
    EXPECT_EQ(bytes[1], 0x81);

    // Word 0 at bits 87-118: 0x2040 sets bits 105 (byte 13 bit 1) and 112 (byte 14 bit 0).
    lib.replies = {Zeros(15, {{13, 0x02}, {14, 0x01}})};
    uint32_t word = 0;
    ASSERT_TRUE(jtag.FastReadWords(0x80020400, &word, 1));
    EXPECT_EQ(word, 0x2040u);
}

// A queued one-byte read returns 9 bytes; the data byte is bit 7 of byte 7
// (its most significant bit) followed by bits 0-6 of byte 8.
TEST_F(JtagV1Test, QueuedOneByteReadDataSitsAcrossBytesSevenAndEight) {
    const Bytes x6e = {0, 0, 0, 0, 0, 0, 0, 0x00, 0x3b};  // 0,1,1,0,1,1,1,0 from bit 63
    const Bytes x80 = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00};
    const Bytes x01 = {0, 0, 0, 0, 0, 0, 0, 0x7f, 0x40};  // bits 56-62 are not data
    EXPECT_EQ(CJtag_v1::OneByteReadData(x6e.data()), 0x6e);
    EXPECT_EQ(CJtag_v1::OneByteReadData(x80.data()), 0x80);
    EXPECT_EQ(CJtag_v1::OneByteReadData(x01.data()), 0x01);
}

// ---- chunking ---------------------------------------------------------------------

TEST_F(JtagV1Test, CountsAreSplitIntoScansOfFifteen) {
    uint32_t regs[27];
    EXPECT_FALSE(jtag.ReadDebugRegisters(0, 16, regs));
    EXPECT_TRUE(lib.calls.empty());  // refused without a scan

    ASSERT_TRUE(jtag.ReadDebugRegistersChunked(0, regs, 27));
    ASSERT_EQ(lib.calls.size(), 2u);
    EXPECT_EQ(lib.calls[0].bits, 32u * 15 + 19);
    EXPECT_EQ(lib.calls[1].bits, 32u * 12 + 19);
    // First index 15 = 00001111 in bits 5-12 (bits 9-12), N = 12 = 1100 in
    // bits 13-16 (bits 13, 14): byte 1 = 1e | 60.
    EXPECT_EQ(lib.calls[1].tdi[0], 0x07);
    EXPECT_EQ(lib.calls[1].tdi[1], 0x7e);

    lib.calls.clear();
    uint8_t bytes[31];
    ASSERT_TRUE(jtag.ReadBytesChunked(0x1000, bytes, 31));
    ASSERT_EQ(lib.calls.size(), 3u);
    EXPECT_EQ(lib.calls[0].bits, 10u * 15 + 61);
    EXPECT_EQ(lib.calls[1].bits, 10u * 15 + 61);
    EXPECT_EQ(lib.calls[2].bits, 10u * 1 + 61);
    // Addresses 0x1000, 0x100f, 0x101e: bits 16-47, byte 4 = address bits 15..8
    // reversed (0x10 -> 0x08), byte 5 = bits 7..0 reversed (0x0f -> f0, 0x1e -> 78).
    EXPECT_EQ(lib.calls[1].tdi[4], 0x08);
    EXPECT_EQ(lib.calls[1].tdi[5], 0xf0);
    EXPECT_EQ(lib.calls[2].tdi[5], 0x78);

    lib.calls.clear();
    EXPECT_TRUE(jtag.ReadBytesChunked(0x1000, bytes, 0));
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(JtagV1Test, ByteWriteFrameKeepsItsLeadBytes) {
    const uint8_t data[3] = {0xff, 0x00, 0x55};
    uint32_t regs[3];
    uint8_t bytes[4];
    ASSERT_TRUE(jtag.FastWriteBytes(0xffffffff, data, 3));
    ASSERT_TRUE(jtag.FastWriteWord(0xffffffff, 0xffffffff));
    ASSERT_TRUE(jtag.ReadDebugRegistersChunked(0, regs, 3));
    ASSERT_TRUE(jtag.FastReadBytes(0xffffffff, bytes, 4));
    ASSERT_TRUE(jtag.QueueFastReadBytes(15, 0xffffffff));
    ASSERT_TRUE(jtag.QueueFastWriteByte(0xffffffff, 0xff));
    EXPECT_EQ(jtag.scanBuffer[0], 0x4d);
    EXPECT_EQ(jtag.scanBuffer[1], 0x00);
    lib.calls.clear();
    ASSERT_TRUE(jtag.FastWriteByte(0, 0));
    EXPECT_EQ(lib.calls[0].tdi, (Bytes{0x4d, 0, 0, 0, 0, 0, 0, 0, 0x10}));
}

// ---- the five ways failures are reported ----------------------------------------------

struct FailureCase {
    const char* name;
    std::function<bool(CJtag_v1&)> run;
    const char* errorText;  // expected errorText afterwards
    const char* printed;    // expected standard output
    bool pinsTouched;       // ReportStatusError drives the error pin
};

const FailureCase kFailureCases[] = {
    {"select", [](CJtag_v1& j) { return j.SelectDebugPort(); }, "", "", false},
    {"exit", [](CJtag_v1& j) { return j.ExitDebug(); }, "", "", false},
    {"halt", [](CJtag_v1& j) { return j.HaltCore(); }, "", "", false},
    {"enter", [](CJtag_v1& j) { return j.EnterDebug(); }, "", "", false},
    {"word write", [](CJtag_v1& j) { return j.FastWriteWord(0, 1); }, "", "", false},
    {"resume", [](CJtag_v1& j) { return j.ResumeCore(); }, "Error : Status Code(4) - fake error 4",
     "", true},
    {"step", [](CJtag_v1& j) { return j.StepCore(); }, "Error : Status Code(4) - fake error 4", "",
     true},
    {"register read",
     [](CJtag_v1& j) {
         uint32_t v;
         return j.ReadDebugRegisters(1, 1, &v);
     },
     "Error : Status Code(4) - fake error 4", "", true},
    {"register write", [](CJtag_v1& j) { return j.WriteDebugRegister(1, 1); },
     "Error : Status Code(4) - fake error 4", "", true},
    {"byte read",
     [](CJtag_v1& j) {
         uint8_t b;
         return j.FastReadBytes(0, &b, 1);
     },
     "", "jtag write error\n", false},
    {"word read",
     [](CJtag_v1& j) {
         uint32_t w;
         return j.FastReadWords(0, &w, 1);
     },
     "", "jtag write error\n", false},
    {"byte write", [](CJtag_v1& j) { return j.FastWriteByte(0, 1); },
     "Status Code(4) - fake error 4", "", false},
    {"byte writes",
     [](CJtag_v1& j) {
         const uint8_t b[2] = {1, 2};
         return j.FastWriteBytes(0, b, 2);
     },
     "Status Code(4) - fake error 4", "", false},
    {"queued byte write", [](CJtag_v1& j) { return j.QueueFastWriteByte(0, 1); },
     "Status Code(4) - fake error 4", "", false},
    {"queued byte read", [](CJtag_v1& j) { return j.QueueFastReadByte(0); },
     "Error : Status Code(4) - fake error 4", "Error : Status Code(4) - fake error 4\n", false},
    {"queued byte reads", [](CJtag_v1& j) { return j.QueueFastReadBytes(3, 0); },
     "Error : Status Code(4) - fake error 4", "Error : Status Code(4) - fake error 4\n", false},
};

TEST(JtagV1Failures, EachGroupReportsItsOwnWay) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        RecordingLibrary lib;
        lib.status = [](const RecordedCall& call) {
            return call.op == "pins" ? kProbeOk : kProbeIoError;
        };
        CJtag_v1 jtag(lib);
        testing::internal::CaptureStdout();
        bool ok = c.run(jtag);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_STREQ(jtag.errorText, c.errorText);
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(!lib.Calls("pins").empty(), c.pinsTouched);
        // Nothing is retried: one failing scan ends the operation.
        EXPECT_EQ(lib.calls.size() - lib.Calls("pins").size(), 1u);
    }
}

// ---- WaitHalted -------------------------------------------------------------------------

// Answers register reads: index from bits 5-12, the value at bits 18-49.
void AnswerRegisters(RecordingLibrary& lib, std::function<uint32_t(uint32_t)> value) {
    lib.responder = [value](const RecordedCall& call, uint8_t* tdo) {
        if (call.bits != 51 || (call.tdi[0] & 0x1f) != 0x07) {
            return;  // not a one-register read
        }
        uint32_t index = 0;
        for (uint32_t b = 5; b <= 12; ++b) {
            index = index << 1 | ((call.tdi[b / 8] >> (b % 8)) & 1);
        }
        const uint32_t v = value(index);
        for (uint32_t i = 0; i < 32; ++i) {
            if ((v >> (31 - i)) & 1) {
                tdo[(18 + i) / 8] |= uint8_t(1u << ((18 + i) % 8));
            }
        }
    };
}

TEST(JtagV1WaitHalted, KeepsPollingThroughFailedReads) {
    RecordingLibrary lib;
    int failures = 40;
    lib.status = [&](const RecordedCall& call) {
        return call.op == "writeread" && failures-- > 0 ? kProbeIoError : kProbeOk;
    };
    AnswerRegisters(lib, [](uint32_t index) { return index == 250 ? 0x1001u : 0u; });
    CJtag_v1 jtag(lib);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(jtag.WaitHalted());
    testing::internal::GetCapturedStdout();
    EXPECT_GT(lib.Calls("writeread").size(), 40u);
}

TEST(JtagV1WaitHalted, HaltWithoutABreakpointReasonIsNotEnough) {
    RecordingLibrary lib;
    int polls = 0;
    // Halted (0x1000) with no reason bits; after 30 reads the kinds register
    // shows bit 0.
    AnswerRegisters(lib, [&](uint32_t index) {
        if (index == 250) {
            return 0x1000u;
        }
        return index == 253 && ++polls > 30 ? 1u : 0u;
    });
    CJtag_v1 jtag(lib);
    EXPECT_TRUE(jtag.WaitHalted());
    EXPECT_EQ(polls, 31);
}

TEST(JtagV1WaitHalted, GivesUpWhenTheProbeNeverAnswers) {
    RecordingLibrary lib;
    lib.status = [](const RecordedCall& call) {
        return call.op == "writeread" ? kProbeIoError : kProbeOk;
    };
    CJtag_v1 jtag(lib);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(jtag.WaitHalted());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Processor did not halt\n");
}

TEST(JtagV1WaitHalted, CtrlCEndsTheWait) {
    RecordingLibrary lib;
    CJtag_v1 jtag(lib);  // every read answers zeros: running
    RequestInterrupt();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(jtag.WaitHalted());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ClearInterrupt();
    EXPECT_LT(lib.calls.size(), 10u);
}

}  // namespace
