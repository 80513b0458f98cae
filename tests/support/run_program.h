// Runs the real wexelman binary with arguments, standard input and extra
// environment variables, and captures what it prints.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1: killed by a signal or did not finish
};

struct ProgramRun {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::pair<std::string, std::string>> env;  // added to the environment
    std::string workDir;                                   // empty: a fresh temporary folder
    int timeoutSeconds = 60;
    std::string binary;            // empty: the wexelman binary; otherwise found on PATH
    size_t addressSpaceLimit = 0;  // bytes of virtual memory the program may have; 0: no limit
};

ProgramResult RunProgram(const ProgramRun& run);

// A fresh temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A program running beside the test (a server the test talks to).
class RunningProgram {
public:
    explicit RunningProgram(const ProgramRun& run);
    ~RunningProgram();  // kills it if it is still running
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // What it has printed so far.
    std::string OutputSoFar() const;
    // Waits until its output contains text; false after seconds.
    bool WaitForOutput(const std::string& text, int seconds) const;
    void Signal(int signal) const;
    // Waits for the end (killed after the run's timeout) and collects.
    ProgramResult Wait();

private:
    TempDir io_;
    TempDir fallbackDir_;
    int pid_ = -1;
    int timeoutSeconds_;
};

// The end-to-end tests also run against the Windows build, under wine: then
// WEXEL_TEST_EXE names its wexelman.exe and every run of the program (not of
// other binaries) goes through wine.
std::string WindowsExe();
bool UnderWine();
// For a test that needs what only Linux has (a pty, FIFOs, /proc, signals).
#define SKIP_UNDER_WINE(reason) \
    if (UnderWine())            \
    GTEST_SKIP() << "under wine: " << reason

// The line PrintSystemError prints for an error, as this run of the tests
// should see it: on Linux "<prefix> failed with error <posixCode>: <text>";
// under wine the Windows code, and the text as a placeholder (the system's
// wording is wine's own). Compare with MaskSystemErrorText(output).
std::string SystemErrorLine(const std::string& prefix, int posixCode, const std::string& posixText,
                            long windowsCode);
// Under wine, every system error text in output replaced by that placeholder:
// those of PrintSystemError's lines, and the reason after a host file's
// failure line ("Failed to open \"x\": <text>").
std::string MaskSystemErrorText(const std::string& output);
// The reason a host file's failure line ends with, as this run of the tests
// should see it: ": " and the POSIX text on Linux, ": <text>" under wine
// (compare with MaskSystemErrorText(output)).
std::string SystemReason(const std::string& posixText);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Number of times needle occurs in text.
size_t CountOf(const std::string& text, const std::string& needle);

// What the program shows before each line it reads, and after a failed one.
inline const std::string kPrompt = "Wexel Manager('q' to exit)>";
inline const std::string kError = "~ Error : Command Not completed\n";
// What a tovra2 prints when it identifies the simulated board's default
// 512 KiB SPI flash.
inline const std::string kFlashInit512k =
    "===== Flash controller init=======\n"
    "*(unsigned int*)0x80000000=00000000\n"
    "*(unsigned int*)0x80000000=0x000102\n"
    "*(unsigned int*)0x80000004=00000000\n"
    "Flash ID(1c,30,13)\n"
    "Sector Size:0x1000, Block Size:0x10000, Memory Size:0x80000 \n\n";

// The exit status a run that printed out should have ended with: 0 when
// `exit` ended it; at the end of standard input, 1 when a command failed
// on the way (the prompt's error line, or a script stopped at a line), else 0.
int StatusOfOutput(const std::string& out);

// What the program printed after its two banner lines.
std::string AfterBanner(const std::string& out);
