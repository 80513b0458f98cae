// The packet handlers end to end: a debugger's packets over a real TCP
// socket, answered by GdbServe on a simulated tovra2 board.
#include "gdb/gdb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "gdb/gdb_hex.h"
#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/tovra2.h"
#include "testing/gdb_frames.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRam = 0x80000;
const char kNoReply[] = "<no reply>";

// Register values for "G": slot i holds 0x40 + i.
std::string SlotValues(uint32_t slots) {
    std::string all;
    for (uint32_t i = 0; i < slots; ++i) {
        char w[9];
        std::snprintf(w, sizeof w, "%02x000000", i + 0x40);
        all += w;
    }
    return all;
}

// The debugger's side: a TCP client whose every read gives up after a
// bounded wait, so a server that does not answer fails the test instead of
// hanging it.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SetTimeout(5000ms);
    }
    ~Client() { Close(); }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    bool connected() const { return connected_; }
    void SetTimeout(std::chrono::milliseconds ms) {
        timeval tv{long(ms.count() / 1000), long(ms.count() % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // One byte; -1 on timeout, -2 when the server closed the connection.
    int Byte() {
        uint8_t b;
        ssize_t n = ::recv(fd_, &b, 1, 0);
        return n == 1 ? b : n == 0 ? -2 : -1;
    }
    // Sends a packet, expects "+", then reads the reply and acknowledges it.
    // kNoReply when none comes within `wait`.
    std::string Exchange(const std::string& text, std::chrono::milliseconds wait = 5000ms) {
        SendRaw(Frame(text));
        EXPECT_EQ(Byte(), '+') << text;
        return Reply(wait);
    }
    std::string Reply(std::chrono::milliseconds wait = 5000ms) {
        SetTimeout(wait);
        int c;
        while ((c = Byte()) >= 0 && c != '$') {
        }
        SetTimeout(5000ms);
        if (c < 0) {
            return kNoReply;
        }
        std::string text;
        while ((c = Byte()) >= 0 && c != '#') {
            text += char(c);
        }
        Byte();
        Byte();
        SendRaw("+");
        return text;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class GdbServerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string err;
        link_ = sim::MakeSimUsbLink("tovra2", &err);
        ASSERT_NE(link_, nullptr) << err;
        library_ = std::make_unique<MpsseProbeLibrary>(*link_);
        target_ = std::make_unique<CTarget_Tovra2>(*library_);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(target_->Open() && target_->InitDebugPort() && target_->EnterDebugMode() &&
                    target_->Halt());
        StartSession();
    }
    // A new session record, a server waiting for it and a client connected.
    void StartSession() {
        session_ = std::make_unique<GdbSession>(*target_);
        StartSessionKeeping();
    }
    // The same on the session record as it is (its options kept).
    void StartSessionKeeping() {
        session_->onListening = [](uint16_t port, void* promise) {
            static_cast<std::promise<uint16_t>*>(promise)->set_value(port);
        };
        port_ = std::promise<uint16_t>();
        session_->listeningContext = &port_;
        server_ = std::async(std::launch::async, [this] { return GdbServe(*session_); });
        client_ = std::make_unique<Client>(port_.get_future().get());
        ASSERT_TRUE(client_->connected());
        // The server looks at the processor when a debugger connects: the
        // test touches the board only once that is done.
        ASSERT_NE(client_->Exchange("?"), kNoReply);
    }
    void TearDown() override {
        client_.reset();
        if (server_.valid()) {
            EXPECT_EQ(server_.wait_for(5s), std::future_status::ready);
            server_.get();
        }
        // gtest reports failures on standard output, which the test holds.
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) {
            std::fputs(out.c_str(), stderr);
        }
    }
    // Ends the session from the client's side and returns GdbServe's result.
    bool EndSession() {
        client_->Close();
        EXPECT_EQ(server_.wait_for(5s), std::future_status::ready);
        return server_.get();
    }
    sim::Board& board() { return link_->board(); }
    sim::Cpu& cpu() { return board().cpu(); }
    void Load(uint32_t at, std::initializer_list<uint16_t> program) {
        std::vector<uint8_t> bytes = sim::Assemble(program);
        ASSERT_TRUE(board().bus().Poke(at, bytes.data(), bytes.size()));
    }
    uint32_t Word(uint32_t at) {
        uint8_t b[4] = {};
        EXPECT_TRUE(board().bus().Peek(at, b, 4));
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }
    std::string Ask(const std::string& packet) { return client_->Exchange(packet); }
    // For packets answered with a stop reply: the reply without its registers.
    std::string AskStop(const std::string& packet) { return WithoutRegisters(Ask(packet)); }
    // For packets that get no reply: waits a little for one.
    std::string AskNoReply(const std::string& packet) { return client_->Exchange(packet, 200ms); }

    std::unique_ptr<sim::SimUsbLink> link_;
    std::unique_ptr<MpsseProbeLibrary> library_;
    std::unique_ptr<CTarget_Tovra2> target_;
    std::unique_ptr<GdbSession> session_;
    std::promise<uint16_t> port_;
    std::future<bool> server_;
    std::unique_ptr<Client> client_;
};

TEST_F(GdbServerTest, RegistersInTheLayoutOfTheReadAllPacket) {
    for (int r = 0; r < 28; ++r) {
        cpu().setReg(r, 0x01010101u * uint32_t(r + 1));
    }
    cpu().setReg(0, 0x12345678);
    std::string g = Ask("g");
    ASSERT_EQ(g.size(), 224u);
    EXPECT_EQ(g.substr(0, 8), "78563412");
    EXPECT_EQ(g.substr(16 * 8, 8), "1b1b1b1b");  // slot 16: USP, register 26
    EXPECT_EQ(g.substr(168, 8), "00000000");     // slot 21
    EXPECT_EQ(g.substr(24 * 8, 8), "17171717");  // slot 24: PC, register 22
    EXPECT_EQ(g.substr(27 * 8, 8), "12121212");  // slot 27: CR1, register 17

    EXPECT_EQ(Ask("p18"), "17171717");
    EXPECT_EQ(Ask("p15"), "00000000");
    EXPECT_EQ(Ask("p1c"), "");
    EXPECT_EQ(Ask("P18=00000800"), "OK");
    EXPECT_EQ(cpu().reg(22), 0x80000u);
    EXPECT_EQ(Ask("P15=11111111"), "OK");  // no register: passed over
    EXPECT_EQ(Ask("P18"), "");
    EXPECT_EQ(Ask("P18=0008"), "E01");  // too few digits: nothing written
    EXPECT_EQ(cpu().reg(22), 0x80000u);

    // "G" with one digit short writes nothing; a whole one writes every slot.
    const std::string all = SlotValues(28);
    EXPECT_EQ(Ask("G" + all.substr(0, 223)), "E02");
    EXPECT_EQ(cpu().reg(1), 0x02020202u);
    EXPECT_EQ(Ask("G" + all), "OK");
    EXPECT_EQ(cpu().reg(1), 0x41u);
    EXPECT_EQ(cpu().reg(26), 0x50u);  // slot 16
    EXPECT_EQ(cpu().reg(22), 0x58u);  // slot 24
    EXPECT_EQ(cpu().reg(17), 0x5bu);  // slot 27
    EXPECT_TRUE(EndSession());
}

TEST_F(GdbServerTest, MemoryPacketsAndTheirRefusals) {
    const uint8_t start[] = {0x11, 0x22, 0x33, 0x44};
    board().bus().Poke(kRam, start, 4);
    EXPECT_EQ(Ask("m80000,4"), "11223344");
    EXPECT_EQ(Ask("m80000,0"), "");
    EXPECT_EQ(AskNoReply("m80000"), kNoReply);
    EXPECT_EQ(Ask("m80000,10001"), "E01");
    EXPECT_EQ(Ask("m40000000,4"), "E01");  // nothing mapped there

    struct Case {
        std::string packet;
        std::string reply;
        uint32_t wordAfter;  // at 0x80000
    } cases[] = {
        {"M1000,1:ff", "E02", 0x44332211},       {"M80000;1:ff", "E03", 0x44332211},
        {"M80000,1ff", "E03", 0x44332211},       {"M80000,2:ff", "E03", 0x44332211},
        {"M80000,2:ffzz", "E03", 0x44332211},    {"M80000,10001:00", "E02", 0x44332211},
        {"M80000,1:ff", "OK", 0x443322ff},       {"M80001,2:abcd", "OK", 0x44cdabff},
        {"X80000,1:\x7d\x03", "OK", 0x44cdab23}, {"X1000,1:a", "E02", 0x44cdab23},
        {"X80000,2:a", "E02", 0x44cdab23},       {"X80000,10001:a", "E02", 0x44cdab23},
        {"X80000,0:", "OK", 0x44cdab23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(c.packet), c.reply) << c.packet;
        EXPECT_EQ(Word(kRam), c.wordAfter) << c.packet;
    }
    EXPECT_EQ(AskNoReply("X80000;1:a"), kNoReply);
    EXPECT_TRUE(EndSession());
}

TEST_F(GdbServerTest, SoftwareBreakpointsPutBackWhatTheyReplaced) {
    Load(kRam, {0x1234, 0x5678});
    EXPECT_EQ(Ask("Z0,80000,2"), "OK");
    EXPECT_EQ(Word(kRam), 0x5678E0C0u);
    EXPECT_EQ(Ask("Z0,80000,2"), "OK");  // a second insertion keeps the first saved value
    EXPECT_EQ(Ask("z0,80000,2"), "OK");
    EXPECT_EQ(Word(kRam), 0x56781234u);
    EXPECT_EQ(Ask("z0,80002,2"), "OK");  // nothing inserted there: nothing written
    EXPECT_EQ(Word(kRam), 0x56781234u);

    // Below 0x80000 (flash) a hardware breakpoint is set instead.
    EXPECT_EQ(Ask("Z0,100,2"), "OK");
    EXPECT_EQ(cpu().bpEnables, 1u);
    EXPECT_EQ(cpu().bpAddress[0], 0x100u);
    EXPECT_EQ(Ask("z0,100,2"), "OK");
    EXPECT_EQ(cpu().bpEnables, 0u);

    // A monitor text that is not run says why (gdb prints an "O" text),
    // then E03.
    const struct {
        std::string packet;
        std::string why;
    } refused[] = {
        {"qRcmd,", "it is empty"},
        {"qRcmd,68616c7400", "it holds a NUL byte"},  // "halt" and a NUL byte
        {"qRcmd,68616c7", "its hex digits are not whole bytes"},
        {"qRcmd," + std::string(512, '6'), "longer than 255 characters"},
    };
    for (const auto& r : refused) {
        std::string said;
        const std::string line = "monitor command refused: " + r.why + "\n";
        AppendHexBytes(&said, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        EXPECT_EQ(Ask(r.packet), "O" + said) << r.packet;
        EXPECT_EQ(client_->Reply(), "E03") << r.packet;
    }
    // After the monitor command type 0 is a hardware breakpoint too.
    EXPECT_EQ(Ask("qRcmd,6e6f742d7573652d736f6674776172652d627265616b706f696e74"), "OK");
    EXPECT_EQ(Ask("Z0,80002,2"), "OK");
    EXPECT_EQ(Word(kRam), 0x56781234u);
    EXPECT_EQ(cpu().bpAddress[0], 0x80002u);
    EXPECT_EQ(cpu().bpEnables, 1u);

    // A breakpoint left in at the end of the session is taken out.
    session_->noSoftwareBreakpoints = false;
    EXPECT_EQ(Ask("Z0,80004,2"), "OK");
    EXPECT_NE(Word(kRam + 4), 0u);
    EXPECT_TRUE(EndSession());
    EXPECT_EQ(Word(kRam + 4), 0u);
}

// Breakpoints whose half-words meet, inserted and removed in several orders,
// and memory writes over inserted ones: what the session leaves in RAM is
// the original program, or what gdb wrote, never a breakpoint instruction.
TEST_F(GdbServerTest, OverlappingSoftwareBreakpointsLeaveTheOriginalMemory) {
    struct Step {
        std::string packet;
        std::string reply;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t wordsAfter[2];  // at 0x80100 and 0x80104, after the session
    };
    // 80100: 1111 2222 3333 4444
    const Case cases[] = {
        {"odd address beside an even one",
         {{"Z0,80100,2", "OK"}, {"Z0,80101,2", "E02"}, {"z0,80101,2", "OK"}, {"z0,80100,2", "OK"}},
         {0x22221111, 0x44443333}},
        {"odd address alone", {{"Z0,80103,2", "E02"}}, {0x22221111, 0x44443333}},
        {"same address twice, removed once",
         {{"Z0,80100,2", "OK"}, {"Z0,80100,2", "OK"}, {"z0,80100,2", "OK"}},
         {0x22221111, 0x44443333}},
        {"neighbours removed in insertion order",
         {{"Z0,80100,2", "OK"}, {"Z0,80102,2", "OK"}, {"z0,80100,2", "OK"}, {"z0,80102,2", "OK"}},
         {0x22221111, 0x44443333}},
        {"neighbours removed in reverse order",
         {{"Z0,80102,2", "OK"}, {"Z0,80100,2", "OK"}, {"z0,80100,2", "OK"}, {"z0,80102,2", "OK"}},
         {0x22221111, 0x44443333}},
        {"left in at the end of the session",
         {{"Z0,80102,2", "OK"}, {"Z0,80104,2", "OK"}, {"Z0,80100,2", "OK"}},
         {0x22221111, 0x44443333}},
        {"a write over half of one and all of another",
         {{"Z0,80100,2", "OK"}, {"Z0,80102,2", "OK"}, {"M80101,3:aabbcc", "OK"}},
         {0xccbbaa11, 0x44443333}},
        {"a binary write over one, then its removal",
         {{"Z0,80104,2", "OK"}, {"X80103,2:\x01\x02", "OK"}, {"z0,80104,2", "OK"}},
         {0x01221111, 0x44443302}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(kRam + 0x100, {0x1111, 0x2222, 0x3333, 0x4444});
        for (const Step& step : c.steps) {
            EXPECT_EQ(Ask(step.packet), step.reply) << step.packet;
        }
        // What a debugger reads while they are in: the instruction's bytes.
        for (const auto& [address, original] : session_->replaced) {
            EXPECT_EQ(Word(address) & 0xFFFF, 0xE0C0u) << std::hex << address;
        }
        EXPECT_TRUE(EndSession());
        EXPECT_EQ(Word(kRam + 0x100), c.wordsAfter[0]);
        EXPECT_EQ(Word(kRam + 0x104), c.wordsAfter[1]);
        StartSession();
    }
    EXPECT_TRUE(EndSession());
}

TEST_F(GdbServerTest, HardwareSlotsRunOutWithAnError) {
    for (int i = 0; i < 8; ++i) {
        std::string addr = std::to_string(80000 + 2 * i);
        EXPECT_EQ(Ask((i < 4 ? "Z1," : "Z2,") + addr + ",4"), "OK") << i;
    }
    EXPECT_EQ(cpu().bpEnables, 0xFFu);
    EXPECT_EQ(cpu().bpKinds, 0xF0u);
    EXPECT_EQ((cpu().bpMasks[1] >> 24) & 0xFF, 0xFCu);  // slot 7: a 4-byte watch
    EXPECT_EQ(Ask("Z1,90000,2"), "E04");
    EXPECT_EQ(Ask("Z2,90000,4"), "E04");
    EXPECT_EQ(Ask("z1,90000,2"), "OK");  // not set: nothing to clear
    EXPECT_EQ(Ask("z2,80008,4"), "OK");
    EXPECT_EQ(cpu().bpEnables, 0xEFu);
    EXPECT_EQ(Ask("Z3,90000,1"), "OK");
    EXPECT_EQ(cpu().bpAddress[4], 0x90000u);
    EXPECT_EQ(cpu().bpMasks[1] & 0xFF, 0xFFu);
    EXPECT_EQ(Ask("Z5,80000,4"), "");
    EXPECT_EQ(AskNoReply("Z1,80000"), kNoReply);
    EXPECT_TRUE(EndSession());
}

TEST_F(GdbServerTest, QueriesAndUnknownPackets) {
    const struct {
        const char* packet;
        const char* reply;
    } cases[] = {
        {"?", "T05thread:1;"},  // halted by the fixture: no reason to give
        {"qSupported:multiprocess+;swbreak+",
         "PacketSize=8000;swbreak+;hwbreak+;QStartNoAckMode+;qXfer:features:read+;qXfer:threads:"
         "read+;qXfer:memory-map:read+"},
        {"qAttached", "1"},
        {"qAttached:1", "1"},
        {"qC", "QC1"},
        {"qfThreadInfo", "m1"},
        {"qsThreadInfo", "l"},
        {"Hg0", "OK"},
        {"Hc-1", "OK"},
        {"T1", "OK"},
        {"vCont?", "vCont;c;C;s;S;t"},
        {"vCont;t", "T05thread:1;"},
        {"vCont;x", "E01"},
        {"vMustReplyEmpty", ""},
        {"qOffsets", ""},
        {"qTStatus", ""},
        {"qCRCX", ""},  // not the qCRC packet
        {"qXfer:features:read:other.xml:0,100", "E00"},
        {"qXfer:features:read:target.xml", "E00"},
        {"qXfer:threads:read::0,1000",
         "l<?xml version=\"1.0\"?>\n<threads>\n  <thread id=\"1\" core=\"0\"/>\n</threads>\n"},
        {"!", "OK"},
        {"", ""},  // the empty packet: answered, the session goes on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AskStop(c.packet), c.reply) << c.packet;
    }
    EXPECT_TRUE(EndSession());
}

// The target description, read in pieces as gdb reads it: the 28 slots of
// "g" by name and number, in slot order, the PC a code pointer.
TEST_F(GdbServerTest, TargetDescriptionNamesTheSlots) {
    std::string xml;
    for (size_t offset = 0;; offset += 0x80) {
        char packet[64];
        std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,80", offset);
        const std::string piece = Ask(packet);
        ASSERT_FALSE(piece.empty());
        ASSERT_TRUE(piece[0] == 'm' || piece[0] == 'l') << piece;
        xml += piece.substr(1);
        if (piece[0] == 'l') {
            break;
        }
        ASSERT_EQ(piece.size(), 0x81u);
    }
    const char* names[] = {"r0",  "r1",       "r2",  "r3",  "r4",  "r5",  "r6",  "r7",  "r8",  "r9",
                           "r10", "r11",      "r12", "r13", "r14", "r15", "usp", "isp", "ssp", "ml",
                           "mh",  "reserved", "er",  "lr",  "pc",  "sr",  "cr0", "cr1"};
    size_t at = 0;
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string reg = "<reg name=\"" + std::string(names[i]) +
                                "\" bitsize=\"32\" regnum=\"" + std::to_string(i) + "\"";
        at = xml.find(reg, at);
        ASSERT_NE(at, std::string::npos) << reg << "\n" << xml;
    }
    size_t regs = 0;
    for (size_t r = xml.find("<reg "); r != std::string::npos; r = xml.find("<reg ", r + 1)) {
        ++regs;
    }
    EXPECT_EQ(regs, 28u);
    EXPECT_NE(xml.find("name=\"pc\" bitsize=\"32\" regnum=\"24\" type=\"code_ptr\""),
              std::string::npos);
    EXPECT_EQ(xml.rfind("</target>\n"), xml.size() - 10);
    EXPECT_TRUE(EndSession());
}

// The sh word: gdb's own "set architecture sh" order, 67 registers, ours
// where one corresponds and "x" (unavailable) for the rest.
TEST_F(GdbServerTest, ShLayoutServesGdbsOwnOrder) {
    EXPECT_TRUE(EndSession());
    session_->layout = GdbRegisterLayout::kSh;  // kept by the next session
    ASSERT_NO_FATAL_FAILURE(StartSessionKeeping());
    for (int r = 0; r < 28; ++r) {
        cpu().setReg(r, 0x01010101u * uint32_t(r + 1));
    }
    const std::string g = Ask("g");
    ASSERT_EQ(g.size(), 67u * 8);
    const struct {
        int slot;
        const char* digits;
    } slots[] = {
        {0, "01010101"},  {15, "10101010"},  // r0, r15
        {16, "17171717"},                    // pc: PC (22)
        {17, "16161616"},                    // pr: LR (21)
        {18, "xxxxxxxx"}, {19, "xxxxxxxx"},  // gbr, vbr
        {20, "14141414"},                    // mach: MH (19)
        {21, "13131313"},                    // macl: ML (18)
        {22, "18181818"},                    // sr: SR (23)
        {23, "xxxxxxxx"}, {66, "xxxxxxxx"},
    };
    for (const auto& slot : slots) {
        EXPECT_EQ(g.substr(8 * size_t(slot.slot), 8), slot.digits) << slot.slot;
        char p[8];
        std::snprintf(p, sizeof p, "p%x", slot.slot);
        EXPECT_EQ(Ask(p), slot.digits) << p;
    }
    EXPECT_EQ(Ask("p43"), "");
    EXPECT_EQ(Ask("P10=00010800"), "OK");
    EXPECT_EQ(cpu().reg(22), 0x80100u);
    EXPECT_EQ(Ask("P12=11111111"), "E01");  // gbr: the chip has none
    EXPECT_EQ(Ask("P11=44332211"), "OK");
    EXPECT_EQ(cpu().reg(21), 0x11223344u);
    // "G" writes what corresponds and passes over the rest.
    const std::string all = SlotValues(67);
    EXPECT_EQ(Ask("G" + all.substr(0, 67 * 8 - 1)), "E02");
    EXPECT_EQ(Ask("G" + all), "OK");
    EXPECT_EQ(cpu().reg(15), 0x4fu);
    EXPECT_EQ(cpu().reg(22), 0x50u);  // pc
    EXPECT_EQ(cpu().reg(18), 0x55u);  // macl
    EXPECT_EQ(cpu().reg(23), 0x56u);  // sr
    // The stop reply carries the registers gdb's sh numbering has: pc is 0x10.
    const std::string stop = Ask("?");
    EXPECT_NE(stop.find(";10:50000000;11:"), std::string::npos) << stop;
    EXPECT_EQ(stop.find("12:"), std::string::npos) << stop;  // gbr: unavailable, not sent
    // No target description: it would name the other layout.
    EXPECT_EQ(Ask("qSupported:swbreak+;hwbreak+"),
              "PacketSize=8000;swbreak+;hwbreak+;QStartNoAckMode+;qXfer:threads:read+;qXfer:memory-map:read+");
    EXPECT_TRUE(EndSession());
}

// What each stop reply says: the debug status's reason, the watchpoint gdb
// set with its kind, the thread; the breakpoint reasons only to a gdb that
// asked, on the layout whose PC stock gdb reads (sh).
TEST_F(GdbServerTest, StopRepliesNameTheReason) {
    using namespace sim::op;
    // 80000: addi r2,1   80002: stw r2,[r1]   80004: bra 80000
    Load(kRam, {Addi(2, 1), Stw(2, 1), Bra(-3)});
    cpu().setReg(1, kRam + 0x100);
    EXPECT_TRUE(EndSession());
    session_->layout = GdbRegisterLayout::kSh;  // its PC is slot 16 (0x10)
    ASSERT_NO_FATAL_FAILURE(StartSessionKeeping());
    struct Case {
        const char* name;
        std::vector<std::string> setUp;
        const char* resume;
        const char* reply;
        std::vector<std::string> tearDown;
    };
    const Case cases[] = {
        {"hardware breakpoint", {"Z1,80004,2"}, "c", "T05thread:1;hwbreak:;", {"z1,80004,2"}},
        {"software breakpoint", {"Z0,80002,2"}, "c", "T05thread:1;swbreak:;", {"z0,80002,2"}},
        {"write watchpoint", {"Z2,80100,4"}, "c", "T05thread:1;watch:80100;", {"z2,80100,4"}},
        {"read watchpoint", {"Z3,80100,4"}, "vCont;c", "T05thread:1;rwatch:80100;", {"z3,80100,4"}},
        {"access watchpoint", {"Z4,80100,4"}, "c", "T05thread:1;awatch:80100;", {"z4,80100,4"}},
        {"the first of two watchpoints",
         {"Z2,80200,4", "Z2,80100,4"},
         "c",
         "T05thread:1;watch:80200;",
         {"z2,80200,4", "z2,80100,4"}},
        {"a step", {}, "s", "T05thread:1;", {}},
        {"a step through vCont", {}, "vCont;s:1;c", "T05thread:1;", {}},
        {"a step onto the watched store",
         {"P10=02000800", "Z2,80100,4"},
         "s",
         "T05thread:1;watch:80100;",
         {"z2,80100,4"}},
        {"a fetch the bus refuses", {"P10=00000040"}, "s", "T0bthread:1;", {}},
        // Not gdb's: the program's own halt instruction.
        {"a halt instruction of the program",
         {"M80002,2:c0e0"},
         "c",
         "T05thread:1;",
         {"M80002,2:2130"}},
    };
    EXPECT_EQ(Ask("qSupported:swbreak+;hwbreak+"),
              "PacketSize=8000;swbreak+;hwbreak+;QStartNoAckMode+;qXfer:threads:read+;qXfer:"
              "memory-map:read+");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask("P10=00000800"), "OK");
        for (const std::string& p : c.setUp) {
            EXPECT_EQ(Ask(p), "OK") << p;
        }
        EXPECT_EQ(AskStop(c.resume), c.reply);
        EXPECT_EQ(AskStop("?"), c.reply);  // the same until the next stop
        for (const std::string& p : c.tearDown) {
            EXPECT_EQ(Ask(p), "OK") << p;
        }
    }

    // The step off a breakpoint that a continue makes first can be the
    // watched access itself: that is the stop. (A step first, so that the
    // status of the last case's halt is not taken for this one's.)
    EXPECT_EQ(AskStop("s"), "T05thread:1;");
    EXPECT_EQ(Ask("P10=00000800"), "OK");
    EXPECT_EQ(Ask("Z0,80002,2"), "OK");
    EXPECT_EQ(AskStop("c"), "T05thread:1;swbreak:;");
    EXPECT_EQ(Ask("z0,80002,2"), "OK");
    const uint32_t stored = Word(kRam + 0x100);
    EXPECT_EQ(Ask("Z2,80100,4"), "OK");
    EXPECT_EQ(AskStop("c"), "T05thread:1;watch:80100;");
    EXPECT_EQ(cpu().reg(22), kRam + 4);
    EXPECT_EQ(Word(kRam + 0x100), stored + 1);
    EXPECT_EQ(Ask("z2,80100,4"), "OK");

    // A slot set behind gdb's back (as "monitor proc_ibreak" would).
    EXPECT_EQ(Ask("P10=00000800"), "OK");
    ASSERT_TRUE(target_->SetInstructionBreakpoint(kRam + 4, true));
    EXPECT_EQ(AskStop("c"), "T05thread:1;");
    EXPECT_EQ(cpu().reg(22), kRam + 4);
    ASSERT_TRUE(target_->SetInstructionBreakpoint(kRam + 4, false));

    // A debugger that resumes from its own breakpoint without stepping off
    // it has not read the stop as its own: its stops come without a reason
    // from then on, and it stops at them.
    EXPECT_EQ(Ask("Z1,80004,2"), "OK");
    EXPECT_EQ(Ask("P10=00000800"), "OK");
    EXPECT_EQ(AskStop("c"), "T05thread:1;hwbreak:;");
    EXPECT_EQ(AskStop("c"), "T05thread:1;");
    EXPECT_EQ(cpu().reg(22), kRam + 4);  // round the loop once more
    EXPECT_EQ(Ask("z1,80004,2"), "OK");
    EXPECT_EQ(Ask("Z0,80002,2"), "OK");
    EXPECT_EQ(AskStop("c"), "T05thread:1;");
    EXPECT_EQ(Ask("z0,80002,2"), "OK");
    EXPECT_TRUE(EndSession());

    // A gdb that did not announce swbreak+ and hwbreak+ gets the stop alone.
    ASSERT_NO_FATAL_FAILURE(StartSessionKeeping());
    EXPECT_EQ(Ask("P10=00000800"), "OK");
    EXPECT_EQ(Ask("Z1,80004,2"), "OK");
    EXPECT_EQ(AskStop("c"), "T05thread:1;");
    EXPECT_EQ(Ask("z1,80004,2"), "OK");
    EXPECT_TRUE(EndSession());

    // The server's own layout: whether gdb numbers the registers by its
    // description is not to be seen, so a breakpoint stop never names a
    // reason there (a gdb reading another slot as its PC would take it for
    // a stale one and run on); a watchpoint, named by its data address, does.
    session_->layout = GdbRegisterLayout::kSlots28;
    ASSERT_NO_FATAL_FAILURE(StartSessionKeeping());
    EXPECT_EQ(Ask("qSupported:swbreak+;hwbreak+"),
              "PacketSize=8000;swbreak+;hwbreak+;QStartNoAckMode+;qXfer:features:read+;qXfer:"
              "threads:read+;qXfer:memory-map:read+");
    const Case own[] = {
        {"hardware breakpoint", {"Z1,80004,2"}, "c", "T05thread:1;", {"z1,80004,2"}},
        {"software breakpoint", {"Z0,80002,2"}, "c", "T05thread:1;", {"z0,80002,2"}},
        {"write watchpoint", {"Z2,80100,4"}, "c", "T05thread:1;watch:80100;", {"z2,80100,4"}},
    };
    for (const Case& c : own) {
        SCOPED_TRACE(std::string("own layout: ") + c.name);
        EXPECT_EQ(Ask("P18=00000800"), "OK");
        for (const std::string& p : c.setUp) {
            EXPECT_EQ(Ask(p), "OK") << p;
        }
        EXPECT_EQ(AskStop(c.resume), c.reply);
        for (const std::string& p : c.tearDown) {
            EXPECT_EQ(Ask(p), "OK") << p;
        }
    }
    // The registers come with the stop, in slot order, so gdb need not ask
    // "g": slot 24 (0x18) is the PC, slot 21 (0x15) reads 0.
    const std::string raw = Ask("s");
    EXPECT_NE(raw.find(";15:00000000;16:"), std::string::npos) << raw;
    EXPECT_NE(raw.find(";18:" + WordToHex(cpu().reg(22)) + ";"), std::string::npos) << raw;
    EXPECT_EQ(raw.substr(raw.size() - 12), "1b:" + WordToHex(cpu().reg(17)) + ";");
    EXPECT_TRUE(EndSession());
}

