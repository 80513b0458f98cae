#include "support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

TempDir::TempDir() {
    char pattern[] = "/tmp/wexelman-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string WindowsExe() {
    const char* exe = std::getenv("WEXEL_TEST_EXE");
    return exe != nullptr ? exe : "";
}

bool UnderWine() {
    return !WindowsExe().empty();
}

std::string SystemErrorLine(const std::string& prefix, int posixCode, const std::string& posixText,
                            long windowsCode) {
    if (UnderWine()) {
        return prefix + " failed with error " + std::to_string(windowsCode) + ": <text>\n";
    }
    return prefix + " failed with error " + std::to_string(posixCode) + ": " + posixText + "\n";
}

namespace {

// Each line holding mark has what follows the first ": " after the mark
// replaced by "<text>".
std::string MaskAfter(const std::string& output, const std::string& mark) {
    std::string out;
    size_t from = 0;
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, from)) {
        size_t colon = output.find(": ", at + mark.size());
        size_t end = output.find('\n', at);
        if (colon == std::string::npos || end == std::string::npos || colon > end) {
            out += output.substr(from, at + mark.size() - from);
            from = at + mark.size();
            continue;
        }
        out += output.substr(from, colon + 2 - from) + "<text>";
        from = end;
    }
    return out + output.substr(from);
}

}  // namespace

std::string MaskSystemErrorText(const std::string& output) {
    if (!UnderWine()) {
        return output;
    }
    std::string out = MaskAfter(output, " failed with error ");
    for (const char* mark : {"Failed to open \"", "Failed to create \"", "Failed to write data to \"",
                             "can not read file \"", "counter file \""}) {
        out = MaskAfter(out, mark);
    }
    return out;
}

std::string SystemReason(const std::string& posixText) {
    return ": " + (UnderWine() ? std::string("<text>") : posixText);
}

size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

RunningProgram::RunningProgram(const ProgramRun& run) : timeoutSeconds_(run.timeoutSeconds) {
    const std::string inPath = io_.File("stdin");
    const std::string outPath = io_.File("stdout");
    const std::string errPath = io_.File("stderr");
    WriteFile(inPath, run.input);
    const std::string workDir = run.workDir.empty() ? fallbackDir_.path() : run.workDir;

    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(inPath.c_str(), O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        if (run.addressSpaceLimit != 0) {
            const rlimit limit = {run.addressSpaceLimit, run.addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::unsetenv("WEXEL_PROBE");
        ::unsetenv("WEXEL_TRACE");
        for (const auto& [name, value] : run.env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        std::string binary = run.binary.empty() ? WEXELMAN_BINARY : run.binary;
        std::string windowsBinary = WindowsExe();
        std::string wine = "wine";
        const bool underWine = run.binary.empty() && !windowsBinary.empty();
        if (underWine) {
            argv.push_back(wine.data());
            binary = windowsBinary;
        }
        argv.push_back(binary.data());
        std::vector<std::string> args = run.args;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (underWine) {
            ::execvp(wine.c_str(), argv.data());
        } else if (run.binary.empty()) {
            ::execv(binary.c_str(), argv.data());
        } else {
            ::execvp(binary.c_str(), argv.data());
        }
        ::_exit(127);
    }
    pid_ = pid;
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string RunningProgram::OutputSoFar() const {
    return ReadFile(io_.File("stdout"));
}

bool RunningProgram::WaitForOutput(const std::string& text, int seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (OutputSoFar().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void RunningProgram::Signal(int signal) const {
    ::kill(pid_, signal);
}

ProgramResult RunningProgram::Wait() {
    ProgramResult result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
    for (;;) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    if (status != -1 && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadFile(io_.File("stdout"));
    result.err = ReadFile(io_.File("stderr"));
    return result;
}

ProgramResult RunProgram(const ProgramRun& run) {
    return RunningProgram(run).Wait();
}

int StatusOfOutput(const std::string& out) {
    const std::string endOfInput = kPrompt + "\n== Bye==\n";
    const bool atEnd =
        out.size() >= endOfInput.size() &&
        out.compare(out.size() - endOfInput.size(), endOfInput.size(), endOfInput) == 0;
    const bool failed = out.find(kError) != std::string::npos ||
                        out.find("command list stopped\n") != std::string::npos;
    return atEnd && failed ? 1 : 0;
}

std::string AfterBanner(const std::string& out) {
    size_t first = out.find('\n');
    size_t second = out.find('\n', first + 1);
    return second == std::string::npos ? "" : out.substr(second + 1);
}
