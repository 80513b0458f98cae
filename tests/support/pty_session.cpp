/*
 * Starts a program on a new pseudo-terminal and drives it from the master end. Send writes keys
 * there, and Pump, the one reader, appends what comes back to screen_ while WaitFor or Finish
 * loops. WaitFor searches from consumed_, so a match is not found twice, though screen_ keeps the
 * whole text. Finish sets pid_ to -1 once the child is reaped, which tells the destructor that
 * there is nothing left to kill.
 */
#include "support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

PtySession::PtySession(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const std::string& workDir) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::unsetenv("WEXEL_PROBE");
        ::unsetenv("WEXEL_TRACE");
        ::setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // argv holds bare pointers into binary and copy, so both must stay alive and unchanged
        // until execv. The copy exists because args is const and execv takes writable strings.
        std::vector<char*> argv;
        std::string binary = WEXELMAN_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (std::string& arg : copy) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
}

PtySession::~PtySession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtySession::Send(const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
        ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void PtySession::Pump(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return;
    }
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
        screen_.append(buffer, static_cast<size_t>(n));
    }
}

bool PtySession::WaitFor(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Searching all unconsumed text again finds a match that arrived split over two reads, and
        // one that was here before any waiting.
        size_t at = screen_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        Pump(static_cast<int>(left.count()));
    }
}

int PtySession::Finish(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Pump(0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Reading goes on while the child runs: a full terminal buffer would block its output and
        // could keep it from ending.
        Pump(20);
    }
    return -1;
}
