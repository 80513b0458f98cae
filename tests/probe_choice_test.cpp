// WEXEL_PROBE and WEXEL_TRACE as the real binary reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

TEST(ProbeChoiceTest, BadValuesStopStartUpWithCodeTwo) {
    const struct {
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {"WEXEL_PROBE", "usb", "WEXEL_PROBE=usb is not understood; WEXEL_PROBE must be unset,"},
        {"WEXEL_PROBE", "ftdi:serial=", "WEXEL_PROBE=ftdi:serial= is not understood"},
        // Windows: the vendor's DLL is not on the search path here.
        {"WEXEL_PROBE", "ftcjtag",
         UnderWine() ? "WEXEL_PROBE=ftcjtag: FTCJTAG.dll could not be loaded ("
                     : "exists only on Windows"},
        {"WEXEL_PROBE", "sim:nochip", "WEXEL_PROBE=sim:nochip: "},
        {"WEXEL_PROBE", "sim:tovra2,flash=zz", "WEXEL_PROBE=sim:tovra2,flash=zz: "},
        {"WEXEL_TRACE", "/no/such/dir/trace.txt", "WEXEL_TRACE=/no/such/dir/trace.txt: cannot"},
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.input = "version\n";
        run.env = {{c.name, c.value}};
        if (std::string(c.name) == "WEXEL_TRACE") {
            run.env.push_back({"WEXEL_PROBE", "sim"});
        }
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 2) << c.value;
        EXPECT_EQ(r.out, "") << c.value;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.value << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

// A trace that is not a regular file is refused before the banner: a FIFO
// nobody reads would hang start-up, a device swallow or refuse every line.
TEST(ProbeChoiceTest, TraceMustBeARegularFile) {
    TempDir dir;
    std::vector<std::string> names = {dir.path()};
    if (!UnderWine()) {  // Linux FIFOs and devices are no Windows pipes or devices
        ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
        ASSERT_EQ(::symlink("fifo", dir.File("to-fifo").c_str()), 0);
        names.insert(names.end(),
                     {dir.File("fifo"), dir.File("to-fifo"), "/dev/full", "/dev/null"});
    }
    for (const std::string& name : names) {
        ProgramRun run;
        run.input = "version\n";
        run.env = {{"WEXEL_PROBE", "sim"}, {"WEXEL_TRACE", name}};
        run.timeoutSeconds = 10;
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "WEXEL_TRACE=" + name +
                             ": not a regular file; WEXEL_TRACE must name a regular file that can "
                             "be written\n");
    }
}

// Lines that cannot be written (here past a file-size limit) are reported
// once on standard error; the program goes on without its trace.
TEST(ProbeChoiceTest, TraceThatCannotBeWrittenSaysSoOnce) {
    SKIP_UNDER_WINE("the file-size limit is set with Linux's prlimit");
    TempDir dir;
    ProgramRun run;
    run.binary = "prlimit";
    // The limit holds for standard output's file too, which stays below it.
    run.args = {"--fsize=1000", WEXELMAN_BINARY, "-target", "tovra2",
                "-readw",       "0x80000",       "16",      "-exit"};
    run.env = {{"WEXEL_PROBE", "sim"}, {"WEXEL_TRACE", dir.File("trace.txt")}};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("00080030:00 00 00 00 "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "WEXEL_TRACE=" + dir.File("trace.txt") +
                         ": trace lines cannot be written (File too large); the trace stops "
                         "here\n");
    EXPECT_EQ(ReadFile(dir.File("trace.txt")).size(), 1000u);
}

TEST(ProbeChoiceTest, TraceWritesOneLinePerProbeCall) {
    TempDir dir;
    ProgramRun run;
    run.workDir = dir.path();
    run.args = {"-target", "tovra2", "-jtagspeed", "9", "-exit"};
    run.env = {{"WEXEL_PROBE", "sim"}, {"WEXEL_TRACE", dir.File("trace.txt")}};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Jtag Frequency : 3000 kHz\n== Bye==\n"), std::string::npos) << r.out;
    std::string trace = ReadFile(dir.File("trace.txt"));
    // The ID code read: IDCODE instruction, 8 bits ending in Test-Logic-Reset,
    // then 4 bits, then 32 data bits; 0x0032b7e1 comes back byte 0 first.
    EXPECT_NE(trace.find("scan IR 8 tdi=0a end=TLR -> 0\n"
                         "scan IR 4 tdi=0a end=RTI -> 0\n"
                         "read DR 32 end=RTI -> 0 tdo=e1b73200\n"),
              std::string::npos)
        << trace;
    // The debug port is selected with instruction 0x99, then debug mode is
    // entered (0x00), the core halted (0x09) and debug mode left (0x18).
    EXPECT_NE(trace.find("scan IR 8 tdi=99 end=RTI -> 0\n"
                         "scan DR 8 tdi=00 end=RTI -> 0\n"
                         "scan DR 8 tdi=09 end=RTI -> 0\n"
                         "scan DR 8 tdi=18 end=RTI -> 0\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("set-clock 9 -> 0 hz=3000000\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), '\n');
}

}  // namespace
