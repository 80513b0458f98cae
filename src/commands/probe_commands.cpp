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
#include "commands/probe_list.h"
#include "commands/session.h"
#include "probe/probe_library.h"
#include "targets/target_list.h"

namespace {

std::string Describe(const ListedEntry& entry) {
    char location[16];
    std::snprintf(location, sizeof location, "0x%04x", entry.location);
    return "\"" + entry.description + "\", serial " +
           (entry.serial.empty() ? std::string("unknown") : entry.serial) + ", location " +
           location;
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
    if (!ReadDeviceList(*library, false, &entries)) {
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
