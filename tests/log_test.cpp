// log against the simulated board's firmware log (logger=), and the
// firmware's C half against the host reader's layout.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "log/log_channel.h"
#include "support/free_port.h"
#include "support/run_program.h"

namespace {

// A loop at 0x80000 keeps the processor running (the connect leaves it
// halted; proc_resume starts it from there).
ProgramResult Log(const std::string& probe, const std::vector<std::string>& before,
                  const std::vector<std::string>& log, const std::string& input = "") {
    ProgramRun run;
    if (input.empty()) {
        run.args = {"--batch", "-target", "tovra2", "-writew", "0x80000", "0x1fff1fff",
                    "-proc_write_reg", "pc", "0x80000"};
        run.args.insert(run.args.end(), before.begin(), before.end());
        run.args.push_back("-proc_resume");
        run.args.push_back("-log");
        run.args.insert(run.args.end(), log.begin(), log.end());
    } else {
        run.input = input;
    }
    run.env = {{"WEXEL_PROBE", probe}};
    return RunProgram(run);
}

// What follows the "[log: control block ...]" line, up to the farewell.
std::string Logged(const std::string& out, const std::string& block = "0x00080100") {
    const std::string head = "[log: control block at " + block + "]\n";
    size_t at = out.find(head);
    size_t end = out.rfind("== Bye==");
    if (at == std::string::npos || end == std::string::npos) {
        return "(no log in: " + out + ")";
    }
    return out.substr(at + head.size(), end - at - head.size());
}

TEST(LogTest, WaitModeDeliversEveryLineInOrder) {
    // The up-channel's flags word (block + 16 + 16) set: the firmware waits.
    ProgramResult r = Log("sim:tovra2,cpu=halted,logger=80100:50000", {"-writew", "0x80120", "1"}, {"ram", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::istringstream lines(Logged(r.out));
    std::string line;
    uint64_t n = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line, "tick " + std::to_string(n)) << "line " << n;
        ++n;
    }
    EXPECT_GT(n, 1000u);
}

TEST(LogTest, DropModeSaysWhatWasLostAndShowsOnlyWholeLines) {
    ProgramResult r = Log("sim:tovra2,logger=80100:200000", {}, {"0x80100", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::istringstream lines(Logged(r.out));
    std::string line;
    uint64_t last = 0, ticks = 0, notes = 0;
    while (std::getline(lines, line)) {
        unsigned long long k = 0;
        unsigned bytes = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "tick %llu%c", &k, &tail) == 1) {
            EXPECT_TRUE(ticks == 0 || k > last) << line;
            last = k;
            ++ticks;
        } else if (std::sscanf(line.c_str(), "[log: %u bytes lost]%c", &bytes, &tail) == 1) {
            EXPECT_GT(bytes, 0u);
            ++notes;
        } else {
            ADD_FAILURE() << "garbage: " << line;
        }
    }
    EXPECT_GT(notes, 0u);
    EXPECT_GT(last + 1, ticks);  // some were lost
}

TEST(LogTest, TypedLinesComeBackFromTheDownChannelEscaped) {
    ProgramResult r = Log("sim:tovra2,logger=80100:10", {}, {},
                          "target tovra2\nwritew 0x80000 0x1fff1fff\nproc_write_reg pc 0x80000\n"
                          "proc_resume\nlog 0x80100 2\nhello\nbell \a here\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string logged = Logged(r.out, "0x00080100");
    EXPECT_NE(logged.find("got hello\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("got bell \\x07 here\n"), std::string::npos) << logged;
}

TEST(LogTest, WhereNothingIsFoundItSaysWhereItLooked) {
    struct Case {
        std::vector<std::string> log;
        std::string line;
    };
    const Case cases[] = {
        {{}, "no log control block in RAM 0x00080000-0x000fffff (magic \"WexelLog\" not found)\n"},
        {{"0x80200"}, "no log control block at 0x00080200 (magic \"WexelLog\" not there)\n"},
        {{"0x80202"}, "log: the control block's address 0x00080202 is not word-aligned\n"},
        {{"missing.elf"}, "Failed to open \"missing.elf\""},
    };
    for (const Case& c : cases) {
        ProgramResult r = Log("sim:tovra2", {}, c.log);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// log FILE: the block at the ELF file's wexel_log_cb, a symbol binutils put
// there; a file without it says so.
TEST(LogTest, AnElfFileNamesTheBlockBySymbol) {
    TempDir dir;
    ProgramRun copy;
    copy.binary = "sh";
    copy.workDir = dir.path();
    copy.args = {"-c",
                 "printf x > d.bin && objcopy -I binary -O elf32-little "
                 "--add-symbol wexel_log_cb=0x80100 d.bin fw.elf && "
                 "objcopy -I binary -O elf32-little d.bin bare.elf"};
    ASSERT_EQ(RunProgram(copy).exitCode, 0);
    ProgramResult r = Log("sim:tovra2,logger=80100:1000", {}, {dir.File("fw.elf"), "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Logged(r.out).rfind("tick 0\ntick 1\n", 0), 0u) << r.out;
    r = Log("sim:tovra2,logger=80100:1000", {}, {dir.File("bare.elf"), "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("no log control block in \"" + dir.File("bare.elf") +
                         "\": no symbol wexel_log_cb in its symbol table\n"),
              std::string::npos)
        << r.out;
}

// A probe that stops answering while the log runs: the cause, and the
// command fails.
TEST(LogTest, AUsbFaultWhileLoggingEndsItWithTheCause) {
    ProgramResult r = Log("sim:tovra2,logger=80100:1000,fail_read_after=60", {}, {"0x80100", "30"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("tick 0\n"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("USB I/O error"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(" failed\n"), std::string::npos) << r.out;
}

// gdb-multiarch shows the log while a continue runs: the processor runs
// from 0 through the erased flash (no-ops) to a breakpoint at the RAM's
// start, about 26 ms of its time, while the firmware writes 4000 lines a
// second; every line until the stop is on gdb's console.
TEST(LogTest, ContinueInGdbShowsTheTicks) {
    const uint16_t port = FreePort();
    ProgramRun run;
    run.args = {"--batch", "-target", "tovra2", "-pwr", "22", "0", "-gdbserver",
                std::to_string(port), "sh", "log=0x80100"};
    run.env = {{"WEXEL_PROBE", "sim:tovra2,cpu=halted,logger=80100:4000"}};
    RunningProgram server(run);
    ASSERT_TRUE(server.WaitForOutput("Waiting for GDB Connection", 20));
    ProgramRun gdb;
    gdb.binary = "timeout";
    gdb.args = {"60", "gdb-multiarch", "-nx", "-batch", "-ex", "set architecture sh",
                "-ex", "target remote 127.0.0.1:" + std::to_string(port),
                "-ex", "hbreak *0x80000", "-ex", "continue", "-ex", "p/x $pc", "-ex", "detach"};
    ProgramResult g = RunProgram(gdb);
    // gdb shows console output from the target on its standard error.
    const std::string shown = g.err;
    size_t at = shown.find("[log: control block at 0x00080100]\n");
    ASSERT_NE(at, std::string::npos) << g.out << g.err;
    for (int n = 0; n < 90; ++n) {
        const std::string line = "tick " + std::to_string(n) + "\n";
        const size_t found = shown.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << shown;
        at = found + line.size();
    }
    EXPECT_EQ(shown.find("lost"), std::string::npos) << shown;
    EXPECT_NE(g.out.find("Breakpoint 1, 0x00080000 in ?? ()"), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("$1 = 0x80000"), std::string::npos) << g.out;
    EXPECT_EQ(server.Wait().exitCode, 0);
}

// The C half's offsets and sizes, as its compiler lays them out, against the
// reader's constants.
TEST(LogTest, FirmwareHalfMatchesTheReadersLayout) {
    ProgramRun run;
    run.binary = WEXEL_LOG_C_TEST;
    ProgramResult r = RunProgram(run);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::map<std::string, std::string> got;
    std::istringstream lines(r.out);
    std::string key, rest;
    while (lines >> key && std::getline(lines, rest)) {
        got[key] = rest.substr(1);
    }
    const std::map<std::string, std::string> want = {
        {"magic0", "0"},
        {"magic1", "4"},
        {"up_count", std::to_string(kLogUpCountOffset)},
        {"down_count", std::to_string(kLogDownCountOffset)},
        {"channels", std::to_string(kLogChannelsOffset)},
        {"channel_size", std::to_string(kLogChannelSize)},
        {"buffer", std::to_string(kLogBufferField)},
        {"size", std::to_string(kLogSizeField)},
        {"write", std::to_string(kLogWriteField)},
        {"read", std::to_string(kLogReadField)},
        {"flags", std::to_string(kLogFlagsField)},
        {"dropped", std::to_string(kLogDroppedField)},
        {"magic_value", std::to_string(kLogMagic0) + " " + std::to_string(kLogMagic1)},
        {"wait_flag", std::to_string(kLogWaitFlag)},
    };
    EXPECT_EQ(got, want);
}

}  // namespace
