/*
 * Runs TraceProbeLibrary over an MpsseProbeLibrary whose USB link is scripted, then compares the
 * whole trace file with the expected text. ScriptedLink owns the queue of answer bytes and the
 * channels it opens refer to it, so the test can load new answers between calls while a channel is
 * open. Bytes written to the channel are accepted and dropped; the test checks statuses and trace
 * lines, not what was sent.
 */
#include "probe/trace_library.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "probe/mpsse/mpsse_library.h"

namespace {

// A USB channel that answers the sync check and then serves scripted bytes.
class ScriptedChannel : public UsbChannel {
public:
    // answers belongs to the link, which must therefore outlive the channel.
    explicit ScriptedChannel(std::deque<uint8_t>& answers) : answers_(answers) {}
    bool Write(const uint8_t*, size_t, std::string*) override { return true; }
    bool Read(uint8_t* data, size_t n, std::string* err) override {
        // All or nothing: when too few bytes are left, the read fails at once and takes none of
        // them. An empty queue thus stands for a probe that does not answer, without any waiting.
        if (answers_.size() < n) {
            *err = "timed out";
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            data[i] = answers_.front();
            answers_.pop_front();
        }
        return true;
    }
    bool SetLatencyTimer(uint8_t, std::string*) override { return true; }
    bool GetLatencyTimer(uint8_t* ms, std::string*) override {
        *ms = 16;
        return true;
    }
    bool ResetMpsse(std::string*) override { return true; }

private:
    std::deque<uint8_t>& answers_;
};

// Lists two channels of one chip, alike but for the letter, so device indexes 0 and 1 exist and 2
// does not. Open ignores which device is asked for.
class ScriptedLink : public UsbLink {
public:
    std::deque<uint8_t> answers;
    bool Enumerate(std::vector<UsbDeviceInfo>* out, std::string*) override {
        *out = {{"Wexel JTAG", "W1", 257, 'A', 1}, {"Wexel JTAG", "W1", 257, 'B', 1}};
        return true;
    }
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo&, std::string*) override {
        return std::make_unique<ScriptedChannel>(answers);
    }
};

std::string ReadAll(std::FILE* file) {
    // The position is at the end after the trace was written, and C requires a flush or
    // repositioning between writing and reading the same stream.
    std::rewind(file);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
        text.append(buf, n);
    }
    return text;
}

TEST(TraceProbeLibrary, WritesOneLinePerCall) {
    ScriptedLink link;
    MpsseProbeLibrary mpsse(link);
    // Declared before lib, so it is closed only after lib is gone. A file from tmpfile is deleted
    // when closed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(file);
    TraceProbeLibrary lib(mpsse, file.get());

    uint32_t count = 0;
    char name[100], channel[5];
    uint32_t location = 0, type = 0, hz = 0, returned = 0;
    ProbeHandle handle = 0;
    ASSERT_EQ(lib.CountDevices(&count), kProbeOk);
    ASSERT_EQ(lib.GetDeviceInfo(0, name, sizeof name, &location, channel, sizeof channel, &type),
              kProbeOk);
    char serial[16];
    ASSERT_EQ(lib.GetDeviceSerial(0, serial, sizeof serial), kProbeOk);
    // A failing call still gets its line, but without the serial field.
    ASSERT_EQ(lib.GetDeviceSerial(2, serial, sizeof serial), kProbeDeviceNotFound);
    ASSERT_EQ(lib.Open(name, location, channel, &handle), kProbeOk);
    // Set just before Initialise, which reads these bytes for its sync check.
    link.answers = {0xFA, 0xAA, 0xFA, 0xAB};
    ASSERT_EQ(lib.Initialise(handle, 0), kProbeOk);
    ASSERT_EQ(lib.SetClock(handle, 1, &hz), kProbeOk);
    const PinPair low[4] = {{1, 1}, {1, 0}, {1, 1}, {1, 1}};
    ASSERT_EQ(lib.SetGpioPins(handle, 1, low, 0, nullptr), kProbeOk);

    const uint8_t ir = 0x0A;
    ASSERT_EQ(lib.Scan(handle, kInstructionRegister, 8, &ir, 1, kEndTestLogicReset), kProbeOk);
    uint8_t tdo[kMaxScanBytes];
    // Five answer bytes for four bytes of TDO: three whole bytes, then the next 7 bits and the
    // last bit in a byte each.
    link.answers = {0xE1, 0xB7, 0x32, 0x00, 0x00};
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, 32, tdo, &returned, kEndRunTestIdle), kProbeOk);
    // Only (bits + 7) / 8 bytes of a longer buffer are shown.
    const uint8_t frame[3] = {0xff, 0x01, 0xAB};
    ASSERT_EQ(lib.QueueScan(handle, kDataRegister, 9, frame, 3, kEndRunTestIdle), kProbeOk);
    ASSERT_EQ(lib.QueueWriteReadScan(handle, kDataRegister, 12, frame, 3, kEndRunTestIdle),
              kProbeOk);
    // The bits of a partial byte arrive at its top end: 0x20 holds bits 8-10 in its bits 5-7, and
    // 0x80 holds bit 11. Together they make 0x09, hence "5c09" in the trace. The 9-bit QueueScan
    // before it reads nothing back and needs no answer.
    link.answers = {0x5C, 0x20, 0x80};  // 5c, then bits 8-10 = 1,0,0 and last bit 1
    ASSERT_EQ(lib.RunQueue(handle, tdo, &returned), kProbeOk);
    ASSERT_EQ(lib.ReadScan(handle, kDataRegister, 8, tdo, &returned, kEndRunTestIdle),
              kProbeIoError);  // no answer scripted
    ASSERT_EQ(lib.Close(handle), kProbeOk);
    // The handle is no longer open; the trace shows status 1.
    ASSERT_EQ(lib.Close(handle), kProbeInvalidHandle);
    char text[100];
    ASSERT_EQ(lib.GetErrorText("EN", kProbeInvalidParameter, text, sizeof text), kProbeOk);

    // Comparing the whole file also catches extra lines, such as one for a flush that succeeded.
    EXPECT_EQ(ReadAll(file.get()),
              "count-devices -> 0 count=2\n"
              "device-info 0 -> 0 name=\"Wexel JTAG\" location=257 channel=\"A\" type=1\n"
              "device-serial 0 -> 0 serial=\"W1\"\n"
              "device-serial 2 -> 2\n"
              "open \"Wexel JTAG\" 257 \"A\" -> 0 handle=1\n"
              "init 0 -> 0\n"
              "set-clock 1 -> 0 hz=15000000\n"
              "pins low=0f/0d high=- -> 0\n"
              "scan IR 8 tdi=0a end=TLR -> 0\n"
              "read DR 32 end=RTI -> 0 tdo=e1b73200\n"
              "queue DR 9 tdi=ff01 end=RTI -> 0\n"
              "queue-writeread DR 12 tdi=ff01 end=RTI -> 0\n"
              "run-queue -> 0 tdo=5c09\n"
              "read DR 8 end=RTI -> 4\n"
              "close -> 0\n"
              "close -> 1\n"
              "error-text \"EN\" 5 -> 0 text=\"Invalid parameter\"\n");
}

}  // namespace
