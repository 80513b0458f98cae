// kolt: a chip on the third-generation debug port. Its SPI flash sits behind
// the controller at 0xF0000800, which clocks each ID byte through a status
// byte the host waits on; the top 64 KiB of the address space (0xFFFF0000 and
// up) answer only through the processor's debug unit.
#pragma once

#include <memory>

#include "chips/chip_table.h"
#include "jtag/jtag_v3.h"
#include "targets/gen2_target.h"

class CTarget_kolt : public CGen2Target<CJtag_v3, CTargetBase> {
public:
    explicit CTarget_kolt(ProbeLibrary& library,
                          const ChipDescription& chip = ChipOfCode(ChipCode::kKolt));

    bool FlashInit() override;
    bool FlashWrite(uint32_t address, const uint8_t* data, uint32_t bytes) override;

    bool ReadBytes(uint32_t address, uint8_t* buffer, uint32_t count) override;
    bool ReadHalfWords(uint32_t address, uint16_t* buffer, uint32_t count) override;
    bool ReadWords(uint32_t address, uint32_t* buffer, uint32_t count) override;
    bool WriteBytes(uint32_t address, const uint8_t* data, uint32_t count) override;
    bool WriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) override;
    bool WriteWords(uint32_t address, const uint32_t* data, uint32_t count) override;

    // Always false here: a debugger continue never steps first on this chip.
    bool IsAtBreakpoint() override { return false; }

    // WaitControllerStatus gives up after this many zero status bytes.
    static constexpr uint32_t kControllerPollLimit = 20000;

private:
    bool WaitControllerStatus();
    bool ReadIdBytes();
    // Enter debug mode, run the debug-unit access, leave debug mode.
    template <class Access>
    bool ThroughDebugUnit(Access access);
};

std::unique_ptr<CTargetBase> MakeTarget_kolt(ProbeLibrary& library);
