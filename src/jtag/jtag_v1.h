// CJtag_v1: the first-generation debug-port protocol (the tovra
// microcontroller).
//
// The shape of the second generation with other widths: a 4-bit instruction
// selects the debug port, then 5- and 6-bit commands, debug-unit register
// frames and bus-access frames travel as data-register scans ending in
// Run-Test/Idle. Block reads carry up to 15 elements (the 4-bit count field
// holds N itself). The frames are drawn in jtag_v1.cpp beside their builders.
//
// The byte-write frame starts with the bits of 0x4D 0x00; they are put into
// bytes 0 and 1 of scanBuffer at construction, and nothing but the byte
// writes touches scanBuffer afterwards (they fill bytes 2 to 8 only).
//
// Failures are reported in five ways, one per group of operations:
//   SelectDebugPort, ExitDebug, HaltCore, EnterDebug's command, FastWriteWord:
//       false, nothing recorded or printed;
//   ResumeCore, StepCore, ReadDebugRegisters, WriteDebugRegister:
//       ReportStatusError, false;
//   FastReadBytes, FastReadWords: the line "jtag write error", false;
//   FastWriteByte(s), QueueFastWriteByte: errorText "Status Code(%u) - "
//       and the library's text (error pin untouched), false;
//   QueueFastReadByte(s): errorText "Error : Status Code(%u) - " and the
//       library's text, printed on its own line, false.
// Nothing is retried; elements transferred before a failure stay transferred.
#pragma once

#include <cstdint>
#include <vector>

#include "jtag/breakpoint_slots.h"
#include "probe/wexel_driver.h"

// First-generation debug-unit register indices.
enum : uint32_t {
    kV1RegPc = 22,
    kV1RegBusAddress = 32,
    kV1RegBusReadData = 33,
    kV1RegBusCommand = 34,
    kV1RegDebugEnable = 47,     // written with 0x80000000 on entering debug mode
    kV1RegBreakAddress0 = 240,  // slot i at 240 + i
    kV1RegBreakEnables = 249,   // bit i: slot i in use; bit i + 8: skip slot i once
    kV1RegDebugStatus = 250,
    kV1RegBreakMasks0to3 = 251,
    kV1RegBreakMasks4to7 = 252,
    kV1RegBreakKinds = 253,  // bit i set: slot i is a data breakpoint
};

// Debug status (register 250): halted; bits 0-3 say a breakpoint stopped it.
constexpr uint32_t kV1StatusHalted = 0x1000;
constexpr uint32_t kV1StatusBreakBits = 0xF;
// Why it halted: bit 0 a breakpoint (with bit 13: an instruction breakpoint
// slot; without: the halt instruction), bit 1 after a watched access, bit 4
// an instruction fetch the bus refused.
constexpr uint32_t kV1StatusAtBreakpoint = 0x1;
constexpr uint32_t kV1StatusWatchpoint = 0x2;
constexpr uint32_t kV1StatusHwBreakpoint = 0x2000;
constexpr uint32_t kV1StatusFault = 0x10;

// Elements one first-generation block frame or register read carries.
constexpr uint32_t kV1MaxBlockElements = 15;

// Bits of one queued one-byte read's reply (the run pads it to 9 bytes).
constexpr uint32_t kV1OneByteReadBits = 71;

class CJtag_v1 : public CWexelDriver {
public:
    explicit CJtag_v1(ProbeLibrary& library);

    // Instruction 0x9 (4 bits).
    bool SelectDebugPort();
    bool EnterDebug();  // 5-bit 0x00, then register 47 <- 0x80000000
    bool ExitDebug();   // 5-bit 0x18
    bool HaltCore();    // 6-bit 0x29
    bool ResumeCore();  // 6-bit 0x39
    bool StepCore();    // 6-bit 0x25

    // 0..15 registers in one scan; more than 15 fails without a scan.
    bool ReadDebugRegisters(uint32_t first, uint32_t count, uint32_t* out);
    // Any count, 15 per scan.
    bool ReadDebugRegistersChunked(uint32_t first, uint32_t* out, uint32_t count);
    bool WriteDebugRegister(uint32_t index, uint32_t value);

    // Block reads of 1..15 elements.
    bool FastReadBytes(uint32_t address, uint8_t* out, uint32_t count);
    bool FastReadWords(uint32_t address, uint32_t* out, uint32_t count);
    // Any count, 15 per scan; count 0 succeeds without a scan.
    bool ReadBytesChunked(uint32_t address, uint8_t* out, uint32_t count);
    bool ReadWordsChunked(uint32_t address, uint32_t* out, uint32_t count);

