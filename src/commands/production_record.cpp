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

UnitFacts g_facts;
std::string g_failedCommand;  // the first command that failed
std::string g_failureNote;    // and the probe's account of it, if any
bool g_interrupted = false;

// --record
std::string g_file;
std::string g_probe;  // the serial the probe choice names, or empty
std::chrono::steady_clock::time_point g_start;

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
    const std::string in = g_failedCommand.empty() ? "" : " in " + g_failedCommand;
    if (g_interrupted) {
        return "interrupted by Ctrl-C" + in;
    }
    if (g_failedCommand.empty()) {
        return "exit status " + std::to_string(code);
    }
    return g_failedCommand + ": " + (g_failureNote.empty() ? "failed" : g_failureNote);
}

// ExitProgram's hook: the unit's line.
void WriteUnitRecord(int code) {
    const CTargetBase* target = CurrentTarget();
    Json record;
    record["time"] = UtcNow();
    record["probe"] = OrNull(g_probe);
    record["target"] = target != nullptr ? Json(target->name) : Json(nullptr);
    record["jtag_id"] = target != nullptr ? Json(Hex32(target->targetIdCode)) : Json(nullptr);
    record["flash_id"] = target != nullptr ? OrNull(target->flashPart.idText) : Json(nullptr);
    Json images = Json::array();
    for (const RecordedImage& image : g_facts.images) {
        Json regions = Json::array();
        for (const RecordedRegion& r : image.regions) {
            regions.push_back(RegionJson(r));
        }
        images.push_back({{"file", image.file}, {"sha256", image.sha256}, {"regions", regions}});
    }
    record["images"] = images;
    if (g_facts.unitSerial) {
        record["unit_serial"] = *g_facts.unitSerial;
        record["unit_serial_at"] = RegionJson(g_facts.serialRegion);
    } else {
        record["unit_serial"] = nullptr;
        record["unit_serial_at"] = nullptr;
    }
    record["duration_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    record["result"] = code == 0 ? "succeeded" : g_interrupted ? "interrupted" : "failed";
    record["cause"] = code == 0 ? Json(nullptr) : Json(Cause(code));
    record["exit_status"] = code;
    std::string why;
    if (!AppendLine(g_file, LineOf(record), &why)) {
        // The unit's own lines and the exit status still tell how it went.
        ErrLine("--record " + g_file + ": the unit's line could not be written: " + why);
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
    g_file = file;
    g_probe = SerialOf(probeChoice);
    g_start = std::chrono::steady_clock::now();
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
    if (g_failedCommand.empty()) {
        g_failedCommand = command;
        while (!g_failedCommand.empty() &&
               (g_failedCommand.back() == ' ' || g_failedCommand.back() == '\n' ||
                g_failedCommand.back() == '\r')) {
            g_failedCommand.pop_back();
        }
        g_failureNote = note;
    }
}

void NoteUnitInterrupted() {
    g_interrupted = true;
}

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
