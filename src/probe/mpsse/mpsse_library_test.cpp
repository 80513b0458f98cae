#include "probe/mpsse/mpsse_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <numeric>

#include "probe/wexel_driver.h"

// The expected byte strings below are worked out by hand from the FT2232H
// command set (opcodes, Len = count - 1, TMS bits first-first in bit 0, TDI
// held in bit 7 of a TMS byte, bit-mode answers at the top of the byte), not
// taken from the encoder's output.

namespace {

using Bytes = std::vector<uint8_t>;

// The USB seam: records what the library writes and serves scripted answers.
struct FakeUsb {
    std::vector<Bytes> writes;
    std::vector<size_t> reads;  // sizes asked for, in order
    std::deque<uint8_t> answers;
    int resets = 0;
    bool failWrites = false;
    bool channelClosed = false;
    uint8_t latency = 16;

    void Answer(const Bytes& bytes) { answers.insert(answers.end(), bytes.begin(), bytes.end()); }
};

class FakeChannel : public UsbChannel {
public:
    explicit FakeChannel(FakeUsb& usb) : usb_(usb) {}
    ~FakeChannel() override { usb_.channelClosed = true; }
    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        if (usb_.failWrites) {
            *err = "unplugged";
            return false;
        }
        usb_.writes.emplace_back(data, data + n);
        return true;
    }
    bool Read(uint8_t* data, size_t n, std::string* err) override {
        usb_.reads.push_back(n);
        if (usb_.answers.size() < n) {
            *err = "timed out";
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            data[i] = usb_.answers.front();
            usb_.answers.pop_front();
        }
        return true;
    }
    bool SetLatencyTimer(uint8_t ms, std::string*) override {
        usb_.latency = ms;
        return true;
    }
    bool GetLatencyTimer(uint8_t* ms, std::string*) override {
        *ms = usb_.latency;
        return true;
    }
    bool ResetMpsse(std::string*) override {
        ++usb_.resets;
        return true;
    }

private:
    FakeUsb& usb_;
};

class FakeLink : public UsbLink {
public:
    std::vector<UsbDeviceInfo> devices;
    std::string openError;
    FakeUsb usb;

    bool Enumerate(std::vector<UsbDeviceInfo>* out, std::string*) override {
        *out = devices;
        return true;
    }
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo&, std::string* err) override {
        if (!openError.empty()) {
            *err = openError;
            return nullptr;
        }
        usb.channelClosed = false;
        return std::make_unique<FakeChannel>(usb);
    }
};

class MpsseLibraryTest : public ::testing::Test {
protected:
    // These tests pin the plain encoding: every call its own transfer, each
    // scan with its own TMS moves. The held-back and joined forms have
    // their own tests (MpsseWireSpeedTest) on top of it.
    MpsseLibraryTest() {
        link.devices = {{"Wexel JTAG", "W1", 0x0105, 'A', 1}, {"Wexel JTAG", "W1", 0x0105, 'B', 1}};
        lib.SetTuning({false, false});
    }

    // Opens channel A and puts the TAP in Run-Test/Idle, then forgets the
    // USB traffic of the set-up.
    void OpenAndInitialise() {
        ASSERT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &handle), kProbeOk);
        link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
        ASSERT_EQ(lib.Initialise(handle, 0), kProbeOk);
        Forget();
    }
    void Forget() {
        link.usb.writes.clear();
        link.usb.reads.clear();
    }

    FakeLink link;
    MpsseProbeLibrary lib{link};
    ProbeHandle handle = 0;
};

TEST_F(MpsseLibraryTest, ListsAndOpensChannels) {
    uint32_t count = 0;
    ASSERT_EQ(lib.CountDevices(&count), kProbeOk);
    EXPECT_EQ(count, 2u);
    char name[6];  // too short for "Wexel JTAG": truncated, terminated
    char channel[5];
    uint32_t location = 0, type = 0;
    ASSERT_EQ(lib.GetDeviceInfo(1, name, sizeof name, &location, channel, sizeof channel, &type),
              kProbeOk);
    EXPECT_STREQ(name, "Wexel");
    EXPECT_STREQ(channel, "B");
    EXPECT_EQ(location, 0x0105u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(lib.GetDeviceInfo(2, name, sizeof name, &location, channel, sizeof channel, &type),
              kProbeDeviceNotFound);

    EXPECT_EQ(lib.Open("Wexel JTAG", 0x0105, "C", &handle), kProbeDeviceNotFound);
    EXPECT_EQ(lib.Open("Wexel JTAG", 0x0106, "A", &handle), kProbeDeviceNotFound);
    ASSERT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &handle), kProbeOk);
    EXPECT_NE(handle, 0u);
    ProbeHandle second = 0;
    EXPECT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &second), kProbeDeviceNotOpened);
    // A chip with an open channel is not listed until it is closed.
    ASSERT_EQ(lib.CountDevices(&count), kProbeOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(lib.GetDeviceType(handle, &type), kProbeOk);
    EXPECT_EQ(type, 1u);
    EXPECT_TRUE(link.usb.writes.empty());
    ASSERT_EQ(lib.Close(handle), kProbeOk);
    ASSERT_EQ(lib.CountDevices(&count), kProbeOk);
    EXPECT_EQ(count, 2u);
}

TEST_F(MpsseLibraryTest, DriverOpenedTwiceReinitialisesItsHandle) {
    CWexelDriver driver(lib);
    link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
    ASSERT_TRUE(driver.OpenProbe());
    const ProbeHandle first = driver.handle;
    link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
    ASSERT_TRUE(driver.OpenProbe());
    EXPECT_EQ(driver.handle, first);
    EXPECT_EQ(link.usb.resets, 2);
    EXPECT_TRUE(driver.CloseProbe());
}

TEST_F(MpsseLibraryTest, OpenFailureTellsPermissionApart) {
    link.openError = std::string(kUsbNoPermission) + " to open: install the udev rule";
    EXPECT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &handle), kProbeNoPermission);
    EXPECT_EQ(lib.LastUsbError(), link.openError);
    link.openError = "busy";
    EXPECT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &handle), kProbeDeviceNotOpened);
}

