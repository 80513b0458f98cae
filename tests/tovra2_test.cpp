// A tovra2 board end to end: the real binary on the simulated board.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

// The ID is printed in groups of one, three, three and one hex digits: 0x0032b7e1 splits into 0,
// 032, b7e and 1, with leading zeros dropped. A typed session must start with exactly this text.
const std::string kConnect =
    "WEXEL Connected\n"
    "Jtag Frequency : 10000 kHz\n"
    "JTAG Device ID(32b7e1):version(0),PartNum(32),M-ID(b7e),JTAG(1)\r\n"
    "Target(tovra2) Connected\n"
    "Target initialized\n";
const std::string kDumpHeader = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";

// Each call of Typed is a program run of its own, so what the program has learned, such as the
// identified flash, is gone in the next call. The folder dir_ lasts for the whole test: files
// written there serve as input to a run, and files a run creates can be read back afterwards.
class Tovra2BoardTest : public testing::Test {
protected:
    // Connects the simulated tovra2 from the arguments, then runs the typed
    // lines; returns what the program prints after the connection.
    std::string Typed(const std::string& lines, const std::string& probe = "sim") {
        ProgramRun run;
        run.args = {"-target", "tovra2"};
        run.input = lines;
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", probe}};
        last_ = RunProgram(run);
        // Checked for every typed session, so the tests built on Typed need no exit code check of
        // their own.
        EXPECT_EQ(last_.exitCode, StatusOfOutput(last_.out)) << last_.out << last_.err;
        std::string out = AfterBanner(last_.out);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        if (out.rfind(kConnect, 0) != 0) {
            ADD_FAILURE() << "connection failed:\n" << out;
            return out;
        }
        return out.substr(kConnect.size());
    }
    TempDir dir_;
    ProgramResult last_;
};

TEST_F(Tovra2BoardTest, ConnectsByNameAndByProbing) {
    // Covers connecting by name: Typed itself reports a failure if the connection text is not as
    // expected. The run after it passes no arguments and lets "target" find the board by probing.
    Typed("");
    ProgramRun run;
    run.input = "target\ntarget\n";
    run.env = {{"WEXEL_PROBE", "sim"}};
    ProgramResult r = RunProgram(run);
    std::string out = AfterBanner(r.out);
    EXPECT_NE(out.find("checking target...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Target(tovra2) Connected\nTarget initialized\n"), std::string::npos);
    // The second "target" is an error because the first one has already connected.
    EXPECT_NE(out.find(kPrompt + "Target was connected already\n" + kError), std::string::npos);
}

TEST_F(Tovra2BoardTest, WrongChipIsRefused) {
    ProgramRun run;
    run.input = "readw 0x80000 1\n";
    run.args = {"-target", "tovra2"};
    run.env = {{"WEXEL_PROBE", "sim:tovra2,idcode=12345678"}};
    ProgramResult r = RunProgram(run);
    // The refused connection does not end the program: it still prompts, and readw then fails for
    // want of a target. The ID 0x12345678 splits into 1, 234, 567 and 8.
    EXPECT_EQ(AfterBanner(r.out),
              "WEXEL Connected\n"
              "Jtag Frequency : 10000 kHz\n"
              "JTAG Device ID(12345678):version(1),PartNum(234),M-ID(567),JTAG(8)\r\n"
              "Device ID is not match\n"
              "JTAG ID read 0x12345678, the target expects 0x0032b7e1\n"
              "Failed to open target\n" +
                  kPrompt + "Not Set Target yet\n" + kError + kPrompt + "\n== Bye==\n");
}

TEST_F(Tovra2BoardTest, NoProbeMeansNoTarget) {
    ProgramRun run;
    run.args = {"-target", "tovra2"};
    run.env = {{"WEXEL_PROBE", "sim:tovra2,no_device"}};
    ProgramResult r = RunProgram(run);
    // No command was typed, so there is no error line after a prompt, and the session still closes
    // normally at the end of input.
    EXPECT_EQ(AfterBanner(r.out),
              "Failed to open target\nError : no Wexel probe found\n" + kPrompt + "\n== Bye==\n");
}

