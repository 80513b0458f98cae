// Runs the real wexelman binary on a pseudo-terminal, as a user at a
// terminal would: keys are sent as bytes, the screen is read back.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class PtySession {
public:
    PtySession(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& workDir);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void Send(const std::string& keys);
    // Reads until text appears after what earlier waits consumed; false when
    // it does not within the time.
    bool WaitFor(const std::string& text, int timeoutMs = 10000);
    // Waits for the program to end; its exit code, -1 when it did not.
    int Finish(int timeoutMs = 10000);
    // Everything the terminal showed so far.
    const std::string& screen() const { return screen_; }

private:
    void Pump(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
    size_t consumed_ = 0;
};
