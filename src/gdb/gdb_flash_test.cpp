// gdb's flash packets against the packet loop on a simulated tovra2 (512 KiB
// flash of 4 KiB sectors), over an in-memory connection: the replies byte for
// byte, then what the flash holds.
#include "gdb/gdb_flash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gdb/gdb_server.h"
#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/tovra2.h"
#include "testing/gdb_frames.h"

namespace {

// A debugger that sent its packets, each reply acknowledged, then closed.
class ScriptLink : public GdbLink {
public:
    explicit ScriptLink(const std::vector<std::string>& packets) {
        for (const std::string& p : packets) {
            input_ += Frame(p) + "+";
        }
    }
    long Receive(uint8_t* buffer, size_t size) override {
        const size_t n = std::min(size, input_.size() - pos_);
        std::copy(input_.begin() + long(pos_), input_.begin() + long(pos_ + n), buffer);
        pos_ += n;
        return long(n);
    }
    bool Send(const uint8_t* data, size_t size) override {
        sent_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    int WaitReadable(int) override { return 1; }
    long LastError() const override { return 0; }
    void Close() override {}
    // The texts of the replies, in order.
    std::vector<std::string> Replies() const {
        std::vector<std::string> replies;
        for (size_t at = sent_.find('$'); at != std::string::npos; at = sent_.find('$', at + 1)) {
            const size_t end = sent_.find('#', at);
            replies.push_back(sent_.substr(at + 1, end - at - 1));
            at = end;
        }
        return replies;
    }

private:
    std::string input_;
    size_t pos_ = 0;
    std::string sent_;
};

const std::string kMap =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
    "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
    "<memory-map>\n"
    "<memory type=\"flash\" start=\"0x0\" length=\"0x80000\">\n"
    "<property name=\"blocksize\">0x1000</property>\n"
    "</memory>\n"
    "<memory type=\"ram\" start=\"0x80000\" length=\"0xfff80000\"/>\n"
    "</memory-map>\n";

TEST(GdbFlashTest, MemoryMapEraseWriteDone) {
    std::string err;
    std::unique_ptr<sim::SimUsbLink> board = sim::MakeSimUsbLink("tovra2", &err);
    ASSERT_NE(board, nullptr) << err;
    MpsseProbeLibrary library(*board);
    std::unique_ptr<CTargetBase> target = MakeTarget_Tovra2(library);
    testing::internal::CaptureStdout();
    // Debug mode, as the gdbserver command leaves it for the session.
    ASSERT_TRUE(target->Open() && target->InitDebugPort() && target->EnterDebugMode());
    // Sectors 0-2 hold an old image.
    std::vector<uint8_t>& flash = board->board().bus().flash().contents();
    std::fill(flash.begin(), flash.begin() + 0x3000, 0x5A);

    // Data with every byte the binary encoding escapes: '#', '$', '}', '*'.
    const std::string data = "A#B$C}D*E";
    const std::string escaped =
        "A}\x03"
        "B}\x04"
        "C}]D}\x0a"
        "E";
    GdbSession session(*target);
    ScriptLink link({
        "qSupported:multiprocess+", "qXfer:memory-map:read::0,fff", "qXfer:memory-map:read::10,8",
        "qXfer:memory-map:read::" + std::to_string(kMap.size()) + ",100", "vFlashErase:0,2000",
        "vFlashErase:7f000,2000",  // past the end of the flash
        "vFlashWrite:100:" + escaped,
        "vFlashWrite:2ffe:" + std::string("\x01\x02", 2),  // not erased: the rest stays
        "vFlashWrite:80000:x",                             // RAM: gdb writes that with "X"
        "vFlashDone",
        "vFlashDone",  // nothing collected: nothing to do
        "X80000,1:a",  // still in debug mode: the processor writes RAM
    });
    EXPECT_TRUE(GdbServeLink(session, link));
    const std::string console = testing::internal::GetCapturedStdout();
    const std::vector<std::string> expected = {
        "PacketSize=8000;swbreak+;hwbreak+;QStartNoAckMode+;qXfer:features:read+;"
        "qXfer:threads:read+;qXfer:memory-map:read+",
        "l" + kMap,
        "m" + kMap.substr(0x10, 8),
        "l",
        "OK",
        "E01",
        "OK",
        "OK",
        "E.memtype",
        "OK",
        "OK",
        "OK",
    };
    EXPECT_EQ(link.Replies(), expected);
    // Sector 0 holds the data, sector 1 ends erased, sector 2 keeps its
    // old bytes around the two written.
    std::vector<uint8_t> want(0x3000, 0x5A);
    std::fill(want.begin(), want.begin() + 0x2000, 0xFF);
    std::copy(data.begin(), data.end(), want.begin() + 0x100);
    want[0x2ffe] = 0x01;
    want[0x2fff] = 0x02;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), flash.begin()));
    EXPECT_NE(console.find("gdb load: 0x00000000-0x00001fff flash: 2 sectors, 0 skipped, "
                           "2 erased, 1 programmed\n"
                           "gdb load: 0x00002ffe-0x00002fff flash: 1 sector, 0 skipped, "
                           "1 erased, 1 programmed\n"),
              std::string::npos)
        << console;
}

}  // namespace
