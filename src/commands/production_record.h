// The facts of one unit's run that --record writes: gathered here as the
// commands go (hooks in load and unit_serial), read once at the end.
#pragma once

#include <chrono>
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

// What a session keeps for its unit's record line (Session::unitRecord).
struct UnitRecordState {
    UnitFacts facts;
    std::string failedCommand;  // the first command that failed
    std::string failureNote;    // and the probe's account of it, if any
    bool interrupted = false;
    std::string file;   // --record's; empty: no record
    std::string probe;  // the serial the probe choice names, or empty
    std::chrono::steady_clock::time_point start;
};

// load: an image file read, with its bytes (for the SHA-256); then each
// region it wrote.
void NoteImage(const std::string& file, const uint8_t* bytes, size_t size);
void NoteImageRegion(const RecordedRegion& region);
// unit_serial: the number now in the unit, and where.
void NoteUnitSerial(uint32_t number, const RecordedRegion& region);

// The shell: a command failed (its line and the probe's account, which may
// be empty; the first failure is the unit's cause), or Ctrl-C cut one short.
void NoteUnitFailure(const std::string& command, const std::string& note);
void NoteUnitInterrupted();

// Whether --record writes a line for this session's unit (the notes above
// keep nothing otherwise).
bool RecordingUnit();

// --record FILE: checks that FILE can take the record (created when missing,
// under the host-file rule for links, its lock taken once) and has the
// unit's line appended at the end of the run (ExitProgram). probeChoice:
// the --probe value or WEXEL_PROBE (null: unset), whose serial=S names the
// probe. False and err, one line, otherwise.
bool StartRecord(const std::string& file, const char* probeChoice, std::string* err);
// The check alone (a gang's units write their own lines).
bool CheckRecordFile(const std::string& file, std::string* err);

// One record line, for a unit whose own process could not write it (a gang
// unit that crashed or never started).
struct UnitOutcome {
    std::string probe;
    std::string result;  // "succeeded", "failed", "interrupted"
    std::string cause;   // empty: none
    double seconds = 0;
    int exitStatus = -1;  // -1: no exit status (a signal, no start)
};
// The line appended whole under the file's lock; false and why.
bool AppendOutcomeRecord(const std::string& file, const UnitOutcome& outcome, std::string* why);
