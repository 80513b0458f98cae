// The packet layer against byte streams: what the debugger sends, what the
// server answers, byte for byte.
#include "gdb/gdb_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "testing/gdb_frames.h"

namespace {

// A debugger on the other end, played from memory: Receive hands out the
// scripted chunks in order (the end of the script closes the connection),
// Send collects what the server wrote.
class ScriptedLink : public GdbLink {
public:
    explicit ScriptedLink(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
    long Receive(uint8_t* buffer, size_t size) override {
        ++receives;
        if (chunks_.empty()) {
            return 0;
        }
        std::string& c = chunks_.front();
        size_t n = std::min(size, c.size());
        std::copy(c.begin(), c.begin() + long(n), buffer);
        c.erase(0, n);
        if (c.empty()) {
            chunks_.pop_front();
        }
        return long(n);
    }
    bool Send(const uint8_t* data, size_t size) override {
        ++sends;
        sent.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    int WaitReadable(int) override { return chunks_.empty() ? 0 : 1; }
    long LastError() const override { return 0; }
    void Close() override { closed = true; }

    std::string sent;
    int sends = 0;
    int receives = 0;
    bool closed = false;

private:
    std::deque<std::string> chunks_;
};

struct ReceiveCase {
    const char* name;
    std::string input;
    std::vector<std::string> packets;  // received in order, then the end
    std::string answered;              // every byte the server sent
};

TEST(GdbTransportTest, ReceivesAcknowledgesAndSkips) {
    const std::string big(65535, 'a');
    const std::string tooBig(65536, 'a');
    const ReceiveCase cases[] = {
        {"lower-case checksum", "$?#3f", {"?"}, "+"},
        {"upper-case checksum", "$?#3F", {"?"}, "+"},
        {"wrong checksum, then a good one", "$?#00$?#3f", {"?"}, "-+"},
        {"bad first digit counts 0xF0", "$?#x0", {}, "-"},
        {"sequence identifier echoed", "$12:?#dc", {"?"}, "+12"},
        {"stray bytes before the start", "+\x03xyz$g#67", {"g"}, "+"},
        {"0xA4 starts a packet", "\xa4g#67", {"g"}, "+"},
        {"empty packet", "$#00$?#3f", {"", "?"}, "++"},
        {"0xFF is data", "$\xff#ff", {"\xff"}, "+"},
        {"65535 characters", Frame(big), {big}, "+"},
        // Too long for the buffer: read to its end, acknowledged and
        // answered (the debugger acknowledges the answer).
        {"65536 characters answered E03", Frame(tooBig) + "+$?#3f", {"?"}, "+$E03#a8+"},
        {"70000 characters with a bad checksum", "$" + std::string(70000, 'b') + "#00",
         {},
         "-"},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link({c.input});
        GdbTransport t(link);
        for (const std::string& expected : c.packets) {
            long n = t.GdbGetPacket();
            ASSERT_EQ(n, long(expected.size()));
            EXPECT_EQ(t.packet(), expected);
        }
        EXPECT_EQ(t.GdbGetPacket(), kGdbConnectionGone);
        EXPECT_EQ(link.sent, c.answered);
        EXPECT_TRUE(link.closed);
    }
}

TEST(GdbTransportTest, InputIsTakenInBlocksAndSurvivesSplitPackets) {
    // 3000 bytes of packets in one chunk: three receives of up to 1024.
    std::string many;
    while (many.size() < 3000) {
        many += Frame("m80000,4");
    }
    ScriptedLink link({many.substr(0, 7), many.substr(7)});
    GdbTransport t(link);
    int packets = 0;
    while (t.GdbGetPacket() != kGdbConnectionGone) {
        EXPECT_EQ(t.packet(), "m80000,4");
        ++packets;
    }
    EXPECT_EQ(size_t(packets), many.size() / Frame("m80000,4").size());
    EXPECT_EQ(link.receives, 1 + 3 + 1);  // the 7 bytes, 3 blocks, then the close
    EXPECT_EQ(t.GdbGetChar(), kGdbEnd);   // once gone, the link is not asked again
    EXPECT_EQ(link.receives, 5);
}

TEST(GdbTransportTest, SendsEachPacketInOneWriteAndResendsOnMinus) {
    struct Case {
        std::string text;
        std::string acks;
        bool result;
        int frames;
    } cases[] = {
        {"OK", "+", true, 1}, {"", "+", true, 1},      {"OK", "---+", true, 4},
        {"OK", "$", true, 1}, {"OK", "\x03", true, 1}, {"OK", "x", false, 1},
        {"OK", "", false, 1},  // connection closed before the acknowledgement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acks);
        ScriptedLink link(c.acks.empty() ? std::deque<std::string>{} : std::deque{c.acks});
        GdbTransport t(link);
        EXPECT_EQ(t.GdbPutPacket(c.text), c.result);
        std::string expected;
        for (int i = 0; i < c.frames; ++i) {
            expected += Frame(c.text);
        }
        EXPECT_EQ(link.sent, expected);
        EXPECT_EQ(link.sends, c.frames);
    }
    ScriptedLink link({"+"});
    GdbTransport t(link);
    t.GdbPutPacket("OK");
    EXPECT_EQ(link.sent, "$OK#9a");
}

TEST(GdbTransportTest, ErrorRepliesHaveTwoDecimalDigits) {
    ScriptedLink link({"++"});
    GdbTransport t(link);
    t.GdbPutError(GdbError::kFailed);
    t.GdbPutError(GdbError::kBreakpoint);
    EXPECT_EQ(link.sent, "$E01#a6$E04#a9");
}

TEST(GdbTransportTest, InterruptByteWhileRunning) {
    ScriptedLink link({"xx\x03", "+"});
    GdbTransport t(link);
    EXPECT_EQ(t.WaitForInterrupt(1), GdbTransport::RunInput::kInterrupt);
    EXPECT_EQ(t.WaitForInterrupt(1), GdbTransport::RunInput::kNothing);  // a "+" only
    EXPECT_EQ(t.WaitForInterrupt(1), GdbTransport::RunInput::kNothing);  // nothing there
    // Readable with nothing to read: the peer closed.
    struct ClosingLink : ScriptedLink {
        ClosingLink() : ScriptedLink({}) {}
        int WaitReadable(int) override { return 1; }
    } closing;
    GdbTransport t3(closing);
    EXPECT_EQ(t3.WaitForInterrupt(1), GdbTransport::RunInput::kClosed);
    EXPECT_TRUE(closing.closed);
}

}  // namespace
