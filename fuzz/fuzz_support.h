// What the fuzz targets that drive commands share: quiet output, a private
// working folder, a fresh simulated board with its target list for every
// input, and a line runner that keeps out the few commands a fuzzer must not
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ProbeStack;

namespace fuzz {

// Once per process: standard output to /dev/null (libFuzzer reports on
// standard error) and a private folder under /tmp as the working folder, so
// that host files the commands create or read stay inside it. The folder is
// removed at exit.
void SetUpProcess();

// A property the code under test must keep: when it does not, says which
// ("fuzz: broken: WHAT") and aborts, so that libFuzzer keeps the input.
void Check(bool condition, const char* what);

// True when the input may name a host file outside the working folder: any
// '/' in it. Such inputs are not run.
bool NamesOutsidePath(const uint8_t* data, size_t size);

// Runs one line as the shell does (a failure first shows the probe's note of
// it, if any), except that it refuses, as a failing command, the words that
// would end or stall the fuzzer, and the sizes that would make one input take
// seconds:
//   exit, q          end the process;
//   sleepms, slm     sleep as long as asked (up to 24 days);
//   gdbserver, gdb   wait for a debugger on a TCP port;
//   svf              sleeps as long as a file's RUNTEST asks;
//   a SIZE above kMaxFuzzSize for the commands that allocate and move SIZE
//   units (reads, fileread, flash_fileread, memtest), unless the range runs
//   past the end of the address space (the program must refuse those before
//   it allocates): a 4 GiB read or a 64 KiB memtest is legitimate, but takes
//   the fuzzer seconds or its whole memory limit and finds nothing new.
// Installed as the line runner, so it guards every level of a script too.
bool RunGuardedLine(char* line);
constexpr uint32_t kMaxFuzzSize = 0x400;

// A fresh board and target list for one input; gone again, with every host
// file the input made, when the session ends.
class Session {
public:
    // connect: runs `target tovra2` first, so that the input finds the board
    // connected.
    explicit Session(bool connect);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    std::unique_ptr<ProbeStack> probe_;
};

// True when the line's command word is `target` or its alias: such an input
// starts on an unconnected board, so that it can connect itself.
bool StartsWithTargetWord(const char* line, size_t length);

}  // namespace fuzz
