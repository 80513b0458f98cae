// Flash parts end to end: the real binary on simulated boards carrying parts
// of other makers (found by family rule or named by a parts file), what
// flash_info says of them, the lines for IDs no row takes, and
// WEXEL_FLASH_PARTS at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pattern.h"
#include "support/run_program.h"
#include "support/steady_output.h"

namespace {

std::string PatternText(size_t n, uint32_t seed) {
    const std::vector<uint8_t> bytes = Pattern(n, seed);
    return std::string(bytes.begin(), bytes.end());
}

class FlashPartsTest : public testing::Test {
protected:
    // Connects `chip` on the board `probe` (with the parts file's text, if
    // any), runs the lines and returns what was printed after the
    // connection.
    std::string Typed(const std::string& chip, const std::string& probe, const std::string& lines,
                      const std::string& partsFile = "") {
        ProgramRun run;
        run.args = {"-target", chip};
        run.input = lines;
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", probe}};
        if (!partsFile.empty()) {
            WriteFile(dir_.File("parts.txt"), partsFile);
            run.env.push_back({"WEXEL_FLASH_PARTS", "parts.txt"});
        }
        run.timeoutSeconds = 120;
        last_ = RunProgram(run);
        EXPECT_EQ(last_.exitCode, StatusOfOutput(last_.out)) << last_.out << last_.err;
        const size_t at = last_.out.find("Target initialized\n");
        EXPECT_NE(at, std::string::npos) << last_.out << last_.err;
        return at == std::string::npos ? last_.out : Steady(last_.out.substr(at + 19));
    }

    // The program started with WEXEL_FLASH_PARTS set to name.
    ProgramResult StartedWith(const std::string& name) {
        ProgramRun run;
        run.args = {"--batch", "-version"};
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", "sim"}, {"WEXEL_FLASH_PARTS", name}};
        return RunProgram(run);
    }

    TempDir dir_;
    ProgramResult last_;
};

// An image over the last two sectors of parts of three makers, each of
// another size: programmed, verified and read back where the flash ends,
// which only a board and a host that agree on the size reach; a load one
// byte further is refused.
TEST_F(FlashPartsTest, LoadAndVerifyOnPartsOfThreeMakers) {
    struct Row {
        const char* chip;
        const char* probe;  // the ID in the port's byte order
        uint32_t flashSize;
    };
    const Row rows[] = {
        {"tovra2", "sim:tovra2,flash=ef4017", 0x800000},  // Winbond W25Q64
        {"qm512", "sim:qm512,flash=c21620", 0x400000},    // Macronix MX25L32..: c2 20 16
        {"kolt", "sim:kolt,flash=c84015", 0x200000},      // GigaDevice GD25Q16
    };
    const std::string image = PatternText(0x1801, 7);
    WriteFile(dir_.File("image.bin"), image);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.probe);
        const uint32_t at = row.flashSize - 0x2000;
        char address[16], line[96], past[16];
        std::snprintf(address, sizeof address, "%#x", at);
        std::snprintf(past, sizeof past, "%#x", at + 0x1000);
        std::snprintf(line, sizeof line, "0x%08x-0x%08x flash: ", at, at + 0x1800);
        const std::string out = Typed(
            row.chip, row.probe,
            std::string("load image.bin ") + address + "\nverify image.bin " + address +
                "\nflash_fileread " + address + " 0x1801 back.bin\nload image.bin " + past + "\n");
        EXPECT_NE(out.find(std::string(line) + "2 sectors, 0 skipped, 0 erased, 2 programmed\n"
                                               "Loaded 6145 bytes in 1 region in T s (R KiB/s)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string(line) + "OK\nVerified 6145 bytes in 1 region"),
                  std::string::npos)
            << out;
        EXPECT_EQ(ReadFile(dir_.File("back.bin")), image);
        EXPECT_EQ(CountOf(out, kError), 1u) << out;  // the load past the end
    }
}

