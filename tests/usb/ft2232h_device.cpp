#include "usb/ft2232h_device.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace usbsim {

namespace {

constexpr uint16_t kVendorId = 0x0403;
constexpr uint16_t kProductId = 0x6010;
constexpr uint16_t kBcdDevice = 0x0700;  // FT2232H
constexpr size_t kPacket = 512;
constexpr size_t kPayload = kPacket - 2;
constexpr size_t kTxBuffer = 4096;  // the chip's answer buffer per channel
// Modem status, line status: CTS and DSR high, high-speed (512-byte) packets;
// transmitter empty.
constexpr uint8_t kModemStatus = 0x32;
constexpr uint8_t kLineStatus = 0x60;

// FTDI vendor requests (bRequest); wIndex's low byte is the channel, 1 = A.
enum : uint8_t {
    kReset = 0x00,  // wValue 0 reset, 1 purge host-to-chip, 2 purge chip-to-host
    kModemCtrl = 0x01,
    kFlowCtrl = 0x02,
    kBaudRate = 0x03,
    kSetData = 0x04,
    kPollModemStatus = 0x05,
    kEventChar = 0x06,
    kErrorChar = 0x07,
    kSetLatency = 0x09,
    kGetLatency = 0x0A,
    kSetBitMode = 0x0B,  // wValue: mode << 8 | pin mask
    kReadPins = 0x0C,
    kReadEeprom = 0x90,
};
constexpr uint8_t kModeReset = 0x00;
constexpr uint8_t kModeMpsse = 0x02;

void Put16(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back(uint8_t(v & 0xFF));
    d.push_back(uint8_t(v >> 8));
}

}  // namespace

Ft2232hDevice::Ft2232hDevice(uint8_t bus, uint8_t address, std::string manufacturer,
                             std::string product, std::string serial,
                             std::unique_ptr<sim::Board> board, const UsbFaults& faults)
    : bus_(bus),
      address_(address),
      strings_{std::move(manufacturer), std::move(product), std::move(serial)},
      board_(std::move(board)),
      a_(board_.get(), &counters_),
      b_(nullptr, &counters_),
      faults_(faults) {}

// Device descriptor, 18 bytes:
//   12 01 | bcdUSB 0200 | class 00 00 00 | ep0 64 | 0403 6010 | bcdDevice 0700 |
//   strings 1 2 3 | 1 configuration
std::vector<uint8_t> Ft2232hDevice::DeviceDescriptor() const {
    std::vector<uint8_t> d = {18, LIBUSB_DT_DEVICE};
    d.reserve(18);  // (without, GCC 12 at -O3 warns of a bogus overread as it grows)
    Put16(d, 0x0200);
    d.insert(d.end(), {0, 0, 0, 64});
    Put16(d, kVendorId);
    Put16(d, kProductId);
    Put16(d, kBcdDevice);
    d.insert(d.end(), {1, 2, 3, 1});
    return d;
}

// Configuration 1 (55 bytes): two vendor-specific interfaces, each with a bulk
// IN and a bulk OUT endpoint of 512 bytes: A = 0x81 / 0x02, B = 0x83 / 0x04.
std::vector<uint8_t> Ft2232hDevice::ConfigDescriptor() const {
    std::vector<uint8_t> d = {9, LIBUSB_DT_CONFIG};
    d.reserve(9 + 2 * (9 + 7 + 7));
    Put16(d, 9 + 2 * (9 + 7 + 7));
    d.insert(d.end(), {2, 1, 0, 0x80, 0x32});  // 2 interfaces, value 1, bus powered, 100 mA
    for (uint8_t i = 0; i < 2; ++i) {
        d.insert(d.end(), {9, LIBUSB_DT_INTERFACE, i, 0, 2, 0xFF, 0xFF, 0xFF, 2});
        for (uint8_t ep : {uint8_t(0x81 + 2 * i), uint8_t(0x02 + 2 * i)}) {
            d.insert(d.end(), {7, LIBUSB_DT_ENDPOINT, ep, LIBUSB_TRANSFER_TYPE_BULK});
            Put16(d, kPacket);
            d.push_back(0);
        }
    }
    return d;
}

std::vector<uint8_t> Ft2232hDevice::StringDescriptor(uint8_t index) const {
    if (index == 0) {
        return {4, LIBUSB_DT_STRING, 0x09, 0x04};  // US English
    }
    if (index > 3) {
        return {};
    }
    const std::string& text = strings_[index - 1];
    std::vector<uint8_t> d = {uint8_t(2 + 2 * text.size()), LIBUSB_DT_STRING};
    for (char c : text) {
        Put16(d, uint8_t(c));  // UTF-16LE
    }
    return d;
}

