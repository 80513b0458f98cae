// The probe driver on the simulated board, through the real MPSSE library.
#include "probe/wexel_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "probe/mpsse/mpsse_library.h"
#include "probe/trace_library.h"
#include "sim/sim_usb_link.h"

namespace {

// A simulated board, the MPSSE library on it, a call trace and the driver.
class Rig {
public:
    explicit Rig(const sim::SimConfig& cfg)
        : link(cfg),
          mpsse(link),
          traceFile(std::tmpfile()),
          trace(mpsse, traceFile),
          driver(trace) {}
    ~Rig() { std::fclose(traceFile); }
    // Everything traced so far (a temporary file works on every platform).
    std::string Trace() {
        std::fflush(traceFile);
        const long end = std::ftell(traceFile);
        std::string text(static_cast<size_t>(end), '\0');
        std::rewind(traceFile);
        const size_t got = std::fread(text.data(), 1, text.size(), traceFile);
        text.resize(got);
        std::fseek(traceFile, 0, SEEK_END);
        return text;
    }
    // Opens the probe and returns what it printed.
    std::string Open(bool* ok) {
        testing::internal::CaptureStdout();
        *ok = driver.OpenProbe();
        return testing::internal::GetCapturedStdout();
    }

    sim::SimUsbLink link;
    MpsseProbeLibrary mpsse;
    std::FILE* traceFile;
    TraceProbeLibrary trace;
    CWexelDriver driver;
};

sim::SimConfig Config(const std::string& settings) {
    sim::SimConfig cfg;
    std::string err;
    EXPECT_TRUE(sim::ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

TEST(WexelDriverTest, ReadsEachChipsIdCode) {
    const struct {
        const char* chip;
        uint32_t id;
    } cases[] = {{"tovra", 0x22b7e1},
                 {"qm512", 0x2db7e1},
                 {"kolt", 0x2cb7e1},
                 {"tovra2", 0x32b7e1},
                 {"fesk", 0x20b7e1}};
    for (const auto& c : cases) {
        Rig rig(Config(c.chip));
        bool ok = false;
        EXPECT_EQ(rig.Open(&ok), "WEXEL Connected\n") << c.chip;
        ASSERT_TRUE(ok) << c.chip;
        uint32_t id = 0;
        ASSERT_TRUE(rig.driver.ReadIdCode(&id)) << c.chip;
        EXPECT_EQ(id, c.id) << c.chip;
        EXPECT_TRUE(rig.driver.CloseProbe());
    }
}

TEST(WexelDriverTest, FindsTheWexelChannelA) {
    const struct {
        const char* settings;
        bool opens;
    } cases[] = {
        {"tovra2", true},
        {"tovra2,channel_b_first", true},  // B listed first: A is still taken
        {"tovra2,channel_b_only", false},  // no channel A at all
        {"tovra2,foreign_first", false},   // a foreign chip first stops the search
        {"tovra2,no_device", false},       // nothing listed and nothing held
    };
    for (const auto& c : cases) {
        Rig rig(Config(c.settings));
        bool ok = false;
        std::string out = rig.Open(&ok);
        EXPECT_EQ(ok, c.opens) << c.settings;
        EXPECT_EQ(out, c.opens ? "WEXEL Connected\n" : "") << c.settings;
        if (c.opens) {
            EXPECT_NE(rig.Trace().find("open \"Wexel JTAG Probe A\""), std::string::npos)
                << c.settings << "\n"
                << rig.Trace();
        }
    }
}

TEST(WexelDriverTest, OtherDeviceTypeIsClosedAgain) {
    Rig rig(Config("tovra2,device_type=2"));
    bool ok = true;
    EXPECT_EQ(rig.Open(&ok), "");
    EXPECT_FALSE(ok);
    std::string trace = rig.Trace();
    EXPECT_NE(trace.find("device-type -> 0 type=2\nclose -> 0\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("init"), std::string::npos) << trace;
}

TEST(WexelDriverTest, SecondOpenReinitialisesTheHeldHandle) {
    Rig rig(Config("tovra2"));
    bool ok = false;
    rig.Open(&ok);
    ASSERT_TRUE(ok);
    // The open probe is no longer listed: the held handle is initialised again.
    EXPECT_EQ(rig.Open(&ok), "WEXEL Connected\n");
    EXPECT_TRUE(ok);
    uint32_t id = 0;
    EXPECT_TRUE(rig.driver.ReadIdCode(&id));
    EXPECT_EQ(id, 0x32b7e1u);
}

TEST(WexelDriverTest, ClockDivisorPrintsKilohertz) {
    Rig rig(Config("tovra2"));
    bool ok = false;
    rig.Open(&ok);
    ASSERT_TRUE(ok);
    const struct {
        uint32_t divisor;
        const char* text;
        uint32_t hz;
    } cases[] = {{0, "Jtag Frequency : 30000 kHz\n", 30000000},
                 {2, "Jtag Frequency : 10000 kHz\n", 10000000},
                 {9, "Jtag Frequency : 3000 kHz\n", 3000000},
                 {0xFFFF, "Jtag Frequency : 0 kHz\n", 457}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.driver.SetClockDivisor(c.divisor), c.hz);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
    // A divisor the chip cannot take keeps the last frequency and records why.
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.driver.SetClockDivisor(0x10000), 457u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Jtag Frequency : 0 kHz\n");
    EXPECT_EQ(std::string(rig.driver.errorText).rfind("Error : Status Code(5) - ", 0), 0u);
}

TEST(WexelDriverTest, FailedPinChangeDoesNotFailTheOpen) {
    // Count the USB writes of a good open: its last five are the pin changes.
    uint64_t writes;
    {
        Rig rig(Config("tovra2"));
        bool ok = false;
        rig.Open(&ok);
        ASSERT_TRUE(ok);
        writes = rig.link.counters().usbWrites;
    }
    sim::SimConfig cfg = Config("tovra2");
    cfg.failWriteAfter = static_cast<int64_t>(writes) - 5;
    Rig rig(cfg);
    bool ok = false;
    EXPECT_EQ(rig.Open(&ok), "WEXEL Connected\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(rig.driver.errorText).rfind("Error : Status Code(4) - USB I/O error", 0),
              0u)
        << rig.driver.errorText;
}

TEST(WexelDriverTest, StatusErrorSetsTextAndDrivesPin3Low) {
    Rig rig(Config("tovra2"));
    bool ok = false;
    rig.Open(&ok);
    ASSERT_TRUE(ok);
    rig.driver.ReportStatusError(kProbeInvalidParameter);
    EXPECT_STREQ(rig.driver.errorText, "Error : Status Code(5) - Invalid parameter");
    EXPECT_EQ(rig.driver.highPins[2].level, 0u);
    // GPIOH2 low, the others as the open left them (pin 1 high, 2 high, 4 low).
    EXPECT_EQ(rig.link.engine('A').highValue() & 0x0F, 0x03);
}

}  // namespace
