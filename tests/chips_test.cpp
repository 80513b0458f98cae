// qm512, fesk, kolt and the dummy end to end: the real binary on the
// simulated board, in tables across the chips where they behave alike (with
// tovra and tovra2 where every flash writer is meant).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kBye = kPrompt + "\n== Bye==\n";
const std::string kDumpHeader = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";

// What a successful `target NAME` prints, from the probe's line on.
std::string Connected(const std::string& name) {
    return "Target(" + name + ") Connected\nTarget initialized\n";
}

class ChipsBoardTest : public testing::Test {
protected:
    // Connects `target` on the simulated board `probe`, runs the typed lines
    // and returns everything after the connection lines.
    std::string Typed(const std::string& target, const std::string& probe,
                      const std::string& lines) {
        ProgramRun run;
        run.args = {"-target", target};
        run.input = lines;
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", probe}};
        last_ = RunProgram(run);
        EXPECT_EQ(last_.exitCode, StatusOfOutput(last_.out)) << last_.out << last_.err;
        const std::string out = AfterBanner(last_.out);
        const std::string connected = Connected(target);
        size_t at = out.find(connected);
        if (at == std::string::npos) {
            ADD_FAILURE() << "connection failed:\n" << out;
            return out;
        }
        return out.substr(at + connected.size());
    }

    TempDir dir_;
    ProgramResult last_;
};

TEST_F(ChipsBoardTest, TargetListShowsTheRegistryInOrder) {
    ProgramRun run;
    run.input = "targetlist\n";
    run.env = {{"WEXEL_PROBE", "sim"}};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(AfterBanner(r.out), kPrompt +
                                      "tovra -- 32bit High performance MCU\n"
                                      "qm512 -- QM512 SOC\n"
                                      "dummy -- Dummy , supports only Read/Write\n"
                                      "kolt -- KOLT ,VARN\n"
                                      "tovra2 -- tovra2 SOC\n"
                                      "fesk -- Ultra Low Power Sensor Network\n" +
                                      kBye);
}

// `target` without a name tries tovra, qm512, kolt, tovra2, fesk in that order and
// never the dummy (which would connect to any chip): each try opens the probe
// once, so the count of opens shows where probing stopped.
TEST_F(ChipsBoardTest, ProbingFindsEachChipByItsIdCode) {
    struct Row {
        const char* probe;
        const char* found;  // nullptr: no target matches
        size_t opens;
    };
    const Row rows[] = {
        {"sim:tovra", "tovra", 1}, {"sim:qm512", "qm512", 2},
        {"sim:kolt", "kolt", 3},   {"sim:tovra2", "tovra2", 4},
        {"sim:fesk", "fesk", 5},   {"sim:kolt,idcode=12345678", nullptr, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.probe);
        ProgramRun run;
        run.args = {"-target"};
        run.env = {{"WEXEL_PROBE", row.probe}};
        ProgramResult r = RunProgram(run);
        const std::string out = AfterBanner(r.out);
        EXPECT_EQ(CountOf(out, "WEXEL Connected\n"), row.opens) << out;
        EXPECT_EQ(out.find("Target(dummy)"), std::string::npos);
        if (row.found != nullptr) {
            EXPECT_NE(out.find(Connected(row.found) + kBye), std::string::npos) << out;
        } else {
            // The mismatches are the whole story: no note of the tidy-up Close
            // on a probe the failed Open had closed already.
            EXPECT_NE(out.find("Device ID is not match\n"
                               "JTAG ID read 0x12345678, the target expects 0x0020b7e1\n"
                               "Not supported Target \n" +
                               kBye),
                      std::string::npos)
                << out;
        }
    }
    // fesk and kolt print the ID only when it does not match; tovra and qm512 always.
    ProgramRun run;
    run.args = {"-target"};
    run.env = {{"WEXEL_PROBE", "sim:fesk"}};
    const std::string out = AfterBanner(RunProgram(run).out);
    EXPECT_EQ(CountOf(out, "JTAG Device ID(20b7e1)"), 4u) << out;
    EXPECT_EQ(CountOf(out, "Device ID is not match\n"), 4u);

    // Without a probe the reason is still named once, after the refusal.
    run.env = {{"WEXEL_PROBE", "sim:kolt,no_device"}};
    EXPECT_EQ(AfterBanner(RunProgram(run).out),
              "checking target...\nNot supported Target \nError : no Wexel probe found\n" + kBye);
}

