#include "sim/sim_usb_link.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

std::unique_ptr<SimUsbLink> Link(const std::string& settings) {
    std::string err;
    auto link = MakeSimUsbLink(settings, &err);
    EXPECT_NE(link, nullptr) << err;
    return link;
}

std::string Channels(SimUsbLink& link) {
    std::vector<UsbDeviceInfo> devices;
    std::string err;
    EXPECT_TRUE(link.Enumerate(&devices, &err)) << err;
    std::string s;
    for (const UsbDeviceInfo& d : devices) {
        s += d.description.substr(0, 5) == "Wexel" ? "W" : "x";
        s += d.channel;
        s += std::to_string(d.type);
        s += ' ';
    }
    return s;
}

TEST(SimUsbLinkTest, DeviceListFaults) {
    struct Case {
        const char* settings;
        const char* list;
    };
    const Case cases[] = {
        {"tovra2", "WA1 WB1 "},
        {"tovra2,no_device", ""},
        {"tovra2,foreign_first", "xA1 xB1 WA1 WB1 "},
        {"tovra2,channel_b_first", "WB1 WA1 "},
        {"tovra2,channel_b_only", "WB1 "},
        {"tovra2,device_type=2", "WA2 WB2 "},
    };
    for (const Case& c : cases) {
        auto link = Link(c.settings);
        EXPECT_EQ(Channels(*link), c.list) << c.settings;
    }
    std::vector<UsbDeviceInfo> devices;
    std::string err;
    EXPECT_FALSE(Link("fail_enumerate")->Enumerate(&devices, &err));
    EXPECT_FALSE(err.empty());
}

// Each of probes=N is a device of its own, with its own board behind it.
TEST(SimUsbLinkTest, SeveralProbesEachWithItsBoard) {
    auto link = Link("tovra2,probes=3,SIM1.no_device");
    std::vector<UsbDeviceInfo> devices;
    std::string err;
    ASSERT_TRUE(link->Enumerate(&devices, &err));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].serial, "SIM0");
    EXPECT_EQ(devices[0].location, SimUsbLink::kLocation);
    EXPECT_EQ(devices[2].serial, "SIM2");
    EXPECT_EQ(devices[2].location, SimUsbLink::kLocation + 2 * SimUsbLink::kProbeStride);
    auto a0 = link->Open(devices[0], &err);
    auto a2 = link->Open(devices[2], &err);
    ASSERT_NE(a0, nullptr) << err;
    ASSERT_NE(a2, nullptr) << "another probe's channel A is free: " << err;
    const uint8_t tck[] = {0x8f, 0x03, 0x00};  // 4 × 8 TCK cycles, no data
    ASSERT_TRUE(a2->Write(tck, sizeof tck, &err)) << err;
    EXPECT_EQ(link->counters(2).tckCycles, 32u);
    EXPECT_EQ(link->counters(0).tckCycles, 0u);
    EXPECT_EQ(link->probeCount(), 3u);
}

