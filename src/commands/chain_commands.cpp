// scan_chain and chain: what answers on the JTAG chain, and the
// instruction lengths of its devices where the chain cannot tell them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "commands/chain_access.h"
#include "commands/command_handlers.h"
#include "probe/jtag_chain.h"
#include "targets/target_list.h"

namespace {

// Our chips by ID code: the part's name and its instruction length.
struct KnownChip {
    uint32_t idcode;
    std::string name;
    uint32_t irLength;
};

std::vector<KnownChip> KnownChips() {
    std::vector<KnownChip> chips;
    for (const auto& target : TargetList()) {
        CWexelDriver* probe = target->ProbeConnection();
        if (target->chip != nullptr && target->chip->idCode != 0 && probe != nullptr) {
            chips.push_back({target->targetIdCode, target->name, probe->instructionBits});
        }
    }
    return chips;
}

const KnownChip* FindKnown(const std::vector<KnownChip>& chips, uint32_t idcode) {
    for (const KnownChip& chip : chips) {
        if (idcode != 0 && chip.idcode == idcode) {
            return &chip;
        }
    }
    return nullptr;
}

// The bits Capture-IR loaded, first out first.
std::string PatternText(const ChainScan& scan) {
    std::string bits;
    for (uint32_t k = 0; k < scan.irBits; ++k) {
        bits += ((scan.irCapture[k / 8] >> (k % 8)) & 1) ? '1' : '0';
    }
    return bits;
}

// One device of the chain as --json writes it (irlen 0: not decided).
EventFields DeviceFields(uint32_t position, uint32_t idcode, uint32_t length,
                         const std::vector<KnownChip>& chips) {
    EventFields device{{"position", position}, {"idcode", idcode}, {"irlen", length}};
    if (idcode != 0) {
        device.push_back({"maker", JtagMakerText(idcode)});
        if (const KnownChip* chip = FindKnown(chips, idcode)) {
            device.push_back({"part", chip->name});
        }
    }
    return device;
}

// "Device 1: ID code 0x0032b7e1 (version 0, part 0x032b, tovra2; maker bank
// 8 code 0x70), IR 8 bits"; bits 31-28 version, 27-12 part, 11-1 maker.
void PrintDevice(uint32_t position, uint32_t idcode, uint32_t length, const char* lengthFrom,
                 const std::vector<KnownChip>& chips) {
    std::string ir = length != 0 ? std::to_string(length) : "?";
    if (idcode == 0) {
        OutPrintf("Device %u: no IDCODE (BYPASS at reset), IR %s bits%s\n", position, ir.c_str(),
                  lengthFrom);
        return;
    }
    const KnownChip* chip = FindKnown(chips, idcode);
    OutPrintf("Device %u: ID code 0x%08x (version %u, part 0x%04x%s%s; maker %s), IR %s bits%s\n",
              position, idcode, idcode >> 28, (idcode >> 12) & 0xffff, chip ? ", " : "",
              chip ? chip->name.c_str() : "", JtagMakerText(idcode).c_str(), ir.c_str(),
              lengthFrom);
}

// The lengths to show: stated ones that fit the chain, else what the
// Capture-IR pattern tells with our chips' lengths held fixed; where it does
// not decide, that is said, not guessed.
void ShowChain(const ChainScan& scan) {
    const std::vector<KnownChip> chips = KnownChips();
    std::vector<uint32_t> lengths = StatedChainLengths();
    const char* from = " (stated)";
    std::string why;
    if (!lengths.empty() && !CheckStatedLengths(scan, lengths, &why)) {
        OutLine("The lengths `chain` stated do not fit: " + why);
        lengths.clear();
    }
    bool decided = true;
    if (lengths.empty()) {
        from = "";
        std::vector<uint32_t> known(scan.devices, 0);
        for (uint32_t i = 0; i < scan.devices; ++i) {
            if (const KnownChip* chip = FindKnown(chips, scan.idcodes[i])) {
                known[i] = chip->irLength;
            }
        }
        const IrLengths ir = SplitInstructionBits(scan, known);
        lengths = ir.length;
        decided = ir.ways == 1;
    }
    std::vector<EventFields> devices;
    for (uint32_t i = 0; i < scan.devices; ++i) {
        PrintDevice(i, scan.idcodes[i], lengths[i], from, chips);
        devices.push_back(DeviceFields(i, scan.idcodes[i], lengths[i], chips));
    }
    Event e("chain");
    e.Add("devices", std::move(devices)).Add("count", scan.devices).Add("ir_bits", scan.irBits);
    e.Add("decided", decided).Add("stated", from[0] != '\0');
    Report(e);
    OutPrintf("%u device%s on the JTAG chain, %u instruction bits\n", scan.devices,
              scan.devices == 1 ? "" : "s", scan.irBits);
    if (!decided) {
        OutPrintf(
            "The Capture-IR pattern %s (first bit out first) does not decide the instruction "
            "lengths: state them with `chain IRLEN[,IRLEN...]`, TDO side first\n",
            PatternText(scan).c_str());
    }
}

// "6, 8, 4"
std::string LengthList(const std::vector<uint32_t>& lengths) {
    std::string list;
    for (uint32_t length : lengths) {
        list += (list.empty() ? "" : ", ") + (length != 0 ? std::to_string(length) : "?");
    }
    return list;
}

void ShowChainInUse(const CTargetBase& target, const ChainInUse& use) {
    if (!use.found) {
        OutPrintf("Target %s: the chip is taken to be alone on the JTAG chain\n",
                  target.name.c_str());
        return;
    }
    if (use.scan.devices == 1) {
        OutPrintf("Target %s: the chip is alone on the JTAG chain\n", target.name.c_str());
        return;
    }
    OutPrintf("Target %s: the chip is device %u of %u on the JTAG chain (%s)\n",
              target.name.c_str(), use.position, use.scan.devices, ChainIdList(use.scan).c_str());
    OutPrintf("Instruction lengths %s, TDO side first (%s)\n", LengthList(use.lengths).c_str(),
              use.stated ? "stated with `chain`" : "from the Capture-IR pattern");
    const ChainPadding& pad = use.padding;
    std::vector<EventFields> devices;
    for (uint32_t i = 0; i < use.scan.devices; ++i) {
        devices.push_back(DeviceFields(i, use.scan.idcodes[i],
                                       i < use.lengths.size() ? use.lengths[i] : 0, KnownChips()));
    }
    Event e("chain");
    e.Add("devices", std::move(devices)).Add("count", use.scan.devices);
    e.Add("position", use.position).Add("stated", use.stated);
    Report(e);
    OutPrintf("Each scan is padded: %u + %u instruction bits, %u + %u bypass bits\n", pad.irBefore,
              pad.irAfter, pad.drBefore, pad.drAfter);
}

// The lengths in the arguments: each word a length, or several joined by
// commas inside quotes.
bool ParseLengths(int argc, char** argv, std::vector<uint32_t>* lengths) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        for (size_t start = 0; start <= word.size();) {
            const size_t end = std::min(word.find(',', start), word.size());
            const std::string item = word.substr(start, end - start);
            char* stop = nullptr;
            const unsigned long n = std::strtoul(item.c_str(), &stop, 10);
            if (item.empty() || *stop != '\0' || item[0] == '-' || item[0] == '+' || n < 2 ||
                n > kMaxChainIrBits) {
                OutPrintf("chain: \"%s\" is not an instruction length (2 to %u bits)\n",
                          item.c_str(), kMaxChainIrBits);
                return false;
            }
            lengths->push_back(uint32_t(n));
            start = end + 1;
        }
    }
    if (lengths->size() > kMaxChainDevices) {
        OutPrintf("chain: at most %u devices\n", kMaxChainDevices);
        return false;
    }
    return true;
}

}  // namespace

