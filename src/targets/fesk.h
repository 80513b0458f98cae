// fesk: an ultra-low-power sensor-network chip on the second-generation debug
// port, its SPI flash behind the controller at 0x30000000.
#pragma once

#include <memory>

#include "jtag/jtag_v2.h"
#include "targets/swapped_id_target.h"

class CTarget_fesk : public CSwappedIdTarget<CJtag_v2, CTargetBase> {
public:
    explicit CTarget_fesk(ProbeLibrary& library);

    bool Open() override;
    bool SystemInit() override;
    // Always false here: a debugger continue never steps first on this chip.
    bool IsAtBreakpoint() override { return false; }
};

std::unique_ptr<CTargetBase> MakeTarget_fesk(ProbeLibrary& library);
