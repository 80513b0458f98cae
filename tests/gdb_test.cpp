// The gdbserver command end to end: the real binary on the simulated board,
// with a raw TCP client and with Debian's gdb-multiarch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "support/free_port.h"
#include "support/run_program.h"
#include "testing/gdb_frames.h"

namespace {

using namespace std::chrono_literals;

// A debugger's connection whose reads give up after a bounded wait. The
// server says it is waiting just before it listens, so a refused connection
// is tried again for a few seconds unless `once`.
class Client {
public:
    // receiveBuffer: a small socket receive buffer (0: the system's), set
    // before connecting so that the window stays small.
    // address: numeric IPv4, or IPv6 ("::1").
    Client(const char* address, uint16_t port, bool once = false, int receiveBuffer = 0) {
        sockaddr_storage a{};
        socklen_t length = sizeof(sockaddr_in);
        const bool v6 = std::strchr(address, ':') != nullptr;
        if (v6) {
            auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
            a6.sin6_family = AF_INET6;
            a6.sin6_port = htons(port);
            ::inet_pton(AF_INET6, address, &a6.sin6_addr);
            length = sizeof a6;
        } else {
            auto& a4 = reinterpret_cast<sockaddr_in&>(a);
            a4.sin_family = AF_INET;
            a4.sin_port = htons(port);
            ::inet_pton(AF_INET, address, &a4.sin_addr);
        }
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            if (receiveBuffer > 0) {
                ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            }
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), length) == 0;
            if (connected_ || once || errno != ECONNREFUSED ||
                std::chrono::steady_clock::now() > deadline) {
                break;
            }
            ::close(fd_);
            std::this_thread::sleep_for(20ms);
        }
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Client() { Close(); }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    bool connected() const { return connected_; }
    void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The next packet's text (acknowledged), skipping "+"; empty on timeout.
    std::string Reply() {
        std::string got;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '$') {
        }
        while (::recv(fd_, &c, 1, 0) == 1 && c != '#') {
            got += c;
        }
        char sum[2];
        ::recv(fd_, sum, 2, MSG_WAITALL);
        Send("+");
        return got;
    }
    std::string Ask(const std::string& text) {
        Send(Frame(text));
        return Reply();
    }
    // For packets answered with a stop reply: the reply without its registers.
    std::string AskStop(const std::string& text) { return WithoutRegisters(Ask(text)); }
    // True when the server has closed the connection (a reset when it closed
    // with our last bytes unread).
    bool ClosedByServer() {
        char c;
        ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Arguments that connect the simulated tovra2 and load the counting loop
//   80000: addi r2,1 (4201)   80002: stw r2,[r1] (3021)   80004: bra 80000 (1ffd)
// with r1 = 0x80100 and the PC at 0x80000, then start the server on port
// (another chip than the tovra2 takes the same program).
std::vector<std::string> LoopThenServe(const std::string& port, uint16_t loop = 0x1ffd,
                                       const std::string& chip = "tovra2") {
    char word1[16];
    std::snprintf(word1, sizeof word1, "0x%08x", loop);
    return {"-target", chip, "-writew", "0x80000", "0x30214201", "-writew", "0x80004",    word1,
            "-pwr",    "1",  "0x80100", "-pwr",    "22",         "0x80000", "-gdbserver", port};
}

// The program on the simulated board of the chip its "-target" names.
ProgramRun SimRun(std::vector<std::string> args, std::string input) {
    ProgramRun run;
    std::string chip = "tovra2";
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-target") {
            chip = args[i + 1];
        }
    }
    run.args = std::move(args);
    run.input = std::move(input);
    run.env = {{"WEXEL_PROBE", "sim:" + chip}};
    run.timeoutSeconds = 60;
    return run;
}

std::string After(const std::string& text, const std::string& mark) {
    size_t at = text.find(mark);
    return at == std::string::npos ? "" : text.substr(at + mark.size());
}

TEST(GdbCommandTest, ArgumentsAndRefusals) {
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        {"gdbserver",
         "please set port number\nusage: gdbserver portnumber\n\t\tgdbserver [ADDRESS:]PORT [sh] "
         "[persist] [log[=ADDRESS]]\n"},
        {"gdbserver 2331 x y",
         "argument is too many\nusage: gdbserver portnumber\n\t\tgdbserver [ADDRESS:]PORT [sh] "
         "[persist] [log[=ADDRESS]]\n"},
        {"gdbserver xyz", "argument is not valid\nport number is not valid\n"},
        {"gdbserver 65536", "port number is not valid\n"},
        {"gdbserver 99999999", "port number is not valid\n"},
        {"gdbserver 1.2.3:2331", "listen address is not valid\n"},
        {"gdbserver host_name:2331", "listen address is not valid\n"},
        {"gdbserver [1.2.3.4]:2331", "listen address is not valid\n"},
        {"gdbserver ::1:2331",
         "listen address is not valid: an IPv6 address goes in brackets ([::1]:PORT)\n"},
        {"gdbserver 127.0.0.1:x", "argument is not valid\nport number is not valid\n"},
        {"gdbserver [::1]:65536", "port number is not valid\n"},
        // Not an address of this host: the listener cannot be opened.
        {"gdbserver 192.0.2.1:2331",
         "Waiting for GDB Connection(port:2331 on 192.0.2.1)...\n" +
             SystemErrorLine("Socket Error:", 99, "Cannot assign requested address", 10049)},
    };
    for (const Case& c : cases) {
        ProgramRun run = SimRun({"-target", "tovra2"}, c.line + "\n");
        run.timeoutSeconds = 20;  // none of these may start waiting for a debugger
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(After(MaskSystemErrorText(r.out), "Target initialized\n"),
                  kPrompt + c.answer + kError + kPrompt + "\n== Bye==\n")
            << c.line;
    }
    ProgramResult none = RunProgram(SimRun({}, "gdbserver\n"));
    EXPECT_NE(none.out.find(kPrompt + "Not Set Target yet\n" + kError), std::string::npos);
}

