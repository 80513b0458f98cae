// A tovra board end to end: the real binary on the simulated tovra (first-
// generation debug port, PLL, parallel NOR flash).
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

// Must match byte for byte, the lone \r\n after the device ID included, because Typed() compares
// it as a prefix and cuts it off by length.
const std::string kConnect =
    "WEXEL Connected\n"
    "Jtag Frequency : 3000 kHz\n"
    "JTAG Device ID(22b7e1):version(0),PartNum(22),M-ID(b7e),JTAG(1)\r\n"
    "Target(tovra) Connected\n"
    "Target initialized\n";
// The part of the output that a good bring-up and a PLL fault share. The last value has no 0x
// because printf's # flag adds none to zero.
const std::string kSystemInit =
    "========== system init ==========\n"
    "*(unsigned int*)0x80020424=0x000003\n"
    "*(unsigned int*)0x80020400=0x002040\n"
    "*(unsigned int*)0x80020404=0x000001\n"
    "*(unsigned int*)0x80020424=00000000\n";
// Ten spaces put each column digit above the low hex digit of its byte, since a dump row starts
// with a nine-character "00080000:".
const std::string kDumpHeader = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";

// Pseudo-random bytes that are the same on every run for a given seed. The top byte of x is taken
// because the low bits of such a generator repeat after short periods.
std::string Image(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// googletest builds a new fixture for each test, so files and env_ never carry over between tests,
// but several Typed() calls in one test share both.
class TovraBoardTest : public testing::Test {
protected:
    // Connects the simulated tovra from the arguments, runs the typed lines
    // and returns what the program prints after the connection.
    std::string Typed(const std::string& lines, const std::string& probe = "sim:tovra") {
        ProgramRun run;
        run.args = {"-target", "tovra"};
        run.input = lines;
        // Lets the typed commands name files such as img.bin without a path.
        run.workDir = dir_.path();
        run.env = env_;
        run.env.push_back({"WEXEL_PROBE", probe});
        last_ = RunProgram(run);
        // The expected exit status is worked out from the output, so tests of refused commands
        // need no status check of their own.
        EXPECT_EQ(last_.exitCode, StatusOfOutput(last_.out)) << last_.out << last_.err;
        std::string out = AfterBanner(last_.out);
        // rfind at position 0 is a prefix test. On a mismatch the whole output is returned, so the
        // caller's own comparison fails too and shows it.
        if (out.rfind(kConnect, 0) != 0) {
            ADD_FAILURE() << "connection failed:\n" << out;
            return out;
        }
        return out.substr(kConnect.size());
    }
    TempDir dir_;
    // Set it before calling Typed(), which copies it and adds WEXEL_PROBE.
    std::vector<std::pair<std::string, std::string>> env_;
    ProgramResult last_;
};

// No -target argument here: the typed command has to find the board. The text is searched for
// anywhere, as other output may come before it.
TEST_F(TovraBoardTest, FoundFirstByProbing) {
    ProgramRun run;
    run.input = "target\n";
    run.env = {{"WEXEL_PROBE", "sim:tovra"}};
    ProgramResult r = RunProgram(run);
    EXPECT_NE(AfterBanner(r.out).find(kConnect), std::string::npos) << r.out;
}

TEST_F(TovraBoardTest, SystemInitBringsUpThePllAndEndsAtDivisorOne) {
    // The clock is 30000 / (divisor + 1) kHz: divisor 1 gives 15000, and jtagspeed 9 gives 3000,
    // the rate used at connection.
    EXPECT_EQ(Typed("systeminit\njtagspeed 9\n"),
              kPrompt + kSystemInit + "*(unsigned int*)0x80000410=0x003300\n" +
                  "========== Flash Information ==========\n"
                  "Total Size=128 kbyte Sector Size=16 kbyte\n"
                  "Jtag Frequency : 15000 kHz\n" +
                  kPrompt + "Jtag Frequency : 3000 kHz\n" + kPrompt + "\n== Bye==\n");
    // With the fault, the run stops before the 0x80000410 line, the flash information and the
    // clock change.
    EXPECT_EQ(Typed("systeminit\n", "sim:tovra,pll_fault"),
              kPrompt + kSystemInit + "Failed to set PLL register\nFailed to Target initialize\n" +
                  kError + kPrompt + "\n== Bye==\n");
}

TEST_F(TovraBoardTest, UnknownFlashIdIsRefused) {
    EXPECT_EQ(Typed("flash_eraseall\n", "sim:tovra,flash=1234"),
              kPrompt + "invalid flash id(0x1234)\nFailed to check flash memory\n" + kError +
                  kPrompt + "\n== Bye==\n");
}

TEST_F(TovraBoardTest, HalfWordAccessIsRefusedWhileTheOthersWork) {
    // The word is stored little-endian as 78 56 34 12, then the byte write turns 56 into AB. The
    // read at 0x80003 prints its row from 0x80000, with three blank columns of three characters.
    // Successful writes print nothing but the next prompt.
    EXPECT_EQ(Typed("reads 0x80000 1\nwrites 0x80000 1\nwritew 0x80000 0x12345678\n"
                    "writeb 0x80001 0xab\nreadw 0x80000 1\nreadb 0x80003 1\n"),
              kPrompt + kError + kPrompt + kError + kPrompt + kPrompt + kPrompt + kDumpHeader +
                  "00080000:78 AB 34 12 \n" + kPrompt + kDumpHeader +
                  "00080000:" + std::string(9, ' ') + "12 \n" + kPrompt + "\n== Bye==\n");
}

TEST_F(TovraBoardTest, ResetIsRefused) {
    EXPECT_EQ(Typed("reset\n"),
              kPrompt + "Not support \"Reset\" for tovra\n" + kError + kPrompt + "\n== Bye==\n");
}

// A new tenth of the image reached prints a line; the lines end with \r.
TEST_F(TovraBoardTest, ProgressLines) {
    struct Case {
        size_t size;
        std::string lines;
    };
    // Percentages are rounded down: 1024 * 100 / 3000 is 34 and 2048 * 100 / 3000 is 68. The last
    // step covers the remaining 952 bytes.
    const Case cases[] = {
        {100, "flash write start :\n\t100% (100/100)\r\n"},
        {3000, "flash write start :\n\t34% (1024/3000)\r\t68% (2048/3000)\r\t100% (3000/3000)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFile(dir_.File("img.bin"), Image(c.size, 7));
        std::string out = Typed("flash_filewrite 0 img.bin\n");
        EXPECT_NE(out.find(c.lines), std::string::npos) << out;
        EXPECT_NE(out.find("Data verify==>OK\n"), std::string::npos) << out;
    }
}

// Sector 2 of a 16 KiB-sector chip is 0x8000-0xbfff: only it is erased.
TEST_F(TovraBoardTest, SectorEraseHitsTheSectorAddress) {
    // 0x8004 bytes from 0x4000 fill sectors 1 and 2 and the first four bytes of sector 3, so both
    // neighbours hold zeros right at the borders of sector 2.
    WriteFile(dir_.File("zeros.bin"), std::string(0x8004, '\0'));
    WriteFile(dir_.File("more.bin"), std::string(4, '\0'));
    std::string out = Typed(
        "flash_filewrite 0x4000 zeros.bin\nflash_erase 2 1\nreadb 0x7ffe 4\nreadb 0xbffe 4\n");
    EXPECT_NE(out.find(kPrompt + "Erase Sector:2\n" + kPrompt), std::string::npos) << out;
    // Each four-byte read straddles a sector border: the last two bytes of sector 1 stay 00 while
    // the first two of sector 2 read FF. The 14 blank columns stand for offsets 0 to D.
    EXPECT_NE(out.find("00007FF0:" + std::string(14 * 3, ' ') + "00 00 \n00008000:FF FF \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("0000BFF0:" + std::string(14 * 3, ' ') + "FF FF \n0000C000:00 00 \n"),
              std::string::npos)
        << out;
}

// From an unaligned address the flash is read with byte block reads only.
TEST_F(TovraBoardTest, UnalignedFlashReadGoesByteByByte) {
    const std::string image = Image(0x40, 3);
    WriteFile(dir_.File("img.bin"), image);
    env_ = {{"WEXEL_TRACE", dir_.File("trace.txt")}};
    // The clock change marks where the read starts in the trace.
    Typed("flash_filewrite 0x1000 img.bin\njtagspeed 1\nflash_fileread 0x1001 20 back.bin\n");
    // The image starts at 0x1000, so a read from 0x1001 begins at its second byte.
    EXPECT_EQ(ReadFile(dir_.File("back.bin")), image.substr(1, 20));
    std::string trace = ReadFile(dir_.File("trace.txt"));
    // Must stop the test here, because substr() throws when given npos.
    ASSERT_NE(trace.rfind("set-clock 1"), std::string::npos) << trace;
    // Drops the programming and its verify, whose own transfers would upset the counts below.
    trace = trace.substr(trace.rfind("set-clock 1"));
    // 20 bytes: 15 + 5 (10N + 61 bits); no word block reads (34N + 85).
    EXPECT_EQ(CountOf(trace, "writeread DR 211 "), 1u) << trace;
    // The blocks are 10 * 15 + 61 = 211 and 10 * 5 + 61 = 111 bits long.
    EXPECT_EQ(CountOf(trace, "writeread DR 111 "), 1u) << trace;
    // 119 bits would be a block of one word (34 + 85), and 595 one of fifteen (34 * 15 + 85).
    EXPECT_EQ(CountOf(trace, "writeread DR 119 "), 0u) << trace;
    EXPECT_EQ(CountOf(trace, "writeread DR 595 "), 0u) << trace;
}

// Each byte keeps the chip busy far longer than the programmer waits, so
// most program cycles are dropped: the read-back must say so.
TEST_F(TovraBoardTest, FlashFileWriteFailsOnABoardThatDoesNotProgram) {
    // Zeros need every bit programmed, so a dropped cycle leaves a byte that differs from the
    // file. Bytes of FF would match erased flash and hide the failure.
    WriteFile(dir_.File("img.bin"), std::string(256, '\x00'));
    std::string out = Typed("flash_filewrite 0 img.bin\n", "sim:tovra,program_us=5000");
    EXPECT_NE(out.find("Data verify==>Error\n" + kError), std::string::npos) << out;
}

// The full programming run on each chip of the table, read back and compared.
TEST(TovraProgramming, EachFlashChipFromTheCommandLine) {
    struct Chip {
        const char* id;
        size_t size;
        const char* info;
    };
    // Each image runs past at least one sector border of its chip: 40000 bytes reach the third 16
    // KiB sector, 70000 the second 64 KiB one, 9000 the third 4 KiB one.
    const Chip chips[] = {
        {"1c6e", 40000, "Total Size=128 kbyte Sector Size=16 kbyte\n"},
        {"1c4f", 70000, "Total Size=512 kbyte Sector Size=64 kbyte\n"},
        {"1cd5", 9000, "Total Size=128 kbyte Sector Size=4 kbyte\n"},
    };
    for (const Chip& chip : chips) {
        SCOPED_TRACE(chip.id);
        // A new folder per chip, so an out.bin left by the previous chip cannot pass for this
        // one's.
        TempDir dir;
        const std::string image = Image(chip.size, chip.size);
        WriteFile(dir.File("image.bin"), image);
        ProgramRun run;
        run.args = {"-target",          "tovra", "-systeminit",
                    "-flash_filewrite", "0",     "image.bin",
                    "-flash_fileread",  "0",     std::to_string(chip.size),
                    "out.bin",          "-exit"};
        run.workDir = dir.path();
        run.env = {{"WEXEL_PROBE", std::string("sim:tovra,flash=") + chip.id}};
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(chip.info), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Data verify==>OK\n"), std::string::npos) << r.out;
        // EXPECT_TRUE keeps a mismatch from printing tens of thousands of binary bytes, as
        // EXPECT_EQ would.
        EXPECT_TRUE(ReadFile(dir.File("out.bin")) == image);
    }
}

}  // namespace
