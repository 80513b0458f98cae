#include "probe/jtag_chain.h"

#include <algorithm>
#include <cstdio>

#include "base/session_core.h"

namespace {

// The instruction flush: this many zeros, then as many ones.
constexpr uint32_t kIrFlush = 2048;
// The device count flush.
constexpr uint32_t kDrFlush = 64;
// The ID code read: room for kMaxChainDevices ID codes and the ones after.
constexpr uint32_t kIdBits = 32 * (kMaxChainDevices + 1);

bool Bit(const std::vector<uint8_t>& v, uint32_t k) {
    return (v[k / 8] >> (k % 8)) & 1;
}

void SetBits(std::vector<uint8_t>& v, uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to; ++k) {
        v[k / 8] |= uint8_t(1u << (k % 8));
    }
}

// Index of the last 0 among the first n bits; n when every bit is 1.
uint32_t LastZero(const std::vector<uint8_t>& v, uint32_t n) {
    for (uint32_t k = n; k-- > 0;) {
        if (!Bit(v, k)) {
            return k;
        }
    }
    return n;
}

ProbeStatus Exchange(ProbeLibrary& library, ProbeHandle handle, uint32_t reg, uint32_t bits,
                     const std::vector<uint8_t>& tdi, std::vector<uint8_t>* tdo,
                     uint32_t endState) {
    uint32_t returned = 0;
    std::fill(tdo->begin(), tdo->end(), uint8_t{0});
    return library.WriteReadScan(handle, reg, bits, tdi.data(), uint32_t(tdi.size()), tdo->data(),
                                 &returned, endState);
}

// The ID codes of `devices` devices from the bits after a reset, or empty
// when the bits do not split that way with the flush's ones behind them.
std::vector<uint32_t> SplitIdCodes(const std::vector<uint8_t>& tdo, uint32_t devices) {
    std::vector<uint32_t> ids;
    uint32_t at = 0;
    auto field = [&](uint32_t start) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 32; ++i) {
            v |= uint32_t(Bit(tdo, start + i)) << i;
        }
        return v;
    };
    if (devices == 1 && field(1) != 0xffffffffu) {
        return {field(0)};  // alone: its 32 bits, even an ID code without its leading 1
    }
    for (uint32_t d = 0; d < devices; ++d) {
        if (!Bit(tdo, at)) {
            ids.push_back(0);
            at += 1;
            continue;
        }
        if (at + 32 > kIdBits || field(at) == 0xffffffffu) {
            return {};  // the ones shifted in: fewer devices than counted
        }
        ids.push_back(field(at));
        at += 32;
    }
    if (at + 32 > kIdBits || field(at) != 0xffffffffu) {
        return {};  // more bits before the ones than the devices account for
    }
    return ids;
}

}  // namespace

ProbeStatus ReadJtagChain(ProbeLibrary& library, ProbeHandle handle, ChainScan* scan) {
    *scan = ChainScan{};
    std::vector<uint8_t> tdo(kMaxScanBytes, 0);

    std::vector<uint8_t> tdi(2 * kIrFlush / 8, 0);
    SetBits(tdi, kIrFlush, 2 * kIrFlush);
    if (ProbeStatus s = Exchange(library, handle, kInstructionRegister, 2 * kIrFlush, tdi, &tdo,
                                 kEndRunTestIdle);
        s != kProbeOk) {
        return s;
    }
    const uint32_t lastZero = LastZero(tdo, 2 * kIrFlush);
    if (lastZero == 2 * kIrFlush) {
        scan->tdo = ChainScan::Tdo::kStuckHigh;
        return kProbeOk;
    }
    if (lastZero == 2 * kIrFlush - 1 && std::all_of(tdo.begin(), tdo.begin() + 2 * kIrFlush / 8,
                                                    [](uint8_t b) { return b == 0; })) {
        scan->tdo = ChainScan::Tdo::kStuckLow;
        return kProbeOk;
    }
    // The ones arrive after the pattern and the zeros; a pattern longer
    // than the zeros leaves no room to see where it ends.
    scan->irBits = lastZero + 1 >= kIrFlush ? lastZero + 1 - kIrFlush : 0;
    if (lastZero + 1 < kIrFlush || scan->irBits > kMaxChainIrBits) {
        scan->irBits = kMaxChainIrBits + 1;
    } else {
        scan->irCapture.assign(tdo.begin(), tdo.begin() + (scan->irBits + 7) / 8);
        if (scan->irBits % 8 != 0) {
            scan->irCapture.back() &= uint8_t((1u << (scan->irBits % 8)) - 1);
        }
    }

    tdi.assign(2 * kDrFlush / 8, 0);
    SetBits(tdi, kDrFlush, 2 * kDrFlush);
    if (ProbeStatus s =
            Exchange(library, handle, kDataRegister, 2 * kDrFlush, tdi, &tdo, kEndTestLogicReset);
        s != kProbeOk) {
        return s;
    }
    const uint32_t drLastZero = LastZero(tdo, 2 * kDrFlush);
    scan->devices = drLastZero == 2 * kDrFlush || drLastZero + 1 < kDrFlush
                        ? kMaxChainDevices + 1
                        : drLastZero + 1 - kDrFlush;
    if (scan->devices > kMaxChainDevices) {
        scan->devices = kMaxChainDevices + 1;
    }

    tdi.assign(kIdBits / 8, 0xff);
    if (ProbeStatus s =
            Exchange(library, handle, kDataRegister, kIdBits, tdi, &tdo, kEndRunTestIdle);
        s != kProbeOk) {
        return s;
    }
    if (scan->devices <= kMaxChainDevices) {
        scan->idcodes = SplitIdCodes(tdo, scan->devices);
    }
    return kProbeOk;
}

