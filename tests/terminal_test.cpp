// The prompt at a terminal: line editing, history, completion and Ctrl-C.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/pty_session.h"
#include "support/run_program.h"

namespace {

// Waits for the prompt, then a moment more: the editor puts the terminal in
// its own mode only after showing the prompt, and keys that arrive before
// that are edited by the terminal's line discipline instead.
bool AtPrompt(PtySession* s) {
    const bool shown = s->WaitFor(kPrompt);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return shown;
}

class TerminalTest : public testing::Test {
protected:
    void SetUp() override {
        SKIP_UNDER_WINE("needs a Linux pty, and the Windows build has no line editor");
    }
    PtySession* Start(std::vector<std::string> args = {}) {
        session_ = std::make_unique<PtySession>(
            args, std::vector<std::pair<std::string, std::string>>{{"HOME", home_.path()}},
            work_.path());
        return session_.get();
    }
    TempDir home_;
    TempDir work_;
    std::unique_ptr<PtySession> session_;
};

TEST_F(TerminalTest, EditingKeysChangeTheLineBeforeItRuns) {
    PtySession* s = Start();
    ASSERT_TRUE(AtPrompt(s));
    // "versiXon", cursor left twice, rub out the X: "version".
    s->Send("versiXon\x1b[D\x1b[D\x7f\r");
    EXPECT_TRUE(s->WaitFor("WexelMan ")) << s->screen();
    ASSERT_TRUE(AtPrompt(s));
    s->Send("\x04");  // end of input at an empty line: as exit
    EXPECT_TRUE(s->WaitFor("== Bye=="));
    EXPECT_EQ(s->Finish(), 0);
}

TEST_F(TerminalTest, HistoryIsKeptAcrossRuns) {
    PtySession* s = Start();
    ASSERT_TRUE(AtPrompt(s));
    s->Send("sleepms 1\r");
    ASSERT_TRUE(s->WaitFor("Sleep..."));
    s->Send("q\r");
    ASSERT_EQ(s->Finish(), 0);
    const std::string history = ReadFile(home_.File(".wexelman_history"));
    EXPECT_NE(history.find("sleepms"), std::string::npos) << history;

    s = Start();
    ASSERT_TRUE(AtPrompt(s));
    s->Send("\x1b[A\x1b[A\r");  // two lines back: sleepms 1
    EXPECT_TRUE(s->WaitFor("Sleep...")) << s->screen();
    s->Send("q\r");
    EXPECT_EQ(s->Finish(), 0);
}

TEST_F(TerminalTest, HomeThatCannotBeWrittenGetsNoHistoryFile) {
    // Permission bits do not stop root, so as root the home is a folder
    // that cannot exist (below a regular file).
    std::string home = home_.path();
    if (geteuid() == 0) {
        WriteFile(home_.File("file"), "");
        home = home_.File("file/home");
    } else {
        ASSERT_EQ(chmod(home.c_str(), 0500), 0);
    }
    session_ = std::make_unique<PtySession>(
        std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{{"HOME", home}}, work_.path());
    PtySession* s = session_.get();
    ASSERT_TRUE(AtPrompt(s));
    s->Send("sleepms 1\r");
    ASSERT_TRUE(s->WaitFor("Sleep..."));
    s->Send("\x1b[A\r");  // the line is still in this run's history
    ASSERT_TRUE(s->WaitFor("Sleep..."));
    s->Send("q\r");
    EXPECT_EQ(s->Finish(), 0);
    chmod(home_.path().c_str(), 0700);
    EXPECT_FALSE(std::ifstream(home_.File(".wexelman_history")).good());
}

TEST_F(TerminalTest, TabCompletesCommandWordsAndFileNames) {
    WriteFile(work_.File("bringup_script.txt"), "sleepms 2\n");
    PtySession* s = Start();
    ASSERT_TRUE(AtPrompt(s));
    s->Send("runsc\t");
    // The editor redraws the line: the completed rest follows the cursor move.
    EXPECT_TRUE(s->WaitFor("ript ")) << s->screen();
    s->Send("bring\t\r");
    EXPECT_TRUE(s->WaitFor("COMMNAD : sleepms 2")) << s->screen();
    // A name holding a blank is completed in double quotes, so that it stays
    // one word, whether or not its opening quote was typed.
    WriteFile(work_.File("my script.txt"), "sleepms 3\n");
    for (const char* typed : {"runscript my\t\r", "runscript \"my\t\r"}) {
        ASSERT_TRUE(AtPrompt(s));
        s->Send(typed);
        EXPECT_TRUE(s->WaitFor("COMMNAD : sleepms 3")) << s->screen();
    }
    // No file names where the command takes none.
    ASSERT_TRUE(AtPrompt(s));
    s->Send("readb bring\t 4\r");
    EXPECT_TRUE(s->WaitFor("readb bring 4")) << s->screen();
    s->Send("q\r");
    EXPECT_EQ(s->Finish(), 1);  // a command failed before the exit
}

// A name that only one target has is completed whole; two that share
// "tovra" complete to it. The alias completes the same.
TEST_F(TerminalTest, TabCompletesTargetNamesAfterTarget) {
    const struct {
        const char* board;
        const char* keys;
        const char* connected;
    } cases[] = {
        {"sim:qm512", "target q\t\r", "Target(qm512) Connected"},
        {"sim:tovra2", "ta tov\t2\r", "Target(tovra2) Connected"},
    };
    for (const auto& c : cases) {
        session_ =
            std::make_unique<PtySession>(std::vector<std::string>{},
                                         std::vector<std::pair<std::string, std::string>>{
                                             {"HOME", home_.path()}, {"WEXEL_PROBE", c.board}},
                                         work_.path());
        PtySession* s = session_.get();
        ASSERT_TRUE(AtPrompt(s));
        s->Send(c.keys);
        EXPECT_TRUE(s->WaitFor(c.connected)) << s->screen();
        ASSERT_TRUE(AtPrompt(s));
        s->Send("q\r");
        EXPECT_EQ(s->Finish(), 0);
    }
}

TEST_F(TerminalTest, CtrlCAbandonsTheLineBeingTyped) {
    PtySession* s = Start();
    ASSERT_TRUE(AtPrompt(s));
    s->Send("bogus words");
    ASSERT_TRUE(s->WaitFor("bogus words"));
    s->Send("\x03");
    ASSERT_TRUE(AtPrompt(s)) << s->screen();
    s->Send("version\r");
    EXPECT_TRUE(s->WaitFor("WexelMan ")) << s->screen();
    s->Send("q\r");
    EXPECT_EQ(s->Finish(), 0);
    EXPECT_EQ(s->screen().find("Unknown command"), std::string::npos) << s->screen();
}

// Ctrl-C while a command runs: the command stops, says so and fails; the
// probe is left as the next command expects it.
class InterruptTest : public TerminalTest {
protected:
    PtySession* Connect(const std::string& probe) {
        session_ = std::make_unique<PtySession>(std::vector<std::string>{"-target", "tovra2"},
                                                std::vector<std::pair<std::string, std::string>>{
                                                    {"HOME", home_.path()}, {"WEXEL_PROBE", probe}},
                                                work_.path());
        EXPECT_TRUE(session_->WaitFor("Target initialized"));
        EXPECT_TRUE(AtPrompt(session_.get()));
        return session_.get();
    }
};

TEST_F(InterruptTest, CtrlCStopsAFlashWriteAndTheNextCommandWorks) {
    std::string image(1024 * 1024, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 7);
    }
    WriteFile(work_.File("big.bin"), image);
    PtySession* s = Connect("sim:tovra2,flash=1c3014");
    s->Send("flash_filewrite 0 big.bin\r");
    ASSERT_TRUE(s->WaitFor("Flash Writting...", 60000)) << s->screen();
    s->Send("\x03");
    ASSERT_TRUE(s->WaitFor("Interrupted by Ctrl-C\r\n~ Error : Command Not completed", 60000))
        << s->screen();
    EXPECT_EQ(s->screen().find("Data verify==>OK"), std::string::npos);
    ASSERT_TRUE(AtPrompt(s));
    // RAM follows the 1 MiB flash window.
    s->Send("writew 0x100000 0x1234abcd\rreadw 0x100000 1\r");
    EXPECT_TRUE(s->WaitFor("00100000:CD AB 34 12")) << s->screen();
    s->Send("q\r");
    EXPECT_EQ(s->Finish(), 1);  // a command failed before the exit
}

