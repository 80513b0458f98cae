// CWexelDriver: the connection to the Wexel probe. Finds the probe among the
// library's devices, opens and initialises it, sets the JTAG clock, drives the
// spare pins, reads the chip's ID code and keeps the text of the last library
// error. The protocol classes (jtag/) derive from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "probe/probe_library.h"

// The JTAG chain as the chip's connection found it (CWexelDriver::
// AttachToChain): what the chain showed, the chip's place and the padding
// every scan gets for the others. One device: no padding.
struct ChainInUse {
    bool found = false;  // false: not looked at (a library that cannot)
    ChainScan scan;
    uint32_t position = 0;
    std::vector<uint32_t> lengths;  // instruction lengths, 0 where not told
    bool stated = false;            // the lengths came from the `chain` command
    ChainPadding padding;
};

class CWexelDriver {
public:
    explicit CWexelDriver(ProbeLibrary& library);

    bool OpenProbe();
    bool CloseProbe();
    bool ReadIdCode(uint32_t* id);
    // Finds the chip on the JTAG chain by its ID code and pads every later
    // scan for the other devices, which stay in BYPASS; a chip alone on the
    // chain changes nothing. anyChip (the dummy, which has no ID code of its
    // own): the chip must be alone. False after noting why (the chain's
    // problem, or "Device ID is not match" and what answered instead).
    bool AttachToChain(uint32_t idcode, bool anyChip);
    // Sets TCK = 30 MHz / (n + 1), prints "Jtag Frequency : <kHz> kHz" and
    // returns the frequency in Hz.
    uint32_t SetClockDivisor(uint32_t n);
    // The same without the line; false after recording a failure.
    bool SetClockDivisorQuietly(uint32_t n);
    // The TCK frequency last set, in Hz (0 before any).
    uint32_t clockHz() const { return lastFrequency_; }
    bool DriveHighPin1(bool asserted);
    bool RaiseHighPin2();
    bool DriveLowPin2(bool asserted);
    void ReportStatusError(ProbeStatus status);

    // Writes the whole high pin block (ordinal 38, high pins only). A failure
    // records the error text (without touching pin 3) and returns false.
    bool WriteHighPins();

    ProbeLibrary& library;
    ProbeHandle handle = 0;
    char errorText[150] = {};
    char libraryText[100] = {};
    PinPair highPins[8];
    // Shared write buffer for bus-access frames and frames that targets queue.
    std::vector<uint8_t> scanBuffer;  // kMaxScanBytes bytes
    uint32_t bytesReturned = 0;
    // Bits of the chip's instruction register (8; the first generation: 4).
    uint32_t instructionBits = 8;
    ChainInUse chain;

protected:
    // Asks the library for status's text into libText and writes
    // "<prefix>Status Code(N) - <text>" into out, both terminated.
    void FormatStatus(const char* prefix, ProbeStatus status, char* libText, size_t libSize,
                      char* out, size_t outSize);
    // Notes a failed open step's status for the command's failure note.
    void NoteOpenFailure(ProbeStatus status);
    // Fills errorText with "Error : Status Code(%u) - " and the library's text.
    void RecordStatusText(ProbeStatus status);
    bool WriteLowPins(const PinPair low[4]);

private:
    // The jobs of OpenProbe: find the probe among `count` listed devices and
    // open it (type 1 only), then the latency timer, the clock and the spare
    // pins.
    bool OpenListedProbe(uint32_t count);
    bool SetUpLatencyTimer();
    bool SetUpClock();
    void SetUpSparePins();

    uint32_t lastFrequency_ = 0;  // last frequency the library reported, 0 before any
};
