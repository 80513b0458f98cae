#include "probe/usb/ftdi_usb_link.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "probe/usb/ftdi_bulk_pipe.h"

namespace {

constexpr int kVendorId = 0x0403;
constexpr int kProductId = 0x6010;  // FT2232H
// A single USB transfer may take this long; a whole Read gathers its bytes
// within kReadDeadline (an answer the chip never sends must not hang us).
constexpr int kUsbReadTimeoutMs = 500;
constexpr int kUsbWriteTimeoutMs = 2000;
constexpr auto kReadDeadline = std::chrono::seconds(2);
// libftdi1 cuts writes into transfers of 4 KiB unless told otherwise: one
// MPSSE write of up to 64 KiB goes out as one.
constexpr unsigned kWriteChunk = 64 * 1024;

const char kPermissionHelp[] =
    ": install udev/60-wexel-probe.rules into /etc/udev/rules.d and replug the probe";

uint32_t LocationOf(libusb_device* dev) {
    return uint32_t(libusb_get_bus_number(dev)) << 8 | libusb_get_device_address(dev);
}

std::string BusAddress(libusb_device* dev) {
    char text[32];
    std::snprintf(text, sizeof text, "USB device %03u/%03u", libusb_get_bus_number(dev),
                  libusb_get_device_address(dev));
    return text;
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

// True while the opened chip is still on the bus.
bool StillAttached(ftdi_context* ctx) {
    libusb_device* mine = libusb_get_device(ctx->usb_dev);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx->usb_ctx, &list);
    bool found = false;
    for (ssize_t i = 0; i < n && !found; ++i) {
        found = LocationOf(list[i]) == LocationOf(mine);
    }
    libusb_free_device_list(list, 1);
    return found;
}

// GET_STATUS of an endpoint: bit 0 of the answer is its halt feature.
bool Halted(ftdi_context* ctx, int endpoint) {
    unsigned char status[2] = {};
    const int rc = libusb_control_transfer(
        ctx->usb_dev, uint8_t(LIBUSB_ENDPOINT_IN) | uint8_t(LIBUSB_RECIPIENT_ENDPOINT),
        LIBUSB_REQUEST_GET_STATUS, 0, uint16_t(endpoint), status, 2, kUsbReadTimeoutMs);
    return rc == 2 && (status[0] & 1) != 0;
}

// Writes go through libftdi1 (one transfer each, up to 64 KiB); answers and
// exchanges through FtdiBulkPipe on the same device handle.
class FtdiUsbChannel : public UsbChannel {
public:
    explicit FtdiUsbChannel(ftdi_context* ctx)
        : ctx_(ctx),
          pipe_({ctx->usb_ctx, ctx->usb_dev, uint8_t(ctx->in_ep), uint8_t(ctx->out_ep),
                 size_t(ctx->max_packet_size)},
                kUsbWriteTimeoutMs, kUsbReadTimeoutMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(kReadDeadline)) {}
    ~FtdiUsbChannel() override {
        ftdi_usb_close(ctx_);
        ftdi_free(ctx_);
    }

    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        size_t done = 0;
        while (done < n) {
            const int chunk = int(std::min<size_t>(n - done, kWriteChunk));
            int rc = ftdi_write_data(ctx_, data + done, chunk);
            if (rc <= 0) {
                *err = Failure("USB write to the probe failed");
                return false;
            }
            done += size_t(rc);
        }
        return true;
    }

    // The chip sends a packet of status bytes alone each latency period
    // while it has no answer: the pipe gathers until all n bytes are in or
    // the deadline passes.
    bool Read(uint8_t* data, size_t n, std::string* err) override {
        FtdiBulkPipe::Failure why;
        if (!pipe_.Read(data, n, &why)) {
            *err = Explain(why);
            return false;
        }
        return true;
    }

    bool Exchange(const UsbExchange* exchanges, size_t n, std::string* err) override {
        if (n == 1 && exchanges[0].inBytes == 0) {
            return Write(exchanges[0].out, exchanges[0].outBytes, err);
        }
        FtdiBulkPipe::Failure why;
        if (!pipe_.Exchange(exchanges, n, &why)) {
            *err = Explain(why);
            return false;
        }
        return true;
    }

    uint32_t MaxAnswerPerExchange() const override { return FtdiBulkPipe::kMaxAnswer; }

    bool SetLatencyTimer(uint8_t ms, std::string* err) override {
        if (ftdi_set_latency_timer(ctx_, ms) < 0) {
            *err = Failure("Setting the probe's latency timer failed");
            return false;
        }
        return true;
    }

    bool GetLatencyTimer(uint8_t* ms, std::string* err) override {
        unsigned char value = 0;
        if (ftdi_get_latency_timer(ctx_, &value) < 0) {
            *err = Failure("Reading the probe's latency timer failed");
            return false;
        }
        *ms = value;
        return true;
    }

    bool ResetMpsse(std::string* err) override {
        pipe_.Forget();
        if (ftdi_set_bitmode(ctx_, 0, BITMODE_RESET) < 0 ||
            ftdi_set_bitmode(ctx_, 0x0B, BITMODE_MPSSE) < 0 || ftdi_tcioflush(ctx_) < 0) {
            *err = Failure("Switching the probe to MPSSE mode failed");
            return false;
        }
        return true;
    }

