// tovra2: a system-on-chip on the second-generation debug port, with its SPI
// flash behind the flash controller at 0x80000000.
#pragma once

#include <memory>

#include "jtag/jtag_v2.h"
#include "targets/gen2_target.h"

class CTarget_Tovra2 : public CGen2Target<CTargetBase, CJtag_v2> {
public:
    explicit CTarget_Tovra2(ProbeLibrary& library);

    bool Open() override;
    bool SystemInit() override;
    bool FlashInit() override;
    bool FlashEraseAll() override;
    bool FlashEraseSectors(uint32_t first, uint32_t count) override;
};

std::unique_ptr<CTargetBase> MakeTarget_Tovra2(ProbeLibrary& library);