Ft2232hDevice::Channel* Ft2232hDevice::ChannelOfEndpoint(uint8_t endpoint) {
    switch (endpoint) {
        case 0x81:
        case 0x02:
            return &a_;
        case 0x83:
        case 0x04:
            return &b_;
        default:
            return nullptr;
    }
}

Ft2232hDevice::Channel* Ft2232hDevice::ChannelOfIndex(uint16_t index) {
    switch (index & 0xFF) {
        case 1:
            return &a_;
        case 2:
            return &b_;
        default:
            return nullptr;
    }
}

Transfer Ft2232hDevice::Control(uint8_t requestType, uint8_t request, uint16_t value,
                                uint16_t index, const std::vector<uint8_t>& /*data*/,
                                uint16_t length) {
    Transfer t;
    if (gone_) {
        t.status = LIBUSB_ERROR_NO_DEVICE;
        return t;
    }
    if ((requestType & LIBUSB_REQUEST_TYPE_VENDOR) != 0) {
        return VendorRequest(requestType, request, value, index, length);
    }
    if (requestType == 0x80 && request == LIBUSB_REQUEST_GET_DESCRIPTOR) {
        const uint8_t type = value >> 8;
        if (type == LIBUSB_DT_DEVICE) {
            t.in = DeviceDescriptor();
        } else if (type == LIBUSB_DT_CONFIG && (value & 0xFF) == 0) {
            t.in = ConfigDescriptor();
        } else if (type == LIBUSB_DT_STRING) {
            t.in = StringDescriptor(value & 0xFF);
        }
        if (t.in.empty()) {
            t.status = LIBUSB_ERROR_PIPE;
        }
        t.in.resize(std::min<size_t>(t.in.size(), length));
        return t;
    }
    if (requestType == 0x00 && request == LIBUSB_REQUEST_SET_CONFIGURATION && value == 1) {
        return t;
    }
    // Endpoint status (bit 0: halted) and CLEAR_FEATURE(ENDPOINT_HALT).
    Channel* ch = ChannelOfEndpoint(uint8_t(index));
    if (requestType == 0x82 && request == LIBUSB_REQUEST_GET_STATUS && ch != nullptr) {
        t.in = {uint8_t(ch->halted ? 1 : 0), 0};
        t.in.resize(std::min<size_t>(t.in.size(), length));
        return t;
    }
    if (requestType == 0x02 && request == LIBUSB_REQUEST_CLEAR_FEATURE && value == 0 &&
        ch != nullptr) {
        ch->halted = false;
        return t;
    }
    t.status = LIBUSB_ERROR_PIPE;  // a request this chip does not know: stall
    return t;
}

Transfer Ft2232hDevice::VendorRequest(uint8_t requestType, uint8_t request, uint16_t value,
                                      uint16_t index, uint16_t length) {
    Transfer t;
    Channel* ch = ChannelOfIndex(index);
    const bool in = (requestType & LIBUSB_ENDPOINT_IN) != 0;
    if (ch == nullptr) {
        t.status = LIBUSB_ERROR_PIPE;
        return t;
    }
    auto answer = [&](std::initializer_list<uint8_t> bytes) {
        t.in.assign(bytes);
        t.in.resize(std::min<size_t>(t.in.size(), length));
    };
    switch (request) {
        case kReset:
            if (value == 0 || value == 2) {
                uint8_t drop[256];
                while (ch->engine.Take(drop, sizeof drop) > 0) {
                }
            }
            break;  // value 1: commands run as they arrive, nothing waits
        case kModemCtrl:
        case kFlowCtrl:
        case kBaudRate:
        case kSetData:
        case kEventChar:
        case kErrorChar:
            break;  // UART settings: stored by the chip, unused in MPSSE mode
        case kSetLatency:
            if ((value & 0xFF) == 0) {
                t.status = LIBUSB_ERROR_PIPE;
                return t;
            }
            ch->latencyMs = value & 0xFF;
            break;
        case kSetBitMode: {
            const uint8_t mode = value >> 8;
            const bool mpsse = mode == kModeMpsse;
            if (mpsse && !ch->mpsse) {
                ch->engine.Reset();  // the engine starts from power-up state
            }
            ch->mpsse = mpsse;
            if (mode != kModeReset && !mpsse) {
                t.status = LIBUSB_ERROR_PIPE;  // bit-bang modes are not modelled
                return t;
            }
            break;
        }
        case kPollModemStatus:
            answer({kModemStatus, kLineStatus});
            break;
        case kGetLatency:
            answer({ch->latencyMs});
            break;
        case kReadPins:
            answer({ch->engine.lowValue()});
            break;
        case kReadEeprom:
            answer({0xFF, 0xFF});  // blank EEPROM
            break;
        default:
            t.status = LIBUSB_ERROR_PIPE;
            return t;
    }
    if (in != !t.in.empty() && t.status == 0) {
        t.status = LIBUSB_ERROR_PIPE;  // direction does not match the request
        t.in.clear();
    }
    return t;
}