TEST_F(MpsseLibraryTest, InitialiseSendsSyncCheckAndSetUp) {
    ASSERT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &handle), kProbeOk);
    link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
    ASSERT_EQ(lib.Initialise(handle, 0x0102), kProbeOk);
    EXPECT_EQ(link.usb.resets, 1);
    // AA and AB are bad opcodes, echoed as FA op; 87 flushes the answer.
    // Then: divide-by-5 off, adaptive off, 3-phase off, divisor 0x0102 low
    // byte first, low pins 08/0B (TMS high, TCK TDI TMS out; spare pins
    // inputs), high pins all inputs, loopback off, TMS 1,1,1,1,1,0 = 0x1F
    // with Len 5: Test-Logic-Reset, then Run-Test/Idle.
    const std::vector<Bytes> expected = {
        {0xAA, 0x87},
        {0xAB, 0x87},
        {0x8A, 0x97, 0x8D, 0x86, 0x02, 0x01, 0x80, 0x08, 0x0B, 0x82, 0x00, 0x00, 0x85, 0x4B, 0x05,
         0x1F},
    };
    EXPECT_EQ(link.usb.writes, expected);
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{2, 2}));
}

TEST_F(MpsseLibraryTest, InitialiseFailsOnBadSyncAnswer) {
    ASSERT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &handle), kProbeOk);
    link.usb.Answer({0xFA, 0xAB});
    EXPECT_EQ(lib.Initialise(handle, 0), kProbeEngineError);
    EXPECT_EQ(link.usb.writes.size(), 1u);  // no set-up after a failed check
    // No answer at all is a USB failure.
    EXPECT_EQ(lib.Initialise(handle, 0), kProbeIoError);
    EXPECT_EQ(lib.Initialise(handle, 0x10000), kProbeInvalidParameter);
}

TEST_F(MpsseLibraryTest, InstructionScanEndingInTestLogicReset) {
    OpenAndInitialise();
    const uint8_t tdi[1] = {0x0A};
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 8, tdi, 1, kEndTestLogicReset), kProbeOk);
    // 4B 03 03  TMS 1,1,0,0: Run-Test/Idle -> Shift-IR
    // 1B 06 0A  bits 0-6 of 0x0A (7 bits, Len 6), no read
    // 4B 00 01  bit 7 (0) with TMS 1 -> Exit1-IR; TDI 0 in bit 7
    // 4B 04 1F  TMS 1 x5: Update-IR ... Test-Logic-Reset
    // Write-only: no 87, no read.
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{{0x4B, 0x03, 0x03, 0x1B, 0x06, 0x0A, 0x4B, 0x00,
                                                    0x01, 0x4B, 0x04, 0x1F}}));
    EXPECT_TRUE(link.usb.reads.empty());
}

TEST_F(MpsseLibraryTest, DataReadEndingInRunTestIdle) {
    OpenAndInitialise();
    // ID 0x9A32B7E1. Chip answer: three whole bytes (bits 0-23); bits 24-30
    // (0x1A) from the 7-bit command arrive in bits 1-7, bit 0 junk: 0x35;
    // bit 31 (1) in bit 7 of the TMS read, junk below: 0xC3.
    link.usb.Answer({0xE1, 0xB7, 0x32, 0x35, 0xC3});
    uint8_t tdo[kMaxScanBytes] = {};
    uint32_t returned = 0;
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, 32, tdo, &returned, kEndRunTestIdle), kProbeOk);
    // 4B 02 01  TMS 1,0,0: Run-Test/Idle -> Shift-DR, TDI low from here on
    // 28 02 00  read 3 bytes (bits 0-23)
    // 2A 06     read 7 bits (24-30)
    // 6B 00 01  bit 31 with TMS 1, read TDO, TDI 0
    // 4B 01 01  TMS 1,0: Update-DR -> Run-Test/Idle
    // 87        answer now
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x28, 0x02, 0x00, 0x2A, 0x06,
                                                    0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87}}));
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{5}));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(Bytes(tdo, tdo + 5), (Bytes{0xE1, 0xB7, 0x32, 0x9A, 0x00}));
}

TEST_F(MpsseLibraryTest, WriteRead57Bits) {
    OpenAndInitialise();
    // 56 bits = 7 whole bytes, then bit 56 = bit 0 of byte 7 (0xFD: 1; the
    // other bits of that byte are not shifted).
    const uint8_t tdi[8] = {0x07, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0xFD};
    // Answer: 7 bytes, then bit 56 (1) in bit 7: 0xBF.
    link.usb.Answer({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xBF});
    uint8_t tdo[kMaxScanBytes];
    std::memset(tdo, 0xEE, sizeof tdo);
    uint32_t returned = 0;
    ASSERT_EQ(lib.WriteReadScan(handle, kDataRegister, 57, tdi, 8, tdo, &returned, kEndRunTestIdle),
              kProbeOk);
    // 4B 02 01 | 39 06 00 <7 bytes> | 6B 00 81 (TMS 1, TDI 1) | 4B 01 81 | 87
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x39, 0x06, 0x00, 0x07, 0xFF, 0x00, 0x12,
                                   0x34, 0x56, 0x78, 0x6B, 0x00, 0x81, 0x4B, 0x01, 0x81, 0x87}}));
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{8}));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(Bytes(tdo, tdo + 9), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01, 0xEE}));
}

