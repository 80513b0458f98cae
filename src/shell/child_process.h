// A child process of this program with its standard output and error piped
// back (a unit of a --gang run): started with its own argument list,
// interrupted as Ctrl-C would, ended. The platform part is in
// child_process_posix.cpp (fork and exec) and child_process_windows.cpp
// (CreateProcess).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0] with argv; its standard input is the null device. It is
    // in a process group of its own, so a Ctrl-C at the terminal reaches
    // only this program, which passes it on (Interrupt), once; and it ends
    // with this program if this one is killed. Null and why otherwise.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                               std::string* why);
    ~ChildProcess();  // kills it when still running, and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until it wrote something to its standard output (stream 1) or
    // error (2); 0 once that stream is closed. Each stream may be read from a
    // thread of its own.
    size_t Read(int stream, char* buffer, size_t size);
    // Ctrl-C for it: SIGINT, or on Windows the event it watches for it.
    void Interrupt();
    // Waits for its end: its exit status (0-255), or -1 when a signal ended
    // it (*how then says which).
    int Wait(std::string* how);

    struct Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The path of this program's own executable, to start it again.
std::string SelfExecutable();
