// Arguments that mean what they say, and failures that say why: numbers
// beyond 32 bits, register names, file names in double quotes, the target
// without flash and a buffer the host cannot give.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct Typed {
    std::string out;  // after the connection lines
    int status;
};

// The lines typed on a simulated board connected as `target` from the
// arguments.
Typed RunTyped(const std::string& dir, const std::string& lines,
               const std::string& target = "tovra2",
               const std::string& probe = "sim:tovra2,cpu=halted") {
    ProgramRun run;
    run.args = {"-target", target};
    run.input = lines;
    run.workDir = dir;
    run.env = {{"WEXEL_PROBE", probe}};
    ProgramResult r = RunProgram(run);
    const size_t at = r.out.find("Target initialized\n");
    EXPECT_NE(at, std::string::npos) << r.out;
    const std::string out = MaskSystemErrorText(r.out);
    return {at == std::string::npos ? out : out.substr(out.find("Target initialized\n") + 19),
            r.exitCode};
}

TEST(ArgumentTest, ArgumentsMeanWhatTheySay) {
    const struct {
        const char* lines;
        std::string answer;  // what the last line prints
        bool fails;          // the last line
        int status = -1;     // the run's; -1: 1 when the last line fails
    } cases[] = {
        // Beyond 32 bits: refused, and nothing is written.
        {"writew 0x80004 4294967296\n", "argument is not valid\n", true},
        {"writew 0x80004 0x100000000\nreadw 0x80004 1\n",
         "         " + std::string(" 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n") +
             "00080000:            00 00 00 00 \n",
         false, 1},
        {"writew 0x80004 4294967295\nreadw 0x80004 1\n", "00080000:            FF FF FF FF \n",
         false},
        {"readb 0x80000 99999999999\n", "argument is not valid\n", true},
        {"sleepms 99999999999\n", "argument is not valid\n", true},
        // A number is the whole word: anything after it is refused, and
        // nothing is written, read, loaded or slept.
        {"writew 0x80004 0x1000junk\nreadw 0x80004 1\n", "00080000:            00 00 00 00 \n",
         false, 1},
        {"readw 0x80000 4k\n", "argument is not valid\n", true},
        {"readb 1f 1\n", "argument is not valid\n", true},
        {"load \"my file.bin\" 8000h\n", "argument is not valid\n", true},
        {"sleepms 5s\n", "argument is not valid\n", true},
        {"jtagspeed 3q\n", "argument is not valid\n", true},
        // The divisor is 16 bits: a larger one is refused, not ignored.
        {"jtagspeed 65536\n", "jtagspeed N must be 0 to 65535 (TCK = 30 MHz / (N+1))\n", true},
        {"jtagspeed 65535\n", "Jtag Frequency : 0 kHz\n", false},
        {"proc_write_reg 22x 0x80000\n", "argument is not valid\n", true},
        {"gdbserver 2331x\n", "argument is not valid\nport number is not valid\n", true},
        {"exit 1x\n", "argument is not valid\n", true},
        {"writew 0x80004 abc\nreadw 0x80004 1\n", "00080000:            BC 0A 00 00 \n", false},
        // Register names, any letter case; numbers as before.
        {"proc_write_reg pc 0x80010\nproc_read_reg PC\n", "REGISTER(22),00080010\t\n", false},
        {"proc_write_reg R3 7\nproc_read_reg 3\n", "REGISTER(3),00000007\t\n", false},
        {"pwr Usp 0x1234\nprr 26\n", "REGISTER(26),00001234\t\n", false},
        {"proc_write_reg er 5\nproc_read_reg 20\n", "REGISTER(20),00000005\t\n", false},
        {"proc_write_reg cr1 9\nproc_read_reg cr1\n", "REGISTER(17),00000009\t\n", false},
        {"proc_read_reg r16\n", "argument is not valid\n", true},
        {"proc_write_reg sp 1\n", "argument is not valid\n", true},
        {"proc_write_reg pc 4294967296\n", "argument is not valid\n", true},
        // File names in double quotes hold blanks.
        {"filewrite 0x80100 \"my file.bin\"\n", "file write...\nverify OK\n", false},
        {"filewrite 0x80100 \"my file.bin\"\nfileread 0x80100 4 \"read back.bin\"\n",
         "\"read back.bin\" was created\n", false},
        {"filewrite 0x80100 \"my file.bin\n", "A double quote is not closed\n", true},
        {"filewrite 0x80100 \"my\"file.bin\n", "A closing double quote must end its word\n", true},
        // Unquoted, the blank splits the name.
        {"filewrite 0x80100 my file.bin\n",
         "Failed to open \"my\"" + SystemReason("No such file or directory") + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        WriteFile(dir.File("my file.bin"), "\x11\x22\x33\x44");
        Typed r = RunTyped(dir.path(), c.lines);
        const std::string last = c.answer + (c.fails ? kError : "") + kPrompt + "\n== Bye==\n";
        ASSERT_GE(r.out.size(), last.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
        EXPECT_EQ(r.status, c.status >= 0 ? c.status : c.fails ? 1 : 0);
    }
}

TEST(ArgumentTest, QuotedWordsFromProgramArgumentsAndScripts) {
    TempDir dir;
    WriteFile(dir.File("my file.bin"), "\x11\x22\x33\x44");
    WriteFile(dir.File("a script.txt"), "fileread 0x80100 4 \"read back.bin\"\n");
    ProgramRun run;
    run.args = {"--batch", "-target",     "tovra2",     "-filewrite",
                "0x80100", "my file.bin", "-runscript", "a script.txt"};
    run.workDir = dir.path();
    run.env = {{"WEXEL_PROBE", "sim"}};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(dir.File("read back.bin")), "\x11\x22\x33\x44");

    // A command given whole as one argument still runs as before; a word
    // that cannot be quoted refuses the arguments before any runs.
    run.args = {"--batch", "-target tovra2", "-readw 0x80100 1"};
    r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("00080100:00 00 00 00 \n"), std::string::npos) << r.out;
    run.args = {"--batch", "-target", "tovra2", "-filewrite", "0x80100", "my \"file\".bin"};
    r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(AfterBanner(r.out),
              "Program arguments refused: \"my \"file\".bin\" holds both a blank and a double "
              "quote\n== Bye==\n");
}

