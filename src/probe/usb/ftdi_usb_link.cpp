#include "probe/usb/ftdi_usb_link.h"

#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <utility>

namespace {

constexpr int kVendorId = 0x0403;
constexpr int kProductId = 0x6010;  // FT2232H
constexpr auto kReadDeadline = std::chrono::seconds(2);

const char kPermissionHelp[] =
    ": install udev/60-wexel-probe.rules into /etc/udev/rules.d, make sure you are in "
    "group plugdev, and replug the probe";

uint32_t LocationOf(libusb_device* dev) {
    return uint32_t(libusb_get_bus_number(dev)) << 8 | libusb_get_device_address(dev);
}

// libftdi reports a refused libusb_open only as "unable to open": ask libusb.
bool AccessDenied(libusb_device* dev) {
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(dev, &handle);
    if (rc == 0) {
        libusb_close(handle);
        return false;
    }
    return rc == LIBUSB_ERROR_ACCESS;
}

std::string Describe(const char* what, ftdi_context* ctx) {
    return std::string(what) + " (" + ftdi_get_error_string(ctx) + ")";
}

class FtdiUsbChannel : public UsbChannel {
public:
    explicit FtdiUsbChannel(ftdi_context* ctx) : ctx_(ctx) {}
    ~FtdiUsbChannel() override {
        ftdi_usb_close(ctx_);
        ftdi_free(ctx_);
    }

    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        size_t done = 0;
        while (done < n) {
            const int chunk = int(std::min<size_t>(n - done, 1 << 16));
            int rc = ftdi_write_data(ctx_, data + done, chunk);
            if (rc <= 0) {
                *err = Describe("USB write to the Wexel probe failed", ctx_) +
                       ": check the cable and replug the probe";
                return false;
            }
            done += size_t(rc);
        }
        return true;
    }

    bool Read(uint8_t* data, size_t n, std::string* err) override {
        // ftdi_read_data returns what has arrived, possibly nothing (the chip
        // sends an empty packet each latency period): loop until a deadline.
        const auto deadline = std::chrono::steady_clock::now() + kReadDeadline;
        size_t got = 0;
        while (got < n) {
            const int chunk = int(std::min<size_t>(n - got, 1 << 16));
            int rc = ftdi_read_data(ctx_, data + got, chunk);
            if (rc < 0) {
                *err = Describe("USB read from the Wexel probe failed", ctx_) +
                       ": check the cable and replug the probe";
                return false;
            }
            got += size_t(rc);
            if (got < n && std::chrono::steady_clock::now() > deadline) {
                *err = "The Wexel probe did not answer within 2 s: replug the probe";
                return false;
            }
        }
        return true;
    }

    bool SetLatencyTimer(uint8_t ms, std::string* err) override {
        if (ftdi_set_latency_timer(ctx_, ms) < 0) {
            *err = Describe("Setting the probe's latency timer failed", ctx_);
            return false;
        }
        return true;
    }

    bool GetLatencyTimer(uint8_t* ms, std::string* err) override {
        unsigned char value = 0;
        if (ftdi_get_latency_timer(ctx_, &value) < 0) {
            *err = Describe("Reading the probe's latency timer failed", ctx_);
            return false;
        }
        *ms = value;
        return true;
    }

    bool ResetMpsse(std::string* err) override {
        if (ftdi_set_bitmode(ctx_, 0, BITMODE_RESET) < 0 ||
            ftdi_set_bitmode(ctx_, 0x0B, BITMODE_MPSSE) < 0 || ftdi_tcioflush(ctx_) < 0) {
            *err =
                Describe("Switching the probe to MPSSE mode failed", ctx_) + ": replug the probe";
            return false;
        }
        return true;
    }

private:
    ftdi_context* ctx_;
};

// Owns a context and a device list for the duration of one call.
struct FtdiSession {
    ftdi_context* ctx = ftdi_new();
    ftdi_device_list* list = nullptr;
    ~FtdiSession() {
        if (list) {
            ftdi_list_free(&list);
        }
        if (ctx) {
            ftdi_free(ctx);
        }
    }
    // Hands the context over; the list is still freed here.
    ftdi_context* Release() { return std::exchange(ctx, nullptr); }
};

}  // namespace

FtdiUsbLink::FtdiUsbLink(std::string serial) : serial_(std::move(serial)) {}

bool FtdiUsbLink::Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) {
    devices->clear();
    FtdiSession session;
    if (!session.ctx) {
        *err = "libftdi could not start (out of memory)";
        return false;
    }
    if (ftdi_usb_find_all(session.ctx, &session.list, kVendorId, kProductId) < 0) {
        *err = Describe("Listing USB devices failed", session.ctx);
        return false;
    }
    bool denied = false;
    for (ftdi_device_list* entry = session.list; entry; entry = entry->next) {
        char manufacturer[128] = {};
        char description[128] = {};
        char serial[128] = {};
        if (ftdi_usb_get_strings2(session.ctx, entry->dev, manufacturer, sizeof manufacturer,
                                  description, sizeof description, serial, sizeof serial) < 0) {
            denied = denied || AccessDenied(entry->dev);
            continue;  // unreadable: not ours to list
        }
        if (!serial_.empty() && serial_ != serial) {
            continue;
        }
        for (char channel : {'A', 'B'}) {
            UsbDeviceInfo info;
            info.description = description;
            info.serial = serial;
            info.location = LocationOf(entry->dev);
            info.channel = channel;
            info.type = 1;
            devices->push_back(std::move(info));
        }
    }
    if (devices->empty() && denied) {
        *err =
            std::string(kUsbNoPermission) + " to read the FT2232H's USB device" + kPermissionHelp;
        return false;
    }
    return true;
}

std::unique_ptr<UsbChannel> FtdiUsbLink::Open(const UsbDeviceInfo& device, std::string* err) {
    FtdiSession session;
    if (!session.ctx) {
        *err = "libftdi could not start (out of memory)";
        return nullptr;
    }
    ftdi_context* ctx = session.ctx;
    ctx->usb_read_timeout = 500;
    ctx->usb_write_timeout = 2000;
    if (ftdi_set_interface(ctx, device.channel == 'B' ? INTERFACE_B : INTERFACE_A) < 0) {
        *err = Describe("Selecting the probe's channel failed", ctx);
        return nullptr;
    }
    if (ftdi_usb_find_all(ctx, &session.list, kVendorId, kProductId) < 0) {
        *err = Describe("Listing USB devices failed", ctx);
        return nullptr;
    }
    libusb_device* dev = nullptr;
    for (ftdi_device_list* entry = session.list; entry; entry = entry->next) {
        if (LocationOf(entry->dev) == device.location) {
            dev = entry->dev;
            break;
        }
    }
    if (!dev) {
        *err = "The Wexel probe is gone: plug it in again";
        return nullptr;
    }
    int rc = ftdi_usb_open_dev(ctx, dev);
    if (rc == -8 || (rc == -4 && AccessDenied(dev))) {
        *err = std::string(kUsbNoPermission) + " to open the Wexel probe" + kPermissionHelp;
        return nullptr;
    }
    if (rc < 0) {
        *err = Describe("Opening the Wexel probe failed", ctx) +
               ": close other programs that use the probe and replug it";
        return nullptr;
    }
    auto channel = std::make_unique<FtdiUsbChannel>(session.Release());
    if (ftdi_usb_reset(ctx) < 0) {
        *err = Describe("Resetting the Wexel probe failed", ctx) + ": replug the probe";
        return nullptr;
    }
    if (!channel->ResetMpsse(err)) {
        return nullptr;
    }
    return channel;
}
