// FtcjtagLibrary (Windows): the probe library as the vendor's FTCJTAG.dll
// provides it. The DLL exports its operations by ordinal only; each
// ProbeLibrary operation calls the one ordinal that does the same, with the
// same arguments in the same order, and returns its status unchanged.
#pragma once

#include <memory>
#include <string>

#include "probe/probe_library.h"

class FtcjtagLibrary : public ProbeLibrary {
public:
    // Loads FTCJTAG.dll and binds every ordinal; null and a one-line err
    // naming the DLL (and the ordinal) when that fails.
    static std::unique_ptr<FtcjtagLibrary> Load(std::string* err);
    ~FtcjtagLibrary() override;

    ProbeStatus CountDevices(uint32_t* count) override;
    ProbeStatus GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize, uint32_t* location,
                              char* channel, uint32_t channelSize, uint32_t* type) override;
    ProbeStatus Open(const char* name, uint32_t location, const char* channel,
                     ProbeHandle* handle) override;
    ProbeStatus GetDeviceType(ProbeHandle handle, uint32_t* type) override;
    ProbeStatus Close(ProbeHandle handle) override;
    ProbeStatus Initialise(ProbeHandle handle, uint32_t divisor) override;
    ProbeStatus SetLatencyTimer(ProbeHandle handle, uint8_t ms) override;
    ProbeStatus GetLatencyTimer(ProbeHandle handle, uint8_t* ms) override;

    ProbeStatus GetClockFrequency(uint32_t divisor, uint32_t* hz) override;
    ProbeStatus DisableDivideBy5(ProbeHandle handle) override;
    ProbeStatus DisableAdaptiveClocking(ProbeHandle handle) override;
    ProbeStatus DisableThreePhaseClocking(ProbeHandle handle) override;
    ProbeStatus SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) override;
    ProbeStatus SetLoopback(ProbeHandle handle, uint32_t on) override;

    ProbeStatus SetGpioPins(ProbeHandle handle, uint32_t controlLow, const PinPair low[4],
                            uint32_t controlHigh, const PinPair high[8]) override;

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
    // Our addition: the chain read with the DLL's own scans. The DLL cannot
    // pad scans for other devices on the chain: SetChainPadding, IdleClocks
    // and MoveTap keep the defaults (not supported).
    ProbeStatus DetectChain(ProbeHandle handle, ChainScan* scan) override;

    ProbeStatus GetErrorText(const char* language, ProbeStatus status, char* buf,
                             uint32_t bufSize) override;

    struct Entries;  // the bound ordinals

private:
    FtcjtagLibrary(void* module, std::unique_ptr<Entries> entries);

    void* module_;
    std::unique_ptr<Entries> entries_;
};
