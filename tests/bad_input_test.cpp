// Inputs that must not hurt: ranges past the 32-bit address space, FIFOs and
// /proc files as host files, scripts that fan out, a memory test that finds
// faults, and probe settings with line ends in them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"

namespace {

class BadInputTest : public testing::Test {
protected:
    // Runs the typed lines on a simulated tovra2 connected from the arguments.
    std::string Typed(const std::string& lines, const std::string& probe = "sim") {
        ProgramRun run;
        run.args = {"-target", "tovra2"};
        run.input = lines;
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", probe}};
        run.timeoutSeconds = 20;
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, StatusOfOutput(r.out)) << r.out << r.err;
        size_t at = r.out.find("Target initialized\n");
        EXPECT_NE(at, std::string::npos) << r.out;
        return at == std::string::npos ? r.out : r.out.substr(at + 19);
    }
    TempDir dir_;
};

TEST_F(BadInputTest, RangesPastTheAddressSpaceAreRefusedBeforeAnyTransfer) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"readb 0x80000 -1", "range 0x00080000 to 0x10007fffe runs past the end"},
        {"proc_readb 0xfffffff0 0x11", "range 0xfffffff0 to 0x100000000 runs past the end"},
        {"reads 0xffffffff 1", "range 0xffffffff to 0x100000000 runs past the end"},
        {"fileread 0x80000 -1 out.bin", "range 0x00080000 to 0x10007fffe runs past the end"},
        {"memtest 0x80000 -1", "range 0x00080000 to 0x10007fffb runs past the end"},
        {"flash_fileread 2 0xffffffff out.bin",
         "range 0x00000002 to 0x100000000 runs past the end"},
        {"ffr 0x80000 -1 out.bin", "range 0x00080000 to 0x10007fffe runs past the end"},
    };
    for (const auto& c : cases) {
        std::string out = Typed(std::string(c.line) + "\n");
        EXPECT_EQ(out, kPrompt + c.says + " of the 32-bit address space\n" + kError + kPrompt +
                           "\n== Bye==\n")
            << c.line;
    }
    // A range that ends exactly at the top is fine (the bus then refuses it).
    EXPECT_EQ(Typed("readb 0xfffffff0 0x10\n").find("runs past"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir_.File("out.bin")).good());
}

TEST_F(BadInputTest, FifosNeitherBlockNorLoad) {
    SKIP_UNDER_WINE("a Linux FIFO is no Windows pipe");
    ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    std::string out = Typed("filewrite 0x80000 fifo\nrunscript fifo\nfileread 0x80000 16 fifo\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(out, kPrompt + "can not read file \"fifo\": not a regular file\n" + kError +
                       kPrompt + "can not read file \"fifo\": not a regular file\n" + kError +
                       kPrompt + "Failed to create \"fifo\": No such device or address\n" +
                       kError + kPrompt + "\n== Bye==\n");
}

// A host file that cannot be read or written: the failure line says why, in
// the system's words, whichever command met it.
TEST_F(BadInputTest, HostFileFailuresGiveTheSystemsReason) {
    SKIP_UNDER_WINE("Linux FIFOs, links and errno texts");
    ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop", dir_.File("loop").c_str()), 0);
    ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0700), 0);
    const std::string longName(300, 'n');
    const struct {
        std::string line;
        std::string says;
    } cases[] = {
        {"fileread 0x80000 4 missing/out.bin",
         "Failed to create \"missing/out.bin\": No such file or directory"},
        {"fileread 0x80000 4 loop", "Failed to create \"loop\": Too many levels of symbolic links"},
        {"fileread 0x80000 4 fifo", "Failed to create \"fifo\": No such device or address"},
        // A line holds at most 255 characters: the long name comes in a script.
        {"runscript long.txt", "Failed to create \"" + longName + "\": File name too long"},
        {"flash_fileread 0 4 missing/out.bin",
         "Failed to create \"missing/out.bin\": No such file or directory"},
        {"fileread 0x80000 4 folder", "Failed to create \"folder\": Is a directory"},
        {"filewrite 0x80000 none.bin", "Failed to open \"none.bin\": No such file or directory"},
        {"filewrite 0x80000 loop", "Failed to open \"loop\": Too many levels of symbolic links"},
        {"load none.elf", "Failed to open \"none.elf\": No such file or directory"},
        {"flash_filewrite 0 none.bin", "Failed to open \"none.bin\": No such file or directory"},
        {"load folder", "can not read file \"folder\": not a regular file"},
        {"runscript folder", "can not read file \"folder\": not a regular file"},
    };
    WriteFile(dir_.File("long.txt"), "fileread 0x80000 4 " + longName + "\n");
    for (const auto& c : cases) {
        const std::string out = Typed(c.line + "\n");
        // After the prompt, the chip's flash lines or the script's echo.
        const std::string line = c.says + "\n";
        EXPECT_TRUE(out.find(kPrompt + line) != std::string::npos ||
                    out.find("\n" + line) != std::string::npos)
            << c.line << "\n"
            << out;
        EXPECT_EQ(StatusOfOutput(out), 1) << out;
    }
}