// qm512 and fesk swap the port's last two ID bytes: 1c 16 30 is a 4 MiB part.
TEST_F(ChipsBoardTest, SwappedFlashIdOnQm512AndFesk) {
    for (const char* chip : {"qm512", "fesk"}) {
        SCOPED_TRACE(chip);
        EXPECT_EQ(Typed(chip, std::string("sim:") + chip + ",flash=1c1630", "flash_init\n"),
                  kPrompt +
                      "===== Flash controller init=======\n"
                      "*(unsigned int*)0x30000000=00000000\n"
                      "*(unsigned int*)0x30000000=0x000102\n"
                      "*(unsigned int*)0x30000004=00000000\n"
                      "Flash ID(1c,30,16)\n"
                      "Sector Size:0x1000, Block Size:0x10000, Memory Size:0x400000 \n\n" +
                      kBye);
    }
}

// systeminit: qm512 runs at divisor 4 (6000 kHz) before the flash init; fesk
// and kolt keep the 3000 kHz they connected at; the dummy does nothing. Then
// jtagspeed sets the clock on each.
TEST_F(ChipsBoardTest, SystemInitClocks) {
    struct Row {
        const char* target;
        const char* probe;
        std::string output;
    };
    const Row rows[] = {
        {"qm512", "sim:qm512", "Jtag Frequency : 6000 kHz\n===== Flash controller init=======\n"},
        {"fesk", "sim:fesk", "===== Flash controller init=======\n"},
        {"kolt", "sim:kolt", "======== Flash Initialize =======\n"},
        {"dummy", "sim:kolt", kPrompt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const std::string out = Typed(row.target, row.probe, "systeminit\njtagspeed 9\n");
        EXPECT_EQ(out.rfind(kPrompt + row.output, 0), 0u) << out;
        EXPECT_EQ(CountOf(out, "Jtag Frequency"), row.output.find("Jtag") == 0 ? 2u : 1u);
        EXPECT_EQ(out.find(kError), std::string::npos) << out;
        // jtagspeed 9 is 30 MHz / 10 on every target.
        EXPECT_NE(out.find(kPrompt + "Jtag Frequency : 3000 kHz\n" + kBye), std::string::npos);
    }
}

// qm512 steps and resumes off the instruction breakpoint it stopped at; with
// the stop status still set but no breakpoint at the PC, both fail and say
// how to get on.
TEST_F(ChipsBoardTest, Qm512StepAndResumeSkipTheBreakpoint) {
    const std::string toBreakpoint =
        "proc_write_reg 22 0x80000\nproc_ibreak 0x80010 1\nproc_resume\nreadw 0x80000 64\n";
    std::string out =
        Typed("qm512", "sim:qm512,cpu=halted",
              toBreakpoint + "proc_read_reg 22\nproc_si\nproc_read_reg 22\nproc_read_reg 255\n");
    EXPECT_NE(out.find(kPrompt + "REGISTER(22),00080010\t\n" + kPrompt + kPrompt +
                       "REGISTER(22),00080012\t\n" + kPrompt + "REGISTER(255),00004000\t\n"),
              std::string::npos)
        << out;

    out = Typed("qm512", "sim:qm512,cpu=halted",
                toBreakpoint + "proc_resume\nreadw 0x80000 64\nproc_stop\nproc_read_reg 255\n");
    EXPECT_EQ(out.find(kError), std::string::npos) << out;
    EXPECT_NE(out.find("REGISTER(255),00004000\t\n"), std::string::npos) << out;  // stopped by us

    out = Typed("qm512", "sim:qm512,cpu=halted",
                toBreakpoint +
                    "proc_write_reg 22 0x80020\nproc_si\nproc_resume\n"
                    "proc_read_reg 22\nproc_read_reg 255\n");
    const std::string stuck =
        "Stopped by an instruction breakpoint that is no longer set: set one at 0x00080020 to "
        "step or resume past it\n";
    EXPECT_NE(out.find(kPrompt + kPrompt + stuck + kError + kPrompt + stuck + kError + kPrompt +
                       "REGISTER(22),00080020\t\n" + kPrompt + "REGISTER(255),00006008\t\n"),
              std::string::npos)
        << out;
}

// kolt's top 64 KiB answer only through the debug unit; a read that starts
// below it goes out as bus frames, which do not reach it.
TEST_F(ChipsBoardTest, KoltDebugUnitWindow) {
    const std::string out =
        Typed("kolt", "sim:kolt",
              "writew 0xFFFF0000 0x11223344\nwriteb 0xFFFF0005 0xab\nreadw 0xFFFF0000 4\n"
              "readw 0xFFFEFFFC 2\nreadb 0xFFFFFFFF 1\n");
    EXPECT_EQ(out, kPrompt + kPrompt + kPrompt + kDumpHeader +
                       "FFFF0000:44 33 22 11 00 AB 00 00 00 00 00 00 00 00 00 00 \n" + kPrompt +
                       "Error : the bus refused the word read of 0xfffefffc-0xffff0003 "
                       "(acknowledgement 1,0; a good read answers 0,1)\n" +
                       kError + kPrompt + kDumpHeader + "FFFFFFF0:" + std::string(45, ' ') +
                       "00 \n" + kBye);
}

// The dummy opens any chip that answers an ID code, prints it, and connects
// without halting; bus memory and host files work on the second- and
// third-generation chips, while flash and run control fail.
TEST_F(ChipsBoardTest, DummyOnAnyChip) {
    struct Row {
        const char* probe;
        const char* idLine;
        bool busFrames;  // the chip's debug port answers the bus frames
    };
    const Row rows[] = {
        {"sim:tovra", "JTAG Device ID(22b7e1):version(0),PartNum(22),M-ID(b7e),JTAG(1)\r\n", false},
        {"sim:tovra2", "JTAG Device ID(32b7e1):version(0),PartNum(32),M-ID(b7e),JTAG(1)\r\n", true},
        {"sim:qm512", "JTAG Device ID(2db7e1):version(0),PartNum(2d),M-ID(b7e),JTAG(1)\r\n", true},
        {"sim:fesk", "JTAG Device ID(20b7e1):version(0),PartNum(20),M-ID(b7e),JTAG(1)\r\n", true},
        {"sim:kolt", "JTAG Device ID(2cb7e1):version(0),PartNum(2c),M-ID(b7e),JTAG(1)\r\n", true},
        {"sim:kolt,idcode=12345678",
         "JTAG Device ID(12345678):version(1),PartNum(234),M-ID(567),JTAG(8)\r\n", true},
    };
    std::string image;
    for (int i = 0; i < 300; ++i) {
        image += static_cast<char>(i * 5 + 1);
    }
    WriteFile(dir_.File("in.bin"), image);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.probe);
        const std::string out =
            Typed("dummy", row.probe,
                  "proc_stop\nproc_si\nproc_resume\nproc_read_reg 22\nproc_ibreak 0x80000 1\n"
                  "flash_init\nflash_eraseall\nsysteminit\n");
        EXPECT_NE(AfterBanner(last_.out).find("Jtag Frequency : 3000 kHz\n" +
                                              std::string(row.idLine) + Connected("dummy")),
                  std::string::npos)
            << last_.out;
        EXPECT_EQ(CountOf(out, kError), 7u) << out;
        EXPECT_EQ(out.find("Flash controller init"), std::string::npos);
        if (!row.busFrames) {
            continue;
        }
        EXPECT_EQ(Typed("dummy", row.probe,
                        "writew 0x80000 0x12345678\nwriteb 0x80001 0xab\nreadw 0x80000 1\n"
                        "filewrite 0x80100 in.bin\nfileread 0x80100 300 out.bin\n"),
                  kPrompt + kPrompt + kPrompt + kDumpHeader + "00080000:78 AB 34 12 \n" + kPrompt +
                      "file write...\nverify OK\n" + kPrompt + "\"out.bin\" was created\n" + kBye);
        EXPECT_EQ(ReadFile(dir_.File("out.bin")), image);
    }
}