TEST_F(Tovra2BoardTest, MemoryWritesAndDumps) {
    // Words are stored with the low byte first, so 0x12345678 is dumped as 78 56 34 12.
    EXPECT_EQ(
        Typed("writew 0x80000 0x12345678\nreadw 0x80000 1\n"),
        kPrompt + kPrompt + kDumpHeader + "00080000:78 56 34 12 \n" + kPrompt + "\n== Bye==\n");
    // Half-words are whole 16-bit values at consecutive half-word addresses.
    EXPECT_EQ(Typed("writew 0x80000 0\nwrites 0x80000 0x1234\nwrites 0x80002 0xabcd\n"
                    "readw 0x80000 1\nreads 0x80000 2\n"),
              kPrompt + kPrompt + kPrompt + kPrompt + kDumpHeader + "00080000:34 12 CD AB \n" +
                  kPrompt + kDumpHeader + "00080000:34 12 CD AB \n" + kPrompt + "\n== Bye==\n");
    // writeb keeps the low 8 bits; a dump starts at the 16-byte row.
    EXPECT_EQ(Typed("writeb 0x80013 0x1234\nreadb 0x80013 1 extra\nreadb 0x80013 0\n"),
              kPrompt + kPrompt + kDumpHeader + "00080010:" + std::string(9, ' ') + "34 \n" +
                  kPrompt + kDumpHeader + kPrompt + "\n== Bye==\n");
}

// The processor-view commands go through the debug unit inside debug mode.
TEST_F(Tovra2BoardTest, ProcessorViewMemory) {
    // Both narrow writes keep only the low bits. The word starts as 78 56 34 12; writeb puts 34 at
    // offset 1, and writes puts 0x5678, as 78 56, at offset 2, which gives 78 34 78 56. The last
    // read has count 0 and prints just the header.
    EXPECT_EQ(Typed("writew 0x80000 0x12345678\nproc_readw 0x80000 1\nproc_writeb 0x80001 0x1234\n"
                    "proc_writes 0x80002 0x12345678\nreadw 0x80000 1\nproc_readw 0x80000 0\n"),
              kPrompt + kPrompt + kDumpHeader + "00080000:78 56 34 12 \n" + kPrompt + kPrompt +
                  kPrompt + kDumpHeader + "00080000:78 34 78 56 \n" + kPrompt + kDumpHeader +
                  kPrompt + "\n== Bye==\n");
}

TEST_F(Tovra2BoardTest, LongReadsCrossChunks) {
    // 40 bytes take three block reads; 20 words two block writes.
    std::string out = Typed(
        "writew 0x80100 0x03020100\nwritew 0x80104 0x07060504\nwritew 0x80124 0x27262524\n"
        "readb 0x80100 40\n");
    // The written words hold their own offsets as bytes, so a chunk read from the wrong place
    // shows up. The third word lies at offset 0x24, beyond the first two rows; the four bytes
    // before it were not written and are expected to be zero.
    EXPECT_NE(out.find("00080100:00 01 02 03 04 05 06 07 "), std::string::npos) << out;
    EXPECT_NE(out.find("00080120:00 00 00 00 24 25 26 27 "), std::string::npos) << out;
}

TEST_F(Tovra2BoardTest, UnmappedAddressFails) {
    // One word covers four bytes, hence the range ending in 3. The failed read leaves the session
    // usable, and the prompt returns.
    EXPECT_EQ(Typed("readw 0x40000000 1\n"),
              kPrompt +
                  "Error : the bus refused the word read of 0x40000000-0x40000003 "
                  "(acknowledgement 1,0; a good read answers 0,1)\n" +
                  kError + kPrompt + "\n== Bye==\n");
}

