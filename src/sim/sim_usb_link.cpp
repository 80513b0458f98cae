#include "sim/sim_usb_link.h"

#include <chrono>
#include <thread>

namespace sim {

struct SimUsbLink::State {
    explicit State(const SimConfig& c)
        : cfg(c), board(cfg), engineA(&board, &counters), engineB(nullptr, &counters) {}
    SimConfig cfg;
    Board board;
    SimCounters counters;
    MpsseEngine engineA;  // wired to the chip
    MpsseEngine engineB;  // pins not connected
    bool openA = false;
    bool openB = false;
    uint8_t latencyA = 16;  // the FT2232H's power-up latency timer, ms
    uint8_t latencyB = 16;
    uint64_t writes = 0;  // for fail_write_after
    uint64_t reads = 0;
};

namespace {

class SimChannel : public UsbChannel {
public:
    SimChannel(std::shared_ptr<SimUsbLink::State> state, char channel)
        : s_(std::move(state)), channel_(channel) {}
    ~SimChannel() override { (channel_ == 'A' ? s_->openA : s_->openB) = false; }

    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        const SimConfig& cfg = s_->cfg;
        uint64_t index = s_->writes++;
        // Checked before Feed: a failed write never reaches the chip.
        if (cfg.failWrite ||
            (cfg.failWriteAfter >= 0 && index >= static_cast<uint64_t>(cfg.failWriteAfter)) ||
            (cfg.failWriteOp >= 0 &&
             engine().ContainsCommand(data, n, static_cast<uint8_t>(cfg.failWriteOp)))) {
            return Fail(err, "simulated USB write failure");
        }
        ++s_->counters.usbWrites;
        s_->counters.bytesToChip += n;
        engine().Feed(data, n);
        if (cfg.txLimit > 0 && engine().Available() > cfg.txLimit) {
            return Fail(err, "simulated USB write timeout: the probe's answer buffer is full");
        }
        return true;
    }

    bool Read(uint8_t* data, size_t n, std::string* err) override {
        const SimConfig& cfg = s_->cfg;
        uint64_t index = s_->reads++;
        if (cfg.failRead ||
            (cfg.failReadAfter >= 0 && index >= static_cast<uint64_t>(cfg.failReadAfter))) {
            return Fail(err, "simulated USB read failure");
        }
        if (cfg.hangReadAfter >= 0 && index >= static_cast<uint64_t>(cfg.hangReadAfter)) {
            // A driver that never returns: only the end of the process ends
            // this read (the one fault that waits on the wall clock).
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ++s_->counters.usbReads;
        // One round trip: the write went out and the answer came back.
        s_->board.AdvanceUs(cfg.roundTripUs);
        MpsseEngine& e = engine();
        if (!e.Sent(n)) {
            // No 0x87: the answer waits for the latency timer.
            ++s_->counters.latencyWaits;
            s_->board.AdvanceUs(1000ull * latency());
            e.SendAll();
        }
        size_t got = e.Take(data, n);
        s_->counters.bytesFromChip += got;
        if (got < n) {
            return Fail(err, "simulated USB read timeout: " + std::to_string(got) + " of " +
                                 std::to_string(n) + " bytes arrived");
        }
        return true;
    }

    bool SetLatencyTimer(uint8_t ms, std::string* err) override {
        if (ms == 0) {
            return Fail(err, "latency timer must be 1-255 ms");
        }
        latency() = ms;
        return true;
    }

    bool GetLatencyTimer(uint8_t* ms, std::string*) override {
        *ms = latency();
        return true;
    }

    bool ResetMpsse(std::string*) override {
        engine().Reset();
        return true;
    }

private:
    static bool Fail(std::string* err, const std::string& text) {
        if (err) {
            *err = text;
        }
        return false;
    }
    MpsseEngine& engine() { return channel_ == 'A' ? s_->engineA : s_->engineB; }
    uint8_t& latency() { return channel_ == 'A' ? s_->latencyA : s_->latencyB; }

    std::shared_ptr<SimUsbLink::State> s_;
    char channel_;
};

UsbDeviceInfo Entry(const char* description, const std::string& serial, uint32_t location,
                    char channel, uint32_t type) {
    UsbDeviceInfo d;
    d.description = description;
    d.serial = serial;
    d.location = location;
    d.channel = channel;
    d.type = type;
    return d;
}

}  // namespace

SimUsbLink::SimUsbLink(const SimConfig& cfg) : states_{std::make_shared<State>(cfg)} {}

SimUsbLink::SimUsbLink(const std::vector<SimConfig>& boards) {
    for (const SimConfig& cfg : boards) {
        states_.push_back(std::make_shared<State>(cfg));
    }
}

SimUsbLink::~SimUsbLink() = default;

namespace {

uint32_t LocationOf(const SimConfig& cfg) {
    return SimUsbLink::kLocation + cfg.probeIndex * SimUsbLink::kProbeStride;
}

// One probe's entries, as its settings list them.
void ListProbe(const SimConfig& cfg, std::vector<UsbDeviceInfo>* devices) {
    if (cfg.noDevice) {
        return;
    }
    const uint32_t location = LocationOf(cfg);
    UsbDeviceInfo a = Entry(SimUsbLink::kDescriptionA, cfg.serial, location, 'A', cfg.deviceType);
    UsbDeviceInfo b = Entry(SimUsbLink::kDescriptionB, cfg.serial, location, 'B', cfg.deviceType);
    if (cfg.channelBOnly) {
        devices->push_back(b);
    } else if (cfg.channelBFirst) {
        devices->push_back(b);
        devices->push_back(a);
    } else {
        devices->push_back(a);
        devices->push_back(b);
    }
}

}  // namespace

// The first probe's settings rule the list as a whole (an enumeration
// failure, the foreign chip listed first); each probe's its own entries.
bool SimUsbLink::Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) {
    const SimConfig& cfg = states_.front()->cfg;
    devices->clear();
    if (cfg.failEnumerate) {
        if (err) {
            *err = "simulated USB enumeration failure";
        }
        return false;
    }
    if (cfg.foreignFirst && !cfg.noDevice) {
        devices->push_back(Entry(kForeignA, "FT000001", kForeignLocation, 'A', 1));
        devices->push_back(Entry(kForeignB, "FT000001", kForeignLocation, 'B', 1));
    }
    for (const auto& state : states_) {
        ListProbe(state->cfg, devices);
    }
    return true;
}