// One programming run per chip from the program arguments, read back and
// compared with the image.
TEST_F(ChipsBoardTest, ProgramsAndReadsBackEveryChip) {
    std::string image(40 * 1024 + 3, '\0');
    uint32_t x = 777;
    for (char& c : image) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    WriteFile(dir_.File("image.bin"), image);
    const std::string size = std::to_string(image.size());
    for (const char* chip : {"qm512", "fesk", "kolt", "tovra2"}) {
        SCOPED_TRACE(chip);
        std::remove(dir_.File("out.bin").c_str());
        ProgramRun run;
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", std::string("sim:") + chip}};
        run.args = {"-target", chip, "-flash_filewrite", "0",    "image.bin", "-flash_fileread",
                    "0",       size, "out.bin",          "-exit"};
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Erase verify==> OK\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("100% ( " + size + "/" + size + ") \r\n"), std::string::npos);
        EXPECT_NE(r.out.find("Data verify==>OK\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"out.bin\" was created\n== Bye==\n"), std::string::npos);
        EXPECT_EQ(ReadFile(dir_.File("out.bin")), image);
    }
}

// A programming pass that a USB failure cuts short prints no rate, only how
// far it got; whatever the fault's moment (a spread over the erase, the pass
// and the read-back, and one beyond the command), the time line is followed by exactly one of the
// two, the rate only for a pass that went all the way, and the failure names the USB cause (not a
// busy flash's refused poll before it).
TEST_F(ChipsBoardTest, IncompletePassesSayHowFarTheyGotInsteadOfARate) {
    std::string image(64 * 1024, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 131 + (i >> 8));
    }
    WriteFile(dir_.File("img.bin"), image);
    const std::string cut = "\tprogramming pass did not complete: it failed after ";
    for (const char* chip : {"tovra2", "kolt", "tovra"}) {
        int complete = 0, incomplete = 0;
        for (int writes : {70, 100, 130, 160, 190, 1000}) {
            SCOPED_TRACE(std::string(chip) + ",fail_write_after=" + std::to_string(writes));
            std::string out = Typed(
                chip, std::string("sim:") + chip + ",fail_write_after=" + std::to_string(writes),
                "flash_filewrite 0 img.bin\n");
            const size_t error = out.find(kError);
            if (error != std::string::npos) {
                const size_t line = out.rfind('\n', error - 2) + 1;
                EXPECT_NE(out.substr(line, error - line).find("simulated USB write failure"),
                          std::string::npos)
                    << out;
            }
            const size_t time = out.find("flash programming time:");
            if (time == std::string::npos) {
                continue;  // the fault came before the pass
            }
            const std::string after = out.substr(out.find('\n', time) + 1);
            const bool rate = after.rfind("\t", 0) == 0 &&
                              after.find(" sec for 64Kbyte, ") == after.find(" sec for ");
            if (after.rfind(cut, 0) == 0) {
                ++incomplete;
                unsigned done = 0, total = 0;
                EXPECT_EQ(
                    std::sscanf(after.c_str() + cut.size(), "%u of %u bytes\n", &done, &total), 2);
                EXPECT_LT(done, total);
                EXPECT_EQ(total, image.size());
                EXPECT_EQ(after.find(" BPS"), std::string::npos) << out;
                EXPECT_NE(after.find("Data verify==>Error\n"), std::string::npos) << out;
            } else {
                ++complete;
                EXPECT_TRUE(rate) << out;
                EXPECT_NE(after.find(" BPS\n"), std::string::npos) << out;
            }
        }
        EXPECT_GE(incomplete, 1) << chip;
        EXPECT_GE(complete, 1) << chip;
    }
}

