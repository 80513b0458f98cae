#include "targets/tovra.h"

#include <algorithm>
#include <vector>

#include "base/interrupt.h"
#include "base/output.h"
#include "targets/flash_range.h"
#include "targets/run_state.h"
#include "targets/target_common.h"

namespace {

// What SystemInit writes: the PLL's setting, which must read back, and the
// bus timing once the PLL runs.
constexpr uint32_t kPllValue = 0x2040;
constexpr uint32_t kBusTimingValue = 0x3300;

// Unlock-command cycles of the parallel NOR flash (address, byte).
struct FlashCycle {
    uint32_t address;
    uint8_t value;
};
constexpr uint32_t kUnlock1 = 0x555;
constexpr uint32_t kUnlock2 = 0x2AA;
constexpr FlashCycle kAutoselect[] = {{kUnlock1, 0xAA}, {kUnlock2, 0x55}, {kUnlock1, 0x90}};
constexpr FlashCycle kEraseSetup[] = {
    {kUnlock1, 0xAA}, {kUnlock2, 0x55}, {kUnlock1, 0x80}, {kUnlock1, 0xAA}, {kUnlock2, 0x55}};
constexpr uint8_t kChipEraseByte = 0x10;    // at 0x555 after the setup
constexpr uint8_t kSectorEraseByte = 0x30;  // at the sector's address after the setup
constexpr FlashCycle kProgramSetup[] = {{kUnlock1, 0xAA}, {kUnlock2, 0x55}, {kUnlock1, 0xA0}};
constexpr uint8_t kReadModeByte = 0xF0;  // at address 0
constexpr uint32_t kIdHighAddress = 0x100;
constexpr uint32_t kIdLowAddress = 0x001;
// Bit 7 of a read stays clear while an erase runs and reads erased data after.
constexpr uint8_t kEraseDoneBit = 0x80;

// Bytes programmed per queue run (five queued scans each).
constexpr uint32_t kWriteChunk = 1024;

void PrintSystemRegister(uint32_t address, uint32_t value) {
    OutPrintf("*(unsigned int*)%#08x=%#08x\n", address, value);
}

template <size_t N>
void QueueCycles(CJtag_v1& probe, const FlashCycle (&cycles)[N]) {
    for (const FlashCycle& c : cycles) {
        probe.QueueFastWriteByte(c.address, c.value);
    }
}

}  // namespace

CTarget_Tovra::CTarget_Tovra(ProbeLibrary& library, const ChipDescription& chip)
    : CTargetBase(), CJtag_v1(library) {
    DescribeTarget(*this, chip);
    hasReset = false;
}

bool CTarget_Tovra::Open() {
    return OpenWithIdCheck(probe(), *this);
}

bool CTarget_Tovra::Close() {
    return CloseTargetProbe(probe());
}

uint32_t CTarget_Tovra::SetJtagSpeed(uint32_t divisor) {
    return SetClockDivisor(divisor);
}

bool CTarget_Tovra::Reset() {
    OutText("Not support \"Reset\" for tovra\n");
    return false;
}

// ---- system init -------------------------------------------------------------------

bool CTarget_Tovra::SystemInit() {
    OutText("========== system init ==========\n");
    const SystemRegisterMap& regs = *chip->systemRegisters;
    // Clock source aside, PLL value, PLL on, clock source back: the results
    // are not checked here, the PLL read-back below decides.
    const uint32_t steps[][2] = {
        {regs.clockSelect, 3}, {regs.pll, kPllValue}, {regs.pllEnable, 1}, {regs.clockSelect, 0}};
    for (const auto& step : steps) {
        FastWriteWord(step[0], step[1]);
        PrintSystemRegister(step[0], step[1]);
    }
    uint32_t pll = 0;
    if (!FastReadWords(regs.pll, &pll, 1) || pll != kPllValue) {
        OutText("Failed to set PLL register\n");
        return false;
    }
    FastWriteWord(regs.busTiming, kBusTimingValue);
    PrintSystemRegister(regs.busTiming, kBusTimingValue);
    if (!FlashInit()) {
        return false;
    }
    // The PLL runs: the faster clock.
    SetClockDivisor(chip->systemInitDivisor);
    return true;
}

