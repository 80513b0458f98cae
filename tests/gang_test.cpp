// Production runs end to end: several simulated probes (probes=N), the
// `--gang` option over them, the per-unit record and `unit_serial`.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/child_process.h"
#include "support/pattern.h"
#include "support/run_program.h"

namespace {

ProgramResult Wexel(std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {},
                    const std::string& workDir = "") {
    ProgramRun run;
    run.args = std::move(args);
    run.env = std::move(env);
    run.workDir = workDir;
    run.timeoutSeconds = 120;
    return RunProgram(run);
}

// Each probe of probes=N is listed; serial=SIMk keeps one, with its own keys.
TEST(GangTest, SimulatedProbesAreListedAndPicked) {
    ProgramResult r =
        Wexel({"--probe", "sim:tovra2,probes=3,SIM1.no_device", "--batch", "-probes"});
    EXPECT_EQ(AfterBanner(r.out),
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM0, location 0x1011\n"
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM2, location 0x1211\n"
              "== Bye==\n");
    EXPECT_EQ(r.exitCode, 0);

    r = Wexel({"--probe", "sim:tovra2,probes=4,serial=SIM2,SIM2.idcode=12345679", "--batch",
               "-probes", "-target", "tovra2"});
    EXPECT_EQ(AfterBanner(r.out).rfind(
                  "Wexel probe: \"Wexel JTAG Probe A\", serial SIM2, location 0x1211\n", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("12345679"), std::string::npos) << "board 2's own ID code: " << r.out;
    EXPECT_EQ(r.exitCode, 1);
}

// The libusb stand-in presents the N probes as N chips on the bus.
TEST(GangTest, StandInPresentsSeveralProbes) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    ProgramResult r = Wexel({"--batch", "-probes"}, {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                                                     {"WEXEL_USB_SIM", "tovra2,probes=2"}});
    EXPECT_EQ(AfterBanner(r.out),
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM0, location 0x0105\n"
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM1, location 0x0106\n"
              "== Bye==\n");
    EXPECT_EQ(r.exitCode, 0);
}

// Every line after the gang's banner up to the summary comes from a unit,
// with its serial; the summary's lines, in the order the serials are given.
struct GangOutput {
    std::vector<std::string> unitLines;  // without their prefix
    std::vector<std::string> serialOf;
    std::vector<std::string> summary;
    bool prefixed = true;
};

GangOutput SplitGang(const std::string& out) {
    GangOutput g;
    std::string rest = AfterBanner(out);
    const std::regex unit("\\[(SIM[0-9]+|WX[0-9]+)\\] (.*)");
    bool inSummary = false;
    for (size_t at = 0; at < rest.size();) {
        size_t eol = rest.find('\n', at);
        const std::string line = rest.substr(at, eol - at);
        at = eol == std::string::npos ? rest.size() : eol + 1;
        std::smatch m;
        if (line.rfind("== Gang of ", 0) == 0) {
            inSummary = true;
        }
        if (inSummary) {
            g.summary.push_back(line);
        } else if (std::regex_match(line, m, unit)) {
            g.serialOf.push_back(m[1]);
            g.unitLines.push_back(m[2]);
        } else {
            g.prefixed = false;
        }
    }
    return g;
}

// The lines one unit printed.
std::string LinesOf(const GangOutput& g, const std::string& serial) {
    std::string text;
    for (size_t i = 0; i < g.unitLines.size(); ++i) {
        if (g.serialOf[i] == serial) {
            text += g.unitLines[i] + "\n";
        }
    }
    return text;
}

// What sha256sum (coreutils) says of a file.
std::string Sha256sum(const std::string& path) {
    ProgramRun run;
    run.binary = "sha256sum";
    run.args = {path};
    return RunProgram(run).out.substr(0, 64);
}

// The record's lines, by probe serial.
std::map<std::string, nlohmann::json> RecordLines(const std::string& path) {
    std::map<std::string, nlohmann::json> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << line;
        if (j.is_object() && j["probe"].is_string()) {
            lines[j["probe"]] = j;
        }
    }
    return lines;
}

