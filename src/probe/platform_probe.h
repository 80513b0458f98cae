// What the platform offers to reach the Wexel probe: the USB link of FTDI's
// driver as this platform has it (libftdi1 on Linux and macOS, FTDI's D2XX
// driver on Windows) and, on Windows only, the vendor's JTAG library.
#pragma once

#include <memory>
#include <string>

#include "probe/probe_library.h"
#include "probe/usb_link.h"

// serial: only the chip with this USB serial number; empty: every chip.
std::unique_ptr<UsbLink> MakeDriverUsbLink(const std::string& serial);
// The vendor's JTAG library, loaded and bound now; null and a one-line err
// where it cannot be had (not on this platform, DLL or entry point missing).
std::unique_ptr<ProbeLibrary> LoadVendorJtagLibrary(std::string* err);