// /proc files say they are empty; their content is loaded all the same.
TEST_F(BadInputTest, FilesThatUnderstateTheirSizeLoadWhole) {
    SKIP_UNDER_WINE("/proc has no Windows counterpart");
    std::ifstream in("/proc/version");
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    ASSERT_FALSE(content.empty());
    std::string out = Typed("filewrite 0x80000 /proc/version\nfileread 0x80000 " +
                            std::to_string(content.size()) + " out.bin\n");
    EXPECT_EQ(out, kPrompt + "file write...\nverify OK\n" + kPrompt + "\"out.bin\" was created\n" +
                       kPrompt + "\n== Bye==\n");
    EXPECT_EQ(ReadFile(dir_.File("out.bin")), content);
}

TEST_F(BadInputTest, FanOutScriptStopsAtTheFirstLimit) {
    WriteFile(dir_.File("s.txt"), "runscript s.txt\nrunscript s.txt\nrunscript s.txt\n");
    ProgramRun run;
    run.input = "runscript s.txt\nversion\n";
    run.workDir = dir_.path();
    run.timeoutSeconds = 20;
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 1);  // a script line failed
    EXPECT_EQ(CountOf(r.out, "Scripts nested too deeply (at most 16 levels)\n"), 1u);
    EXPECT_EQ(CountOf(r.out, "COMMNAD : runscript s.txt\n"), 16u);
    EXPECT_EQ(CountOf(r.out, "command list stopped\n"), 1u);
    // The stopped tree does not fail the prompt's line; the next one runs.
    EXPECT_EQ(CountOf(r.out, kError), 0u);
    EXPECT_EQ(CountOf(r.out, "WexelMan "), 2u);
    // A later script runs from the top again.
    run.input = "runscript s.txt\nrunscript s.txt\n";
    r = RunProgram(run);
    EXPECT_EQ(CountOf(r.out, "Scripts nested too deeply (at most 16 levels)\n"), 2u);
}

