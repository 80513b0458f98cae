// InterruptibleProbeLibrary: passes every call to another ProbeLibrary, but
// once Ctrl-C was pressed it refuses new scans with kProbeInterrupted, so
// that every loop of the protocol and target code (block transfers, flash
// batches, ready and halt polls) stops at its next scan and fails as on any
// probe failure. A batch of queued scans already begun is let through to its
// run: the queue is never left half filled, and every scan ends in a stable
// TAP state, so the next command finds the probe consistent.
#pragma once

#include "probe/probe_library.h"

class InterruptibleProbeLibrary : public ProbeLibrary {
public:
    explicit InterruptibleProbeLibrary(ProbeLibrary& inner) : inner_(inner) {}

    ProbeStatus CountDevices(uint32_t* count) override { return inner_.CountDevices(count); }
    ProbeStatus GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize, uint32_t* location,
                              char* channel, uint32_t channelSize, uint32_t* type) override {
        return inner_.GetDeviceInfo(index, name, nameSize, location, channel, channelSize, type);
    }
    ProbeStatus GetDeviceSerial(uint32_t index, char* serial, uint32_t serialSize) override {
        return inner_.GetDeviceSerial(index, serial, serialSize);
    }
    ProbeStatus Open(const char* name, uint32_t location, const char* channel,
                     ProbeHandle* handle) override {
        return inner_.Open(name, location, channel, handle);
    }
    ProbeStatus GetDeviceType(ProbeHandle handle, uint32_t* type) override {
        return inner_.GetDeviceType(handle, type);
    }
    ProbeStatus Close(ProbeHandle handle) override { return inner_.Close(handle); }
    ProbeStatus Initialise(ProbeHandle handle, uint32_t divisor) override {
        return inner_.Initialise(handle, divisor);
    }
    ProbeStatus SetLatencyTimer(ProbeHandle handle, uint8_t ms) override {
        return inner_.SetLatencyTimer(handle, ms);
    }
    ProbeStatus GetLatencyTimer(ProbeHandle handle, uint8_t* ms) override {
        return inner_.GetLatencyTimer(handle, ms);
    }
    ProbeStatus GetClockFrequency(uint32_t divisor, uint32_t* hz) override {
        return inner_.GetClockFrequency(divisor, hz);
    }
    ProbeStatus DisableDivideBy5(ProbeHandle handle) override {
        return inner_.DisableDivideBy5(handle);
    }
    ProbeStatus DisableAdaptiveClocking(ProbeHandle handle) override {
        return inner_.DisableAdaptiveClocking(handle);
    }
    ProbeStatus DisableThreePhaseClocking(ProbeHandle handle) override {
        return inner_.DisableThreePhaseClocking(handle);
    }
    ProbeStatus SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) override {
        return inner_.SetClock(handle, divisor, hz);
    }
    ProbeStatus SetLoopback(ProbeHandle handle, uint32_t on) override {
        return inner_.SetLoopback(handle, on);
    }
    ProbeStatus SetGpioPins(ProbeHandle handle, uint32_t controlLow, const PinPair low[4],
                            uint32_t controlHigh, const PinPair high[8]) override {
        return inner_.SetGpioPins(handle, controlLow, low, controlHigh, high);
    }
    ProbeStatus GetErrorText(const char* language, ProbeStatus status, char* buf,
                             uint32_t bufSize) override;

    ProbeStatus Scan(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                     uint32_t bytes, uint32_t endState) override;
    ProbeStatus ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits, uint8_t* tdo,
                         uint32_t* bytesReturned, uint32_t endState) override;
    ProbeStatus WriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                              uint32_t bytes, uint8_t* tdo, uint32_t* bytesReturned,
                              uint32_t endState) override;
    ProbeStatus QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                          uint32_t bytes, uint32_t endState) override;
    ProbeStatus QueueWriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                   const uint8_t* tdi, uint32_t bytes, uint32_t endState) override;
    ProbeStatus RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) override;
    // Never refused: what was accepted before Ctrl-C still reaches the probe.
    ProbeStatus Flush(ProbeHandle handle) override { return inner_.Flush(handle); }

    ProbeStatus DetectChain(ProbeHandle handle, ChainScan* scan) override;
    ProbeStatus SetChainPadding(ProbeHandle handle, const ChainPadding& padding) override {
        return inner_.SetChainPadding(handle, padding);
    }
    ProbeStatus IdleClocks(ProbeHandle handle, uint32_t clocks) override;
    ProbeStatus MoveTap(ProbeHandle handle, uint32_t count, uint32_t tms,
                        uint32_t endState) override;

private:
    // True when a new scan may not start: Ctrl-C, and no batch under way.
    bool Refused() const;

    ProbeLibrary& inner_;
    uint32_t queued_ = 0;  // scans queued since the last run
};
