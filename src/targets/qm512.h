// qm512: a system-on-chip on the second-generation debug port, its SPI flash
// behind the controller at 0x30000000 (which hands out the ID's last two
// bytes swapped). Step and Resume first move the processor off an
// instruction breakpoint it is stopped at.
#pragma once

#include <memory>

#include "chips/chip_table.h"
#include "jtag/jtag_v2.h"
#include "targets/gen2_target.h"

class CTarget_QM512 : public CGen2Target<CJtag_v2, CTargetBase> {
public:
    explicit CTarget_QM512(ProbeLibrary& library,
                           const ChipDescription& chip = ChipOfCode(ChipCode::kQm512));

    bool Step() override;
    bool Resume() override;

private:
    bool SkipBreakpointAtPc();
};

std::unique_ptr<CTargetBase> MakeTarget_QM512(ProbeLibrary& library);