TEST_F(MpsseLibraryTest, QueueRunsInOneWriteAndPadsEachScan) {
    OpenAndInitialise();
    const uint8_t a[2] = {0x5A, 0x0C};  // 12 bits: 0x5A, then 0,0,1 and last bit 1
    const uint8_t w[1] = {0x05};        // 4 bits: 1,0,1 and last bit 0
    const uint8_t b[2] = {0xA5, 0x00};  // 9 bits: 0xA5 and last bit 0
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 12, a, 2, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.QueueScan(handle, kInstructionRegister, 4, w, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 9, b, 2, kEndTestLogicReset), kProbeOk);
    EXPECT_TRUE(link.usb.writes.empty());  // nothing leaves before RunQueue

    // Answers: a: 0xC3 (bits 0-7), bits 8-10 = 1,0,1 at the top: 0xA0|junk
    // 0x1F = 0xBF, last bit 0: 0x7F. b: 0x96, last bit 1: 0x80.
    link.usb.Answer({0xC3, 0xBF, 0x7F, 0x96, 0x80});
    uint8_t tdo[kMaxScanBytes] = {};
    uint32_t returned = 0;
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    const Bytes expected = {
        // a: Run-Test/Idle -> Shift-DR; 1 byte; 3 bits (Len 2) of 0x0C; bit
        // 11 = (0x0C >> 3) & 1 = 1 with read; Run-Test/Idle with TDI 1.
        0x4B, 0x02, 0x01, 0x39, 0x00, 0x00, 0x5A, 0x3B, 0x02, 0x0C, 0x6B, 0x00, 0x81, 0x4B, 0x01,
        0x81,
        // w: Run-Test/Idle -> Shift-IR; 3 bits of 0x05; bit 3 = 0; Run-Test/Idle.
        0x4B, 0x03, 0x03, 0x1B, 0x02, 0x05, 0x4B, 0x00, 0x01, 0x4B, 0x01, 0x01,
        // b: -> Shift-DR; 1 byte; bit 8 = 0 with read; Test-Logic-Reset.
        0x4B, 0x02, 0x01, 0x39, 0x00, 0x00, 0xA5, 0x6B, 0x00, 0x01, 0x4B, 0x04, 0x1F,
        // one answer for the whole queue
        0x87};
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{expected}));
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{5}));
    // a padded to 2 bytes: C3, then 1,0,1,0 = 0x05; b: 96, 01.
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(Bytes(tdo, tdo + 4), (Bytes{0xC3, 0x05, 0x96, 0x01}));

    // Emptied: a second run sends nothing.
    Forget();
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(link.usb.writes.empty());

    // The queue ended in Test-Logic-Reset: 0,1,0,0 reaches Shift-DR (4B 03 02).
    link.usb.Answer({0, 0, 0, 0, 0});
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, 32, tdo, &returned, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(link.usb.writes.size(), 1u);
    EXPECT_EQ(Bytes(link.usb.writes[0].begin(), link.usb.writes[0].begin() + 3),
              (Bytes{0x4B, 0x03, 0x02}));
}

TEST_F(MpsseLibraryTest, ReadIdCodeThroughTheDriverTracksTheTap) {
    OpenAndInitialise();
    CWexelDriver driver(lib);
    driver.handle = handle;
    link.usb.Answer({0xE1, 0xB7, 0x32, 0x35, 0xC3});
    uint32_t id = 0;
    ASSERT_TRUE(driver.ReadIdCode(&id));
    EXPECT_EQ(id, 0x9A32B7E1u);
    const std::vector<Bytes> expected = {
        // IR 8 bits 0x0A from Run-Test/Idle, ending in Test-Logic-Reset.
        {0x4B, 0x03, 0x03, 0x1B, 0x06, 0x0A, 0x4B, 0x00, 0x01, 0x4B, 0x04, 0x1F},
        // IR 4 bits 0x0A from Test-Logic-Reset: TMS 0,1,1,0,0 = 0x06 Len 4;
        // 3 bits; bit 3 of 0x0A = 1 goes out with TMS 1 (0x81); Run-Test/Idle.
        {0x4B, 0x04, 0x06, 0x1B, 0x02, 0x0A, 0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81},
        // DR 32 read from Run-Test/Idle.
        {0x4B, 0x02, 0x01, 0x28, 0x02, 0x00, 0x2A, 0x06, 0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87},
    };
    EXPECT_EQ(link.usb.writes, expected);
}

TEST_F(MpsseLibraryTest, QueueFollowsTapMovedByUnqueuedScan) {
    OpenAndInitialise();
    const uint8_t one[1] = {0x01};
    ASSERT_EQ(lib.QueueScan(handle, kDataRegister, 1, one, 1, kEndRunTestIdle), kProbeOk);
    // The queue was built from Run-Test/Idle; this scan leaves the TAP in reset.
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 1, one, 1, kEndTestLogicReset), kProbeOk);
    Forget();
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    // 4B 00 00: TMS 0, Test-Logic-Reset -> Run-Test/Idle first. Then the 1-bit
    // scan: -> Shift-DR, the only bit (1) with TMS 1, -> Run-Test/Idle.
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{{0x4B, 0x00, 0x00, 0x4B, 0x02, 0x01, 0x4B, 0x00,
                                                    0x81, 0x4B, 0x01, 0x81}}));
}

