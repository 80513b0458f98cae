// qm512: a system-on-chip on the second-generation debug port, its SPI flash
// behind the controller at 0x30000000. Step and Resume first move the
// processor off an instruction breakpoint it is stopped at.
#pragma once

#include <memory>

#include "jtag/jtag_v2.h"
#include "targets/swapped_id_target.h"

class CTarget_QM512 : public CSwappedIdTarget<CJtag_v2, CTargetBase> {
public:
    explicit CTarget_QM512(ProbeLibrary& library);

    bool Open() override;
    bool SystemInit() override;
    bool Step() override;
    bool Resume() override;

private:
    bool SkipBreakpointAtPc();
};

std::unique_ptr<CTargetBase> MakeTarget_QM512(ProbeLibrary& library);