TEST_F(Tovra2BoardTest, HostFilesRoundTrip) {
    std::string image;
    for (int i = 0; i < 1000; ++i) {
        // Neighbouring bytes differ by 7 and the sequence repeats only after 256 bytes, so data
        // shifted by a few bytes cannot compare equal.
        image += static_cast<char>(i * 7 + 3);
    }
    WriteFile(dir_.File("in.bin"), image);
    WriteFile(dir_.File("empty.bin"), "");
    // The odd address forces partial words at both ends: 1000 bytes from 0x80001 are 3 bytes, 249
    // whole words and 1 last byte. An empty file counts as written and verified, while a missing
    // one is an error.
    EXPECT_EQ(Typed("filewrite 0x80001 in.bin\nfileread 0x80001 1000 out.bin\n"
                    "filewrite 0x80000 empty.bin\nfilewrite 0x80000 missing.bin\n"),
              kPrompt + "file write...\nverify OK\n" + kPrompt + "\"out.bin\" was created\n" +
                  kPrompt + "file write...\nverify OK\n" + kPrompt +
                  "Failed to open \"missing.bin\"\n" + kError + kPrompt + "\n== Bye==\n");
    EXPECT_EQ(ReadFile(dir_.File("out.bin")), image);
}

TEST_F(Tovra2BoardTest, FlashInitReportsTheChipOnce) {
    const std::string kNoFlashAnswered =
        "No SPI flash answered the ID command: check its chip select, wiring and power\n";
    EXPECT_EQ(Typed("flash_init\nflash_init\n"),
              kPrompt + kFlashInit512k + kPrompt + kPrompt + "\n== Bye==\n");
    EXPECT_EQ(Typed("flash_init\n", "sim:tovra2,flash=1c3016"),
              kPrompt +
                  "===== Flash controller init=======\n"
                  "*(unsigned int*)0x80000000=00000000\n"
                  "*(unsigned int*)0x80000000=0x000102\n"
                  "*(unsigned int*)0x80000004=00000000\n"
                  "Flash ID(1c,30,16)\n"
                  "Sector Size:0x1000, Block Size:0x10000, Memory Size:0x400000 \n\n" +
                  kPrompt + "\n== Bye==\n");
    EXPECT_EQ(Typed("flash_init\nflash_erase 0 1\n", "sim:tovra2,flash=ffffff"),
              kPrompt +
                  "===== Flash controller init=======\n"
                  "*(unsigned int*)0x80000000=00000000\n"
                  "*(unsigned int*)0x80000000=0x000102\n"
                  "*(unsigned int*)0x80000004=00000000\n"
                  "Invalid flash ID(ff,ff,ff)\n" +
                  kNoFlashAnswered + kError + kPrompt +
                  "===== Flash controller init=======\n"
                  "*(unsigned int*)0x80000000=00000000\n"
                  "*(unsigned int*)0x80000000=0x000102\n"
                  "*(unsigned int*)0x80000004=00000000\n"
                  "Invalid flash ID(ff,ff,ff)\n" +
                  kNoFlashAnswered + "Failed to check flash memory\n" + kError + kPrompt +
                  "\n== Bye==\n");
}

TEST_F(Tovra2BoardTest, FlashEraseCountsSectorsAndBlocks) {
    // The arguments are the first sector and a count, so "4 2" erases sectors 4 and 5. The erase
    // also identifies the flash first, without a flash_init.
    EXPECT_EQ(Typed("flash_erase 4 2\n"), kPrompt + kFlashInit512k +
                                              "4 sector erase..\n5 sector erase..\n" + kPrompt +
                                              "\n== Bye==\n");
    // 0x400000 bytes in blocks of 0x10000 are 64 blocks, numbered 0 to 63.
    std::string out = Typed("flash_eraseall\n", "sim:tovra2,flash=1c3016");
    EXPECT_NE(out.find("0 block erase..\n"), std::string::npos);
    EXPECT_NE(out.find("63 block erase..\n" + kPrompt), std::string::npos);
    EXPECT_EQ(out.find("64 block erase"), std::string::npos);
}

