/*
 * Builds a D2xxUsbLink for the serial and leaves the vendor library's loading and err text to
 * FtcjtagLibrary::Load.
 */
#include "probe/ftcjtag/ftcjtag_library.h"
#include "probe/platform_probe.h"
#include "probe/usb/d2xx_usb_link.h"

std::unique_ptr<UsbLink> MakeDriverUsbLink(const std::string& serial) {
    return std::make_unique<D2xxUsbLink>(serial);
}

std::unique_ptr<ProbeLibrary> LoadVendorJtagLibrary(std::string* err) {
    return FtcjtagLibrary::Load(err);
}
