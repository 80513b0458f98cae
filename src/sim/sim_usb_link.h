// UsbLink of the simulated board: one FT2232H (channels A and B) whose
// channel A is wired to the chip's JTAG pins, plus the device-list and USB
// faults the configuration asks for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "probe/usb_link.h"
#include "sim/board.h"
#include "sim/mpsse_engine.h"
#include "sim/sim_config.h"

namespace sim {

class SimUsbLink : public UsbLink {
public:
    explicit SimUsbLink(const SimConfig& cfg);
    // Several probes (probes=N), one board each, listed in the given order.
    explicit SimUsbLink(const std::vector<SimConfig>& boards);
    ~SimUsbLink() override;

    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) override;
    // Opens the entry the device names (description, serial, location and
    // channel must match a listed entry); one open handle per channel.
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) override;

    // The first probe's board, counters and engines; with several probes,
    // probe i's through the index.
    Board& board(size_t probe = 0);
    const SimCounters& counters(size_t probe = 0) const;
    size_t probeCount() const;
    // The MPSSE engine of channel 'A' or 'B' (pins, divisor, loopback).
    const MpsseEngine& engine(char channel) const;

    static constexpr const char* kDescriptionA = "Wexel JTAG Probe A";
    static constexpr const char* kDescriptionB = "Wexel JTAG Probe B";
    static constexpr const char* kForeignA = "Dual RS232-HS A";
    static constexpr const char* kForeignB = "Dual RS232-HS B";
    static constexpr uint32_t kLocation = 0x1011;
    static constexpr uint32_t kForeignLocation = 0x1012;
    // Probe k of probes=N sits at kLocation + k * kProbeStride.
    static constexpr uint32_t kProbeStride = 0x100;

    struct State;  // shared with the open channels, so they may outlive the link

private:
    std::vector<std::shared_ptr<State>> states_;
};

// Builds a link from the text after "sim:" (empty: tovra2 with defaults;
// probes=N: N probes).
std::unique_ptr<SimUsbLink> MakeSimUsbLink(const std::string& settings, std::string* err);

}  // namespace sim
