// The shared SPI-flash bodies, driven through the tovra2 target: ID table,
// queued flash writer (batching, progress text, failure paths), flash reader
// and the bounded ready wait.
#include "targets/spi_flash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "targets/tovra2.h"
#include "testing/bus_replies.h"
#include "testing/recording_library.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One letter per call: W word frame queued, B byte frame queued, x queued exit
// (0x18), R queue run, r block read, s direct scan, ? anything else.
std::string Shape(const std::vector<RecordedCall>& calls) {
    std::string s;
    for (const RecordedCall& c : calls) {
        // The frames are told apart by length alone: a word frame has 11 bytes (88 bits), a byte
        // frame 8 (64 bits). An exit must also match its data byte, so an unexpected 8-bit command
        // shows up as a question mark.
        if (c.op == "queue" && c.bits == 88) {
            s += 'W';
        } else if (c.op == "queue" && c.bits == 64) {
            s += 'B';
        } else if (c.op == "queue" && c.bits == 8 && c.tdi == Bytes{0x18}) {
            s += 'x';
        } else if (c.op == "run-queue") {
            s += 'R';
        } else if (c.op == "writeread") {
            s += 'r';
        } else if (c.op == "scan") {
            s += 's';
        } else {
            s += '?';
        }
    }
    return s;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// The 40 repeats kExitsPerElement, which is local to spi_flash.cpp; when that changes, both
// strings must change with it.
const std::string kWordElement = "W" + std::string(40, 'x');
const std::string kByteElement = "B" + std::string(40, 'x');

// Runs the flash functions through a real target on a recording library, so tests can check the
// calls made as well as the results. Each byte of data equals its offset, which makes expected
// frames easy to work out.
class SpiFlashTest : public ::testing::Test {
protected:
    SpiFlashTest() {
        for (int i = 0; i < 256; ++i) {
            data.push_back(uint8_t(i));
        }
    }
    // Declared before target, because members are built in order of declaration and target's
    // constructor takes lib.
    RecordingLibrary lib;
    CTarget_Tovra2 target{lib};
    Bytes data;
};

// The three misses are an unknown ID, a known ID with its last two bytes in the wrong order, and
// one whose first byte equals the table's end mark. Each case gets a new target, so sizes of 0
// after a miss show that nothing was stored.
TEST(FlashIdTable, LookupSetsAllThreeSizesOrNothing) {
    struct Case {
        Bytes id;
        bool found;
        uint32_t memory;
    };
    const Case cases[] = {
        {{0x1c, 0x30, 0x13}, true, 0x80000},  {{0x1c, 0x30, 0x14}, true, 0x100000},
        {{0x1c, 0x30, 0x15}, true, 0x200000}, {{0x1c, 0x30, 0x16}, true, 0x400000},
        {{0x1c, 0x30, 0x17}, true, 0x800000}, {{0xff, 0xff, 0xff}, false, 0},
        {{0x1c, 0x16, 0x30}, false, 0},       {{0x00, 0x30, 0x13}, false, 0},
    };
    for (const Case& c : cases) {
        CTargetBase target;
        EXPECT_EQ(LookupFlashId(c.id.data(), target), c.found);
        EXPECT_EQ(target.flashSize, c.memory);
        EXPECT_EQ(target.sectorSize, c.found ? 0x1000u : 0u);
        EXPECT_EQ(target.blockSize, c.found ? 0x10000u : 0u);
    }
}

TEST_F(SpiFlashTest, AlignedWriteOf130BytesIs32WordsThenTwoBytes) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(target.FlashWrite(0x1000, data.data(), 130));
    // The percentages round down: 128 * 100 / 130 is 98. One progress text follows each queue run,
    // and the line end comes once, after the loop.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Flash Writting...\n98% ( 128/130) \r100% ( 130/130) \r\n");
    EXPECT_EQ(Shape(lib.calls), Repeat(kWordElement, 32) + "R" + Repeat(kByteElement, 2) + "R");
    // Word 0 at 0x1000 = 0x03020100 (little-endian from the data): 0x49, 0x10,
    // rev(00,00,10,00) = 00 00 08 00, 00, rev(03,02,01,00) = c0 40 80 00.
    EXPECT_EQ(lib.calls[0].tdi,
              (Bytes{0x49, 0x10, 0x00, 0x00, 0x08, 0x00, 0x00, 0xc0, 0x40, 0x80, 0x00}));
    // Bytes 128, 129 at 0x1080, 0x1081: rev(80) = 01, rev(81) = 81.
    const size_t firstByte = 32 * 41 + 1;
    // The first byte frame is call 32 * 41 + 1 = 1313, after 32 word elements of 41 calls each and
    // their queue run. The next one follows 41 calls later, behind the 40 exits.
    EXPECT_EQ(lib.calls[firstByte].tdi, (Bytes{0x4d, 0, 0x00, 0x00, 0x08, 0x01, 0, 0x01}));
    EXPECT_EQ(lib.calls[firstByte + 41].tdi, (Bytes{0x4d, 0, 0x00, 0x00, 0x08, 0x81, 0, 0x81}));
    // Holds for the exits as well as the frames, since both are recorded as queue calls.
    for (const RecordedCall& c : lib.Calls("queue")) {
        EXPECT_EQ(c.reg, kDataRegister);
        EXPECT_EQ(c.end, kEndRunTestIdle);
    }
}

