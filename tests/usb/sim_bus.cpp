/*
 * Turns a settings text into the process's one simulated USB bus and carries control transfers to
 * the chips on it. BuildBus splits the text into USB faults and board settings, makes a port for
 * each chip, and puts the finished bus in gBus. DoControl then counts and captures each control
 * transfer through gBus, so a bus has to be in place before it is called. If a counts file was
 * asked for, the totals of the bus standing at process exit are appended to it.
 */
#include "usb/sim_bus.h"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board.h"
#include "sim/sim_config.h"

namespace usbsim {

namespace {

constexpr uint8_t kBus = 1;

std::unique_ptr<Bus> gBus;

// The '=' must come straight after the key, so "mute=1" does not match mute_after. An empty value
// matches too: "pcap=" yields an empty path, which BuildBus takes as no capture.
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
    // strtoll reads an empty text as 0 and leaves *end at the terminator, so emptiness has its own
    // test; *end catches trailing characters, as in "12x". On failure *out keeps its old value.
    if (text.empty() || *end != '\0' || v < 0) {
        return false;
    }
    *out = v;
    return true;
}

// One USB key into faults; false when item is none (a board key).
bool UsbKey(const std::string& item, UsbFaults* faults, std::string* pcap, bool* ok) {
    std::string value;
    int64_t n = 0;
    if (item == "kernel_driver") {
        faults->kernelDriver = true;
    } else if (item == "mute") {
        faults->muteAfter = 0;
    } else if (IsKey(item, "mute_after", &value)) {
        *ok = Number(value, &faults->muteAfter);
    } else if (pcap != nullptr && IsKey(item, "pcap", pcap)) {
    } else if (IsKey(item, "unplug_after", &value)) {
        *ok = Number(value, &faults->unplugAfter);
    } else if (IsKey(item, "stall_after", &value)) {
        *ok = Number(value, &faults->stallAfter);
    } else if (IsKey(item, "empty_reads", &value)) {
        *ok = Number(value, &n) && n <= 1000;
        // Stored even when out of range; *ok is false then, and ParseSettings gives up on the
        // whole text.
        faults->emptyReads = uint32_t(n);
    } else {
        return false;
    }
    // A known key with a bad value ends here too: the result tells whose key it is, *ok whether
    // its value was good. Keys without a number leave *ok alone, so callers set it to true first.
    return true;
}

// "SIMk.KEY..." of a USB key: k and the item for probe k alone.
bool ProbeUsbItem(const std::string& item, size_t* k, std::string* rest) {
    const size_t dot = item.find('.');
    int64_t n = 0;
    // "SIM2.stall_after=5" gives k = 2 and rest "stall_after=5". The first two tests guard the
    // substr: once they pass, dot is at least 3 and dot - 3 cannot wrap.
    if (item.rfind("SIM", 0) != 0 || dot == std::string::npos ||
        !Number(item.substr(3, dot - 3), &n) || dot == 3 || n > 63) {
        return false;
    }
    *k = size_t(n);
    *rest = item.substr(dot + 1);
    // A trial run on throwaway faults, only to learn whose key it is; a bad value still counts as
    // ours and is reported when ParseSettings applies it. With pcap null, "SIM0.pcap=x" is no USB
    // key and stays in the board text.
    UsbFaults scratch;
    bool ok = true;
    return UsbKey(*rest, &scratch, nullptr, &ok);
}

// "[CHIP][,key[=value]...]": our own USB keys are taken out (SIMk.KEY: for
// probe k of probes=N alone), the rest is the simulated board's settings text.
bool ParseSettings(const std::string& text, std::vector<sim::SimConfig>* boards,
                   std::vector<UsbFaults>* faults, std::string* pcap, std::string* counts,
                   std::string* err) {
    std::string board;
    UsbFaults common;
    std::vector<std::pair<size_t, std::string>> own;
    size_t start = 0;
    // The last item moves start to size + 1, which ends the loop; with <= an empty text still
    // gives one empty item, which is dropped below.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        bool ok = true;
        size_t k = 0;
        std::string rest;
        if (IsKey(item, "counts", counts)) {
        } else if (ProbeUsbItem(item, &k, &rest)) {
            own.emplace_back(k, rest);
        } else if (!UsbKey(item, &common, pcap, &ok) && !item.empty()) {
            // "tovra2,stall_after=5,flash=1c3014" leaves "tovra2,flash=1c3014" for the board
            // parser.
            board += (board.empty() ? "" : ",") + item;
        }
        if (!ok) {
            *err = "bad value in \"" + item + "\"";
            return false;
        }
    }
    if (!sim::ParseSimBoards(board, boards, err)) {
        return false;
    }
    for (const sim::SimConfig& cfg : *boards) {
        // Own keys go on top of the common ones wherever they stand in the text:
        // "stall_after=100,SIM1.stall_after=5" gives probe 0 the value 100 and probe 1 the value
        // 5.
        UsbFaults f = common;
        for (const auto& [k, item] : own) {
            bool ok = true;
            if (k == cfg.probeIndex && (!UsbKey(item, &f, nullptr, &ok) || !ok)) {
                *err = "bad value in \"SIM" + std::to_string(k) + "." + item + "\"";
                return false;
            }
        }
        // These two come from the board's settings, not from a USB key. One entry is pushed per
        // board, in the same order, because BuildBus pairs the two lists by index.
        f.channelABusy = cfg.channelBOnly;
        f.noAccess = cfg.openDenied;
        faults->push_back(f);
    }
    return true;
}

