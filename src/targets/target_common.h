// Bodies every target shares around the probe connection: the ID line, the
// open-and-identify sequence and the shared Close.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chips/chip_table.h"
#include "probe/wexel_driver.h"
#include "targets/target_base.h"

// "JTAG Device ID(...):version(...),PartNum(...),M-ID(...),JTAG(...)\r\n".
void PrintIdCodeLine(uint32_t id);

// OpenProbe, clock divisor, the chip found on the JTAG chain by targetIdCode
// (the devices beside it kept in BYPASS), ID code read and check against
// targetIdCode, with the divisor and the ID line's policy of the target's
// chip row. A mismatch closes the probe and prints "Device ID is not match"
// and the ID read beside the one expected; a match drives high pin 1 low
// (target attached).
bool OpenWithIdCheck(CWexelDriver& probe, const CTargetBase& target);

// A target's fields from its chip's row: name, description, ID code,
// whether it has flash, and the row itself.
void DescribeTarget(CTargetBase& target, const ChipDescription& chip);

// High pin 1 back high (a failure only records the error text), then
// CloseProbe; returns CloseProbe's result.
bool CloseTargetProbe(CWexelDriver& probe);

// Reads words words from address into buffer, least significant byte first
// (the bus is little-endian), through readWords(address, uint32_t* out, n),
// a piece at a time: the scratch for the words is bounded (1 MiB), not a
// second copy of a whole flash read.
template <typename ReadWords>
bool ReadWordsAsBytes(uint32_t address, uint8_t* buffer, uint32_t words, ReadWords readWords) {
    constexpr uint32_t kPieceWords = 256 * 1024;
    std::vector<uint32_t> values(std::min(words, kPieceWords));
    for (uint32_t done = 0; done < words;) {
        const uint32_t n = std::min(words - done, kPieceWords);
        if (!readWords(address + 4 * done, values.data(), n)) {
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t* out = buffer + 4 * size_t(done + k);
            out[0] = uint8_t(values[k]);
            out[1] = uint8_t(values[k] >> 8);
            out[2] = uint8_t(values[k] >> 16);
            out[3] = uint8_t(values[k] >> 24);
        }
        done += n;
    }
    return true;
}
