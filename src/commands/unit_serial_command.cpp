// unit_serial ADDRESS COUNTER-FILE: the next number from a counter file that
// several processes share (a production station's gang of probes), written
// into the unit as a 32-bit little-endian word and read back.
//
// The counter file holds one decimal number, the next one to hand out. It
// stays locked from the read to the end, and the number is reserved before
// the unit is touched: the file says N+1 first, then N goes into the unit,
// and a unit that fails puts N back. So two processes never take the same
// number, a failed unit uses none, and a process killed halfway leaves a
// gap (N unused), never a number in two units.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/locked_file.h"
#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/production_record.h"
#include "targets/flash_engine.h"
#include "targets/memory_map.h"
#include "targets/run_state.h"
#include "targets/target_list.h"

namespace {

// How long another process may hold the counter: it holds it for one word's
// write and read-back, well under a second on any chip.
constexpr uint32_t kLockWaitMs = 30000;
constexpr size_t kCounterLimit = 64;  // bytes: a number and a line end, with room

// "unit_serial: counter file "F": why" and false.
bool CounterFault(const char* name, const std::string& what) {
    OutPrintf("unit_serial: counter file \"%s\"%s\n", name, what.c_str());
    return false;
}

// The number the file holds: digits, then at most blanks and line ends.
bool ReadCounter(const char* name, const std::string& text, uint32_t* number) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return CounterFault(name, " is empty");
    }
    const std::string digits = text.substr(0, end + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        std::string shown = digits.substr(0, 24);
        for (char& c : shown) {
            c = (c >= 0x20 && c < 0x7f) ? c : '?';
        }
        return CounterFault(name, " holds \"" + shown + (digits.size() > 24 ? "..." : "") +
                                      "\", not a decimal number");
    }
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    const std::string value = digits.substr(first);
    if (value.size() > 10 || std::stoull(value) > 0xffffffffull) {
        return CounterFault(name, " holds " + value + ", past the last 32-bit number (4294967295)");
    }
    *number = uint32_t(std::stoull(value));
    return true;
}

// Where the word goes: the flash (through the flash engine, merged with the
// rest of its sector) or memory the target answers at.
bool CheckPlace(CTargetBase& target, uint32_t address, bool* flash) {
    if (address % 4 != 0) {
        OutPrintf("unit_serial: 0x%08x is not word-aligned\n", address);
        return false;
    }
    // The flash's size is known once FlashInit has read its ID.
    if (target.hasFlash && !target.FlashInit()) {
        OutLine("Failed to check flash memory");
        return false;
    }
    *flash = target.hasFlash && address < target.flashSize;
    if (*flash) {
        return true;
    }
    const std::vector<NamedWindow> map = MemoryMap(target);
    if (!map.empty() && !FitInMemory(map, address, 4).inside) {
        OutPrintf("unit_serial: 0x%08x is in no memory the target answers at\n", address);
        return false;
    }
    return true;
}

// The word into the unit and read back; *region what it changed.
bool WriteWord(CTargetBase& target, uint32_t address, bool flash, const uint8_t word[4],
               RecordedRegion* region) {
    *region = {address, 4};
    if (flash) {
        // The engine reads back every sector it changed, and a sector it
        // skipped was read as holding the word already.
        FlashPlan plan;
        const std::vector<FlashPiece> pieces = {{address, word, 4}};
        if (!PlanFlash(target, pieces, &plan) ||
            (plan.ChangesFlash() && !HaltBeforeFlashChange(target)) ||
            !RunFlashPlan(target, plan)) {
            return false;
        }
        *region = FlashedRegion(plan, address, 4);
        return true;
    }
    uint8_t back[4] = {uint8_t(~word[0]), uint8_t(~word[1]), uint8_t(~word[2]), uint8_t(~word[3])};
    if (!target.WriteBytes(address, word, 4) || !target.ReadBytes(address, back, 4)) {
        return false;
    }
    return ReadBackMatches(address, word, back, 4);
}

}  // namespace

bool CmdUnitSerial(int argc, char** argv) {
    if (argc != 3) {
        ArgumentCountError(argc < 3 ? "argument is too few" : "argument is too many");
        return false;
    }
    uint32_t address = 0;
    bool flash = false;
    if (!RequireTarget() || !ParseNumber(argv[1], &address) ||
        !CheckPlace(*CurrentTarget(), address, &flash)) {
        return false;
    }
    const char* name = argv[2];
    std::string why;
    std::unique_ptr<LockedFile> counter = LockedFile::Acquire(name, false, kLockWaitMs, &why);
    std::string text;
    if (counter == nullptr || !counter->ReadAll(&text, kCounterLimit, &why)) {
        return CounterFault(name, ": " + why);
    }
    uint32_t number = 0;
    if (!ReadCounter(name, text, &number)) {
        return false;
    }
    // Reserved: from here on no other process can be handed this number.
    if (!counter->Replace(std::to_string(uint64_t(number) + 1) + "\n", &why)) {
        return CounterFault(name, " cannot be written: " + why);
    }
    const uint8_t word[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                             uint8_t(number >> 24)};
    RecordedRegion region;
    if (!WriteWord(*CurrentTarget(), address, flash, word, &region)) {
        if (!counter->Replace(text, &why)) {
            OutPrintf(
                "unit_serial: %u was not written, and the counter file \"%s\" could not be "
                "put back (%s): %u stays unused\n",
                number, name, why.c_str(), number);
        } else {
            OutPrintf(
                "unit_serial: %u was not written: the counter file keeps it for the next "
                "unit\n",
                number);
        }
        return false;
    }
    NoteUnitSerial(number, region);
    OutPrintf("Unit serial %u written at 0x%08x (%s) and read back\n", number, address,
              flash ? "flash" : "memory");
    return true;
}
