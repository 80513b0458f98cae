// TraceProbeLibrary: passes every call to another ProbeLibrary and writes one
// line per call to a file when the call returns (WEXEL_TRACE). Scans:
//
//   scan IR 8 tdi=0a end=TLR -> 0
//   read DR 32 end=RTI -> 0 tdo=e1b73200
//   writeread DR 57 tdi=07ff000000000000 end=RTI -> 0 tdo=...
//   queue DR 88 tdi=... end=RTI -> 0
//   queue-writeread DR 71 tdi=... end=RTI -> 0
//   run-queue -> 0 tdo=...
//   flush -> 4                     (only a failing flush: held-back scans did not go out)
//
// A JTAG chain with other devices on it: the scans stay those of the chip
// alone, as the protocol makes them, and one line says how the library pads
// every later scan for the others (ones into their instruction registers,
// one bypass bit each in a data scan; "before" is nearer TDO):
//   detect-chain -> 0 devices=3 ir-bits=18 capture=414000 ids=1234567f,0032b7e1,4ba00477
//   chain-padding ir=6+4 dr=1+1 ir-length=8 capture=1 -> 0
//   chain-padding none -> 0        (whole-chain scans: scan_chain, svf)
//   idle-clocks 100 -> 0           (TCK with the TAP held where it is)
//   move-tap 5 tms=1f end=TLR -> 0 (TMS bits, bit 0 first)
//
// Other calls: operation name, arguments, "->", status, then results, e.g.
//   count-devices -> 0 count=2
//   device-info 0 -> 0 name="Wexel JTAG A" location=257 channel="A" type=1
//   open "Wexel JTAG A" 257 "A" -> 0 handle=1
//   pins low=0f/0d high=- -> 0          (direction/level masks, pin 1 = bit 0)
// Results appear only on status 0. Hex is lower case, byte 0 first. The handle
// is left out of per-handle calls; there is one probe.
#pragma once

#include <cstdio>
#include <string>

#include "probe/probe_library.h"

class TraceProbeLibrary : public ProbeLibrary {
public:
    // out stays owned by the caller and must outlive this object. When a
    // line cannot be written, standard error says so once, naming the trace
    // as label, and the trace stops; the calls go on as before.
    TraceProbeLibrary(ProbeLibrary& inner, std::FILE* out, std::string label = "trace");

    ProbeStatus CountDevices(uint32_t* count) override;
    ProbeStatus GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize, uint32_t* location,
                              char* channel, uint32_t channelSize, uint32_t* type) override;
    ProbeStatus GetDeviceSerial(uint32_t index, char* serial, uint32_t serialSize) override;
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
    ProbeStatus Flush(ProbeHandle handle) override;

    ProbeStatus DetectChain(ProbeHandle handle, ChainScan* scan) override;
    ProbeStatus SetChainPadding(ProbeHandle handle, const ChainPadding& padding) override;
    ProbeStatus IdleClocks(ProbeHandle handle, uint32_t clocks) override;
    ProbeStatus MoveTap(ProbeHandle handle, uint32_t count, uint32_t tms,
                        uint32_t endState) override;

    ProbeStatus GetErrorText(const char* language, ProbeStatus status, char* buf,
                             uint32_t bufSize) override;

private:
    // Writes line + "\n" and flushes.
    void Emit(const std::string& line);
    // The end of every traced call: appends " -> status" to line and, on
    // status 0, what appendResults(line) adds (the call's results, which are
    // undefined on failure); writes the line and returns the status.
    template <typename Results>
    ProbeStatus Log(std::string line, ProbeStatus status, Results&& appendResults);
    ProbeStatus Log(std::string line, ProbeStatus status);

    ProbeLibrary& inner_;
    std::FILE* out_;
    std::string label_;
    bool failed_ = false;
};
