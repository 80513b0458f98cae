// CWexelDriver::AttachToChain: the chip's place on the JTAG chain and the
// padding of its scans for the devices beside it.
#include <cstdio>
#include <string>

#include "base/failure_note.h"
#include "base/output.h"
#include "probe/jtag_chain.h"
#include "probe/wexel_driver.h"

namespace {

bool Refuse(const std::string& why) {
    NoteProbeFailure("Error : " + why);
    return false;
}

// The chip's position among the chain's ID codes: false after noting why
// when it is not there (the usual mismatch lines) or there twice.
bool FindChip(const ChainScan& scan, uint32_t idcode, uint32_t* position) {
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < scan.idcodes.size(); ++i) {
        if (scan.idcodes[i] == idcode) {
            at.push_back(i);
        }
    }
    if (at.empty()) {
        OutText("Device ID is not match\n");
        OutPrintf("The JTAG chain's %u devices answer %s; the target expects 0x%08x\n",
                  scan.devices, ChainIdList(scan).c_str(), idcode);
        return false;
    }
    if (at.size() > 1) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the ID code 0x%08x answers at positions %u and %u of the JTAG chain: which "
                      "device is the chip cannot be told",
                      idcode, at[0], at[1]);
        return Refuse(text);
    }
    *position = at[0];
    return true;
}

// Where the chip's instruction bits start: from the lengths `chain` stated,
// or from the Capture-IR pattern with the chip's own length held fixed.
bool ChipInstructionStart(const ChainScan& scan, uint32_t position, uint32_t chipBits,
                          ChainInUse* use, uint32_t* start) {
    const std::vector<uint32_t>& stated = StatedChainLengths();
    std::string why;
    char text[200];
    if (!stated.empty()) {
        if (!CheckStatedLengths(scan, stated, &why)) {
            return Refuse(why);
        }
        if (stated[position] != chipBits) {
            std::snprintf(text, sizeof text,
                          "`chain` states %u instruction bits for device %u, the chip there has %u",
                          stated[position], position, chipBits);
            return Refuse(text);
        }
        *start = 0;
        for (uint32_t i = 0; i < position; ++i) {
            *start += stated[i];
        }
        use->lengths = stated;
        use->stated = true;
        return true;
    }
    std::vector<uint32_t> known(scan.devices, 0);
    known[position] = chipBits;
    const IrLengths ir = SplitInstructionBits(scan, known);
    if (ir.ways == 0 || ir.start[position] == IrLengths::kUndecided) {
        std::snprintf(text, sizeof text,
                      "the JTAG chain's Capture-IR pattern (%u bits) %s the place of the chip's "
                      "%u instruction bits: state the instruction lengths with `chain "
                      "IRLEN[,IRLEN...]`, TDO side first",
                      scan.irBits, ir.ways == 0 ? "leaves no room for" : "does not decide",
                      chipBits);
        return Refuse(text);
    }
    *start = ir.start[position];
    use->lengths = ir.length;
    return true;
}

}  // namespace

bool CWexelDriver::AttachToChain(uint32_t idcode, bool anyChip) {
    chain = ChainInUse{};
    ChainScan scan;
    const ProbeStatus status = library.DetectChain(handle, &scan);
    if (status == kProbeNotSupported) {
        return true;  // a library that cannot look: the chip is taken to be alone
    }
    if (status != kProbeOk) {
        ReportStatusError(status);
        return false;
    }
    if (const std::string fault = ChainFault(scan); !fault.empty()) {
        return Refuse(fault);
    }
    ChainInUse use;
    use.found = true;
    use.scan = scan;
    if (scan.devices == 1) {
        use.lengths = {scan.irBits};
        chain = use;
        return true;  // alone: the scans go out as they are
    }
    if (anyChip) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%u devices on the JTAG chain (%s): the dummy target works with its chip "
                      "alone on the chain",
                      scan.devices, ChainIdList(scan).c_str());
        return Refuse(text);
    }
    uint32_t start = 0;
    if (!FindChip(scan, idcode, &use.position) ||
        !ChipInstructionStart(scan, use.position, instructionBits, &use, &start)) {
        return false;
    }
    use.padding = PaddingFor(scan, use.position, start, instructionBits);
    const ProbeStatus padded = library.SetChainPadding(handle, use.padding);
    if (padded == kProbeNotSupported) {
        return Refuse("this probe library cannot pad scans for the other devices of the JTAG "
                      "chain");
    }
    if (padded != kProbeOk) {
        ReportStatusError(padded);
        return false;
    }
    OutPrintf("JTAG chain of %u devices: the chip is device %u, the others are kept in BYPASS\n",
              scan.devices, use.position);
    chain = use;
    return true;
}