std::string ChainFault(const ChainScan& scan) {
    const char* check = "check the board's power, the TDO and TMS wiring, and that nothing holds "
                        "TRST low";
    char text[240];
    if (scan.tdo != ChainScan::Tdo::kAnswers) {
        std::snprintf(text, sizeof text, "TDO is stuck at %d: no device on the JTAG chain answers; %s",
                      scan.tdo == ChainScan::Tdo::kStuckHigh ? 1 : 0, check);
        return text;
    }
    if (scan.devices == 0 || scan.irBits == 0) {
        return "No device on the JTAG chain: TDO follows TDI without a bit of delay; check for a "
               "link across the JTAG header and the TDO wiring";
    }
    if (scan.devices > kMaxChainDevices) {
        std::snprintf(text, sizeof text,
                      "More than %u devices on the JTAG chain, or TDO does not follow the bits "
                      "shifted in; %s",
                      kMaxChainDevices, check);
        return text;
    }
    if (scan.irBits > kMaxChainIrBits) {
        std::snprintf(text, sizeof text, "More than %u instruction bits on the JTAG chain; %s",
                      kMaxChainIrBits, check);
        return text;
    }
    if (scan.idcodes.empty()) {
        std::snprintf(text, sizeof text,
                      "The ID codes the JTAG chain shifts out after a reset do not fit the %u "
                      "devices a flush in BYPASS counts; %s",
                      scan.devices, check);
        return text;
    }
    return "";
}

std::string ChainIdList(const ChainScan& scan) {
    std::string list;
    for (uint32_t id : scan.idcodes) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", id);
        list += (list.empty() ? "" : ", ") + (id == 0 ? std::string("no IDCODE") : text);
    }
    return list;
}

namespace {

bool StartsHere(const ChainScan& scan, uint32_t at) {
    return at + 1 < scan.irBits && Bit(scan.irCapture, at) && !Bit(scan.irCapture, at + 1);
}

uint32_t Saturated(uint32_t a, uint32_t b) {
    return std::min<uint32_t>(2, a + b);
}

}  // namespace

// Ways are counted, up to 2, from both ends: before[k][s] ways for devices
// 0..k-1 to fill bits 0..s-1 with device k starting at s, after[k][s] ways
// for devices k.. to fill bits s..end starting there. A device's length or
// start is decided when every way that passes through it agrees.
IrLengths SplitInstructionBits(const ChainScan& scan, const std::vector<uint32_t>& known) {
    const uint32_t n = scan.devices;
    const uint32_t bits = scan.irBits;
    IrLengths out;
    out.length.assign(n, 0);
    out.start.assign(n, IrLengths::kUndecided);
    if (n == 0 || n > kMaxChainDevices || bits > kMaxChainIrBits || known.size() != n) {
        return out;
    }
    auto fits = [&](uint32_t k, uint32_t s, uint32_t e) {
        return e >= s + 2 && e <= bits && StartsHere(scan, s) &&
               (known[k] == 0 || e - s == known[k]);
    };
    std::vector<std::vector<uint32_t>> before(n + 1, std::vector<uint32_t>(bits + 1, 0));
    std::vector<std::vector<uint32_t>> after(n + 1, std::vector<uint32_t>(bits + 1, 0));
    before[0][0] = 1;
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t s = 0; s <= bits; ++s) {
            if (before[k][s] == 0 || !StartsHere(scan, s)) {
                continue;
            }
            for (uint32_t e = s + 2; e <= bits; ++e) {
                if (fits(k, s, e)) {
                    before[k + 1][e] = Saturated(before[k + 1][e], before[k][s]);
                }
            }
        }
    }
    after[n][bits] = 1;
    for (uint32_t k = n; k-- > 0;) {
        for (uint32_t s = 0; s <= bits; ++s) {
            if (!StartsHere(scan, s)) {
                continue;
            }
            for (uint32_t e = s + 2; e <= bits; ++e) {
                if (after[k + 1][e] != 0 && fits(k, s, e)) {
                    after[k][s] = Saturated(after[k][s], after[k + 1][e]);
                }
            }
        }
    }
    out.ways = after[0][0];
    if (out.ways == 0) {
        return out;
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t length = 0, start = IrLengths::kUndecided;
        bool oneLength = true, oneStart = true;
        for (uint32_t s = 0; s <= bits; ++s) {
            if (before[k][s] == 0) {
                continue;
            }
            for (uint32_t e = s + 2; e <= bits; ++e) {
                if (after[k + 1][e] == 0 || !fits(k, s, e)) {
                    continue;
                }
                oneLength = oneLength && (length == 0 || length == e - s);
                oneStart = oneStart && (start == IrLengths::kUndecided || start == s);
                length = e - s;
                start = s;
            }
        }
        out.length[k] = oneLength ? length : 0;
        out.start[k] = oneStart ? start : IrLengths::kUndecided;
    }
    return out;
}

