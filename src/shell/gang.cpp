#include "shell/gang.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/events.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/banner.h"
#include "commands/probe_list.h"
#include "commands/production_record.h"
#include "commands/session.h"
#include "probe/probe_library.h"
#include "shell/child_process.h"
#include "shell/json_printer.h"
#include "shell/probe_choice.h"

namespace {

using Clock = std::chrono::steady_clock;

// The probes of the gang: their serials, and how each unit's process is told
// to take its own.
struct GangProbes {
    std::vector<std::string> serials;
    // Probes this user may not open (their bus addresses): failed units.
    std::vector<std::string> denied;
    std::string simSettings;  // "sim:..." when the probes are simulated
};

// One unit: its process, and what the summary says of it.
struct Unit {
    std::string serial;
    std::unique_ptr<ChildProcess> child;
    std::string startError;
    bool denied = false;  // a probe this user may not open: no process
    Clock::time_point start;
    Clock::time_point end;
    int openStreams = 0;
    bool ended = false;
    bool interrupted = false;  // Ctrl-C reached it while it ran
    int status = -1;
    std::string how;       // a signal's end
    std::string lastLine;  // the last line it printed that says anything
};

// One line of a unit's output, as this run shows it: the probe's serial in
// brackets before it, on the stream the unit wrote it to; with --json, the
// unit's object with its serial in it (false then: the line is no words of
// the unit's, and a failed command's cause is in *failure).
bool RelayUnitLine(JsonPrinter* json, const std::string& serial, int stream,
                   std::string_view line, std::string* failure) {
    if (json != nullptr && stream == 1 && json->RelayUnitObject(line, serial, failure)) {
        return false;
    }
    std::string text = "[" + serial + "] ";
    text += line;
    if (stream == 2) {
        ErrLine(text);
    } else {
        OutLine(text);
    }
    return true;
}

// What the readers hand the main thread: a line, or the end of a stream.
struct UnitLine {
    size_t unit;
    int stream;
    std::string line;
    bool end = false;
};

class EventQueue {
public:
    void Push(UnitLine e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(e));
        }
        ready_.notify_one();
    }
    // Waits up to ms for events; takes all there are.
    std::deque<UnitLine> Take(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !events_.empty(); });
        std::deque<UnitLine> taken;
        taken.swap(events_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<UnitLine> events_;
};

// Reads one stream of one unit into lines until it closes.
void ReadStream(ChildProcess* child, size_t unit, int stream, EventQueue* queue) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const size_t n = child->Read(stream, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        pending.append(buffer, n);
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            queue->Push({unit, stream, std::move(line)});
            pending.erase(0, eol + 1);
        }
    }
    if (!pending.empty()) {
        queue->Push({unit, stream, pending});
    }
    queue->Push({unit, stream, "", true});
}

// The lines that end every run and say nothing of why it failed.
bool SaysSomething(const std::string& line) {
    return !line.empty() && line != "== Bye==" && line != "~ Error : Command Not completed" &&
           line != "Interrupted by Ctrl-C";
}

// The probes a probe choice matches: every channel A entry of a Wexel probe
// in the device list the choice gives (the same list `probes` shows). False
// after the line that says why there is none.
bool ListProbes(const std::string& choice, GangProbes* probes, int* status) {
    std::string err;
    std::unique_ptr<ProbeStack> stack = ChooseProbe(choice.c_str(), &err);
    if (stack == nullptr) {
        ErrLine(err);
        *status = 2;
        return false;
    }
    *status = 1;
    std::vector<ListedEntry> entries;
    if (!ReadDeviceList(stack->library(), true, &entries)) {
        return false;
    }
    for (const ListedEntry& entry : entries) {
        if (entry.channel != "A") {
            continue;
        }
        if (!IsWexel(entry)) {
            OutPrintf("Not a Wexel probe: \"%s\", serial %s: not in the gang\n",
                      entry.description.c_str(),
                      entry.serial.empty() ? "unknown" : entry.serial.c_str());
        } else if (entry.serial.empty()) {
            OutPrintf(
                "Wexel probe \"%s\" at location 0x%04x has no serial number: not in the "
                "gang (it cannot be told from the others)\n",
                entry.description.c_str(), entry.location);
        } else {
            probes->serials.push_back(entry.serial);
        }
    }
    if (stack->link != nullptr) {
        probes->denied = stack->link->DeniedDevices();
    }
    if (probes->serials.empty() && probes->denied.empty()) {
        OutLine("No Wexel probe found");
        return false;
    }
    return true;
}