// ---- flash ---------------------------------------------------------------------------

void CTarget_Tovra::ResetToReadMode() {
    uint8_t discarded = 0;
    FastWriteByte(0, kReadModeByte);
    FastReadBytes(0, &discarded, 1);
}

uint16_t CTarget_Tovra::ReadParallelFlashId() {
    ResetToReadMode();
    QueueCycles(probe(), kAutoselect);
    QueueFastReadByte(kIdHighAddress);
    QueueFastReadByte(kIdLowAddress);
    RunQueue();  // a failed run leaves zeros: an ID no chip has
    const uint32_t replyBytes = (kV1OneByteReadBits + 7) / 8;
    const uint8_t high = OneByteReadData(queueReply());
    const uint8_t low = OneByteReadData(queueReply() + replyBytes);
    ResetToReadMode();
    return uint16_t(high << 8 | low);
}

bool CTarget_Tovra::FlashInit() {
    if (flashReady) {
        return true;
    }
    const uint16_t id = ReadParallelFlashId();
    const ParallelFlashChip* part = FindParallelFlashChip(id);
    if (part == nullptr) {
        OutPrintf("invalid flash id(%#x)\n", id);
        return false;
    }
    flashSize = part->flashSize;
    sectorSize = part->sectorSize;
    flashPart = ParallelFlashPart(*part);
    OutText("========== Flash Information ==========\n");
    OutPrintf("Total Size=%u kbyte Sector Size=%u kbyte\n", flashSize / 1024, sectorSize / 1024);
    flashReady = true;
    return true;
}

// Bit 7 of the byte at address, every erasePollIntervalMs. A probe failure
// or Ctrl-C ends the wait at once; so does the bound, with its own line.
bool CTarget_Tovra::WaitEraseDone(uint32_t address) {
    for (uint32_t poll = 0; poll < erasePollLimit; ++poll) {
        uint8_t value = 0;
        if (FastReadBytes(address, &value, 1)) {
            if (value & kEraseDoneBit) {
                return true;
            }
        } else if (lastStatus != kProbeOk) {
            return false;
        }
        if (!SleepUnlessInterrupted(erasePollIntervalMs)) {
            return false;  // Ctrl-C: the command says it was interrupted
        }
    }
    OutPrintf("Flash erase did not finish at %#x\n", address);
    return false;
}

bool CTarget_Tovra::FlashEraseAll() {
    if (!FlashInit()) {
        return false;
    }
    QueueCycles(probe(), kEraseSetup);
    QueueFastWriteByte(kUnlock1, kChipEraseByte);
    if (RunQueue() != kProbeOk) {
        return false;
    }
    return WaitEraseDone(0);
}

bool CTarget_Tovra::FlashEraseSectors(uint32_t first, uint32_t count) {
    if (!FlashInit()) {
        return false;
    }
    // A sector past the end is no sector: its erase never starts, and the
    // wait for it would run to its bound (150 s).
    if (count != 0 && !SectorsInFlash(first, count, flashSize, sectorSize)) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t s = first + k;
        const uint32_t address = s * sectorSize;
        QueueCycles(probe(), kEraseSetup);
        QueueFastWriteByte(address, kSectorEraseByte);
        if (RunQueue() != kProbeOk || !WaitEraseDone(address)) {
            return false;
        }
        OutPrintf("Erase Sector:%u\n", s);
    }
    return true;
}