TEST(GdbCommandTest, ListensOnLoopbackUnlessAnAddressIsGiven) {
    const uint16_t port = FreePort();
    const std::string p = std::to_string(port);
    // The second session takes the same port at once after the first.
    // A word after the port is accepted and ignored.
    std::vector<std::string> args = LoopThenServe(p);
    args.push_back("extra");
    RunningProgram program(SimRun(args, "gdbserver 0.0.0.0:" + p + "\n"));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection(port:" + p + ")", 20));
    {
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        EXPECT_FALSE(Client("127.0.0.2", port, true).connected());  // bound to 127.0.0.1 only
        EXPECT_EQ(gdb.AskStop("?"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("D"), "OK");
        EXPECT_TRUE(gdb.ClosedByServer());
    }
    // The address given is shown: every interface is offered.
    ASSERT_TRUE(
        program.WaitForOutput(kPrompt + "Waiting for GDB Connection(port:" + p + " on 0.0.0.0)", 20));
    {
        Client gdb("127.0.0.2", port);
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.Ask("m80000,4"), "01422130");
    }
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("GDB Connected\nGDB Connection closed\n" + kPrompt + "\n== Bye==\n"),
              std::string::npos)
        << r.out;
}

// A host name and an IPv6 address are listened on as given: localhost as
// 127.0.0.1 (where it names both, the address the default listener has),
// [::1] over IPv6.
TEST(GdbCommandTest, ListensOnAHostNameOrAnIpv6Address) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool ipv6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback),
                                           sizeof loopback) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    const struct {
        const char* address;
        const char* shown;
        const char* client;
    } rows[] = {
        {"localhost", "127.0.0.1", "127.0.0.1"},
        {"[::1]", "::1", "::1"},
        {"[::]", "::", "::1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        if (std::strchr(row.client, ':') != nullptr && !ipv6) {
            continue;  // this host has no IPv6 loopback
        }
        const std::string p = std::to_string(FreePort());
        RunningProgram program(SimRun({"-target", "tovra2", "-gdbserver",
                                       std::string(row.address) + ":" + p},
                                      ""));
        ASSERT_TRUE(program.WaitForOutput(
            "Waiting for GDB Connection(port:" + p + " on " + row.shown + ")...\n", 20))
            << program.OutputSoFar();
        Client gdb(row.client, uint16_t(std::stoi(p)));
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.AskStop("?"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("D"), "OK");
        EXPECT_EQ(program.Wait().exitCode, 0);
    }
}

TEST(GdbCommandTest, CtrlCAtTheConsoleInterruptsContinue) {
    const uint16_t port = FreePort();
    RunningProgram program(
        SimRun(LoopThenServe(std::to_string(port), 0x1fff), "proc_read_reg 22\n"));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    Client gdb("127.0.0.1", port);
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.Ask("Z1,80000,2"), "OK");  // the loop at 80004 never comes back there
    EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
    EXPECT_EQ(gdb.Ask("z1,80000,2"), "OK");
    gdb.Send(Frame("c"));
    std::this_thread::sleep_for(300ms);
    program.Signal(SIGINT);
    EXPECT_EQ(WithoutRegisters(gdb.Reply()), "T02thread:1;");
    EXPECT_EQ(gdb.Ask("p18"), "04000800");  // stopped in the loop
    EXPECT_EQ(gdb.Ask("D"), "OK");
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(kPrompt + "REGISTER(22),00080004\t\n"), std::string::npos) << r.out;
}

// Outside a continue, Ctrl-C at the console ends the wait for a debugger or
// the session; the command says so, and the board works on.
TEST(GdbCommandTest, CtrlCEndsTheWaitForADebuggerAndAnIdleSession) {
    const uint16_t port = FreePort();
    const std::string p = std::to_string(port);
    RunningProgram program(SimRun(LoopThenServe(p), "gdbserver " + p + "\nproc_read_reg 22\n"));
    const std::string waiting = "Waiting for GDB Connection(port:" + p + ")...\n";
    ASSERT_TRUE(program.WaitForOutput(waiting, 20));
    std::this_thread::sleep_for(100ms);
    program.Signal(SIGINT);
    ASSERT_TRUE(program.WaitForOutput(kPrompt + waiting, 20)) << program.OutputSoFar();
    {
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.Ask("Z0,80000,2"), "OK");
        program.Signal(SIGINT);
        EXPECT_TRUE(gdb.ClosedByServer()) << program.OutputSoFar();
    }
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 1);  // the interrupted commands failed
    EXPECT_EQ(CountOf(r.out, "Interrupted by Ctrl-C\n"), 2u) << r.out;
    EXPECT_EQ(r.out.find("Socket Error"), std::string::npos) << r.out;
    // The software breakpoint was taken out and the register reads as usual.
    EXPECT_NE(r.out.find(kPrompt + "REGISTER(22),00080000\t\n"), std::string::npos) << r.out;
}

// Ranges that run past 0xFFFFFFFF would go on at address 0, the flash: every
// packet kind refuses them untouched, at several lengths, and so does a
// write that starts below RAM. A range that ends exactly at the top is not
// refused (kolt's window at 0xFFFF0000 answers there).
TEST(GdbCommandTest, RangesThatWrapOrReachFlashAreRefusedUntouched) {
    const std::string zeros32(64, '0');
    struct Case {
        std::string packet;
        std::string tovra2;  // reply on tovra2
        std::string kolt;    // reply on kolt
    };
    const Case cases[] = {
        {"Mfffffff0,20:" + zeros32, "E02", "E02"},
        {"Mffffffff,2:0000", "E02", "E02"},
        {"Mfffffffe,3:000000", "E02", "E02"},
        {"M7fff0,20:" + zeros32, "E02", "E02"},
        {"M0,4:00000000", "E02", "E02"},
        {"Xfffffff0,20:" + std::string(32, '\0'), "E02", "E02"},
        {"Xffffffff,2:" + std::string(2, '\0'), "E02", "E02"},
        {"X7ffff,2:" + std::string(2, '\0'), "E02", "E02"},
        {"mffffffff,2", "E01", "E01"},
        {"mfffffff0,20", "E01", "E01"},
        {"m80000000,80000001", "E01", "E01"},
        {"Z0,ffffffff,2", "E02", "E02"},
        {"mfffffffc,4", "E01", "00000000"},
        {"Mfffffffc,4:11223344", "E02", "OK"},
        {"mfffffffc,4", "E01", "11223344"},
    };
    for (const char* chip : {"tovra2", "kolt"}) {
        SCOPED_TRACE(chip);
        const uint16_t port = FreePort();
        ProgramRun run = SimRun({"-target", chip, "-gdbserver", std::to_string(port)}, "");
        RunningProgram program(run);
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20))
            << program.OutputSoFar();
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        const std::string flash = gdb.Ask("m0,20");
        EXPECT_EQ(flash, std::string(64, 'f'));  // erased
        for (const Case& c : cases) {
            EXPECT_EQ(gdb.Ask(c.packet), std::string(chip) == "kolt" ? c.kolt : c.tovra2)
                << c.packet.substr(0, 20);
            EXPECT_EQ(gdb.Ask("m0,20"), flash) << c.packet.substr(0, 20);
        }
        EXPECT_EQ(gdb.Ask("m7fff0,10"), std::string(32, 'f'));
        EXPECT_EQ(gdb.Ask("D"), "OK");
        EXPECT_EQ(program.Wait().exitCode, 0);
    }
}

