// Wire-level tests of the second/third-generation protocol. Expected frames
// are written as byte literals worked out by hand from the frame layouts:
// frame bit k is bit k%8 of byte k/8 and fields go MSB first, so a byte-aligned
// 8-bit field appears bit-reversed (rev(0x21) = 0x84).
#include "jtag/jtag_v2.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "jtag/frame_bits.h"
#include "jtag/jtag_v3.h"
#include "testing/recording_library.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t DR = kDataRegister;
constexpr uint32_t IR = kInstructionRegister;
constexpr uint32_t RTI = kEndRunTestIdle;

// TDO of a one-register read answering `value` (bits 25..56, MSB first).
Bytes RegReply(uint32_t value) {
    Bytes tdo(8, 0);
    frame::PutField(tdo.data(), 25, 32, value);
    return tdo;
}

uint32_t RegIndex(const RecordedCall& call) {
    return frame::GetField(call.tdi.data(), 8, 8);
}
uint32_t RegValue(const RecordedCall& call) {
    return frame::GetField(call.tdi.data(), 24, 32);
}
bool IsRegWrite(const RecordedCall& call) {
    return call.bits == 57 && call.tdi[0] == 0x17;
}
bool IsRegRead(const RecordedCall& call) {
    return call.tdi[0] == 0x07;
}

class JtagV2Test : public ::testing::Test {
protected:
    RecordingLibrary lib;
    CJtag_v2 jtag{lib};
};

// ---- frames, byte for byte ------------------------------------------------------

struct FrameCase {
    const char* name;
    std::function<bool(CJtag_v2&)> run;
    const char* op;
    uint32_t reg;
    uint32_t bits;
    Bytes tdi;
};

const uint32_t kTwoWords[] = {0x11223344, 0x000000F0};