// Each byte: the program sequence and a read of the same address (which
// gives the byte time to be programmed), 1024 bytes per queue run. A line
// each time a new tenth of the image is done.
bool CTarget_Tovra::FlashWrite(uint32_t address, const uint8_t* data, uint32_t bytes) {
    if (!FlashInit()) {
        return false;
    }
    OutText("flash write start :\n");
    const uint64_t total = bytes;
    flashBytesWritten = 0;
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t chunk = std::min(bytes - done, kWriteChunk);
        for (uint32_t k = 0; k < chunk; ++k) {
            const uint32_t at = address + done + k;
            QueueCycles(probe(), kProgramSetup);
            QueueFastWriteByte(at, data[done + k]);
            if (lastStatus == kProbeInterrupted) {
                break;  // Ctrl-C before this chunk: its run is refused too
            }
            QueueFastReadByte(at);
        }
        const uint32_t next = done + chunk;
        const ProbeStatus status = RunQueue();
        if (uint64_t(next) * 10 / total != uint64_t(done) * 10 / total) {
            OutProgressOf("flash", next, total, "\t%d%% (%d/%d)\r",
                          int(uint64_t(next) * 100 / total), int(next), int(bytes));
        }
        if (status != kProbeOk) {
            return false;
        }
        done = next;
        flashBytesWritten = done;
    }
    OutProgressEnd();
    return true;
}

bool CTarget_Tovra::FlashRead(uint32_t address, uint8_t* buffer, uint32_t bytes) {
    if (!FlashInit()) {
        return false;
    }
    if (address % 4 != 0) {
        return ReadBytesChunked(address, buffer, bytes);
    }
    const uint32_t words = bytes / 4;
    if (!ReadWordsAsBytes(address, buffer, words, [&](uint32_t at, uint32_t* out, uint32_t n) {
            return ReadWordsChunked(at, out, n);
        })) {
        return false;
    }
    return ReadBytesChunked(address + 4 * words, buffer + 4 * words, bytes % 4);
}

// ---- run control -----------------------------------------------------------------------

bool CTarget_Tovra::SkipBreakpointAtPc() {
    uint32_t status = 0;
    if (!ReadDebugRegisters(kV1RegDebugStatus, 1, &status)) {
        return false;
    }
    if (!(status & kV1StatusHalted)) {
        return true;
    }
    uint32_t pc = 0;
    uint32_t enables = 0;
    if (!ReadDebugRegisters(kV1RegPc, 1, &pc) ||
        !ReadDebugRegisters(kV1RegBreakEnables, 1, &enables)) {
        return false;
    }
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(enables & (1u << i))) {
            continue;
        }
        uint32_t held = 0;
        if (!ReadDebugRegisters(kV1RegBreakAddress0 + i, 1, &held)) {
            return false;
        }
        if (held == pc) {
            return WriteDebugRegister(kV1RegBreakEnables, (1u << (i + 8)) | (enables & 0x1FF));
        }
    }
    return true;
}

bool CTarget_Tovra::Step() {
    return SkipBreakpointAtPc() && StepCore();
}

bool CTarget_Tovra::Resume() {
    return SkipBreakpointAtPc() && ResumeCore();
}

bool CTarget_Tovra::IsAtBreakpoint() {
    uint32_t status = 0;
    if (!ReadDebugRegisters(kV1RegDebugStatus, 1, &status) || !(status & kV1StatusHalted)) {
        return false;
    }
    if (status & kV1StatusBreakBits) {
        return true;
    }
    uint32_t kinds = 0;
    return ReadDebugRegisters(kV1RegBreakKinds, 1, &kinds) && (kinds & 1u);
}

bool CTarget_Tovra::PollHalted(bool* halted) {
    uint32_t status = 0;
    if (!ReadDebugRegisters(kV1RegDebugStatus, 1, &status)) {
        return false;
    }
    *halted = (status & kV1StatusHalted) != 0;
    return true;
}

bool CTarget_Tovra::ReadHaltCause(HaltCause* cause) {
    uint32_t status = 0;
    if (!ReadDebugRegisters(kV1RegDebugStatus, 1, &status)) {
        return false;
    }
    *cause = HaltCauseOf(status, {kV1StatusWatchpoint, kV1StatusHwBreakpoint, kV1StatusAtBreakpoint,
                                  kV1StatusFault});
    return true;
}

std::unique_ptr<CTargetBase> MakeTarget_Tovra(ProbeLibrary& library) {
    return std::make_unique<CTarget_Tovra>(library);
}
