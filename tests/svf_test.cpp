// svf end to end: the real binary plays SVF files on the simulated board's
// JTAG chain (tovra2 between a 6-bit device nearer TDO and a 4-bit one
// nearer TDI, whose instruction 2 is a 32-bit register).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kChain = "sim:tovra2,chain=1234567f/6+@+4ba00477/4";
const std::string kBye = "== Bye==\n";

// Reads the ID codes, then writes and reads back the far device's register.
const std::string kGood =
    "! ID codes after a reset, nearest TDO last in the value\n"
    "TRST OFF;\n"
    "ENDIR IDLE;\n"
    "ENDDR IDLE;\n"
    "STATE RESET;\n"
    "STATE IDLE;\n"
    "FREQUENCY 1E6 HZ;\n"
    "SDR 96 TDI (0) TDO (4ba004770032b7e11234567f) MASK (ffffffffffffffffffffffff);\n"
    "HIR 14 TDI (3fff);  // the 6-bit device and the chip: BYPASS\n"
    "HDR 2 TDI (0);\n"
    "SIR 4 TDI (2);\n"
    "SDR 32 TDI (deadbeef);\n"
    "RUNTEST 100 TCK;\n"
    "SDR 32 TDI (00000000) TDO (deadbeef);\n"
    "RUNTEST IDLE 1.0E-3 SEC ENDSTATE IDLE;\n";

struct Played {
    ProgramResult result;
    std::string trace;
};

Played PlaySvf(const std::string& file, const std::vector<std::string>& before = {},
               const std::vector<std::string>& after = {}, const std::string& probe = kChain,
               const std::string& option = "") {
    TempDir dir;
    WriteFile(dir.File("f.svf"), file);
    ProgramRun run;
    run.args = {"--batch"};
    if (!option.empty()) {
        run.args.push_back(option);
    }
    run.args.insert(run.args.end(), before.begin(), before.end());
    run.args.insert(run.args.end(), {"-svf", "f.svf"});
    run.args.insert(run.args.end(), after.begin(), after.end());
    run.workDir = dir.path();
    run.env = {{"WEXEL_PROBE", probe}, {"WEXEL_TRACE", dir.File("trace.txt")}};
    Played p;
    p.result = RunProgram(run);
    p.trace = ReadFile(dir.File("trace.txt"));
    return p;
}

// The bits on the wire, worked out by hand: IR 18 bits, 14 ones then 2
// (0x3fff | 2 << 14 = 0x0bfff); DR 34 bits, two bypass zeros then
// 0xdeadbeef (0x37ab6fbbc); RUNTEST 100 TCK as clocks, 1 ms at 1 MHz as
// 1000 more.
TEST(SvfTest, PlaysAFileOnTheWholeChain) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "with the target connected" : "alone");
        const std::vector<std::string> before =
            connected ? std::vector<std::string>{"-target", "tovra2", "-writew", "0x80000", "7"}
                      : std::vector<std::string>{};
        const std::vector<std::string> after =
            connected ? std::vector<std::string>{"-readw", "0x80000", "1"}
                      : std::vector<std::string>{};
        Played p = PlaySvf(kGood, before, after);
        EXPECT_EQ(p.result.exitCode, 0) << p.result.out;
        EXPECT_NE(p.result.out.find("SVF \"f.svf\": 14 statements played, 2 TDO checks matched, "),
                  std::string::npos)
            << p.result.out;
        const std::string wire =
            p.trace.substr(p.trace.find("chain-padding none -> 0\n"), std::string::npos);
        EXPECT_NE(wire.find("set-clock 29 -> 0 hz=1000000\n"
                            "writeread DR 96 tdi=000000000000000000000000 end=RTI -> 0 "
                            "tdo=7f563412e1b732007704a04b\n"
                            "scan IR 18 tdi=ffbf00 end=RTI -> 0\n"
                            "scan DR 34 tdi=bcfbb67a03 end=RTI -> 0\n"
                            "idle-clocks 100 -> 0\n"
                            "writeread DR 34 tdi=0000000000 end=RTI -> 0 tdo=bcfbb67a03\n"
                            "idle-clocks 1000 -> 0\n"),
                  std::string::npos)
            << wire;
        if (connected) {
            // The clock, the padding and the debug port come back.
            EXPECT_NE(wire.find("set-clock 2 -> 0 hz=10000000\n"
                                "chain-padding ir=6+4 dr=1+1 ir-length=8 capture=1 -> 0\n"
                                "scan IR 8 tdi=99 end=RTI -> 0\n"),
                      std::string::npos)
                << wire;
            EXPECT_NE(p.result.out.find("00080000:07 00 00 00 \n"), std::string::npos)
                << p.result.out;
        }
    }
}

