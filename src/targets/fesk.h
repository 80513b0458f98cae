// fesk: an ultra-low-power sensor-network chip on the second-generation debug
// port, its SPI flash behind the controller at 0x30000000 (which hands out
// the ID's last two bytes swapped).
#pragma once

#include <memory>

#include "chips/chip_table.h"
#include "jtag/jtag_v2.h"
#include "targets/gen2_target.h"

class CTarget_fesk : public CGen2Target<CJtag_v2, CTargetBase> {
public:
    explicit CTarget_fesk(ProbeLibrary& library,
                          const ChipDescription& chip = ChipOfCode(ChipCode::kFesk));

    // Always false here: a debugger continue never steps first on this chip.
    bool IsAtBreakpoint() override { return false; }
};

std::unique_ptr<CTargetBase> MakeTarget_fesk(ProbeLibrary& library);
