#include <windows.h>

#include <cstdint>
#include <string>

#include "base/interrupt.h"
#include "base/windows_error.h"
#include "shell/child_process.h"

struct ChildProcess::Impl {
    PROCESS_INFORMATION process{};
    HANDLE interrupt = nullptr;  // the event that stands for Ctrl-C in it
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    bool ended = false;
    DWORD status = 0;
};

namespace {

// One argument as the C runtime's command-line parser reads it back: in
// double quotes when it holds a blank or a quote, backslashes doubled
// before a quote.
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

// Every unit is in this job: when this program ends, however, they end too.
HANDLE UnitsJob() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        if (j != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  std::string* why) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        *why = WindowsErrorText(GetLastError());
        return nullptr;
    }
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        *why = WindowsErrorText(GetLastError());
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return nullptr;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    std::string line;
    for (const std::string& a : argv) {
        line += (line.empty() ? "" : " ") + Quoted(a);
    }
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null;
    start.hStdOutput = outWrite;
    start.hStdError = errWrite;
    auto impl = std::make_unique<Impl>();
    // A process group of its own: the console's Ctrl-C does not reach it;
    // Interrupt sets the event it inherits, named in its environment (set
    // here only while it starts: the units start one after another).
    impl->interrupt = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    if (impl->interrupt != nullptr) {
        SetEnvironmentVariableA(
            kInterruptEventVariable,
            std::to_string(reinterpret_cast<uintptr_t>(impl->interrupt)).c_str());
    }
    const BOOL started =
        CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &start, &impl->process);
    const DWORD startError = GetLastError();
    SetEnvironmentVariableA(kInterruptEventVariable, nullptr);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (null != INVALID_HANDLE_VALUE) {
        CloseHandle(null);
    }
    if (!started) {
        if (impl->interrupt != nullptr) {
            CloseHandle(impl->interrupt);
        }
        CloseHandle(outRead);
        CloseHandle(errRead);
        *why = WindowsErrorText(startError);
        return nullptr;
    }
    if (UnitsJob() != nullptr) {
        AssignProcessToJobObject(UnitsJob(), impl->process.hProcess);
    }
    impl->out = outRead;
    impl->err = errRead;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::~ChildProcess() {
    if (!impl_->ended) {
        TerminateProcess(impl_->process.hProcess, 1);
        WaitForSingleObject(impl_->process.hProcess, INFINITE);
    }
    CloseHandle(impl_->process.hProcess);
    CloseHandle(impl_->process.hThread);
    CloseHandle(impl_->out);
    CloseHandle(impl_->err);
    if (impl_->interrupt != nullptr) {
        CloseHandle(impl_->interrupt);
    }
}

size_t ChildProcess::Read(int stream, char* buffer, size_t size) {
    DWORD n = 0;
    if (!ReadFile(stream == 2 ? impl_->err : impl_->out, buffer, DWORD(size), &n, nullptr)) {
        return 0;  // the child closed its end
    }
    return n;
}

void ChildProcess::Interrupt() {
    if (!impl_->ended && impl_->interrupt != nullptr) {
        SetEvent(impl_->interrupt);
    }
}

int ChildProcess::Wait(std::string* how) {
    if (!impl_->ended) {
        WaitForSingleObject(impl_->process.hProcess, INFINITE);
        GetExitCodeProcess(impl_->process.hProcess, &impl_->status);
        impl_->ended = true;
    }
    how->clear();
    if (impl_->status > 255) {
        char text[64];
        snprintf(text, sizeof text, "ended with exception 0x%08lx", impl_->status);
        *how = text;
        return -1;
    }
    return int(impl_->status);
}

std::string SelfExecutable() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string("wexelman.exe");
}