    // Sets the chunk sizes; false when libftdi1 refuses.
    bool SetUp() { return ftdi_write_data_set_chunksize(ctx_, kWriteChunk) == 0; }

private:
    std::string Explain(const FtdiBulkPipe::Failure& why) {
        switch (why.kind) {
            case FtdiBulkPipe::Failure::kWrite:
                return Failure("USB write to the probe failed");
            case FtdiBulkPipe::Failure::kShortAnswer:
                ftdi_tcioflush(ctx_);  // a late rest must not answer the next command
                pipe_.Forget();
                return "The probe sent " + std::to_string(why.got) + " of " +
                       std::to_string(why.wanted) + " answer bytes within 2 s: replug the probe";
            default:
                return Failure("USB read from the probe failed");
        }
    }

    // Says why a transfer failed: the probe gone, an endpoint stalled or
    // another USB error as libftdi names it. A probe still there gets its
    // halts cleared and both buffers purged, so that the next command may
    // work again and no answer of this one is read as the next one's.
    std::string Failure(const char* what) {
        if (!StillAttached(ctx_)) {
            return std::string(what) +
                   ": the probe was unplugged; plug it in and start the program again";
        }
        bool stalled = false;
        for (int endpoint : {ctx_->in_ep, ctx_->out_ep}) {
            if (Halted(ctx_, endpoint)) {
                stalled = true;
                libusb_clear_halt(ctx_->usb_dev, uint8_t(endpoint));
            }
        }
        ftdi_tcioflush(ctx_);
        pipe_.Forget();
        if (stalled) {
            return std::string(what) + ": the probe stalled the transfer (halt cleared)";
        }
        return Describe(what, ctx_) + ": check the cable and replug the probe";
    }

    ftdi_context* ctx_;
    FtdiBulkPipe pipe_;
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

const char kNoLibrary[] = "libftdi could not start (no memory, or libusb failed to start)";

}  // namespace

FtdiUsbLink::FtdiUsbLink(std::string serial) : serial_(std::move(serial)) {}

// Each chip is listed as two entries, its product string with " A" and " B"
// appended, as the vendor's driver names the channels of a two-channel chip.
bool FtdiUsbLink::Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) {
    devices->clear();
    FtdiSession session;
    if (!session.ctx) {
        *err = kNoLibrary;
        return false;
    }
    if (ftdi_usb_find_all(session.ctx, &session.list, kVendorId, kProductId) < 0) {
        *err = Describe("Listing USB devices failed", session.ctx);
        return false;
    }
    std::string denied;
    denied_.clear();
    std::vector<std::string> serials;  // of every chip read, for a serial number not found
    for (ftdi_device_list* entry = session.list; entry; entry = entry->next) {
        char manufacturer[128] = {};
        char description[128] = {};
        char serial[128] = {};
        if (ftdi_usb_get_strings2(session.ctx, entry->dev, manufacturer, sizeof manufacturer,
                                  description, sizeof description, serial, sizeof serial) < 0) {
            if (AccessDenied(entry->dev)) {
                denied_.push_back(BusAddress(entry->dev));
                denied = denied.empty() ? denied_.back() : denied;
            }
            continue;  // unreadable: not ours to list
        }
        serials.push_back(serial);
        if (!serial_.empty() && serial_ != serial) {
            continue;
        }
        for (char channel : {'A', 'B'}) {
            UsbDeviceInfo info;
            info.description = std::string(description) + ' ' + channel;
            info.serial = serial;
            info.location = LocationOf(entry->dev);
            info.channel = channel;
            info.type = 1;
            devices->push_back(std::move(info));
        }
    }
    if (devices->empty() && !denied.empty()) {
        *err =
            std::string(kUsbNoPermission) + " to open " + denied + " (0403:6010)" + kPermissionHelp;
        return false;
    }
    if (devices->empty() && !serial_.empty()) {
        *err = NoSuchSerialText(serial_, serials);
        return false;
    }
    return true;
}

std::unique_ptr<UsbChannel> FtdiUsbLink::Open(const UsbDeviceInfo& device, std::string* err) {
    FtdiSession session;
    if (!session.ctx) {
        *err = kNoLibrary;
        return nullptr;
    }
    ftdi_context* ctx = session.ctx;
    ctx->usb_read_timeout = kUsbReadTimeoutMs;
    ctx->usb_write_timeout = kUsbWriteTimeoutMs;
    // The kernel's serial driver (ftdi_sio) binds to every FT2232H channel:
    // let libftdi detach it from ours before claiming the interface.
    ctx->module_detach_mode = AUTO_DETACH_SIO_MODULE;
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
        *err = "The probe is gone from the USB bus: plug it in again";
        return nullptr;
    }
    const int rc = ftdi_usb_open_dev(ctx, dev);
    if (rc == -8 || (rc == -4 && AccessDenied(dev))) {
        *err = std::string(kUsbNoPermission) + " to open " + BusAddress(dev) + " (0403:6010)" +
               kPermissionHelp;
        return nullptr;
    }
    if (rc == -5) {
        *err = std::string("Channel ") + device.channel +
               " of the probe is held by another program or driver: close it and try again";
        return nullptr;
    }
    if (rc < 0) {
        *err = Describe("Opening the probe failed", ctx) + ": replug the probe";
        return nullptr;
    }
    // From here the channel owns the context: every failure below closes it.
    auto channel = std::make_unique<FtdiUsbChannel>(session.Release());
    if (ftdi_usb_reset(ctx) < 0) {
        *err = Describe("Resetting the probe failed", ctx) + ": replug the probe";
        return nullptr;
    }
    if (!channel->SetUp()) {
        *err = Describe("Setting up the probe's USB transfers failed", ctx);
        return nullptr;
    }
    if (!channel->ResetMpsse(err)) {
        return nullptr;
    }
    return channel;
}
