#include "shell/probe_choice.h"

#include <cstdio>

#include "probe/probe_library.h"

namespace {

// Placeholder until the probe stack lands: no device is ever found.
class NoProbeLibrary : public ProbeLibrary {
public:
    ProbeStatus CountDevices(uint32_t* count) override {
        *count = 0;
        return kProbeOk;
    }
    ProbeStatus GetDeviceInfo(uint32_t, char*, uint32_t, uint32_t*, char*, uint32_t,
                              uint32_t*) override {
        return kProbeDeviceNotFound;
    }
    ProbeStatus Open(const char*, uint32_t, const char*, ProbeHandle*) override {
        return kProbeDeviceNotFound;
    }
    ProbeStatus GetDeviceType(ProbeHandle, uint32_t*) override { return kProbeInvalidHandle; }
    ProbeStatus Close(ProbeHandle) override { return kProbeInvalidHandle; }
    ProbeStatus Initialise(ProbeHandle, uint32_t) override { return kProbeInvalidHandle; }
    ProbeStatus SetLatencyTimer(ProbeHandle, uint8_t) override { return kProbeInvalidHandle; }
    ProbeStatus GetLatencyTimer(ProbeHandle, uint8_t*) override { return kProbeInvalidHandle; }
    ProbeStatus GetClockFrequency(uint32_t, uint32_t*) override { return kProbeInvalidHandle; }
    ProbeStatus DisableDivideBy5(ProbeHandle) override { return kProbeInvalidHandle; }
    ProbeStatus DisableAdaptiveClocking(ProbeHandle) override { return kProbeInvalidHandle; }
    ProbeStatus DisableThreePhaseClocking(ProbeHandle) override { return kProbeInvalidHandle; }
    ProbeStatus SetClock(ProbeHandle, uint32_t, uint32_t*) override { return kProbeInvalidHandle; }
    ProbeStatus SetLoopback(ProbeHandle, uint32_t) override { return kProbeInvalidHandle; }
    ProbeStatus SetGpioPins(ProbeHandle, uint32_t, const PinPair*, uint32_t,
                            const PinPair*) override {
        return kProbeInvalidHandle;
    }
    ProbeStatus Scan(ProbeHandle, uint32_t, uint32_t, const uint8_t*, uint32_t,
                     uint32_t) override {
        return kProbeInvalidHandle;
    }
    ProbeStatus ReadScan(ProbeHandle, uint32_t, uint32_t, uint8_t*, uint32_t*, uint32_t) override {
        return kProbeInvalidHandle;
    }
    ProbeStatus WriteReadScan(ProbeHandle, uint32_t, uint32_t, const uint8_t*, uint32_t, uint8_t*,
                              uint32_t*, uint32_t) override {
        return kProbeInvalidHandle;
    }
    ProbeStatus QueueScan(ProbeHandle, uint32_t, uint32_t, const uint8_t*, uint32_t,
                          uint32_t) override {
        return kProbeInvalidHandle;
    }
    ProbeStatus QueueWriteReadScan(ProbeHandle, uint32_t, uint32_t, const uint8_t*, uint32_t,
                                   uint32_t) override {
        return kProbeInvalidHandle;
    }
    ProbeStatus RunQueue(ProbeHandle, uint8_t*, uint32_t*) override { return kProbeInvalidHandle; }
    ProbeStatus GetErrorText(const char*, ProbeStatus status, char* buf, uint32_t size) override {
        if (size > 0) {
            std::snprintf(buf, size, "%s", ProbeErrorText(status));
        }
        return kProbeOk;
    }
};

}  // namespace

std::unique_ptr<ProbeLibrary> ChooseProbe(std::string*) {
    return std::make_unique<NoProbeLibrary>();
}
