// FtdiUsbLink on Debian's libftdi1 over the libusb stand-in (ctest puts the
// stand-in's folder on this program's LD_LIBRARY_PATH). The chip's answers
// come in 512-byte packets that each start with two status bytes, and a
// short answer goes out on 0x87 or when the latency timer runs out: the
// link must hand back exactly the answer bytes in every case.
#include "probe/usb/ftdi_usb_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "usb/stand_in_counts.h"

namespace {

// The stand-in builds its bus from WEXEL_USB_SIM when the first libusb
// context of a new setting starts.
class FtdiUsbLinkTest : public testing::Test {
protected:
    std::unique_ptr<UsbChannel> OpenA(const std::string& settings) {
        ::setenv("WEXEL_USB_SIM", settings.c_str(), 1);
        std::string err;
        EXPECT_TRUE(link_.Enumerate(&devices_, &err)) << err;
        for (const UsbDeviceInfo& d : devices_) {
            if (d.channel == 'A') {
                std::unique_ptr<UsbChannel> channel = link_.Open(d, &err);
                EXPECT_NE(channel, nullptr) << err;
                return channel;
            }
        }
        ADD_FAILURE() << "no channel A listed";
        return nullptr;
    }
    FtdiUsbLink link_;
    std::vector<UsbDeviceInfo> devices_;
};

TEST_F(FtdiUsbLinkTest, ListsBothChannelsOfTheProbe) {
    ::setenv("WEXEL_USB_SIM", "tovra2,serial=WX0042", 1);
    std::string err;
    ASSERT_TRUE(link_.Enumerate(&devices_, &err)) << err;
    ASSERT_EQ(devices_.size(), 2u);
    EXPECT_EQ(devices_[0].description, "Wexel JTAG Probe A");
    EXPECT_EQ(devices_[1].description, "Wexel JTAG Probe B");
    for (const UsbDeviceInfo& d : devices_) {
        EXPECT_EQ(d.serial, "WX0042");
        EXPECT_EQ(d.location, 0x105u);  // bus 1, address 5
        EXPECT_EQ(d.type, 1u);
    }
    // One program per channel: the second open of A is refused, B is free.
    std::unique_ptr<UsbChannel> a = link_.Open(devices_[0], &err);
    ASSERT_NE(a, nullptr) << err;
    EXPECT_EQ(link_.Open(devices_[0], &err), nullptr);
    EXPECT_EQ(err,
              "Channel A of the probe is held by another program or driver: close it and try "
              "again");
    EXPECT_NE(link_.Open(devices_[1], &err), nullptr) << err;
    // Closed, A can be opened again.
    a.reset();
    EXPECT_NE(link_.Open(devices_[0], &err), nullptr) << err;
}

TEST_F(FtdiUsbLinkTest, SerialFilterListsOnlyThatChip) {
    ::setenv("WEXEL_USB_SIM", "tovra2,foreign_first", 1);
    std::string err;
    ASSERT_TRUE(link_.Enumerate(&devices_, &err)) << err;
    ASSERT_EQ(devices_.size(), 4u);
    EXPECT_EQ(devices_[0].description, "Dual RS232-HS A");
    FtdiUsbLink only("WX0001");
    ASSERT_TRUE(only.Enumerate(&devices_, &err)) << err;
    ASSERT_EQ(devices_.size(), 2u);
    EXPECT_EQ(devices_[0].description, "Wexel JTAG Probe A");
}

// Loopback (0x84) sends TDI back as TDO, so a byte write-read (0x39) of n
// bytes is answered with the same n bytes: answers of any length, known
// content.
std::vector<uint8_t> LoopbackCommand(const std::vector<uint8_t>& data, bool sendImmediate) {
    const size_t n = data.size();
    std::vector<uint8_t> cmd(4 + n + (sendImmediate ? 1 : 0), 0x87);
    cmd[0] = 0x84;
    cmd[1] = 0x39;
    cmd[2] = uint8_t((n - 1) & 0xFF);
    cmd[3] = uint8_t((n - 1) >> 8);
    std::copy(data.begin(), data.end(), cmd.begin() + 4);
    return cmd;
}

TEST_F(FtdiUsbLinkTest, AnswersComeBackWhateverTheirPacketing) {
    std::unique_ptr<UsbChannel> a = OpenA("tovra2");
    ASSERT_NE(a, nullptr);
    std::string err;
    ASSERT_TRUE(a->SetLatencyTimer(2, &err)) << err;
    // 1 and 509 bytes: one short packet; 510: exactly one full packet (512
    // bytes with the status); 511, 1020, 1021: several packets; 4080: eight
    // full packets; 4096: nine, the last of 16 bytes.
    for (size_t n : {1, 509, 510, 511, 1020, 1021, 4080, 4096}) {
        for (bool flush : {true, false}) {
            SCOPED_TRACE(std::to_string(n) + (flush ? " with 0x87" : " on the latency timer"));
            std::vector<uint8_t> data(n);
            for (size_t i = 0; i < n; ++i) {
                data[i] = uint8_t(i * 7 + n);
            }
            std::vector<uint8_t> cmd = LoopbackCommand(data, flush);
            ASSERT_TRUE(a->Write(cmd.data(), cmd.size(), &err)) << err;
            std::vector<uint8_t> answer(n);
            WexelUsbSimCounts before{}, after{};
            wexel_usb_sim_counts(&before);
            ASSERT_TRUE(a->Read(answer.data(), n, &err)) << err;
            wexel_usb_sim_counts(&after);
            EXPECT_EQ(answer, data);
            if (flush) {
                // One transfer of ceil(n / 510) packets, each led by two
                // status bytes; a full last packet ends it too (no wait for
                // the latency timer's empty one).
                EXPECT_EQ(after.bulkIn - before.bulkIn, 1u);
                EXPECT_EQ(after.bytesIn - before.bytesIn, n + 2 * ((n + 509) / 510));
            }
        }
    }
    // Nothing more than was asked came back: a new answer starts clean.
    std::vector<uint8_t> cmd = LoopbackCommand(std::vector<uint8_t>(1, 0x5A), true);
    uint8_t one = 0;
    ASSERT_TRUE(a->Write(cmd.data(), cmd.size(), &err)) << err;
    ASSERT_TRUE(a->Read(&one, 1, &err)) << err;
    EXPECT_EQ(one, 0x5A);
}

TEST_F(FtdiUsbLinkTest, GathersAnswersBehindEmptyPackets) {
    std::unique_ptr<UsbChannel> a = OpenA("tovra2,empty_reads=3");
    ASSERT_NE(a, nullptr);
    std::string err;
    std::vector<uint8_t> data(700, 0xC3);
    std::vector<uint8_t> cmd = LoopbackCommand(data, true);
    ASSERT_TRUE(a->Write(cmd.data(), cmd.size(), &err)) << err;
    std::vector<uint8_t> answer(data.size());
    ASSERT_TRUE(a->Read(answer.data(), answer.size(), &err)) << err;
    EXPECT_EQ(answer, data);
}

TEST_F(FtdiUsbLinkTest, ReadOfAnAnswerNeverSentEndsInTime) {
    std::unique_ptr<UsbChannel> a = OpenA("tovra2");
    ASSERT_NE(a, nullptr);
    std::string err;
    uint8_t buf[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(a->Read(buf, sizeof buf, &err));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(err, "The probe sent 0 of 4 answer bytes within 2 s: replug the probe");
}

TEST_F(FtdiUsbLinkTest, LatencyTimerReadsBackWhatWasSet) {
    std::unique_ptr<UsbChannel> a = OpenA("tovra2");
    ASSERT_NE(a, nullptr);
    std::string err;
    uint8_t ms = 0;
    ASSERT_TRUE(a->GetLatencyTimer(&ms, &err)) << err;
    EXPECT_EQ(ms, 16);  // the chip's power-up value
    ASSERT_TRUE(a->SetLatencyTimer(50, &err)) << err;
    ASSERT_TRUE(a->GetLatencyTimer(&ms, &err)) << err;
    EXPECT_EQ(ms, 50);
}

}  // namespace
