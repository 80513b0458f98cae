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
    ~SimUsbLink() override;

    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) override;
    // Opens the entry the device names (description, serial, location and
    // channel must match a listed entry); one open handle per channel.
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) override;

    Board& board();
    const SimCounters& counters() const;
    // The MPSSE engine of channel 'A' or 'B' (pins, divisor, loopback).
    const MpsseEngine& engine(char channel) const;

    static constexpr const char* kDescriptionA = "Wexel JTAG Probe A";
    static constexpr const char* kDescriptionB = "Wexel JTAG Probe B";
    static constexpr const char* kForeignA = "Dual RS232-HS A";
    static constexpr const char* kForeignB = "Dual RS232-HS B";
    static constexpr uint32_t kLocation = 0x1011;
    static constexpr uint32_t kForeignLocation = 0x1012;

    struct State;  // shared with the open channels, so they may outlive the link

private:
    std::shared_ptr<State> state_;
};

// Builds a link from the text after "sim:" (empty: tovra2 with defaults).
std::unique_ptr<SimUsbLink> MakeSimUsbLink(const std::string& settings, std::string* err);

}  // namespace sim
