// 64 KiB of simulated tovra2 RAM read by a real gdb through the server
// (gdb-multiarch's "dump binary memory", timed by gdb itself), beside the
// same read through the fileread command on the same board.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "gdb/gdb_server.h"
#include "probe/mpsse/mpsse_library.h"
#include "sim/sim_usb_link.h"
#include "targets/target_list.h"
#include "targets/tovra2.h"

namespace {

// The same range is spelled out as text further down: "0x80000" for fileread and 0x80000 to
// 0x90000 for gdb, whose end is exclusive (0x80000 + 0x10000 bytes). Change them together.
constexpr uint32_t kRam = 0x80000;
constexpr uint32_t kBytes = 64 * 1024;

// Runs body with standard output sent to the file (the program's own lines).
template <typename F>
void OutputTo(const char* path, F body) {
    // Flushing first keeps text already buffered out of the file; the flush after body puts body's
    // own text into it before descriptor 1 is restored.
    std::fflush(stdout);
    int saved = dup(1);
    // O_TRUNC makes each call start the file afresh, so program.txt ends up holding just the last
    // block's output.
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(file);
    close(saved);
}

// A file that can't be opened gives an empty string, which then fails the comparison with the
// image.
std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        std::fclose(f);
    }
    return text;
}

// Runs gdb-multiarch in batch mode (bounded by timeout(1)), its output into
// the file. Returns its exit code.
int RunGdb(uint16_t port, const std::string& dumpFile, const std::string& logFile) {
    pid_t pid = fork();
    if (pid == 0) {
        int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Errors go into the same log, which main prints when the gdb read fails.
        dup2(log, 1);
        dup2(log, 2);
        std::string target = "target remote 127.0.0.1:" + std::to_string(port);
        std::string dump = "dump binary memory " + dumpFile + " 0x80000 0x90000";
        // gdb's Python times the dump alone, between two clock readings.
        execlp("timeout", "timeout", "60", "gdb-multiarch", "-nx", "-batch", "-ex",
               "set architecture sh", "-ex", target.c_str(), "-ex",
               "python import time; gdb_bench_start = time.perf_counter()", "-ex", dump.c_str(),
               "-ex", "python print('dump wall %.6f s' % (time.perf_counter() - gdb_bench_start))",
               "-ex", "detach", nullptr);
        // Reached only when execlp fails. _exit skips the stdio flush, so buffers copied from the
        // parent are not written twice.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which main counts as failure like
    // any nonzero code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The seconds gdb printed for the dump: "dump wall S s".
double DumpWallSeconds(const std::string& log) {
    size_t at = log.find("dump wall ");
    // "dump wall " is 10 characters long, so atof starts at the number and stops at the " s" after
    // it.
    return at == std::string::npos ? -1 : std::atof(log.c_str() + at + 10);
}

}  // namespace

int main() {
    std::string err;
    std::unique_ptr<sim::SimUsbLink> link = sim::MakeSimUsbLink("tovra2", &err);
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    MpsseProbeLibrary library(*link);
    CTarget_Tovra2 target(library);
    std::vector<uint8_t> image(kBytes);
    uint32_t x = 7;
    for (uint8_t& b : image) {
        // The product wraps modulo 2^32 and the top byte is kept, so every run gets the same data:
        // seed 7 gives x = 1025555898 and a first byte of 0x3D.
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    link->board().bus().Poke(kRam, image.data(), kBytes);

    // mkdtemp replaces the X's in place, so this must be a writable array.
    char dir[] = "/tmp/gdb-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    const std::string folder = dir;
    const std::string programLog = folder + "/program.txt";
    bool ready = false;
    OutputTo(programLog.c_str(), [&] {
        // The chain stops at the first step that fails. It ends outside debug mode, which the gdb
        // pass enters again for itself.
        ready = target.Open() && target.InitDebugPort() && target.EnterDebugMode() &&
                target.Halt() && target.ExitDebugMode();
    });
    if (!ready) {
        std::fprintf(stderr, "could not connect the simulated board\n");
        return 1;
    }

    // fileread on the same board.
    SetCurrentTarget(&target);
    const std::string fileOut = folder + "/fileread.bin";
    std::string size = std::to_string(kBytes);
    // Laid out like argv: the count of 4 passed below leaves out the closing null. The pointers
    // refer into size and fileOut, which must outlive the call.
    char* args[] = {const_cast<char*>("fileread"), const_cast<char*>("0x80000"), size.data(),
                    const_cast<char*>(fileOut.c_str()), nullptr};
    const sim::SimCounters f0 = link->counters();
    auto start = std::chrono::steady_clock::now();
    bool fileOk = false;
    OutputTo(programLog.c_str(), [&] { fileOk = CmdFileRead(4, args); });
    const double fileWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::SimCounters f1 = link->counters();
    fileOk = fileOk && ReadText(fileOut) == std::string(image.begin(), image.end());

    // gdb through the server.
    GdbSession session(target);
    std::promise<uint16_t> port;
    // The lambda captures nothing; the promise reaches it through listeningContext, so both are
    // set before the server starts.
    session.onListening = [](uint16_t p, void* promise) {
        static_cast<std::promise<uint16_t>*>(promise)->set_value(p);
    };
    session.listeningContext = &port;
    const std::string dumpOut = folder + "/dump.bin";
    const std::string gdbLog = folder + "/gdb.txt";
    sim::SimCounters g0{}, g1{};
    int gdbExit = -1;
    OutputTo(programLog.c_str(), [&] {
        target.EnterDebugMode();
        // A thread of its own is required: a deferred call would not start until server.get(), and
        // the wait for the port would never end.
        auto server = std::async(std::launch::async, [&] { return GdbServe(session); });
        // Blocks until the server reports its port, so gdb is not launched too early.
        uint16_t p = port.get_future().get();
        g0 = link->counters();
        gdbExit = RunGdb(p, dumpOut, gdbLog);
        // Waits for GdbServe to return, so the second snapshot covers the whole session and the
        // server is done with the target before debug mode is left.
        server.get();
        g1 = link->counters();
        target.ExitDebugMode();
    });
    const std::string log = ReadText(gdbLog);
    const double gdbWall = DumpWallSeconds(log);
    const bool gdbOk = gdbExit == 0 && ReadText(dumpOut) == std::string(image.begin(), image.end());
    // target is local to main, so the pointer registered for the commands is cleared before it
    // goes away.
    SetCurrentTarget(nullptr);

    std::printf("64 KiB of RAM at 0x80000, simulated tovra2\n");
    std::printf("  gdb dump binary memory  %.1f ms wall (timed inside gdb), %s\n", gdbWall * 1e3,
                gdbOk ? "data matches" : "FAILED");
    std::printf("  packets received / sent %llu / %llu (whole session)\n",
                static_cast<unsigned long long>(session.packetsReceived),
                static_cast<unsigned long long>(session.packetsSent));
    std::printf("  USB round trips         %llu (whole session)\n",
                static_cast<unsigned long long>(g1.usbReads - g0.usbReads));
    std::printf("  fileread                %.1f ms wall, %s\n", fileWall * 1e3,
                fileOk ? "data matches" : "FAILED");
    std::printf("  USB round trips         %llu\n",
                static_cast<unsigned long long>(f1.usbReads - f0.usbReads));
    // Above 1 means gdb was slower: 30 ms against 10 ms prints 3.00. The ratio doesn't affect the
    // exit code, which depends on both reads matching the image.
    std::printf("  gdb / fileread          %.2f\n", gdbWall / fileWall);
    if (!gdbOk) {
        std::fprintf(stderr, "%s", log.c_str());
    }
    return gdbOk && fileOk ? 0 : 1;
}
