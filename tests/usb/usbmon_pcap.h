// Records USB transfers as a pcap file in the Linux usbmon format (link type
// 220, "USB Linux memory-mapped": a 64-byte header per event, then the data),
// so that Wireshark, with its FTDI and MPSSE dissectors, can open a session.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace usbsim {

class UsbmonPcap {
public:
    UsbmonPcap() = default;
    ~UsbmonPcap();
    UsbmonPcap(const UsbmonPcap&) = delete;
    UsbmonPcap& operator=(const UsbmonPcap&) = delete;

    // Creates the file and writes the pcap header; false when it cannot.
    bool Open(const std::string& path);
    bool open() const { return file_ != nullptr; }

    // One control transfer: its submission (with the setup packet and any OUT
    // data) and its completion (with any IN data). status: 0 or a libusb
    // error code, recorded as the kernel's errno.
    void Control(uint8_t bus, uint8_t address, const uint8_t setup[8],
                 const std::vector<uint8_t>& out, const std::vector<uint8_t>& in, int status);
    // One bulk transfer on endpoint (bit 7 set: IN). requested: the length the
    // host asked for (IN) or sent (OUT); data: what went over the wire.
    void Bulk(uint8_t bus, uint8_t address, uint8_t endpoint, uint32_t requested,
              const uint8_t* data, uint32_t n, int status);

private:
    struct Event {
        uint64_t id;
        char type;  // 'S' submission, 'C' completion
        uint8_t transferType;
        uint8_t endpoint;
        uint8_t address;
        uint8_t bus;
        bool hasSetup;
        const uint8_t* setup;
        int status;
        uint32_t length;
        const uint8_t* data;
        uint32_t captured;
    };
    void Write(const Event& e);

    std::FILE* file_ = nullptr;
    uint64_t nextId_ = 0xffff8880'00000000ull;
};

}  // namespace usbsim