// The gang's probes from the options and WEXEL_PROBE.
bool ChooseGang(const ProgramOptions& options, GangProbes* probes, int* status) {
    if (options.probes.size() > 1) {
        for (const std::string& p : options.probes) {
            probes->serials.push_back(p.substr(12));
        }
        return true;
    }
    const char* env = std::getenv("WEXEL_PROBE");
    const std::string choice = options.probeGiven ? options.probe : env != nullptr ? env : "";
    if (choice.rfind("ftdi:serial=", 0) == 0 && choice.size() > 12) {
        probes->serials.push_back(choice.substr(12));
        return true;
    }
    if (choice == "ftcjtag") {
        ErrLine(
            "--gang takes the probes by serial number: --probe ftdi, ftdi:serial=S (repeated) "
            "or sim:...,probes=N, not ftcjtag");
        *status = 2;
        return false;
    }
    if (choice == "sim" || choice.rfind("sim:", 0) == 0) {
        probes->simSettings = choice == "sim" ? "sim:" : choice;
    }
    return ListProbes(choice, probes, status);
}

// This program again, on one probe, with the same commands.
std::vector<std::string> UnitArguments(const ProgramOptions& options, const GangProbes& probes,
                                       const std::string& serial, int argc, char** argv) {
    std::string probe =
        probes.simSettings.empty()
            ? "ftdi:serial=" + serial
            : probes.simSettings + (probes.simSettings == "sim:" ? "" : ",") + "serial=" + serial;
    // Progress lines of several units at once would overwrite each other.
    std::vector<std::string> args = {SelfExecutable(), "--batch", "--quiet", "--probe", probe};
    if (!options.record.empty()) {
        args.insert(args.end(), {"--record", options.record});
    }
    if (options.json) {
        args.push_back("--json");
    }
    for (int i = options.firstCommand; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    return args;
}

std::string Seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(d).count());
    return text;
}

// Why a unit that never ran is a failed one.
std::string StartFailure(const Unit& u) {
    return u.denied ? u.startError : "its process could not start (" + u.startError + ")";
}

// The summary: a head line, then one line per unit.
bool PrintSummary(const std::vector<Unit>& units) {
    size_t succeeded = 0, failed = 0, incomplete = 0;
    std::vector<Event> lines;
    for (const Unit& u : units) {
        std::string line = u.serial + ": ";
        const char* result = "failed";
        std::string cause;
        double seconds = std::chrono::duration<double>(u.end - u.start).count();
        if (!u.startError.empty() && !u.child) {
            ++failed;
            cause = StartFailure(u);
            line += "failed: " + cause;
            seconds = 0;
        } else if (u.status == 0) {
            ++succeeded;
            result = "succeeded";
            line += "succeeded in " + Seconds(u.end - u.start);
        } else if (u.interrupted) {
            ++incomplete;
            result = "incomplete";
            cause = "interrupted by Ctrl-C";
            line += "incomplete after " + Seconds(u.end - u.start) + ": " + cause;
        } else {
            ++failed;
            cause = !u.how.empty()        ? u.how
                    : u.status == 130     ? std::string("ended by Ctrl-C twice")
                    : !u.lastLine.empty() ? u.lastLine
                                          : "exit status " + std::to_string(u.status);
            line += "failed after " + Seconds(u.end - u.start) + ": " + cause;
        }
        Event e("unit", line + "\n");
        e.textInJson = false;
        e.Add("serial", u.serial).Add("result", result).Add("seconds", seconds);
        if (u.status >= 0) {
            e.Add("status", u.status);
        }
        if (!cause.empty()) {
            e.Add("cause", cause);
        }
        lines.push_back(std::move(e));
    }
    char head[96];
    std::snprintf(head, sizeof head, "== Gang of %zu: %zu succeeded, %zu failed, %zu incomplete\n",
                  units.size(), succeeded, failed, incomplete);
    Event summary("gang", head);
    summary.textInJson = false;
    summary.Add("units", static_cast<uint64_t>(units.size()))
        .Add("succeeded", static_cast<uint64_t>(succeeded))
        .Add("failed", static_cast<uint64_t>(failed))
        .Add("incomplete", static_cast<uint64_t>(incomplete));
    Report(summary);
    for (const Event& e : lines) {
        Report(e);
    }
    return succeeded == units.size();
}