// Ctrl-C during the pass: the time line, then how far it got, no rate.
TEST_F(ChipsBoardTest, PassStoppedByCtrlCSaysHowFarItGot) {
    SKIP_UNDER_WINE("Ctrl-C through wine's console handler is tested in windows_test");
    const struct {
        const char* chip;
        const char* probe;
        const char* started;
        size_t bytes;
    } cases[] = {
        {"tovra2", "sim:tovra2,flash=1c3014", "Flash Writting...\n", 1024 * 1024},
        {"tovra", "sim:tovra,flash=1c4f", "flash write start :\n", 512 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        WriteFile(dir_.File("img.bin"), std::string(c.bytes, '\x5a'));
        ProgramRun run;
        run.args = {"-target", c.chip};
        run.input = "flash_filewrite 0 img.bin\nversion\n";
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", c.probe}};
        RunningProgram program(run);
        ASSERT_TRUE(program.WaitForOutput(c.started, 30)) << program.OutputSoFar();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        program.Signal(SIGINT);
        const ProgramResult r = program.Wait();
        const std::string cut = "\tprogramming pass did not complete: it failed after ";
        const size_t at = r.out.find(cut);
        ASSERT_NE(at, std::string::npos) << r.out;
        unsigned done = 0, total = 0;
        EXPECT_EQ(std::sscanf(r.out.c_str() + at + cut.size(), "%u of %u bytes", &done, &total), 2);
        EXPECT_LT(done, total);
        EXPECT_EQ(total, c.bytes);
        EXPECT_EQ(r.out.find(" BPS"), std::string::npos) << r.out;
        // The read-back is refused as well ("jtag write error" on the tovra);
        // the prompt takes the next line.
        EXPECT_NE(r.out.find("Data verify==>Error\n", at), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Interrupted by Ctrl-C\n" + kError + kPrompt + "WexelMan ", at),
                  std::string::npos)
            << r.out;
    }
}

// A board that does not keep what was written is never reported programmed,
// and a flash or controller that never finishes fails the command in bounded
// time with one line saying so.
TEST_F(ChipsBoardTest, FlashFailuresAreReported) {
    WriteFile(dir_.File("img.bin"), std::string(256, '\0'));
    for (const char* chip : {"qm512", "fesk", "kolt"}) {
        SCOPED_TRACE(chip);
        const std::string sim = std::string("sim:") + chip;
        std::string out = Typed(chip, sim + ",program_us=5000", "flash_filewrite 0 img.bin\n");
        EXPECT_NE(out.find("Data verify==>Error\nError : the bus refused the word read of "
                           "0x00000000-0x0000003f (acknowledgement 0,0; a good read answers "
                           "0,1)\n" +
                           kError),
                  std::string::npos)
            << out;

        out = Typed(chip, sim + ",flash_busy=forever", "flash_erase 0 1\n");
        EXPECT_NE(out.find("0 sector erase..\nFlash did not become ready\n" + kError + kBye),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(Typed("kolt", "sim:kolt,kolt_xfer_us=100000000", "flash_init\nflash_erase 0 1\n"),
              kPrompt +
                  "======== Flash Initialize =======\n"
                  "*(unsigned int*)0xf0000800=00000000\n"
                  "Flash controller did not finish the ID byte transfer\n" +
                  kError + kPrompt +
                  "======== Flash Initialize =======\n"
                  "*(unsigned int*)0xf0000800=00000000\n"
                  "Flash controller did not finish the ID byte transfer\n"
                  "Failed to check flash memory\n" +
                  kError + kBye);
}

// An erase of sectors past the end of the flash is refused at once on every
// chip, before anything is erased (the tovra used to wait for an erase that
// never starts until its 150 s bound), and the next command works.
TEST_F(ChipsBoardTest, EraseBeyondTheFlashIsRefusedAtOnceOnEveryChip) {
    const struct {
        const char* chip;
        const char* line;
        const char* says;
    } rows[] = {
        {"tovra", "flash_erase 8 1", "Sectors 8 to 8 are beyond the end of the flash (8 sectors)"},
        {"tovra", "flash_erase 7 2", "Sectors 7 to 8 are beyond the end of the flash (8 sectors)"},
        {"tovra", "flash_erase 4294967295 1",
         "Sectors 4294967295 to 4294967295 are beyond the end of the flash (8 sectors)"},
        {"tovra2", "flash_erase 128 1",
         "Sectors 128 to 128 are beyond the end of the flash (128 sectors)"},
        {"qm512", "flash_erase 100 100",
         "Sectors 100 to 199 are beyond the end of the flash (128 sectors)"},
        {"kolt", "flash_erase 128 1",
         "Sectors 128 to 128 are beyond the end of the flash (128 sectors)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.chip) + ": " + row.line);
        const std::string out =
            Typed(row.chip, std::string("sim:") + row.chip, std::string(row.line) + "\nreadw 0 1\n");
        EXPECT_NE(out.find(std::string(row.says) + "\n" + kError + kPrompt), std::string::npos)
            << out;
        EXPECT_EQ(out.find("erase.."), std::string::npos) << out;  // nothing was erased
        EXPECT_EQ(out.find("Erase Sector"), std::string::npos) << out;
        EXPECT_NE(out.find("00000000:"), std::string::npos) << out;
    }
}

// A program in flash at the reset address: r1 = the word at 0x40 (0x80100),
// then count r2 up and store it at [r1] for ever.
//   0: addi r3,0x40   2: ldw r1,[r3]   4: addi r2,1   6: stw r2,[r1]   8: bra 4
std::string ResetProgram() {
    std::string image = std::string("\x40\x43\x13\x20\x01\x42\x21\x30\xfd\x1f", 10);
    image.resize(0x40, '\0');
    return image + std::string("\x00\x01\x08\x00", 4);
}

// load halts a processor that runs before it changes the flash, and leaves
// it halted (r2 no longer counts); reset then runs the new image (it counts
// into RAM), reset halt holds it at its reset address with the registers
// cleared. The tovra has no reset and says so.
TEST_F(ChipsBoardTest, LoadHaltsARunningProcessorAndResetRunsTheNewImage) {
    WriteFile(dir_.File("prog.bin"), ResetProgram());
    const std::string halted =
        "The processor was running: halted it before changing the flash (reset starts the new "
        "image)\n";
    for (const char* chip : {"tovra2", "qm512", "fesk", "kolt", "tovra"}) {
        SCOPED_TRACE(chip);
        const bool resets = std::string(chip) != "tovra";
        // 80000: addi r2,1   80002: bra 80000
        const std::string out =
            Typed(chip, std::string("sim:") + chip,
                  "writew 0x80000 0x1ffe4201\nrunat 0x80000\nload prog.bin 0\n"
                  "proc_read_reg 2\nreadw 0x80100 1\nproc_read_reg 2\n"
                  "reset\nproc_read_reg 2\nreadw 0x80100 1\n"
                  "reset halt\nproc_read_reg 22\nproc_read_reg 2\nproc_si\nproc_read_reg 22\n"
                  "load prog.bin 0\n");
        EXPECT_EQ(CountOf(out, halted), 1u) << out;  // the second load changes nothing
        const size_t at = out.find(halted);
        ASSERT_NE(at, std::string::npos) << out;
        // Halted: r2 reads the same before and after a bus read.
        std::vector<std::string> regs;
        for (size_t r = out.find("REGISTER(", at); r != std::string::npos;
             r = out.find("REGISTER(", r + 1)) {
            regs.push_back(out.substr(r, out.find('\t', r) - r));
        }
        ASSERT_GE(regs.size(), 2u) << out;
        EXPECT_EQ(regs[0], regs[1]) << out;
        EXPECT_NE(regs[0], "REGISTER(2),00000000") << out;  // it had counted
        if (resets) {
            ASSERT_EQ(regs.size(), 6u) << out;
            EXPECT_NE(regs[2], regs[1]) << out;  // counting again from the image
            const size_t reset = out.find(regs[2]);
            EXPECT_EQ(out.find("00080100:00 00 00 00 \n", reset), std::string::npos) << out;
            EXPECT_NE(out.find("00080100:", reset), std::string::npos) << out;
            EXPECT_EQ(regs[3], "REGISTER(22),00000000") << out;
            EXPECT_EQ(regs[4], "REGISTER(2),00000000") << out;
            // The qm512 passes a stop at a breakpoint slot only through that
            // slot, given back after the reset: its step says so.
            EXPECT_EQ(regs[5], std::string(chip) == "qm512" ? "REGISTER(22),00000000"
                                                            : "REGISTER(22),00000002")
                << out;
        } else {
            EXPECT_EQ(CountOf(out, "Not support \"Reset\" for tovra\n" + kError), 2u) << out;
        }
    }
}

}  // namespace
