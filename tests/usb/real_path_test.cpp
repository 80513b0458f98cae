// The real USB path in this process: the MPSSE library, FtdiUsbLink and
// Debian's libftdi1 on the libusb stand-in (linked in place of libusb). What
// goes over the wire is judged by the stand-in's counts, worked out by hand
// from the chip's packet rules (512-byte packets, two status bytes first in
// each), and by Wireshark reading the stand-in's capture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/failure_note.h"
#include "base/interrupt.h"
#include "probe/interruptible_library.h"
#include "probe/mpsse/mpsse_library.h"
#include "probe/usb/ftdi_usb_link.h"
#include "targets/tovra2.h"
#include "support/pattern.h"
#include "support/tshark.h"
#include "usb/stand_in_counts.h"

namespace {

WexelUsbSimCounts Counts() {
    WexelUsbSimCounts c{};
    EXPECT_EQ(wexel_usb_sim_counts(&c), 0);
    return c;
}

// What a stretch of work put on the wire.
struct Delta {
    uint64_t out, in, bytesOut, bytesIn, waits, control;
    bool operator==(const Delta&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Delta& d) {
    return os << "OUT " << d.out << " IN " << d.in << " bytes " << d.bytesOut << "/" << d.bytesIn
              << " waits " << d.waits << " control " << d.control;
}

Delta Since(const WexelUsbSimCounts& a) {
    const WexelUsbSimCounts b = Counts();
    return {b.bulkOut - a.bulkOut, b.bulkIn - a.bulkIn,   b.bytesOut - a.bytesOut,
            b.bytesIn - a.bytesIn, b.waits - a.waits,     b.control - a.control};
}

// Channel A of the probe on a fresh stand-in bus (the settings pick it).
struct Library {
    FtdiUsbLink link;
    MpsseProbeLibrary mpsse{link};
    ProbeHandle handle = 0;

