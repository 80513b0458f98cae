// The program as a CI job or a production line runs it: its exit status,
// --batch, and the options that are refused before anything is connected.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

TEST(ExitStatusTest, StatusSaysWhetherEveryCommandSucceeded) {
    TempDir dir;
    WriteFile(dir.File("image.bin"), std::string(64, '\x5a'));
    WriteFile(dir.File("bad.txt"), "version\nbogus\nversion\n");
    WriteFile(dir.File("good.txt"), "# a comment\nslm 0\n");
    WriteFile(dir.File("exit.txt"), "version\nexit\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* input;
        const char* probe;
        int status;
    } cases[] = {
        {"success", {"-target", "tovra2", "-readw", "0x80000", "1"}, "", "sim", 0},
        {"typed success", {}, "version\ntarget tovra2\nreadw 0x80000 1\n", "sim", 0},
        {"failed verify",
         {"-target", "tovra2", "-filewrite", "0x80000", "image.bin"},
         "",
         "sim:tovra2,stuck_data_bit=3",
         1},
        {"missing file", {"-target", "tovra2", "-filewrite", "0x80000", "none.bin"}, "", "sim", 1},
        {"no probe", {"-target", "tovra2"}, "", "sim:tovra2,no_device", 1},
        {"failed script line", {"-runscript", "bad.txt"}, "", "sim", 1},
        {"end of input after a failure", {}, "bogus\nversion\n", "sim", 1},
        // However the run ends, a failure before it makes the status 1;
        // only `exit N` says otherwise.
        {"exit after a failure", {}, "bogus\nexit\n", "sim", 1},
        {"exit after success", {}, "version\nexit\n", "sim", 0},
        {"exit after a failed script line", {"-runscript", "bad.txt", "-exit"}, "", "sim", 1},
        {"exit from a script after a failure", {}, "bogus\nrunscript exit.txt\n", "sim", 1},
        {"exit N", {}, "exit 3\n", "sim", 3},
        {"exit 0 after a failure", {}, "bogus\nexit 0\n", "sim", 0},
        {"exit 255", {"-exit", "0xff"}, "", "sim", 255},
        {"exit 256 is refused", {}, "exit 256\nversion\n", "sim", 1},
        {"exit with a word is refused", {}, "exit now\nexit 0\n", "sim", 0},
        {"exit with two numbers is refused", {}, "exit 1 2\n", "sim", 1},
        {"failed argument command, then end of input", {"-foo"}, "", "sim", 1},
        {"batch", {"--batch", "-target", "tovra2", "-runscript", "good.txt"}, "bogus\n", "sim", 0},
        {"batch without commands", {"--batch"}, "bogus\n", "sim", 0},
        {"batch, failed command",
         {"--batch", "-target", "tovra2", "-readw", "0x80000"},
         "",
         "sim",
         1},
        {"batch, failed script line, then exit",
         {"--batch", "-runscript", "bad.txt", "-exit"},
         "",
         "sim",
         1},
        {"batch, exit", {"--batch", "-version", "-exit"}, "", "sim", 0},
        {"unknown option", {"--bogus", "-version"}, "", "sim", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        run.args = c.args;
        run.input = c.input;
        run.workDir = dir.path();
        run.env = {{"WEXEL_PROBE", c.probe}};
        run.timeoutSeconds = 20;
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        if (c.args.size() > 0 && c.args[0] == "--batch") {
            // Standard input is never read: the prompt is never shown.
            EXPECT_EQ(r.out.find(kPrompt), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("== Bye==\n"), std::string::npos) << r.out;
        }
    }
}

// Every option with a missing, repeated or malformed value, or in the wrong
// place: one line on standard error, status 2, and nothing else happens (no
// banner, no probe opened, no file written).
TEST(ExitStatusTest, BadOptionsAreRefusedBeforeAnythingRuns) {
    const struct {
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus (wexelman --help lists the options)"},
        {{"--Batch"}, "unknown option --Batch"},
        {{"--"}, "unknown option --"},
        {{"--batch", "--batch"}, "option --batch is given twice"},
        {{"--quiet", "--batch", "--quiet"}, "option --quiet is given twice"},
        {{"--probe", "sim", "--probe=sim"}, "option --probe is given twice"},
        {{"--probe"}, "option --probe needs a value: --probe PROBE"},
        {{"--probe="}, "option --probe needs a value"},
        {{"--probe", ""}, "option --probe needs a value"},
        {{"--batch=yes"}, "option --batch takes no value"},
        {{"--help=all"}, "option --help takes no value"},
        {{"--probe", "usb"}, "--probe usb is not understood; --probe must be \"ftdi\","},
        {{"--probe", "ftdi:serial="}, "--probe ftdi:serial= is not understood"},
        {{"--probe=sim:nochip"}, "--probe sim:nochip: "},
        {{"--probe", "sim:tovra2,flash=zz"}, "--probe sim:tovra2,flash=zz: "},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        ProgramRun run;
        run.args = c.options;
        for (const char* word : {"-target", "tovra2", "-fileread", "0x80000", "4", "out.bin"}) {
            run.args.push_back(word);
        }
        run.input = "fileread 0x80000 4 typed.bin\n";
        run.workDir = dir.path();
        run.env = {{"WEXEL_PROBE", "sim"}};
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    // An option after the commands is refused the same way, and so is the
    // --probe option whose value would be the next command.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-target", "tovra2", "--batch", "-fileread", "0x80000", "4",
                                   "out.bin"},
          std::vector<std::string>{"--probe", "-target", "tovra2", "-fileread", "0x80000", "4",
                                   "out.bin"}}) {
        ProgramRun run;
        run.args = args;
        run.workDir = dir.path();
        run.env = {{"WEXEL_PROBE", "sim"}};
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
    }
    EXPECT_FALSE(std::ifstream(dir.File("out.bin")).good());
    EXPECT_FALSE(std::ifstream(dir.File("typed.bin")).good());
}

