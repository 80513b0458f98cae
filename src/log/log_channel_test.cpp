// The host's reader against control blocks laid into the simulated board's
// RAM, through the real tovra2 target and MPSSE path.
#include "log/log_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log/log_printer.h"
#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/tovra2.h"

namespace {

constexpr uint32_t kBlock = 0x80100;
constexpr uint32_t kUp = kBlock + kLogChannelsOffset;
constexpr uint32_t kDown = kUp + kLogChannelSize;
constexpr uint32_t kUpBuffer = 0x81000;
constexpr uint32_t kDownBuffer = 0x81100;

class LogChannelTest : public ::testing::Test {
protected:
    explicit LogChannelTest(const std::string& settings = "tovra2")
        : link(sim::MakeSimUsbLink(settings, &err)),
          library(*link),
          target(MakeTarget_Tovra2(library)),
          reader(*target, {0x80000, 0x80000}) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(target->Open() && target->InitDebugPort());
        testing::internal::GetCapturedStdout();
    }
    sim::Board& board() { return link->board(); }
    void Word(uint32_t address, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        ASSERT_TRUE(board().bus().Poke(address, b, 4));
    }
    uint32_t Word(uint32_t address) {
        uint8_t b[4] = {};
        board().bus().Peek(address, b, 4);
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }
    void Bytes(uint32_t address, const std::string& s) {
        board().bus().Poke(address, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    // A block with one up- and one down-channel of these sizes and offsets.
    void Lay(uint32_t upSize, uint32_t upWrite, uint32_t upRead, uint32_t downSize = 8,
             uint32_t downWrite = 0, uint32_t downRead = 0) {
        const uint32_t words[] = {kLogMagic0, kLogMagic1, 1, 1, kUpBuffer, upSize, upWrite,
                                  upRead, 0, 0, kDownBuffer, downSize, downWrite, downRead, 0, 0};
        for (uint32_t i = 0; i < 16; ++i) {
            Word(kBlock + 4 * i, words[i]);
        }
    }

    std::string err;
    std::unique_ptr<sim::SimUsbLink> link;
    MpsseProbeLibrary library;
    std::unique_ptr<CTargetBase> target;
    LogChannelReader reader;
};

TEST_F(LogChannelTest, WrapAroundAndAFullBufferAreReadWholeAndTheReadOffsetMoves) {
    struct Case {
        uint32_t write, read;
        std::string want;
    };
    // Buffer of 16 at an aligned address: "ABCDEFGHIJKLMNOP".
    const Case cases[] = {
        {4, 12, "MNOPABCD"},               // wrapped
        {15, 0, "ABCDEFGHIJKLMNO"},        // full: one byte stays free
        {2, 3, "DEFGHIJKLMNOPAB"},         // full, wrapped, odd edges
        {9, 9, ""},                        // empty
        {7, 1, "BCDEFG"},                  // unaligned start and end
    };
    for (const Case& c : cases) {
        Lay(16, c.write, c.read);
        Bytes(kUpBuffer, "ABCDEFGHIJKLMNOP");
        ASSERT_TRUE(reader.Attach(kBlock, &err)) << err;
        std::string data;
        uint32_t lost = 99;
        ASSERT_TRUE(reader.Poll(&data, &lost, &err)) << err;
        EXPECT_EQ(data, c.want) << c.write << "," << c.read;
        EXPECT_EQ(lost, 0u);
        EXPECT_EQ(Word(kUp + kLogReadField), c.write);
        EXPECT_EQ(Word(kUp + kLogWriteField), c.write);  // the target's offset is left alone
    }
    // A buffer at an odd address: its edges are read as bytes, inside it.
    Lay(15, 14, 0);
    Word(kUp + kLogBufferField, kUpBuffer + 1);
    Bytes(kUpBuffer + 1, "abcdefghijklmno");
    ASSERT_TRUE(reader.Attach(kBlock, &err)) << err;
    std::string data;
    uint32_t lost = 0;
    ASSERT_TRUE(reader.Poll(&data, &lost, &err)) << err;
    EXPECT_EQ(data, "abcdefghijklmn");
}

// Drop mode: the target counts what it dropped; the host reports the bytes
// lost since the last look, never the count from before it attached.
TEST_F(LogChannelTest, LostBytesAreTheDroppedCountsGrowth) {
    Lay(16, 5, 0);
    Word(kUp + kLogDroppedField, 1000);
    Bytes(kUpBuffer, "tick\n");
    ASSERT_TRUE(reader.Attach(kBlock, &err)) << err;
    Word(kUp + kLogDroppedField, 1037);
    std::string data;
    uint32_t lost = 0;
    ASSERT_TRUE(reader.Poll(&data, &lost, &err));
    EXPECT_EQ(data, "tick\n");
    EXPECT_EQ(lost, 37u);
    Word(kUp + kLogDroppedField, 2);  // wrapped past 2^32
    ASSERT_TRUE(reader.Poll(&data, &lost, &err));
    EXPECT_EQ(lost, uint32_t(2 - 1037));
}

TEST_F(LogChannelTest, BadBlocksAreRefusedBeforeAnyBufferRead) {
    struct Case {
        uint32_t buffer, size, write, read;
        const char* error;
    };
    const Case cases[] = {
        {0x7FFF0, 16, 0, 0,
         "log: the up-channel's buffer 0x0007fff0 (16 bytes) does not lie inside RAM "
         "0x00080000-0x000fffff"},
        {0xFFFF8, 16, 0, 0,
         "log: the up-channel's buffer 0x000ffff8 (16 bytes) does not lie inside RAM "
         "0x00080000-0x000fffff"},
        {kUpBuffer, 16, 16, 0, "log: the up-channel's offsets (write 16, read 0) are past its size 16"},
        {kUpBuffer, 16, 3, 200, "log: the up-channel's offsets (write 3, read 200) are past its size 16"},
    };
    for (const Case& c : cases) {
        Lay(16, 0, 0);
        ASSERT_TRUE(reader.Attach(kBlock, &err)) << err;
        Word(kUp + kLogBufferField, c.buffer);
        Word(kUp + kLogSizeField, c.size);
        Word(kUp + kLogWriteField, c.write);
        Word(kUp + kLogReadField, c.read);
        std::string data;
        uint32_t lost = 0;
        EXPECT_FALSE(reader.Attach(kBlock, &err));
        EXPECT_EQ(err, c.error);
        EXPECT_FALSE(reader.Poll(&data, &lost, &err));  // a block going bad while logging
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(data, "");
        EXPECT_EQ(Word(kUp + kLogReadField), c.read);
    }
    Word(kBlock, 0);
    EXPECT_FALSE(reader.Attach(kBlock, &err));
    EXPECT_EQ(err, "no log control block at 0x00080100 (magic \"WexelLog\" not there)");
    uint32_t found = 0;
    EXPECT_FALSE(reader.Search(&found, &err));
    EXPECT_EQ(err, "no log control block in RAM 0x00080000-0x000fffff (magic \"WexelLog\" not found)");
}

TEST_F(LogChannelTest, SearchFindsTheBlockAcrossReadsAndSkipsAStrayMagic) {
    Word(0x80010, kLogMagic0);  // a stray magic with a count of 0 channels behind it
    Word(0x80014, kLogMagic1);
    Lay(16, 0, 0);
    // Moved to where its magic straddles two of the search's reads.
    std::vector<uint8_t> block(64);
    board().bus().Peek(kBlock, block.data(), 64);
    board().bus().Poke(0x80000 + 4096 - 4, block.data(), 64);
    Word(kBlock, 0);
    uint32_t found = 0;
    ASSERT_TRUE(reader.Search(&found, &err)) << err;
    EXPECT_EQ(found, 0x80ffcu);
}

TEST_F(LogChannelTest, DownChannelTakesWhatFitsAndPublishesTheWriteOffsetLast) {
    struct Case {
        uint32_t write, read;
        std::string text;
        size_t taken;
        uint32_t newWrite;
        std::string buffer;
    };
    const Case cases[] = {
        {0, 0, "hello", 5, 5, "hello..."},
        {5, 0, "hello", 2, 7, ".....he."},   // room for 2: one byte stays free
        {6, 3, "abcd", 4, 2, "cd....ab"},    // wraps
        {4, 5, "x", 0, 4, "........"},       // full
    };
    for (const Case& c : cases) {
        Lay(16, 0, 0, 8, c.write, c.read);
        Bytes(kDownBuffer, "........");
        ASSERT_TRUE(reader.Attach(kBlock, &err)) << err;
        size_t taken = 99;
        ASSERT_TRUE(reader.Send(c.text, &taken, &err)) << err;
        EXPECT_EQ(taken, c.taken) << c.text;
        EXPECT_EQ(Word(kDown + kLogWriteField), c.newWrite);
        std::string got(8, 0);
        board().bus().Peek(kDownBuffer, reinterpret_cast<uint8_t*>(got.data()), 8);
        EXPECT_EQ(got, c.buffer);
    }
}

// The simulated firmware writes "tick N" lines while a loop runs; the reader
// drains them and the processor runs every instruction its time allows: no
// halt, no stall, no debug mode.
class LoggerBoardTest : public LogChannelTest {
protected:
    LoggerBoardTest() : LogChannelTest("tovra2,logger=80100:20000") {}
};

TEST_F(LoggerBoardTest, DrainingTheLogLeavesTheRunningProgramAlone) {
    sim::Cpu& cpu = board().cpu();
    const auto loop = sim::Assemble({sim::op::Addi(2, 1), sim::op::Bra(-2)});
    board().bus().Poke(0x80000, loop.data(), loop.size());
    cpu.Halt();
    cpu.setReg(sim::kPcRegister, 0x80000);
    Word(kUp + kLogFlagsField, kLogWaitFlag);  // nothing lost: every line checked
    cpu.Resume();
    const bool debugMode = board().debugPort()->debugMode();
    const uint32_t before = cpu.instructionsExecuted();
    const sim::Ticks start = board().now();
    ASSERT_TRUE(reader.Attach(kBlock, &err)) << err;
    std::string text;
    while (text.size() < 20000) {
        uint32_t lost = 0;
        ASSERT_TRUE(reader.Poll(&text, &lost, &err)) << err;
        ASSERT_EQ(lost, 0u);
    }
    const sim::Ticks ran = board().now() - start;
    EXPECT_FALSE(cpu.halted());
    EXPECT_EQ(board().debugPort()->debugMode(), debugMode);
    // 100 ns an instruction is 6 ticks.
    EXPECT_NEAR(double(cpu.instructionsExecuted() - before), double(ran / 6), 1.0);
    std::string want;
    for (uint64_t n = 0; want.size() < text.size(); ++n) {
        want += "tick " + std::to_string(n) + "\n";
    }
    EXPECT_EQ(text, want.substr(0, text.size()));
}

TEST(LogPrinterTest, NothingUnprintableReachesTheTerminal) {
    LogPrinter p;
    EXPECT_EQ(p.Escape(std::string("ok\r\nA\tB\\C\x1b[2J\x7f\x80\xff\0", 17)),
              "ok\nA\tB\\\\C\\x1b[2J\\x7f\\x80\\xff\\x00");
    EXPECT_EQ(p.Escape("line\r"), "line");  // the "\r" waits for its "\n"
    EXPECT_EQ(p.Escape("\n"), "\n");
    EXPECT_EQ(p.Escape("\r"), "");
    EXPECT_EQ(p.Escape("x"), "\\x0dx");
}

}  // namespace