// A failed transfer may have cut a command in two, so that the engine would
// take the next command's bytes as its rest. Before the next operation the
// channel is restarted: MPSSE mode reset, the bad-command echo, the set-up
// with the clock and pins as last set, Test-Logic-Reset, and the instruction
// last loaded put back.
TEST_F(MpsseLibraryTest, UsbFailureRestartsTheEngineBeforeTheNextOperation) {
    OpenAndInitialise();
    uint32_t hz = 0;
    ASSERT_EQ(lib.SetClock(handle, 2, &hz), kProbeOk);
    const uint8_t ir[1] = {0x99};
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 8, ir, 1, kEndRunTestIdle), kProbeOk);
    const uint8_t tdi[1] = {0x00};
    link.usb.failWrites = true;
    EXPECT_EQ(lib.Scan(handle, kDataRegister, 1, tdi, 1, kEndRunTestIdle), kProbeIoError);
    EXPECT_EQ(lib.QueueScan(handle, kDataRegister, 1, tdi, 1, kEndRunTestIdle), kProbeOk);
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    EXPECT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeIoError);
    link.usb.failWrites = false;
    // The failed queue is gone: nothing to send.
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    Forget();
    const int resets = link.usb.resets;

    // An engine that does not echo: the operation fails and says so.
    link.usb.Answer({0xFA, 0x00});
    EXPECT_EQ(lib.Scan(handle, kDataRegister, 1, tdi, 1, kEndRunTestIdle), kProbeIoError);
    EXPECT_EQ(lib.LastUsbError(),
              "The probe did not come back in step after a USB fault: its MPSSE engine did not "
              "echo a bad command; replug the probe");
    EXPECT_EQ(link.usb.resets, resets + 1);
    Forget();

    // The next operation tries again.
    link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 1, tdi, 1, kEndRunTestIdle), kProbeOk);
    EXPECT_EQ(link.usb.resets, resets + 2);
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{
                  {0xAA, 0x87},
                  {0xAB, 0x87},
                  // 8A 97 8D, divisor 2, pins as set (inputs), loopback off,
                  // TMS 1,1,1,1,1,0; then IR 0x99 from Run-Test/Idle: 4B 03 03,
                  // seven bits 1B 06 99, the last (1) with TMS 1, back to Run-Test/Idle.
                  {0x8A, 0x97, 0x8D, 0x86, 0x02, 0x00, 0x80, 0x08, 0x0B, 0x82, 0x00, 0x00, 0x85,
                   0x4B, 0x05, 0x1F, 0x4B, 0x03, 0x03, 0x1B, 0x06, 0x99, 0x4B, 0x00, 0x81, 0x4B,
                   0x01, 0x81},
                  // The scan itself, from Run-Test/Idle.
                  {0x4B, 0x02, 0x01, 0x4B, 0x00, 0x01, 0x4B, 0x01, 0x01},
              }));
    Forget();
    // In step again: no more restarts.
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 1, tdi, 1, kEndRunTestIdle), kProbeOk);
    EXPECT_EQ(link.usb.resets, resets + 2);
    EXPECT_EQ(link.usb.writes.size(), 1u);
}

TEST_F(MpsseLibraryTest, LongReadIsSplitSoNoWriteAsksForMoreThan4KiB) {
    OpenAndInitialise();
    const uint32_t bits = kMaxScanBytes * 8;
    // 65535 whole bytes + 7 bits + 1 bit: 65537 answer bytes.
    Bytes answer(65537);
    for (size_t i = 0; i < 65535; ++i) {
        answer[i] = uint8_t(i * 7);
    }
    answer[65535] = 0xFE;  // bits 1-7 set -> 0x7F
    answer[65536] = 0x80;  // last bit 1
    link.usb.Answer(answer);
    std::vector<uint8_t> tdo(kMaxScanBytes);
    uint32_t returned = 0;
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, bits, tdo.data(), &returned, kEndRunTestIdle),
              kProbeOk);
    ASSERT_EQ(returned, kMaxScanBytes);
    for (size_t i = 0; i < 65535; ++i) {
        ASSERT_EQ(tdo[i], uint8_t(i * 7)) << i;
    }
    EXPECT_EQ(tdo[65535], 0xFF);

    // 16 reads of 4096 (the last holding 4095 bytes + the 7-bit byte), one of 1.
    std::vector<size_t> reads(16, 4096);
    reads.push_back(1);
    EXPECT_EQ(link.usb.reads, reads);
    ASSERT_EQ(link.usb.writes.size(), 17u);
    EXPECT_EQ(link.usb.writes[0], (Bytes{0x4B, 0x02, 0x01, 0x28, 0xFF, 0x0F, 0x87}));
    EXPECT_EQ(link.usb.writes[1], (Bytes{0x28, 0xFF, 0x0F, 0x87}));
    EXPECT_EQ(link.usb.writes[15], (Bytes{0x28, 0xFE, 0x0F, 0x2A, 0x06, 0x87}));
    EXPECT_EQ(link.usb.writes[16], (Bytes{0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87}));
}

TEST_F(MpsseLibraryTest, LongQueueIsCutAtTheAnswerLimitAndKeepsOrder) {
    OpenAndInitialise();
    // 2100 write-read scans of 8 bits answer 2 bytes each (7-bit command,
    // last bit): 4200 bytes, so two writes of 4096 and 104 answer bytes.
    const int scans = 2100;
    for (int i = 0; i < scans; ++i) {
        const uint8_t tdi = uint8_t(i);
        ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 8, &tdi, 1, kEndRunTestIdle),
                  kProbeOk);
        const uint8_t v = uint8_t(i * 3);
        link.usb.Answer({uint8_t((v & 0x7F) << 1), uint8_t(v & 0x80)});
    }
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{4096, 104}));
    ASSERT_EQ(link.usb.writes.size(), 2u);
    EXPECT_EQ(link.usb.writes[0].back(), 0x87);
    EXPECT_EQ(link.usb.writes[1].back(), 0x87);
    ASSERT_EQ(returned, uint32_t(scans));
    for (int i = 0; i < scans; ++i) {
        ASSERT_EQ(tdo[i], uint8_t(i * 3)) << i;
    }
}

TEST_F(MpsseLibraryTest, QueueRefusesMoreReadDataThanOneBufferHolds) {
    OpenAndInitialise();
    std::vector<uint8_t> tdi(kMaxScanBytes, 0);
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, kMaxScanBytes * 8 - 8, tdi.data(),
                                     kMaxScanBytes, kEndRunTestIdle),
              kProbeOk);
    EXPECT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 9, tdi.data(), 2, kEndRunTestIdle),
              kProbeQueueOverflow);
    // Write-only scans and a read that still fits are fine.
    EXPECT_EQ(lib.QueueScan(handle, kDataRegister, 9, tdi.data(), 2, kEndRunTestIdle), kProbeOk);
    EXPECT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 8, tdi.data(), 1, kEndRunTestIdle),
              kProbeOk);
}

