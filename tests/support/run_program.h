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
    std::string binary;  // empty: the wexelman binary; otherwise found on PATH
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

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Number of times needle occurs in text.
size_t CountOf(const std::string& text, const std::string& needle);

// What the program shows before each line it reads, and after a failed one.
inline const std::string kPrompt = "Wexel Manager('q' to exit)>";
inline const std::string kError = "~ Error : Command Not completed\n";

// What the program printed after its two banner lines.
std::string AfterBanner(const std::string& out);
