// Production runs end to end: several simulated probes (probes=N), the
// `--gang` option over them, the per-unit record and `unit_serial`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

ProgramResult Wexel(std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {},
                    const std::string& workDir = "") {
    ProgramRun run;
    run.args = std::move(args);
    run.env = std::move(env);
    run.workDir = workDir;
    run.timeoutSeconds = 120;
    return RunProgram(run);
}

// Each probe of probes=N is listed; serial=SIMk keeps one, with its own keys.
TEST(GangTest, SimulatedProbesAreListedAndPicked) {
    ProgramResult r =
        Wexel({"--probe", "sim:tovra2,probes=3,SIM1.no_device", "--batch", "-probes"});
    EXPECT_EQ(AfterBanner(r.out),
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM0, location 0x1011\n"
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM2, location 0x1211\n"
              "== Bye==\n");
    EXPECT_EQ(r.exitCode, 0);

    r = Wexel({"--probe", "sim:tovra2,probes=4,serial=SIM2,SIM2.idcode=12345679", "--batch",
               "-probes", "-target", "tovra2"});
    EXPECT_EQ(AfterBanner(r.out).rfind(
                  "Wexel probe: \"Wexel JTAG Probe A\", serial SIM2, location 0x1211\n", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("12345679"), std::string::npos) << "board 2's own ID code: " << r.out;
    EXPECT_EQ(r.exitCode, 1);
}

// The libusb stand-in presents the N probes as N chips on the bus.
TEST(GangTest, StandInPresentsSeveralProbes) {
    SKIP_UNDER_WINE("libftdi1 over the libusb stand-in is the Linux USB path");
    ProgramResult r = Wexel({"--batch", "-probes"}, {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                                                     {"WEXEL_USB_SIM", "tovra2,probes=2"}});
    EXPECT_EQ(AfterBanner(r.out),
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM0, location 0x0105\n"
              "Wexel probe: \"Wexel JTAG Probe A\", serial SIM1, location 0x0106\n"
              "== Bye==\n");
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