TEST_F(MpsseLibraryTest, BadScanArgumentsSendNothing) {
    OpenAndInitialise();
    uint8_t tdi[2] = {};
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    struct Case {
        uint32_t reg, bits, bytes, end;
    } cases[] = {
        {kDataRegister, 9, 1, kEndRunTestIdle},  // 9 bits need 2 bytes
        {kDataRegister, 0, 1, kEndRunTestIdle},
        {kDataRegister, kMaxScanBytes * 8 + 1, kMaxScanBytes + 1, kEndRunTestIdle},
        {kDataRegister, 8, 1, 5},
        {2, 8, 1, kEndRunTestIdle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.Scan(handle, c.reg, c.bits, tdi, c.bytes, c.end), kProbeInvalidParameter);
        EXPECT_EQ(lib.WriteReadScan(handle, c.reg, c.bits, tdi, c.bytes, tdo, &returned, c.end),
                  kProbeInvalidParameter);
        EXPECT_EQ(lib.QueueWriteReadScan(handle, c.reg, c.bits, tdi, c.bytes, c.end),
                  kProbeInvalidParameter);
    }
    EXPECT_EQ(lib.Scan(handle, kDataRegister, 8, nullptr, 1, kEndRunTestIdle),
              kProbeInvalidParameter);
    EXPECT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    EXPECT_TRUE(link.usb.writes.empty());
}

TEST_F(MpsseLibraryTest, ClosedOrUnknownHandlesTouchNothing) {
    OpenAndInitialise();
    ASSERT_EQ(lib.Close(handle), kProbeOk);
    EXPECT_TRUE(link.usb.channelClosed);
    EXPECT_EQ(lib.Close(handle), kProbeInvalidHandle);  // twice: harmless

    uint8_t tdi[4] = {};
    uint8_t tdo[kMaxScanBytes];
    uint32_t u32 = 0;
    uint8_t u8 = 0;
    PinPair pins[8] = {};
    for (ProbeHandle h : {handle, ProbeHandle(0), ProbeHandle(77)}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(lib.GetDeviceType(h, &u32), kProbeInvalidHandle);
        EXPECT_EQ(lib.Initialise(h, 0), kProbeInvalidHandle);
        EXPECT_EQ(lib.SetLatencyTimer(h, 16), kProbeInvalidHandle);
        EXPECT_EQ(lib.GetLatencyTimer(h, &u8), kProbeInvalidHandle);
        EXPECT_EQ(lib.DisableDivideBy5(h), kProbeInvalidHandle);
        EXPECT_EQ(lib.DisableAdaptiveClocking(h), kProbeInvalidHandle);
        EXPECT_EQ(lib.DisableThreePhaseClocking(h), kProbeInvalidHandle);
        EXPECT_EQ(lib.SetClock(h, 1, &u32), kProbeInvalidHandle);
        EXPECT_EQ(lib.SetLoopback(h, 0), kProbeInvalidHandle);
        EXPECT_EQ(lib.SetGpioPins(h, 1, pins, 1, pins), kProbeInvalidHandle);
        EXPECT_EQ(lib.Scan(h, kDataRegister, 32, tdi, 4, kEndRunTestIdle), kProbeInvalidHandle);
        EXPECT_EQ(lib.ReadScan(h, kDataRegister, 32, tdo, &u32, kEndRunTestIdle),
                  kProbeInvalidHandle);
        EXPECT_EQ(lib.WriteReadScan(h, kDataRegister, 32, tdi, 4, tdo, &u32, kEndRunTestIdle),
                  kProbeInvalidHandle);
        EXPECT_EQ(lib.QueueScan(h, kDataRegister, 32, tdi, 4, kEndRunTestIdle),
                  kProbeInvalidHandle);
        EXPECT_EQ(lib.QueueWriteReadScan(h, kDataRegister, 32, tdi, 4, kEndRunTestIdle),
                  kProbeInvalidHandle);
        EXPECT_EQ(lib.RunQueue(h, tdo, &u32), kProbeInvalidHandle);
        EXPECT_EQ(lib.Close(h), kProbeInvalidHandle);
    }
    EXPECT_TRUE(link.usb.writes.empty());
    EXPECT_EQ(link.usb.resets, 1);  // only the one of OpenAndInitialise

    // Reopening gives a new handle; the stale one stays dead.
    ProbeHandle again = 0;
    ASSERT_EQ(lib.Open("Wexel JTAG", 0x0105, "A", &again), kProbeOk);
    EXPECT_NE(again, handle);
    EXPECT_EQ(lib.SetLoopback(handle, 0), kProbeInvalidHandle);
}

TEST_F(MpsseLibraryTest, ClockDivisorsAndFrequencies) {
    OpenAndInitialise();
    // TCK = 60 MHz / (2 (N + 1)) with divide-by-5 off.
    struct Case {
        uint32_t divisor, hz;
        Bytes bytes;
    } cases[] = {
        {0, 30000000, {0x86, 0x00, 0x00}}, {1, 15000000, {0x86, 0x01, 0x00}},
        {2, 10000000, {0x86, 0x02, 0x00}}, {9, 3000000, {0x86, 0x09, 0x00}},
        {0xFFFF, 457, {0x86, 0xFF, 0xFF}},  // 30 MHz / 65536 = 457.8
    };
    for (const Case& c : cases) {
        Forget();
        uint32_t hz = 0;
        ASSERT_EQ(lib.GetClockFrequency(c.divisor, &hz), kProbeOk);
        EXPECT_EQ(hz, c.hz);
        hz = 0;
        ASSERT_EQ(lib.SetClock(handle, c.divisor, &hz), kProbeOk);
        EXPECT_EQ(hz, c.hz);
        EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{c.bytes}));
    }
    Forget();
    uint32_t hz = 0;
    EXPECT_EQ(lib.SetClock(handle, 0x10000, &hz), kProbeInvalidParameter);
    EXPECT_EQ(lib.GetClockFrequency(0x10000, &hz), kProbeInvalidParameter);
    EXPECT_TRUE(link.usb.writes.empty());
}