// Saving through symbolic links: followed as the kernel's protected_symlinks
// rule allows (in a world-writable sticky folder only a link of this user or
// of the folder's owner), refused with one line otherwise, and then nothing
// is written or created. "shared" is such a folder of ours, "theirs" one of
// uid 65534, "plain" is world-writable without the sticky bit.
TEST_F(BadInputTest, SavesFollowOnlyLinksTheKernelRuleAllows) {
    SKIP_UNDER_WINE("POSIX links and owners");
    if (::geteuid() != 0) {
        GTEST_SKIP() << "links of another user need root to make";
    }
    constexpr uid_t kOther = 65534;
    const uid_t self = ::geteuid();
    const struct {
        const char* link;  // made as link -> target, owned by owner
        const char* target;
        uid_t owner;
        const char* name;     // the name fileread saves to
        const char* refused;  // the link the line names, or null
        const char* written;  // when followed: the file that gets the bytes
    } cases[] = {
        {"shared/x.bin", "../victim.bin", kOther, "shared/x.bin", "shared/x.bin", nullptr},
        {"shared/x.bin", "../missing.bin", kOther, "shared/x.bin", "shared/x.bin", nullptr},
        {"shared/x.bin", "../victim.bin", self, "shared/x.bin", nullptr, "victim.bin"},
        {"shared/x.bin", "../missing.bin", self, "shared/x.bin", nullptr, "missing.bin"},
        {"theirs/x.bin", "../victim.bin", kOther, "theirs/x.bin", nullptr, "victim.bin"},
        {"plain/x.bin", "../victim.bin", kOther, "plain/x.bin", nullptr, "victim.bin"},
        // A planted folder link on the way, and a planted link behind one of
        // ours (hop.bin -> shared/x.bin).
        {"shared/d", "..", kOther, "shared/d/victim.bin", "shared/d", nullptr},
        {"shared/x.bin", "../victim.bin", kOther, "hop.bin", "shared/x.bin", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " via " + c.link);
        TempDir dir;
        const std::string root = dir.path();
        for (const char* folder : {"shared", "theirs", "plain"}) {
            ASSERT_EQ(::mkdir((root + "/" + folder).c_str(), 0777), 0);
            ASSERT_EQ(::chmod((root + "/" + folder).c_str(),
                              std::string(folder) == "plain" ? 0777 : 01777),
                      0);
        }
        ASSERT_EQ(::chown((root + "/theirs").c_str(), kOther, kOther), 0);
        WriteFile(root + "/victim.bin", "victim");
        ASSERT_EQ(::symlink(c.target, (root + "/" + c.link).c_str()), 0);
        ASSERT_EQ(::lchown((root + "/" + c.link).c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::symlink("shared/x.bin", (root + "/hop.bin").c_str()), 0);
        ProgramRun run;
        run.args = {"-target", "tovra2"};
        run.input = "writew 0x80000 0x34333231\nfileread 0x80000 4 " + std::string(c.name) +
                    "\nffr 0 4 " + c.name + "\n";
        run.workDir = root;
        run.env = {{"WEXEL_PROBE", "sim"}};
        const std::string out = RunProgram(run).out;
        if (c.refused != nullptr) {
            // Both savers refuse alike.
            EXPECT_EQ(CountOf(out, "Failed to create \"" + std::string(c.name) +
                                       "\": not following the link " + root + "/" + c.refused +
                                       " of uid 65534 in the world-writable sticky folder " + root +
                                       "/shared\n" + kError),
                      2u)
                << out;
            EXPECT_EQ(ReadFile(root + "/victim.bin"), "victim");
            EXPECT_FALSE(std::ifstream(root + "/missing.bin").good());
        } else {
            EXPECT_EQ(CountOf(out, "\"" + std::string(c.name) + "\" was created\n"), 2u) << out;
            EXPECT_EQ(ReadFile(root + "/" + c.written), "\xff\xff\xff\xff");  // ffr came last
        }
        struct stat st {};
        EXPECT_EQ(::lstat((root + "/" + c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
    }
}

// /dev/stdout leads through /proc to a pipe only the kernel can name: the
// bytes go down the pipe.
TEST_F(BadInputTest, SavesReachAPipeThroughDevStdout) {
    SKIP_UNDER_WINE("POSIX /dev/stdout");
    ProgramRun run;
    run.binary = "sh";
    run.args = {"-c", std::string(WEXELMAN_BINARY) +
                          " -target tovra2 -writew 0x80000 0x0a434241 -fileread 0x80000 4 "
                          "/dev/stdout -exit | cat"};
    run.env = {{"WEXEL_PROBE", "sim"}};
    const std::string out = RunProgram(run).out;
    EXPECT_NE(out.find("Target initialized\nABC\n\"/dev/stdout\" was created\n== Bye==\n"),
              std::string::npos)
        << out;
}

TEST_F(BadInputTest, MemtestFailsWhenItFoundFaults) {
    EXPECT_EQ(Typed("memtest 0x80000 64\n"),
              kPrompt + "Memory testing from 00080000...to 0008003c\nMemory Testing Done\n" +
                  kPrompt + "\n== Bye==\n");
    std::string out = Typed("memtest 0x80000 64\n", "sim:tovra2,stuck_data_bit=4");
    EXPECT_NE(out.find("FAILURE (data line): write(00000010) != read(00000000)\n"),
              std::string::npos);
    EXPECT_NE(out.find("Memory Testing Done\n" + kError), std::string::npos) << out;
    // Accesses that fail (no RAM there) fail the test too, the first of
    // them named.
    out = Typed("memtest 0x40000000 16\n");
    EXPECT_NE(out.find("Memory Testing Done\nError : the bus refused the word read of "
                       "0x40000000-0x40000003 (acknowledgement 1,0; a good read answers 0,1)\n" +
                       kError),
              std::string::npos)
        << out;
}

TEST_F(BadInputTest, DataBreakpointAnswersToTheWordItsUsageShows) {
    std::string out = Typed("proc_dbreak 0x80000 0\nPROC_DBREAK 0x80000 0\nhelp proc_dbreak\n",
                            "sim:tovra2,cpu=halted");
    EXPECT_EQ(CountOf(out, "Unknown command"), 0u) << out;
    EXPECT_NE(out.find("proc_dbrea, pdb\t\"proc_dbreak ADDRESS 1/0\"\n"), std::string::npos) << out;
}

TEST(ProbeSettingsTest, LineEndsInValuesAreShownEscaped) {
    const struct {
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {"WEXEL_PROBE", "usb\nx", "WEXEL_PROBE=usb\\nx is not understood"},
        {"WEXEL_PROBE", "sim:tovra2,flash=\r1", "WEXEL_PROBE=sim:tovra2,flash=\\r1: "},
        {"WEXEL_TRACE", "/no/such\n/trace", "WEXEL_TRACE=/no/such\\n/trace: cannot"},
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.env = {{c.name, c.value}, {"WEXEL_PROBE", "sim"}};
        if (std::string(c.name) == "WEXEL_PROBE") {
            run.env.pop_back();
        }
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
}

}  // namespace
