#include "commands/production_record.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/locked_file.h"
#include "base/output.h"
#include "base/sha256.h"
#include "commands/session.h"
#include "targets/flash_engine.h"
#include "targets/target_list.h"

namespace {

using Json = nlohmann::ordered_json;

UnitRecordState& Unit() {
    return CurrentSession().unitRecord;
}

// Another process may append a line at the same moment: it holds the lock
// for one write.
constexpr uint32_t kLockWaitMs = 30000;

std::string Hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

Json OrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// "2027-01-04T21:16:00.123Z": when the unit's run ended, in UTC.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, int(ms));
    return full;
}

Json RegionJson(const RecordedRegion& r) {
    Json j = {
        {"address", Hex32(r.address)}, {"size", r.size}, {"memory", r.flash ? "flash" : "ram"}};
    if (r.flash) {
        j["sectors"] = r.sectors;
        j["skipped"] = r.skipped;
        j["erased"] = r.erased;
        j["programmed"] = r.programmed;
    }
    return j;
}

// The line, whole: invalid UTF-8 in a file name is replaced, never thrown.
std::string LineOf(const Json& record) {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool AppendLine(const std::string& file, const std::string& line, std::string* why) {
    std::unique_ptr<LockedFile> f = LockedFile::Acquire(file.c_str(), true, kLockWaitMs, why);
    return f != nullptr && f->Append(line, why);
}

// The serial number S of a probe choice's "serial=S", or empty.
std::string SerialOf(const char* choice) {
    const std::string text = choice != nullptr ? choice : "";
    size_t at = text.find("serial=");
    while (at != std::string::npos && at != 0 && text[at - 1] != ':' && text[at - 1] != ',') {
        at = text.find("serial=", at + 1);
    }
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = text.find(',', at);
    return text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

// Why the run failed, in one line.
std::string Cause(int code) {
    const UnitRecordState& unit = Unit();
    const std::string in = unit.failedCommand.empty() ? "" : " in " + unit.failedCommand;
    if (unit.interrupted) {
        return "interrupted by Ctrl-C" + in;
    }
    if (unit.failedCommand.empty()) {
        return "exit status " + std::to_string(code);
    }
    return unit.failedCommand + ": " + (unit.failureNote.empty() ? "failed" : unit.failureNote);
}

// ExitProgram's hook: the unit's line.
void WriteUnitRecord(int code) {
    const CTargetBase* target = CurrentTarget();
    Json record;
    record["time"] = UtcNow();
    record["probe"] = OrNull(Unit().probe);
    record["target"] = target != nullptr ? Json(target->name) : Json(nullptr);
    record["jtag_id"] = target != nullptr ? Json(Hex32(target->targetIdCode)) : Json(nullptr);
    record["flash_id"] = target != nullptr ? OrNull(target->flashPart.idText) : Json(nullptr);
    Json images = Json::array();
    for (const RecordedImage& image : Unit().facts.images) {
        Json regions = Json::array();
        for (const RecordedRegion& r : image.regions) {
            regions.push_back(RegionJson(r));
        }
        images.push_back({{"file", image.file}, {"sha256", image.sha256}, {"regions", regions}});
    }
    record["images"] = images;
    if (Unit().facts.unitSerial) {
        record["unit_serial"] = *Unit().facts.unitSerial;
        record["unit_serial_at"] = RegionJson(Unit().facts.serialRegion);
    } else {
        record["unit_serial"] = nullptr;
        record["unit_serial_at"] = nullptr;
    }
    record["duration_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Unit().start).count();
    record["result"] = code == 0 ? "succeeded" : Unit().interrupted ? "interrupted" : "failed";
    record["cause"] = code == 0 ? Json(nullptr) : Json(Cause(code));
    record["exit_status"] = code;
    std::string why;
    if (!AppendLine(Unit().file, LineOf(record), &why)) {
        // The unit's own lines and the exit status still tell how it went.
        ErrLine("--record " + Unit().file + ": the unit's line could not be written: " + why);
    }
}

}  // namespace

bool CheckRecordFile(const std::string& file, std::string* err) {
    std::string why;
    if (LockedFile::Acquire(file.c_str(), true, kLockWaitMs, &why) == nullptr) {
        *err = "--record " + file + ": " + why +
               "; --record must name a regular file that can be written";
        return false;
    }
    return true;
}

bool StartRecord(const std::string& file, const char* probeChoice, std::string* err) {
    if (!CheckRecordFile(file, err)) {
        return false;
    }
    Unit().file = file;
    Unit().probe = SerialOf(probeChoice);
    Unit().start = std::chrono::steady_clock::now();
    SetExitHook(WriteUnitRecord);
    return true;
}

bool AppendOutcomeRecord(const std::string& file, const UnitOutcome& o, std::string* why) {
    Json record = {{"time", UtcNow()},
                   {"probe", OrNull(o.probe)},
                   {"target", nullptr},
                   {"jtag_id", nullptr},
                   {"flash_id", nullptr},
                   {"images", Json::array()},
                   {"unit_serial", nullptr},
                   {"unit_serial_at", nullptr},
                   {"duration_s", o.seconds},
                   {"result", o.result},
                   {"cause", OrNull(o.cause)},
                   {"exit_status", o.exitStatus < 0 ? Json(nullptr) : Json(o.exitStatus)}};
    return AppendLine(file, LineOf(record), why);
}

void NoteUnitFailure(const std::string& command, const std::string& note) {
    UnitRecordState& unit = Unit();
    if (unit.failedCommand.empty()) {
        unit.failedCommand = command;
        while (!unit.failedCommand.empty() &&
               (unit.failedCommand.back() == ' ' || unit.failedCommand.back() == '\n' ||
                unit.failedCommand.back() == '\r')) {
            unit.failedCommand.pop_back();
        }
        unit.failureNote = note;
    }
}

void NoteUnitInterrupted() {
    Unit().interrupted = true;
}

RecordedRegion FlashedRegion(const FlashPlan& plan, uint32_t address, uint32_t size) {
    const SectorCounts counts = CountSectors(plan, address, size);
    return {address, size, true, counts.sectors, counts.skipped, counts.erased, counts.programmed};
}

bool RecordingUnit() {
    return !Unit().file.empty();
}

void NoteImage(const std::string& file, const uint8_t* bytes, size_t size) {
    if (!RecordingUnit()) {
        return;  // no hashing of every image loaded when nothing records it
    }
    Unit().facts.images.push_back({file, Sha256Hex(bytes, size), {}});
}

void NoteImageRegion(const RecordedRegion& region) {
    if (!Unit().facts.images.empty()) {
        Unit().facts.images.back().regions.push_back(region);
    }
}

void NoteUnitSerial(uint32_t number, const RecordedRegion& region) {
    Unit().facts.unitSerial = number;
    Unit().facts.serialRegion = region;
}
