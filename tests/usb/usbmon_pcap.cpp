#include "usb/usbmon_pcap.h"

#include <libusb.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace usbsim {

namespace {

constexpr uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr uint8_t kControl = 2, kBulk = 3;
constexpr uint32_t kUrbDirIn = 0x200;  // transfer flag of IN URBs

void Put(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    b.insert(b.end(), bytes, bytes + n);
}
template <typename T>
void Put(std::vector<uint8_t>& b, T v) {
    Put(b, &v, sizeof v);  // usbmon headers are in the host's byte order
}

// usbmon reports a URB's end with the kernel's errno values.
int UrbStatus(int libusbStatus) {
    switch (libusbStatus) {
        case 0:
            return 0;
        case LIBUSB_ERROR_PIPE:
            return -EPIPE;  // stalled endpoint
        case LIBUSB_ERROR_NO_DEVICE:
            return -ESHUTDOWN;  // device gone
        case LIBUSB_ERROR_TIMEOUT:
            return -ENOENT;  // killed by the host after its timeout
        case LIBUSB_ERROR_OVERFLOW:
            return -EOVERFLOW;
        default:
            return -EPROTO;
    }
}

}  // namespace

UsbmonPcap::~UsbmonPcap() {
    if (file_) {
        std::fclose(file_);
    }
}

// pcap file header: magic a1b2c3d4 (host order), version 2.4, zone 0,
// sigfigs 0, snap length, link type.
bool UsbmonPcap::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        return false;
    }
    std::vector<uint8_t> h;
    Put<uint32_t>(h, 0xa1b2c3d4);
    Put<uint16_t>(h, 2);
    Put<uint16_t>(h, 4);
    Put<int32_t>(h, 0);
    Put<uint32_t>(h, 0);
    Put<uint32_t>(h, 0x40000);
    Put<uint32_t>(h, kLinkTypeUsbLinuxMmapped);
    std::fwrite(h.data(), 1, h.size(), file_);
    return true;
}

// One record: pcap record header (seconds, microseconds, captured length,
// length), then the 64-byte usbmon header:
//   0 id u64 | 8 type | 9 transfer type | 10 endpoint | 11 device | 12 bus u16 |
//   14 setup flag (0: setup follows) | 15 data flag (0: data follows) |
//   16 seconds s64 | 24 microseconds s32 | 28 status s32 | 32 length u32 |
//   36 captured u32 | 40 setup[8] | 48 interval | 52 start frame |
//   56 transfer flags | 60 ISO descriptors
void UsbmonPcap::Write(const Event& e) {
    if (!file_) {
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    std::vector<uint8_t> r;
    Put<uint32_t>(r, uint32_t(now.tv_sec));
    Put<uint32_t>(r, uint32_t(now.tv_usec));
    Put<uint32_t>(r, 64 + e.captured);
    Put<uint32_t>(r, 64 + e.captured);
    Put<uint64_t>(r, e.id);
    Put<uint8_t>(r, uint8_t(e.type));
    Put<uint8_t>(r, e.transferType);
    Put<uint8_t>(r, e.endpoint);
    Put<uint8_t>(r, e.address);
    Put<uint16_t>(r, e.bus);
    Put<char>(r, e.hasSetup ? 0 : '-');
    Put<char>(r, e.captured > 0 ? 0 : ((e.endpoint & 0x80) ? '<' : '>'));
    Put<int64_t>(r, now.tv_sec);
    Put<int32_t>(r, int32_t(now.tv_usec));
    Put<int32_t>(r, e.status);
    Put<uint32_t>(r, e.length);
    Put<uint32_t>(r, e.captured);
    uint8_t setup[8] = {};
    if (e.hasSetup) {
        std::memcpy(setup, e.setup, 8);
    }
    Put(r, setup, 8);
    Put<int32_t>(r, 0);
    Put<int32_t>(r, 0);
    Put<uint32_t>(r, (e.endpoint & 0x80) ? kUrbDirIn : 0);
    Put<uint32_t>(r, 0);
    Put(r, e.data, e.captured);
    std::fwrite(r.data(), 1, r.size(), file_);
    std::fflush(file_);
}

void UsbmonPcap::Control(uint8_t bus, uint8_t address, const uint8_t setup[8],
                         const std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                         int status) {
    const uint64_t id = nextId_ += 0x100;
    const uint8_t endpoint = setup[0] & 0x80;
    const uint32_t length = setup[6] | uint32_t(setup[7]) << 8;
    Write({id, 'S', kControl, endpoint, address, bus, true, setup, -EINPROGRESS, length, out.data(),
           uint32_t(out.size())});
    Write({id, 'C', kControl, endpoint, address, bus, false, nullptr, UrbStatus(status),
           uint32_t(endpoint ? in.size() : out.size()), in.data(), uint32_t(in.size())});
}

void UsbmonPcap::Bulk(uint8_t bus, uint8_t address, uint8_t endpoint, uint32_t requested,
                      const uint8_t* data, uint32_t n, int status) {
    const uint64_t id = nextId_ += 0x100;
    const bool in = (endpoint & 0x80) != 0;
    Write({id, 'S', kBulk, endpoint, address, bus, false, nullptr, -EINPROGRESS, requested,
           in ? nullptr : data, in ? 0 : requested});
    Write({id, 'C', kBulk, endpoint, address, bus, false, nullptr, UrbStatus(status), n,
           in ? data : nullptr, in ? n : 0});
}

}  // namespace usbsim
