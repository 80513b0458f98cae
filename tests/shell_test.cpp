// The shell end to end: the real binary, fed on standard input and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "support/run_program.h"

namespace {

// status: what the run must end with; -1: what its output says (StatusOfOutput).
std::string Session(const std::string& input, std::vector<std::string> args = {}, int status = -1) {
    ProgramRun run;
    run.input = input;
    run.args = std::move(args);
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, status >= 0 ? status : StatusOfOutput(r.out)) << r.err;
    return AfterBanner(r.out);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

TEST(ShellTest, StartsWithTwoBannerLinesAndEndsAtEndOfInput) {
    ProgramRun run;
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("WexelMan ", 0), 0u);
    EXPECT_EQ(AfterBanner(r.out), kPrompt + "\n== Bye==\n");
}

TEST(ShellTest, HelpListsFortyEntriesInTableOrder) {
    std::vector<std::string> lines = Lines(Session("help\n").substr(kPrompt.size()));
    // The 40 rows scripts know (80 lines), then our own commands' rows, then
    // the prompt and the end-of-input goodbye.
    ASSERT_GE(lines.size(), 80u + 2 + 2);
    ASSERT_EQ(lines.size() % 2, 0u);
    EXPECT_EQ(lines[lines.size() - 2], kPrompt);
    EXPECT_EQ(lines[0], "help, h\t\"help COMMAND(option)\"");
    EXPECT_EQ(lines[1], "\t\t--Show help message");
    EXPECT_EQ(lines[20], "flash_init, \t\"flash_init\"");
    EXPECT_EQ(lines[56], "proc_dbrea, pdb\t\"proc_dbreak ADDRESS 1/0\"");
    EXPECT_EQ(lines[68], "targetlist, tali\t\"version\"");
    EXPECT_EQ(lines[78], "gdbserver, gdb\t\"gdbserver portnumber\"");
    EXPECT_EQ(lines[79], "\t\t--Wait for GDB connection");
    for (size_t i = 1; i < lines.size() - 2; i += 2) {
        EXPECT_EQ(lines[i].rfind("\t\t--", 0), 0u) << i;
    }
    const std::vector<std::string> ours(lines.begin() + 80, lines.end() - 2);
    for (const char* row :
         {"probes, \t\"probes\"", "load, ld\t\"load FILE [ADDRESS [raw]]\"",
          "verify, vf\t\"verify FILE [ADDRESS [raw]]\"", "flash_info, fi\t\"flash_info\""}) {
        EXPECT_NE(std::find(ours.begin(), ours.end(), row), ours.end()) << row;
    }
}

// help COMMAND shows the row's two lines, then, for a command whose usage
// line says less than it takes, what its words do (the whole list does not).
TEST(ShellTest, HelpOfOneCommandTellsItsWords) {
    const std::string gdb = Session("help gdbserver\n");
    EXPECT_EQ(gdb.rfind(kPrompt +
                            "gdbserver, gdb\t\"gdbserver portnumber\"\n\t\t--Wait for GDB "
                            "connection\n\t\tgdbserver [ADDRESS:]PORT [sh] [persist] [log[=ADDRESS]]\n\t\tADDRESS: ",
                        0),
              0u)
        << gdb;
    for (const char* word : {"\t\tsh: ", "\t\tpersist: "}) {
        EXPECT_NE(gdb.find(word), std::string::npos) << word << gdb;
    }
    const std::string reset = Session("help reset\n");
    EXPECT_NE(reset.find("\t\tThe tovra has no reset: runat ADDRESS starts a program there\n"),
              std::string::npos)
        << reset;
    EXPECT_NE(Session("help exit\n").find("exit N ends with N (0-255)"), std::string::npos);
    EXPECT_EQ(CountOf(Session("help\n"), "[ADDRESS:]PORT"), 0u);
}

TEST(ShellTest, CommandWordsMatchNameOrAliasInAnyCase) {
    const std::string readbRows = "readb, rb\t\"readb ADDRESS SIZE(option)\"\n\t\t--Read bytes\n";
    for (const char* line :
         {"help readb", "HELP readb", "Help readb", "h readb", "H readb extra"}) {
        EXPECT_EQ(Session(std::string(line) + "\n"), kPrompt + readbRows + kPrompt + "\n== Bye==\n")
            << line;
    }
}

struct LineCase {
    const char* line;
    const char* answer;  // what the command prints before the error line
};