TEST(ExitStatusTest, HelpNamesEveryOptionAndVersionPrintsTheBanner) {
    ProgramRun run;
    run.args = {"--help"};
    run.input = "version\n";
    ProgramResult help = RunProgram(run);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: wexelman [OPTION...]", 0), 0u) << help.out;
    for (const char* named : {"--batch", "--probe PROBE", "--quiet", "--help", "--version",
                              "WEXEL_PROBE", "WEXEL_TRACE", "Exit status:", "`wexelman help`"}) {
        EXPECT_NE(help.out.find(named), std::string::npos) << named;
    }
    EXPECT_EQ(help.out.find(kPrompt), std::string::npos);

    run.args = {"--version"};
    ProgramResult version = RunProgram(run);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("WexelMan ", 0), 0u);
    EXPECT_EQ(CountOf(version.out, "\n"), 2u) << version.out;  // the two banner lines only
}

// --probe takes WEXEL_PROBE's place; --quiet drops the progress lines and
// nothing else.
TEST(ExitStatusTest, ProbeAndQuietOptions) {
    TempDir dir;
    std::string image(8192, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 13);
    }
    WriteFile(dir.File("image.bin"), image);
    ProgramRun run;
    run.workDir = dir.path();
    run.env = {{"WEXEL_PROBE", "sim:tovra2,no_device"}};
    run.args = {"--probe", "sim:tovra2,flash=1c3014", "--batch", "-target",
                "tovra2",  "-flash_filewrite",        "0",       "image.bin"};
    ProgramResult loud = RunProgram(run);
    EXPECT_EQ(loud.exitCode, 0) << loud.out;
    EXPECT_NE(loud.out.find("Flash Writting...\n1% ( 128/8192) \r"), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find("\r100% ( 8192/8192) \r\nflash programming time:"), std::string::npos)
        << loud.out;

    run.args.insert(run.args.begin(), "--quiet");
    ProgramResult quiet = RunProgram(run);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find('\r', quiet.out.find("Target initialized")), std::string::npos)
        << quiet.out;
    EXPECT_NE(quiet.out.find("Erase verify==> OK\nFlash Writting...\nflash programming time:"),
              std::string::npos)
        << quiet.out;
    EXPECT_NE(quiet.out.find("Data verify==>OK\n== Bye==\n"), std::string::npos) << quiet.out;
}

}  // namespace