// 0x1001 % 4 is 1, so no word frame is used even though 70 bytes hold 17 whole words. The batches
// are 32, 32 and 6 bytes.
TEST_F(SpiFlashTest, UnalignedWriteUsesByteFramesIn32ByteBatches) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(target.FlashWrite(0x1001, data.data(), 70));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Flash Writting...\n45% ( 32/70) \r91% ( 64/70) \r100% ( 70/70) \r\n");
    EXPECT_EQ(Shape(lib.calls), Repeat(kByteElement, 32) + "R" + Repeat(kByteElement, 32) + "R" +
                                    Repeat(kByteElement, 6) + "R");
}

TEST_F(SpiFlashTest, FailedQueueRunIsReportedAndWritingGoesOn) {
    lib.status = [](const RecordedCall& c) { return c.op == "run-queue" ? kProbeIoError : 0u; };
    testing::internal::CaptureStdout();
    // 256 bytes are 64 words, so two batches. Both must run although the first fails, and the
    // result is still true because it comes from the final flush, not from the queue runs.
    EXPECT_TRUE(target.FlashWrite(0x1000, data.data(), 256));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.Calls("run-queue").size(), 2u);
    EXPECT_STREQ(target.errorText, "Error : Status Code(4) - fake error 4");
}

TEST_F(SpiFlashTest, FailedExitQueueingPrintsBusWritewordError) {
    // Only 8-bit commands fail, so the word frame is accepted and its first exit is refused.
    lib.status = [](const RecordedCall& c) { return c.bits == 8 ? kProbeIoError : 0u; };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(target.FlashWrite(0x1000, data.data(), 8));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bus_writeword error\n");
    // No progress text appears, because the writer returns before the batch reaches its queue run.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Flash Writting...\n");
    EXPECT_EQ(Shape(lib.calls).substr(0, 2), "Wx");
    EXPECT_TRUE(lib.Calls("run-queue").empty());
}

TEST_F(SpiFlashTest, FailedFrameQueueingFails) {
    // Refuses the 88-bit word frame itself. No exit may follow it, and the second of the two words
    // must not be queued.
    lib.status = [](const RecordedCall& c) { return c.bits == 88 ? kProbeIoError : 0u; };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(target.FlashWrite(0x1000, data.data(), 8));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Shape(lib.calls), "W?");  // the refused frame, then the error pin
    EXPECT_STREQ(target.errorText, "Error : Status Code(4) - fake error 4");
}

// The value depends on the address, so a read from the wrong place or with bytes out of order is
// noticed. As 7 is odd, 256 successive addresses give 256 different values: 0x2000 gives 3 and
// 0x2001 gives 10.
uint8_t Pattern(uint32_t address) {
    return uint8_t(address * 7 + 3);
}

TEST_F(SpiFlashTest, ReadOfSevenAlignedBytesIsOneWordReadThenThreeBytes) {
    // Marks the controller as set up, so that the record holds the two reads and no init calls.
    target.flashReady = true;
    lib.responder = [](const RecordedCall& c, uint8_t* tdo) { AnswerBlockRead(c, tdo, Pattern); };
    uint8_t buffer[7] = {};
    ASSERT_TRUE(target.FlashRead(0x2000, buffer, 7));
    ASSERT_EQ(lib.calls.size(), 2u);
    EXPECT_EQ(lib.calls[0].tdi[0], 0x11);  // word block read
    // Lengths follow the element count: one word takes 40 * 1 + 88 = 128 bits, and the three bytes
    // below take 16 * 3 + 88 = 136.
    EXPECT_EQ(lib.calls[0].bits, 40u * 1 + 88);
    EXPECT_EQ(frame::GetField(lib.calls[0].tdi.data(), 16, 32), 0x2000u);
    EXPECT_EQ(lib.calls[1].tdi[0], 0x15);  // byte block read of 3
    EXPECT_EQ(lib.calls[1].bits, 16u * 3 + 88);
    EXPECT_EQ(frame::GetField(lib.calls[1].tdi.data(), 16, 32), 0x2004u);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(buffer[i], Pattern(0x2000 + i)) << i;
    }
}

