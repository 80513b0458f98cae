// The JTAG chain seen whole: reading what it shows (ID codes, the device
// count, the Capture-IR pattern), telling the instruction lengths from that
// pattern, and the padding that keeps the other devices in BYPASS while one
// is worked with. Knows no chip: the caller says which lengths it knows.
//
// Positions count from TDO: device 0 is the one whose bits come out first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "probe/probe_library.h"

// Reads the chain with three scans of the whole chain (no padding):
//   IR  2*2048 bits, TDI 2048 zeros then 2048 ones, end Run-Test/Idle:
//       TDO is the Capture-IR pattern of all instruction bits, then the zeros
//       (the last zero tells the instruction length); every device is left
//       in BYPASS, which all ones selects
//   DR  64 zeros then 64 ones, end Test-Logic-Reset: one bypass bit per
//       device ahead of the zeros counts the devices
//   DR  33*32 bits of ones after the reset, end Run-Test/Idle: each device's
//       ID code (bit 0 a 1) or a single 0 (no IDCODE), then the ones
// A library's DetectChain is this on its own scans.
ProbeStatus ReadJtagChain(ProbeLibrary& library, ProbeHandle handle, ChainScan* scan);

// Why a chain that showed itself so cannot be worked with (TDO stuck at one
// level, no device, too many devices or instruction bits, ID codes that do
// not fit the device count), with what to check; empty when it can.
std::string ChainFault(const ChainScan& scan);

// "0x1234567f, no IDCODE, 0x4ba00477": the ID codes in TDO order.
std::string ChainIdList(const ChainScan& scan);

// What the Capture-IR pattern says of each device's instruction length. A
// device starts where Capture-IR put 1 then 0 (IEEE 1149.1 makes its two
// low bits 01) and is at least 2 bits long; lengths already known (by ID
// code) are held fixed.
struct IrLengths {
    // How many ways the pattern splits: 0 none, 1 one, 2 several.
    uint32_t ways = 0;
    // Per device: its length when every way agrees on it, else 0.
    std::vector<uint32_t> length;
    // Per device: its first instruction bit when every way agrees, else
    // kUndecided.
    std::vector<uint32_t> start;
    static constexpr uint32_t kUndecided = 0xffffffffu;
};
// known: one per device, 0 where unknown.
IrLengths SplitInstructionBits(const ChainScan& scan, const std::vector<uint32_t>& known);

// Lengths stated by the user (`chain`), checked against what the chain
// shows: as many as its devices, adding up to its instruction bits, and each
// device's first two Capture-IR bits 1, 0. False with *why.
bool CheckStatedLengths(const ChainScan& scan, const std::vector<uint32_t>& stated,
                        std::string* why);

// The padding that works with the device at `position` whose instruction
// bits start at bit `irStart` and are `irLength` long.
ChainPadding PaddingFor(const ChainScan& scan, uint32_t position, uint32_t irStart,
                        uint32_t irLength);

// The maker an ID code names (JEP106 bank and code in bits 11-1), for the
// common makers; null for the others.
const char* JtagMakerName(uint32_t idcode);
// "bank B code 0xCC", after the name and a comma when it is known.
std::string JtagMakerText(uint32_t idcode);

// The instruction lengths the `chain` command stated (TDO side first),
// used by every later connect instead of the Capture-IR pattern; empty:
// told from the pattern. One probe per program, so one chain.
std::vector<uint32_t>& StatedChainLengths();
