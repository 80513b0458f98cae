// The simulated USB bus behind the libusb stand-in: the chips on it, built
// from the WEXEL_USB_SIM settings, with what the host side knows of each
// (which interface a kernel driver or a program holds), and the capture file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "usb/ft2232h_device.h"
#include "usb/usbmon_pcap.h"

struct libusb_device_handle;

namespace usbsim {

// One chip on the bus with what the host side knows of it.
struct Port {
    std::shared_ptr<Ft2232hDevice> chip;
    bool wexel = false;
    bool kernelDriver[2] = {false, false};
    libusb_device_handle* owner[2] = {nullptr, nullptr};
};

// What the host did on the bus, as the capture shows it (control transfers
// the kernel made at enumeration included).
struct Counts {
    uint64_t bulkOut = 0;  // bulk transfers each way, failed ones too
    uint64_t bulkIn = 0;
    uint64_t bytesOut = 0;  // bytes the device took
    uint64_t bytesIn = 0;   // bytes the device sent, status bytes included
    uint64_t control = 0;
    // Bulk transfers the host submitted while none of its others was in
    // flight: each costs it a USB round trip.
    uint64_t waits = 0;
    uint64_t inFlight = 0;       // submitted, completion not yet handed to the host
    double insideSeconds = 0;    // process CPU time spent running bulk transfers
};

struct Bus {
    std::string settings;
    std::vector<std::shared_ptr<Port>> ports;  // in listing order
    UsbmonPcap pcap;
    Counts counts;
};

// The bus built last; null before the first BuildBus.
Bus* TheBus();
// Builds the bus from "[CHIP][,key[=value]...]" and records the chips'
// enumeration. 0, or a LIBUSB_ERROR_* code after a message on stderr.
int BuildBus(const std::string& settings);
// Sends one control transfer to a chip and records it.
Transfer DoControl(Port& port, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                   const uint8_t* outData, uint16_t length);

}  // namespace usbsim