// Four units, the third with a flash that stays busy: it fails alone, with
// its cause in the summary; the other three are programmed, verified and
// numbered; the record has one line for each.
TEST(GangTest, FourUnitsOneFailing) {
    TempDir dir;
    const std::vector<uint8_t> image = Pattern(0x3000, 7);
    WriteFile(dir.File("fw.bin"), std::string(image.begin(), image.end()));
    WriteFile(dir.File("serials"), "500\n");
    ProgramResult r = Wexel(
        {"--gang", "--record", "units.jsonl", "--probe",
         "sim:tovra2,probes=4,SIM2.flash_busy=forever", "-target", "tovra2", "-load", "fw.bin",
         "0x10000", "-verify", "fw.bin", "0x10000", "-unit_serial", "0x7f000", "serials"},
        {}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    const GangOutput g = SplitGang(r.out);
    EXPECT_TRUE(g.prefixed) << r.out;
    for (const char* serial : {"SIM0", "SIM1", "SIM3"}) {
        const std::string lines = LinesOf(g, serial);
        SCOPED_TRACE(serial);
        EXPECT_NE(lines.find("Target(tovra2) Connected\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("0x00010000-0x00012fff flash: 3 sectors, 0 skipped, 0 erased, 3 "
                             "programmed\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("0x00010000-0x00012fff flash: OK\n"), std::string::npos) << lines;
        EXPECT_TRUE(lines.ends_with("== Bye==\n")) << lines;
    }
    const std::string failed = LinesOf(g, "SIM2");
    EXPECT_EQ(failed.find("flash: OK"), std::string::npos) << failed;
    ASSERT_EQ(g.summary.size(), 6u) << r.out;
    EXPECT_EQ(g.summary[0], "== Gang of 4: 3 succeeded, 1 failed, 0 incomplete");
    const std::regex ok("SIM[013]: succeeded in [0-9]+\\.[0-9]{3} s");
    for (size_t i : {1, 2, 4}) {
        EXPECT_TRUE(std::regex_match(g.summary[i], ok)) << g.summary[i];
        EXPECT_EQ(g.summary[i].substr(0, 4), "SIM" + std::to_string(i - 1));
    }
    EXPECT_TRUE(std::regex_match(
        g.summary[3],
        std::regex("SIM2: failed after [0-9.]+ s: Error : the bus refused the word read of "
                   "0x00010000-0x0001003f \\(acknowledgement 0,0; a good read answers 0,1\\)")))
        << g.summary[3];
    EXPECT_EQ(g.summary[5], "== Bye==");

    const std::map<std::string, nlohmann::json> record = RecordLines(dir.File("units.jsonl"));
    ASSERT_EQ(record.size(), 4u) << ReadFile(dir.File("units.jsonl"));
    EXPECT_EQ(CountOf(ReadFile(dir.File("units.jsonl")), "\n"), 4u);
    const std::string sha = Sha256sum(dir.File("fw.bin"));
    std::set<uint32_t> serials;
    for (const auto& [probe, line] : record) {
        SCOPED_TRACE(probe);
        EXPECT_TRUE(std::regex_match(std::string(line["time"]),
                                     std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5]"
                                                "[0-9]:[0-6][0-9]\\.[0-9]{3}Z")))
            << line["time"];
        EXPECT_EQ(line["target"], "tovra2");
        EXPECT_EQ(line["jtag_id"], "0x0032b7e1");
        EXPECT_EQ(line["flash_id"], "1c,30,13");
        ASSERT_EQ(line["images"].size(), 1u);
        EXPECT_EQ(line["images"][0]["file"], "fw.bin");
        EXPECT_EQ(line["images"][0]["sha256"], sha);
        EXPECT_GT(line["duration_s"].get<double>(), 0.0);
        if (probe == "SIM2") {
            EXPECT_EQ(line["result"], "failed");
            EXPECT_EQ(line["exit_status"], 1);
            EXPECT_EQ(
                std::string(line["cause"]).rfind("load fw.bin 0x10000: Error : the bus refused", 0),
                0u)
                << line["cause"];
            EXPECT_TRUE(line["unit_serial"].is_null());
            continue;
        }
        EXPECT_EQ(line["result"], "succeeded");
        EXPECT_TRUE(line["cause"].is_null());
        EXPECT_EQ(line["exit_status"], 0);
        EXPECT_EQ(line["images"][0]["regions"],
                  nlohmann::json::parse(R"([{"address":"0x00010000","size":12288,"memory":"flash",
                      "sectors":3,"skipped":0,"erased":0,"programmed":3}])"));
        serials.insert(line["unit_serial"].get<uint32_t>());
        EXPECT_EQ(line["unit_serial_at"]["address"], "0x0007f000");
    }
    EXPECT_EQ(serials, (std::set<uint32_t>{500, 501, 502})) << "the failed unit took none";
    EXPECT_EQ(ReadFile(dir.File("serials")), "503\n");

    r = Wexel({"--gang", "--probe", "sim:tovra2,probes=2", "-target", "tovra2", "-verify", "fw.bin",
               "0x10000"},
              {}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << "each unit is a board of its own: none was programmed";
}

// On the real USB path a probe this user may not open has no serial number
// to read: it is a failed unit named by its bus address.
// A unit's program that cannot run is a start that failed, with the
// system's reason (so the gang writes the unit's record line), not a unit
// that ran and failed.
TEST(GangTest, UnitProgramThatCannotRunFailsTheStart) {
    std::string why;
    EXPECT_EQ(ChildProcess::Start({"/nonexistent/wexelman", "--batch"}, &why), nullptr);
    EXPECT_EQ(why, std::strerror(ENOENT));
}

// Its record line the gang writes, since no unit process ran for it.
TEST(GangTest, ProbeThisUserMayNotOpenIsAFailedUnit) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    TempDir dir;
    const ProgramResult r = Wexel({"--gang", "--record", "units.jsonl", "-target", "tovra2"},
                                  {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                                   {"WEXEL_USB_SIM", "tovra2,probes=2,SIM1.open_denied"}},
                                  dir.path());
    EXPECT_EQ(r.exitCode, 1);
    const GangOutput g = SplitGang(r.out);
    ASSERT_EQ(g.summary.size(), 4u) << r.out;
    EXPECT_EQ(g.summary[0], "== Gang of 2: 1 succeeded, 1 failed, 0 incomplete");
    EXPECT_EQ(g.summary[1].rfind("SIM0: succeeded in ", 0), 0u);
    EXPECT_EQ(g.summary[2],
              "USB device 001/006: failed: this user may not open it: the udev rule is missing");
    const std::map<std::string, nlohmann::json> record = RecordLines(dir.File("units.jsonl"));
    ASSERT_EQ(record.size(), 2u) << ReadFile(dir.File("units.jsonl"));
    EXPECT_EQ(record.at("SIM0")["result"], "succeeded");
    const nlohmann::json& denied = record.at("USB device 001/006");
    EXPECT_EQ(denied["result"], "failed");
    EXPECT_EQ(denied["cause"], "this user may not open it: the udev rule is missing");
    EXPECT_TRUE(denied["exit_status"].is_null());
}

