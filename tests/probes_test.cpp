// `probes` and --probe ftdi:serial=S on the real USB path: the real binary
// and libftdi1 over the libusb stand-in's simulated bus (src/sim/README.md).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

ProgramResult RunOnBus(const std::string& bus, std::vector<std::string> args,
                       const std::string& probe = "") {
    ProgramRun run;
    run.args = std::move(args);
    run.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR}, {"WEXEL_USB_SIM", bus}};
    if (!probe.empty()) {
        run.env.push_back({"WEXEL_PROBE", probe});
    }
    run.timeoutSeconds = 30;
    return RunProgram(run);
}

const std::string kProbe = "Wexel probe: \"Wexel JTAG Probe A\", serial WX0001, location 0x0105\n";

TEST(ProbesTest, ListsWhatTargetFinds) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    const struct {
        const char* bus;
        std::string says;
        int status;
    } cases[] = {
        {"tovra2,no_device", "No Wexel probe found\n", 1},
        {"tovra2", kProbe, 0},
        {"tovra2,foreign_first",
         "Not a Wexel probe: \"Dual RS232-HS A\", serial FT000001, location 0x0104\n" + kProbe +
             "`target` stops at the first device listed, which is not a Wexel probe: choose the "
             "probe with --probe ftdi:serial=WX0001 (or WEXEL_PROBE)\n",
         0},
        {"tovra2,open_denied",
         "A USB device was found, but this user may not open it: the udev rule is missing\n"
         "Error : USB - No permission to open USB device 001/005 (0403:6010): install "
         "udev/60-wexel-probe.rules into /etc/udev/rules.d and replug the probe\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bus);
        ProgramResult r = RunOnBus(c.bus, {"--batch", "-probes"});
        EXPECT_EQ(AfterBanner(r.out), c.says + "== Bye==\n");
        EXPECT_EQ(r.exitCode, c.status);
    }
}

// The serial number that matches nothing is named, with the ones found;
// the one that matches gets past the foreign chip.
TEST(ProbesTest, ProbeOptionChoosesBySerialNumber) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    const std::string bus = "tovra2,foreign_first,serial=WX0042";
    const std::string miss =
        "No FT2232H with the serial number \"WX0001\" is attached (serial numbers found: "
        "\"FT000001\", \"WX0042\")";
    ProgramResult r = RunOnBus(bus, {"--probe", "ftdi:serial=WX0001", "--batch", "-probes"});
    EXPECT_EQ(AfterBanner(r.out), "No Wexel probe found\nError : USB - " + miss + "\n== Bye==\n");
    EXPECT_EQ(r.exitCode, 1);

    r = RunOnBus(bus, {"--probe", "ftdi:serial=WX0001", "--batch", "-target", "tovra2"});
    EXPECT_EQ(AfterBanner(r.out),
              "Failed to open target\nError : Status Code(2) - Device not found: check that the "
              "Wexel probe is plugged in (USB: " +
                  miss + ")\n== Bye==\n");
    EXPECT_EQ(r.exitCode, 1);

    // --probe wins over WEXEL_PROBE; after `target` the probe in use is not listed again.
    r = RunOnBus(
        bus,
        {"--probe", "ftdi:serial=WX0042", "--batch", "-probes", "-target", "tovra2", "-probes"},
        "ftdi:serial=WX0001");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string out = AfterBanner(r.out);
    EXPECT_EQ(out.rfind("Wexel probe: \"Wexel JTAG Probe A\", serial WX0042, location 0x0105\n", 0),
              0u)
        << out;
    EXPECT_NE(out.find("Target initialized\n"
                       "Target tovra2 is connected: its probe is in use by this program and not "
                       "listed\n== Bye==\n"),
              std::string::npos)
        << out;
}

TEST(ProbesTest, TakesNoArgument) {
    ProgramResult r = RunOnBus("tovra2", {"--batch", "-probes", "all"}, "sim");
    EXPECT_EQ(AfterBanner(r.out), "argument is too many\nusage: probes\n== Bye==\n");
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
