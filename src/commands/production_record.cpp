#include "commands/production_record.h"

#include "base/sha256.h"
#include "targets/flash_engine.h"

namespace {

UnitFacts g_facts;

}  // namespace

RecordedRegion FlashedRegion(const FlashPlan& plan, uint32_t address, uint32_t size) {
    const SectorCounts counts = CountSectors(plan, address, size);
    return {address, size, true, counts.sectors, counts.skipped, counts.erased, counts.programmed};
}

void NoteImage(const std::string& file, const uint8_t* bytes, size_t size) {
    g_facts.images.push_back({file, Sha256Hex(bytes, size), {}});
}

void NoteImageRegion(const RecordedRegion& region) {
    if (!g_facts.images.empty()) {
        g_facts.images.back().regions.push_back(region);
    }
}

void NoteUnitSerial(uint32_t number, const RecordedRegion& region) {
    g_facts.unitSerial = number;
    g_facts.serialRegion = region;
}

const UnitFacts& RecordedFacts() {
    return g_facts;
}