TEST_F(MpsseLibraryTest, ModeSwitchesLoopbackAndLatency) {
    OpenAndInitialise();
    EXPECT_EQ(lib.DisableDivideBy5(handle), kProbeOk);
    EXPECT_EQ(lib.DisableAdaptiveClocking(handle), kProbeOk);
    EXPECT_EQ(lib.DisableThreePhaseClocking(handle), kProbeOk);
    EXPECT_EQ(lib.SetLoopback(handle, 1), kProbeOk);
    EXPECT_EQ(lib.SetLoopback(handle, 0), kProbeOk);
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{{0x8A}, {0x97}, {0x8D}, {0x84}, {0x85}}));
    uint8_t ms = 0;
    EXPECT_EQ(lib.SetLatencyTimer(handle, 50), kProbeOk);
    EXPECT_EQ(lib.GetLatencyTimer(handle, &ms), kProbeOk);
    EXPECT_EQ(ms, 50);
    EXPECT_EQ(lib.SetLatencyTimer(handle, 0), kProbeInvalidParameter);
}

TEST_F(MpsseLibraryTest, SparePinsMergeWithJtagBitsAndSurviveInitialise) {
    OpenAndInitialise();
    // Low pins all outputs, pin 2 low: levels 1,0,1,1 in bits 4-7 = 0xD0,
    // with 0x08 -> D8; directions 0xF0 | 0x0B -> FB.
    const PinPair low[4] = {{1, 1}, {1, 0}, {1, 1}, {1, 1}};
    // High pins all outputs, pin 4 low: F7 / FF.
    PinPair high[8];
    for (PinPair& pin : high) {
        pin = {1, 1};
    }
    high[3].level = 0;
    ASSERT_EQ(lib.SetGpioPins(handle, 1, low, 0, nullptr), kProbeOk);
    ASSERT_EQ(lib.SetGpioPins(handle, 0, nullptr, 1, high), kProbeOk);
    ASSERT_EQ(lib.SetGpioPins(handle, 1, low, 1, high), kProbeOk);
    ASSERT_EQ(lib.SetGpioPins(handle, 0, nullptr, 0, nullptr), kProbeOk);
    EXPECT_EQ(lib.SetGpioPins(handle, 1, nullptr, 0, nullptr), kProbeInvalidParameter);
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{
                  {0x80, 0xD8, 0xFB}, {0x82, 0xF7, 0xFF}, {0x80, 0xD8, 0xFB, 0x82, 0xF7, 0xFF}}));
    Forget();
    link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
    ASSERT_EQ(lib.Initialise(handle, 0), kProbeOk);
    ASSERT_EQ(link.usb.writes.size(), 3u);
    EXPECT_EQ(Bytes(link.usb.writes[2].begin() + 6, link.usb.writes[2].begin() + 12),
              (Bytes{0x80, 0xD8, 0xFB, 0x82, 0xF7, 0xFF}));
}

TEST_F(MpsseLibraryTest, ErrorTextIsTruncatedSafely) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(lib.GetErrorText("EN", kProbeIoError, buf, sizeof buf), kProbeOk);
    EXPECT_STREQ(buf, "USB I/O");
    char big[100];
    ASSERT_EQ(lib.GetErrorText("EN", 12345, big, sizeof big), kProbeOk);
    EXPECT_STREQ(big, "Unknown status");
    EXPECT_EQ(lib.GetErrorText("EN", 0, buf, 0), kProbeInvalidParameter);
}

}  // namespace

// The default form: write-only scans wait in the output buffer, and a scan
// that follows another through Run-Test/Idle shares its TMS command.
class MpsseWireSpeedTest : public MpsseLibraryTest {
protected:
    MpsseWireSpeedTest() { lib.SetTuning({}); }
};

TEST_F(MpsseWireSpeedTest, HeldBackWritesGoOutJoinedWithTheNextRead) {
    OpenAndInitialise();
    const uint8_t a[1] = {0x81};
    const uint8_t b[1] = {0x00};
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, a, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, b, 1, kEndRunTestIdle), kProbeOk);
    EXPECT_TRUE(link.usb.writes.empty());
    link.usb.Answer({0xB4, 0x80});
    uint8_t tdo[1] = {};
    uint32_t returned = 0;
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, 8, tdo, &returned, kEndRunTestIdle), kProbeOk);
    const Bytes expected = {0x4B, 0x02, 0x01,  // Run-Test/Idle -> Shift-DR
                            0x1B, 0x06, 0x81,  // bits 0-6 of 0x81
                            // bit 7 (1) with TMS 1, then 1,0 to Run-Test/Idle and 1,0,0 to
                            // Shift-DR: TMS 1,1,0,1,0,0 = 0x0B, Len 5, TDI 1 held
                            0x4B, 0x05, 0x8B, 0x1B, 0x06, 0x00,  // bits 0-6 of 0x00
                            0x4B, 0x05, 0x0B,  // bit 7 (0), on to Shift-DR of the read
                            0x2A, 0x06,        // read 7 bits
                            0x6B, 0x00, 0x01,  // last bit with TMS 1, read
                            0x4B, 0x01, 0x01,  // Exit1 -> Update -> Run-Test/Idle
                            0x87};
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{expected}));
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{2}));
    EXPECT_EQ(tdo[0], 0xDA);  // 0xB4 >> 1 = 0x5A, last bit 1
}

TEST_F(MpsseWireSpeedTest, JoinedReadTakesItsLastBitFromTheSixClockAnswer) {
    OpenAndInitialise();
    const uint8_t a[1] = {0x81};
    const uint8_t b[1] = {0x00};
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 8, a, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 8, b, 1, kEndRunTestIdle), kProbeOk);
    // a: 7 bits at the top of 0xB4 (0x5A); its last bit sampled first of the
    // six TMS clocks, so after six it sits in bit 2 of 0x7C (bit 7 is 0).
    // b: 0x02 >> 1 = 0x01, last bit 0.
    link.usb.Answer({0xB4, 0x7C, 0x02, 0x00});
    uint8_t tdo[kMaxScanBytes] = {};
    uint32_t returned = 0;
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    const Bytes expected = {0x4B, 0x02, 0x01, 0x3B, 0x06, 0x81, 0x6B, 0x05, 0x8B, 0x3B,
                            0x06, 0x00, 0x6B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87};
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{expected}));
    ASSERT_EQ(returned, 2u);
    EXPECT_EQ(Bytes(tdo, tdo + 2), (Bytes{0xDA, 0x01}));
}