bool CheckStatedLengths(const ChainScan& scan, const std::vector<uint32_t>& stated,
                        std::string* why) {
    char text[200];
    if (stated.size() != scan.devices) {
        std::snprintf(text, sizeof text,
                      "%zu instruction lengths were stated with `chain`, the JTAG chain has %u "
                      "devices",
                      stated.size(), scan.devices);
        *why = text;
        return false;
    }
    uint64_t sum = 0;
    for (uint32_t length : stated) {
        sum += length;
    }
    if (sum != scan.irBits) {
        std::snprintf(text, sizeof text,
                      "the instruction lengths stated with `chain` add up to %llu bits, the JTAG "
                      "chain shifts %u",
                      static_cast<unsigned long long>(sum), scan.irBits);
        *why = text;
        return false;
    }
    uint32_t at = 0;
    for (size_t k = 0; k < stated.size(); ++k) {
        if (!StartsHere(scan, at)) {
            std::snprintf(text, sizeof text,
                          "the instruction lengths stated with `chain` put device %zu at "
                          "instruction bit %u, where Capture-IR did not load 1, 0",
                          k, at);
            *why = text;
            return false;
        }
        at += stated[k];
    }
    return true;
}

ChainPadding PaddingFor(const ChainScan& scan, uint32_t position, uint32_t irStart,
                        uint32_t irLength) {
    ChainPadding pad;
    pad.irBefore = irStart;
    pad.irAfter = scan.irBits - irStart - irLength;
    pad.drBefore = position;
    pad.drAfter = scan.devices - 1 - position;
    pad.irLength = irLength;
    for (uint32_t i = 0; i < irLength && i < 32; ++i) {
        pad.irCapture |= uint32_t(Bit(scan.irCapture, irStart + i)) << i;
    }
    return pad;
}

namespace {

struct Maker {
    uint32_t bank;  // JEP106 bank, 1 on
    uint32_t code;  // the 7-bit code, parity left off
    const char* name;
};

// JEP106 codes of makers whose parts are common on boards beside a chip.
constexpr Maker kMakers[] = {
    {1, 0x01, "AMD"},
    {1, 0x09, "Intel"},
    {1, 0x0e, "Freescale (Motorola)"},
    {1, 0x15, "NXP (Philips)"},
    {1, 0x17, "Texas Instruments"},
    {1, 0x1f, "Atmel"},
    {1, 0x20, "STMicroelectronics"},
    {1, 0x21, "Lattice Semiconductor"},
    {1, 0x29, "Microchip Technology"},
    {1, 0x34, "Cypress Semiconductor"},
    {1, 0x41, "Infineon Technologies"},
    {1, 0x49, "Xilinx"},
    {1, 0x4e, "Samsung"},
    {1, 0x6e, "Altera"},
    {3, 0x44, "Nordic Semiconductor"},
    {5, 0x3b, "ARM Ltd"},
    {10, 0x09, "SiFive"},
};

}  // namespace

// Bits 11-8 of an ID code count the JEP106 continuation codes (the bank
// less one), bits 7-1 hold the code.
const char* JtagMakerName(uint32_t idcode) {
    const uint32_t bank = ((idcode >> 8) & 0xf) + 1;
    const uint32_t code = (idcode >> 1) & 0x7f;
    for (const Maker& m : kMakers) {
        if (m.bank == bank && m.code == code) {
            return m.name;
        }
    }
    return nullptr;
}

std::string JtagMakerText(uint32_t idcode) {
    char text[80];
    std::snprintf(text, sizeof text, "bank %u code 0x%02x", ((idcode >> 8) & 0xf) + 1,
                  (idcode >> 1) & 0x7f);
    const char* name = JtagMakerName(idcode);
    return name != nullptr ? std::string(name) + ", " + text : std::string(text);
}

std::vector<uint32_t>& StatedChainLengths() {
    return CurrentSessionCore().statedChainLengths;
}
