// CSwappedIdTarget: the flash bodies qm512 and fesk share. Their controller
// sits at 0x30000000 and its data port hands out the JEDEC ID with the last
// two bytes swapped (1c 16 30 for a 1c 30 16 part), so FlashInit swaps them
// back before the table lookup; erase works as on tovra2 at this base.
#pragma once

#include <cstdint>

#include "targets/gen2_target.h"
#include "targets/spi_flash.h"

template <class First, class Second>
class CSwappedIdTarget : public CGen2Target<First, Second> {
    using Base = CGen2Target<First, Second>;

public:
    using Base::Base;

    static constexpr uint32_t kFlashControllerBase = 0x30000000;

    bool FlashInit() override { return this->InitSpiFlashOnce(kFlashControllerBase, true); }
    bool FlashEraseAll() override {
        return EraseFlashBlocks(this->probe(), *this, kFlashControllerBase);
    }
    bool FlashEraseSectors(uint32_t first, uint32_t count) override {
        return EraseFlashSectors(this->probe(), *this, kFlashControllerBase, first, count);
    }
};
