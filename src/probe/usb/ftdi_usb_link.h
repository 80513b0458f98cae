// FtdiUsbLink: the real Wexel probe (an FT2232H, 0403:6010) through libftdi1.
#pragma once

#include <string>

#include "probe/usb_link.h"

class FtdiUsbLink : public UsbLink {
public:
    // serial: list only the chip with this USB serial number; empty lists all.
    explicit FtdiUsbLink(std::string serial = "");

    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) override;
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) override;
    std::vector<std::string> DeniedDevices() const override { return denied_; }

private:
    std::string serial_;
    std::vector<std::string> denied_;
};
