#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/failure_note.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "probe/jtag_chain.h"
#include "probe/probe_stack.h"
#include "shell/command_table.h"
#include "shell/probe_choice.h"
#include "targets/target_list.h"

namespace fuzz {
namespace {

// The board every input starts on. After this many USB writes the simulated
// probe fails every write: a bound on the work of one input (a flash erase
// waiting out simulated seconds, a large memtest), found as any probe failure.
// The flash window is cut to 64 KiB (the ID still says 512 KiB, so the rest
// answers bus errors): filling a 512 KiB window for every input took a third
// of the fuzzer's time.
constexpr const char* kBoard =
    "sim:tovra2,ram=80000:10000,flash_size=10000,cpu=halted,fail_write_after=3000";

std::string g_workFolder;

void RemoveFolderContents(bool removeFolder) {
    if (g_workFolder.empty()) {
        return;
    }
    if (DIR* dir = opendir(g_workFolder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                unlink((g_workFolder + "/" + entry->d_name).c_str());
            }
        }
        closedir(dir);
    }
    if (removeFolder) {
        rmdir(g_workFolder.c_str());
    }
}

void RemoveWorkFolder() {
    RemoveFolderContents(true);
}

bool WordIs(const char* word, size_t length, const char* name) {
    return std::strlen(name) == length && strncasecmp(word, name, length) == 0;
}

bool WordIn(const char* word, size_t length, const char* const* names) {
    for (; *names != nullptr; ++names) {
        if (WordIs(word, length, *names)) {
            return true;
        }
    }
    return false;
}

// svf: a RUNTEST of a file a script wrote sleeps as long as it asks
// (svf_parser plays what the parser reads, without the long waits). log
// runs until Ctrl-C or for as many seconds as asked, reading standard input.
constexpr const char* kRefusedWords[] = {"exit", "q",   "sleepms", "slm", "gdbserver",
                                         "gdb",  "svf", "log",     nullptr};
// Commands whose third word is a SIZE of bytes or units they allocate and move.
constexpr const char* kSizedWords[] = {
    "readb",          "rb",  "reads",      "rs",  "readw",    "rw", "proc_readb", "prb",
    "proc_reads",     "prs", "proc_readw", "prw", "fileread", "fr", "memtest",    "mtest",
    "flash_fileread", "ffr", nullptr};

}  // namespace

void SetUpProcess() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("fuzz: /dev/null");
        std::abort();
    }
    char folder[] = "/tmp/wexel-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
        std::perror("fuzz: working folder");
        std::abort();
    }
    g_workFolder = folder;
    std::atexit(RemoveWorkFolder);
    SetLineRunner(RunGuardedLine);
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: broken: %s\n", what);
        std::abort();
    }
}

bool NamesOutsidePath(const uint8_t* data, size_t size) {
    return std::memchr(data, '/', size) != nullptr;
}

bool StartsWithTargetWord(const char* line, size_t length) {
    size_t word = 0;
    while (word < length && line[word] != '\0' && std::strchr(kDelimiters, line[word]) == nullptr) {
        ++word;
    }
    return WordIs(line, word, "target") || WordIs(line, word, "ta");
}

bool RunGuardedLine(char* line) {
    // The command word as the dispatcher sees it: the text at the very start.
    const size_t wordLength = std::strcspn(line, kDelimiters);
    if (WordIn(line, wordLength, kRefusedWords)) {
        return false;
    }
    if (WordIn(line, wordLength, kSizedWords)) {
        // Words 1 and 2: ADDRESS and SIZE, as the dispatcher splits them
        // (quotes included).
        std::string copy = line;
        char* words[kMaxTokens + 1] = {};
        if (SplitTokens(copy.data(), words, kMaxTokens) < 0) {
            words[1] = words[2] = nullptr;
        }
        uint32_t address = 0, size = 0;
        if (words[2] != nullptr && ParseNumber(words[2], &size) && size > kMaxFuzzSize) {
            // A range past the end of the address space must be refused
            // before anything is allocated: let those through, so that a
            // fault in that check shows as an out-of-memory.
            // memtest covers whole words only.
            const bool memtest =
                WordIs(line, wordLength, "memtest") || WordIs(line, wordLength, "mtest");
            const uint64_t bytes = memtest ? size & ~3u : size;
            const bool mustRefuse = words[1] != nullptr && ParseNumber(words[1], &address) &&
                                    uint64_t(address) + bytes > 0x100000000ull;
            if (!mustRefuse) {
                return false;
            }
        }
    }
    // As the shell runs a line: the probe's note of a failure comes first.
    ClearFailureNote();
    const bool ok = DispatchCommand(line);
    if (!ok) {
        const std::string note = FailureNoteLine();
        if (!note.empty()) {
            OutLine(note);
        }
    }
    return ok;
}

Session::Session(bool connect) {
    ClearFailureNote();
    ClearInterrupt();
    StatedChainLengths().clear();  // an earlier input's `chain`
    std::string err;
    probe_ = ChooseProbeFrom(kBoard, nullptr, &err);
    if (probe_ == nullptr) {
        std::fprintf(stderr, "fuzz: board: %s\n", err.c_str());
        std::abort();
    }
    BuildTargetList(probe_->library());
    if (connect) {
        char line[] = "target tovra2";
        if (!DispatchCommand(line)) {
            std::fprintf(stderr, "fuzz: the simulated board does not connect\n");
            std::abort();
        }
    }
}

Session::~Session() {
    if (CurrentTarget() != nullptr) {
        CurrentTarget()->Close();
    }
    DestroyTargetList();
    probe_.reset();
    RemoveFolderContents(false);
}

}  // namespace fuzz