    bool FastWriteByte(uint32_t address, uint8_t value);
    bool FastWriteBytes(uint32_t address, const uint8_t* data, uint32_t count);
    bool FastWriteWord(uint32_t address, uint32_t value);
    // FastWriteWord for each word, the address advancing by 4.
    bool FastWriteWords(uint32_t address, const uint32_t* data, uint32_t count);

    // Queued scans for the flash programmer: nothing is sent until RunQueue.
    bool QueueFastWriteByte(uint32_t address, uint8_t value);
    bool QueueFastReadBytes(uint32_t count, uint32_t address);
    bool QueueFastReadByte(uint32_t address);
    // Runs the library queue. The replies of the queued reads land in
    // queueReply(), each starting on a byte boundary, in queue order. Returns
    // the library's status; nothing is recorded or printed.
    ProbeStatus RunQueue();
    const uint8_t* queueReply() const { return readBuffer_.data(); }
    // The data byte of a one-byte block-read reply: TDO bits 63..70.
    static uint8_t OneByteReadData(const uint8_t* reply);

    // Bus reads through the debug unit's registers 32, 34 and 33.
    bool DebugBusReadBytes(uint32_t address, uint8_t* out, uint32_t count);
    bool DebugBusReadHalfWords(uint32_t address, uint16_t* out, uint32_t count);
    bool DebugBusReadWords(uint32_t address, uint32_t* out, uint32_t count);

    // Breakpoint slots in registers 240-253.
    bool ConfigureDataBreakpoint(uint32_t address, bool set, uint8_t mask);
    bool ConfigureInstructionBreakpoint(uint32_t address, bool set);
    // Halted, and an enabled slot holds the program counter.
    bool MatchBreakpointAtPc();
    // Polls until the processor stands halted at a breakpoint; failed reads
    // do not end the wait. Gives up after kV1HaltPollLimit rounds with the
    // line "Processor did not halt".
    bool WaitHalted();

    // Status of the most recent library call made by this class; lets the
    // erase poller tell a dead probe from a chip that is still busy.
    ProbeStatus lastStatus = kProbeOk;

    // Sends the write scans the library may still hold. Every write
    // operation here ends with it; a failure counts as that operation's.
    ProbeStatus FlushWrites();

    // Multi-frame block reads and debug-unit bus reads go through the
    // library's queue, many frames per run, decoded in order (the same scans,
    // results and messages). Off: one write-read scan at a time.
    bool pipelineReads = true;

private:
    static uint32_t BuildRegisterRead(uint8_t* f, uint32_t first, uint32_t count);
    static uint32_t BuildRegisterWrite(uint8_t* f, uint32_t index, uint32_t value);
    bool PipelinedBlockRead(bool words, uint32_t address, uint32_t count, uint8_t* bytes,
                            uint32_t* words32);
    bool PipelinedBusRead(uint32_t address, uint32_t size, uint32_t command, uint32_t count,
                          uint8_t* bytes, uint16_t* halves, uint32_t* words);
    bool Command(uint8_t code, uint32_t bits, bool report);
    // One byte / word write scan, without the flush.
    bool SendByteWrite(uint32_t address, uint8_t value);
    bool SendWordWrite(uint32_t address, uint32_t value);
    // Flushes; a flush failure is recorded as a byte write's.
    bool FinishByteWrites(bool ok);
    bool Exchange(const uint8_t* tdi, uint32_t bits);
    bool BlockRead(bool words, uint32_t address, uint32_t count, uint32_t* out);
    uint32_t BuildByteWrite(uint32_t address, uint8_t value);
    void RecordWriteError(ProbeStatus status);
    bool DebugBusRead(uint32_t address, uint32_t command, uint32_t* value);
    template <typename T>
    bool DebugBusReadUnits(uint32_t address, uint32_t command, T* out, uint32_t count);
    bool ReadOne(uint32_t index, uint32_t* value);
    bool HaltedAtBreakpoint();

    // Frames built here (all but the byte write) and the TDO of every
    // write-read scan and queue run; both kMaxScanBytes long.
    std::vector<uint8_t> writeScratch_;
    std::vector<uint8_t> readBuffer_;
    uint32_t blockWords_[kV1MaxBlockElements] = {};
    BreakpointSlots slots_;
};

// Rounds of WaitHalted (each several register reads, one USB round trip each).
constexpr uint32_t kV1HaltPollLimit = 10000;