const FrameCase kFrameCases[] = {
    // header 1,1,1,0,0,0,0,0 -> 0x07; index 255 -> ff; N-1 = 0; 32+25 = 57 bits.
    {"register read 1 at 255",
     [](CJtag_v2& j) {
         uint32_t v;
         return j.ReadDebugRegisters(255, 1, &v);
     },
     "writeread",
     DR,
     57,
     {0x07, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    // 16 registers from 0: N-1 = 15 = 00001111 -> rev 0xf0; 32*16+25 = 537 bits.
    {"register read 16 at 0",
     [](CJtag_v2& j) {
         uint32_t v[16];
         return j.ReadDebugRegisters(0, 16, v);
     },
     "writeread", DR, 537,
     [] {
         Bytes b(68, 0);
         b[0] = 0x07;
         b[2] = 0xf0;
         return b;
     }()},
    // header 1,1,1,0,1,0,0,0 -> 0x17; index 33 = 0x21 -> rev 0x84; byte 2 zero;
    // value 0x12345678 in bits 24-55: rev(12,34,56,78) = 48 2c 6a 1e; bit 56 zero.
    {"register write",
     [](CJtag_v2& j) { return j.WriteDebugRegister(33, 0x12345678); },
     "writeread",
     DR,
     57,
     {0x17, 0x84, 0x00, 0x48, 0x2c, 0x6a, 0x1e, 0x00}},
    // header 1,0,1,1,0,0,1,0 -> 0x4d; bits 8-15 zero; address 0x80000020 in
    // bits 16-47: rev(80,00,00,20) = 01 00 00 04; bits 48-55 zero; data 0x9f -> rev f9.
    {"byte write",
     [](CJtag_v2& j) {
         const uint8_t b = 0x9f;
         return j.FastWriteBytes(0x80000020, &b, 1);
     },
     "scan",
     DR,
     64,
     {0x4d, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0xf9}},
    // header 1,0,0,1,0,0,1,0 -> 0x49; bit 12 -> byte 1 = 0x10; address 0x80000000
    // -> 01 00 00 00; byte 6 zero; value 0x102: rev(00,00,01,02) = 00 00 80 40.
    {"word write",
     [](CJtag_v2& j) { return j.FastWriteWord(0x80000000, 0x102); },
     "scan",
     DR,
     88,
     {0x49, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x40}},
    // 0x49; bits 12 and 15 -> 0x90; address 0x00080000 -> 00 10 00 00; N-1 = 1 in
    // bits 52-55 -> bit 55 -> byte 6 = 0x80; words rev(11,22,33,44) = 88 44 cc 22
    // and rev(00,00,00,f0) = 00 00 00 0f; 32*2+56 = 120 bits.
    {"word block write",
     [](CJtag_v2& j) { return j.FastWriteWords(0x80000, kTwoWords, 2); },
     "scan",
     DR,
     120,
     {0x49, 0x90, 0x00, 0x10, 0x00, 0x00, 0x80, 0x88, 0x44, 0xcc, 0x22, 0x00, 0x00, 0x00, 0x0f}},
    // header 1,0,1,0,1,0,0,0 -> 0x15; bit 15 -> 0x80; address 0x1000 -> 00 00 08 00;
    // N-1 = 2 -> bit 54 -> byte 6 = 0x40; 16*3+88 = 136 bits, the rest zero.
    {"byte block read",
     [](CJtag_v2& j) {
         uint8_t v[3];
         j.FastReadBytes(0x1000, v, 3);
         return true;
     },
     "writeread",
     DR,
     136,
     {0x15, 0x80, 0x00, 0x00, 0x08, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    // header 1,0,0,0,1,0,0,0 -> 0x11; 0x90; address 0x80000 -> 00 10 00 00; N-1 = 1
    // -> 0x80; 40*2+88 = 168 bits.
    {"word block read",
     [](CJtag_v2& j) {
         uint32_t v[2];
         j.FastReadWords(0x80000, v, 2);
         return true;
     },
     "writeread",
     DR,
     168,
     {0x11, 0x90, 0x00, 0x10, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"select debug port", [](CJtag_v2& j) { return j.SelectDebugPort(); }, "scan", IR, 8, {0x99}},
    {"enter debug", [](CJtag_v2& j) { return j.EnterDebug(); }, "scan", DR, 8, {0x00}},
    {"exit debug", [](CJtag_v2& j) { return j.ExitDebug(); }, "scan", DR, 8, {0x18}},
    {"reset", [](CJtag_v2& j) { return j.ResetCore(); }, "scan", DR, 8, {0x01}},
    {"halt", [](CJtag_v2& j) { return j.HaltCore(); }, "scan", DR, 8, {0x09}},
    {"resume", [](CJtag_v2& j) { return j.ResumeCore(); }, "scan", DR, 8, {0x19}},
    {"step", [](CJtag_v2& j) { return j.StepCore(); }, "scan", DR, 8, {0x05}},
};

TEST_F(JtagV2Test, EachFrameMatchesItsHandWorkedBytes) {
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        lib.calls.clear();
        EXPECT_TRUE(c.run(jtag));
        ASSERT_EQ(lib.calls.size(), 1u);
        const RecordedCall& call = lib.calls[0];
        EXPECT_EQ(call.op, c.op);
        EXPECT_EQ(call.reg, c.reg);
        EXPECT_EQ(call.bits, c.bits);
        EXPECT_EQ(call.tdi, c.tdi);
        EXPECT_EQ(call.end, RTI);
    }
}

// ---- replies ------------------------------------------------------------------------

TEST_F(JtagV2Test, RegisterReadTakesBits25To56MostSignificantFirst) {
    // 0x4009: bit 14 -> frame bit 25+17 = 42 (byte 5, 0x04); bit 3 -> 53 (byte 6,
    // 0x20); bit 0 -> 56 (byte 7, 0x01). Bits 0-24 are noise and ignored.
    lib.replies.push_back({0xff, 0xff, 0xff, 0x01, 0x00, 0x04, 0x20, 0x01});
    uint32_t value = 0;
    ASSERT_TRUE(jtag.ReadDebugRegisters(255, 1, &value));
    EXPECT_EQ(value, 0x4009u);
}

TEST_F(JtagV2Test, RegisterReadRefusesCountsOutsideOneToSixteen) {
    uint32_t v[17];
    EXPECT_FALSE(jtag.ReadDebugRegisters(0, 0, v));
    EXPECT_FALSE(jtag.ReadDebugRegisters(0, 17, v));
    EXPECT_FALSE(jtag.ReadDebugRegistersChunked(0, v, 0));
    EXPECT_TRUE(lib.calls.empty());
}

struct BlockReplyCase {
    const char* name;
    bool words;
    Bytes tdo;
    bool ok;
    std::vector<uint32_t> values;
};

// Byte read of 3: element k at bit 96 + 16k (bytes 12, 14, 16); last element's
// ack bits 126 = 0, 127 = 1 are byte 15 bits 6, 7. rev(a1) = 85, rev(02) = 40,
// rev(35) = ac. Bytes 0-11 and 13 are all ones, so the (unchecked) ack bits of
// the earlier elements read 1,1. Byte 15 = 0xbf has bit 6 clear and bit 7 set.
const Bytes kBytesTdo = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                         0xff, 0xff, 0xff, 0x85, 0xff, 0x40, 0xbf, 0xac};
// Word read of 2: element 0 at bit 96 (bytes 12-15), element 1 at 136 (bytes
// 17-20); ack bits 134, 135 = byte 16 bits 6, 7. rev(12,34,56,78) = 48 2c 6a 1e,
// rev(de,ad,be,ef) = 7b b5 7d f7.
const Bytes kWordsTdo = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                         0xff, 0x48, 0x2c, 0x6a, 0x1e, 0xbf, 0x7b, 0xb5, 0x7d, 0xf7};

Bytes WithByte(Bytes b, size_t i, uint8_t v) {
    b[i] = v;
    return b;
}

const BlockReplyCase kBlockReplies[] = {
    {"bytes", false, kBytesTdo, true, {0xa1, 0x02, 0x35}},
    {"bytes, ack 1,1", false, WithByte(kBytesTdo, 15, 0xff), false, {}},
    {"bytes, ack 0,0", false, WithByte(kBytesTdo, 15, 0x3f), false, {}},
    {"words", true, kWordsTdo, true, {0x12345678, 0xdeadbeef}},
    {"words, ack 1,1", true, WithByte(kWordsTdo, 16, 0xff), false, {}},
};

TEST_F(JtagV2Test, BlockReadDecodesElementsAndChecksLastAcknowledgement) {
    for (const BlockReplyCase& c : kBlockReplies) {
        SCOPED_TRACE(c.name);
        lib.replies.push_back(c.tdo);
        std::vector<uint32_t> got;
        bool ok;
        if (c.words) {
            uint32_t v[2] = {};
            ok = jtag.FastReadWords(0x80000, v, 2);
            got.assign(v, v + 2);
        } else {
            uint8_t v[3] = {};
            ok = jtag.FastReadBytes(0x1000, v, 3);
            got.assign(v, v + 3);
        }
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(got, c.values);
        }
        // A refused acknowledgement is no library error: no text, no error pin.
        EXPECT_STREQ(jtag.errorText, "");
        EXPECT_TRUE(lib.Calls("pins").empty());
    }
}

TEST_F(JtagV2Test, LibraryFailureIsReportedAndFails) {
    lib.status = [](const RecordedCall& c) {
        return c.op == "writeread" ? kProbeIoError : kProbeOk;
    };
    uint32_t v = 0;
    EXPECT_FALSE(jtag.ReadDebugRegisters(255, 1, &v));
    EXPECT_STREQ(jtag.errorText, "Error : Status Code(4) - fake error 4");
    ASSERT_EQ(lib.Calls("pins").size(), 1u);  // error pin 3 driven low
    EXPECT_EQ(jtag.highPins[2].level, 0u);
}

// ---- half-words travel as byte frames ----------------------------------------------

TEST_F(JtagV2Test, HalfWordWriteIsTwoByteFramesLowByteFirst) {
    const uint16_t value = 0x1234;
    ASSERT_TRUE(jtag.FastWriteHalfWords(0x80000, &value, 1));
    ASSERT_EQ(lib.calls.size(), 2u);
    // 0x80000 -> rev(00,08,00,00) = 00 10 00 00, data rev(34) = 2c;
    // 0x80001 -> 00 10 00 80, data rev(12) = 48.
    EXPECT_EQ(lib.calls[0].tdi, (Bytes{0x4d, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x2c}));
    EXPECT_EQ(lib.calls[1].tdi, (Bytes{0x4d, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x48}));
}

TEST_F(JtagV2Test, HalfWordReadAssemblesByteReadsLittleEndian) {
    // Memory byte at address a holds a & 0xff; answer every byte block read.
    lib.responder = [](const RecordedCall& call, uint8_t* tdo) {
        const uint32_t n = (call.bits - 88) / 16;
        const uint32_t address = frame::GetField(call.tdi.data(), 16, 32);
        for (uint32_t k = 0; k < n; ++k) {
            frame::PutField(tdo, 96 + 16 * k, 8, (address + k) & 0xff);
        }
        frame::SetBit(tdo, 95 + 16 * (n - 1));
    };
    uint16_t v[20] = {};
    ASSERT_TRUE(jtag.ReadHalfWordsChunked(0x80000, v, 20));
    // 20 half-words = 40 bytes: chunk of 16 half-words (16 + 16 bytes), then 4 (8 bytes).
    ASSERT_EQ(lib.calls.size(), 3u);
    EXPECT_EQ(lib.calls[0].bits, 16u * 16 + 88);
    EXPECT_EQ(lib.calls[1].bits, 16u * 16 + 88);
    EXPECT_EQ(lib.calls[2].bits, 16u * 8 + 88);
    // Second scan at 0x80010: rev(00,08,00,10) = 00 10 00 08.
    EXPECT_EQ(Bytes(lib.calls[1].tdi.begin() + 2, lib.calls[1].tdi.begin() + 6),
              (Bytes{0x00, 0x10, 0x00, 0x08}));
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(v[i], uint16_t((2 * i) | (2 * i + 1) << 8)) << i;
    }
}