// A flash larger than 512 KiB reaches past 0x80000 (here 1 MiB, RAM from
// 0x100000, as the memory map tells gdb): writes anywhere into it are refused
// untouched and software breakpoints there become hardware ones, whether or
// not the debugger asked for the memory map first.
TEST(GdbCommandTest, WritesStayOutOfAFlashLargerThan512KiB) {
    const struct {
        std::string packet;
        std::string reply;
    } cases[] = {
        {"M90000,4:00000000", "E02"},
        {"Mffffe,4:00000000", "E02"},  // runs on into RAM
        {"X90000,2:" + std::string(2, '\0'), "E02"},
        {"Z0,90000,2", "OK"},
        {"m90000,4", "ffffffff"},
        {"z0,90000,2", "OK"},
        {"M100000,4:11223344", "OK"},
        {"m100000,4", "11223344"},
    };
    for (bool mapFirst : {false, true}) {
        SCOPED_TRACE(mapFirst ? "memory map read first" : "no memory map");
        const uint16_t port = FreePort();
        ProgramRun run = SimRun({"-target", "tovra2", "-gdbserver", std::to_string(port)}, "");
        run.env = {{"WEXEL_PROBE", "sim:tovra2,flash=1c3014"}};
        RunningProgram program(run);
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        if (mapFirst) {
            EXPECT_NE(gdb.Ask("qXfer:memory-map:read::0,400").find("length=\"0x100000\""),
                      std::string::npos);
        }
        const std::string erased(64, 'f');
        for (const auto& c : cases) {
            EXPECT_EQ(gdb.Ask(c.packet), c.reply) << c.packet.substr(0, 20);
            EXPECT_EQ(gdb.Ask("m90000,20"), erased) << c.packet.substr(0, 20);
            EXPECT_EQ(gdb.Ask("mfffe0,20"), erased) << c.packet.substr(0, 20);
        }
        EXPECT_EQ(gdb.Ask("D"), "OK");
        EXPECT_EQ(program.Wait().exitCode, 0);
    }
}

// The commands that take an address and a length through the processor
// path (and the write commands of both paths, one unit long) refuse a range
// that wraps, before they touch the board.
TEST(ProcessorCommandsTest, RangesThatWrapAreRefused) {
    const char* lines[] = {
        "proc_readb 0xfffffff0 0x20", "proc_reads 0xffffffff 1",  "proc_readw 0xfffffffc 2",
        "proc_writes 0xffffffff 0",   "proc_writew 0xfffffffe 0", "proc_writew 0xfffffffd 0",
        "writes 0xffffffff 0",        "writew 0xfffffffe 0",
    };
    const char* ranges[] = {
        "0xfffffff0 to 0x10000000f", "0xffffffff to 0x100000000", "0xfffffffc to 0x100000003",
        "0xffffffff to 0x100000000", "0xfffffffe to 0x100000001", "0xfffffffd to 0x100000000",
        "0xffffffff to 0x100000000", "0xfffffffe to 0x100000001",
    };
    std::string input;
    std::string expected;
    for (size_t i = 0; i < std::size(lines); ++i) {
        input += std::string(lines[i]) + "\n";
        expected += kPrompt + "range " + ranges[i] +
                    " runs past the end of the 32-bit address space\n" + kError;
    }
    // A byte at the last address does not wrap: the bus refuses it itself.
    input += "proc_writeb 0xffffffff 0\nreadw 0 1\n";
    ProgramResult r = RunProgram(SimRun({"-target", "tovra2"}, input));
    std::string out = After(r.out, "Target initialized\n");
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_NE(out.find("00000000:FF FF FF FF \n"), std::string::npos) << out;
}

// A debugger that stops reading while the server sends fills the socket's
// buffers: the send waits, and Ctrl-C at the console or the end of the
// connection ends the session; the prompt answers after it.
TEST(GdbCommandTest, ASendBlockedOnADebuggerThatStoppedReadingEnds) {
    // 16 KiB read replies, each already acknowledged, never read.
    std::string flood;
    for (int i = 0; i < 400; ++i) {
        flood += Frame("m80000,4000") + "+";
    }
    for (bool byCtrlC : {true, false}) {
        SCOPED_TRACE(byCtrlC ? "Ctrl-C" : "connection closed");
        const uint16_t port = FreePort();
        RunningProgram program(
            SimRun({"-target", "tovra2", "-gdbserver", std::to_string(port)}, "readw 0x80000 1\n"));
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
        Client gdb("127.0.0.1", port, false, 4096);
        ASSERT_TRUE(gdb.connected());
        gdb.Send(flood);
        std::this_thread::sleep_for(500ms);
        if (byCtrlC) {
            program.Signal(SIGINT);
        } else {
            gdb.Close();
        }
        EXPECT_TRUE(program.WaitForOutput("00080000:", 20)) << program.OutputSoFar();
        ProgramResult r = program.Wait();
        EXPECT_EQ(r.exitCode, byCtrlC ? 1 : 0);  // the interrupted command failed
        EXPECT_EQ(CountOf(r.out, "Interrupted by Ctrl-C\n"), byCtrlC ? 1u : 0u) << r.out;
        EXPECT_EQ(CountOf(r.out, "send failed: "), byCtrlC ? 0u : 1u) << r.out;
    }
}

