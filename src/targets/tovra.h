// tovra: a 32-bit microcontroller on the first-generation debug port, with a
// parallel NOR flash at bus address 0 programmed through queued unlock-command
// sequences, and a PLL brought up by SystemInit.
#pragma once

#include <cstdint>
#include <memory>

#include "chips/chip_table.h"
#include "jtag/jtag_v1.h"
#include "targets/target_base.h"

class CTarget_Tovra : public CTargetBase, public CJtag_v1 {
public:
    explicit CTarget_Tovra(ProbeLibrary& library,
                           const ChipDescription& chip = ChipOfCode(ChipCode::kTovra));

    // The protocol part (the target's probe).
    CJtag_v1& probe() { return *this; }

    bool Open() override;
    bool Close() override;
    uint32_t SetJtagSpeed(uint32_t divisor) override;
    bool SystemInit() override;
    bool FlashInit() override;
    bool FlashEraseAll() override;
    bool FlashEraseSectors(uint32_t first, uint32_t count) override;
    bool FlashWrite(uint32_t address, const uint8_t* data, uint32_t bytes) override;
    bool FlashRead(uint32_t address, uint8_t* buffer, uint32_t bytes) override;

    CWexelDriver* ProbeConnection() override { return this; }

    bool InitDebugPort() override { return SelectDebugPort(); }
    bool ExitDebugMode() override { return ExitDebug(); }
    bool EnterDebugMode() override { return EnterDebug(); }
    bool Reset() override;

    bool ReadBytes(uint32_t address, uint8_t* buffer, uint32_t count) override {
        return ReadBytesChunked(address, buffer, count);
    }
    bool ReadWords(uint32_t address, uint32_t* buffer, uint32_t count) override {
        return ReadWordsChunked(address, buffer, count);
    }
    bool WriteBytes(uint32_t address, const uint8_t* data, uint32_t count) override {
        return FastWriteBytes(address, data, count);
    }
    bool WriteWords(uint32_t address, const uint32_t* data, uint32_t count) override {
        return FastWriteWords(address, data, count);
    }

    bool SetDataBreakpoint(uint32_t address, bool set, uint8_t mask) override {
        return ConfigureDataBreakpoint(address, set, mask);
    }
    bool SetInstructionBreakpoint(uint32_t address, bool set) override {
        return ConfigureInstructionBreakpoint(address, set);
    }
    bool ReadRegister(uint32_t first, uint32_t* buffer, uint32_t count) override {
        return ReadDebugRegistersChunked(first, buffer, count);
    }
    bool WriteRegister(uint32_t number, uint32_t value) override {
        return WriteDebugRegister(number, value);
    }
    bool ProcReadBytes(uint32_t address, uint8_t* buffer, uint32_t count) override {
        return DebugBusReadBytes(address, buffer, count);
    }
    bool ProcReadHalfWords(uint32_t address, uint16_t* buffer, uint32_t count) override {
        return DebugBusReadHalfWords(address, buffer, count);
    }
    bool ProcReadWords(uint32_t address, uint32_t* buffer, uint32_t count) override {
        return DebugBusReadWords(address, buffer, count);
    }

    bool Step() override;
    bool Halt() override { return HaltCore(); }
    bool Resume() override;
    bool WaitForHalt() override { return WaitHalted(); }
    bool IsAtBreakpoint() override;
    // One read of the debug status: halted for any reason (a breakpoint, a
    // watched access, a halt instruction, the halt command).
    bool PollHalted(bool* halted) override;
    bool ReadHaltCause(HaltCause* cause) override;

    // The 16-bit autoselect ID, read through one queue run.
    uint16_t ReadParallelFlashId();
    // Before Step and Resume: when the processor stands on an enabled
    // breakpoint, tells the debug unit to pass that slot once.
    bool SkipBreakpointAtPc();

    // Set when FlashInit has succeeded; FlashInit then returns at once.
    bool flashReady = false;

    // Ready polling after an erase: reads of bit 7 this far apart, at most
    // this many. 1500 x 100 ms is well past the minute a chip erase of the
    // slowest of these chips takes.
    uint32_t erasePollLimit = 1500;
    uint32_t erasePollIntervalMs = 100;

private:
    bool WaitEraseDone(uint32_t address);
    void ResetToReadMode();
};

std::unique_ptr<CTargetBase> MakeTarget_Tovra(ProbeLibrary& library);
