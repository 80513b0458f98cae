// --json: standard output is JSON Lines only, whatever happens; every object
// parses, has its "event" and a "t" that never goes back, the run starts
// with the schema and ends with the exit status the process returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pattern.h"
#include "support/run_program.h"

namespace {

using Json = nlohmann::json;

// Every line of standard output as one object (a line that does not parse
// fails the test where it stands).
std::vector<Json> Events(const std::string& out) {
    std::vector<Json> events;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        events.push_back(Json::parse(line));
    }
    return events;
}

// The first event of a type (and a name, for commands) or null.
const Json* Find(const std::vector<Json>& events, const std::string& type,
                 const std::string& name = "") {
    for (const Json& e : events) {
        if (e["event"] == type && (name.empty() || e.value("name", "") == name)) {
            return &e;
        }
    }
    return nullptr;
}

TEST(JsonTest, EveryRunIsJsonLinesToTheEndObject) {
    TempDir dir;
    std::string image;
    for (uint8_t b : Pattern(0x2000, 7)) {
        image += char(b);
    }
    WriteFile(dir.File("image.bin"), image);
    WriteFile(dir.File("bad.txt"), "version\nbogus 1 2\nversion\n");
    // A name with a control character and a byte that is not UTF-8.
    const std::string oddName = std::string("odd\x01\xff") + ".txt";

    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* probe;
        int status;
        std::function<void(const std::vector<Json>&)> check;
    } cases[] = {
        {"a good load",
         {"--batch", "-target", "-load", "image.bin", "0"},
         "sim",
         0,
         [](const std::vector<Json>& events) {
             const Json* load = Find(events, "command", "load");
             ASSERT_NE(load, nullptr);
             EXPECT_EQ((*load)["ok"], true);
             EXPECT_EQ((*load)["args"], Json::array({"image.bin", "0"}));
             const Json* region = Find(events, "region");
             ASSERT_NE(region, nullptr);
             EXPECT_EQ((*region)["where"], "flash");
             EXPECT_EQ((*region)["address"], 0);
             EXPECT_EQ((*region)["size"], 0x2000);
             EXPECT_EQ((*region)["programmed"], 2);
             int sectors = 0;
             std::vector<int> percents;
             for (const Json& e : events) {
                 sectors += e["event"] == "sector";
                 if (e["event"] == "progress") {
                     EXPECT_EQ(e["op"], "flash");
                     EXPECT_EQ(e["total"], 0x2000);
                     percents.push_back(int(e["done"].get<uint64_t>() * 100 / 0x2000));
                 }
             }
             EXPECT_EQ(sectors, 2);
             // At most one per percent of the operation: strictly rising.
             ASSERT_FALSE(percents.empty());
             for (size_t i = 1; i < percents.size(); ++i) {
                 EXPECT_LT(percents[i - 1], percents[i]);
             }
             EXPECT_EQ(percents.back(), 100);
         }},
        {"a verify mismatch",
         {"--batch", "-target", "-verify", "image.bin", "0"},
         "sim",
         1,
         [&](const std::vector<Json>& events) {
             const Json* verify = Find(events, "command", "verify");
             ASSERT_NE(verify, nullptr);
             EXPECT_EQ((*verify)["ok"], false);
             // The erased flash: the first byte differs.
             EXPECT_EQ((*verify)["address"], 0);
             EXPECT_EQ((*verify)["expected"], uint8_t(image[0]));
             EXPECT_EQ((*verify)["found"], 0xff);
             EXPECT_NE((*verify)["cause"].get<std::string>().find("Verify error at 0x00000000"),
                       std::string::npos);
         }},
        {"a failing command in a script",
         {"--batch", "-runscript", "bad.txt"},
         "sim",
         1,
         [](const std::vector<Json>& events) {
             const Json* bogus = Find(events, "command", "bogus");
             ASSERT_NE(bogus, nullptr);
             EXPECT_EQ((*bogus)["ok"], false);
             EXPECT_EQ((*bogus)["args"], Json::array({"1", "2"}));
             EXPECT_EQ((*bogus)["cause"], "\"bogus\" is not a command (help lists the commands)");
             const Json* script = Find(events, "command", "runscript");
             ASSERT_NE(script, nullptr);
             EXPECT_EQ((*script)["ok"], true);  // a script's failed line fails the run
             EXPECT_EQ(events.back()["failed"], 1);
         }},
        {"a USB fault",
         {"--batch", "-target", "tovra2"},
         "sim:tovra2,fail_write_after=3",
         1,
         [](const std::vector<Json>& events) {
             const Json* target = Find(events, "command", "target");
             ASSERT_NE(target, nullptr);
             EXPECT_EQ((*target)["ok"], false);
             EXPECT_FALSE((*target)["cause"].get<std::string>().empty());
             EXPECT_NE((*target)["note"].get<std::string>().find("USB"), std::string::npos)
                 << (*target)["note"];
         }},
        {"a USB fault's cause in a field of its own",
         {"--batch", "-target", "tovra2"},
         "sim:tovra2,fail_read",
         1,
         [](const std::vector<Json>& events) {
             const Json* target = Find(events, "command", "target");
             ASSERT_NE(target, nullptr);
             EXPECT_EQ((*target)["usb_cause"], "simulated USB read failure") << *target;
             EXPECT_EQ((*target)["note"],
                       "Error : Status Code(4) - USB I/O error: a transfer to or from the probe "
                       "failed (USB: simulated USB read failure)");
         }},
        // 0x40000000 is in no memory of the board: the bus refuses it.
        {"a bus refusal through the debug port",
         {"--batch", "-target", "tovra2", "-readw", "0x40000000", "4"},
         "sim:tovra2",
         1,
         [](const std::vector<Json>& events) {
             const Json* read = Find(events, "command", "readw");
             ASSERT_NE(read, nullptr);
             EXPECT_EQ((*read)["ok"], false);
             // Four words from 0x40000000; acknowledgement 1,0: the first
             // bit the low one.
             EXPECT_EQ((*read)["address"], 0x40000000) << *read;
             EXPECT_EQ((*read)["end"], 0x4000000f);
             EXPECT_EQ((*read)["access"], "read");
             EXPECT_EQ((*read)["width"], 4);
             EXPECT_EQ((*read)["answer"], 1);
             EXPECT_EQ((*read)["path"], "debug_port");
             EXPECT_EQ((*read)["note"],
                       "Error : the bus refused the word read of 0x40000000-0x4000000f "
                       "(acknowledgement 1,0; a good read answers 0,1)");
             EXPECT_FALSE(read->contains("usb_cause"));
         }},
        {"a bus refusal through the debug unit",
         {"--batch", "-target", "tovra2", "-proc_writes", "0x40000002", "0x1234"},
         "sim:tovra2",
         1,
         [](const std::vector<Json>& events) {
             const Json* write = Find(events, "command", "proc_writes");
             ASSERT_NE(write, nullptr);
             // One half-word; bus status 2: a bus error.
             EXPECT_EQ((*write)["address"], 0x40000002) << *write;
             EXPECT_EQ((*write)["end"], 0x40000003);
             EXPECT_EQ((*write)["access"], "write");
             EXPECT_EQ((*write)["width"], 2);
             EXPECT_EQ((*write)["answer"], 2);
             EXPECT_EQ((*write)["path"], "debug_unit");
         }},
        // ENOENT and Windows's ERROR_FILE_NOT_FOUND are both 2.
        {"a missing file for load",
         {"--batch", "-target", "-load", "missing.bin", "0"},
         "sim",
         1,
         [](const std::vector<Json>& events) {
             const Json* load = Find(events, "command", "load");
             ASSERT_NE(load, nullptr);
             EXPECT_EQ((*load)["file"], "missing.bin") << *load;
             EXPECT_EQ((*load)["operation"], "open");
             EXPECT_EQ((*load)["os_error"], 2);
             const std::string reason = (*load)["reason"];
             if (!UnderWine()) {
                 EXPECT_EQ(reason, "No such file or directory");
             }
             EXPECT_EQ((*load)["cause"], "Failed to open \"missing.bin\": " + reason);
             // The failure's own event says the same.
             const Json* failure = Find(events, "failure");
             ASSERT_NE(failure, nullptr);
             EXPECT_EQ((*failure)["text"], (*load)["cause"]);
             EXPECT_EQ((*failure)["file"], "missing.bin");
         }},
        {"a missing file for filewrite",
         {"--batch", "-target", "-filewrite", "0x80000", "missing.bin"},
         "sim",
         1,
         [](const std::vector<Json>& events) {
             const Json* write = Find(events, "command", "filewrite");
             ASSERT_NE(write, nullptr);
             EXPECT_EQ((*write)["file"], "missing.bin") << *write;
             EXPECT_EQ((*write)["operation"], "open");
             EXPECT_EQ((*write)["os_error"], 2);
             EXPECT_EQ((*write)["cause"],
                       "Failed to open \"missing.bin\": " + (*write)["reason"].get<std::string>());
         }},
        {"a file that cannot be created",
         {"--batch", "-target", "-fileread", "0x80000", "16", "no-folder/x.bin"},
         "sim",
         1,
         [](const std::vector<Json>& events) {
             const Json* read = Find(events, "command", "fileread");
             ASSERT_NE(read, nullptr);
             EXPECT_EQ((*read)["file"], "no-folder/x.bin") << *read;
             EXPECT_EQ((*read)["operation"], "create");
             EXPECT_TRUE((*read)["os_error"].is_number_integer());
             if (!UnderWine()) {
                 EXPECT_EQ((*read)["os_error"], 2);
                 EXPECT_EQ((*read)["reason"], "No such file or directory");
             }
         }},
        {"a folder given as an SVF file",
         {"--batch", "-svf", "."},
         "sim",
         1,
         [](const std::vector<Json>& events) {
             const Json* svf = Find(events, "command", "svf");
             ASSERT_NE(svf, nullptr);
             EXPECT_EQ((*svf)["file"], ".") << *svf;
             if (UnderWine()) {
                 return;  // Windows opens no folder as a file: "Failed to open"
             }
             EXPECT_EQ((*svf)["cause"], "can not read file");
             EXPECT_EQ((*svf)["operation"], "read");
             EXPECT_EQ((*svf)["reason"], "not a regular file");
             EXPECT_FALSE(svf->contains("os_error"));  // not the system's error
         }},
        {"a bad option",
         {"--json", "--frobnicate", "-version"},
         "sim",
         2,
         [](const std::vector<Json>& events) {
             EXPECT_EQ(events.size(), 2u);  // start and end: nothing ran
         }},
        {"a name that is not UTF-8",
         {"--batch", "-runscript", oddName},
         "sim",
         1,
         [](const std::vector<Json>& events) {
             const Json* script = Find(events, "command", "runscript");
             ASSERT_NE(script, nullptr);
             EXPECT_EQ((*script)["ok"], false);
             // Escaped, the byte replaced: still one line, still the name.
             // (Windows hands the program its arguments in the ANSI code
             // page, where the byte is already a '?'.)
             EXPECT_EQ((*script)["args"][0],
                       UnderWine() ? "odd\x01?.txt" : "odd\x01\xEF\xBF\xBD.txt");
         }},
        {"a missing probe",
         {"--batch", "-target"},
         "sim:tovra2,no_device",
         1,
         [](const std::vector<Json>&) {}},
        {"a --probe value before --json",
         {"--probe", "sim:tovra2", "--json", "--batch", "-target", "tovra2"},
         "sim:tovra2",
         0,
         [](const std::vector<Json>& events) { EXPECT_NE(Find(events, "command", "target"), nullptr); }},
        {"the firmware's log, a chunk an event",
         {"--batch", "-target", "tovra2", "-writew", "0x80000", "0x1fff1fff", "-proc_write_reg",
          "pc", "0x80000", "-proc_resume", "-log", "0x80100", "1"},
         "sim:tovra2,logger=80100:1000",
         0,
         [](const std::vector<Json>& events) {
             const Json* found = Find(events, "log_found");
             ASSERT_NE(found, nullptr);
             EXPECT_EQ((*found)["address"], 0x80100);
             std::string text;
             for (const Json& e : events) {
                 if (e["event"] == "log") {
                     EXPECT_EQ(e["channel"], 0) << e;
                     EXPECT_GT(e["bytes"].get<unsigned>(), 0u) << e;
                     text += e["text"].get<std::string>();
                 }
                 // The log's text is in its events, not in messages.
                 if (e["event"] == "message") {
                     EXPECT_EQ(e["text"].get<std::string>().find("tick"), std::string::npos) << e;
                 }
             }
             EXPECT_EQ(text.substr(0, 14), "tick 0\ntick 1\n") << text;
         }},
        {"a gang of four, one failing",
         {"--gang", "-target", "tovra2", "-load", "image.bin", "0"},
         "sim:tovra2,probes=4,SIM2.flash_busy=forever",
         1,
         [](const std::vector<Json>& events) {
             int starts = 0, ends = 0;
             std::vector<std::string> unitStarts;
             for (const Json& e : events) {
                 starts += e["event"] == "start";
                 ends += e["event"] == "end";
                 if (e["event"] == "unit_start") {
                     unitStarts.push_back(e["serial"]);
                 }
                 // Every unit's own object names its probe.
                 if (e.contains("unit_t")) {
                     EXPECT_TRUE(e["serial"].is_string()) << e;
                 }
                 if (e["event"] == "command" && e.contains("serial")) {
                     EXPECT_EQ(e["ok"], !(e["serial"] == "SIM2" && e["name"] == "load")) << e;
                 }
             }
             EXPECT_EQ(starts, 1);
             EXPECT_EQ(ends, 1);
             std::sort(unitStarts.begin(), unitStarts.end());
             EXPECT_EQ(unitStarts, (std::vector<std::string>{"SIM0", "SIM1", "SIM2", "SIM3"}));
             const Json* gang = Find(events, "gang");
             ASSERT_NE(gang, nullptr);
             EXPECT_EQ((*gang)["succeeded"], 3);
             EXPECT_EQ((*gang)["failed"], 1);
             for (const Json& e : events) {
                 if (e["event"] == "unit") {
                     const bool bad = e["serial"] == "SIM2";
                     EXPECT_EQ(e["result"], bad ? "failed" : "succeeded") << e;
                     EXPECT_EQ(e.contains("cause"), bad) << e;
                     if (bad) {
                         // The failed command's cause, not the unit's last object.
                         EXPECT_EQ(e["cause"].get<std::string>().find("{"), std::string::npos) << e;
                     }
                 }
             }
             EXPECT_EQ(events.back()["failed"], 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        run.args = c.args;
        if (std::find(run.args.begin(), run.args.end(), "--json") == run.args.end()) {
            run.args.insert(run.args.begin(), "--json");
        }
        run.env = {{"WEXEL_PROBE", c.probe}};
        run.workDir = dir.path();
        const ProgramResult result = RunProgram(run);
        EXPECT_EQ(result.exitCode, c.status) << result.out << result.err;
        std::vector<Json> events;
        ASSERT_NO_THROW(events = Events(result.out)) << result.out;
        ASSERT_GE(events.size(), 2u) << result.out;
        const Json& start = events.front();
        EXPECT_EQ(start["event"], "start");
        EXPECT_EQ(start["schema"], 1);
        EXPECT_TRUE(start["version"].is_string());
        EXPECT_EQ(start["probe"], c.probe);
        double t = 0;
        for (const Json& e : events) {
            ASSERT_TRUE(e["event"].is_string()) << e;
            ASSERT_TRUE(e["t"].is_number()) << e;
            EXPECT_GE(e["t"].get<double>(), t) << e;
            t = e["t"].get<double>();
            if (e["event"] == "command") {
                EXPECT_TRUE(e["name"].is_string() && e["args"].is_array() && e["ok"].is_boolean())
                    << e;
                if (e["ok"] == false) {
                    EXPECT_TRUE(e["cause"].is_string()) << e;
                }
            }
        }
        const Json& end = events.back();
        EXPECT_EQ(end["event"], "end");
        EXPECT_EQ(end["status"], c.status);
        EXPECT_EQ(end["ok"], c.status == 0);
        c.check(events);
        if (c.status == 2) {
            // The refusal's one line, on standard error as ever.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

}  // namespace

namespace {

// Ctrl-C fails the command it cuts short, once; a second Ctrl-C ends the
// program at once (a probe hanging in its driver): the stream still ends
// with its end object, status 130, after every other.
TEST(JsonTest, CtrlCOnceAndTwiceEndTheStreamWithItsEnd) {
    {
        ProgramRun once;
        once.args = {"--json", "--probe", "sim:tovra2", "--batch", "-sleepms", "60000", "-version"};
        once.timeoutSeconds = 30;
        RunningProgram program(once);
        ASSERT_TRUE(program.WaitForOutput("\"text\":\"Sleep...\"", 20)) << program.OutputSoFar();
        program.Signal(SIGINT);
        const ProgramResult r = program.Wait();
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        std::vector<Json> events;
        ASSERT_NO_THROW(events = Events(r.out)) << r.out;
        const Json* sleep = Find(events, "command", "sleepms");
        ASSERT_NE(sleep, nullptr) << r.out;
        EXPECT_EQ((*sleep)["ok"], false);
        EXPECT_EQ((*sleep)["cause"], "Interrupted by Ctrl-C");
        EXPECT_EQ(events.back()["event"], "end");
        EXPECT_EQ(events.back()["failed"], 1) << r.out;
        EXPECT_EQ(events.back()["status"], 1);
    }
    ProgramRun run;
    run.args = {"--json", "--probe", "sim:tovra2,hang_read_after=6", "--batch", "-target",
                "tovra2", "-readw", "0x80000", "64"};
    run.timeoutSeconds = 30;
    RunningProgram program(run);
    ASSERT_TRUE(program.WaitForOutput("\"name\":\"readw\"", 20)) << program.OutputSoFar();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program.Signal(SIGINT);
    const ProgramResult r = program.Wait();
    EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
    std::vector<Json> events;
    ASSERT_NO_THROW(events = Events(r.out)) << r.out;
    ASSERT_GE(events.size(), 3u);
    double t = 0;
    for (const Json& e : events) {
        EXPECT_GE(e["t"].get<double>(), t) << e;
        t = e["t"].get<double>();
    }
    const Json& end = events.back();
    EXPECT_EQ(end["event"], "end");
    EXPECT_EQ(end["status"], 130);
    EXPECT_EQ(end["ok"], false);
    EXPECT_EQ(end["failed"], 1);  // the sleep the second Ctrl-C cut short
}

}  // namespace
