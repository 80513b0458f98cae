// The USB face of an FT2232H for the libusb stand-in: its device,
// configuration and string descriptors, the FTDI vendor requests, and the two
// channels' bulk endpoints in front of the simulated board's MPSSE engines.
// Written from what the chip does on the wire, as its datasheet tells it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/mpsse_engine.h"
#include "sim/sim_config.h"

namespace usbsim {

// USB-level faults of the stand-in (the board's own keys go to sim::SimConfig).
struct UsbFaults {
    bool noAccess = false;      // opening the probe is refused (no udev rule)
    bool kernelDriver = false;  // ftdi_sio is bound to both interfaces
    bool channelABusy = false;  // another program holds interface 0
    int64_t unplugAfter = -1;   // the probe vanishes after N bulk transfers
    int64_t stallAfter = -1;    // channel A's endpoints halt after N bulk transfers
    uint32_t emptyReads = 0;    // status-only packets before every answer
    int64_t muteAfter = -1;     // channel A sends no more data after N bulk transfers (mute: 0)
};

// Result of one transfer, in libusb's terms (0 or a negative LIBUSB_ERROR_*).
struct Transfer {
    int status = 0;
    std::vector<uint8_t> in;  // bytes the device sent (IN transfers)
    size_t outDone = 0;       // bytes the device took (OUT transfers)
};

class Ft2232hDevice {
public:
    // board null: a chip whose pins are wired to nothing (a foreign FT2232H).
    Ft2232hDevice(uint8_t bus, uint8_t address, std::string manufacturer, std::string product,
                  std::string serial, std::unique_ptr<sim::Board> board, const UsbFaults& faults);

    uint8_t bus() const { return bus_; }
    const sim::SimCounters& counters() const { return counters_; }
    uint8_t address() const { return address_; }
    bool gone() const { return gone_; }
    const UsbFaults& faults() const { return faults_; }

    std::vector<uint8_t> DeviceDescriptor() const;
    std::vector<uint8_t> ConfigDescriptor() const;
    // Index 0: the language list; 1 manufacturer, 2 product, 3 serial.
    std::vector<uint8_t> StringDescriptor(uint8_t index) const;

    // A control transfer. data holds the OUT payload; IN answers go to
    // result.in, at most wLength bytes.
    Transfer Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                     const std::vector<uint8_t>& data, uint16_t length);
    // Bulk OUT to endpoint 0x02 (A) or 0x04 (B).
    Transfer BulkOut(uint8_t endpoint, const uint8_t* data, size_t n);
    // Bulk IN from endpoint 0x81 (A) or 0x83 (B): 512-byte packets, each with
    // the two modem-status bytes first; ends at a short packet or when length
    // is filled. timeoutMs 0: no limit.
    Transfer BulkIn(uint8_t endpoint, size_t length, unsigned timeoutMs);

private:
    struct Channel {
        explicit Channel(sim::Board* board, sim::SimCounters* counters) : engine(board, counters) {}
        sim::MpsseEngine engine;
        bool mpsse = false;  // bit mode MPSSE selected
        uint8_t latencyMs = 16;
        uint32_t emptyLeft = 0;  // status-only packets still owed before the next answer
        bool halted = false;
    };
    Channel* ChannelOfEndpoint(uint8_t endpoint);
    Channel* ChannelOfIndex(uint16_t index);
    Transfer VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                           uint16_t length);
    bool CountBulk();
    void WaitLatency(Channel& channel);

    uint8_t bus_;
    uint8_t address_;
    std::string strings_[3];
    std::unique_ptr<sim::Board> board_;
    sim::SimCounters counters_;
    Channel a_;
    Channel b_;
    UsbFaults faults_;
    uint64_t bulkTransfers_ = 0;
    bool haltsNow_ = false;  // the transfer being counted is the one stall_after halts
    bool gone_ = false;
};

}  // namespace usbsim