// A part the parts file names with 64 KiB sectors: the board erases what
// the host counts as one sector, no more and no less.
TEST_F(FlashPartsTest, PartsFileGeometryReachesTheBoard) {
    const std::string image = PatternText(0x20000, 9);
    WriteFile(dir_.File("image.bin"), image);
    const std::string out = Typed("tovra2", "sim:tovra2,flash=a51234",
                                  "load image.bin 0\nflash_erase 1 1\nflash_fileread 0 0x20000 "
                                  "back.bin\n",
                                  "a51234 0x10000 0x10000 0x40000 Test part by 64 KiB\n");
    EXPECT_NE(out.find("Flash ID(a5,12,34)\n"
                       "Sector Size:0x10000, Block Size:0x10000, Memory Size:0x40000 \n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("0x00000000-0x0001ffff flash: 2 sectors, 0 skipped, 0 erased, 2 programmed"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1 sector erase..\n"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(dir_.File("back.bin")),
              image.substr(0, 0x10000) + std::string(0x10000, '\xff'));
}

TEST_F(FlashPartsTest, FlashInfoNamesThePartAndWhereItsRowCameFrom) {
    struct Row {
        const char* chip;
        const char* probe;
        std::string info;
    };
    const Row rows[] = {
        {"tovra2", "sim:tovra2",
         "Flash part   : EN25Q40\n"
         "Maker        : Eon\n"
         "Flash ID     : 1c,30,13\n"
         "Flash size   : 0x80000 (512 KiB)\n"
         "Sector size  : 0x1000 (4 KiB)\n"
         "Block size   : 0x10000 (64 KiB)\n"
         "Bus window   : 0x00000000-0x0007ffff\n"
         "Row from     : the built-in table\n"},
        {"fesk", "sim:fesk,flash=ef1840",
         "Flash part   : W25Q family, 128 Mbit\n"
         "Maker        : Winbond\n"
         "Flash ID     : ef,40,18\n"
         "Flash size   : 0x1000000 (16 MiB)\n"
         "Sector size  : 0x1000 (4 KiB)\n"
         "Block size   : 0x10000 (64 KiB)\n"
         "Bus window   : 0x00000000-0x00ffffff\n"
         "Row from     : the family rule for Winbond W25Q (manufacturer 0xef, memory type 0x40)\n"},
        {"kolt", "sim:kolt,flash=ef4017",
         "Flash part   : W25Q64 by blocks\n"
         "Maker        : Winbond\n"
         "Flash ID     : ef,40,17\n"
         "Flash size   : 0x800000 (8 MiB)\n"
         "Sector size  : 0x10000 (64 KiB)\n"
         "Block size   : 0x10000 (64 KiB)\n"
         "Bus window   : 0x00000000-0x007fffff\n"
         "Row from     : the parts file, parts.txt line 2\n"},
        {"tovra", "sim:tovra,flash=1cd5",
         "Flash part   : parallel NOR flash\n"
         "Maker        : Eon\n"
         "Flash ID     : 0x1cd5\n"
         "Flash size   : 0x20000 (128 KiB)\n"
         "Sector size  : 0x1000 (4 KiB)\n"
         "Block size   : none (sector and chip erase only)\n"
         "Bus window   : 0x00000000-0x0001ffff\n"
         "Row from     : the built-in table\n"},
    };
    const std::string parts = "# the kolt's\nef4017 0x10000 0x10000 0x800000 W25Q64 by blocks\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.probe);
        const std::string out = Typed(row.chip, row.probe, "flash_info\nflash_info\n", parts);
        // The first one identifies the flash (its lines), the second only tells.
        const size_t first = out.find(row.info);
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.substr(first + row.info.size()),
                  kPrompt + row.info + kPrompt + "\n== Bye==\n");
    }
    EXPECT_EQ(Typed("dummy", "sim", "flash_info\nflash_info now\n"),
              kPrompt + "Target dummy has no flash\n" + kError + kPrompt +
                  "argument is too many\n" + kError + kPrompt + "\n== Bye==\n");
}