// A gang over the real USB path: libftdi1 over the stand-in's bus of three
// probes, the second unplugged in the middle of its load.
TEST(GangTest, ProbeUnpluggedFailsItsUnitAlone) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    TempDir dir;
    const std::vector<uint8_t> image = Pattern(0x8000, 9);
    WriteFile(dir.File("fw.bin"), std::string(image.begin(), image.end()));
    ProgramResult r = Wexel({"--gang", "-target", "tovra2", "-load", "fw.bin", "0"},
                            {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                             {"WEXEL_USB_SIM", "tovra2,probes=3,SIM1.unplug_after=60"}},
                            dir.path());
    EXPECT_EQ(r.exitCode, 1);
    const GangOutput g = SplitGang(r.out);
    EXPECT_TRUE(g.prefixed) << r.out;
    ASSERT_EQ(g.summary.size(), 5u) << r.out;
    EXPECT_EQ(g.summary[0], "== Gang of 3: 2 succeeded, 1 failed, 0 incomplete");
    EXPECT_EQ(g.summary[1].rfind("SIM0: succeeded in ", 0), 0u);
    EXPECT_EQ(g.summary[2].rfind("SIM1: failed after ", 0), 0u) << g.summary[2];
    EXPECT_NE(g.summary[2].find("USB"), std::string::npos) << g.summary[2];
    EXPECT_EQ(g.summary[3].rfind("SIM2: succeeded in ", 0), 0u);
}