TEST(ArgumentTest, FlashCommandsOnTheDummySayItHasNoFlash) {
    TempDir dir;
    WriteFile(dir.File("f.bin"), "abcd");
    for (const char* line : {"flash_init", "flash_eraseall", "flash_erase 0 1",
                             "flash_filewrite 0 f.bin", "flash_fileread 0 4 out.bin"}) {
        SCOPED_TRACE(line);
        Typed r = RunTyped(dir.path(), std::string(line) + "\n", "dummy", "sim");
        EXPECT_EQ(r.out,
                  kPrompt + "Target dummy has no flash\n" + kError + kPrompt + "\n== Bye==\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(std::ifstream(dir.File("out.bin")).good());
}

TEST(ArgumentTest, ABufferTheHostCannotGiveSaysSo) {
    SKIP_UNDER_WINE("the address-space limit is a Linux process limit");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TempDir dir;
    ProgramRun run;
    run.args = {"-target", "tovra2"};
    run.input = "readb 0x80000 0x40000000\nreadw 0x80000 0x10000000\nreadw 0x80000 1\n";
    run.workDir = dir.path();
    run.env = {{"WEXEL_PROBE", "sim"}};
    run.addressSpaceLimit = size_t(512) << 20;
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(kPrompt + "cannot allocate 1073741824 bytes\n" + kError + kPrompt +
                         "cannot allocate 1073741824 bytes\n" + kError + kPrompt + "         "),
              std::string::npos)
        << r.out;
}

}  // namespace