    explicit Library(const std::string& settings) {
        ::setenv("WEXEL_USB_SIM", settings.c_str(), 1);
        uint32_t count = 0;
        char name[100], channel[5];
        uint32_t location = 0, type = 0;
        EXPECT_EQ(mpsse.CountDevices(&count), kProbeOk);
        EXPECT_EQ(mpsse.GetDeviceInfo(0, name, sizeof name, &location, channel, sizeof channel,
                                      &type),
                  kProbeOk);
        EXPECT_EQ(mpsse.Open(name, location, channel, &handle), kProbeOk);
    }
};

// Each MPSSE write is one OUT transfer up to 64 KiB, each answer of up to
// 2 KiB (what the overlapped form asks for at a time) one IN transfer, and
// the host waits once per batch, not once per transfer.
TEST(RealPathTest, OneOutPerWriteAndOneInPerAnswer) {
    Library lib("tovra2,flash=1c3014");
    ASSERT_NE(lib.handle, 0u);
    WexelUsbSimCounts at = Counts();
    ASSERT_EQ(lib.mpsse.Initialise(lib.handle, 0), kProbeOk);
    // AA 87 and AB 87, each answered FA op in one packet (2 status bytes
    // first), then the 16 bytes of set-up: three waits for writes, two for
    // reads.
    Delta d = Since(at);
    EXPECT_EQ(d.out, 3u);
    EXPECT_EQ(d.in, 2u);
    EXPECT_EQ(d.bytesOut, 2u + 2u + 16u);
    EXPECT_EQ(d.bytesIn, 2u * (2u + 2u));
    EXPECT_EQ(d.waits, 5u);

    struct Step {
        const char* what;
        uint32_t bits;
        bool read;
        Delta wire;
    };
    const Step steps[] = {
        // 4B 02 01 | 28 02 00 | 2A 06 | 6B 00 01 | 4B 01 01 | 87: 15 bytes;
        // 5 answer bytes in one packet. The IN goes with the OUT: one wait.
        {"32-bit read", 32, true, {1, 1, 15, 7, 1, 0}},
        // 6000 bytes and a bit: 4B 02 01 28 FF 07 87 | 28 FF 07 87 |
        // 28 6F 07 6B 00 01 4B 01 01 87, answers 2048, 2048, 1905 in 5, 5 and
        // 4 packets. One wait: the next commands go out while an answer comes.
        {"48001-bit read", 48001, true, {3, 3, 7 + 4 + 10, 2048 + 10 + 2048 + 10 + 1905 + 8, 1, 0}},
        // 4B 02 01 | 19 5E EA + 59999 bytes | 1B 06 00 | 4B 00 01 | 4B 01 01:
        // held back until a second would take the output past 64 KiB.
        {"60000-byte write", 480000, false, {0, 0, 0, 0, 0, 0}},
        {"another 60000-byte write", 480000, false, {1, 0, 60014, 0, 1, 0}},
    };
    std::vector<uint8_t> tdi(kMaxScanBytes, 0), tdo(kMaxScanBytes);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        at = Counts();
        uint32_t returned = 0;
        const ProbeStatus status =
            step.read ? lib.mpsse.ReadScan(lib.handle, kDataRegister, step.bits, tdo.data(),
                                           &returned, kEndRunTestIdle)
                      : lib.mpsse.Scan(lib.handle, kDataRegister, step.bits, tdi.data(),
                                       (step.bits + 7) / 8, kEndRunTestIdle);
        ASSERT_EQ(status, kProbeOk);
        EXPECT_EQ(Since(at), step.wire);
    }
    at = Counts();
    ASSERT_EQ(lib.mpsse.Flush(lib.handle), kProbeOk);
    EXPECT_EQ(Since(at), (Delta{1, 0, 60014, 0, 1, 0}));
    // A scan of 64 KiB is one write of 65550 bytes (4B 02 01 | 19 FE FF +
    // 65535 | 1B 06 00 | 4B 00 01 | 4B 01 01), cut at 64 KiB.
    at = Counts();
    ASSERT_EQ(lib.mpsse.Scan(lib.handle, kDataRegister, kMaxScanBytes * 8, tdi.data(),
                             kMaxScanBytes, kEndRunTestIdle),
              kProbeOk);
    EXPECT_EQ(Since(at), (Delta{2, 0, 65550, 0, 2, 0}));
    EXPECT_EQ(Counts().inFlight, 0u);
}

// The stand-in's counts are what Wireshark finds in its capture: bulk
// transfers each way and their bytes (URB lengths of the completions), and
// the control transfers apart.
TEST(RealPathTest, CountsAgreeWithTheCaptureAsWiresharkReadsIt) {
    ASSERT_FALSE(Tshark("-v").empty()) << "tshark is missing: scripts/lib.sh installs it";
    char dir[] = "/tmp/wexel-real-path-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string pcap = std::string(dir) + "/s.pcap";
    WexelUsbSimCounts counts{};
    {
        ::setenv("WEXEL_USB_SIM", ("tovra2,pcap=" + pcap).c_str(), 1);
        FtdiUsbLink link;
        MpsseProbeLibrary mpsse(link);
        std::unique_ptr<CTargetBase> target = MakeTarget_Tovra2(mpsse);
        const std::vector<uint8_t> image = Pattern(4096, 1);
        std::vector<uint8_t> back(8192);
        testing::internal::CaptureStdout();
        const bool ok = target->Open() && target->InitDebugPort() && target->SystemInit() &&
                        target->FlashEraseSectors(0, 1) &&
                        target->FlashWrite(0, image.data(), 4096) &&
                        target->FlashRead(0, back.data(), 4096) &&
                        target->ReadBytes(0x80000, back.data(), 8192);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        target->Close();
        counts = Counts();
    }
    auto sum = [&](const std::string& filter) {
        const std::string lengths =
            Tshark("-r " + pcap + " -Y \"usb.urb_type == 'C' && " + filter +
                   "\" -T fields -e usb.urb_len");
        uint64_t n = 0, bytes = 0;
        for (size_t at = 0, end; (end = lengths.find('\n', at)) != std::string::npos;
             at = end + 1) {
            ++n;
            bytes += std::stoull(lengths.substr(at, end - at));
        }
        return std::pair<uint64_t, uint64_t>(n, bytes);
    };
    const auto out = sum("usb.transfer_type == 0x03 && usb.endpoint_address.direction == 0");
    const auto in = sum("usb.transfer_type == 0x03 && usb.endpoint_address.direction == 1");
    const auto control = sum("usb.transfer_type == 0x02");
    EXPECT_GT(counts.bulkIn, 20u);
    EXPECT_EQ(out.first, counts.bulkOut);
    EXPECT_EQ(out.second, counts.bytesOut);
    EXPECT_EQ(in.first, counts.bulkIn);
    EXPECT_EQ(in.second, counts.bytesIn);
    EXPECT_EQ(control.first, counts.control);
    std::remove(pcap.c_str());
    ::rmdir(dir);
}

}  // namespace

namespace {

// A connected tovra2 on a fresh stand-in bus, with Ctrl-C as the program
// has it: pressed once the n-th queue run after Arm(n) has gone by.
class CtrlCAfterRuns : public InterruptibleProbeLibrary {
public:
    using InterruptibleProbeLibrary::InterruptibleProbeLibrary;
    void Arm(int runs) { left_ = runs; }
    ProbeStatus RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) override {
        const ProbeStatus status = InterruptibleProbeLibrary::RunQueue(handle, tdo, bytesReturned);
        if (--left_ == 0) {
            RequestInterrupt();
        }
        return status;
    }

private:
    int left_ = -1;
};