// Every line here fails: the answer is followed by the prompt loop's error line.
TEST(ShellTest, FailingLinesPrintTheirMessageAndTheErrorLine) {
    const LineCase cases[] = {
        {"foo", "Unknown command\n\"foo\" is not a command (help lists the commands)\n"},
        // The closest command to a word a letter or two off.
        {"redw 0x80000 1", "Unknown command\n\"redw\" is not a command; the closest is readw (help lists the commands)\n"},
        {"FLASHINIT", "Unknown command\n\"FLASHINIT\" is not a command; the closest is flash_init (help lists the commands)\n"},
        {"runscrpt s.txt", "Unknown command\n\"runscrpt\" is not a command; the closest is runscript (help lists the commands)\n"},
        {" help", "Unknown command\nA line must start with its command word (help lists the commands)\n"},
        {",help", "Unknown command\nA line must start with its command word (help lists the commands)\n"},
        {"   ", "Unknown command\nA line must start with its command word (help lists the commands)\n"},
        {"help rs", "couldn't found \"rs\"\n"},
        {"help READB", "couldn't found \"READB\"\n"},
        // Commas, tabs and blanks all separate tokens.
        {"readb,0x100", "argument is too few\nusage: readb ADDRESS SIZE(option)\n"},
        {"readb,0x100,4", "Not Set Target yet\n"},
        {"readb, 0x100 ,4", "Not Set Target yet\n"},
        {"readb\t0x100\t4", "Not Set Target yet\n"},
        // rs is the alias of reads, never of runscript.
        {"rs 0x100 2", "Not Set Target yet\n"},
        {"runscript a b", "argument is too many\nusage: runscript SCRIPT_FILE_NAME\n"},
        {"RunScript", "script file not defined\nusage: runscript SCRIPT_FILE_NAME\n"},
        {"a b c d e f g h i j k",
         "Too many words on one line (at most 10, command word included)\n"},
        {"target a b", "invalid Target\nusage: target TARGET_NAME\n"},
        {"target Tovra2", "Not supported Target \"Tovra2\"\nTargets: tovra, qm512, dummy, kolt, tovra2, fesk (targetlist describes them)\n"},
        {"sleepms", "argument is not valid\n"},
        {"sleepms 1 2", "argument is not valid\n"},
        {"sleepms -1", "sleep time must not be negative\n"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(Session(std::string(c.line) + "\n"),
                  kPrompt + c.answer + kError + kPrompt + "\n== Bye==\n")
            << c.line;
    }
}

// Commands that need a target check their arguments first, then the target.
TEST(ShellTest, TargetCommandsCheckArgumentsThenTarget) {
    const LineCase cases[] = {
        {"readb 0x100", "argument is too few\nusage: readb ADDRESS SIZE(option)\n"},
        {"reads 1 2", "Not Set Target yet\n"},
        {"readw 1 2 3", "Not Set Target yet\n"},
        {"writeb 1", "argument is too few\nusage: writeb ADDRESS BYTE-VALUE\n"},
        {"writew 1 2", "Not Set Target yet\n"},
        {"filewrite 0", "argument is too few\nusage: Writefile ADDRESS FILENAME\n"},
        {"filewrite 0 x.bin", "Not Set Target yet\n"},
        {"fileread 1 2 3 4", "argument is too few\nusage: readfile ADDRESS SIZE FILENAME \n"},
        {"fileread 1 2 f", "Not Set Target yet\n"},
        {"flash_init", "Not Set Target yet\n"},
        {"flash_filewrite 0", "argument is too few\nusage: flash_filewrite ADDRESS FILENAME\n"},
        {"flash_filewrite 0 a b", "argument is too few\nusage: flash_filewrite ADDRESS FILENAME\n"},
        {"flash_filewrite 0 a", "Not Set Target yet\n"},
        {"flash_fileread 0 1", "argument is too few\nusage: flash_fileread ADDRESS SIZE FILENAME\n"},
        {"flash_fileread 0 1 f g", "argument is too few\nusage: flash_fileread ADDRESS SIZE FILENAME\n"},
        {"flash_eraseall x", "this command do not supports any argument\nusage: flash_eraseall \n"},
        {"flash_eraseall", "Not Set Target yet\n"},
        {"flash_erase 4", "argument is too few\nusage: flash_erase START_SECTOR COUNT \n"},
        {"flash_erase 4 2", "Not Set Target yet\n"},
        {"proc_stop x", "argument is too many\nusage: proc_stop\n"},
        {"proc_si", "Not Set Target yet\n"},
        {"proc_readw 0x80000", "argument is too few\nusage: proc_readw\n\t\tproc_readw ADDRESS COUNT\n"},
        {"proc_writeb 1", "argument is too few\nusage: proc_writeb\n\t\tproc_writeb ADDRESS VALUE\n"},
        {"proc_ibreak 0x100", "please set or unset \n"},
        {"pdb 0x100 1", "Not Set Target yet\n"},
        {"proc_read_all_regs x", "argument is too many\nusage: proc_read_all_regs\n"},
        {"proc_read_reg", "argument is too few\nusage: proc_read_reg REG_NUM\n"},
        {"proc_read_reg 1 2", "argument is too many\nusage: proc_read_reg REG_NUM\n"},
        {"proc_write_reg 1", "argument is too few\nusage: proc_write_reg REG_NUM VALUE\n"},
        {"proc_write_reg 1 2 3", "argument is too many\nusage: proc_write_reg REG_NUM VALUE\n"},
        {"memtest 0x80000", "argument is too few\nusage: memtest ADDRESS SIZE\n"},
        {"memtest 0x80000 16", "Not Set Target yet\n"},
        {"reset x", "argument is too many\nusage: reset\n\t\treset [halt]: the processor runs from its reset address; halt: it is held there (proc_si runs the first instruction)\n"},
        {"reset", "Not Set Target yet\n"},
        {"runat", "Address not defined\nusage: runat ADDRESS\n"},
        {"runat 1 2", "argument is too many\nusage: runat ADDRESS\n"},
        {"runat 0x100", "Not Set Target yet\n"},
        {"systeminit x", "This command do not supports argument\nusage: systeminit\n"},
        {"sysinit", "Not Set Target yet\n"},
        {"gdbserver", "Not Set Target yet\n"},
        {"gdb 1 2 3", "Not Set Target yet\n"},
        {"jtagspeed 9", "Not Set Target yet\n"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(Session(std::string(c.line) + "\n"),
                  kPrompt + c.answer + kError + kPrompt + "\n== Bye==\n")
            << c.line;
    }
}

TEST(ShellTest, JtagspeedCountMessageGoesToStandardError) {
    ProgramRun run;
    run.input = "jtagspeed\n";
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.err, "argument is too few or too many\nusage: jtagspeed N\n");
    EXPECT_EQ(AfterBanner(r.out), kPrompt + kError + kPrompt + "\n== Bye==\n");
}

TEST(ShellTest, EmptyLineIsSilent) {
    EXPECT_EQ(Session("\n\r\n"), kPrompt + kPrompt + kPrompt + "\n== Bye==\n");
}

TEST(ShellTest, LineLengthLimit) {
    // 255 characters are dispatched whole: the word at the end is seen.
    std::string whole = "help" + std::string(246, ' ') + "readb";
    ASSERT_EQ(whole.size(), 255u);
    EXPECT_NE(Session(whole + "\n").find("readb, rb\t"), std::string::npos);
    // A CR of a Windows line end does not count.
    EXPECT_NE(Session(whole + "\r\n").find("readb, rb\t"), std::string::npos);
    // One more is refused and nothing of it runs.
    std::string tooLong = "help" + std::string(247, ' ') + "readb";
    EXPECT_EQ(Session(tooLong + "\nversion\n").substr(0, kPrompt.size() + 52),
              kPrompt + "Line refused: longer than 255 characters\n" + kError.substr(0, 11));
    EXPECT_EQ(Session(tooLong + "\n").find("readb, rb"), std::string::npos);
}

// A NUL would cut the line and run another command ("writew 0x80000 0x12"):
// wherever it is, the line is refused whole, typed or in a script, and the
// word at 0x80000 keeps its value.
TEST(ShellTest, LinesHoldingANulByteAreRefused) {
    using namespace std::string_literals;
    const std::string nulLines[] = {
        "writew 0x80000 0x12\0 34"s, "writew 0x80000 0x12 \0"s, "\0writew 0x80000 0x12"s, "\0"s,
        "writew\0 0x80000 0x12\r"s,
    };
    const std::string readBack = "readw 0x80000 1\n";
    const std::string untouched = "00080000:00 00 00 00 \n";
    for (const std::string& line : nulLines) {
        SCOPED_TRACE(testing::PrintToString(line));
        TempDir dir;
        WriteFile(dir.File("s.txt"), "slm 0\n" + line + "\nwritew 0x80000 0x12\n");
        ProgramRun run;
        run.workDir = dir.path();
        run.args = {"-target", "tovra2"};
        run.env = {{"WEXEL_PROBE", "sim"}};
        run.input = line + "\n" + readBack + "runscript s.txt\n" + readBack;
        std::string out = RunProgram(run).out;
        const size_t at = out.find("Target initialized\n");
        ASSERT_NE(at, std::string::npos) << out;
        out = out.substr(at + 19);
        const std::string dumpHead = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";
        EXPECT_EQ(out, kPrompt + "Line refused: it holds a NUL byte\n" + kError + kPrompt +
                           dumpHead + untouched + kPrompt +
                           "COMMNAD : slm 0\nSleep...\n"
                           "Script line refused: it holds a NUL byte\n"
                           "Line 2 of \"s.txt\" failed\n"
                           "command list stopped\n" +
                           kPrompt + dumpHead + untouched + kPrompt + "\n== Bye==\n");
    }
}

TEST(ShellTest, ExitInAnyCaseEndsWithCodeZero) {
    for (const char* word : {"q", "Q", "exit", "EXIT"}) {
        EXPECT_EQ(Session(std::string(word) + "\nhelp\n"), kPrompt + "== Bye==\n") << word;
    }
}

TEST(ShellTest, ProgramArgumentsRunBeforeThePrompt) {
    // Words without a dash form one command.
    std::string out = Session("", {"help", "readb"});
    EXPECT_EQ(out, "readb, rb\t\"readb ADDRESS SIZE(option)\"\n\t\t--Read bytes\n" + kPrompt +
                       "\n== Bye==\n");
    // The first failing command stops the rest; the prompt loop starts anyway.
    out = Session("", {"-help", "readb", "-foo", "-version"}, 1);
    EXPECT_EQ(out,
              "readb, rb\t\"readb ADDRESS SIZE(option)\"\n\t\t--Read bytes\n"
              "Unknown command\n\"foo\" is not a command (help lists the commands)\n" +
                  kPrompt + "\n== Bye==\n");
    // -exit ends the program from the arguments.
    EXPECT_EQ(Session("help\n", {"-slm", "0", "-exit"}), "Sleep...\n== Bye==\n");
}

TEST(ShellTest, OverlongArgumentCommandIsRefusedWhole) {
    std::string out = Session("", {"-version", "-help", std::string(1100, 'x')}, 1);
    EXPECT_EQ(out, "Program arguments refused: one command is longer than 1023 characters\n" +
                       kPrompt + "\n== Bye==\n");
}

TEST(ShellTest, ArgumentCommandLimitCountsTheJoinedText) {
    // "help " plus 1018 characters plus a blank: 1024, one too many.
    std::string refused = Session("", {"help", std::string(1018, 'a')}, 1);
    EXPECT_EQ(refused.rfind("Program arguments refused", 0), 0u) << refused;
    // 1023 fit: help answers that it knows no such command.
    std::string fits = Session("", {"help", std::string(1017, 'a')}, 1);
    EXPECT_EQ(fits.rfind("couldn't found \"aaa", 0), 0u) << fits;
}

TEST(ShellTest, SleepWaitsAtLeastTheGivenTime) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Session("sleepms 250\n"), kPrompt + "Sleep...\n" + kPrompt + "\n== Bye==\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // Decimal only, and the whole word: 0x10 is not 0 ms, nor 5s 5 ms.
    for (const char* line : {"slm 0x10\n", "sleepms 5s\n", "sleepms abc\n"}) {
        EXPECT_EQ(Session(line), kPrompt + "argument is not valid\n" + kError + kPrompt +
                                     "\n== Bye==\n")
            << line;
    }
}

