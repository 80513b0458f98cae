#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>

#include "shell/child_process.h"

struct ChildProcess::Impl {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    bool reaped = false;
    int status = 0;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  std::string* why) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return nullptr;
    }
    // The child's errno if it could not run the program; closed unwritten by
    // a successful exec (close-on-exec), so that a failed start is told here
    // and not as a unit that ran and failed.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        return nullptr;
    }
    // Everything the child needs, made before the fork: between fork and exec
    // only async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
#if defined(__linux__)
        // A unit must not outlive the run (a hung one after a second Ctrl-C).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
#endif
        ::signal(SIGINT, SIG_DFL);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && ::dup2(null, 0) >= 0 && ::dup2(out[1], 1) >= 0 &&
            ::dup2(err[1], 2) >= 0) {
            ::execv(args[0], args.data());
        }
        const int error = errno;
        ssize_t ignored = ::write(started[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(out[1]);
    ::close(err[1]);
    ::close(started[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::close(started[0]);
        *why = std::strerror(forkError);
        return nullptr;
    }
    int childError = 0;
    ssize_t told;
    do {
        told = ::read(started[0], &childError, sizeof childError);
    } while (told < 0 && errno == EINTR);
    ::close(started[0]);
    if (told == sizeof childError) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(out[0]);
        ::close(err[0]);
        *why = std::strerror(childError);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    impl->out = out[0];
    impl->err = err[0];
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::~ChildProcess() {
    if (!impl_->reaped) {
        ::kill(impl_->pid, SIGKILL);
        std::string ignored;
        Wait(&ignored);
    }
    ::close(impl_->out);
    ::close(impl_->err);
}

size_t ChildProcess::Read(int stream, char* buffer, size_t size) {
    const int fd = stream == 2 ? impl_->err : impl_->out;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 ? size_t(n) : 0;
    }
}

void ChildProcess::Interrupt() {
    if (!impl_->reaped) {
        ::kill(impl_->pid, SIGINT);
    }
}

int ChildProcess::Wait(std::string* how) {
    while (!impl_->reaped) {
        if (::waitpid(impl_->pid, &impl_->status, 0) == impl_->pid) {
            impl_->reaped = true;
        } else if (errno != EINTR) {
            impl_->reaped = true;
            impl_->status = 127 << 8;
        }
    }
    const int status = impl_->status;
    if (WIFSIGNALED(status)) {
        *how = "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
        return -1;
    }
    how->clear();
    return WEXITSTATUS(status);
}

std::string SelfExecutable() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "/proc/self/exe";
    }
    return std::string(path, size_t(n));
}
