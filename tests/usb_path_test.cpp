// The real USB path end to end: the real binary with WEXEL_PROBE unset, so
// FtdiUsbLink and Debian's libftdi1 run on top of the libusb stand-in (the
// simulated board's FT2232H behind a simulated bus, see src/sim/README.md).
// The stand-in is loaded only into the processes these tests start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "support/run_program.h"
#include "support/tshark.h"

namespace {

const std::string kConnect =
    "WEXEL Connected\n"
    "Jtag Frequency : 10000 kHz\n"
    "JTAG Device ID(32b7e1):version(0),PartNum(32),M-ID(b7e),JTAG(1)\r\n"
    "Target(tovra2) Connected\n"
    "Target initialized\n";

ProgramResult RunOnStandIn(const std::string& settings, const std::string& input,
                           const std::string& workDir = "",
                           std::vector<std::string> args = {"-target", "tovra2"}) {
    ProgramRun run;
    run.args = std::move(args);
    run.input = input;
    run.workDir = workDir;
    run.timeoutSeconds = 30;
    run.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR}, {"WEXEL_USB_SIM", settings}};
    return RunProgram(run);
}

std::string Pseudorandom(size_t n) {
    std::string data(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

TEST(UsbPathTest, ConnectsReadsWritesAndProgramsTheFlashThroughLibftdi) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    TempDir dir;
    const std::string image = Pseudorandom(3 * 4096 + 100);
    WriteFile(dir.File("img.bin"), image);
    ProgramResult r = RunOnStandIn("tovra2,pcap=" + dir.File("session.pcap"),
                                   "writew 0x80000 0x12345678\nreadw 0x80000 1\n"
                                   "flash_filewrite 0 img.bin\nflash_fileread 0 12388 back.bin\n",
                                   dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(kConnect + kPrompt + kPrompt), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00080000:78 56 34 12 \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Erase verify==> OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Data verify==>OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"back.bin\" was created\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir.File("back.bin")), image);
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

// The capture read back by Wireshark's own USB, FTDI and MPSSE dissectors:
// our command stream and the chip's framed answers, decoded by code nobody
// here wrote.
TEST(UsbPathTest, SessionCaptureDecodesInWireshark) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    TempDir dir;
    const std::string pcap = dir.File("s.pcap");
    WriteFile(dir.File("img.bin"), Pseudorandom(1024));
    ProgramResult r = RunOnStandIn("tovra2,pcap=" + pcap,
                                   "readw 0x80000 1\nflash_filewrite 0 img.bin\n", dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_NE(r.out.find("Data verify==>OK\n"), std::string::npos) << r.out;
    ASSERT_FALSE(Tshark("-v").empty()) << "tshark is missing: scripts/lib.sh installs it";
    const std::string file = "-r " + pcap;

    // The enumeration: an FT2232H with the probe's strings.
    EXPECT_EQ(Tshark(file + " -Y usb.idVendor -T fields -e usb.idVendor -e usb.idProduct "
                            "-e usb.bcdDevice"),
              "0x0403\t0x6010\t0x0700\n");
    EXPECT_NE(Tshark(file + " -Y usb.bString -T fields -e usb.bString").find("Wexel JTAG Probe\n"),
              std::string::npos);
    // Set-up requests: MPSSE mode (0x0B, mode 2, TCK/TDI/TMS outputs), the
    // latency timer set to 50 and then 16 ms.
    EXPECT_NE(Tshark(file + " -Y \"ftdi-ft.bRequest == 11 && ftdi-ft.hValue == 2\" -T fields "
                            "-e ftdi-ft.lValue")
                  .find("0x0b\n"),
              std::string::npos);
    EXPECT_EQ(Tshark(file + " -Y \"ftdi-ft.bRequest == 9\" -T fields -e ftdi-ft.lValue"),
              "50\n16\n");
    // The sync check: AA and AB come back as "bad command" answers, which
    // the dissector finds only when the status bytes were framed right.
    EXPECT_EQ(Tshark(file + " -Y ftdi-mpsse.bad_command.command -T fields "
                            "-e ftdi-mpsse.bad_command.command"),
              "0xaa\n0xab\n");
    // The ID code read (mpsse.md's scan: 3 whole bytes, 7 bits, the last bit
    // with TMS): e1 b7 32, then the bit-mode bytes of a 0 top byte.
    const std::string responses = Tshark(file +
                                         " -Y ftdi-mpsse.response -T fields "
                                         "-e ftdi-mpsse.response");
    EXPECT_NE(responses.find("e1b732,00,00\n"), std::string::npos) << responses;
    // Every command of the session, flash programming included, is one the
    // dissector knows and one we mean to send; nothing is malformed or
    // flagged.
    std::set<std::string> opcodes;
    std::string list = Tshark(file + " -Y ftdi-mpsse.command -T fields -e ftdi-mpsse.command");
    for (char& c : list) {
        c = c == ',' ? '\n' : c;
    }
    for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
        opcodes.insert(list.substr(at, end - at));
    }
    const std::set<std::string> ours = {"0x19", "0x1b", "0x28", "0x2a", "0x39", "0x3b",
                                        "0x4b", "0x6b", "0x80", "0x82", "0x85", "0x86",
                                        "0x87", "0x8a", "0x8d", "0x97", "0xaa", "0xab"};
    for (const std::string& op : opcodes) {
        EXPECT_EQ(ours.count(op), 1u) << op;
    }
    EXPECT_EQ(Tshark(file + " -Y \"_ws.malformed || _ws.expert.severity >= 0x00600000\""), "");
}

// Each fault gives one clear line and never a hang. Faults that strike
// after the connection hit the flash programming that follows a read.
TEST(UsbPathTest, FaultsAnswerWithOneClearLine) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    struct Case {
        const char* settings;
        bool connects;
        std::string note;  // what the one "Error : " line holds; empty: no failure
    };
    const std::string io =
        "Error : Status Code(4) - USB I/O error: a transfer to or from the probe failed (USB: ";
    const Case cases[] = {
        {"no_device", false, "Error : no Wexel probe found\n"},
        {"foreign_first", false,
         "Error : the first USB device listed, \"Dual RS232-HS A\", is not a Wexel probe\n"},
        {"channel_b_only", false,
         "Error : Status Code(3) - Device not opened: the probe is in use or was unplugged (USB: "
         "Channel A of the probe is held by another program or driver: close it and try "
         "again)\n"},
        {"open_denied", false,
         "Error : Status Code(8) - No permission to open the USB device: install "
         "udev/60-wexel-probe.rules and replug the probe (USB: No permission to open USB device "
         "001/005 (0403:6010): install udev/60-wexel-probe.rules into /etc/udev/rules.d and "
         "replug the probe)\n"},
        {"mute", false, io + "The probe sent 0 of 2 answer bytes within 2 s: replug the probe)\n"},
        // ftdi_sio holds both channels: detached from ours, the probe works.
        {"kernel_driver", true, ""},
        // Answers that arrive only after empty packets are still gathered.
        {"empty_reads=2", true, ""},
        {"unplug_after=40", true,
         "the probe was unplugged; plug it in and start the program again)\n"},
        {"stall_after=40", true, "the probe stalled the transfer (halt cleared))\n"},
    };
    TempDir dir;
    WriteFile(dir.File("img.bin"), Pseudorandom(4096));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto start = std::chrono::steady_clock::now();
        ProgramResult r = RunOnStandIn(
            std::string("tovra2,") + c.settings,
            c.connects ? "readw 0x80100 1\nflash_filewrite 0 img.bin\n" : "", dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, c.note.empty() ? 0 : 1) << r.out << r.err;
        if (!c.connects) {
            EXPECT_NE(r.out.find("Failed to open target\n" + c.note), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(kConnect + kPrompt), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\n00080100:00 00 00 00 \n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Data verify==>OK\n") != std::string::npos, c.note.empty())
                << r.out;
            EXPECT_NE(r.out.find(c.note + (c.note.empty() ? "" : kError)), std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find(io) != std::string::npos, !c.note.empty()) << r.out;
        }
        EXPECT_EQ(CountOf(r.out, "\nError : "), c.note.empty() ? 0u : 1u) << r.out;
    }
}

// Another FT2232H listed first stops the search (the probe is found only
// among Wexel devices); choosing the probe by its serial number gets past it.
TEST(UsbPathTest, SerialNumberChoosesTheProbeBehindAForeignChip) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    ProgramRun run;
    run.args = {"-target", "tovra2"};
    run.input = "readw 0x80000 1\n";
    run.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
               {"WEXEL_USB_SIM", "tovra2,foreign_first,serial=WX0042"},
               {"WEXEL_PROBE", "ftdi:serial=WX0042"}};
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(kConnect + kPrompt), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00080000:00 00 00 00 \n"), std::string::npos) << r.out;
}