class ScriptTest : public testing::Test {
protected:
    std::string Run(const std::string& script, const std::string& typed) {
        WriteFile(dir_.File("s.txt"), script);
        ProgramRun run;
        run.workDir = dir_.path();
        run.input = typed;
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, StatusOfOutput(r.out)) << r.out;
        return AfterBanner(r.out);
    }
    TempDir dir_;
};

TEST_F(ScriptTest, FailingLineStopsTheScriptWithoutErrorLine) {
    EXPECT_EQ(Run("help h\nbogus\nversion\n", "runscript s.txt\n"),
              kPrompt + "COMMNAD : help h\n" + "couldn't found \"h\"\n" +
                  "Line 1 of \"s.txt\" failed\ncommand list stopped\n" + kPrompt + "\n== Bye==\n");
    EXPECT_EQ(Run("slm 0\nbogus\nversion\n", "runscript s.txt\n"),
              kPrompt +
                  "COMMNAD : slm 0\nSleep...\nCOMMNAD : bogus\nUnknown command\n"
                  "\"bogus\" is not a command (help lists the commands)\n"
                  "Line 2 of \"s.txt\" failed\ncommand list stopped\n" +
                  kPrompt + "\n== Bye==\n");
}

TEST_F(ScriptTest, BlankLinesAndWindowsLineEndsRunEveryCommand) {
    EXPECT_EQ(Run("sleepms 0\r\n\r\n\r\nslm 0\n\n", "RUNSCRIPT s.txt\n"),
              kPrompt + "COMMNAD : sleepms 0\nSleep...\nCOMMNAD : slm 0\nSleep...\n" + kPrompt +
                  "\n== Bye==\n");
    // A line that starts with a blank matches no command.
    EXPECT_EQ(Run("slm 0\n slm 0\nslm 0\n", "runscript s.txt\n"),
              kPrompt +
                  "COMMNAD : slm 0\nSleep...\nCOMMNAD :  slm 0\nUnknown command\n"
                  "A line must start with its command word (help lists the commands)\n"
                  "Line 2 of \"s.txt\" failed\ncommand list stopped\n" +
                  kPrompt + "\n== Bye==\n");
}

