// The probe library: every operation the rest of the program needs from the
// USB JTAG probe. Each returns a 32-bit status, 0 for success. Implemented on
// the FT2232H's MPSSE engine (probe/mpsse), wrapped by the call trace
// (probe/trace_library.h).
#pragma once

#include <cstdint>
#include <vector>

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
    kProbeNotSupported = 12,     // an operation of ours this library does not offer
};

// Register select of the scan operations.
enum : uint32_t { kDataRegister = 0, kInstructionRegister = 1 };
// End states of the scan operations. The pause states are our addition for
// whole-chain work (SVF); the vendor's library takes 1 and 2 only.
enum : uint32_t { kEndTestLogicReset = 1, kEndRunTestIdle = 2, kEndPauseDr = 3, kEndPauseIr = 4 };

// How the scans meant for one device of a JTAG chain are widened for the
// others, which stay in BYPASS. Bit 0 is shifted first and ends nearest TDO,
// so "before" is the devices between this one and TDO:
//
//   instruction scan   [irBefore ones][the device's bits][irAfter ones]
//   data scan          [drBefore zeros][the device's bits][drAfter zeros]
//
// and TDO is the device's bits alone, as if it were alone on the chain. An
// instruction scan of another length than irLength is fitted to it: a
// shorter one keeps the low bits Capture-IR loaded (irCapture), as the
// device alone would, a longer one only its last irLength bits.
struct ChainPadding {
    uint32_t irBefore = 0;
    uint32_t irAfter = 0;
    uint32_t drBefore = 0;
    uint32_t drAfter = 0;
    uint32_t irLength = 0;  // 0: instruction scans are not fitted
    uint32_t irCapture = 0;
    bool None() const { return irBefore == 0 && irAfter == 0 && drBefore == 0 && drAfter == 0; }
    bool operator==(const ChainPadding&) const = default;
};

// What a JTAG chain shows (ProbeLibrary::DetectChain), read with scans of
// the whole chain. Devices in TDO order: position 0 nearest the probe's TDO.
struct ChainScan {
    enum class Tdo : uint8_t { kAnswers, kStuckLow, kStuckHigh };
    Tdo tdo = Tdo::kAnswers;
    // From a flush with every device in BYPASS; kMaxChainDevices + 1 means
    // more than kMaxChainDevices.
    uint32_t devices = 0;
    // Instruction bits of the whole chain, and what Capture-IR put in them
    // (bit 0 first, the device nearest TDO first); kMaxChainIrBits + 1 means
    // more than kMaxChainIrBits.
    uint32_t irBits = 0;
    std::vector<uint8_t> irCapture;
    // After Test-Logic-Reset, one per device in TDO order: its ID code, or 0
    // for a device that shifted out a single 0 (BYPASS, no IDCODE). Empty
    // when the bits do not split into `devices` ID codes and bypass bits.
    std::vector<uint32_t> idcodes;
};
constexpr uint32_t kMaxChainDevices = 32;
constexpr uint32_t kMaxChainIrBits = 1024;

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

    // Our additions for JTAG chains. The defaults: a library that cannot.
    //
    // Reads what the whole chain shows (ChainScan): Test-Logic-Reset on the
    // way, every device in BYPASS, then Test-Logic-Reset again, ending in
    // Run-Test/Idle with every device at its reset instruction.
    virtual ProbeStatus DetectChain(ProbeHandle /*handle*/, ChainScan* /*scan*/) {
        return kProbeNotSupported;
    }
    // Pads every later scan for the other devices (None: scans go out as
    // given, to the whole chain).
    virtual ProbeStatus SetChainPadding(ProbeHandle /*handle*/, const ChainPadding& padding) {
        return padding.None() ? kProbeOk : kProbeNotSupported;
    }
    // TCK clocks with TMS holding the TAP in the stable state it is in
    // (Run-Test/Idle, a pause state, Test-Logic-Reset), TDI unchanged.
    virtual ProbeStatus IdleClocks(ProbeHandle /*handle*/, uint32_t /*clocks*/) {
        return kProbeNotSupported;
    }
    // count (1..32) TMS bits, bit 0 first, TDI low, which take the TAP from
    // the state it is in to endState (an end state above).
    virtual ProbeStatus MoveTap(ProbeHandle /*handle*/, uint32_t /*count*/, uint32_t /*tms*/,
                                uint32_t /*endState*/) {
        return kProbeNotSupported;
    }

    // English text of a status, NUL-terminated into buf.
    virtual ProbeStatus GetErrorText(const char* language, ProbeStatus status, char* buf,
                                     uint32_t bufSize) = 0;
};

// Text of one of our own statuses (never null).
const char* ProbeErrorText(ProbeStatus status);
