/*
 * Turns a settings string into a simulated USB bus and carries control transfers to its chips.
 * Settings are split into USB faults, a capture path and board text, from which a bus is built and
 * then made the one global bus. Each control transfer then goes to the chip, the bus's counter and
 * its capture, so that bus must be in place first. Enumeration takes the same path, which is why
 * it shows up in the counts and the capture.
 */
#include "usb/sim_bus.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board.h"
#include "sim/sim_config.h"

namespace usbsim {

namespace {

constexpr uint8_t kBus = 1;

std::unique_ptr<Bus> gBus;

// The '=' must directly follow the key, so "mute_after=3" does not match the key "mute". An empty
// value after '=' still matches; on a mismatch value is left untouched.
bool IsKey(const std::string& item, const char* key, std::string* value) {
    const size_t n = std::strlen(key);
    if (item.compare(0, n, key) != 0 || item.size() <= n || item[n] != '=') {
        return false;
    }
    *value = item.substr(n + 1);
    return true;
}

bool Number(const std::string& text, int64_t* out) {
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Empty text needs its own test: strtoll would return 0 with end at the terminator, which
    // looks like a valid number.
    if (text.empty() || *end != '\0' || v < 0) {
        return false;
    }
    *out = v;
    return true;
}

// "[CHIP][,key[=value]...]": our own USB keys are taken out, the rest is the
// simulated board's settings text.
bool ParseSettings(const std::string& text, sim::SimConfig* cfg, UsbFaults* faults,
                   std::string* pcap, std::string* err) {
    std::string board;
    size_t start = 0;
    // With <=, empty text still makes one pass, with an empty item. For "tovra2,mute" start goes
    // 0, 7, 12 and the loop ends, as 12 is past the size of 11.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        std::string value;
        int64_t n = 0;
        bool ok = true;
        if (item == "kernel_driver") {
            faults->kernelDriver = true;
        } else if (item == "mute") {
            faults->muteAfter = 0;
        } else if (IsKey(item, "mute_after", &value)) {
            ok = Number(value, &faults->muteAfter);
        } else if (IsKey(item, "pcap", pcap)) {
        } else if (IsKey(item, "unplug_after", &value)) {
            ok = Number(value, &faults->unplugAfter);
        } else if (IsKey(item, "stall_after", &value)) {
            ok = Number(value, &faults->stallAfter);
        } else if (IsKey(item, "empty_reads", &value)) {
            ok = Number(value, &n) && n <= 1000;
            faults->emptyReads = uint32_t(n);
        } else if (!item.empty()) {
            // Rejoins what is left in its order: "tovra2,mute,serial=X" becomes "tovra2,serial=X".
            // Unknown keys land here too, so judging them is left to the board's parser.
            board += (board.empty() ? "" : ",") + item;
        }
        if (!ok) {
            *err = "bad value in \"" + item + "\"";
            return false;
        }
    }
    if (!sim::ParseSimSettings(board, cfg, err)) {
        return false;
    }
    // These two faults come from board settings, so they can be copied only after the parse above
    // has filled cfg.
    faults->channelABusy = cfg->channelBOnly;
    faults->noAccess = cfg->openDenied;
    return true;
}

}  // namespace

Bus* TheBus() {
    return gBus.get();
}

Transfer DoControl(Port& port, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                   const uint8_t* outData, uint16_t length) {
    std::vector<uint8_t> out;
    // For an IN request length is only the size asked for, so nothing is copied and the capture
    // shows no OUT data.
    if ((requestType & LIBUSB_ENDPOINT_IN) == 0 && outData != nullptr) {
        out.assign(outData, outData + length);
    }
    Transfer t = port.chip->Control(requestType, request, value, index, out, length);
    ++gBus->counts.control;
    // USB sends 16-bit setup fields low byte first: value 0x0302 becomes 02 03.
    const uint8_t setup[8] = {requestType,     request,
                              uint8_t(value),  uint8_t(value >> 8),
                              uint8_t(index),  uint8_t(index >> 8),
                              uint8_t(length), uint8_t(length >> 8)};
    gBus->pcap.Control(port.chip->bus(), port.chip->address(), setup, out, t.in, t.status);
    return t;
}

namespace {

// What the kernel reads from a new device before anyone opens it.
void RecordEnumeration(Port& port) {
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_DEVICE << 8, 0, nullptr, 18);
    // The 9-byte header is read first, then the whole configuration, as a host learns the total
    // length from the header.
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_CONFIG << 8, 0, nullptr, 9);
    const uint16_t total = uint16_t(port.chip->ConfigDescriptor().size());
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_CONFIG << 8, 0, nullptr, total);
    // String 0 lists the languages; the strings after it are asked for in 0x0409, US English.
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_STRING << 8, 0, nullptr, 255);
    for (uint8_t s : {2, 1, 3}) {
        DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, uint16_t(LIBUSB_DT_STRING << 8 | s),
                  0x0409, nullptr, 255);
    }
    DoControl(port, 0x00, LIBUSB_REQUEST_SET_CONFIGURATION, 1, 0, nullptr, 0);
}

}  // namespace

int BuildBus(const std::string& settings) {
    sim::SimConfig cfg;
    UsbFaults faults;
    std::string pcap;
    std::string err;
    if (!ParseSettings(settings, &cfg, &faults, &pcap, &err)) {
        std::fprintf(stderr, "WEXEL_USB_SIM=%s: %s\n", settings.c_str(), err.c_str());
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Built in a local, so a capture file that cannot be created leaves the previous bus in place.
    auto bus = std::make_unique<Bus>();
    bus->settings = settings;
    if (!pcap.empty() && !bus->pcap.Open(pcap)) {
        std::fprintf(stderr, "WEXEL_USB_SIM: cannot create %s\n", pcap.c_str());
        return LIBUSB_ERROR_IO;
    }
    if (!cfg.noDevice) {
        // Ports are listed in the order they are pushed, so the foreign chip must go in before the
        // probe. It gets no board and default faults; the configured ones go to the probe alone.
        if (cfg.foreignFirst) {
            auto port = std::make_shared<Port>();
            port->chip = std::make_shared<Ft2232hDevice>(kBus, 4, "FTDI", "Dual RS232-HS",
                                                         "FT000001", nullptr, UsbFaults{});
            bus->ports.push_back(port);
        }
        auto port = std::make_shared<Port>();
        port->chip =
            std::make_shared<Ft2232hDevice>(kBus, 5, "Wexel", "Wexel JTAG Probe", cfg.serial,
                                            std::make_unique<sim::Board>(cfg), faults);
        port->wexel = true;
        port->kernelDriver[0] = port->kernelDriver[1] = faults.kernelDriver;
        bus->ports.push_back(port);
    }
    // Must come before the enumeration, since DoControl counts and records through gBus. The old
    // bus is destroyed here, which closes its capture and invalidates pointers from TheBus().
    gBus = std::move(bus);
    for (auto& port : gBus->ports) {
        RecordEnumeration(*port);
    }
    return 0;
}

}  // namespace usbsim
