// The Windows build's own ways to the probe, under wine: FTDI's D2XX driver
// (ftd2xx.dll) under our MPSSE layer, and the vendor's FTCJTAG.dll bound by
// ordinal, each a stand-in DLL with the simulated board behind it (built in
// the Windows build's stand-ins folder), and each one missing.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "support/run_program.h"

namespace {

const std::string kConnect =
    "WEXEL Connected\n"
    "Jtag Frequency : 10000 kHz\n"
    "JTAG Device ID(32b7e1):version(0),PartNum(32),M-ID(b7e),JTAG(1)\r\n"
    "Target(tovra2) Connected\n"
    "Target initialized\n";

// The stand-in DLLs' folder, beside wexelman.exe, as a wine path.
std::string StandInPath() {
    const std::string exe = WindowsExe();
    return "Z:" + exe.substr(0, exe.find_last_of('/')) + "/stand-ins";
}

class WindowsProbeTest : public testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine()) {
            GTEST_SKIP() << "needs the Windows build (WEXEL_TEST_EXE)";
        }
    }
    // Runs the program with WEXEL_PROBE = probe ("" for the default) and
    // the stand-ins on the DLL search path when asked.
    ProgramResult Run(const std::string& probe, bool standIns, std::vector<std::string> args,
                      const std::string& input,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
        ProgramRun run;
        run.args = std::move(args);
        run.input = input;
        run.workDir = dir_.path();
        run.env = std::move(env);
        if (!probe.empty()) {
            run.env.push_back({"WEXEL_PROBE", probe});
        }
        if (standIns) {
            run.env.push_back({"WINEPATH", StandInPath()});
        }
        return RunProgram(run);
    }
    TempDir dir_;
};

// A tovra2 found, opened, programmed and read back through each DLL: the
// same console text as on the simulated board, the same image back.
TEST_F(WindowsProbeTest, Tovra2ProgrammedAndReadBackThroughEachStandIn) {
    std::string image(3 * 4096 + 123, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 29 + 7);
    }
    WriteFile(dir_.File("img.bin"), image);
    for (const char* probe : {"", "ftcjtag"}) {
        const std::string size = std::to_string(image.size());
        ProgramResult r = Run(probe, true,
                              {"-target", "tovra2", "-flash_filewrite", "0", "img.bin",
                               "-flash_fileread", "0", size, "back.bin", "-exit"},
                              "", {{"WEXEL_TRACE", "trace.txt"}});
        EXPECT_EQ(r.exitCode, 0) << probe << r.out << r.err;
        EXPECT_NE(r.out.find(kConnect), std::string::npos) << probe << r.out;
        EXPECT_NE(r.out.find("3 sector erase..\nErased beyond the file, as whole sectors are: "
                             "0x0000307b-0x00003fff (load FILE ADDRESS keeps what a file does "
                             "not cover)\nErase verify==> OK\nFlash Writting...\n"),
                  std::string::npos)
            << probe << r.out;
        EXPECT_NE(r.out.find("100% ( " + size + "/" + size + ") \r\n"), std::string::npos)
            << probe << r.out;
        EXPECT_NE(r.out.find("Data verify==>OK\n"), std::string::npos) << probe << r.out;
        EXPECT_NE(r.out.find("\"back.bin\" was created\n== Bye==\n"), std::string::npos)
            << probe << r.out;
        EXPECT_EQ(r.out.find("\r\r\n"), std::string::npos) << "standard output is binary";
        EXPECT_EQ(ReadFile(dir_.File("back.bin")), image) << probe;
        // The ID code read as bytes on the wire: instruction 0x0A in 8 bits
        // ending in Test-Logic-Reset, again in 4 bits, then 32 data bits;
        // 0x0032b7e1 comes back byte 0 first. Through the ordinal binding
        // each of these is a different ordinal (12, 12, 13).
        const std::string trace = ReadFile(dir_.File("trace.txt"));
        EXPECT_NE(trace.find("scan IR 8 tdi=0a end=TLR -> 0\n"
                             "scan IR 4 tdi=0a end=RTI -> 0\n"
                             "read DR 32 end=RTI -> 0 tdo=e1b73200\n"),
                  std::string::npos)
            << probe << trace.substr(0, 2000);
        EXPECT_NE(trace.find("set-clock 2 -> 0 hz=10000000\n"), std::string::npos) << probe;
    }
}

// ftdi:serial=S picks the chip by its serial number through D2XX too, which
// gives each channel's serial with the channel letter after it.
TEST_F(WindowsProbeTest, SerialNumberChoosesTheProbeThroughD2xx) {
    const struct {
        const char* serial;
        bool found;
    } cases[] = {{"WX0042", true}, {"WX0042A", true}, {"WX0001", false}};
    for (const auto& c : cases) {
        ProgramResult r = Run(std::string("ftdi:serial=") + c.serial, true, {"-target", "tovra2"},
                              "", {{"WEXEL_STAND_IN_BOARD", "tovra2,serial=WX0042"}});
        EXPECT_EQ(r.out.find(kConnect) != std::string::npos, c.found) << c.serial << r.out;
        if (!c.found) {
            // The serial number asked for is named, with the ones found.
            EXPECT_NE(
                r.out.find("Failed to open target\nError : Status Code(2) - Device not found: "
                           "check that the Wexel probe is plugged in (USB: No FT2232H with "
                           "the serial number \"WX0001\" is attached (serial numbers found: "
                           "\"WX0042A\", \"WX0042B\"))\n"),
                std::string::npos)
                << r.out;
        }
    }
}

