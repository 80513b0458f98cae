// The probe library: every operation the rest of the program needs from the
// USB JTAG probe. Each returns a 32-bit status, 0 for success. Implemented on
// the FT2232H's MPSSE engine (probe/mpsse), wrapped by the call trace
// (probe/trace_library.h).
#pragma once

#include <cstdint>

using ProbeStatus = uint32_t;
using ProbeHandle = uint32_t;

// Our own non-zero statuses; ProbeErrorText() gives their English texts.
enum : ProbeStatus {
    kProbeOk = 0,
    kProbeInvalidHandle = 1,     // handle unknown or already closed
    kProbeDeviceNotFound = 2,    // no such device (index, name, location, channel)
    kProbeDeviceNotOpened = 3,   // USB open failed
    kProbeIoError = 4,           // a USB transfer failed or timed out
    kProbeInvalidParameter = 5,  // argument out of range (bit count, buffer size, ...)
    kProbeBufferTooSmall = 6,    // a caller's buffer cannot hold the answer
    kProbeEngineError = 7,       // the MPSSE engine answered something unexpected
    kProbeNoPermission = 8,      // the operating system refused access to the USB device
    kProbeQueueOverflow = 9,     // queued scans exceed the 65536-byte limits
    kProbeInterrupted = 10,      // Ctrl-C: no further scans for this command
    kProbeNoDriver = 11,         // the platform's USB driver for the probe is not installed
};

// Register select of the scan operations.
enum : uint32_t { kDataRegister = 0, kInstructionRegister = 1 };
// End states of the scan operations.
enum : uint32_t { kEndTestLogicReset = 1, kEndRunTestIdle = 2 };

// Scan data buffers hold at most this many bytes; read buffers handed to the
// library must have room for this many.
constexpr uint32_t kMaxScanBytes = 65536;

// One spare pin: direction 1 = output, level 1 = high (32-bit booleans).
struct PinPair {
    uint32_t direction;
    uint32_t level;
};

class ProbeLibrary {
public:
    virtual ~ProbeLibrary() = default;

    // Device list. name/channel are NUL-terminated into buffers of the given size.
    virtual ProbeStatus CountDevices(uint32_t* count) = 0;
    virtual ProbeStatus GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize,
                                      uint32_t* location, char* channel, uint32_t channelSize,
                                      uint32_t* type) = 0;
    // Our addition: the USB serial number of the entry at index of the list
    // the last CountDevices made, NUL-terminated into serial; empty where the
    // library cannot tell (the vendor's DLL lists none).
    virtual ProbeStatus GetDeviceSerial(uint32_t /*index*/, char* serial, uint32_t serialSize) {
        if (serial == nullptr || serialSize == 0) {
            return kProbeInvalidParameter;
        }
        serial[0] = '\0';
        return kProbeOk;
    }
    virtual ProbeStatus Open(const char* name, uint32_t location, const char* channel,
                             ProbeHandle* handle) = 0;
    virtual ProbeStatus GetDeviceType(ProbeHandle handle, uint32_t* type) = 0;
    virtual ProbeStatus Close(ProbeHandle handle) = 0;
    // Puts the chip into MPSSE mode with the given divisor and the TAP into
    // Test-Logic-Reset, then Run-Test/Idle.
    virtual ProbeStatus Initialise(ProbeHandle handle, uint32_t divisor) = 0;
    virtual ProbeStatus SetLatencyTimer(ProbeHandle handle, uint8_t ms) = 0;
    virtual ProbeStatus GetLatencyTimer(ProbeHandle handle, uint8_t* ms) = 0;

    // Clock. TCK = 30 MHz / (divisor + 1).
    virtual ProbeStatus GetClockFrequency(uint32_t divisor, uint32_t* hz) = 0;
    virtual ProbeStatus DisableDivideBy5(ProbeHandle handle) = 0;           // MPSSE 0x8A
    virtual ProbeStatus DisableAdaptiveClocking(ProbeHandle handle) = 0;    // MPSSE 0x97
    virtual ProbeStatus DisableThreePhaseClocking(ProbeHandle handle) = 0;  // MPSSE 0x8D
    virtual ProbeStatus SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) = 0;
    virtual ProbeStatus SetLoopback(ProbeHandle handle, uint32_t on) = 0;

    // Spare pins: low block 4 pairs (GPIOL0-3), high block 8 pairs (GPIOH0-7).
    // A block whose control flag is 0 is left alone and may be null.
    virtual ProbeStatus SetGpioPins(ProbeHandle handle, uint32_t controlLow, const PinPair low[4],
                                    uint32_t controlHigh, const PinPair high[8]) = 0;

    // Scans. Bit 0 of byte 0 is shifted first; TDO comes back in the same
    // order, (bits + 7) / 8 bytes. reg: kDataRegister / kInstructionRegister.
    virtual ProbeStatus Scan(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                             uint32_t bytes, uint32_t endState) = 0;
    virtual ProbeStatus ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits, uint8_t* tdo,
                                 uint32_t* bytesReturned, uint32_t endState) = 0;
    virtual ProbeStatus WriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                      const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                      uint32_t* bytesReturned, uint32_t endState) = 0;
    // Queued scans run, in order, at RunQueue. The TDO of each queued
    // write-read scan is returned there, padded to whole bytes, in queue order.
    virtual ProbeStatus QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                  const uint8_t* tdi, uint32_t bytes, uint32_t endState) = 0;
    virtual ProbeStatus QueueWriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                           const uint8_t* tdi, uint32_t bytes,
                                           uint32_t endState) = 0;
    virtual ProbeStatus RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) = 0;
    // A library may keep write-only scans (and queue runs without reads)
    // back and send them together; every call that returns data, changes the
    // pins or the clock, or closes sends them first. Flush sends them now and
    // reports a transfer failure of any of them. A library that sends every
    // scan at once has nothing to do here.
    virtual ProbeStatus Flush(ProbeHandle /*handle*/) { return kProbeOk; }

    // English text of a status, NUL-terminated into buf.
    virtual ProbeStatus GetErrorText(const char* language, ProbeStatus status, char* buf,
                                     uint32_t bufSize) = 0;
};

// Text of one of our own statuses (never null).
const char* ProbeErrorText(ProbeStatus status);