// A USB fault on the real path (the libusb stand-in) while a continue waits
// for the processor: gdb sees the connection close; the console says that the
// session ended and why, once, then the command's failure line; the prompt
// answers after it (the argument command prints no failure line), and after
// a stall works through a probe back in step.
TEST(GdbCommandTest, AUsbFaultDuringContinueEndsTheSessionWithItsCause) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    const struct {
        const char* fault;
        std::string cause;
        std::string next;  // what the prompt's readw then prints
    } cases[] = {
        {"unplug_after=150", "the probe was unplugged; plug it in and start the program again)\n",
         "did not come back in step"},
        {"stall_after=150", "the probe stalled the transfer (halt cleared))\n",
         "00080000:01 42 21 30 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const uint16_t port = FreePort();
        ProgramRun run = SimRun(LoopThenServe(std::to_string(port)), "readw 0x80000 1\n");
        run.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                   {"WEXEL_USB_SIM", std::string("tovra2,") + c.fault}};
        RunningProgram program(run);
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        gdb.Send(Frame("c"));
        EXPECT_EQ(gdb.Reply(), "");  // no stop reply: the connection closes
        EXPECT_TRUE(gdb.ClosedByServer());
        ProgramResult r = program.Wait();
        EXPECT_EQ(r.exitCode, 1);
        const std::string ended =
            "GDB Connected\n"
            "GDB session ended: the processor did not step, run or halt as asked\n"
            "Error : Status Code(4) - ";
        const size_t at = r.out.find(ended);
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t prompt = r.out.find(kPrompt, at);
        ASSERT_NE(prompt, std::string::npos) << r.out;
        EXPECT_EQ(CountOf(r.out.substr(at, prompt - at), "\n"), 3u) << r.out;
        EXPECT_EQ(r.out.find(c.cause), prompt - c.cause.size()) << r.out;
        EXPECT_NE(r.out.find(c.next, prompt), std::string::npos) << r.out;
    }
    // With persist the command goes on: the same two lines, then the next
    // debugger is served through the probe back in step.
    const uint16_t port = FreePort();
    std::vector<std::string> args = LoopThenServe(std::to_string(port));
    args.push_back("persist");
    ProgramRun run = SimRun(args, "");
    run.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR}, {"WEXEL_USB_SIM", "tovra2,stall_after=150"}};
    RunningProgram program(run);
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    {
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        gdb.Send(Frame("c"));
        EXPECT_EQ(gdb.Reply(), "");
    }
    {
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.Ask("m80000,4"), "01422130");
        EXPECT_EQ(gdb.Ask("D"), "OK");
    }
    ASSERT_TRUE(program.WaitForOutput("GDB Connected\nWaiting for GDB Connection", 20));
    program.Signal(SIGINT);
    const std::string out = program.Wait().out;
    EXPECT_NE(out.find("GDB Connected\n"
                       "GDB session ended: the processor did not step, run or halt as asked\n"
                       "Error : Status Code(4) - USB I/O error: a transfer to or from the probe "
                       "failed (USB: USB write to the probe failed: the probe stalled the "
                       "transfer (halt cleared))\n"
                       "Waiting for GDB Connection"),
              std::string::npos)
        << out;
}

// Port 0: the system picks a free port, and the waiting line names it.
TEST(GdbCommandTest, PortZeroShowsThePortListenedOn) {
    RunningProgram program(SimRun({"-target", "tovra2", "-gdbserver", "0"}, ""));
    const std::string mark = "Waiting for GDB Connection(port:";
    ASSERT_TRUE(program.WaitForOutput(")...\n", 20)) << program.OutputSoFar();
    const std::string shown = After(program.OutputSoFar(), mark);
    const unsigned long port = std::stoul(shown);
    ASSERT_GT(port, 0u) << shown;
    ASSERT_LT(port, 65536u);
    Client gdb("127.0.0.1", uint16_t(port), true);
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.Ask("m80000,0"), "");
    EXPECT_EQ(gdb.Ask("D"), "OK");
    EXPECT_EQ(program.Wait().exitCode, 0);
}

// Hex of text, as qRcmd carries it.
std::string Hex(const std::string& text) {
    std::string hex;
    char digits[3];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

struct MonitorResult {
    std::string output;  // the "O" packets' text, in order
    std::string end;     // "OK", "E01", ...
};

// The output packets of a monitor command, then the reply that ends it.
MonitorResult MonitorReplies(Client& gdb) {
    MonitorResult r;
    for (;;) {
        const std::string reply = gdb.Reply();
        if (reply.empty() || reply[0] != 'O' || reply == "OK") {
            r.end = reply;
            return r;
        }
        for (size_t i = 1; i + 1 < reply.size(); i += 2) {
            r.output += char(std::stoi(reply.substr(i, 2), nullptr, 16));
        }
    }
}

// "monitor LINE".
MonitorResult Monitor(Client& gdb, const std::string& line) {
    gdb.Send(Frame("qRcmd," + Hex(line)));
    return MonitorReplies(gdb);
}

// "monitor LINE" runs LINE as the prompt would and sends what it prints,
// then OK or E01; the lines that would end the program or start a second
// session are refused, at any depth of scripts; halt, resume and reset
// leave the processor as a debugger needs it.
TEST(GdbMonitorTest, LinesRunAsAtThePrompt) {
    TempDir dir;
    WriteFile(dir.File("nested.txt"), "readw 0x80000 1\ngdbserver 2345\nreadw 0x80004 1\n");
    WriteFile(dir.File("leaves.txt"), "exit\n");
    // What the prompt prints for the same lines.
    ProgramRun prompt = SimRun({"-target", "tovra2", "-writew", "0x80000", "0x30214201"},
                               "readw 0x80000 1\nflash_init\nhelp\nfrobnicate\n");
    const std::string shown = After(RunProgram(prompt).out, "Target initialized\n" + kPrompt);
    auto answer = [&](int n) {  // the output of the n-th line at the prompt
        size_t from = 0;
        for (int i = 0; i < n; ++i) {
            from = shown.find(kPrompt, from) + kPrompt.size();
        }
        std::string text = shown.substr(from, shown.find(kPrompt, from) - from);
        const size_t error = text.find(kError);
        return error == std::string::npos ? text : text.substr(0, error);
    };

    const uint16_t port = FreePort();
    ProgramRun run = SimRun(LoopThenServe(std::to_string(port)), "readw 0x80000 1\n");
    run.workDir = dir.path();
    RunningProgram program(run);
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    Client gdb("127.0.0.1", port);
    ASSERT_TRUE(gdb.connected());
    const struct {
        std::string line;
        std::string output;
        std::string end;
    } cases[] = {
        {"readw 0x80000 1", answer(0), "OK"},
        {"flash_init", answer(1), "OK"},
        // The table, then the server's own words in the same form.
        {"help",
         answer(2) + "not-use-software-breakpoint, \t\"not-use-software-breakpoint\"\n"
                     "\t\t--Make every breakpoint a hardware one (monitor only)\n"
                     "halt, \t\"halt\"\n\t\t--Halt the processor (monitor only)\n"
                     "resume, \t\"resume\"\n"
                     "\t\t--Let the processor run; gdb still takes it as stopped (monitor only)\n",
         "OK"},
        {"help readw",
         "readw, rw\t\"readw ADDRESS SIZE(option)\"\n\t\t--Read single word(32bit) \n", "OK"},
        {"frobnicate", answer(3), "E01"},
        {"proc_read_reg 22", "REGISTER(22),00080000\t\n", "OK"},
        {"exit", "exit: refused inside a debugger session\n", "E01"},
        {"q", "exit: refused inside a debugger session\n", "E01"},
        {"gdbserver 2345", "gdbserver: refused inside a debugger session\n", "E01"},
        {"runscript nested.txt",
         "COMMNAD : readw 0x80000 1\n" + answer(0) +
             "COMMNAD : gdbserver 2345\ngdbserver: refused inside a debugger session\n"
             "Line 2 of \"nested.txt\" failed\ncommand list stopped\n",
         "OK"},
        {"runscript leaves.txt",
         "COMMNAD : exit\nexit: refused inside a debugger session\nLine 1 of \"leaves.txt\" "
         "failed\ncommand list stopped\n",
         "OK"},
        {"reset", "", "OK"},
        {"proc_read_reg 22", "REGISTER(22),00000000\t\n", "OK"},  // at the reset address
    };
    for (const auto& c : cases) {
        const MonitorResult m = Monitor(gdb, c.line);
        EXPECT_EQ(m.output, c.output) << c.line;
        EXPECT_EQ(m.end, c.end) << c.line;
    }
    // The session is as it was: in debug mode, the processor halted at 0.
    EXPECT_EQ(gdb.Ask("p18"), "00000000");
    EXPECT_EQ(gdb.AskStop("s"), "T05thread:1;");
    EXPECT_EQ(gdb.Ask("p18"), "02000000");
    // resume lets it run (the counter moves); the next step halts it first.
    EXPECT_EQ(gdb.Ask("P18=00000800"), "OK");
    EXPECT_EQ(gdb.Ask("P1=00010800"), "OK");
    EXPECT_EQ(Monitor(gdb, "resume").end, "OK");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Monitor(gdb, "halt").end, "OK");
    EXPECT_NE(gdb.Ask("m80100,4"), "00000000");
    EXPECT_EQ(Monitor(gdb, "resume").end, "OK");
    EXPECT_EQ(gdb.AskStop("s"), "T05thread:1;");
    // Ctrl-C at the console stops the monitor command; the session goes on.
    gdb.Send(Frame("qRcmd," + Hex("sleepms 10000")));
    std::this_thread::sleep_for(300ms);
    program.Signal(SIGINT);
    const MonitorResult slept = MonitorReplies(gdb);
    EXPECT_EQ(slept.output, "Sleep...\nInterrupted by Ctrl-C\n");
    EXPECT_EQ(slept.end, "E01");
    EXPECT_EQ(gdb.Ask("m80000,4"), "01422130");
    EXPECT_EQ(gdb.Ask("D"), "OK");
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 1);  // monitor commands failed, as script lines do
    // Nothing of the monitor commands reached the console.
    EXPECT_EQ(r.out.find("REGISTER"), std::string::npos) << r.out;
    EXPECT_EQ(CountOf(r.out, "00080000:01 42 21 30 \n"), 1u) << r.out;
}