struct Session {
    FtdiUsbLink link;
    MpsseProbeLibrary mpsse{link};
    CtrlCAfterRuns library{mpsse};
    std::unique_ptr<CTargetBase> target;
    static constexpr uint32_t kRam = 0x80000;

    explicit Session(const std::string& settings) {
        ::setenv("WEXEL_USB_SIM", settings.c_str(), 1);
        target = MakeTarget_Tovra2(library);
    }
    bool Connect(const std::vector<uint8_t>& ram) {
        testing::internal::CaptureStdout();
        const bool ok = target->Open() && target->InitDebugPort() &&
                        target->WriteBytes(kRam, ram.data(), uint32_t(ram.size()));
        testing::internal::GetCapturedStdout();
        return ok;
    }
    // Reads the RAM back; true when all of it came back as written.
    bool ReadBack(const std::vector<uint8_t>& ram) {
        std::vector<uint8_t> back(ram.size());
        testing::internal::CaptureStdout();
        const bool ok = target->ReadBytes(kRam, back.data(), uint32_t(back.size()));
        testing::internal::GetCapturedStdout();
        return ok && back == ram;
    }
};

uint64_t BulkTransfers() {
    const WexelUsbSimCounts c = Counts();
    return c.bulkOut + c.bulkIn;
}

// A transfer that fails, stalls or gets no answer in the middle of an
// overlapped read ends that read with the USB cause in the failure note,
// within a bounded time and with no transfer left in flight; the next read
// works (the probe brought back in step) or fails as clearly.
TEST(RealPathTest, AFaultAmidOverlappedExchangesEndsTheReadCleanly) {
    const std::vector<uint8_t> ram = Pattern(16 * 1024, 3);
    uint64_t before = 0, during = 0;
    {
        Session s("tovra2,serial=CALIBRATE");  // a bus of its own: counts from zero
        ASSERT_TRUE(s.Connect(ram));
        before = BulkTransfers();
        ASSERT_TRUE(s.ReadBack(ram));
        during = BulkTransfers() - before;
    }
    ASSERT_GT(during, 30u);
    const std::string stalled = "the probe stalled the transfer (halt cleared)";
    const std::string unplugged = "the probe was unplugged; plug it in and start the program again";
    const std::string silent = "answer bytes within 2 s: replug the probe";
    struct Case {
        const char* key;
        uint64_t at;  // the transfer it strikes, counted from the read's first
        const std::string& cause;
        bool recovers;
    };
    const Case cases[] = {
        {"stall_after", 1, stalled, true},         {"stall_after", 2, stalled, true},
        {"stall_after", during / 2, stalled, true}, {"stall_after", during - 3, stalled, true},
        {"unplug_after", 2, unplugged, false},      {"unplug_after", during / 2, unplugged, false},
        {"mute_after", during / 2, silent, false},
    };
    for (const Case& c : cases) {
        const uint64_t n = before + c.at - 1;
        SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(n));
        Session s(std::string("tovra2,") + c.key + "=" + std::to_string(n));
        ASSERT_TRUE(s.Connect(ram));
        for (int attempt = 0; attempt < 2; ++attempt) {
            ClearFailureNote();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = s.ReadBack(ram);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
            EXPECT_EQ(Counts().inFlight, 0u);
            if (attempt == 1 && c.recovers) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(FailureNoteLine(), "");
            } else {
                EXPECT_FALSE(ok);
                EXPECT_NE(FailureNoteLine().find(c.cause), std::string::npos) << FailureNoteLine();
            }
        }
    }
}

// Ctrl-C during overlapped reads stops them at the next queue run, with
// nothing in flight; the next read works.
TEST(RealPathTest, CtrlCStopsOverlappedReadsAtTheNextRun) {
    const std::vector<uint8_t> ram = Pattern(256 * 1024, 5);
    Session s("tovra2");
    ASSERT_TRUE(s.Connect(ram));
    s.library.Arm(1);
    const uint64_t before = BulkTransfers();
    EXPECT_FALSE(s.ReadBack(ram));
    EXPECT_TRUE(InterruptRequested());
    EXPECT_EQ(Counts().inFlight, 0u);
    const uint64_t stopped = BulkTransfers() - before;
    ClearInterrupt();
    const uint64_t again = BulkTransfers();
    EXPECT_TRUE(s.ReadBack(ram));
    EXPECT_LT(stopped * 4, BulkTransfers() - again);  // it stopped well before the end
}

}  // namespace
