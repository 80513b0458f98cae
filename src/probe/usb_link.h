// The USB side of the probe: FT2232H devices, seen one channel at a time.
// Implemented over libftdi1 (probe/usb) and by the simulated board (sim/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct UsbDeviceInfo {
    std::string description;  // USB product string, e.g. "Wexel JTAG A"
    std::string serial;
    uint32_t location = 0;  // bus and port, as the platform numbers them
    char channel = 'A';     // 'A' or 'B'
    uint32_t type = 1;      // 1: FT2232H
};

// One exchange with the MPSSE engine: commands out, then the answer they
// make it send back (inBytes 0: none), which the chip's 4 KiB transmit
// buffer must be able to hold.
struct UsbExchange {
    const uint8_t* out;
    size_t outBytes;
    uint8_t* in;
    size_t inBytes;
};

// One opened channel of one chip. Write sends bytes to the MPSSE engine; Read
// waits (bounded) for exactly n answer bytes.
class UsbChannel {
public:
    virtual ~UsbChannel() = default;
    virtual bool Write(const uint8_t* data, size_t n, std::string* err) = 0;
    virtual bool Read(uint8_t* data, size_t n, std::string* err) = 0;
    // Runs exchanges in order, stopping at the first failure. This form
    // waits for each answer before it sends the next commands; a channel
    // that can have transfers in flight sends the next exchange's commands
    // while the previous answer is read, so that the host waits for USB once
    // per batch.
    virtual bool Exchange(const UsbExchange* exchanges, size_t n, std::string* err) {
        for (size_t i = 0; i < n; ++i) {
            const UsbExchange& x = exchanges[i];
            if (!Write(x.out, x.outBytes, err) || (x.inBytes > 0 && !Read(x.in, x.inBytes, err))) {
                return false;
            }
        }
        return true;
    }
    // The most answer bytes one exchange may ask for. The chip holds 4 KiB of
    // answer; a channel that overlaps exchanges may have two answers unread
    // in it at a time, so it takes half.
    virtual uint32_t MaxAnswerPerExchange() const { return 4096; }
    virtual bool SetLatencyTimer(uint8_t ms, std::string* err) = 0;
    virtual bool GetLatencyTimer(uint8_t* ms, std::string* err) = 0;
    // Resets the chip's MPSSE engine and empties its buffers.
    virtual bool ResetMpsse(std::string* err) = 0;
};

// An Enumerate or Open failure caused by missing access rights to the USB
// device starts its err text with this, so that the probe library can report
// kProbeNoPermission rather than a plain failure.
inline constexpr char kUsbNoPermission[] = "No permission";
// The same for a platform USB driver that is not installed at all (Windows:
// FTDI's ftd2xx.dll), so that the probe library reports kProbeNoDriver.
inline constexpr char kUsbNoDriver[] = "No USB driver";

// The same for a link that lists only the chip with a given serial number
// when no chip has it, so that the probe library reports kProbeDeviceNotFound.
inline constexpr char kUsbNoSuchSerial[] = "No FT2232H with the serial number";
// That failure's text: the serial number asked for and the ones found.
std::string NoSuchSerialText(const std::string& wanted, const std::vector<std::string>& found);

class UsbLink {
public:
    virtual ~UsbLink() = default;
    // Every channel of every FT2232H attached, channel A and B each one entry.
    virtual bool Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) = 0;
    // Opens the channel the entry names; null and err set on failure.
    virtual std::unique_ptr<UsbChannel> Open(const UsbDeviceInfo& device, std::string* err) = 0;
    // The FT2232H chips the last Enumerate found but could not read, for want
    // of permission (their strings need an open), left out of its list: each
    // one's bus address, "USB device 001/006".
    virtual std::vector<std::string> DeniedDevices() const { return {}; }
};
