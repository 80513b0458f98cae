// --gang runs of 1, 2, 4, 8 and 16 probes, each unit loading a fresh 1 MiB
// image into its own simulated tovra2 (a 1 MiB SPI flash): the wall time of
// the whole run and the host CPU per unit, the simulated boards' own CPU
// counted apart. Two paths: the production one, libftdi1 on the libusb
// stand-in (the program as it runs with real probes; the stand-in counts the
// CPU spent inside its board and, with counts=FILE, appends each process's
// counts to FILE at its end), and the simulated link (sim:...,probes=N),
// whose board CPU is not counted apart.
//
//   gang_bench [RUNS]   (default 3 runs of each size; the fastest is shown)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kImageBytes = 1024 * 1024;
constexpr const char* kBoard = "tovra2,flash=1c3014";  // a 1 MiB SPI flash

std::vector<uint8_t> Image() {
    std::vector<uint8_t> bytes(kImageBytes);
    uint32_t seed = 1;
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

struct GangRun {
    bool ok = false;
    double wall = 0;
    double cpu = 0;    // user + system of every process of the run
    double board = 0;  // of it, inside the simulated boards (stand-in path)
    unsigned long long bytesOut = 0, bytesIn = 0, tck = 0, lines = 0;
};

double ChildrenCpu() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
           double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) * 1e-6;
}

// The stand-in's lines, summed.
void SumCounts(const std::string& file, GangRun* run) {
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) {
        return;
    }
    unsigned long long out, in, bytesOut, bytesIn, waits, tck;
    double inside;
    while (std::fscanf(f,
                       " bulk_out=%llu bulk_in=%llu bytes_out=%llu bytes_in=%llu waits=%llu "
                       "tck=%llu inside_s=%lf",
                       &out, &in, &bytesOut, &bytesIn, &waits, &tck, &inside) == 7) {
        if (out == 0) {
            continue;  // the gang's own process: it only listed the probes
        }
        run->board += inside;
        run->bytesOut += bytesOut;
        run->bytesIn += bytesIn;
        run->tck += tck;
        ++run->lines;
    }
    std::fclose(f);
}

// wexelman --gang over n probes, its output to /dev/null.
GangRun RunGang(int n, const std::string& image, bool standIn) {
    const std::string counts = image + ".counts";
    unlink(counts.c_str());
    std::vector<std::string> args = {WEXELMAN_BINARY, "--gang"};
    if (!standIn) {
        args.insert(args.end(),
                    {"--probe", std::string("sim:") + kBoard + ",probes=" + std::to_string(n)});
    }
    args.insert(args.end(), {"-target", "tovra2", "-load", image, "0"});
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string bus =
        std::string(kBoard) + ",probes=" + std::to_string(n) + ",counts=" + counts;
    GangRun run;
    const double cpuBefore = ChildrenCpu();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (standIn) {
            setenv("LD_LIBRARY_PATH", USB_STAND_IN_DIR, 1);
            setenv("WEXEL_USB_SIM", bus.c_str(), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // The gang waits for its units, so their time is in its children's.
    if (waitpid(pid, &status, 0) != pid) {
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = ChildrenCpu() - cpuBefore;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (standIn) {
        SumCounts(counts, &run);
        run.ok = run.ok && run.lines == unsigned(n);
        unlink(counts.c_str());
    }
    return run;
}

bool Table(const char* path, const std::string& image, bool standIn, int runs) {
    std::printf("%s\n", path);
    std::printf("%6s %9s %12s %13s %12s %14s %13s %12s\n", "probes", "wall ms", "CPU/unit ms",
                "board/unit ms", "host/unit ms", "USB out/unit", "USB in/unit", "TCK/unit");
    bool ok = true;
    for (int n : {1, 2, 4, 8, 16}) {
        GangRun best;
        best.wall = 1e9;
        for (int i = 0; i < runs; ++i) {
            const GangRun r = RunGang(n, image, standIn);
            ok = ok && r.ok;
            if (r.ok && r.wall < best.wall) {
                best = r;
            }
        }
        if (!standIn) {
            std::printf("%6d %9.1f %12.1f %13s %12s %14s %13s %12s%s\n", n, best.wall * 1e3,
                        best.cpu / n * 1e3, "-", "-", "-", "-", "-", best.ok ? "" : "  FAILED");
            continue;
        }
        std::printf("%6d %9.1f %12.1f %13.1f %12.1f %14llu %13llu %12llu%s\n", n, best.wall * 1e3,
                    best.cpu / n * 1e3, best.board / n * 1e3, (best.cpu - best.board) / n * 1e3,
                    best.bytesOut / n, best.bytesIn / n, best.tck / n, best.ok ? "" : "  FAILED");
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::vector<uint8_t> image = Image();
    char path[] = "/tmp/gang_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, image.data(), image.size()) != ssize_t(image.size())) {
        std::perror("image file");
        return 1;
    }
    close(fd);
    const bool ok = Table("libftdi1 on the libusb stand-in (--gang over ftdi)", path, true, runs) &&
                    Table("simulated link (--gang --probe sim:...,probes=N)", path, false, runs);
    unlink(path);
    return ok ? 0 : 1;
}
