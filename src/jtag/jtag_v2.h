// CJtag_v2: the second-generation debug-port protocol (tovra2, qm512, fesk;
// CJtag_v3 derives from it for kolt and dummy).
//
// After SelectDebugPort every scan is a data-register scan ending in
// Run-Test/Idle: 8-bit commands, debug-unit register frames and bus-access
// ("fast") frames of up to 16 elements. The frames are drawn in jtag_v2.cpp
// beside the code that builds them.
//
// Failures: a non-zero library status goes to ReportStatusError and the
// operation returns false; a protocol refusal (count out of range, a block
// read without acknowledgement, a bus status other than 1) returns false and
// leaves the error text alone. Nothing is retried or undone.
#pragma once

#include <cstdint>
#include <vector>

#include "jtag/breakpoint_slots.h"
#include "probe/wexel_driver.h"

// Debug-unit register indices.
enum : uint32_t {
    kRegBusAddress = 32,
    kRegBusWriteData = 33,
    kRegBusCommand = 34,
    kRegBusReadData = 35,
    kRegBusStatus = 36,
    kRegBreakAddress0 = 240,  // slot i at 240 + i
    kRegBreakMasks0to3 = 251,
    kRegBreakMasks4to7 = 252,
    kRegBreakKinds = 253,    // bit i set: slot i is a data breakpoint
    kRegBreakEnables = 254,  // bit i set: slot i in use
    kRegDebugStatus = 255,
};

// Debug status bits (register 255).
constexpr uint32_t kStatusHalted = 0x4000;
constexpr uint32_t kStatusAtBreakpoint = 0x8;
// Why it halted, beside bit 3: an instruction breakpoint slot, a watched
// load or store (both with bit 3), an instruction fetch or data access the
// bus refused. Bit 3 alone is the halt instruction (a software breakpoint).
constexpr uint32_t kStatusHwBreakpoint = 0x2000;
constexpr uint32_t kStatusWatchpoint = 0x1000;
constexpr uint32_t kStatusFault = 0x2;

// Elements one block frame carries (the count field has 4 bits).
constexpr uint32_t kMaxBlockElements = 16;
// Debug-unit registers 0-255 (an 8-bit index).
constexpr uint32_t kDebugRegisterCount = 256;

// WaitHalted gives up after this many status reads. Each read is one USB round
// trip (at least two 125 us microframes), so on the probe this is 2.5 s or
// more; on the simulated board, whose time is driven by TCK, it is a fixed
// amount of simulated time, so the outcome does not depend on the host's speed.
constexpr uint32_t kHaltPollLimit = 10000;

class CJtag_v2 : public CWexelDriver {
public:
    explicit CJtag_v2(ProbeLibrary& library);

    // Instruction 0x99 into the instruction register.
    bool SelectDebugPort();
    // One 8-bit command each.
    bool EnterDebug();  // 0x00
    bool ExitDebug();   // exitDebugCode: 0x18 here, 0x08 on the third generation
    bool ResetCore();   // 0x01
    bool HaltCore();    // 0x09
    bool ResumeCore();  // 0x19
    bool StepCore();    // 0x05
    // Adds the exit command to the library queue; true when queued.
    bool QueueExitDebug();

    // Debug-unit registers. ReadDebugRegisters takes 1..16 registers per
    // scan; the chunked form any count from 1, 16 per scan.
    bool ReadDebugRegisters(uint32_t first, uint32_t count, uint32_t* out);
    bool ReadDebugRegistersChunked(uint32_t first, uint32_t* out, uint32_t count);
    bool WriteDebugRegister(uint32_t index, uint32_t value);

    // Polls the debug status until the processor reports halted. Gives up
    // after kHaltPollLimit reads with the line "Processor did not halt".
    bool WaitHalted();