// The processor commands report a breakpoint that could not be set, and
// why, on both debug-unit generations.
TEST(BreakpointSlotsTest, NinthBreakpointFailsAndClearingAnUnsetOneSucceeds) {
    std::string lines;
    for (int i = 0; i < 8; ++i) {
        lines +=
            (i % 2 ? "proc_dbrea 0x8" : "proc_ibreak 0x8") + std::to_string(1000 + i) + "0 1\n";
    }
    lines += "proc_ibreak 0x90000 1\nproc_dbrea 0x90000 1\nproc_ibreak 0x90000 0\n";
    const std::string full =
        "Error : all 8 hardware breakpoint slots are in use (instruction and data breakpoints "
        "share them): clear one first\n";
    for (const char* chip : {"tovra2", "tovra"}) {
        SCOPED_TRACE(chip);
        ProgramRun run = SimRun({"-target", chip}, lines);
        ProgramResult r = RunProgram(run);
        std::string expected;
        for (int i = 0; i < 8; ++i) {
            expected += kPrompt;
        }
        expected += kPrompt + full + kError + kPrompt + full + kError + kPrompt;
        if (std::string(chip) == "tovra") {
            // Its debug unit refuses to clear a breakpoint that is not set.
            expected += "Error : no instruction breakpoint is set at 0x00090000\n" + kError;
        }
        expected += kPrompt + "\n== Bye==\n";
        EXPECT_EQ(After(r.out, "Target initialized\n"), expected);
    }
}

// A session on the first-generation tovra: hardware and software
// breakpoints, continue, step, an interrupted continue and a watchpoint. It
// has no processor-view writes: memory writes, software breakpoints among
// them, go through its bus writes.
TEST(GdbTovraTest, BreakContinueStepAndWatch) {
    const uint16_t port = FreePort();
    ProgramRun run = SimRun(LoopThenServe(std::to_string(port), 0x1ffd, "tovra"), "");
    RunningProgram program(run);
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20)) << program.OutputSoFar();
    {
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.AskStop("?"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("qSupported:swbreak+;hwbreak+").substr(0, 15), "PacketSize=8000");
        // Slot 0 is kept by an instruction breakpoint the loop never reaches:
        // a data breakpoint there would set bit 0 of the kinds register, which
        // this generation reads as "stopped at a breakpoint".
        EXPECT_EQ(gdb.Ask("Z1,90000,2"), "OK");
        EXPECT_EQ(gdb.Ask("Z1,80004,2"), "OK");
        // The server's own layout: breakpoint stops come without a reason.
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("p18"), "04000800");  // at the breakpoint
        EXPECT_EQ(gdb.Ask("z1,80004,2"), "OK");
        EXPECT_EQ(gdb.AskStop("s"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("p18"), "00000800");  // the branch back
        // A software breakpoint: the halt instruction laid in by a bus write.
        EXPECT_EQ(gdb.Ask("Z0,80002,2"), "OK");
        EXPECT_EQ(gdb.Ask("m80000,4"), "0142c0e0");
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("p18"), "02000800");
        EXPECT_EQ(gdb.Ask("z0,80002,2"), "OK");
        EXPECT_EQ(gdb.Ask("m80000,4"), "01422130");
        gdb.Send(Frame("c"));
        std::this_thread::sleep_for(100ms);
        gdb.Send("\x03");  // gdb's interrupt: the server halts the processor
        EXPECT_EQ(WithoutRegisters(gdb.Reply()), "T02thread:1;");
        // The counter's low byte now, and once more after the watched store.
        const unsigned count = std::stoul(gdb.Ask("m80100,1"), nullptr, 16);
        EXPECT_EQ(gdb.Ask("Z2,80100,4"), "OK");
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;watch:80100;");
        EXPECT_EQ(gdb.Ask("p18"), "04000800");  // halted after the watched store
        EXPECT_EQ(std::stoul(gdb.Ask("m80100,1"), nullptr, 16), (count + 1) & 0xFF);
        EXPECT_EQ(gdb.Ask("z2,80100,4"), "OK");
        EXPECT_EQ(gdb.Ask("M80100,4:78563412"), "OK");
        EXPECT_EQ(gdb.Ask("m80100,4"), "78563412");
        // Continue from a breakpoint steps past it first and comes round
        // again.
        EXPECT_EQ(gdb.Ask("Z1,80004,2"), "OK");
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("p18"), "04000800");
        EXPECT_EQ(gdb.Ask("D"), "OK");
    }
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// gdb-multiarch in batch mode, as `set architecture sh`, on a server at
// port: the commands in order, "target remote" (or extended-remote) first.
ProgramResult RunGdb(uint16_t port, const std::vector<std::string>& commands, bool extended = false,
                     const std::string& workDir = "") {
    ProgramRun gdb;
    gdb.binary = "timeout";
    gdb.timeoutSeconds = 90;
    gdb.workDir = workDir;
    gdb.args = {"60",
                "gdb-multiarch",
                "-nx",
                "-batch",
                "-ex",
                "set architecture sh",
                "-ex",
                "set remotetimeout 10",
                "-ex",
                std::string(extended ? "target extended-remote" : "target remote") +
                    " 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
        gdb.args.push_back("-ex");
        gdb.args.push_back(c);
    }
    return RunProgram(gdb);
}

