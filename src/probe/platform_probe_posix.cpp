/*
 * Passes the serial filter to a new FtdiUsbLink; the vendor loader always writes err, so it must
 * not be null.
 */
#include "probe/platform_probe.h"
#include "probe/usb/ftdi_usb_link.h"

std::unique_ptr<UsbLink> MakeDriverUsbLink(const std::string& serial) {
    return std::make_unique<FtdiUsbLink>(serial);
}

std::unique_ptr<ProbeLibrary> LoadVendorJtagLibrary(std::string* err) {
    *err = "the vendor's JTAG library exists only on Windows";
    return nullptr;
}
