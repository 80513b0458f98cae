// tovra2: a system-on-chip on the second-generation debug port, with its SPI
// flash behind the flash controller at 0x80000000. Everything it does is the
// shared second-generation body, as its chip row sets it up.
#pragma once

#include <memory>

#include "chips/chip_table.h"
#include "jtag/jtag_v2.h"
#include "targets/gen2_target.h"

class CTarget_Tovra2 : public CGen2Target<CTargetBase, CJtag_v2> {
public:
    explicit CTarget_Tovra2(ProbeLibrary& library,
                            const ChipDescription& chip = ChipOfCode(ChipCode::kTovra2));
};

std::unique_ptr<CTargetBase> MakeTarget_Tovra2(ProbeLibrary& library);