TEST_F(MpsseWireSpeedTest, JoinsIntoShiftIrAndNotIntoAReadWithTdiHigh) {
    OpenAndInitialise();
    const uint8_t zero[1] = {0x00};
    const uint8_t ir[1] = {0x99};
    const uint8_t high[1] = {0x80};
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, zero, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 8, ir, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, high, 1, kEndRunTestIdle), kProbeOk);
    link.usb.Answer({0x00, 0x00});
    uint8_t tdo[1] = {};
    uint32_t returned = 0;
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, 8, tdo, &returned, kEndRunTestIdle), kProbeOk);
    const Bytes expected = {0x4B, 0x02, 0x01, 0x1B, 0x06, 0x00,
                            // bit 7, then 1,0 to Run-Test/Idle and 1,1,0,0 to Shift-IR: TMS
                            // 1,1,0,1,1,0,0 = 0x1B, Len 6
                            0x4B, 0x06, 0x1B, 0x1B, 0x06, 0x99, 0x4B, 0x05,
                            0x8B,  // IR bit 7 (1), on to Shift-DR
                            0x1B, 0x06, 0x80,
                            // the read-only scan shifts TDI as it stands: the tail holding TDI 1
                            // stays apart and the read's own move brings TDI low
                            0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81, 0x4B, 0x02, 0x01, 0x2A, 0x06, 0x6B,
                            0x00, 0x01, 0x4B, 0x01, 0x01, 0x87};
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{expected}));
}

TEST_F(MpsseWireSpeedTest, HeldBackWritesGoOutBeforePinsAndAtFlushOrWhenFull) {
    OpenAndInitialise();
    const uint8_t one[1] = {0x01};
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 1, one, 1, kEndRunTestIdle), kProbeOk);
    PinPair high[8] = {};
    ASSERT_EQ(lib.SetGpioPins(handle, 0, nullptr, 1, high), kProbeOk);
    // One write: the scan (4B 02 01, the only bit with TMS 1, back to
    // Run-Test/Idle), then the pins.
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x4B, 0x00, 0x81, 0x4B, 0x01,
                                                    0x81, 0x82, 0x00, 0x00}}));
    // A queue run without reads waits as well, until the flush.
    Forget();
    ASSERT_EQ(lib.QueueScan(handle, kDataRegister, 1, one, 1, kEndRunTestIdle), kProbeOk);
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 7;
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(link.usb.writes.empty());
    ASSERT_EQ(lib.Flush(handle), kProbeOk);
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81}}));
    EXPECT_TRUE(link.usb.reads.empty());
    // 8-bit scans joined take 6 bytes each: the output buffer goes out by
    // itself once the next scan could take it past 64 KiB.
    Forget();
    const uint8_t byte[1] = {0x5A};
    for (size_t i = 0; i < MpsseProbeLibrary::kDeferBytes / 6 + 1; ++i) {
        ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, byte, 1, kEndRunTestIdle), kProbeOk);
    }
    ASSERT_EQ(link.usb.writes.size(), 1u);
    EXPECT_LE(link.usb.writes[0].size(), MpsseProbeLibrary::kDeferBytes);
    EXPECT_GT(link.usb.writes[0].size(), MpsseProbeLibrary::kDeferBytes - 32);
}

TEST_F(MpsseWireSpeedTest, FailedHeldBackWriteIsReportedByTheCallThatSendsIt) {
    OpenAndInitialise();
    const uint8_t one[1] = {0x01};
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 1, one, 1, kEndRunTestIdle), kProbeOk);
    link.usb.failWrites = true;
    EXPECT_EQ(lib.Flush(handle), kProbeIoError);
    EXPECT_EQ(lib.LastUsbError(), "unplugged");
    link.usb.failWrites = false;
    // Gone, not sent again.
    EXPECT_EQ(lib.Flush(handle), kProbeOk);
    EXPECT_TRUE(link.usb.writes.empty());
    // The next scan restarts the engine first (sync check, set-up ending in
    // Test-Logic-Reset, then Run-Test/Idle), and is held back itself.
    link.usb.Answer({0xFA, 0xAA, 0xFA, 0xAB});
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 1, one, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(link.usb.writes.size(), 3u);
    EXPECT_EQ(link.usb.writes[2].back(), 0x1F);
    Forget();
    ASSERT_EQ(lib.Close(handle), kProbeOk);  // closing sends what waits
    EXPECT_EQ(link.usb.writes, (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x4B, 0x00, 0x81, 0x4B,
                                                    0x01, 0x81}}));
}

// A chain of three: one device with a 6-bit instruction register between
// the chip and TDO, one with 4 bits between it and TDI.
ChainPadding ThreeDeviceChain() {
    ChainPadding pad;
    pad.irBefore = 6;
    pad.irAfter = 4;
    pad.drBefore = 1;
    pad.drAfter = 1;
    pad.irLength = 8;
    pad.irCapture = 0x01;
    return pad;
}