std::string gCountsFile;

// counts=FILE: at the end of the process, one line of what the bus counted
// appended to FILE (one write, O_APPEND: the lines of processes ending at
// once stay whole), for a benchmark that runs several processes.
void AppendCounts() {
    if (gBus == nullptr) {
        return;
    }
    const Counts& c = gBus->counts;
    uint64_t tck = 0;
    for (const auto& port : gBus->ports) {
        tck += port->wexel ? port->chip->counters().tckCycles : 0;
    }
    char line[256];
    const int n = std::snprintf(
        line, sizeof line,
        "bulk_out=%llu bulk_in=%llu bytes_out=%llu bytes_in=%llu waits=%llu tck=%llu inside_s=%.6f\n",
        (unsigned long long)c.bulkOut, (unsigned long long)c.bulkIn,
        (unsigned long long)c.bytesOut, (unsigned long long)c.bytesIn,
        (unsigned long long)c.waits, (unsigned long long)tck, c.insideSeconds);
    const int fd = ::open(gCountsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0 && n > 0) {
        ssize_t ignored = ::write(fd, line, size_t(n));
        (void)ignored;
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

// Null until a BuildBus succeeds. The next successful one destroys the bus behind this pointer, so
// fetch it anew rather than keep it.
Bus* TheBus() {
    return gBus.get();
}

Transfer DoControl(Port& port, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                   const uint8_t* outData, uint16_t length) {
    std::vector<uint8_t> out;
    // The top bit of requestType gives the direction: for OUT, length is the size of outData; for
    // IN, it is the most the chip may answer.
    if ((requestType & LIBUSB_ENDPOINT_IN) == 0 && outData != nullptr) {
        out.assign(outData, outData + length);
    }
    Transfer t = port.chip->Control(requestType, request, value, index, out, length);
    // Failed transfers are counted and captured as well.
    ++gBus->counts.control;
    // The setup packet holds its 16-bit fields low byte first: index 0x0409 goes out as 09 04.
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
    // The 9-byte header comes first, then the whole configuration with all its interfaces and
    // endpoints.
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_CONFIG << 8, 0, nullptr, 9);
    const uint16_t total = uint16_t(port.chip->ConfigDescriptor().size());
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_CONFIG << 8, 0, nullptr, total);
    DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_STRING << 8, 0, nullptr, 255);
    for (uint8_t s : {2, 1, 3}) {
        DoControl(port, 0x80, LIBUSB_REQUEST_GET_DESCRIPTOR, uint16_t(LIBUSB_DT_STRING << 8 | s),
                  0x0409, nullptr, 255);
    }
    DoControl(port, 0x00, LIBUSB_REQUEST_SET_CONFIGURATION, 1, 0, nullptr, 0);
}

}  // namespace

// Returns 0 or a negative LIBUSB_ERROR_*. The new bus is built aside, so on an error return the
// earlier one stays in place.
int BuildBus(const std::string& settings) {
    std::vector<sim::SimConfig> boards;
    std::vector<UsbFaults> faults;
    std::string pcap;
    std::string counts;
    std::string err;
    if (!ParseSettings(settings, &boards, &faults, &pcap, &counts, &err)) {
        std::fprintf(stderr, "WEXEL_USB_SIM=%s: %s\n", settings.c_str(), err.c_str());
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    auto bus = std::make_unique<Bus>();
    bus->settings = settings;
    if (!pcap.empty() && !bus->pcap.Open(pcap)) {
        std::fprintf(stderr, "WEXEL_USB_SIM: cannot create %s\n", pcap.c_str());
        return LIBUSB_ERROR_IO;
    }
    // The first board's settings rule the bus as a whole (the foreign chip);
    // with probes=N each probe is a chip of its own, at address 5 + k.
    if (!boards.front().noDevice && boards.front().foreignFirst) {
        auto port = std::make_shared<Port>();
        // No board and default faults: the USB keys in the settings do not touch this chip.
        port->chip = std::make_shared<Ft2232hDevice>(kBus, 4, "FTDI", "Dual RS232-HS", "FT000001",
                                                     nullptr, UsbFaults{});
        bus->ports.push_back(port);
    }
    for (size_t i = 0; i < boards.size(); ++i) {
        const sim::SimConfig& cfg = boards[i];
        if (cfg.noDevice) {
            continue;
        }
        const UsbFaults& own = faults[i];
        auto port = std::make_shared<Port>();
        port->chip = std::make_shared<Ft2232hDevice>(kBus, uint8_t(5 + cfg.probeIndex), "Wexel",
                                                     "Wexel JTAG Probe", cfg.serial,
                                                     std::make_unique<sim::Board>(cfg), own);
        port->wexel = true;
        port->kernelDriver[0] = port->kernelDriver[1] = own.kernelDriver;
        bus->ports.push_back(port);
    }
    // Must come before the enumeration, since DoControl counts and captures through gBus.
    gBus = std::move(bus);
    for (auto& port : gBus->ports) {
        RecordEnumeration(*port);
    }
    if (!counts.empty()) {
        static bool registered = false;
        gCountsFile = counts;
        if (!registered) {
            // Registered once, so a process that builds several buses still appends one line. Exit
            // handlers run in reverse order, so this one runs before gBus and gCountsFile, set up
            // at program start, are destroyed.
            registered = std::atexit(AppendCounts) == 0;
        }
    }
    return 0;
}

}  // namespace usbsim
