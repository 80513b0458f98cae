#include "probe/wexel_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure_note.h"
#include "base/output.h"

namespace {

// Low block: pins 1-4 are GPIOL0-3. All outputs; level per pin.
void FillLowBlock(PinPair low[4], bool pin2Low) {
    for (int i = 0; i < 4; ++i) {
        low[i].direction = 1;
        low[i].level = 1;
    }
    if (pin2Low) {
        low[1].level = 0;
    }
}

// One entry of the library's device list.
struct ListedDevice {
    char name[100] = {};
    char channel[5] = {};
    uint32_t location = 0;
    uint32_t type = 0;
};

// The probe among the first `count` listed devices: the first entry whose
// channel is "A". Every entry read until then must be a Wexel device ("Wexel"
// at the start of its description); a failed read, a foreign device or no
// channel A fails the search.
bool FindProbe(ProbeLibrary& library, uint32_t count, ListedDevice* found) {
    for (uint32_t index = 0; index < count; ++index) {
        ListedDevice& d = *found;
        std::memset(d.name, 0, sizeof d.name);
        std::memset(d.channel, 0, sizeof d.channel);
        if (library.GetDeviceInfo(index, d.name, sizeof d.name, &d.location, d.channel,
                                  sizeof d.channel, &d.type) != kProbeOk) {
            NoteProbeFailure("Error : the probe's device list could not be read");
            return false;
        }
        d.name[sizeof d.name - 1] = '\0';
        d.channel[sizeof d.channel - 1] = '\0';
        if (std::strncmp(d.name, "Wexel", 5) != 0) {
            NoteProbeFailure(std::string("Error : the first USB device listed, \"") + d.name +
                             "\", is not a Wexel probe");
            return false;
        }
        if (std::strcmp(d.channel, "A") == 0) {
            return true;
        }
    }
    NoteProbeFailure("Error : no Wexel probe with a channel A was found");
    return false;
}

}  // namespace

CWexelDriver::CWexelDriver(ProbeLibrary& lib) : library(lib), scanBuffer(kMaxScanBytes, 0) {
    for (PinPair& pin : highPins) {
        pin.direction = 1;
        pin.level = 1;
    }
}

void CWexelDriver::FormatStatus(const char* prefix, ProbeStatus status, char* libText,
                                size_t libSize, char* out, size_t outSize) {
    libText[0] = '\0';
    library.GetErrorText("EN", status, libText, uint32_t(libSize));
    libText[libSize - 1] = '\0';
    std::snprintf(out, outSize, "%sStatus Code(%u) - %s", prefix, status, libText);
}

void CWexelDriver::RecordStatusText(ProbeStatus status) {
    FormatStatus("Error : ", status, libraryText, sizeof libraryText, errorText, sizeof errorText);
    NoteProbeFailure(errorText);
}

void CWexelDriver::NoteOpenFailure(ProbeStatus status) {
    // The same words as a recorded error, kept for the failure note only:
    // the error text and pin 3 stay as they were.
    char libText[sizeof libraryText];
    char text[sizeof errorText];
    FormatStatus("Error : ", status, libText, sizeof libText, text, sizeof text);
    NoteProbeFailure(text);
}

void CWexelDriver::ReportStatusError(ProbeStatus status) {
    RecordStatusText(status);
    highPins[2].level = 0;
    ProbeStatus pinStatus = library.SetGpioPins(handle, 0, nullptr, 1, highPins);
    if (pinStatus != kProbeOk) {
        RecordStatusText(pinStatus);
    }
}

bool CWexelDriver::WriteHighPins() {
    ProbeStatus status = library.SetGpioPins(handle, 0, nullptr, 1, highPins);
    if (status != kProbeOk) {
        RecordStatusText(status);
        return false;
    }
    return true;
}

bool CWexelDriver::WriteLowPins(const PinPair low[4]) {
    ProbeStatus status = library.SetGpioPins(handle, 1, low, 0, nullptr);
    if (status != kProbeOk) {
        RecordStatusText(status);
        return false;
    }
    return true;
}

bool CWexelDriver::OpenProbe() {
    uint32_t count = 0;
    if (ProbeStatus status = library.CountDevices(&count); status != kProbeOk) {
        NoteOpenFailure(status);
        return false;
    }
    if (count == 0) {
        // Nothing listed: re-initialise the probe opened earlier, if any.
        if (handle == 0) {
            NoteProbeFailure("Error : no Wexel probe found");
            return false;
        }
    } else if (!OpenListedProbe(count)) {
        return false;
    }
    if (ProbeStatus status = library.Initialise(handle, 0); status != kProbeOk) {
        NoteOpenFailure(status);
        return false;
    }
    if (!SetUpLatencyTimer() || !SetUpClock()) {
        return false;
    }
    SetUpSparePins();
    OutText("WEXEL Connected\n");
    return true;
}