TEST(SimUsbLinkTest, OpenReadIdcodeAndReadRules) {
    auto link = Link("qm512");
    std::vector<UsbDeviceInfo> devices;
    std::string err;
    ASSERT_TRUE(link->Enumerate(&devices, &err));
    std::unique_ptr<UsbChannel> a = link->Open(devices[0], &err);
    ASSERT_NE(a, nullptr) << err;
    EXPECT_EQ(link->Open(devices[0], &err), nullptr) << "one handle per channel";
    UsbDeviceInfo unknown = devices[0];
    unknown.location += 1;
    EXPECT_EQ(link->Open(unknown, &err), nullptr);

    ASSERT_TRUE(a->ResetMpsse(&err));
    const uint8_t setup[] = {0x8A, 0x97, 0x8D, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B, 0x85,
                             0x4B, 0x05, 0x1F, 0x4B, 0x02, 0x01, 0x28, 0x02, 0x00, 0x2A,
                             0x06, 0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87};
    ASSERT_TRUE(a->Write(setup, sizeof setup, &err)) << err;
    uint8_t id[5];
    ASSERT_TRUE(a->Read(id, 5, &err)) << err;
    EXPECT_EQ(id[0] | id[1] << 8 | id[2] << 16 | (id[3] >> 1) << 24, 0x2db7e1);
    // Asking for more than arrived fails at once.
    uint8_t more[1];
    EXPECT_FALSE(a->Read(more, 1, &err));
    EXPECT_NE(err.find("0 of 1"), std::string::npos) << err;

    // Without 0x87 the answer waits for the latency timer.
    const SimCounters& c = link->counters();
    uint64_t waits = c.latencyWaits;
    const uint8_t sync[] = {0xAA};
    ASSERT_TRUE(a->Write(sync, 1, &err));
    uint8_t fa[2];
    ASSERT_TRUE(a->Read(fa, 2, &err));
    EXPECT_EQ(fa[0], 0xFA);
    EXPECT_EQ(fa[1], 0xAA);
    EXPECT_EQ(c.latencyWaits, waits + 1);
    EXPECT_EQ(c.usbWrites, 2u);
    EXPECT_EQ(c.usbReads, 3u);
    EXPECT_EQ(c.bytesToChip, sizeof setup + 1);
    EXPECT_EQ(c.bytesFromChip, 7u);

    uint8_t ms = 0;
    ASSERT_TRUE(a->SetLatencyTimer(50, &err));
    ASSERT_TRUE(a->GetLatencyTimer(&ms, &err));
    EXPECT_EQ(ms, 50);
    a.reset();
    EXPECT_NE(link->Open(devices[0], &err), nullptr) << "closed handles free the channel";
}

TEST(SimUsbLinkTest, ChannelBIsNotWired) {
    auto link = Link("tovra2");
    std::vector<UsbDeviceInfo> devices;
    std::string err;
    ASSERT_TRUE(link->Enumerate(&devices, &err));
    auto b = link->Open(devices[1], &err);
    ASSERT_NE(b, nullptr);
    const uint8_t read[] = {0x80, 0x08, 0x0B, 0x4B, 0x05, 0x1F, 0x4B,
                            0x02, 0x01, 0x28, 0x03, 0x00, 0x87};
    ASSERT_TRUE(b->Write(read, sizeof read, &err));
    uint8_t id[4];
    ASSERT_TRUE(b->Read(id, 4, &err));
    EXPECT_EQ(id[0] & id[1] & id[2] & id[3], 0xFF);  // TDO pulled up
}

TEST(SimUsbLinkTest, UsbFailureSwitches) {
    std::string err;
    const uint8_t pins[] = {0x82, 0x00, 0x0F};
    const uint8_t clock[] = {0x86, 0x01, 0x00};
    uint8_t buf[1];

    auto link = Link("fail_write_op=82");
    std::vector<UsbDeviceInfo> devices;
    ASSERT_TRUE(link->Enumerate(&devices, &err));
    auto a = link->Open(devices[0], &err);
    EXPECT_TRUE(a->Write(clock, sizeof clock, &err));
    EXPECT_FALSE(a->Write(pins, sizeof pins, &err));
    EXPECT_EQ(link->engine('A').highDirection(), 0) << "a failed write does nothing";

    link = Link("fail_write_after=1");
    a = link->Open(devices[0], &err);
    EXPECT_TRUE(a->Write(clock, sizeof clock, &err));
    EXPECT_FALSE(a->Write(clock, sizeof clock, &err));

    link = Link("fail_read");
    a = link->Open(devices[0], &err);
    const uint8_t sync[] = {0xAA, 0x87};
    EXPECT_TRUE(a->Write(sync, 2, &err));
    EXPECT_FALSE(a->Read(buf, 1, &err));

    link = Link("fail_open");
    EXPECT_EQ(link->Open(devices[0], &err), nullptr);
    EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace sim