bool CmdScanChain(int argc, char**) {
    if (argc > 1) {
        OutLine("argument is too many");
        return false;
    }
    ChainAccess access;
    if (!access.Open("scan_chain")) {
        return false;
    }
    CWexelDriver& probe = access.probe();
    ChainScan scan;
    const ProbeStatus status = probe.library.DetectChain(probe.handle, &scan);
    bool ok = status == kProbeOk;
    if (status == kProbeNotSupported) {
        OutLine("scan_chain: this probe library cannot read the JTAG chain");
    } else if (!ok) {
        probe.ReportStatusError(status);
    } else if (const std::string fault = ChainFault(scan); !fault.empty()) {
        OutLine(fault);
        ok = false;
    } else {
        ShowChain(scan);
        const ChainInUse& use = probe.chain;
        if (use.found && (use.scan.idcodes != scan.idcodes || use.scan.irBits != scan.irBits)) {
            OutPrintf("The JTAG chain is not the one target %s found at connect: its scans may "
                      "no longer reach the chip\n",
                      access.target()->name.c_str());
            ok = false;
        }
    }
    return access.Restore() && ok;
}

bool CmdChain(int argc, char** argv) {
    const CTargetBase* connected = CurrentTarget();
    std::vector<uint32_t>& stated = StatedChainLengths();
    if (argc == 1) {
        CTargetBase* target = CurrentTarget();
        if (target != nullptr && target->ProbeConnection() != nullptr) {
            ShowChainInUse(*target, target->ProbeConnection()->chain);
        } else if (stated.empty()) {
            OutLine("No instruction lengths stated: `target` tells them from the Capture-IR "
                    "pattern");
        } else {
            OutPrintf("Instruction lengths stated: %s, TDO side first, for the next `target`\n",
                      LengthList(stated).c_str());
        }
        return true;
    }
    if (connected != nullptr) {
        OutPrintf("Target %s is connected: state the instruction lengths before `target`\n",
                  connected->name.c_str());
        return false;
    }
    if (argc == 2 && std::strcmp(argv[1], "auto") == 0) {
        stated.clear();
        OutLine("Instruction lengths: told from the Capture-IR pattern at the next `target`");
        return true;
    }
    std::vector<uint32_t> lengths;
    if (!ParseLengths(argc, argv, &lengths)) {
        return false;
    }
    stated = lengths;
    Event e("chain_lengths");
    e.Add("lengths", std::vector<uint64_t>(stated.begin(), stated.end()));
    Report(e);
    OutPrintf("Instruction lengths stated: %s, TDO side first, for the next `target`\n",
              LengthList(stated).c_str());
    return true;
}