// Every packet the server refuses is answered, and the console says why:
// data longer or shorter than its length, an escape with nothing after it
// ("X" and vFlashWrite alike), hex digits that are not the length's, a
// packet too long for the buffer. Nothing is written.
TEST_F(GdbServerTest, EveryRefusedPacketIsAnsweredAndSaysWhy) {
    const uint8_t before[] = {0x11, 0x22, 0x33, 0x44};
    board().bus().Poke(kRam, before, 4);
    const struct {
        std::string packet;
        const char* reply;
        const char* says;
    } rows[] = {
        {"X80000,2:abc", "E02", "GDB packet X refused: its data is longer than its length"},
        {"X80000,0:a", "E02", "GDB packet X refused: its data is longer than its length"},
        {"X80000,4:ab", "E02", "GDB packet X refused: its data is shorter than its length"},
        {"X80000,2:a}", "E02",
         "GDB packet X refused: its data ends in an escape byte (0x7d) with nothing after it"},
        {"vFlashWrite:0:ab}", "E01",
         "GDB packet vFlashWrite refused: its data ends in an escape byte (0x7d) with nothing "
         "after it"},
        {"M80000,1:ffee", "E03", "GDB packet M refused: 4 hex digits for 1 byte"},
        {"M80000,2:ffzz", "E03",
         "GDB packet M refused: its data holds a character that is not a hex digit"},
        {"m" + std::string(70000, '8') + ",4", "E03",
         "GDB packet refused: its 70003 characters are more than the 65535 this server takes"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Ask(row.packet), row.reply) << row.packet.substr(0, 20);
    }
    EXPECT_EQ(Ask("vFlashDone"), "OK");  // nothing was collected: nothing to program
    EXPECT_EQ(Word(kRam), 0x44332211u);
    EXPECT_TRUE(EndSession());
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();  // TearDown takes it again
    size_t at = 0;
    for (const auto& row : rows) {
        at = out.find(std::string(row.says) + "\n", at);
        EXPECT_NE(at, std::string::npos) << row.says << "\n" << out;
    }
}

