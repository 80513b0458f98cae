// MpsseProbeLibrary: the probe library on an FT2232H's MPSSE engine. Every
// operation becomes MPSSE command bytes on one channel of a UsbLink: the real
// chip through libftdi1 (probe/usb) or the simulated board (sim/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "probe/mpsse/mpsse_batch.h"
#include "probe/probe_library.h"
#include "probe/usb_link.h"

class MpsseProbeLibrary : public ProbeLibrary {
public:
    explicit MpsseProbeLibrary(UsbLink& link);
    ~MpsseProbeLibrary() override;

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

    // The USB layer's text for the last failure (what the user must do), or
    // empty. Statuses alone cannot carry it.
    const std::string& LastUsbError() const { return lastUsbError_; }

    // Command bytes the scan queue of one channel may hold (bounded memory).
    static constexpr size_t kMaxQueueCommandBytes = 1u << 20;
    // Held-back write-only commands are sent once they reach this many bytes,
    // or before a scan or queue run would take them past it: one write, one
    // USB transfer.
    static constexpr size_t kDeferBytes = 64 * 1024;

    // How scans become USB transfers; the JTAG wire is the same either way.
    // deferWrites: write-only scans and read-less queue runs wait in the
    // output buffer (see Flush). joinScans: consecutive scans through
    // Run-Test/Idle share one TMS command. Both on by default; off gives one
    // transfer per call, for comparison.
    struct Tuning {
        bool deferWrites = true;
        bool joinScans = true;
    };
    void SetTuning(const Tuning& tuning);

private:
    struct Channel;

    Channel* Find(ProbeHandle handle);
    ProbeStatus Enumerate(std::vector<UsbDeviceInfo>* devices);
    bool ChipInUse(const UsbDeviceInfo& device) const;
    // Sends the held-back commands followed by bytes (n may be 0).
    ProbeStatus Write(Channel& channel, const uint8_t* bytes, size_t n);
    ProbeStatus SendPending(Channel& channel);
    ProbeStatus IoFailure(Channel& channel, const std::string& err);
    // Puts the engine back into a known state: MPSSE mode reset (which also
    // ends a command cut in two), the bad-command echo, clock and pins as
    // last set, the TAP through Test-Logic-Reset to Run-Test/Idle, and the
    // instruction the host last loaded.
    enum class RestartResult { kDone, kTransferFailed, kNoEcho };
    RestartResult Restart(Channel& channel, uint32_t divisor, std::string* err);
    // Restarts a channel that a failed transfer left out of step, before the
    // next operation puts anything on the wire.
    ProbeStatus InStep(Channel& channel);
    // Keeps the USB cause for LastUsbError and for the command's failure note.
    void NoteUsbError(const std::string& err);
    ProbeStatus RunScan(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                        uint8_t* tdo, uint32_t* bytesReturned, uint32_t endState, bool read);
    ProbeStatus Enqueue(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                        uint32_t bytes, uint32_t endState, bool read);
    // Room for `bytes` more held-back commands (TAP moves, idle clocks) in
    // the channel's output, the TAP in a known state first.
    ProbeStatus PrepareDeferred(Channel& channel, size_t bytes);
    // What was just held back goes out unless writes wait (see Tuning).
    ProbeStatus FinishDeferred(Channel& channel);

    UsbLink& link_;
    std::vector<UsbDeviceInfo> devices_;  // as listed by the last CountDevices
    // Slot h-1 holds handle h; closed handles stay empty and are not reused,
    // so a stale handle never reaches another device.
    std::vector<std::unique_ptr<Channel>> channels_;
    std::string lastUsbError_;
    Tuning tuning_;
};
