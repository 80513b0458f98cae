// A failing command says why the probe failed, one line before the failure
// line; succeeding commands print nothing more.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

TEST(FailureNoteTest, ProbeThatCannotBeOpenedSaysWhy) {
    const struct {
        const char* probe;
        const char* says;
    } cases[] = {
        {"sim:tovra2,no_device", "Error : no Wexel probe found\n"},
        {"sim:tovra2,foreign_first",
         "Error : the first USB device listed, \"Dual RS232-HS A\", is not a Wexel probe\n"},
        {"sim:tovra2,channel_b_only", "Error : no Wexel probe with a channel A was found\n"},
        {"sim:tovra2,device_type=2", "Error : the probe is not an FT2232H (device type 2)\n"},
        {"sim:tovra2,open_denied",
         "Error : Status Code(8) - No permission to open the USB device: install "
         "udev/60-wexel-probe.rules and replug the probe (USB: No permission to open the Wexel "
         "probe (simulated: the udev rule is missing))\n"},
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.input = "target tovra2\n";
        run.env = {{"WEXEL_PROBE", c.probe}};
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(AfterBanner(r.out),
                  kPrompt + "Failed to open target\n" + c.says + kError + kPrompt + "\n== Bye==\n")
            << c.probe;
    }
}

TEST(FailureNoteTest, UsbFailureMidCommandIsNamedOnce) {
    ProgramRun run;
    run.args = {"-target", "tovra2"};
    run.input = "readw 0x80000 1\nreadw 0x80000 4\nversion\n";
    // Connecting takes a fixed number of USB writes; the reads after it fail.
    run.env = {{"WEXEL_PROBE", "sim:tovra2,fail_read_after=3"}};
    ProgramResult r = RunProgram(run);
    const std::string out = AfterBanner(r.out);
    EXPECT_EQ(CountOf(out, "(USB: "), 2u) << out;
    size_t note = out.find("Error : Status Code(");
    ASSERT_NE(note, std::string::npos) << out;
    EXPECT_EQ(out.find(kError), out.find('\n', note) + 1) << out;
    // The command that succeeds afterwards prints only its own output.
    EXPECT_NE(out.find(kPrompt + "WexelMan "), std::string::npos) << out;
}

// filewrite's byte writes wait in the probe library's output buffer: a short
// file's go out at the end of the write, a long one's also each time 64 KiB
// have gathered. The board refuses every write holding a byte-mode write
// command (connecting sends none), so the first of them fails. The running
// command reports it and fails: no verify line, nothing in RAM.
TEST(FailureNoteTest, FailedHeldBackWriteFailsTheRunningCommand) {
    for (size_t size : {100, 100000}) {
        SCOPED_TRACE(size);
        TempDir dir;
        WriteFile(dir.File("image.bin"), std::string(size, 'Z'));
        ProgramRun run;
        run.workDir = dir.path();
        run.args = {"-target", "tovra2"};
        run.input = "filewrite 0x80000 image.bin\nreadw 0x80000 1\n";
        run.env = {{"WEXEL_PROBE", "sim:tovra2,fail_write_op=19"}};
        ProgramResult r = RunProgram(run);
        const std::string out = AfterBanner(r.out);
        EXPECT_NE(out.find(kPrompt + "file write...\nError : Status Code(4) - "), std::string::npos)
            << out;
        EXPECT_NE(out.find("(USB: simulated USB write failure)\n" + kError), std::string::npos)
            << out;
        EXPECT_EQ(out.find("verify OK"), std::string::npos) << out;
        EXPECT_NE(out.find("00080000:00 00 00 00 \n"), std::string::npos) << out;
    }
}

TEST(FailureNoteTest, ScriptLineFailureIsExplainedBeforeTheListStops) {
    TempDir dir;
    WriteFile(dir.File("s.txt"), "target tovra2\nversion\n");
    ProgramRun run;
    run.workDir = dir.path();
    run.input = "runscript s.txt\n";
    run.env = {{"WEXEL_PROBE", "sim:tovra2,no_device"}};
    ProgramResult r = RunProgram(run);
    EXPECT_NE(r.out.find("Failed to open target\nError : no Wexel probe found\n"
                         "Line 1 of \"s.txt\" failed\ncommand list stopped\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