std::unique_ptr<UsbChannel> SimUsbLink::Open(const UsbDeviceInfo& device, std::string* err) {
    auto fail = [err](const std::string& text) {
        if (err) {
            *err = text;
        }
        return nullptr;
    };
    // Opened by what the list shows now, as a USB stack does: an entry that is
    // not listed (or a foreign chip, busy with its own program) cannot be opened.
    std::vector<UsbDeviceInfo> list;
    std::string ignored;
    if (!Enumerate(&list, &ignored)) {
        return fail("simulated USB open failure: no device list");
    }
    const UsbDeviceInfo* found = nullptr;
    for (const UsbDeviceInfo& d : list) {
        if (d.description == device.description && d.serial == device.serial &&
            d.location == device.location && d.channel == device.channel) {
            found = &d;
        }
    }
    if (found == nullptr) {
        return fail("no such USB device: " + device.description);
    }
    std::shared_ptr<State> state;
    for (const auto& s : states_) {
        if (LocationOf(s->cfg) == found->location) {
            state = s;
        }
    }
    if (state == nullptr) {
        return fail("simulated USB open failure: the foreign device is in use");
    }
    const SimConfig& cfg = state->cfg;
    if (cfg.failOpen) {
        return fail("simulated USB open failure");
    }
    if (cfg.openDenied) {
        // As a real open without the udev rule reads.
        return fail(std::string(kUsbNoPermission) +
                    " to open the Wexel probe (simulated: the udev rule is missing)");
    }
    bool& open = found->channel == 'A' ? state->openA : state->openB;
    if (open) {
        return fail("USB device busy: channel already open");
    }
    open = true;
    return std::make_unique<SimChannel>(state, found->channel);
}

Board& SimUsbLink::board(size_t probe) {
    return states_.at(probe)->board;
}

const SimCounters& SimUsbLink::counters(size_t probe) const {
    return states_.at(probe)->counters;
}

size_t SimUsbLink::probeCount() const {
    return states_.size();
}

const MpsseEngine& SimUsbLink::engine(char channel) const {
    return channel == 'B' ? states_.front()->engineB : states_.front()->engineA;
}

std::unique_ptr<SimUsbLink> MakeSimUsbLink(const std::string& settings, std::string* err) {
    std::vector<SimConfig> boards;
    if (!ParseSimBoards(settings, &boards, err)) {
        return nullptr;
    }
    return std::make_unique<SimUsbLink>(boards);
}

}  // namespace sim
