// The facts of one unit's run that --record writes: gathered here as the
// commands go (hooks in load and unit_serial), read once at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FlashPlan;

// What one flash or memory region of a command changed.
struct RecordedRegion {
    uint32_t address = 0;
    uint32_t size = 0;
    bool flash = false;
    uint32_t sectors = 0, skipped = 0, erased = 0, programmed = 0;  // flash only
};
// A flash range as the engine's plan fared with it.
RecordedRegion FlashedRegion(const FlashPlan& plan, uint32_t address, uint32_t size);

struct RecordedImage {
    std::string file;
    std::string sha256;  // of the file's bytes, lower-case hex
    std::vector<RecordedRegion> regions;
};

struct UnitFacts {
    std::vector<RecordedImage> images;
    std::optional<uint32_t> unitSerial;
    RecordedRegion serialRegion;  // where unit_serial wrote it
};

// load: an image file read, with its bytes (for the SHA-256); then each
// region it wrote.
void NoteImage(const std::string& file, const uint8_t* bytes, size_t size);
void NoteImageRegion(const RecordedRegion& region);
// unit_serial: the number now in the unit, and where.
void NoteUnitSerial(uint32_t number, const RecordedRegion& region);

const UnitFacts& RecordedFacts();