// A stall wherever it strikes (on a command's write or on the read of its
// answer) fails that one command and no other: the halt is cleared and the
// chip's buffers purged, so no stale answer is taken for a later one's, and
// the instruction register is put back after the TAP reset that follows.
TEST(UsbPathTest, AStallCostsOneCommandAndNoData) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    const std::vector<std::string> commands = {
        "writew 0x80000 0x12345678", "writew 0x80004 0xaabbccdd", "readw 0x80000 1",
        "readw 0x80004 1",           "readw 0x80000 1",           "readw 0x80004 1"};
    std::string input;
    for (const std::string& c : commands) {
        input += c + "\n";
    }
    int struckCommands = 0;
    for (int n = 16; n <= 44; ++n) {
        SCOPED_TRACE("stall_after=" + std::to_string(n));
        ProgramResult r = RunOnStandIn("tovra2,stall_after=" + std::to_string(n), input);
        const bool connected = r.out.find("Target initialized\n") != std::string::npos;
        ASSERT_EQ(r.exitCode, connected ? StatusOfOutput(r.out) : 1) << r.err;
        if (r.out.find(kConnect) == std::string::npos) {
            continue;  // the stall struck the connection
        }
        // What follows each prompt is one command's output.
        std::vector<std::string> outputs;
        for (size_t at = r.out.find(kPrompt); at != std::string::npos;) {
            const size_t next = r.out.find(kPrompt, at + kPrompt.size());
            outputs.push_back(r.out.substr(at + kPrompt.size(), next - at - kPrompt.size()));
            at = next;
        }
        ASSERT_EQ(outputs.size(), commands.size() + 1) << r.out;
        int failures = 0;
        bool wroteA = false, wroteB = false;
        for (size_t i = 0; i < commands.size(); ++i) {
            const bool failed = outputs[i].find(kError) != std::string::npos;
            failures += failed ? 1 : 0;
            if (failed) {
                continue;
            }
            if (i == 0)
                wroteA = true;
            if (i == 1)
                wroteB = true;
            if (i == 2 || i == 4) {
                EXPECT_NE(
                    outputs[i].find(wroteA ? "00080000:78 56 34 12 \n" : "00080000:00 00 00 00 \n"),
                    std::string::npos)
                    << r.out;
            } else if (i == 3 || i == 5) {
                EXPECT_NE(outputs[i].find(wroteB ? "00080000:            DD CC BB AA \n"
                                                 : "00080000:            00 00 00 00 \n"),
                          std::string::npos)
                    << r.out;
            }
        }
        EXPECT_LE(failures, 1) << r.out;
        struckCommands += failures;
    }
    EXPECT_GE(struckCommands, 8);  // writes and reads of all six commands were hit
}

}  // namespace