// After QStartNoAckMode neither side acknowledges: the server sends no "+",
// waits for none, and takes a packet as it comes.
TEST_F(GdbServerTest, NoAckModeSendsAndWaitsForNoAcknowledgements) {
    EXPECT_EQ(Ask("QStartNoAckMode"), "OK");  // still acknowledged both ways
    const uint8_t start[] = {0x11, 0x22, 0x33, 0x44};
    board().bus().Poke(kRam, start, 4);
    for (const std::string& frame :
         {Frame("m80000,4"), std::string("$m80000,4#00"), Frame("m80000,4")}) {
        client_->SendRaw(frame);
        // The first byte back is the reply's "$", not an acknowledgement.
        EXPECT_EQ(client_->Byte(), '$') << frame;
        std::string text;
        int c;
        while ((c = client_->Byte()) >= 0 && c != '#') {
            text += char(c);
        }
        client_->Byte();
        client_->Byte();
        EXPECT_EQ(text, "11223344") << frame;
        // Nothing follows: the server does not wait for an acknowledgement
        // and sends nothing unasked.
        client_->SetTimeout(100ms);
        EXPECT_EQ(client_->Byte(), -1);
        client_->SetTimeout(5000ms);
    }
    EXPECT_TRUE(EndSession());
}

// qCRC against a CRC worked out here bit by bit, over ranges inside one
// transfer buffer and across several, in RAM and in flash.
TEST_F(GdbServerTest, CrcOfMemoryRanges) {
    auto crc32 = [](const std::vector<uint8_t>& bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t b : bytes) {
            crc ^= uint32_t(b) << 24;
            for (int bit = 0; bit < 8; ++bit) {
                crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            }
        }
        return crc;
    };
    std::vector<uint8_t> ram(0x12345);
    uint32_t seed = 12345;
    for (uint8_t& b : ram) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    ASSERT_TRUE(board().bus().Poke(kRam, ram.data(), ram.size()));
    // Worked out by hand: CRC("123456789") in this form is 0x0376E6E7.
    const std::vector<uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(crc32(digits), 0x0376E6E7u);
    board().bus().Poke(kRam + 0x20000, digits.data(), digits.size());
    EXPECT_EQ(Ask("qCRC:a0000,9"), "C0376e6e7");
    for (uint32_t length : {0u, 1u, 0x100u, 0x10000u, 0x12345u}) {
        char packet[40];
        std::snprintf(packet, sizeof packet, "qCRC:80000,%x", length);
        char expected[16];
        std::snprintf(expected, sizeof expected, "C%08x",
                      crc32(std::vector<uint8_t>(ram.begin(), ram.begin() + length)));
        EXPECT_EQ(Ask(packet), expected) << packet;
    }
    // The flash, read as the flash reader reads it: whole words, an
    // unaligned start, and a range that runs on into the RAM after it.
    std::vector<uint8_t> flash(0x20000);
    for (uint8_t& b : flash) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    ASSERT_TRUE(board().bus().Poke(0, flash.data(), flash.size()));
    ASSERT_TRUE(board().bus().Poke(0x7fff0, flash.data(), 0x10));
    const struct {
        uint32_t address, length;
        std::vector<uint8_t> bytes;
    } flashRanges[] = {
        {0, 0x20000, flash},
        {0x1001, 0x123, std::vector<uint8_t>(flash.begin() + 0x1001, flash.begin() + 0x1124)},
        {0x7fff0, 0x20, [&] {
             std::vector<uint8_t> b(flash.begin(), flash.begin() + 0x10);
             b.insert(b.end(), ram.begin(), ram.begin() + 0x10);
             return b;
         }()},
    };
    for (const auto& r : flashRanges) {
        char packet[40];
        std::snprintf(packet, sizeof packet, "qCRC:%x,%x", r.address, r.length);
        char expected[16];
        std::snprintf(expected, sizeof expected, "C%08x", crc32(r.bytes));
        EXPECT_EQ(Ask(packet), expected) << packet;
    }
    EXPECT_EQ(Ask("qCRC:fffffff0,20"), "E01");  // wraps
    EXPECT_EQ(Ask("qCRC:40000000,4"), "E01");   // nothing there
    EXPECT_EQ(Ask("qCRC:80000"), "E03");
    EXPECT_TRUE(EndSession());
}