// Each text in order in out.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = out.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing, in order: " << text << "\n" << out;
        at = found == std::string::npos ? at : found + text.size();
    }
}

// An ELF file made by binutils: 1 KiB of data in .text at 0x80400, entry
// 0x80000, for gdb's load and compare-sections. objcopy writes a machine-less
// ELF; gdb takes it as the sh's once its machine field says so.
std::string MakeElf(const TempDir& dir) {
    std::string data;
    for (int i = 0; i < 1024; ++i) {
        data += char((i * 7 + 3) & 0xFF);
    }
    WriteFile(dir.File("data.bin"), data);
    ProgramRun copy;
    copy.binary = "objcopy";
    copy.workDir = dir.path();
    copy.args = {"-I",           "binary",           "-O",
                 "elf32-little", "--rename-section", ".data=.text,alloc,load,contents,code",
                 "data.bin",     "raw.elf"};
    EXPECT_EQ(RunProgram(copy).exitCode, 0);
    copy.args = {"-I",
                 "elf32-little",
                 "-O",
                 "elf32-little",
                 "--change-section-address",
                 ".text=0x80400",
                 "--set-start",
                 "0x80000",
                 "raw.elf",
                 "image.elf"};
    EXPECT_EQ(RunProgram(copy).exitCode, 0);
    std::string elf = ReadFile(dir.File("image.elf"));
    if (elf.size() > 20) {
        elf[18] = 42;  // e_machine: EM_SH
        elf[19] = 0;
    }
    WriteFile(dir.File("image.elf"), elf);
    return dir.File("image.elf");
}

// Stock gdb-multiarch on the sh register order, on both generations: gdb is
// the judge of the stops (a breakpoint by number, a watchpoint with its old
// and new value), of "set $pc", of loading RAM and comparing it, and of the
// monitor commands.
TEST(GdbMultiarchTest, ShSessionOnEachGeneration) {
    for (const char* chip : {"tovra2", "tovra"}) {
        SCOPED_TRACE(chip);
        TempDir dir;
        const std::string elf = MakeElf(dir);
        const uint16_t port = FreePort();
        std::vector<std::string> args = LoopThenServe(std::to_string(port), 0x1ffd, chip);
        args.push_back("sh");
        ProgramRun run = SimRun(args, "readw 0x80200 1\n");
        RunningProgram program(run);
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
        ProgramResult g = RunGdb(port, {
                                           "file " + elf,
                                           "x/2xw 0x80000",
                                           "set {int}0x80200 = 0x12345678",
                                           "load",
                                           "compare-sections",
                                           "set {char}0x80410 = 0",
                                           "compare-sections",
                                           "set $pc = 0x80000",
                                           "break *0x80004",
                                           "continue",
                                           "delete",
                                           "watch *(int*)0x80100",
                                           "continue",
                                           "delete",
                                           "stepi",
                                           "set $pc = 0x80002",
                                           "monitor proc_read_reg 22",
                                           "monitor readw 0x80200 1",
                                           "monitor exit",
                                           "monitor " + std::string(300, 'x'),
                                           "p/x $pc",
                                           "detach",
                                       });
        EXPECT_EQ(g.err.find("Remote"), std::string::npos) << g.err;
        ExpectInOrder(g.out, {
                                 "0x80000:\t0x30214201\t0x00001ffd\n",
                                 "Section .text, range 0x80400 -- 0x80800: matched.",
                                 "Section .text, range 0x80400 -- 0x80800: MIS-MATCHED!",
                                 "Breakpoint 1, 0x00080004 in ?? ()",
                                 "Hardware watchpoint 2: *(int*)0x80100\n\nOld value = 1\n"
                                 "New value = 2\n0x00080004 in ?? ()",
                                 "0x00080000 in ?? ()",  // the branch back
                                 "$1 = 0x80002",
                                 "detached",
                             });
        // What the target prints gdb shows on its standard error.
        ExpectInOrder(g.err, {
                                 "REGISTER(22),00080002\t\n", "00080200:78 56 34 12 \n",
                                 "exit: refused inside a debugger session\n",
                                 "Protocol error with Rcmd",  // gdb's word for E01
                                 "monitor command refused: longer than 255 characters\n",
                                 "Protocol error with Rcmd",
                             });
        ProgramResult r = program.Wait();
        EXPECT_EQ(r.exitCode, 1);  // the refused monitor exit failed
        // The prompt answers after the session; the word gdb wrote is in RAM,
        // and the monitor output went to gdb, not to the console, but for
        // the refusal, which both are told.
        EXPECT_NE(r.out.find("GDB Connected\nmonitor command refused: longer than 255 "
                             "characters\n" +
                             kPrompt),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(CountOf(r.out, "00080200:78 56 34 12 \n"), 1u) << r.out;
        EXPECT_EQ(r.out.find("REGISTER(22)"), std::string::npos) << r.out;
    }
}

// gdb takes its breakpoints out at every stop and steps off the one it
// stopped at with that one still out: after a stop at a hardware breakpoint
// (every breakpoint in flash is one) the step, the next continue, and a step
// after the breakpoint is deleted all work on every chip (the qm512 passes a
// slot's stop only through that slot's skip bit).
TEST(GdbMultiarchTest, StepsOffAHardwareBreakpointOnEveryChip) {
    for (const char* chip : {"tovra2", "qm512", "fesk", "kolt", "tovra"}) {
        SCOPED_TRACE(chip);
        const uint16_t port = FreePort();
        std::vector<std::string> args = LoopThenServe(std::to_string(port), 0x1ffd, chip);
        args.push_back("sh");
        ProgramRun run = SimRun(args, "");
        RunningProgram program(run);
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
        ProgramResult g =
            RunGdb(port, {"hbreak *0x80004", "continue", "stepi", "p/x $pc", "continue", "p/x $pc",
                          "delete", "stepi", "p/x $pc", "detach"});
        EXPECT_EQ(g.err.find("Remote"), std::string::npos) << g.err;
        ExpectInOrder(g.out, {"Breakpoint 1, 0x00080004 in ?? ()", "$1 = 0x80000",
                              "Breakpoint 1, 0x00080004 in ?? ()", "$2 = 0x80004", "$3 = 0x80000",
                              "detached"});
        EXPECT_EQ(program.Wait().exitCode, 0);
    }
}

// The debugger's session goes through the same padded scans when the chip
// sits between two other devices on the JTAG chain.
TEST(GdbMultiarchTest, StepsWithTheChipBetweenTwoDevices) {
    const uint16_t port = FreePort();
    std::vector<std::string> args = LoopThenServe(std::to_string(port));
    args.push_back("sh");
    ProgramRun run = SimRun(args, "");
    run.env = {{"WEXEL_PROBE", "sim:tovra2,chain=1234567f/6+@+4ba00477/4"}};
    RunningProgram program(run);
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    ProgramResult g = RunGdb(port, {"stepi", "p/x $pc", "stepi", "p/x $pc", "p/x $r2", "detach"});
    EXPECT_EQ(g.err.find("Remote"), std::string::npos) << g.err;
    ExpectInOrder(g.out, {"$1 = 0x80002", "$2 = 0x80004", "$3 = 0x1", "detached"});
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("JTAG chain of 3 devices: the chip is device 1"), std::string::npos)
        << r.out;
}