namespace {

// Bulk transfers (completions) in a capture, as Wireshark counts them.
size_t BulkTransfers(const std::string& pcap) {
    return CountOf(Tshark("-r " + pcap +
                          " -Y \"usb.transfer_type == 0x03 && usb.urb_type == 'C'\" -T fields "
                          "-e frame.number"),
                   "\n");
}

// The output of each command of a session, in order (what follows each prompt).
std::vector<std::string> CommandOutputs(const std::string& out) {
    std::vector<std::string> outputs;
    for (size_t at = out.find(kPrompt); at != std::string::npos;) {
        const size_t next = out.find(kPrompt, at + kPrompt.size());
        outputs.push_back(out.substr(at + kPrompt.size(), next - at - kPrompt.size()));
        at = next;
    }
    return outputs;
}

}  // namespace

// A USB fault wherever it strikes a flash_filewrite of 256 KiB (the erase,
// its check, the programming pass, the verify) fails that command with its
// cause. The probe is then brought back in step before the next command
// (MPSSE mode reset, bad-command echo, TAP through Test-Logic-Reset, debug
// port selected again): after a stall RAM written and read back block by
// block comes back unchanged; after an unplug every later command fails with
// a line that says so.
void FaultsDuringFlashFilewrite(const std::string& fault, const std::string& cause, bool recovers) {
    TempDir dir;
    WriteFile(dir.File("img.bin"), Pseudorandom(256 * 1024));
    const std::string ram = Pseudorandom(16 * 1024).substr(0, 16 * 1024 - 3) + "end";
    WriteFile(dir.File("ram.bin"), ram);
    const std::string write = "flash_filewrite 0 img.bin\n";
    // Which bulk transfers belong to the flash_filewrite: those of a session
    // with it, less those of one without (the connection, and the few of the
    // exit, which the margin leaves out).
    ASSERT_EQ(RunOnStandIn("tovra2,pcap=" + dir.File("c.pcap"), "", dir.path()).exitCode, 0);
    ASSERT_EQ(RunOnStandIn("tovra2,pcap=" + dir.File("w.pcap"), write, dir.path()).exitCode, 0);
    const size_t first = BulkTransfers(dir.File("c.pcap"));
    const size_t last = BulkTransfers(dir.File("w.pcap")) - 8;
    ASSERT_GT(last, first + 500);
    const std::string input =
        write + "filewrite 0x80000 ram.bin\nfileread 0x80000 16384 back.bin\nreadw 0x80000 1\n";
    const int kSpread = 24;
    for (int i = 0; i < kSpread; ++i) {
        const size_t n = first + (last - first) * size_t(i) / (kSpread - 1);
        SCOPED_TRACE(fault + "=" + std::to_string(n));
        std::remove(dir.File("back.bin").c_str());
        const auto start = std::chrono::steady_clock::now();
        ProgramResult r = RunOnStandIn("tovra2," + fault + "=" + std::to_string(n), input, dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        ASSERT_EQ(r.exitCode, 1) << r.err;  // the flash_filewrite failed
        const std::vector<std::string> outputs = CommandOutputs(r.out);
        ASSERT_EQ(outputs.size(), 5u) << r.out;
        EXPECT_NE(outputs[0].find(cause + kError), std::string::npos) << outputs[0];
        EXPECT_EQ(CountOf("\n" + outputs[0], "\nError : "), 1u) << outputs[0];
        for (size_t k = 1; k <= 3; ++k) {
            if (recovers) {
                EXPECT_EQ(outputs[k].find("Error"), std::string::npos) << outputs[k];
            } else {
                EXPECT_EQ(CountOf("\n" + outputs[k], "\nError : "), 1u) << outputs[k];
                EXPECT_NE(outputs[k].find(cause + kError), std::string::npos) << outputs[k];
            }
        }
        if (recovers) {
            EXPECT_TRUE(ReadFile(dir.File("back.bin")) == ram);
            char line[64];
            std::snprintf(line, sizeof line, "00080000:%02X %02X %02X %02X \n", uint8_t(ram[0]),
                          uint8_t(ram[1]), uint8_t(ram[2]), uint8_t(ram[3]));
            EXPECT_NE(outputs[3].find(line), std::string::npos) << outputs[3];
        }
    }
}

TEST(UsbPathTest, AfterAStallDuringFlashFilewriteTheNextCommandsWork) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    FaultsDuringFlashFilewrite("stall_after", "the probe stalled the transfer (halt cleared))\n",
                               true);
}

TEST(UsbPathTest, AfterAnUnplugDuringFlashFilewriteEveryLaterCommandSaysSo) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    FaultsDuringFlashFilewrite(
        "unplug_after", "the probe was unplugged; plug it in and start the program again)\n", false);
}
