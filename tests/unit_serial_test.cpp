// unit_serial end to end: the real binary on the simulated board, the
// counter file shared by processes running at once, units that fail, and
// the counter files it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

ProgramRun Units(const TempDir& dir, const std::string& probe, std::vector<std::string> commands) {
    ProgramRun run;
    run.args = {"--batch", "--probe", probe, "-target", "tovra2"};
    run.args.insert(run.args.end(), commands.begin(), commands.end());
    run.workDir = dir.path();
    run.timeoutSeconds = 120;
    return run;
}

std::vector<uint32_t> SerialsIn(const std::string& out) {
    std::vector<uint32_t> numbers;
    const std::regex line(
        "Unit serial ([0-9]+) written at 0x[0-9a-f]{8} \\((flash|memory)\\) and read back\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        numbers.push_back(uint32_t(std::stoul((*it)[1])));
    }
    return numbers;
}

// Four processes taking numbers from one counter file at the same time: every
// number once, none skipped, the counter at the next one.
TEST(UnitSerialTest, ProcessesAtOnceNeverShareANumber) {
    TempDir dir;
    WriteFile(dir.File("counter"), "1000\n");
    constexpr int kEach = 40;
    constexpr int kProcesses = 4;
    std::vector<std::string> commands;
    for (int i = 0; i < kEach; ++i) {
        commands.insert(commands.end(), {"-unit_serial", i % 2 ? "0x80100" : "0x7f000", "counter"});
    }
    std::vector<std::unique_ptr<RunningProgram>> runs;
    for (int p = 0; p < kProcesses; ++p) {
        runs.push_back(std::make_unique<RunningProgram>(Units(dir, "sim", commands)));
    }
    std::set<uint32_t> taken;
    for (auto& run : runs) {
        const ProgramResult r = run->Wait();
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::vector<uint32_t> mine = SerialsIn(r.out);
        EXPECT_EQ(mine.size(), size_t(kEach)) << r.out;
        taken.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(taken.size(), size_t(kProcesses * kEach)) << "a number was taken twice";
    EXPECT_EQ(*taken.begin(), 1000u);
    EXPECT_EQ(*taken.rbegin(), 1000u + kProcesses * kEach - 1);
    EXPECT_EQ(ReadFile(dir.File("counter")), "1160\n");
}

// The word is little-endian in the unit; in flash the rest of its sector
// keeps what it held; a unit that fails takes no number, so the next one
// gets it.
TEST(UnitSerialTest, WordInTheUnitAndNoNumberForAFailedUnit) {
    TempDir dir;
    std::string sector(0x1000, '\0');
    for (size_t i = 0; i < sector.size(); ++i) {
        sector[i] = char(i * 13 + 5);
    }
    WriteFile(dir.File("sector.bin"), sector);
    WriteFile(dir.File("counter"), "0000305419896");  // 0x12345678, no line end
    ProgramResult r = RunProgram(
        Units(dir, "sim:tovra2,flash_busy=forever", {"-unit_serial", "0x7f010", "counter"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("unit_serial: 305419896 was not written: the counter file keeps it for "
                         "the next unit\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(dir.File("counter")), "0000305419896") << "put back as it was";

    r = RunProgram(Units(dir, "sim",
                         {"-load", "sector.bin", "0x7f000", "-unit_serial", "0x7f010", "counter",
                          "-flash_fileread", "0x7f000", "0x1000", "back.bin", "-unit_serial",
                          "0x80200", "counter", "-readb", "0x80200", "4"}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(SerialsIn(r.out), (std::vector<uint32_t>{305419896, 305419897}));
    std::string wanted = sector;
    wanted.replace(0x10, 4, "\x78\x56\x34\x12");
    EXPECT_EQ(ReadFile(dir.File("back.bin")), wanted);
    EXPECT_NE(r.out.find("00080200:79 56 34 12 \n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir.File("counter")), "305419898\n");
}

// Each counter file it cannot use is one line, nothing is written to the
// unit and the file stays as it was.
TEST(UnitSerialTest, BadCounterFilesAreOneLineEach) {
    struct Case {
        const char* what;
        const char* content;  // null: no file by that name
        std::string line;
    };
    const std::string missing =
        "unit_serial: counter file \"counter\"" + SystemReason("No such file or directory") + "\n";
    const Case cases[] = {
        {"missing", nullptr, missing},
        {"empty", "", "unit_serial: counter file \"counter\" is empty\n"},
        {"blank", " \r\n", "unit_serial: counter file \"counter\" is empty\n"},
        {"not a number", "12a\n",
         "unit_serial: counter file \"counter\" holds \"12a\", not a decimal number\n"},
        {"negative", "-1\n",
         "unit_serial: counter file \"counter\" holds \"-1\", not a decimal number\n"},
        {"past 32 bits", "4294967296\n",
         "unit_serial: counter file \"counter\" holds 4294967296, past the last 32-bit number "
         "(4294967295)\n"},
        {"far past", "000099999999999999999999\n",
         "unit_serial: counter file \"counter\" holds 99999999999999999999, past the last 32-bit "
         "number (4294967295)\n"},
        {"too long", "1234567890123456789012345678901234567890123456789012345678901234567890",
         "unit_serial: counter file \"counter\": too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.content != nullptr) {
            WriteFile(dir.File("counter"), c.content);
        }
        const ProgramResult r = RunProgram(
            Units(dir, "sim", {"-unit_serial", "0x80100", "counter", "-readw", "0x80100", "1"}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(MaskSystemErrorText(r.out.substr(r.out.find("Target initialized\n") + 19)),
                  kFlashInit512k + MaskSystemErrorText(c.line) + "== Bye==\n");
        if (c.content != nullptr) {
            EXPECT_EQ(ReadFile(dir.File("counter")), c.content);
        }
    }
    TempDir dir;
    WriteFile(dir.File("counter"), "4294967295");
    ProgramResult r = RunProgram(Units(
        dir, "sim", {"-unit_serial", "0x80100", "counter", "-unit_serial", "0x80100", "counter"}));
    EXPECT_EQ(SerialsIn(r.out), std::vector<uint32_t>{4294967295u}) << "the last number is used";
    EXPECT_NE(r.out.find("holds 4294967296, past the last"), std::string::npos) << r.out;
}

// The host-file rule for links: one planted by another user in a
// world-writable sticky folder is not followed; a folder is not a counter.
TEST(UnitSerialTest, RefusesPlantedLinksAndFolders) {
    SKIP_UNDER_WINE("POSIX links and owners");
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("shared").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.File("shared").c_str(), 01777), 0);
    WriteFile(dir.File("victim"), "77\n");
    ASSERT_EQ(::symlink("../victim", dir.File("shared/counter").c_str()), 0);
    std::string expected;
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(dir.File("shared/counter").c_str(), 65534, 65534), 0);
        expected = "unit_serial: counter file \"shared/counter\": not following the link " +
                   dir.File("shared/counter") +
                   " of uid 65534 in the world-writable sticky folder " + dir.File("shared") + "\n";
    } else {
        expected = "Unit serial 77 written at 0x00080100 (memory) and read back\n";
    }
    ProgramResult r = RunProgram(Units(dir, "sim", {"-unit_serial", "0x80100", "shared/counter"}));
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir.File("victim")), ::geteuid() == 0 ? "77\n" : "78\n");

    r = RunProgram(Units(dir, "sim", {"-unit_serial", "0x80100", "shared"}));
    EXPECT_NE(r.out.find("unit_serial: counter file \"shared\": "), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 1);
    if (::geteuid() != 0) {
        // What a read-only disk answers too: the file cannot be opened for writing.
        WriteFile(dir.File("ro"), "5\n");
        ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0444), 0);
        r = RunProgram(Units(dir, "sim", {"-unit_serial", "0x80100", "ro"}));
        EXPECT_NE(r.out.find("unit_serial: counter file \"ro\": Permission denied\n"),
                  std::string::npos)
            << r.out;
    }
}

}  // namespace