// Comments are neither echoed nor run; a failed line is named by its file
// and its line number (comments and blank lines counted, each of "\r\n",
// "\n" and "\r" one line end), at whatever depth it fails.
TEST_F(ScriptTest, CommentsAndTheLineThatFailedInNestedScripts) {
    WriteFile(dir_.File("inner.txt"), "# inner\r\n\r\n  # indented\r\n\tslm 0\r\nslm 0\rbogus\n");
    EXPECT_EQ(Run("#!wexelman\nslm 0\n\n # runs inner\nrunscript inner.txt\nslm 0\nhelp nothing\n",
                  "runscript s.txt\n"),
              kPrompt +
                  "COMMNAD : slm 0\nSleep...\n"
                  "COMMNAD : runscript inner.txt\n"
                  "COMMNAD : \tslm 0\nUnknown command\nA line must start with its command word (help lists the commands)\n"
                  "Line 4 of \"inner.txt\" failed\ncommand list stopped\n"
                  "COMMNAD : slm 0\nSleep...\n"
                  "COMMNAD : help nothing\ncouldn't found \"nothing\"\n"
                  "Line 7 of \"s.txt\" failed\ncommand list stopped\n" +
                  kPrompt + "\n== Bye==\n");
    // A lone "\r" ends a line too: the failure after it is on line 6.
    WriteFile(dir_.File("inner.txt"), "# inner\r\n\r\n  # indented\r\nslm 0\r\nslm 0\rbogus\n");
    EXPECT_NE(Run("runscript inner.txt\n", "runscript s.txt\n")
                  .find("Unknown command\n\"bogus\" is not a command (help lists the commands)\n"
                        "Line 6 of \"inner.txt\" failed\ncommand list stopped\n"),
              std::string::npos);
}