// ---- chunking -------------------------------------------------------------------------

TEST_F(JtagV2Test, TransfersSplitIntoChunksOfSixteen) {
    // Each block read is acknowledged on its own last element only.
    lib.responder = [](const RecordedCall& call, uint8_t* tdo) {
        const bool words = call.tdi[0] == 0x11;
        const uint32_t stride = words ? 40 : 16;
        const uint32_t n = (call.bits - 88) / stride;
        frame::SetBit(tdo, 95 + stride * (n - 1));
    };
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::vector<uint32_t> bits;
        std::vector<uint32_t> fieldAt;  // the address (or first index) of each scan
        uint32_t fieldPos, fieldWidth;
    };
    uint8_t bytes[40];
    uint32_t words[28] = {};
    const Case cases[] = {
        {"ReadBytes 40",
         [&] { return jtag.ReadBytesChunked(0x100, bytes, 40); },
         {344, 344, 216},
         {0x100, 0x110, 0x120},
         16,
         32},
        {"ReadWords 20",
         [&] { return jtag.ReadWordsChunked(0x100, words, 20); },
         {728, 248},
         {0x100, 0x140},
         16,
         32},
        {"WriteWords 20",
         [&] { return jtag.WriteWordsChunked(0x100, words, 20); },
         {568, 184},
         {0x100, 0x140},
         16,
         32},
        {"ReadRegister 28",
         [&] { return jtag.ReadDebugRegistersChunked(0, words, 28); },
         {537, 409},
         {0, 16},
         8,
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lib.calls.clear();
        ASSERT_TRUE(c.run());
        ASSERT_EQ(lib.calls.size(), c.bits.size());
        for (size_t i = 0; i < c.bits.size(); ++i) {
            EXPECT_EQ(lib.calls[i].bits, c.bits[i]);
            EXPECT_EQ(frame::GetField(lib.calls[i].tdi.data(), c.fieldPos, c.fieldWidth),
                      c.fieldAt[i]);
        }
    }
    // WriteWords: words 16-19 go in the second frame (bits 56 + 32k).
    for (uint32_t i = 0; i < 20; ++i) {
        words[i] = 0xa0000000 + i;
    }
    lib.calls.clear();
    ASSERT_TRUE(jtag.WriteWordsChunked(0x100, words, 20));
    EXPECT_EQ(frame::GetField(lib.calls[1].tdi.data(), 56, 32), 0xa0000010u);
    EXPECT_EQ(frame::GetField(lib.calls[1].tdi.data(), 56 + 96, 32), 0xa0000013u);
    // Zero counts touch nothing.
    lib.calls.clear();
    EXPECT_TRUE(jtag.ReadBytesChunked(0, bytes, 0));
    EXPECT_TRUE(jtag.WriteWordsChunked(0, words, 0));
    EXPECT_TRUE(jtag.FastWriteBytes(0, bytes, 0));
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(JtagV2Test, FailingChunkStopsTheTransfer) {
    int reads = 0;
    lib.responder = [&](const RecordedCall& call, uint8_t* tdo) {
        if (++reads == 1) {
            frame::SetBit(tdo, call.bits - 9);  // 95 + 16 (n - 1) for byte reads
        }
    };
    uint8_t bytes[40];
    EXPECT_FALSE(jtag.ReadBytesChunked(0, bytes, 40));
    EXPECT_EQ(lib.calls.size(), 2u);
}

// ---- debug-unit bus ------------------------------------------------------------------

TEST_F(JtagV2Test, DebugBusWriteBytesWalksConsecutiveAddresses) {
    lib.responder = [](const RecordedCall&, uint8_t* tdo) { frame::PutField(tdo, 25, 32, 1); };
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(jtag.DebugBusWriteBytes(0x1000, data, 4));
    ASSERT_EQ(lib.calls.size(), 16u);
    for (uint32_t i = 0; i < 4; ++i) {
        const RecordedCall* c = &lib.calls[4 * i];
        EXPECT_EQ(RegIndex(c[0]), 32u);
        EXPECT_EQ(RegValue(c[0]), 0x1000 + i);
        EXPECT_EQ(RegIndex(c[1]), 33u);
        EXPECT_EQ(RegValue(c[1]), data[i]);
        EXPECT_EQ(RegIndex(c[2]), 34u);
        EXPECT_EQ(RegValue(c[2]), 0x09u);
        EXPECT_TRUE(IsRegRead(c[3]));
        EXPECT_EQ(RegIndex(c[3]), 36u);
    }
}

TEST_F(JtagV2Test, DebugBusReadNeedsStatusOne) {
    lib.replies = {RegReply(0), RegReply(0), RegReply(0xbeef), RegReply(1),   // word 0
                   RegReply(0), RegReply(0), RegReply(0x1234), RegReply(3)};  // word 1: status 3
    uint32_t v[2] = {};
    EXPECT_FALSE(jtag.DebugBusReadWords(0x2000, v, 2));
    EXPECT_EQ(v[0], 0xbeefu);
    EXPECT_EQ(RegValue(lib.calls[4]), 0x2004u);
    EXPECT_EQ(RegValue(lib.calls[5]), 0x21u);
    EXPECT_STREQ(jtag.errorText, "");
}

// ---- breakpoints ------------------------------------------------------------------------

// No slot free: nothing is written and the caller learns that no breakpoint
// was set.
TEST_F(JtagV2Test, SettingWithAllEightSlotsInUseFailsAndChangesNothing) {
    for (bool data : {false, true}) {
        lib.calls.clear();
        lib.replies = {RegReply(0xff)};
        EXPECT_FALSE(data ? jtag.ConfigureDataBreakpoint(0x100, true, 0xfc)
                         : jtag.ConfigureInstructionBreakpoint(0x100, true));
        ASSERT_EQ(lib.calls.size(), 1u);
        EXPECT_EQ(RegIndex(lib.calls[0]), 254u);
    }
}

TEST_F(JtagV2Test, ClearingInstructionSlotTwoClearsBitsTwoAndEleven) {
    // Enables 0x807: slots 0-2 and bit 11; slot 2 holds the address.
    lib.replies = {RegReply(0x807), RegReply(0x10), RegReply(0x20), RegReply(0x100)};
    ASSERT_TRUE(jtag.ConfigureInstructionBreakpoint(0x100, false));
    ASSERT_EQ(lib.calls.size(), 5u);
    // Register write 254 <- 0x3: 17, rev(fe) = 7f, 00, value rev(00,00,00,03) = 00 00 00 c0.
    EXPECT_EQ(lib.calls[4].tdi, (Bytes{0x17, 0x7f, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00}));
}

TEST_F(JtagV2Test, ClearingDataBreakpointClearsOnlyItsEnable) {
    lib.replies = {RegReply(0x5), RegReply(0x100)};
    ASSERT_TRUE(jtag.ConfigureDataBreakpoint(0x100, false, 0));
    ASSERT_EQ(lib.calls.size(), 3u);
    EXPECT_TRUE(IsRegWrite(lib.calls[2]));
    EXPECT_EQ(RegIndex(lib.calls[2]), 254u);
    EXPECT_EQ(RegValue(lib.calls[2]), 0x4u);  // kind register 253 untouched
}

TEST_F(JtagV2Test, ClearingAnAddressNoSlotHoldsSucceeds) {
    lib.replies = {RegReply(0x3), RegReply(0x10), RegReply(0x20)};
    EXPECT_TRUE(jtag.ConfigureInstructionBreakpoint(0x100, false));
    EXPECT_EQ(lib.calls.size(), 3u);
}

TEST_F(JtagV2Test, SetSequencesUseLowestFreeSlot) {
    struct Step {
        bool write;
        uint32_t index;
        uint32_t value;  // written value (writes only)
    };
    // Enables 0x1 -> slot 1. Kinds read 0xff, masks read 0x11223344.
    const std::vector<Step> instruction = {
        {false, 254, 0},   {true, 241, 0x500}, {true, 254, 0x3},       {false, 253, 0},
        {true, 253, 0xfd}, {false, 251, 0},    {true, 251, 0x1122fe44}};
    const std::vector<Step> data = {{false, 254, 0},   {true, 241, 0x500}, {false, 253, 0},
                                    {true, 253, 0xff}, {false, 251, 0},    {true, 251, 0x1122fc44},
                                    {true, 254, 0x3}};
    for (bool isData : {false, true}) {
        SCOPED_TRACE(isData ? "data" : "instruction");
        lib.calls.clear();
        lib.responder = [](const RecordedCall& call, uint8_t* tdo) {
            const uint32_t index = RegIndex(call);
            uint32_t v = index == 254 ? 0x1 : index == 253 ? 0xff : 0x11223344;
            frame::PutField(tdo, 25, 32, v);
        };
        ASSERT_TRUE(isData ? jtag.ConfigureDataBreakpoint(0x500, true, 0xfc)
                           : jtag.ConfigureInstructionBreakpoint(0x500, true));
        const std::vector<Step>& want = isData ? data : instruction;
        ASSERT_EQ(lib.calls.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(IsRegWrite(lib.calls[i]), want[i].write) << i;
            EXPECT_EQ(RegIndex(lib.calls[i]), want[i].index) << i;
            if (want[i].write) {
                EXPECT_EQ(RegValue(lib.calls[i]), want[i].value) << i;
            }
        }
    }
}

// ---- exit code, halt wait ------------------------------------------------------------

TEST(JtagGenerations, ExitCodeIs18OnV2And08OnV3) {
    RecordingLibrary lib2, lib3;
    CJtag_v2 v2(lib2);
    CJtag_v3 v3(lib3);
    ASSERT_TRUE(v2.ExitDebug() && v2.QueueExitDebug());
    ASSERT_TRUE(v3.ExitDebug() && v3.QueueExitDebug());
    for (auto [lib, code] : {std::pair{&lib2, 0x18}, std::pair{&lib3, 0x08}}) {
        ASSERT_EQ(lib->calls.size(), 2u);
        EXPECT_EQ(lib->calls[0].op, "scan");
        EXPECT_EQ(lib->calls[1].op, "queue");
        for (const RecordedCall& c : lib->calls) {
            EXPECT_EQ(c.reg, DR);
            EXPECT_EQ(c.bits, 8u);
            EXPECT_EQ(c.tdi, Bytes{uint8_t(code)});
            EXPECT_EQ(c.end, RTI);
        }
    }
    // Everything else is unchanged.
    lib3.calls.clear();
    EXPECT_TRUE(v3.EnterDebug());
    EXPECT_EQ(lib3.calls[0].tdi, Bytes{0x00});
}

TEST_F(JtagV2Test, WaitHaltedPollsUntilHaltedBit) {
    lib.replies = {RegReply(0x0), RegReply(0x8), RegReply(0x4000)};
    EXPECT_TRUE(jtag.WaitHalted());
    EXPECT_EQ(lib.calls.size(), 3u);
}

TEST_F(JtagV2Test, WaitHaltedGivesUpWithOneLine) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(jtag.WaitHalted());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Processor did not halt\n");
    EXPECT_EQ(lib.calls.size(), kHaltPollLimit);
}

TEST_F(JtagV2Test, WaitHaltedStopsAtLibraryFailure) {
    lib.status = [](const RecordedCall&) { return kProbeIoError; };
    EXPECT_FALSE(jtag.WaitHalted());
    EXPECT_EQ(lib.Calls("writeread").size(), 1u);
}

}  // namespace
