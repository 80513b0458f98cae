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

struct Bus {
    std::string settings;
    std::vector<std::shared_ptr<Port>> ports;  // in listing order
    UsbmonPcap pcap;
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