// Ctrl-C reaches every unit, each stops at its next safe point, and the
// summary says which are incomplete. (Under wine the SIGINT becomes the
// console's Ctrl-C, which the gang passes on through each unit's event.)
TEST(GangTest, CtrlCStopsEveryUnit) {
    ProgramRun run;
    run.args = {"--gang",   "--probe", "sim:tovra2,probes=3", "-target", "tovra2",
                "-sleepms", "60000"};
    run.timeoutSeconds = 30;
    RunningProgram gang(run);
    for (const char* serial : {"SIM0", "SIM1", "SIM2"}) {
        ASSERT_TRUE(gang.WaitForOutput("[" + std::string(serial) + "] Sleep...\n", 20))
            << gang.OutputSoFar();
    }
    gang.Signal(SIGINT);
    const ProgramResult r = gang.Wait();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const GangOutput g = SplitGang(r.out);
    ASSERT_EQ(g.summary.size(), 5u) << r.out;
    EXPECT_EQ(g.summary[0], "== Gang of 3: 0 succeeded, 0 failed, 3 incomplete");
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(std::regex_match(
            g.summary[i],
            std::regex("SIM[0-2]: incomplete after [0-9.]+ s: interrupted by Ctrl-C")))
            << g.summary[i];
    }
    for (const char* serial : {"SIM0", "SIM1", "SIM2"}) {
        EXPECT_NE(LinesOf(g, serial).find("Sleep...\nInterrupted by Ctrl-C\n== Bye==\n"),
                  std::string::npos)
            << r.out;
    }
}

// A record file that cannot take the line (a full disk; here the file size
// limit, EFBIG): said on standard error, and the unit's result and exit
// status stand; the file keeps no half line.
TEST(GangTest, RecordThatCannotBeWrittenIsSaidAndTheResultStands) {
    SKIP_UNDER_WINE("ulimit");
    TempDir dir;
    ProgramRun run;
    run.binary = "sh";
    run.workDir = dir.path();
    const std::string wexel = std::string(WEXELMAN_BINARY) +
                              " --batch --record units.jsonl --probe sim:tovra2,serial=WX0042 "
                              "-target tovra2";
    run.args = {"-c", wexel + " && (trap '' XFSZ; ulimit -f 0; exec " + wexel +
                          " -readw 0x80000 1 2>&1) | cat"};
    const ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("--record units.jsonl: the unit's line could not be written: File too "
                         "large\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("00080000:"), std::string::npos) << "the unit's own lines: " << r.out;
    const std::string kept = ReadFile(dir.File("units.jsonl"));
    EXPECT_EQ(CountOf(kept, "\n"), 1u) << kept;
    EXPECT_EQ(nlohmann::json::parse(kept)["probe"], "WX0042");
}

// What makes no gang, or a gang of none: one line each.
TEST(GangTest, NoGangIsOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string out;  // after the banner
        std::string err;
        int status;
    } cases[] = {
        {{"--gang", "--probe", "sim:tovra2,no_device", "-target", "tovra2"},
         "No Wexel probe found\n",
         "",
         1},
        {{"--gang", "--probe", "sim:tovra2,foreign_first,probes=2,SIM1.no_device", "-probes"},
         "Not a Wexel probe: \"Dual RS232-HS A\", serial FT000001: not in the gang\n",
         "",
         0},
        {{"--gang", "--probe", "sim"}, "", "--gang needs the commands to run on each probe", 2},
        {{"--probe", "ftdi:serial=A", "--probe", "ftdi:serial=B", "-probes"},
         "",
         "option --probe is given twice",
         2},
        {{"--gang", "--probe", "ftdi:serial=A", "--probe", "sim", "-probes"},
         "",
         "option --probe given more than once takes ftdi:serial=S each time, not sim",
         2},
        {{"--gang", "--probe", "ftcjtag", "-probes"},
         "",
         "--gang takes the probes by serial number: --probe ftdi, ftdi:serial=S (repeated) or "
         "sim:...,probes=N, not ftcjtag",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
        const ProgramResult r = Wexel(c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(AfterBanner(r.out).rfind(c.out, 0), 0u) << r.out;
        }
    }
    const ProgramResult traced =
        Wexel({"--gang", "--probe", "sim", "-probes"}, {{"WEXEL_TRACE", "trace.txt"}});
    EXPECT_EQ(traced.exitCode, 2);
    EXPECT_EQ(traced.err,
              "--gang: WEXEL_TRACE would have every unit write the one file at once: trace a "
              "single run (--probe ftdi:serial=S) instead\n");
    // A probe this user may not open fails its unit, with the reason.
    const ProgramResult r =
        Wexel({"--gang", "--probe", "sim:tovra2,probes=2,SIM1.open_denied", "-target", "tovra2"});
    EXPECT_EQ(r.exitCode, 1);
    const GangOutput g = SplitGang(r.out);
    ASSERT_EQ(g.summary.size(), 4u) << r.out;
    EXPECT_EQ(g.summary[0], "== Gang of 2: 1 succeeded, 1 failed, 0 incomplete");
    EXPECT_NE(g.summary[2].find("udev"), std::string::npos) << g.summary[2];
}

}  // namespace