// Counts one bulk transfer; false once the probe has been unplugged.
bool Ft2232hDevice::CountBulk() {
    if (gone_) {
        return false;
    }
    ++bulkTransfers_;
    if (faults_.unplugAfter >= 0 && bulkTransfers_ > uint64_t(faults_.unplugAfter)) {
        gone_ = true;
        return false;
    }
    if (faults_.stallAfter >= 0 && bulkTransfers_ == uint64_t(faults_.stallAfter) + 1) {
        a_.halted = true;  // once: a cleared halt stays cleared
        haltsNow_ = true;
    }
    return true;
}

Transfer Ft2232hDevice::BulkOut(uint8_t endpoint, const uint8_t* data, size_t n) {
    Transfer t;
    Channel* ch = ChannelOfEndpoint(endpoint);
    if (ch == nullptr || (endpoint & LIBUSB_ENDPOINT_IN) != 0) {
        t.status = LIBUSB_ERROR_NOT_FOUND;
        return t;
    }
    if (!CountBulk()) {
        t.status = LIBUSB_ERROR_NO_DEVICE;
        return t;
    }
    const bool struck = std::exchange(haltsNow_, false);
    if (ch->halted) {
        // The transfer the halt strikes has had the first half of its
        // packets taken (a stall cuts a transfer anywhere, a command too).
        if (struck && ch->mpsse) {
            t.outDone = n / kPacket / 2 * kPacket;
            ch->engine.Feed(data, t.outDone);
        }
        t.status = LIBUSB_ERROR_PIPE;
        return t;
    }
    if (ch->mpsse) {
        ch->engine.Feed(data, n);
        if (ch->emptyLeft == 0 && ch->engine.Available() > 0) {
            ch->emptyLeft = faults_.emptyReads;
        }
    }  // otherwise the bytes go out of the UART
    t.outDone = n;
    if (ch->engine.Available() > kTxBuffer) {
        // The answer buffer is full: the chip stops taking commands and the
        // host's write would stall until its timeout.
        t.status = LIBUSB_ERROR_TIMEOUT;
    }
    return t;
}

// The latency timer runs out: a short packet goes out with whatever waits.
// It costs real time too, as on the bench, so a host that polls for
// answers it never asked to be sent is slow here as well.
void Ft2232hDevice::WaitLatency(Channel& channel) {
    if (board_) {
        board_->AdvanceUs(1000ull * channel.latencyMs);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(channel.latencyMs));
}

Transfer Ft2232hDevice::BulkIn(uint8_t endpoint, size_t length, unsigned timeoutMs) {
    Transfer t;
    Channel* ch = ChannelOfEndpoint(endpoint);
    if (ch == nullptr || (endpoint & LIBUSB_ENDPOINT_IN) == 0) {
        t.status = LIBUSB_ERROR_NOT_FOUND;
        return t;
    }
    if (!CountBulk()) {
        t.status = LIBUSB_ERROR_NO_DEVICE;
        return t;
    }
    haltsNow_ = false;
    if (ch->halted) {
        t.status = LIBUSB_ERROR_PIPE;
        return t;
    }
    if (length < kPacket) {
        t.status = LIBUSB_ERROR_OVERFLOW;  // the device sends whole 512-byte packets
        return t;
    }
    if (board_) {
        board_->AdvanceUs(board_->config().roundTripUs);
    }
    sim::MpsseEngine& e = ch->engine;
    const bool muted = faults_.muteAfter >= 0 && bulkTransfers_ > uint64_t(faults_.muteAfter) &&
                       ch == &a_;
    while (t.in.size() + kPacket <= length) {
        size_t n = 0;
        if (muted || ch->emptyLeft > 0) {
            if (timeoutMs != 0 && ch->latencyMs > timeoutMs) {
                t.status = LIBUSB_ERROR_TIMEOUT;
                return t;
            }
            WaitLatency(*ch);
            if (ch->emptyLeft > 0) {
                --ch->emptyLeft;
            }
        } else if (e.Flushed() >= kPayload) {
            n = kPayload;  // a full packet; the transfer goes on
        } else if (e.Flushed() > 0) {
            n = e.Flushed();
        } else {
            WaitLatency(*ch);
            n = std::min(e.Available(), kPayload);
        }
        t.in.push_back(kModemStatus);
        t.in.push_back(kLineStatus);
        const size_t at = t.in.size();
        t.in.resize(at + n);
        e.Take(t.in.data() + at, n);
        if (n < kPayload) {
            break;  // a short packet ends the transfer
        }
    }
    return t;
}

}  // namespace usbsim