// "persist": one debugger after another. The second finds the processor that
// the first's detach left running, halts it, and steps at once; "monitor
// reset" leaves it halted at the reset address, so the next step runs the
// instruction there. Ctrl-C at the console ends the listening.
TEST(GdbMultiarchTest, PersistServesOneDebuggerAfterAnother) {
    const uint16_t port = FreePort();
    std::vector<std::string> args = LoopThenServe(std::to_string(port));
    args.push_back("sh");
    args.push_back("persist");
    RunningProgram program(SimRun(args, "proc_read_reg 2\n"));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    ProgramResult first = RunGdb(port, {"break *0x80004", "continue", "detach"});
    ExpectInOrder(first.out, {"Breakpoint 1, 0x00080004 in ?? ()", "detached"});
    ProgramResult second = RunGdb(port, {"stepi", "monitor reset", "stepi", "p/x $pc", "detach"});
    EXPECT_EQ(second.err.find("did not halt"), std::string::npos) << second.err;
    EXPECT_EQ(CountOf(second.out, " in ?? ()"), 3u) << second.out;  // attach, step, step
    ExpectInOrder(second.out, {"0x00000002 in ?? ()", "$1 = 0x2", "detached"});
    ASSERT_TRUE(program.WaitForOutput("GDB Connected\nWaiting for GDB Connection", 20));
    std::this_thread::sleep_for(100ms);
    program.Signal(SIGINT);
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 1);  // the gdbserver command ended by Ctrl-C
    EXPECT_EQ(CountOf(r.out, "Waiting for GDB Connection(port:" + std::to_string(port) + ")"), 3u)
        << r.out;
    ExpectInOrder(r.out, {"Interrupted by Ctrl-C\n", kPrompt + "REGISTER(2),"});
}

// extended-remote: "run" resets the chip and halts it at its reset address,
// so the program starts over (registers cleared: r2 counts from 0 again);
// kill halts and ends nothing; detach keeps gdb connected until it leaves.
TEST(GdbMultiarchTest, ExtendedRemoteRunRestarts) {
    const uint16_t port = FreePort();
    std::vector<std::string> args = LoopThenServe(std::to_string(port));
    args.push_back("sh");
    RunningProgram program(SimRun(args, "proc_read_reg 22\n"));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    ProgramResult g = RunGdb(port,
                             {"set $r2 = 0x55", "break *0x80004", "run", "p $r2", "kill", "run",
                              "p $r2", "detach", "disconnect"},
                             true);
    EXPECT_EQ(g.err.find("Remote"), std::string::npos) << g.err;
    ExpectInOrder(g.out, {"Breakpoint 1, 0x00080004 in ?? ()", "$1 = 1", "killed",
                          "Breakpoint 1, 0x00080004 in ?? ()", "$2 = 1", "detached"});
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("GDB Connection closed\n" + kPrompt + "REGISTER(22),"), std::string::npos)
        << r.out;
}

// A breakpoint stops the program on either register layout, whatever its
// kind: a straight run of no-ops from 0x80000 that would go on to the end of
// the RAM and fault there. On the sh layout gdb names its breakpoint; on the
// server's own, stock gdb reads another slot as its PC, so it cannot match
// the stop to its breakpoint and reports a SIGTRAP, but it stops (a stop
// reply naming a breakpoint there made it resume at once and run off).
TEST(GdbMultiarchTest, ABreakpointStopsTheProgramOnEitherLayout) {
    const struct {
        const char* chip;
        const char* layout;  // the word after the port, or none
        const char* insert;
        const char* says;
    } rows[] = {
        {"tovra2", "sh", "hbreak", "Breakpoint 1, 0x00080108 in ?? ()"},
        {"tovra2", "sh", "break", "Breakpoint 1, 0x00080108 in ?? ()"},
        {"tovra2", "", "hbreak", "Program received signal SIGTRAP"},
        {"tovra2", "", "break", "Program received signal SIGTRAP"},
        {"tovra", "", "hbreak", "Program received signal SIGTRAP"},
        {"kolt", "", "break", "Program received signal SIGTRAP"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.chip) + " " + row.layout + " " + row.insert);
        const uint16_t port = FreePort();
        std::vector<std::string> args = {"-target", row.chip, "-pwr", "22", "0x80000",
                                         "-gdbserver", std::to_string(port)};
        if (row.layout[0] != '\0') {
            args.push_back(row.layout);
        }
        RunningProgram program(SimRun(args, ""));
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
        // The PC: slot 24 of the server's own layout, slot 16 of sh's.
        const std::string pc = row.layout[0] == '\0' ? "p18" : "p10";
        ProgramResult g = RunGdb(port, {std::string(row.insert) + " *0x80108", "continue",
                                        "maint packet " + pc, "detach"});
        EXPECT_NE(g.out.find(row.says), std::string::npos) << g.out << g.err;
        EXPECT_EQ(g.out.find("SIGSEGV"), std::string::npos) << g.out;
        EXPECT_NE(g.out.find("received: \"08010800\""), std::string::npos) << g.out;
        EXPECT_EQ(program.Wait().exitCode, 0);
    }
}