// Extended remote: "R" restarts without a reply (gdb expects none), vRun
// restarts with a stop reply, both halted at the reset address; vKill halts
// and ends nothing; "D" leaves gdb connected.
TEST_F(GdbServerTest, ExtendedRemoteRestartKillAndDetach) {
    Load(kRam, {sim::op::Bra(-1)});
    EXPECT_EQ(Ask("!"), "OK");
    cpu().setReg(2, 0x55);
    EXPECT_EQ(AskNoReply("R00"), kNoReply);
    EXPECT_TRUE(cpu().halted());
    EXPECT_EQ(Ask("p18"), "00000000");
    EXPECT_EQ(Ask("p2"), "00000000");
    EXPECT_EQ(cpu().bpEnables, 0u);  // the slot that caught it given back
    EXPECT_EQ(Ask("P18=00000800"), "OK");
    EXPECT_EQ(AskStop("vRun;"), "T05thread:1;");
    EXPECT_EQ(Ask("p18"), "00000000");
    EXPECT_EQ(Ask("P18=00000800"), "OK");
    EXPECT_EQ(Ask("D"), "OK");
    EXPECT_FALSE(cpu().halted());
    EXPECT_EQ(Ask("vKill;1"), "OK");
    EXPECT_TRUE(cpu().halted());
    EXPECT_EQ(Ask("p18"), "00000800");  // halted in the loop, where it ran
    EXPECT_EQ(Ask("D"), "OK");
    EXPECT_EQ(AskStop("vAttach;1"), "T02thread:1;");  // halted again
    EXPECT_TRUE(EndSession());
}