    // Bus-access frames. Block reads and FastWriteWords carry 1..16 elements.
    bool FastReadBytes(uint32_t address, uint8_t* out, uint32_t count);
    bool FastReadHalfWords(uint32_t address, uint16_t* out, uint32_t count);
    bool FastReadWords(uint32_t address, uint32_t* out, uint32_t count);
    bool FastWriteBytes(uint32_t address, const uint8_t* data, uint32_t count);
    bool FastWriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count);
    bool FastWriteWord(uint32_t address, uint32_t value);
    bool FastWriteWords(uint32_t address, const uint32_t* data, uint32_t count);

    // Build a single-element write frame into scanBuffer and return its length
    // in bits (64 and 88); nothing is sent. The flash writers queue them.
    uint32_t BuildFastWriteByteFrame(uint32_t address, uint8_t value);
    uint32_t BuildFastWriteWordFrame(uint32_t address, uint32_t value);

    // Queued writes for the flash programmers: add the frame just built in
    // scanBuffer to the library queue, and run the queue. Failures reported.
    bool QueueScanBuffer(uint32_t bits);
    bool RunQueue();

    // Any element count, split into block frames of 16; count 0 succeeds
    // without a scan. A failing chunk ends the transfer; earlier chunks stay.
    bool ReadBytesChunked(uint32_t address, uint8_t* out, uint32_t count);
    bool ReadHalfWordsChunked(uint32_t address, uint16_t* out, uint32_t count);
    bool ReadWordsChunked(uint32_t address, uint32_t* out, uint32_t count);
    bool WriteWordsChunked(uint32_t address, const uint32_t* data, uint32_t count);

    // Bus access through the debug unit's registers 32-36 (processor view).
    bool DebugBusReadBytes(uint32_t address, uint8_t* out, uint32_t count);
    bool DebugBusReadHalfWords(uint32_t address, uint16_t* out, uint32_t count);
    bool DebugBusReadWords(uint32_t address, uint32_t* out, uint32_t count);
    bool DebugBusWriteBytes(uint32_t address, const uint8_t* data, uint32_t count);
    bool DebugBusWriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count);
    bool DebugBusWriteWords(uint32_t address, const uint32_t* data, uint32_t count);

    // Hardware breakpoints in the eight slots of registers 240-254.
    bool ConfigureDataBreakpoint(uint32_t address, bool set, uint8_t mask);
    bool ConfigureInstructionBreakpoint(uint32_t address, bool set);

    // Status of the most recent library call made by this class; lets pollers
    // tell a dead probe from a chip that is still busy.
    ProbeStatus lastStatus = kProbeOk;

    // Sends the write scans the library may still hold; a failure is reported.
    // Every write operation here ends with it; the flash writers call it once
    // after their last queue run.
    bool FlushWrites();

    // Multi-frame block reads and debug-unit bus transfers go through the
    // library's queue, many frames per run, decoded in order afterwards (the
    // same scans, results and messages as one frame at a time). Off: one
    // write-read scan at a time, for comparison.
    bool pipelineReads = true;

protected:
    CJtag_v2(ProbeLibrary& library, uint8_t exitDebugCode);

    // The command that leaves processor debug mode.
    const uint8_t exitDebugCode;

private:
    bool SendCommand(uint8_t code);
    // Write scan / write-read scan of `bits` bits from `tdi`; the reply lands
    // in readBuffer_. A failing status is reported.
    bool Send(const uint8_t* tdi, uint32_t bits);
    bool Exchange(const uint8_t* tdi, uint32_t bits);
    bool CheckStatus(ProbeStatus status);
    // Flushes and returns ok; a flush failure turns ok into false (reported).
    bool Finish(bool ok);
    // Byte frames / block-write frames without the flush.
    bool SendByteFrames(uint32_t address, const uint8_t* data, uint32_t count);
    bool SendBlockWrite(uint32_t address, const uint32_t* data, uint32_t count);
    // Register frames built into f; return the length in bits.
    static uint32_t BuildRegisterRead(uint8_t* f, uint32_t first, uint32_t count);
    static uint32_t BuildRegisterWrite(uint8_t* f, uint32_t index, uint32_t value);
    // Queue calls for the pipelined forms (failures reported) and the run
    // that returns their answers in readBuffer_.
    bool QueueFrame(const uint8_t* tdi, uint32_t bits, bool read);
    bool RunReadQueue();
    void DiscardQueue();
    // The pipelined chunked block read: elements go to store(k, value), in
    // order, as in BlockRead chunk by chunk (storeBeforeAck: a failing chunk's
    // elements before its last are stored first, as FastReadWords does).
    template <typename Store>
    bool PipelinedBlockRead(bool words, uint32_t address, uint32_t count, bool storeBeforeAck,
                            Store&& store);
    template <typename Store>
    bool PipelinedBusRead(uint32_t address, uint32_t size, uint32_t command, uint32_t count,
                          Store&& store);
    template <typename Value>
    bool PipelinedBusWrite(uint32_t address, uint32_t size, uint32_t command, uint32_t count,
                           Value&& value);
    // One block-read frame of bytes or words; elements land in out[k].
    bool BlockRead(bool words, uint32_t address, uint32_t count, uint32_t* out);
    bool DebugBusRead(uint32_t address, uint32_t command, uint32_t* value);
    bool DebugBusWrite(uint32_t address, uint32_t command, uint32_t value);
    template <typename T>
    bool DebugBusReadUnits(uint32_t address, uint32_t command, T* out, uint32_t count);
    template <typename T>
    bool DebugBusWriteUnits(uint32_t address, uint32_t command, const T* data, uint32_t count);
    bool ClearBreakpointAt(uint32_t address, uint32_t enables, uint32_t slotBits);

    // Reusable scratch: frames built here (commands, register frames, block
    // writes) and the TDO of every write-read scan. Both hold kMaxScanBytes.
    std::vector<uint8_t> writeScratch_;
    std::vector<uint8_t> readBuffer_;
    uint32_t blockWords_[kMaxBlockElements] = {};
    BreakpointSlots slots_;
};