// The tovra has no reset: "run", "monitor reset" and "monitor reset halt"
// say so in words gdb shows (not gdb's own words about an exec-file), and
// the processor stays where it was, halted, the session usable.
TEST(GdbMultiarchTest, RunOnTheTovraSaysItHasNoReset) {
    const uint16_t port = FreePort();
    std::vector<std::string> args = LoopThenServe(std::to_string(port), 0x1ffd, "tovra");
    args.push_back("sh");
    RunningProgram program(SimRun(args, ""));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    ProgramResult g = RunGdb(port,
                             {"break *0x80004", "run", "p/x $pc", "monitor reset", "stepi",
                              "p/x $pc", "run", "p/x $pc", "detach"},
                             true);
    EXPECT_EQ(g.err.find("exec-file"), std::string::npos) << g.err;
    ExpectInOrder(g.err, {"The tovra has no reset: run cannot start the program over; the "
                          "processor stays halted at 0x00080000\n",
                          "Not support \"Reset\" for tovra\n",
                          "The tovra has no reset: run cannot start the program over; the "
                          "processor stays halted at 0x00080002\n"});
    ExpectInOrder(g.out, {"$1 = 0x80000", "$2 = 0x80002", "$3 = 0x80002", "detached"});
    EXPECT_EQ(program.Wait().exitCode, 1);  // the monitor reset failed
}

// Without the sh word: the server's own 28 slots, which gdb is told of in a
// target description. Debian's sh debugger reads the description (and says
// it does not take its registers) and keeps its own numbering, so its PC is
// another slot; the stops still come, and the PC (slot 24) reads right.
TEST(GdbMultiarchTest, OwnLayoutWithItsTargetDescription) {
    const uint16_t port = FreePort();
    RunningProgram program(SimRun(LoopThenServe(std::to_string(port)), ""));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    ProgramResult g =
        RunGdb(port, {"x/8xw 0x80000", "hbreak *0x80004", "continue", "maint packet p18", "delete",
                      "break *0x80002", "continue", "maint packet p18", "delete", "stepi",
                      "maint packet p18", "monitor not-use-software-breakpoint", "detach"});
    EXPECT_NE(g.err.find("Target-supplied registers are not supported by the current architecture"),
              std::string::npos)
        << g.err;
    EXPECT_EQ(g.err.find("Could not load XML"), std::string::npos) << g.err;
    EXPECT_NE(g.out.find("0x80000:\t0x30214201\t0x00001ffd\t0x00000000\t0x00000000\n"),
              std::string::npos)
        << g.out;
    // The PC after each stop: the hardware breakpoint, the software
    // breakpoint, then one instruction on.
    ExpectInOrder(g.out, {"received: \"04000800\"", "received: \"02000800\"",
                          "received: \"04000800\"", "detached"});
    EXPECT_EQ(program.Wait().exitCode, 0);
}

// While one debugger is served, a second that connects is accepted and
// closed at once, with a line at the console; the first is served on.
TEST(GdbCommandTest, ASecondDebuggerIsRefusedCleanly) {
    const uint16_t port = FreePort();
    RunningProgram program(SimRun(LoopThenServe(std::to_string(port)), ""));
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));
    Client gdb("127.0.0.1", port);
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.AskStop("?"), "T05thread:1;");
    {
        Client second("127.0.0.1", port, true);
        ASSERT_TRUE(second.connected());
        EXPECT_TRUE(second.ClosedByServer());
    }
    EXPECT_TRUE(
        program.WaitForOutput("GDB Connection refused: a debugger is already connected\n", 20));
    EXPECT_EQ(gdb.Ask("m80000,4"), "01422130");
    EXPECT_EQ(gdb.Ask("D"), "OK");
    EXPECT_EQ(program.Wait().exitCode, 0);
}

// Continue from a hardware breakpoint: the chips whose debug status reports
// the breakpoint stop step over it first and run on to the software
// breakpoint after it; fesk and kolt never step first, so their continue
// stops again at once where it stood (their resume does not skip the slot).
//   80000: addi r2,1 (4201)   80002: addi r2,1 (4201)   80004: software breakpoint
TEST(GdbContinueTest, StepsFirstOnlyWhereTheChipReportsTheBreakpoint) {
    struct Row {
        const char* chip;
        const char* pcAfter;  // PC (slot 24) after the second continue
        const char* r2After;
    };
    const Row rows[] = {
        {"tovra", "04000800", "02000000"}, {"tovra2", "04000800", "02000000"},
        {"qm512", "04000800", "02000000"}, {"fesk", "02000800", "01000000"},
        {"kolt", "02000800", "01000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chip);
        const uint16_t port = FreePort();
        RunningProgram program(SimRun({"-target", row.chip, "-writew", "0x80000", "0x42014201",
                                       "-writew", "0x80004", "0xe0c0", "-pwr", "22", "0x80000",
                                       "-pwr", "2", "0", "-gdbserver", std::to_string(port)},
                                      ""));
        ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20))
            << program.OutputSoFar();
        Client gdb("127.0.0.1", port);
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.Ask("Z1,80002,2"), "OK");
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("p18"), "02000800");
        EXPECT_EQ(gdb.Ask("p2"), "01000000");
        EXPECT_EQ(gdb.AskStop("c"), "T05thread:1;");
        EXPECT_EQ(gdb.Ask("p18"), row.pcAfter);
        EXPECT_EQ(gdb.Ask("p2"), row.r2After);
        EXPECT_EQ(gdb.Ask("D"), "OK");
        EXPECT_EQ(program.Wait().exitCode, 0);
    }
}

}  // namespace