// `probes` through each DLL: D2XX gives each channel's serial number, the
// vendor's DLL none.
TEST_F(WindowsProbeTest, ProbesThroughEachDll) {
    const struct {
        const char* probe;
        const char* line;
    } cases[] = {
        {"", "Wexel probe: \"Wexel JTAG Probe A\", serial WX0001A, location 0x10111\n"},
        {"ftcjtag", "Wexel probe: \"Wexel JTAG Probe A\", serial unknown, location 0x1011\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = Run(c.probe, true, {"--batch", "-probes"}, "");
        EXPECT_EQ(r.exitCode, 0) << c.probe << r.out << r.err;
        EXPECT_EQ(AfterBanner(r.out), std::string(c.line) + "== Bye==\n") << c.probe;
    }
}

// A USB read that fails after the connection: through D2XX the failure
// line names the driver's status; through the vendor DLL it is the
// library's own text for its status (ordinal 16).
TEST_F(WindowsProbeTest, UsbFailureIsReportedThroughEachDll) {
    const std::string ioError =
        "Error : Status Code(4) - USB I/O error: a transfer to or from the probe failed";
    const struct {
        const char* probe;
        std::string line;
    } cases[] = {
        {"", ioError + " (USB: USB read from the Wexel probe failed (D2XX status 4, FT_IO_ERROR): "
                       "check the cable and replug the probe)\n"},
        {"ftcjtag", ioError + "\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = Run(c.probe, true, {"-target", "tovra2"}, "readw 0x80000 1\n",
                              {{"WEXEL_STAND_IN_BOARD", "tovra2,fail_read_after=6"}});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // the read failed
        EXPECT_NE(r.out.find(kConnect + kPrompt + c.line + kError), std::string::npos)
            << c.probe << ": " << r.out;
    }
}

// Without the DLL on the search path the program still starts: the default probe says which
// DLL is missing when a target asks for it, in one line, and the prompt
// comes back; the vendor's library, asked for by name, stops start-up.
TEST_F(WindowsProbeTest, MissingDllIsOneLineNamingIt) {
    // One in the current folder does not count: DLLs are never loaded from it.
    const std::string exe = WindowsExe();
    WriteFile(dir_.File("ftd2xx.dll"),
              ReadFile(exe.substr(0, exe.find_last_of('/')) + "/stand-ins/ftd2xx.dll"));
    ProgramResult d2xx = Run("", false, {}, "target tovra2\nversion\n");
    EXPECT_EQ(d2xx.exitCode, 1) << d2xx.out << d2xx.err;  // target failed
    const size_t at = d2xx.out.find(
        "Error : Status Code(11) - The probe's USB driver is not installed (USB: No USB driver: "
        "ftd2xx.dll could not be loaded (");
    ASSERT_NE(at, std::string::npos) << d2xx.out;
    EXPECT_EQ(CountOf(d2xx.out, "ftd2xx.dll"), 1u) << d2xx.out;
    const size_t lineEnd = d2xx.out.find('\n', at);
    EXPECT_EQ(d2xx.out.substr(lineEnd + 1, kError.size()), kError) << d2xx.out;
    EXPECT_NE(d2xx.out.find("WexelMan "), std::string::npos) << "version still runs";

    ProgramResult vendor = Run("ftcjtag", false, {}, "version\n");
    EXPECT_EQ(vendor.exitCode, 2);
    EXPECT_EQ(vendor.out, "");
    EXPECT_EQ(vendor.err.rfind("WEXEL_PROBE=ftcjtag: FTCJTAG.dll could not be loaded (", 0), 0u)
        << vendor.err;
    EXPECT_EQ(CountOf(vendor.err, "\n"), 1u) << vendor.err;
}

// Wine hands SIGINT to the console control handlers as Ctrl-C: the same
// effect as on Linux. A sleep stops, the command says so and fails, the
// prompt takes the next line; a second Ctrl-C within a second, while the
// first is not taken up (a probe that never answers), ends the program.
TEST_F(WindowsProbeTest, CtrlCThroughTheConsoleControlHandler) {
    ProgramRun run;
    run.input = "sleepms 600000\nversion\n";
    run.env = {{"WEXEL_PROBE", "sim"}};
    run.timeoutSeconds = 30;
    RunningProgram sleeping(run);
    ASSERT_TRUE(sleeping.WaitForOutput("Sleep...\n", 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sleeping.Signal(SIGINT);
    ProgramResult r = sleeping.Wait();
    // Now and then wine's loader is ended by the SIGINT itself once the
    // program has run to its end: the program's work is judged by what it
    // printed up to "== Bye==".
    // (1: the interrupted sleep failed.)
    EXPECT_TRUE(r.exitCode == 1 || r.out.ends_with("\n== Bye==\n")) << r.exitCode << r.out;
    EXPECT_NE(r.out.find("Sleep...\nInterrupted by Ctrl-C\n" + kError + kPrompt + "WexelMan "),
              std::string::npos)
        << r.out;

    run.input = "readw 0x80000 64\n";
    run.env = {{"WEXEL_PROBE", "sim:tovra2,hang_read_after=6"}};
    run.args = {"-target", "tovra2"};
    RunningProgram stuck(run);
    ASSERT_TRUE(stuck.WaitForOutput("Target initialized\n" + kPrompt, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stuck.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(stuck.OutputSoFar().find("Interrupted by Ctrl-C"), std::string::npos);
    stuck.Signal(SIGINT);
    ProgramResult ended = stuck.Wait();
    EXPECT_EQ(ended.exitCode, 130) << ended.out << ended.err;
    EXPECT_NE(ended.err.find("Ctrl-C twice: ending the program\n"), std::string::npos) << ended.err;
}

}  // namespace