// An image that starts inside a sector: the erase check covers exactly the
// erased sectors, not the programmed sector after them.
TEST_F(Tovra2BoardTest, UnalignedImageChecksOnlyTheErasedSectors) {
    // Zeros in sector 1 differ from erased flash. The second image fills 0x800 to 0xfff and needs
    // only sector 0 erased; a check running a full sector's length from 0x800 would reach these
    // zeros and fail.
    WriteFile(dir_.File("next.bin"), std::string(16, '\0'));
    WriteFile(dir_.File("img.bin"), std::string(0x800, '\x42'));
    std::string out = Typed(
        "flash_filewrite 0x1000 next.bin\nflash_filewrite 0x800 img.bin\n"
        "readb 0x1000 4\n");
    // One of each comes from either file write, so both must have passed.
    EXPECT_EQ(CountOf(out, "Erase verify==> OK\n"), 2u) << out;
    EXPECT_EQ(CountOf(out, "Data verify==>OK\n"), 2u) << out;
    EXPECT_NE(out.find("0 sector erase..\nErase verify==> OK"), std::string::npos) << out;
    EXPECT_NE(out.find("00001000:00 00 00 00 \n"), std::string::npos) << out;
}

TEST_F(Tovra2BoardTest, FlashThatStaysBusyFailsTheEraseInsteadOfHanging) {
    WriteFile(dir_.File("img.bin"), std::string(16, '\x11'));
    // Identification still works on this busy flash, and its report appears once. Each command
    // gives up at its first sector, so "1 sector erase" is not expected.
    EXPECT_EQ(
        Typed("flash_erase 0 2\nflash_filewrite 0 img.bin\n", "sim:tovra2,flash_busy=forever"),
        kPrompt + kFlashInit512k + "0 sector erase..\nFlash did not become ready\n" + kError +
            kPrompt + "0 sector erase..\nFlash did not become ready\n" + kError + kPrompt +
            "\n== Bye==\n");
}

// A sector number past the end must not wrap onto the first sectors.
TEST_F(Tovra2BoardTest, SectorsBeyondTheFlashAreRefused) {
    // Programmed zeros in sector 0 act as a marker: an erase that wrapped onto it would change
    // what the final readw shows.
    WriteFile(dir_.File("z.bin"), std::string(16, '\0'));
    std::string out =
        Typed("flash_filewrite 0 z.bin\nflash_erase 1048576 1\nflash_erase 127 2\nreadw 0 1\n");
    EXPECT_NE(
        out.find("Sectors 1048576 to 1048576 are beyond the end of the flash (128 sectors)\n" +
                 kError),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find("Sectors 127 to 128 are beyond the end of the flash (128 sectors)\n" + kError),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("00000000:00 00 00 00 \n"), std::string::npos) << out;
}

// Register numbers above 255 do not wrap onto other registers.
TEST_F(Tovra2BoardTest, RegisterNumbersPast255Fail) {
    // 278 is 256 + 22, so a number cut to 8 bits would hit register 22. That register is set first
    // and must still hold 0x100 after the refused write.
    std::string out = Typed(
        "proc_write_reg 22 0x100\nproc_write_reg 278 0x1234\n"
        "proc_read_reg 278\nproc_read_reg 22\n",
        "sim:tovra2,cpu=halted");
    EXPECT_EQ(out, kPrompt + kPrompt + kError + kPrompt + kError + kPrompt +
                       "REGISTER(22),00000100\t\n" + kPrompt + "\n== Bye==\n");
}