// The record lines of units whose process could not write its own: it
// never started, or a signal ended it.
void RecordLostUnits(const std::string& file, const std::vector<Unit>& units) {
    for (const Unit& u : units) {
        if (u.startError.empty() && u.how.empty()) {
            continue;
        }
        UnitOutcome o;
        o.probe = u.serial;
        o.result = "failed";
        o.cause = u.startError.empty() ? u.how : StartFailure(u);
        o.seconds = std::chrono::duration<double>(u.end - u.start).count();
        std::string why;
        if (!AppendOutcomeRecord(file, o, &why)) {
            ErrLine("--record " + file + ": the line of " + u.serial +
                    " could not be written: " + why);
        }
    }
}

}  // namespace

int RunGang(const ProgramOptions& options, int argc, char** argv, JsonPrinter* json) {
    if (options.firstCommand >= argc) {
        ErrLine(
            "--gang needs the commands to run on each probe, e.g. --gang -target tovra2 "
            "-load fw.elf");
        return 2;
    }
    const char* trace = std::getenv("WEXEL_TRACE");
    if (trace != nullptr && trace[0] != '\0') {
        ErrLine(
            "--gang: WEXEL_TRACE would have every unit write the one file at once: trace a "
            "single run (--probe ftdi:serial=S) instead");
        return 2;
    }
    std::string err;
    if (!options.record.empty() && !CheckRecordFile(options.record, &err)) {
        ErrLine(err);
        return 2;
    }
    InstallInterruptHandler();
    if (json == nullptr) {
        PrintBanner();  // --json: the start event names the version
    }
    GangProbes probes;
    int status = 1;
    if (!ChooseGang(options, &probes, &status)) {
        return status;
    }
    std::vector<Unit> units(probes.serials.size() + probes.denied.size());
    EventQueue queue;
    std::vector<std::thread> readers;
    for (size_t i = probes.serials.size(); i < units.size(); ++i) {
        Unit& u = units[i];
        u.serial = probes.denied[i - probes.serials.size()];
        u.startError = "this user may not open it: the udev rule is missing";
        u.denied = true;
        u.ended = true;
    }
    for (size_t i = 0; i < probes.serials.size(); ++i) {
        Unit& u = units[i];
        u.serial = probes.serials[i];
        u.start = Clock::now();
        u.child = ChildProcess::Start(UnitArguments(options, probes, u.serial, argc, argv),
                                      &u.startError);
        if (u.child == nullptr) {
            u.ended = true;
            u.end = u.start;
            continue;
        }
        u.openStreams = 2;
        for (int stream : {1, 2}) {
            readers.emplace_back(ReadStream, u.child.get(), i, stream, &queue);
        }
    }
    bool forwarded = false;
    for (size_t running = readers.size() / 2; running > 0;) {
        for (UnitLine& e : queue.Take(50)) {
            Unit& u = units[e.unit];
            if (!e.end) {
                std::string failure;
                if (RelayUnitLine(json, u.serial, e.stream, e.line, &failure)) {
                    if (SaysSomething(e.line)) {
                        u.lastLine = e.line;
                    }
                } else if (!failure.empty()) {
                    u.lastLine = failure;
                }
            } else if (--u.openStreams == 0) {
                u.status = u.child->Wait(&u.how);
                u.end = Clock::now();
                u.ended = true;
                --running;
            }
        }
        // Ctrl-C: each unit stops at its next safe point, as one run would.
        if (InterruptRequested() && !forwarded) {
            forwarded = true;
            for (Unit& u : units) {
                if (!u.ended) {
                    u.interrupted = true;
                    u.child->Interrupt();
                }
            }
        }
    }
    for (std::thread& t : readers) {
        t.join();
    }
    if (!options.record.empty()) {
        RecordLostUnits(options.record, units);
    }
    const bool allSucceeded = PrintSummary(units);
    // The run's failures are its units' (the end event counts them).
    for (const Unit& u : units) {
        if (u.status != 0) {
            NoteCommandFailed();
        }
    }
    OutLine("== Bye==");
    return allSucceeded ? 0 : 1;
}