// A debugger that connects to a running processor finds it halted: "?" is an
// interrupt's stop, and the first step steps.
TEST_F(GdbServerTest, ARunningProcessorIsHaltedWhenADebuggerConnects) {
    EXPECT_TRUE(EndSession());
    Load(kRam, {sim::op::Addi(2, 1), sim::op::Bra(-2)});
    cpu().setReg(22, kRam);
    cpu().Resume();
    ASSERT_NO_FATAL_FAILURE(StartSessionKeeping());
    EXPECT_EQ(AskStop("?"), "T02thread:1;");
    EXPECT_TRUE(cpu().halted());
    const uint32_t pc = cpu().reg(22);
    EXPECT_EQ(AskStop("s"), "T05thread:1;");
    EXPECT_NE(cpu().reg(22), pc);
    EXPECT_TRUE(EndSession());
}

TEST_F(GdbServerTest, InterruptByteStopsAnEndlessLoop) {
    Load(kRam, {sim::op::Bra(-1)});
    cpu().setReg(22, kRam);
    client_->SendRaw(Frame("c"));
    EXPECT_EQ(client_->Byte(), '+');
    EXPECT_EQ(client_->Reply(300ms), kNoReply);  // still running
    client_->SendRaw("\x03");
    EXPECT_EQ(WithoutRegisters(client_->Reply()), "T02thread:1;");
    EXPECT_TRUE(cpu().halted());
    EXPECT_EQ(cpu().reg(22), kRam);
    EXPECT_EQ(AskStop("?"), "T02thread:1;");
    EXPECT_TRUE(EndSession());
}

TEST_F(GdbServerTest, ConnectionClosedWhileRunningEndsTheSession) {
    Load(kRam, {sim::op::Bra(-1)});
    cpu().setReg(22, kRam);
    client_->SendRaw(Frame("c"));
    EXPECT_EQ(client_->Byte(), '+');
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(EndSession());
    EXPECT_FALSE(cpu().halted());
}

TEST_F(GdbServerTest, KillHaltsWithoutReplyAndDetachResumesAndEnds) {
    Load(kRam, {sim::op::Bra(-1)});
    cpu().setReg(22, kRam);
    cpu().Resume();
    EXPECT_EQ(AskNoReply("k"), kNoReply);
    EXPECT_TRUE(cpu().halted());
    EXPECT_EQ(Ask("D"), "OK");
    EXPECT_EQ(client_->Byte(), -2);  // the server closed the connection
    EXPECT_EQ(server_.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(server_.get());
    EXPECT_FALSE(cpu().halted());
}

}  // namespace
