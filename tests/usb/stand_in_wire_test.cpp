// The stand-in at the wire, through plain libusb calls: the transfers an
// FT2232H makes, checked against byte counts worked out by hand from its
// packet rules (512-byte packets, two status bytes first in each, a short
// packet ends a transfer, 0x87 or the latency timer sends a short one).
// ctest runs these with the stand-in's folder on LD_LIBRARY_PATH.
#include <gtest/gtest.h>
#include <libusb.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint8_t kOut = 0x02, kIn = 0x81;  // channel A
constexpr uint8_t kVendorOut = 0x40, kVendorIn = 0xC0;

class StandInWireTest : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("WEXEL_USB_SIM", "tovra2", 1);
        ASSERT_EQ(libusb_init(&ctx_), 0);
        libusb_device** list = nullptr;
        ASSERT_EQ(libusb_get_device_list(ctx_, &list), 1);
        libusb_device_descriptor d{};
        ASSERT_EQ(libusb_get_device_descriptor(list[0], &d), 0);
        EXPECT_EQ(d.idVendor, 0x0403);
        EXPECT_EQ(d.idProduct, 0x6010);
        EXPECT_EQ(d.bcdDevice, 0x0700);
        ASSERT_EQ(libusb_open(list[0], &h_), 0);
        libusb_free_device_list(list, 1);
        ASSERT_EQ(libusb_claim_interface(h_, 0), 0);
        // Bit mode MPSSE (0x0B, value mode 2 << 8 | mask), channel A (index 1).
        ASSERT_EQ(libusb_control_transfer(h_, kVendorOut, 0x0B, 0x020B, 1, nullptr, 0, 100), 0);
        ASSERT_EQ(libusb_control_transfer(h_, kVendorOut, 0x09, 2, 1, nullptr, 0, 100), 0);
    }
    void TearDown() override {
        if (h_) {
            libusb_close(h_);
        }
        libusb_exit(ctx_);
    }
    void Write(const std::vector<uint8_t>& bytes) {
        int done = 0;
        std::vector<uint8_t> copy = bytes;
        ASSERT_EQ(libusb_bulk_transfer(h_, kOut, copy.data(), int(copy.size()), &done, 100), 0);
        EXPECT_EQ(done, int(bytes.size()));
    }
    std::vector<uint8_t> In() {
        std::vector<uint8_t> buf(4096);
        int got = 0;
        EXPECT_EQ(libusb_bulk_transfer(h_, kIn, buf.data(), int(buf.size()), &got, 1000), 0);
        buf.resize(size_t(got));
        return buf;
    }
    // 84 (loopback on), 39 n-1: n bytes out, the same n bytes back.
    static std::vector<uint8_t> Loopback(size_t n, bool flush) {
        std::vector<uint8_t> cmd = {0x84, 0x39, uint8_t((n - 1) & 0xFF), uint8_t((n - 1) >> 8)};
        for (size_t i = 0; i < n; ++i) {
            cmd.push_back(uint8_t(i));
        }
        if (flush) {
            cmd.push_back(0x87);
        }
        return cmd;
    }
    libusb_context* ctx_ = nullptr;
    libusb_device_handle* h_ = nullptr;
};

TEST_F(StandInWireTest, PacketsCarryTwoStatusBytesEach) {
    // The sync answer: one short packet, status 32 60 then FA AA.
    Write({0xAA, 0x87});
    EXPECT_EQ(In(), (std::vector<uint8_t>{0x32, 0x60, 0xFA, 0xAA}));
    // Flushed answers of n bytes: packets of 2 + 510, the rest in a short
    // one; when n is a multiple of 510 the transfer ends with an empty
    // (status-only) packet once the latency timer runs out.
    struct Case {
        size_t n;
        size_t wire;
    };
    for (const Case& c : {Case{1, 3}, Case{509, 511}, Case{510, 514}, Case{511, 515},
                          Case{1021, 1027}, Case{4080, 4096}}) {
        SCOPED_TRACE(c.n);
        Write(Loopback(c.n, true));
        std::vector<uint8_t> wire = In();
        ASSERT_EQ(wire.size(), c.wire);
        for (size_t at = 0, k = 0; at < wire.size(); at += 512) {
            EXPECT_EQ(wire[at], 0x32);
            EXPECT_EQ(wire[at + 1], 0x60);
            for (size_t i = at + 2; i < std::min(at + 512, wire.size()); ++i, ++k) {
                ASSERT_EQ(wire[i], uint8_t(k));
            }
        }
    }
    // 4096 bytes fill 8 full packets of one 4096-byte transfer (4080 bytes);
    // the last 16 come in the next.
    Write(Loopback(4096, true));
    EXPECT_EQ(In().size(), 4096u);
    EXPECT_EQ(In().size(), 2u + 16u);
}

TEST_F(StandInWireTest, WithoutSendImmediateTheLatencyTimerSendsTheAnswer) {
    Write(Loopback(3, false));
    EXPECT_EQ(In().size(), 5u);  // after the timer, not before: still one packet
    // Nothing waiting: the timer sends the status bytes alone.
    EXPECT_EQ(In(), (std::vector<uint8_t>{0x32, 0x60}));
    // A 600-byte answer: its first 510 bytes fill a packet that goes at once.
    Write(Loopback(600, false));
    EXPECT_EQ(In().size(), 512u + 2u + 90u);
}

TEST_F(StandInWireTest, VendorRequestsAnswerAsTheChipDoes) {
    unsigned char buf[2] = {};
    EXPECT_EQ(libusb_control_transfer(h_, kVendorIn, 0x0A, 0, 1, buf, 1, 100), 1);
    EXPECT_EQ(buf[0], 2);  // latency timer as set
    EXPECT_EQ(libusb_control_transfer(h_, kVendorIn, 0x05, 0, 1, buf, 2, 100), 2);
    EXPECT_EQ(buf[0], 0x32);
    EXPECT_EQ(buf[1], 0x60);
    // A latency of 0 ms, an unknown request and channel 3 stall.
    EXPECT_EQ(libusb_control_transfer(h_, kVendorOut, 0x09, 0, 1, nullptr, 0, 100),
              LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_control_transfer(h_, kVendorOut, 0x42, 0, 1, nullptr, 0, 100),
              LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_control_transfer(h_, kVendorOut, 0x09, 16, 3, nullptr, 0, 100),
              LIBUSB_ERROR_PIPE);
    // Purge of the chip-to-host buffer drops an answer not yet read.
    Write(Loopback(4, true));
    EXPECT_EQ(libusb_control_transfer(h_, kVendorOut, 0x00, 2, 1, nullptr, 0, 100), 0);
    EXPECT_EQ(In().size(), 2u);
    // Interface B is free; interface A is ours alone.
    libusb_device_handle* other = nullptr;
    ASSERT_EQ(libusb_open(libusb_get_device(h_), &other), 0);
    EXPECT_EQ(libusb_claim_interface(other, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_claim_interface(other, 1), 0);
    libusb_close(other);
}

}  // namespace