// The first fault stops the file: one line with its line number; the TAP
// is left in Run-Test/Idle, or Test-Logic-Reset when an end state says RESET.
TEST(SvfTest, FaultsStopAtTheirLine) {
    const std::string head = "ENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n";
    const struct {
        std::string file;
        std::string says;
        const char* settles;
    } rows[] = {
        {head + "SDR 96 TDI (0) TDO (4ba004770032b7e11234567e);\nSDR 8 TDI (0);\n",
         "line 4: TDO does not match in the SDR (96 bits): expected 0x4ba004770032b7e11234567e, "
         "read 0x4ba004770032b7e11234567f, mask 0xffffffffffffffffffffffff",
         "move-tap 6 tms=1f end=RTI"},
        {"ENDDR RESET;\nSTATE IDLE;\nSDR 32 TDI (0) TDO (1);\n",
         "line 3: TDO does not match in the SDR (32 bits): expected 0x00000001, read 0x1234567f, "
         "mask 0xffffffff",
         "move-tap 5 tms=1f end=TLR"},
        {head + "PIO (HLX);\n", "line 4: PIO is not played: the probe drives no parallel pins",
         "end=RTI"},
        {head + "PIOMAP (IN A);\n",
         "line 4: PIOMAP is not played: the probe drives no parallel pins", "end=RTI"},
        {head + "XSDRSIZE 8;\n", "line 4: 'XSDRSIZE' is not an SVF statement this program plays",
         "end=RTI"},
        {head + "RUNTEST 10 SCK;\n",
         "line 4: RUNTEST counts SCK, a system clock the probe does not have (give a time in SEC)",
         "end=RTI"},
        {head + "SIR 18 TDI (3zff);\n", "line 4: 'z' is not a hex digit, in the TDI value",
         "end=RTI"},
        {head + "SIR 4 TDI (1f);\n", "line 4: the TDI value has more bits than the length 4",
         "end=RTI"},
        {head + "SIR 18 TDI (3ffff)\nSDR 8 TDI (0);\n",
         "line 5: 'SDR' where the SIR of line 4 goes on with TDI, TDO, MASK, SMASK or ends (a "
         "missing ;?)",
         "end=RTI"},
        {head + "SDR 8 TDI (" + std::string(2 << 20, '0') + ");\n",
         "line 4: longer than 1048576 characters", "end=RTI"},
    };
    for (const auto& row : rows) {
        Played p = PlaySvf(row.file);
        EXPECT_EQ(AfterBanner(p.result.out),
                  "WEXEL Connected\nSVF \"f.svf\" " + row.says + "\n== Bye==\n");
        EXPECT_EQ(p.result.exitCode, 1);
        const size_t last = p.trace.rfind("move-tap");
        EXPECT_NE(p.trace.find(row.settles, last == std::string::npos ? 0 : last),
                  std::string::npos)
            << row.says << "\n"
            << p.trace;
    }
}

TEST(SvfTest, FilesAndProbesThatFail) {
    TempDir dir;
    ProgramRun run;
    run.input = "svf none.svf\nsvf\nsvf a b\n";
    run.workDir = dir.path();
    run.env = {{"WEXEL_PROBE", kChain}};
    // A FIFO is not read: nothing may wait on a writer that never comes.
    const bool fifo = !UnderWine() && mkfifo(dir.File("fifo").c_str(), 0600) == 0;
    if (fifo) {
        run.input += "svf fifo\n";
    }
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(AfterBanner(r.out),
              kPrompt + "Failed to open \"none.svf\"\n" + kError + kPrompt +
                  "argument is too few\n" + kError + kPrompt + "argument is too many\n" + kError +
                  kPrompt + (fifo ? "can not read file\n" + kError + kPrompt : "") + "\n" + kBye);

    // The probe stops answering at the file's first read (the open read two).
    Played p = PlaySvf(kGood, {}, {}, kChain + ",fail_read_after=2");
    EXPECT_NE(p.result.out.find("SVF \"f.svf\" line 8: the probe failed on the SDR\n"
                                "Error : Status Code(4) - USB I/O error: a transfer to or from "
                                "the probe failed (USB: "),
              std::string::npos)
        << p.result.out;
    EXPECT_EQ(p.result.exitCode, 1);
}

// A long file shows how far it got, unless --quiet.
TEST(SvfTest, LongFilesShowProgress) {
    std::string file;
    for (int i = 0; i < 5000; ++i) {
        file += "RUNTEST 1 TCK;  ! and a comment to make the line longer\n";
    }
    Played p = PlaySvf(file);
    EXPECT_EQ(p.result.exitCode, 0) << p.result.out;
    EXPECT_NE(p.result.out.find("SVF 50% (line 2501)\r"), std::string::npos);
    EXPECT_NE(p.result.out.find("SVF 100% (line 5001)\r\nSVF \"f.svf\": 5000 statements played"),
              std::string::npos);
    p = PlaySvf(file, {}, {}, kChain, "--quiet");
    EXPECT_EQ(p.result.out.find("SVF 50%"), std::string::npos);
}

TEST(SvfTest, CtrlCStopsAtTheNextStatement) {
    SKIP_UNDER_WINE("signals");
    TempDir dir;
    std::string file = "STATE IDLE;\n";
    for (int i = 0; i < 20; ++i) {
        file += "RUNTEST 1 SEC;\n";
    }
    WriteFile(dir.File("slow.svf"), file);
    ProgramRun run;
    run.args = {"--batch", "-svf", "slow.svf"};
    run.workDir = dir.path();
    run.env = {{"WEXEL_PROBE", kChain}};
    RunningProgram program(run);
    ASSERT_TRUE(program.WaitForOutput("WEXEL Connected", 20));
    program.Signal(SIGINT);
    ProgramResult r = program.Wait();
    // The signal may land before the first RUNTEST starts (line 1) or inside
    // one; either way the file stops there instead of sleeping on.
    EXPECT_TRUE(r.out.find("SVF \"slow.svf\" line 1: stopped by Ctrl-C\n") != std::string::npos ||
                r.out.find("SVF \"slow.svf\" line 2: stopped by Ctrl-C in the RUNTEST\n") !=
                    std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
