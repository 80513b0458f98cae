// D2xxUsbLink: the real Wexel probe (an FT2232H) through FTDI's D2XX driver,
// the driver Windows installs for these chips. ftd2xx.dll is loaded when the
// probe is first looked for, so that the program runs without it until then;
// a missing DLL is an Enumerate failure that names it.
#pragma once

#include <memory>
#include <string>

#include "probe/usb_link.h"

class D2xxUsbLink : public UsbLink {
public:
    // serial: list only the chip with this USB serial number; empty lists all.
    explicit D2xxUsbLink(std::string serial = "");
    ~D2xxUsbLink() override;

    bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) override;
    std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) override;

    struct Api;  // the DLL's entry points

private:
    bool Load(std::string* err);

    std::string serial_;
    std::shared_ptr<Api> api_;  // shared with the open channels
};