TEST_F(Tovra2BoardTest, FlashFileWriteReportsAndVerifies) {
    // The length is no multiple of 256 or 4096, so the last piece is a short one. From 0x1000 the
    // image ends at 0x1863, inside sector 1.
    std::string image(2048 + 100, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 13 + 1);
    }
    WriteFile(dir_.File("img.bin"), image);
    std::string out =
        Typed("flash_filewrite 0x1000 img.bin\nflash_fileread 0x1000 2148 back.bin\n");
    // Everything up to the start of programming is predictable and compared exactly. The times and
    // rates after it vary from run to run, so only the fixed pieces around them are looked for.
    const std::string before =
        kPrompt + kFlashInit512k + "1 sector erase..\n" + "Erase verify==> OK\nFlash Writting...\n";
    ASSERT_EQ(out.substr(0, before.size()), before) << out;
    EXPECT_NE(out.find("100% ( 2148/2148) \r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("flash programming time:"), std::string::npos);
    EXPECT_NE(out.find("ms\n\t"), std::string::npos);
    // 2148 bytes are reported in whole units of 1024, here 2.
    EXPECT_NE(out.find(" sec for 2Kbyte, "), std::string::npos);
    EXPECT_NE(out.find(" BPS\nData verify==>OK\n" + kPrompt + "\"back.bin\" was created\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(dir_.File("back.bin")), image);
}

TEST_F(Tovra2BoardTest, FlashFileWriteOfWholeSectorsErasesOnlyThose) {
    // Three sectors of 4096 bytes end exactly where sector 3 begins, the case in which counting
    // one sector too many would erase it.
    WriteFile(dir_.File("img.bin"), std::string(3 * 4096, '\x5a'));
    std::string out = Typed("flash_filewrite 0 img.bin\n");
    EXPECT_NE(
        out.find("0 sector erase..\n1 sector erase..\n2 sector erase..\nErase verify==> OK\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("3 sector erase"), std::string::npos);
    EXPECT_NE(out.find("Data verify==>OK\n"), std::string::npos);
}

TEST_F(Tovra2BoardTest, FlashFileWriteFailsOnABoardThatDoesNotProgram) {
    // Zeros need real programming, since erased flash reads as ones; an image of 0xff bytes would
    // match even if no write took effect.
    WriteFile(dir_.File("img.bin"), std::string(256, '\x00'));
    // Each program write keeps the flash busy far longer than the writer
    // waits, so most writes are dropped: the read-back must say so, and the
    // flash, still busy, does not answer it.
    std::string out = Typed("flash_filewrite 0 img.bin\n", "sim:tovra2,program_us=5000");
    EXPECT_NE(out.find("Data verify==>Error\nError : the bus refused the word read of "
                       "0x00000000-0x0000003f (acknowledgement 0,0; a good read answers 0,1)\n" +
                       kError),
              std::string::npos)
        << out;
}

TEST_F(Tovra2BoardTest, WholeRoadFromProgramArguments) {
    std::string image(64 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : image) {
        // The generator wraps modulo 2^32, which is well defined for uint32_t, and gives the same
        // image in each run. The byte is taken from bit 16 upwards because the low bits of such a
        // generator repeat after short cycles.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    WriteFile(dir_.File("image.bin"), image);
    ProgramRun run;
    run.workDir = dir_.path();
    run.env = {{"WEXEL_PROBE", "sim"}};
    // Each word with a dash starts a command and the words after it are its arguments, so this
    // writes the image, reads back 65536 bytes and leaves without reading standard input.
    run.args = {"-target", "tovra2", "-flash_filewrite", "0",    "image.bin", "-flash_fileread",
                "0",       "65536",  "out.bin",          "-exit"};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Data verify==>OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" sec for 64Kbyte, "), std::string::npos);
    // The farewell follows directly, with no prompt between, which shows that -exit ended the run.
    EXPECT_NE(r.out.find("\"out.bin\" was created\n== Bye==\n"), std::string::npos);
    EXPECT_EQ(ReadFile(dir_.File("out.bin")), image);
}

}  // namespace