TEST_F(SpiFlashTest, ReadPathsByAlignmentAndSize) {
    target.flashReady = true;
    lib.responder = [](const RecordedCall& c, uint8_t* tdo) { AnswerBlockRead(c, tdo, Pattern); };
    struct Case {
        uint32_t address, bytes;
        std::vector<uint32_t> bits;
    };
    // Long reads are split at 16 elements per scan: 17 words become 16 and 1, and 20 bytes become
    // 16 and 4. The 68-byte and 3-byte cases also show that a tail or word part of length zero
    // adds no scan.
    const Case cases[] = {
        {0x2001, 5, {16 * 5 + 88}},                 // unaligned: bytes only
        {0x2000, 68, {40 * 16 + 88, 40 * 1 + 88}},  // 17 words, no tail
        {0x2000, 3, {16 * 3 + 88}},                 // no whole word
        {0x2003, 20, {16 * 16 + 88, 16 * 4 + 88}},  // bytes, 16 per scan
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + c.bytes);
        // The library is shared by all cases, so the calls of the case before must go first.
        lib.calls.clear();
        Bytes buffer(c.bytes, 0);
        ASSERT_TRUE(target.FlashRead(c.address, buffer.data(), c.bytes));
        std::vector<uint32_t> bits;
        for (const RecordedCall& call : lib.calls) {
            if (call.op != "run-queue") {  // the scans of a long read, queued, then one run
                bits.push_back(call.bits);
            }
        }
        EXPECT_EQ(bits, c.bits);
        for (uint32_t i = 0; i < c.bytes; ++i) {
            EXPECT_EQ(buffer[i], Pattern(c.address + i)) << i;
        }
    }
}

TEST_F(SpiFlashTest, ReadFailsWhenFlashInitFails) {
    // Every library call fails and flashReady is not set, so FlashInit fails and no block read may
    // follow.
    lib.status = [](const RecordedCall&) { return kProbeIoError; };
    uint8_t buffer[4];
    testing::internal::CaptureStdout();
    EXPECT_FALSE(target.FlashRead(0, buffer, 4));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lib.Calls("writeread").empty());
}

TEST_F(SpiFlashTest, ReadyWaitPollsUntilTheBusAnswers) {
    // The sizes are set by hand in place of a controller init, which keeps init calls out of the
    // record.
    target.sectorSize = 0x1000;
    target.flashSize = 0x80000;
    int polls = 0;
    lib.responder = [&](const RecordedCall& c, uint8_t* tdo) {
        // The first four reads get no answer while their status stays good, which the wait takes
        // as a busy flash. The fifth is answered and ends it.
        if (++polls == 5) {
            AnswerBlockRead(c, tdo, Pattern);
        }
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(target.FlashEraseSectors(0, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 sector erase..\n");
    // One direct scan for the erase register write, then the five polls.
    EXPECT_EQ(Shape(lib.calls), "srrrrr");
    for (const RecordedCall& c : lib.Calls("writeread")) {
        EXPECT_EQ(c.bits, 128u);  // one word at address 0
        EXPECT_EQ(frame::GetField(c.tdi.data(), 16, 32), 0u);
    }
}

TEST_F(SpiFlashTest, ReadyWaitGivesUpWithOneLine) {
    target.sectorSize = 0x1000;
    target.flashSize = 0x80000;
    testing::internal::CaptureStdout();
    // With no responder the bus stays silent, so the wait uses up its limit on sector 0. Sector 1
    // is not started, which is why its line is missing from the output.
    EXPECT_FALSE(target.FlashEraseSectors(0, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0 sector erase..\nFlash did not become ready\n");
    EXPECT_EQ(lib.Calls("writeread").size(), kFlashReadyPollLimit);
}

TEST_F(SpiFlashTest, ReadyWaitStopsWhenTheProbeFails) {
    target.blockSize = 0x10000;
    target.flashSize = 0x80000;
    // Here the library reports an error, unlike a silent bus, so the wait must end after one read
    // and without the line about the flash not becoming ready. The erase stops at block 0 of 8.
    lib.status = [](const RecordedCall& c) { return c.op == "writeread" ? kProbeIoError : 0u; };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(target.FlashEraseAll());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 block erase..\n");
    EXPECT_EQ(Shape(lib.calls), "sr?");  // the failed read, then the error pin
}

TEST_F(SpiFlashTest, EraseWithoutFlashSizesDoesNothing) {
    EXPECT_FALSE(target.FlashEraseAll());
    EXPECT_FALSE(target.FlashEraseSectors(0, 1));
    // A count of zero succeeds even without sizes and with a first sector of 5, because it is
    // tested before both the size and the range.
    EXPECT_TRUE(target.FlashEraseSectors(5, 0));
    EXPECT_TRUE(lib.calls.empty());
}

}  // namespace
