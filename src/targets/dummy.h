// dummy: plain bus memory access to whatever chip answers, through the
// second-generation bus frames on a third-generation probe part. Its Open
// checks no ID code; it has no flash, breakpoints, registers or run control
// (those slots keep the CTargetBase defaults and touch no probe).
#pragma once

#include <memory>

#include "chips/chip_table.h"
#include "jtag/jtag_v3.h"
#include "targets/gen2_target.h"

class CTarget_Dummy : public CGen2BusTarget<CJtag_v3, CTargetBase> {
public:
    explicit CTarget_Dummy(ProbeLibrary& library,
                           const ChipDescription& chip = ChipOfCode(ChipCode::kDummy));

    // Records the ID code read in targetIdCode and prints it.
    bool Open() override;
    // CloseProbe only: pin 1 stays as Open left it.
    bool Close() override;
    bool SystemInit() override { return true; }
};

std::unique_ptr<CTargetBase> MakeTarget_Dummy(ProbeLibrary& library);