TEST_F(ScriptTest, ExitInsideAScriptEndsTheProgram) {
    EXPECT_EQ(Run("slm 0\nq\nslm 0\n", "runscript s.txt\nhelp\n"),
              kPrompt + "COMMNAD : slm 0\nSleep...\nCOMMNAD : q\n== Bye==\n");
}

TEST_F(ScriptTest, MissingFileShowsTheSystemError) {
    // ENOENT, and ERROR_FILE_NOT_FOUND on Windows.
    EXPECT_EQ(MaskSystemErrorText(Run("", "runscript nothing.txt\n")),
              kPrompt + SystemErrorLine("Run Script Error:", 2, "No such file or directory", 2) +
                  kError + kPrompt + "\n== Bye==\n");
}

TEST_F(ScriptTest, SelfRunningScriptStopsAtTheNestingLimit) {
    std::string out = Run("runscript s.txt\n", "runscript s.txt\nversion\n");
    EXPECT_EQ(CountOf(out, "Scripts nested too deeply (at most 16 levels)\n"), 1u);
    EXPECT_EQ(CountOf(out, "COMMNAD : runscript s.txt\n"), 16u);
    EXPECT_EQ(CountOf(out, "command list stopped\n"), 1u);
    // The program goes on at the prompt.
    EXPECT_NE(out.find("WexelMan "), std::string::npos);
}

TEST_F(ScriptTest, OverlongScriptLineIsRefused) {
    std::string out = Run("slm 0\n" + std::string(1024, 'x') + "\nslm 0\n", "runscript s.txt\n");
    EXPECT_EQ(out, kPrompt +
                       "COMMNAD : slm 0\nSleep...\n"
                       "Script line refused: longer than 1023 characters\n"
                       "Line 2 of \"s.txt\" failed\ncommand list stopped\n" +
                       kPrompt + "\n== Bye==\n");
}

}  // namespace
