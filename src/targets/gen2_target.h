// The parts the second- and third-generation targets share. In both templates
// one of First and Second is CTargetBase, the other the protocol class
// (CJtag_v2 or CJtag_v3); the chip class picks the order its bases are
// declared in, e.g.
//   class CTarget_Tovra2 : public CGen2Target<CTargetBase, CJtag_v2>
//   class CTarget_kolt   : public CGen2Target<CJtag_v3, CTargetBase>
// and so keeps that order of base subobjects.
//
// Why the order is a parameter: each chip's class declares its bases in a
// fixed order (tovra2 the target part first; qm512, fesk, kolt and dummy the
// protocol part first), and that order decides which part is constructed
// first, where each part sits in the object and which is destroyed last. The
// parameter keeps every chip's order with one copy of the shared bodies.
// Nothing here depends on the order: reach the protocol part through probe(),
// never by address arithmetic.
//
// CGen2BusTarget: the probe part and the slots every one of them passes
// straight to the protocol: SetJtagSpeed, the debug-port and mode commands,
// Reset and the bus memory access (slots 2, 9-18). The dummy target stops here.
//
// CGen2Target adds what the SPI-flash targets (tovra2, qm512, fesk, kolt)
// share, each as its chip's row (src/chips/chip_table.h) says: Open with its
// ID check and clock, SystemInit (the row's clock, then the flash init), the
// flash state (flashReady, flashId), the controller init for a port that
// hands out the ID in three reads, block and sector erase at the row's
// controller base, Close, the flash writer and reader and the pass-throughs
// of slots 19-33. A chip class overrides only the slots its chip does
// otherwise.
#pragma once

#include <cstdint>
#include <type_traits>

#include "chips/chip_table.h"
#include "jtag/jtag_v2.h"
#include "targets/run_state.h"
#include "targets/spi_flash.h"
#include "targets/target_base.h"
#include "targets/target_common.h"

template <class First, class Second>
class CGen2BusTarget : public First, public Second {
    static constexpr bool kTargetFirst = std::is_same_v<First, CTargetBase>;
    static_assert(kTargetFirst != std::is_same_v<Second, CTargetBase>,
                  "exactly one base is CTargetBase");

public:
    using Protocol = std::conditional_t<kTargetFirst, Second, First>;
    static_assert(std::is_base_of_v<CJtag_v2, Protocol>, "the other base is a protocol class");

    CGen2BusTarget(ProbeLibrary& library, const ChipDescription& chip) requires kTargetFirst
        : CTargetBase(),
          Protocol(library) {
        DescribeTarget(*this, chip);
    }
    CGen2BusTarget(ProbeLibrary& library, const ChipDescription& chip) requires(!kTargetFirst)
        : Protocol(library), CTargetBase() {
        DescribeTarget(*this, chip);
    }

    // The protocol part (the target's probe).
    Protocol& probe() { return *this; }

    uint32_t SetJtagSpeed(uint32_t divisor) override { return probe().SetClockDivisor(divisor); }
    CWexelDriver* ProbeConnection() override { return &probe(); }

    bool InitDebugPort() override { return probe().SelectDebugPort(); }
    bool ExitDebugMode() override { return probe().ExitDebug(); }
    bool EnterDebugMode() override { return probe().EnterDebug(); }
    bool Reset() override { return probe().ResetCore(); }

    bool ReadBytes(uint32_t address, uint8_t* buffer, uint32_t count) override {
        return probe().ReadBytesChunked(address, buffer, count);
    }
    bool ReadHalfWords(uint32_t address, uint16_t* buffer, uint32_t count) override {
        return probe().ReadHalfWordsChunked(address, buffer, count);
    }
    bool ReadWords(uint32_t address, uint32_t* buffer, uint32_t count) override {
        return probe().ReadWordsChunked(address, buffer, count);
    }
    bool WriteBytes(uint32_t address, const uint8_t* data, uint32_t count) override {
        return probe().FastWriteBytes(address, data, count);
    }
    bool WriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) override {
        return probe().FastWriteHalfWords(address, data, count);
    }
    bool WriteWords(uint32_t address, const uint32_t* data, uint32_t count) override {
        return probe().WriteWordsChunked(address, data, count);
    }
};

template <class First, class Second>
class CGen2Target : public CGen2BusTarget<First, Second> {
    using Bus = CGen2BusTarget<First, Second>;

public:
    using Bus::Bus;
    using Bus::probe;