TEST_F(InterruptTest, CtrlCStopsASleepAndTheScriptAroundIt) {
    WriteFile(work_.File("s.txt"), "sleepms 600000\nversion\n");
    WriteFile(work_.File("outer.txt"), "runscript s.txt\nversion\n");
    PtySession* s = Connect("sim");
    s->Send("runscript outer.txt\r");
    ASSERT_TRUE(s->WaitFor("Sleep..."));
    s->Send("\x03");
    ASSERT_TRUE(
        s->WaitFor("command list stopped\r\nInterrupted by Ctrl-C\r\n"
                   "~ Error : Command Not completed"))
        << s->screen();
    EXPECT_TRUE(AtPrompt(s));
    EXPECT_EQ(CountOf(s->screen(), "WexelMan "), 1u) << "no version ran";
    s->Send("q\r");
    EXPECT_EQ(s->Finish(), 1);  // a command failed before the exit
}

TEST_F(InterruptTest, SecondCtrlCEndsAProgramStuckInTheDriver) {
    PtySession* s = Connect("sim:tovra2,hang_read_after=6");
    s->Send("readw 0x80000 64\r");
    ASSERT_TRUE(s->WaitFor("readw 0x80000 64\r\n"));
    // A Ctrl-C typed before the line is read would flush it as typed input.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s->Send("\x03");
    // The first Ctrl-C cannot be taken up: the probe's read never returns.
    EXPECT_FALSE(s->WaitFor("Interrupted by Ctrl-C", 300));
    s->Send("\x03");
    EXPECT_TRUE(s->WaitFor("Ctrl-C twice: ending the program")) << s->screen();
    EXPECT_EQ(s->Finish(), 130);
}

}  // namespace