TEST_F(MpsseLibraryTest, PaddedScansCarryTheOtherDevicesBits) {
    OpenAndInitialise();
    ASSERT_EQ(lib.SetChainPadding(handle, ThreeDeviceChain()), kProbeOk);
    const uint8_t select[1] = {0x99};
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 8, select, 1, kEndRunTestIdle), kProbeOk);
    // 4B 03 03  Run-Test/Idle -> Shift-IR
    // 1B 05 FF  six ones for the device nearest TDO
    // 1B 07 99  the chip's eight bits
    // 1B 02 FF  three of the four ones for the device nearest TDI
    // 4B 00 81  its last one with TMS 1 -> Exit1-IR (TDI 1 in bit 7)
    // 4B 01 81  Update-IR -> Run-Test/Idle
    const uint8_t exit[1] = {0x18};
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, exit, 1, kEndRunTestIdle), kProbeOk);
    // 4B 02 01 | 1B 00 00 (one bypass bit) | 1B 07 18 | 4B 00 01 (the last
    // bypass bit, 0, with TMS 1) | 4B 01 01
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{{0x4B, 0x03, 0x03, 0x1B, 0x05, 0xFF, 0x1B, 0x07, 0x99, 0x1B, 0x02,
                                   0xFF, 0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81},
                                  {0x4B, 0x02, 0x01, 0x1B, 0x00, 0x00, 0x1B, 0x07, 0x18, 0x4B, 0x00,
                                   0x01, 0x4B, 0x01, 0x01}}));

    // A 57-bit register read: the chip's bits are read, the bypass bits not.
    Forget();
    const uint8_t frame[8] = {0x07, 0x84, 0x00, 0, 0, 0, 0, 0x01};
    // Seven whole bytes, then bit 56 (1) at the top of a one-bit answer.
    link.usb.Answer({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80});
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    ASSERT_EQ(
        lib.WriteReadScan(handle, kDataRegister, 57, frame, 8, tdo, &returned, kEndRunTestIdle),
        kProbeOk);
    // 4B 02 01 | 1B 00 00 | 39 06 00 <7 bytes> | 3B 00 01 (bit 56) |
    // 4B 00 01 | 4B 01 01 | 87
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x1B, 0x00, 0x00, 0x39, 0x06, 0x00,
                                   0x07, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x00,
                                   0x01, 0x4B, 0x00, 0x01, 0x4B, 0x01, 0x01, 0x87}}));
    EXPECT_EQ(link.usb.reads, (std::vector<size_t>{8}));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(Bytes(tdo, tdo + 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01}));

    // Queued reads come back packed as the chip's alone, as unpadded ones do.
    Forget();
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 8, exit, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 8, exit, 1, kEndRunTestIdle), kProbeOk);
    link.usb.Answer({0xA5, 0x5A});
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(Bytes(tdo, tdo + 2), (Bytes{0xA5, 0x5A}));
}

// Held back and joined, as the flash writers send them: a padded exit
// command costs the same six bytes as alone once it follows another.
TEST_F(MpsseLibraryTest, JoinedPaddedCommandsCarryTheirFirstBypassBit) {
    OpenAndInitialise();
    lib.SetTuning({true, true});
    ASSERT_EQ(lib.SetChainPadding(handle, ThreeDeviceChain()), kProbeOk);
    const uint8_t exit[1] = {0x18};
    ASSERT_EQ(lib.QueueScan(handle, kDataRegister, 8, exit, 1, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.QueueScan(handle, kDataRegister, 8, exit, 1, kEndRunTestIdle), kProbeOk);
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    ASSERT_EQ(lib.Flush(handle), kProbeOk);
    // The first as above; the second starts in its tail's last-bit command,
    // now 4B 06 0B: the bypass bit with TMS 1, Update, Run-Test/Idle,
    // Select-DR, Capture-DR, Shift-DR and the next bypass bit (TDI 0).
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{{0x4B, 0x02, 0x01, 0x1B, 0x00, 0x00, 0x1B, 0x07, 0x18, 0x4B, 0x06,
                                   0x0B, 0x1B, 0x07, 0x18, 0x4B, 0x00, 0x01, 0x4B, 0x01, 0x01}}));
}

TEST_F(MpsseLibraryTest, InstructionOfAnotherLengthIsFittedToTheChip) {
    OpenAndInitialise();
    ASSERT_EQ(lib.SetChainPadding(handle, ThreeDeviceChain()), kProbeOk);
    // Four bits 0xA into the chip's eight: alone it would hold what
    // Capture-IR loaded, shifted down by four (0x0), under them: 0xA0.
    const uint8_t four[1] = {0x0A};
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 4, four, 1, kEndRunTestIdle), kProbeOk);
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{{0x4B, 0x03, 0x03, 0x1B, 0x05, 0xFF, 0x1B, 0x07, 0xA0, 0x1B, 0x02,
                                   0xFF, 0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81}}));
    // Reading the instruction register through another length is refused.
    uint8_t tdo[kMaxScanBytes];
    uint32_t returned = 0;
    EXPECT_EQ(lib.WriteReadScan(handle, kInstructionRegister, 4, four, 1, tdo, &returned,
                                kEndRunTestIdle),
              kProbeInvalidParameter);
}

TEST_F(MpsseLibraryTest, PauseStatesTmsPathsAndIdleClocks) {
    OpenAndInitialise();
    const uint8_t d[1] = {0x81};
    ASSERT_EQ(lib.Scan(handle, kDataRegister, 8, d, 1, kEndPauseDr), kProbeOk);
    // 4B 02 01 | 1B 06 81 | 4B 00 81 (bit 7 = 1, TMS 1 -> Exit1-DR) |
    // 4B 00 80 (TMS 0: Exit1-DR -> Pause-DR, TDI held 1)
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 8, d, 1, kEndRunTestIdle), kProbeOk);
    // From Pause-DR: 4B 05 0F (TMS 1,1,1,1,0,0: Exit2, Update, Select-DR,
    // Select-IR, Capture-IR, Shift-IR), then as from Run-Test/Idle.
    ASSERT_EQ(lib.IdleClocks(handle, 100), kProbeOk);
    // 100 = 12 x 8 + 4: 8F 0B 00 (twelve times eight), 8E 03 (four).
    ASSERT_EQ(lib.MoveTap(handle, 5, 0x1F, kEndTestLogicReset), kProbeOk);
    // 4B 04 1F
    EXPECT_EQ(lib.IdleClocks(handle, 0), kProbeOk);
    EXPECT_EQ(lib.MoveTap(handle, 33, 0, kEndRunTestIdle), kProbeInvalidParameter);
    EXPECT_EQ(link.usb.writes,
              (std::vector<Bytes>{
                  {0x4B, 0x02, 0x01, 0x1B, 0x06, 0x81, 0x4B, 0x00, 0x81, 0x4B, 0x00, 0x80},
                  {0x4B, 0x05, 0x0F, 0x1B, 0x06, 0x81, 0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81},
                  {0x8F, 0x0B, 0x00, 0x8E, 0x03},
                  {0x4B, 0x04, 0x1F}}));
}
