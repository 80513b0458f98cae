// probes: the attached Wexel probes, read from the same device list that
// `target` reads when it looks for the probe (the probe library's count and
// info calls), so that what it shows is what `target` will find.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "probe/probe_library.h"
#include "targets/target_list.h"

namespace {

// One entry of the device list: one channel of one FT2232H.
struct ListedEntry {
    std::string description;
    std::string serial;
    uint32_t location = 0;
    std::string channel;
};

bool IsWexel(const ListedEntry& entry) {
    return entry.description.compare(0, 5, "Wexel") == 0;
}

std::string Describe(const ListedEntry& entry) {
    char location[16];
    std::snprintf(location, sizeof location, "0x%04x", entry.location);
    return "\"" + entry.description + "\", serial " +
           (entry.serial.empty() ? std::string("unknown") : entry.serial) + ", location " +
           location;
}

// The list as the library gives it, or false after the line that says why
// there is none (the probe library's note of the USB cause follows).
bool ReadDeviceList(ProbeLibrary& library, std::vector<ListedEntry>* entries) {
    uint32_t count = 0;
    const ProbeStatus status = library.CountDevices(&count);
    if (status == kProbeNoPermission) {
        OutLine("A USB device was found, but this user may not open it: the udev rule is missing");
        return false;
    }
    if (status == kProbeDeviceNotFound) {
        OutLine("No Wexel probe found");
        return false;
    }
    if (status != kProbeOk) {
        OutPrintf("The USB devices could not be listed: %s\n", ProbeErrorText(status));
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        char name[100] = {};
        char channel[5] = {};
        char serial[64] = {};
        ListedEntry entry;
        uint32_t type = 0;
        if (library.GetDeviceInfo(index, name, sizeof name, &entry.location, channel,
                                  sizeof channel, &type) != kProbeOk ||
            library.GetDeviceSerial(index, serial, sizeof serial) != kProbeOk) {
            OutLine("The USB device list changed while it was read: try again");
            return false;
        }
        name[sizeof name - 1] = channel[sizeof channel - 1] = serial[sizeof serial - 1] = '\0';
        entry.description = name;
        entry.channel = channel;
        entry.serial = serial;
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace

// One line per channel A entry (the channel `target` opens): the Wexel
// probes, and any other FT2232H, which `target` stops at when it is listed
// first. True when there is a Wexel probe to connect, or one connected.
bool CmdProbes(int argc, char**) {
    if (argc > 1) {
        ArgumentCountError("argument is too many");
        return false;
    }
    ProbeLibrary* library = SessionProbeLibrary();
    if (library == nullptr) {
        OutLine("No probe library in this session");
        return false;
    }
    const CTargetBase* connected = CurrentTarget();
    if (connected != nullptr) {
        OutPrintf("Target %s is connected: its probe is in use by this program and not listed\n",
                  connected->name.c_str());
    }
    std::vector<ListedEntry> entries;
    if (!ReadDeviceList(*library, &entries)) {
        return false;
    }
    const ListedEntry* firstWexel = nullptr;
    for (const ListedEntry& entry : entries) {
        if (entry.channel != "A") {
            continue;
        }
        if (IsWexel(entry)) {
            OutLine("Wexel probe: " + Describe(entry));
            firstWexel = firstWexel != nullptr ? firstWexel : &entry;
        } else {
            OutLine("Not a Wexel probe: " + Describe(entry));
        }
    }
    if (firstWexel == nullptr) {
        if (connected == nullptr) {
            OutLine("No Wexel probe found");
        }
        return connected != nullptr;
    }
    if (!IsWexel(entries.front())) {
        OutPrintf(
            "`target` stops at the first device listed, which is not a Wexel probe: choose "
            "the probe with --probe ftdi:serial=%s (or WEXEL_PROBE)\n",
            firstWexel->serial.empty() ? "S" : firstWexel->serial.c_str());
    }
    return true;
}