bool CWexelDriver::OpenListedProbe(uint32_t count) {
    ListedDevice probe;
    if (!FindProbe(library, count, &probe)) {
        return false;
    }
    if (ProbeStatus status = library.Open(probe.name, probe.location, probe.channel, &handle);
        status != kProbeOk) {
        NoteOpenFailure(status);
        return false;
    }
    uint32_t deviceType = 0;
    if (ProbeStatus status = library.GetDeviceType(handle, &deviceType); status != kProbeOk) {
        NoteOpenFailure(status);
        return false;
    }
    if (deviceType != 1) {
        NoteProbeFailure("Error : the probe is not an FT2232H (device type " +
                         std::to_string(deviceType) + ")");
        library.Close(handle);
        return false;
    }
    return true;
}

// Two writes, 50 ms then 16 ms. The 50 ms write is checked, so it is the
// test that the probe takes a latency setting at all; the unchecked 16 ms
// write sets the value that stays (the FT2232H's default: a short answer not
// pushed by a flush waits at most this long). Why the sequence passes through
// 50 ms was never recorded; it is kept call for call so the probe sees the
// set-up it has always seen.
bool CWexelDriver::SetUpLatencyTimer() {
    uint8_t latency = 0;
    if (library.GetLatencyTimer(handle, &latency) != kProbeOk) {
        return false;
    }
    if (library.SetLatencyTimer(handle, 50) != kProbeOk) {
        return false;
    }
    library.GetLatencyTimer(handle, &latency);
    library.SetLatencyTimer(handle, 16);
    return library.GetLatencyTimer(handle, &latency) == kProbeOk;
}

bool CWexelDriver::SetUpClock() {
    uint32_t hz = 0;
    if (library.GetClockFrequency(0, &hz) != kProbeOk) {
        return false;
    }
    if (library.DisableDivideBy5(handle) != kProbeOk) {
        return false;
    }
    library.GetClockFrequency(0, &hz);
    if (library.SetClock(handle, 0, &hz) != kProbeOk) {
        return false;
    }
    lastFrequency_ = hz;
    library.DisableAdaptiveClocking(handle);
    if (library.SetClock(handle, 1, &hz) != kProbeOk) {
        return false;
    }
    lastFrequency_ = hz;
    library.SetLoopback(handle, 0);
    library.DisableThreePhaseClocking(handle);
    return true;
}

// Spare pins: error LED off (pin 3 high), pin 1 high, pin 2 high, probe
// open (pin 4 low), low pin 2 low. Failures are recorded, not fatal.
void CWexelDriver::SetUpSparePins() {
    highPins[2].level = 1;
    WriteHighPins();
    highPins[0].level = 1;
    WriteHighPins();
    RaiseHighPin2();
    highPins[3].level = 0;
    WriteHighPins();
    DriveLowPin2(true);
}

bool CWexelDriver::CloseProbe() {
    PinPair low[4];
    FillLowBlock(low, false);
    WriteLowPins(low);
    highPins[3].level = 1;
    WriteHighPins();
    return library.Close(handle) == kProbeOk;
}

bool CWexelDriver::ReadIdCode(uint32_t* id) {
    const uint8_t idcode = 0x0A;
    if (library.Scan(handle, kInstructionRegister, 8, &idcode, 1, kEndTestLogicReset) != kProbeOk) {
        return false;
    }
    if (library.Scan(handle, kInstructionRegister, 4, &idcode, 1, kEndRunTestIdle) != kProbeOk) {
        return false;
    }
    uint8_t tdo[8] = {};
    uint32_t returned = 0;
    std::vector<uint8_t> readBuffer(kMaxScanBytes, 0);
    if (library.ReadScan(handle, kDataRegister, 32, readBuffer.data(), &returned,
                         kEndRunTestIdle) != kProbeOk) {
        return false;
    }
    std::memcpy(tdo, readBuffer.data(), 4);
    *id =
        uint32_t(tdo[0]) | uint32_t(tdo[1]) << 8 | uint32_t(tdo[2]) << 16 | uint32_t(tdo[3]) << 24;
    return true;
}

uint32_t CWexelDriver::SetClockDivisor(uint32_t n) {
    uint32_t hz = 0;
    ProbeStatus status = library.SetClock(handle, n, &hz);
    if (status == kProbeOk) {
        lastFrequency_ = hz;
    } else {
        // The clock stays where it was: report the frequency last set.
        RecordStatusText(status);
        hz = lastFrequency_;
    }
    OutPrintf("Jtag Frequency : %u kHz\n", hz / 1000);
    return hz;
}

bool CWexelDriver::SetClockDivisorQuietly(uint32_t n) {
    uint32_t hz = 0;
    ProbeStatus status = library.SetClock(handle, n, &hz);
    if (status != kProbeOk) {
        RecordStatusText(status);
        return false;
    }
    lastFrequency_ = hz;
    return true;
}

bool CWexelDriver::DriveHighPin1(bool asserted) {
    highPins[0].level = asserted ? 0 : 1;
    return WriteHighPins();
}

bool CWexelDriver::RaiseHighPin2() {
    highPins[1].level = 1;
    return WriteHighPins();
}

bool CWexelDriver::DriveLowPin2(bool asserted) {
    PinPair low[4];
    FillLowBlock(low, asserted);
    return WriteLowPins(low);
}
