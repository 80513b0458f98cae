// A failing command says why the probe failed, one line before the failure
// line; succeeding commands print nothing more.
#include <gtest/gtest.h>

#include <fstream>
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
    run.env = {{"WEXEL_PROBE", "sim:tovra2,fail_read_after=6"}};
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

// Reads the bus refuses, and ranges past the top of the address space: the
// line before the failure line names the range or address and what the bus
// answered. RAM is 0x80000-0xfffff, nothing is mapped at 0x10000000; kolt's
// window from 0xffff0000 is reached through the debug unit.
TEST(FailureNoteTest, RefusedReadsNameTheAddressAndTheAnswer) {
    const std::string block = "Error : the bus refused the ";
    const std::string ack10 = " (acknowledgement 1,0; a good read answers 0,1)";
    const std::string ack11 = " (acknowledgement 1,1; a good read answers 0,1)";
    const std::string status2 =
        " through the debug unit (bus status 2; a completed access reads 1)";
    const struct {
        const char* probe;
        const char* line;
        std::string says;
    } cases[] = {
        {"sim:tovra2,bad_ack", "readw 0x80000 4",
         block + "word read of 0x00080000-0x0008000f" + ack11},
        {"sim:qm512,bad_ack", "readb 0x80000 40",
         block + "byte read of 0x00080000-0x0008000f" + ack11},
        {"sim:kolt,bad_ack", "fileread 0x80000 64 out.bin",
         block + "byte read of 0x00080000-0x0008000f" + ack11},
        {"sim:tovra2", "readw 0x10000000 4", block + "word read of 0x10000000-0x1000000f" + ack10},
        {"sim:tovra2", "reads 0x10000000 2", block + "byte read of 0x10000000-0x10000003" + ack10},
        // Past the end of RAM: the second chunk of the pipelined read.
        {"sim:fesk", "readw 0xfffc0 32", block + "word read of 0x00100000-0x0010003f" + ack10},
        {"sim:tovra2", "readb 0xfffffff0 16", block + "byte read of 0xfffffff0-0xffffffff" + ack10},
        {"sim:tovra2", "proc_readw 0x10000000 1", block + "word read at 0x10000000" + status2},
        {"sim:tovra2", "proc_readb 0xffffe 4", block + "byte read at 0x00100000" + status2},
        {"sim:qm512", "proc_writew 0x10000000 1", block + "word write at 0x10000000" + status2},
        {"sim:kolt", "proc_writes 0x10000000 1", block + "half-word write at 0x10000000" + status2},
        {"sim:tovra2", "readw 0xfffffffc 2",
         "range 0xfffffffc to 0x100000003 runs past the end of the 32-bit address space"},
        {"sim:kolt", "proc_readw 0xfffffffc 2",
         "range 0xfffffffc to 0x100000003 runs past the end of the 32-bit address space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string chip = std::string(c.probe).substr(4, std::string(c.probe).find(',') - 4);
        TempDir dir;
        ProgramRun run;
        run.workDir = dir.path();
        run.env = {{"WEXEL_PROBE", c.probe}};
        run.args = {"-target", chip};
        run.input = std::string(c.line) + "\n";
        std::string out = RunProgram(run).out;
        EXPECT_NE(out.find(kPrompt + c.says + "\n" + kError), std::string::npos) << out;
        EXPECT_FALSE(std::ifstream(dir.File("out.bin")).good());
        // As a program argument: the same line, then the prompt (no error line).
        std::string words = c.line;
        run.args.push_back("-" + words.substr(0, words.find(' ')));
        for (size_t at = words.find(' '); at != std::string::npos; at = words.find(' ', at + 1)) {
            run.args.push_back(words.substr(at + 1, words.find(' ', at + 1) - at - 1));
        }
        run.args.push_back("-exit");
        run.input = "";
        out = RunProgram(run).out;
        EXPECT_NE(out.find("Target initialized\n" + c.says + "\n" + kPrompt + "\n== Bye==\n"),
                  std::string::npos)
            << out;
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
