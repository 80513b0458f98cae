// The probe library's device list as `probes` and `--gang` read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ProbeLibrary;

// One entry of the device list: one channel of one FT2232H.
struct ListedEntry {
    std::string description;
    std::string serial;
    uint32_t location = 0;
    std::string channel;
};

bool IsWexel(const ListedEntry& entry);

// The list as the library gives it, or false after the line that says why
// there is none (the probe library's note of the USB cause follows).
// noneIsEmpty: no device at all is an empty list, not a failure (the caller
// has more to say: the gang's probes this user may not open).
bool ReadDeviceList(ProbeLibrary& library, bool noneIsEmpty, std::vector<ListedEntry>* entries);