    bool Open() override { return OpenWithIdCheck(probe(), *this); }
    bool Close() override { return CloseTargetProbe(probe()); }
    // SystemInit B (tovra2, qm512: the faster clock first) or C (fesk, kolt:
    // the clock stays), as the row gives it; then this target's FlashInit.
    bool SystemInit() override {
        if (this->chip->systemInitDivisor != 0) {
            probe().SetClockDivisor(this->chip->systemInitDivisor);
        }
        return this->FlashInit();
    }
    // A controller that answers the ID on its data port in three reads:
    // once, then remembered.
    bool FlashInit() override {
        if (flashReady) {
            return true;
        }
        flashReady = InitSpiFlashController(probe(), *this, this->chip->flashControllerBase,
                                            this->chip->spiIdRead, flashId);
        return flashReady;
    }
    bool FlashEraseAll() override {
        return EraseFlashBlocks(probe(), *this, this->chip->flashControllerBase,
                                this->chip->eraseReadyWaits);
    }
    bool FlashEraseSectors(uint32_t first, uint32_t count) override {
        return EraseFlashSectors(probe(), *this, this->chip->flashControllerBase, first, count,
                                 this->chip->eraseReadyWaits);
    }
    bool FlashWrite(uint32_t address, const uint8_t* data, uint32_t bytes) override {
        return WriteFlashQueued(probe(), address, data, bytes, &this->flashBytesWritten);
    }
    bool FlashRead(uint32_t address, uint8_t* buffer, uint32_t bytes) override {
        return ReadFlash(probe(), *this, address, buffer, bytes);
    }

    bool SetDataBreakpoint(uint32_t address, bool set, uint8_t mask) override {
        return probe().ConfigureDataBreakpoint(address, set, mask);
    }
    bool SetInstructionBreakpoint(uint32_t address, bool set) override {
        return probe().ConfigureInstructionBreakpoint(address, set);
    }
    bool ReadRegister(uint32_t first, uint32_t* buffer, uint32_t count) override {
        return probe().ReadDebugRegistersChunked(first, buffer, count);
    }
    bool WriteRegister(uint32_t number, uint32_t value) override {
        return probe().WriteDebugRegister(number, value);
    }

    bool ProcReadBytes(uint32_t address, uint8_t* buffer, uint32_t count) override {
        return probe().DebugBusReadBytes(address, buffer, count);
    }
    bool ProcReadHalfWords(uint32_t address, uint16_t* buffer, uint32_t count) override {
        return probe().DebugBusReadHalfWords(address, buffer, count);
    }
    bool ProcReadWords(uint32_t address, uint32_t* buffer, uint32_t count) override {
        return probe().DebugBusReadWords(address, buffer, count);
    }
    bool ProcWriteBytes(uint32_t address, const uint8_t* data, uint32_t count) override {
        return probe().DebugBusWriteBytes(address, data, count);
    }
    bool ProcWriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) override {
        return probe().DebugBusWriteHalfWords(address, data, count);
    }
    bool ProcWriteWords(uint32_t address, const uint32_t* data, uint32_t count) override {
        return probe().DebugBusWriteWords(address, data, count);
    }

    bool Step() override { return probe().StepCore() && probe().WaitHalted(); }
    bool Halt() override { return probe().HaltCore(); }
    bool Resume() override { return probe().ResumeCore(); }
    bool WaitForHalt() override { return probe().WaitHalted(); }
    bool IsAtBreakpoint() override {
        uint32_t status = 0;
        if (!probe().ReadDebugRegisters(kRegDebugStatus, 1, &status)) {
            return false;
        }
        return (status & kStatusAtBreakpoint) != 0;
    }
    bool PollHalted(bool* halted) override {
        uint32_t status = 0;
        if (!probe().ReadDebugRegisters(kRegDebugStatus, 1, &status)) {
            return false;
        }
        *halted = (status & kStatusHalted) != 0;
        return true;
    }
    bool ReadHaltCause(HaltCause* cause) override {
        uint32_t status = 0;
        if (!probe().ReadDebugRegisters(kRegDebugStatus, 1, &status)) {
            return false;
        }
        *cause = HaltCauseOf(
            status, {kStatusWatchpoint, kStatusHwBreakpoint, kStatusAtBreakpoint, kStatusFault});
        return true;
    }

    // Set when FlashInit has succeeded; FlashInit then returns at once.
    bool flashReady = false;
    // Manufacturer, memory type and capacity bytes read by FlashInit.
    uint8_t flashId[3] = {};
};
