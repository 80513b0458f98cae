// CTargetBase: the one interface every command and the GDB server use to reach
// a board. Each concrete target combines it with one debug-protocol class.
// Every default body does nothing, touches no probe and returns false (0),
// except PollHalted's (see there).
//
// The numbers after the operations are their slots. The order is fixed, and
// the chip code and its notes name operations by slot ("the pass-throughs of
// slots 9-33", which chip overrides which slot), so a reader can go from a
// slot number to its operation here. Add a new operation after slot 33, never
// between, so that no number changes meaning.
#pragma once

#include <cstdint>
#include <string>

#include "chips/chip_table.h"
#include "chips/flash_parts.h"

class CWexelDriver;

// Why a halted processor stopped, as its debug status says (slot 35).
enum class HaltCause {
    kHalted,              // the halt command, a step, or a reason the status does not give
    kSoftwareBreakpoint,  // the halt instruction
    kHardwareBreakpoint,  // an instruction breakpoint slot
    kWatchpoint,          // after a load or store that a data breakpoint slot watches
    kFault,               // an instruction fetch or a data access the bus refused
};

class CTargetBase {
public:
    CTargetBase() = default;
    virtual ~CTargetBase() = default;
    CTargetBase(const CTargetBase&) = delete;
    CTargetBase& operator=(const CTargetBase&) = delete;

    virtual bool Open() { return false; }                                                     // 0
    virtual bool Close() { return false; }                                                    // 1
    virtual uint32_t SetJtagSpeed(uint32_t /*divisor*/) { return 0; }                         // 2
    virtual bool SystemInit() { return false; }                                               // 3
    virtual bool FlashInit() { return false; }                                                // 4
    virtual bool FlashEraseAll() { return false; }                                            // 5
    virtual bool FlashEraseSectors(uint32_t /*first*/, uint32_t /*count*/) { return false; }  // 6
    virtual bool FlashWrite(uint32_t /*address*/, const uint8_t* /*data*/, uint32_t /*bytes*/) {
        return false;
    }  // 7
    virtual bool FlashRead(uint32_t /*address*/, uint8_t* /*buffer*/, uint32_t /*bytes*/) {
        return false;
    }                                                // 8
    virtual bool InitDebugPort() { return false; }   // 9
    virtual bool ExitDebugMode() { return false; }   // 10
    virtual bool EnterDebugMode() { return false; }  // 11
    virtual bool Reset() { return false; }           // 12
    virtual bool ReadBytes(uint32_t /*address*/, uint8_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }  // 13
    virtual bool ReadHalfWords(uint32_t /*address*/, uint16_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }  // 14
    virtual bool ReadWords(uint32_t /*address*/, uint32_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }  // 15
    virtual bool WriteBytes(uint32_t /*address*/, const uint8_t* /*data*/, uint32_t /*count*/) {
        return false;
    }  // 16
    virtual bool WriteHalfWords(uint32_t /*address*/, const uint16_t* /*data*/,
                                uint32_t /*count*/) {
        return false;
    }  // 17
    virtual bool WriteWords(uint32_t /*address*/, const uint32_t* /*data*/, uint32_t /*count*/) {
        return false;
    }  // 18
    virtual bool SetDataBreakpoint(uint32_t /*address*/, bool /*set*/, uint8_t /*mask*/) {
        return false;
    }  // 19
    virtual bool SetInstructionBreakpoint(uint32_t /*address*/, bool /*set*/) {
        return false;
    }  // 20
    virtual bool ReadRegister(uint32_t /*first*/, uint32_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }                                                                                      // 21
    virtual bool WriteRegister(uint32_t /*number*/, uint32_t /*value*/) { return false; }  // 22
    virtual bool ProcReadBytes(uint32_t /*address*/, uint8_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }  // 23
    virtual bool ProcReadHalfWords(uint32_t /*address*/, uint16_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }  // 24
    virtual bool ProcReadWords(uint32_t /*address*/, uint32_t* /*buffer*/, uint32_t /*count*/) {
        return false;
    }  // 25
    virtual bool ProcWriteBytes(uint32_t /*address*/, const uint8_t* /*data*/, uint32_t /*count*/) {
        return false;
    }  // 26
    virtual bool ProcWriteHalfWords(uint32_t /*address*/, const uint16_t* /*data*/,
                                    uint32_t /*count*/) {
        return false;
    }  // 27
    virtual bool ProcWriteWords(uint32_t /*address*/, const uint32_t* /*data*/,
                                uint32_t /*count*/) {
        return false;
    }                                                // 28
    virtual bool Step() { return false; }            // 29
    virtual bool Halt() { return false; }            // 30
    virtual bool Resume() { return false; }          // 31
    virtual bool WaitForHalt() { return false; }     // 32
    virtual bool IsAtBreakpoint() { return false; }  // 33
    // 34, our addition for the debugger's continue: one look at the run
    // state, so that the caller can watch for an interrupt between looks.
    // False when the state cannot be read. The default waits as WaitForHalt
    // does, so a target without a quick look still runs continue to the end.
    virtual bool PollHalted(bool* halted) {
        *halted = WaitForHalt();
        return *halted;
    }
    // 35, our addition for the debugger's stop replies: one read of the debug
    // status of a halted processor, and why it stopped. False when it cannot
    // be read (the default: a target that does not say).
    virtual bool ReadHaltCause(HaltCause* /*cause*/) { return false; }
    // 36, our addition for work on the whole JTAG chain (scan_chain, svf):
    // the probe connection this target talks through, or null.
    virtual CWexelDriver* ProbeConnection() { return nullptr; }

    std::string name;
    std::string description;
    bool programDebugCapable = true;
    uint32_t flashSize = 0;
    uint32_t sectorSize = 0;
    uint32_t blockSize = 0;
    uint32_t targetIdCode = 0;
    // How far the last FlashWrite got: the bytes from the image's start that
    // the probe library took before the first failed queue run (all of them
    // after a pass without one). A pass that fails may still return true, as
    // the read-back judges the flash; this says whether it went all the way.
    uint32_t flashBytesWritten = 0;
    // False for a target without flash (the dummy), whose
    // flash slots keep their defaults; the flash commands say so instead.
    bool hasFlash = true;
    // False for a chip without a reset (the tovra): its Reset only says so,
    // and a debugger's restart cannot start the program over.
    bool hasReset = true;
    // The chip's row (its facts: src/chips/chip_table.h); null in a bare
    // CTargetBase.
    const ChipDescription* chip = nullptr;
    // The part FlashInit identified and where its row came from (flash_info);
    // empty until FlashInit succeeds.
    FlashPart flashPart;
};
