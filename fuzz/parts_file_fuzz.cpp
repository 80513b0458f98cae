// Any bytes as a parts file (WEXEL_FLASH_PARTS): refused with a line that
// names a line of the input, or read into rows that keep the rules a row
// must keep; each row read is then found by the lookup the targets use, and
// a simulated board carrying that part takes the same geometry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "chips/flash_parts.h"
#include "chips/parts_file.h"
#include "fuzz/fuzz_support.h"
#include "sim/sim_config.h"

namespace {

constexpr size_t kLargestInput = 1 << 16;
// Rows looked up (and boards built) per input: each takes a settings parse.
constexpr size_t kRowsChecked = 8;

bool PowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

void CheckRow(const PartsFileRow& row) {
    fuzz::Check(PowerOfTwo(row.sectorSize) && PowerOfTwo(row.blockSize) && PowerOfTwo(row.size),
                "a row's sizes are powers of two");
    fuzz::Check(row.sectorSize >= kSmallestPartsFileSector && row.sectorSize <= row.blockSize &&
                    row.blockSize <= row.size && row.size <= kLargestSpiFlash,
                "sector <= block <= size <= 16 MiB");
    fuzz::Check(!row.name.empty() && row.name.size() <= kLongestPartsFileName, "a row has a name");
    for (char c : row.name) {
        const unsigned char u = static_cast<unsigned char>(c);
        fuzz::Check(u >= 0x20 && u != 0x7F, "no control character in a name");
    }
    const bool none = (row.id[0] == 0xFF && row.id[1] == 0xFF && row.id[2] == 0xFF) ||
                      (row.id[0] == 0 && row.id[1] == 0 && row.id[2] == 0);
    fuzz::Check(!none, "no row for a flash that does not answer");
}

// The host's lookup and a simulated tovra2 with the part agree on the row.
void CheckFound(const PartsFileRow& row) {
    const SpiIdLookup found = LookupSpiFlashId(row.id);
    fuzz::Check(found.verdict == SpiIdVerdict::kKnown &&
                    found.part.source == FlashPartSource::kPartsFile &&
                    found.part.size == row.size && found.part.sectorSize == row.sectorSize &&
                    found.part.blockSize == row.blockSize && found.part.name == row.name,
                "a row read is the row looked up");
    char settings[32];
    std::snprintf(settings, sizeof settings, "tovra2,flash=%02x%02x%02x", row.id[0], row.id[1],
                  row.id[2]);
    sim::SimConfig cfg;
    std::string err;
    fuzz::Check(sim::ParseSimSettings(settings, &cfg, &err), "a board takes any part");
    fuzz::Check(cfg.flashSize == row.size && cfg.sectorSize == row.sectorSize &&
                    cfg.blockSize == row.blockSize,
                "the board has the part's geometry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kLargestInput) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PartsFileReading reading = ReadPartsFile(text, "f");
    if (!reading.error.empty()) {
        unsigned line = 0;
        fuzz::Check(std::sscanf(reading.error.c_str(), "line %u: ", &line) == 1 && line >= 1,
                    "a refusal names its line");
        size_t lines = 1;
        for (char c : text) {
            lines += c == '\n';
        }
        fuzz::Check(line <= lines, "the line named is in the input");
        return 0;
    }
    for (size_t i = 0; i < reading.rows.size(); ++i) {
        CheckRow(reading.rows[i]);
        for (size_t j = 0; j < i; ++j) {
            const PartsFileRow& a = reading.rows[i];
            const PartsFileRow& b = reading.rows[j];
            fuzz::Check(a.id[0] != b.id[0] || a.id[1] != b.id[1] || a.id[2] != b.id[2],
                        "each ID once");
        }
    }
    InstallPartsFileRows(reading.rows);
    for (size_t i = 0; i < reading.rows.size() && i < kRowsChecked; ++i) {
        CheckFound(reading.rows[i]);
    }
    InstallPartsFileRows({});
    return 0;
}