// IDs no row or rule takes, on every SPI chip: "Invalid flash ID(...)", and
// where no flash answered at all, what to check; a part past 16 MiB is
// one line of its own.
TEST_F(FlashPartsTest, IdsNoRowTakesSayWhy) {
    const std::string noAnswer =
        "No SPI flash answered the ID command: check its chip select, wiring and power";
    struct Row {
        const char* chip;
        const char* probe;
        std::string lines;
    };
    const Row rows[] = {
        {"tovra2", "sim:tovra2,flash=ffffff", "Invalid flash ID(ff,ff,ff)\n" + noAnswer + "\n"},
        {"qm512", "sim:qm512,flash=000000",
         "Invalid flash ID(0,0,0)\n" + noAnswer + ", and that it is not held in reset\n"},
        {"kolt", "sim:kolt,flash=ef4019",
         "Flash ID(ef,40,19): a Winbond W25Q part larger than 16 MiB; 4-byte addressing is not "
         "supported\n"},
        {"fesk", "sim:fesk,flash=c2200f", "Invalid flash ID(c2,f,20)\n"},       // 32 KiB: no MX25L
        {"tovra2", "sim:tovra2,flash=bf2643", "Invalid flash ID(bf,26,43)\n"},  // SST26VF064B
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.probe);
        const std::string out = Typed(row.chip, row.probe, "flash_info\n");
        const std::string tail =
            row.lines + "Failed to check flash memory\n" + kError + kPrompt + "\n== Bye==\n";
        ASSERT_GE(out.size(), tail.size()) << out;
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    }
}

TEST_F(FlashPartsTest, PartsFileIsReadAtStartUp) {
    struct Row {
        std::string text;
        std::string err;  // the one line on standard error
    };
    const Row rows[] = {
        {"ef4017 0x1000 0x10000 0x800000 ok\nc84015 0x1000 0x800 0x200000 bad\n",
         "WEXEL_FLASH_PARTS=parts.txt: line 2: BLOCK 0x800 is smaller than SECTOR 0x1000\n"},
        {"c84019 0x1000 0x10000 0x2000000 GD25Q256\n",
         "WEXEL_FLASH_PARTS=parts.txt: line 1: SIZE 0x2000000 is past 16 MiB (4-byte addressing "
         "is not supported)\n"},
        {"ef4017 0x1000 0x10000 0x800001 odd\n",
         "WEXEL_FLASH_PARTS=parts.txt: line 1: SIZE 0x800001 is not a power of two\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        WriteFile(dir_.File("parts.txt"), row.text);
        const ProgramResult r = StartedWith("parts.txt");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");  // nothing ran: not even the banner
        EXPECT_EQ(r.err, row.err);
    }
    // Refused as host files are: missing, a folder (and, on Linux, a FIFO).
    ASSERT_EQ(::mkdir(dir_.File("folder").c_str(), 0755), 0);
    std::vector<std::pair<std::string, std::string>> refused = {
        {"missing.txt", "WEXEL_FLASH_PARTS=missing.txt: cannot open the file ("},
        {"folder", "WEXEL_FLASH_PARTS=folder: "},
    };
    if (!UnderWine()) {
        ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);
        refused.push_back({"fifo",
                           "WEXEL_FLASH_PARTS=fifo: not a regular file that can be read (a folder, "
                           "a FIFO or a device is refused)\n"});
    }
    for (const auto& [name, start] : refused) {
        SCOPED_TRACE(name);
        const ProgramResult r = StartedWith(name);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
    }
    // A row that is never used is said once; the program goes on.
    WriteFile(dir_.File("parts.txt"),
              "ef4017 0x1000 0x10000 0x800000 first\nef4017 0x10000 0x10000 0x800000 second\n");
    const ProgramResult r = StartedWith("parts.txt");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err,
              "WEXEL_FLASH_PARTS=parts.txt: line 2: ID ef4017 was given on line 1 already, whose "
              "row is used\n");
    EXPECT_NE(r.out.find("WexelMan"), std::string::npos);
}

}  // namespace
