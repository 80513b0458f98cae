// Any bytes as an SVF file, read in pieces: refused with a message naming
// its line, or statements whose values hold exactly their length's bits;
// each statement is then played on a simulated chain (tovra2 between two
// other devices), but for waits the player would sleep out and scans long
// enough to slow the fuzzer down without finding more.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "probe/mpsse/mpsse_library.h"
#include "probe/wexel_driver.h"
#include "sim/sim_usb_link.h"
#include "svf/svf_parser.h"
#include "svf/svf_player.h"

namespace {

constexpr uint32_t kMaxPlayedBits = 4096;

bool HoldsItsLength(const SvfBits& v, uint32_t length) {
    if (!v.given) {
        return true;
    }
    if (v.bits.size() != (size_t(length) + 7) / 8) {
        return false;
    }
    return length % 8 == 0 || (v.bits.back() >> (length % 8)) == 0;
}

bool WouldSleepOrCrawl(const SvfStatement& st) {
    if (st.command == SvfCommand::kRunTest) {
        return st.minTime > 0.01 || st.count > 100000;
    }
    return st.length > kMaxPlayedBits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link =
        sim::MakeSimUsbLink("tovra2,chain=1234567f/6+@+4ba00477/4", &err);
    fuzz::Check(link != nullptr, "the simulated chain does not build");
    MpsseProbeLibrary library(*link);
    CWexelDriver driver(library);
    fuzz::Check(driver.OpenProbe(), "the simulated probe does not open");
    SvfPlayer player(library, driver.handle, 15000000);

    size_t at = 0;
    // Pieces of 7 bytes: statements and values cut across reads.
    SvfParser parser([&](char* buf, size_t n) {
        const size_t k = std::min({n, size_t(7), size - at});
        std::memcpy(buf, data + at, k);
        at += k;
        return k;
    });
    SvfStatement st;
    uint32_t line = 1;
    while (parser.Next(&st, &err)) {
        fuzz::Check(st.line >= line && st.line <= parser.line(), "statements out of line order");
        line = st.line;
        fuzz::Check(st.length <= kMaxSvfScanBits, "a scan longer than the longest");
        fuzz::Check(HoldsItsLength(st.tdi, st.length) && HoldsItsLength(st.tdo, st.length) &&
                        HoldsItsLength(st.mask, st.length) && HoldsItsLength(st.smask, st.length),
                    "a value with bits beyond its length");
        if (!WouldSleepOrCrawl(st)) {
            std::string why;
            ProbeStatus status = kProbeOk;
            if (!player.Play(st, &why, &status)) {
                fuzz::Check(!why.empty(), "a statement failed without saying why");
            }
        }
    }
    fuzz::Check(err.empty() ? at == size : err.rfind("line ", 0) == 0,
                "stopped without reading the file or naming the line");
    player.Finish();
    driver.CloseProbe();
    return 0;
}
