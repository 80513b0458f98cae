#include "targets/target_common.h"

#include "base/output.h"

void PrintIdCodeLine(uint32_t id) {
    OutPrintf("JTAG Device ID(%x):version(%x),PartNum(%x),M-ID(%x),JTAG(%x)\r\n", id, id >> 28,
              (id >> 16) & 0xFFF, (id >> 4) & 0xFFF, id & 0xF);
}

bool OpenWithIdCheck(CWexelDriver& probe, const CTargetBase& target) {
    const uint32_t expectedId = target.targetIdCode;
    const IdLinePolicy idLine = target.chip->idLine;
    if (!probe.OpenProbe()) {
        return false;
    }
    probe.SetClockDivisor(target.chip->openDivisor);
    if (!probe.AttachToChain(expectedId, false)) {
        probe.CloseProbe();
        return false;
    }
    uint32_t id = 0;
    if (!probe.ReadIdCode(&id)) {
        probe.CloseProbe();
        return false;
    }
    if (idLine == IdLinePolicy::kAlways) {
        PrintIdCodeLine(id);
    }
    if (id != expectedId) {
        if (idLine == IdLinePolicy::kOnMismatch) {
            PrintIdCodeLine(id);
        }
        probe.CloseProbe();
        OutText("Device ID is not match\n");
        OutPrintf("JTAG ID read 0x%08x, the target expects 0x%08x\n", id, expectedId);
        return false;
    }
    probe.DriveHighPin1(true);
    return true;
}

bool CloseTargetProbe(CWexelDriver& probe) {
    probe.DriveHighPin1(false);  // failure only leaves the error text
    return probe.CloseProbe();
}

void DescribeTarget(CTargetBase& target, const ChipDescription& chip) {
    target.chip = &chip;
    target.name = chip.name;
    target.description = chip.description;
    target.targetIdCode = chip.idCode;
    target.hasFlash = chip.flash != FlashKind::kNone;
}
