#include "commands/probe_list.h"

#include "base/output.h"
#include "probe/probe_library.h"

bool IsWexel(const ListedEntry& entry) {
    return entry.description.compare(0, 5, "Wexel") == 0;
}

bool ReadDeviceList(ProbeLibrary& library, bool noneIsEmpty, std::vector<ListedEntry>* entries) {
    uint32_t count = 0;
    const ProbeStatus status = library.CountDevices(&count);
    if (status == kProbeNoPermission) {
        OutLine("A USB device was found, but this user may not open it: the udev rule is missing");
        return false;
    }
    if (status == kProbeDeviceNotFound) {
        if (noneIsEmpty) {
            return true;
        }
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
