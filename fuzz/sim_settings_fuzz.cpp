// The simulated board's settings text (what follows "sim:" in WEXEL_PROBE):
// parsed, and when accepted, built into a board that lists its probe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/sim_config.h"
#include "sim/sim_usb_link.h"

namespace {

// A board's memories are allocated whole: bound what one input may ask for.
constexpr size_t kLargestSettings = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    if (size > kLargestSettings) {
        return 0;
    }
    const std::string settings(reinterpret_cast<const char*>(data), size);
    sim::SimConfig cfg;
    std::string parseError;
    fuzz::Check(sim::ParseSimSettings(settings, &cfg, &parseError) || !parseError.empty(),
                "settings refused without a message");
    // The link's parser: one board, or probes=N with keys per board.
    std::vector<sim::SimConfig> boards;
    const bool parsed = sim::ParseSimBoards(settings, &boards, &parseError);
    fuzz::Check(parsed || !parseError.empty(), "boards refused without a message");
    fuzz::Check(!parsed || !boards.empty(), "boards accepted, but none");

    std::string makeError;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink(settings, &makeError);
    fuzz::Check((link != nullptr) == parsed, "the link builder and the parser disagree");
    if (link == nullptr) {
        fuzz::Check(!makeError.empty(), "link refused without a message");
        return 0;
    }
    std::vector<UsbDeviceInfo> devices;
    std::string enumerateError;
    if (link->Enumerate(&devices, &enumerateError)) {
        for (const UsbDeviceInfo& device : devices) {
            std::string openError;
            link->Open(device, &openError);
        }
    }
    return 0;
}
