// Two sessions in one process, each with its own simulated board: what one
// does (its target, its memory, its failures, its lines) never reaches the
// other.
#include "commands/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/failure_note.h"
#include "probe/probe_stack.h"
#include "shell/command_table.h"
#include "shell/probe_choice.h"
#include "targets/target_list.h"

namespace {

// What a session printed, as the console would show it.
class Collected : public TextWriter {
public:
    void Write(bool, std::string_view text) override { text_ += text; }
    std::string Take() { return std::exchange(text_, {}); }

private:
    std::string text_;
};

struct BoardSession {
    // The printer before the session, so that it outlives what the session
    // reports as it ends.
    Collected out;
    ConsolePrinter printer{out};
    Session session;

    explicit BoardSession(const char* probe) {
        SessionScope scope(session);
        session.SetPrinter(&printer);
        std::string err;
        std::unique_ptr<ProbeStack> stack = ChooseProbe(probe, &err);
        EXPECT_NE(stack, nullptr) << err;
        BuildTargetList(stack->library());
        SetProbeOwner(std::move(stack));
    }

    // Runs one line in this session; true when it succeeded.
    bool Run(const char* text) {
        SessionScope scope(session);
        std::vector<char> line(text, text + std::strlen(text) + 1);
        const bool ok = DispatchCommand(line.data());
        if (!ok) {
            NoteCommandFailed();
        }
        return ok;
    }
};

TEST(SessionTest, TwoSessionsOnTwoBoardsDoNotTouchEachOther) {
    BoardSession a("sim:tovra2");
    BoardSession b("sim:qm512");
    ASSERT_TRUE(a.Run("target"));
    ASSERT_TRUE(b.Run("target"));
    EXPECT_NE(a.out.Take().find("Target(tovra2) Connected"), std::string::npos);
    EXPECT_NE(b.out.Take().find("Target(qm512) Connected"), std::string::npos);
    EXPECT_EQ(a.session.targets.current->name, "tovra2");
    EXPECT_EQ(b.session.targets.current->name, "qm512");

    // Interleaved writes to the same address land on each board's own RAM.
    ASSERT_TRUE(a.Run("writew 0x80000 0x11223344"));
    ASSERT_TRUE(b.Run("writew 0x80000 0x55667788"));
    a.out.Take();
    b.out.Take();
    ASSERT_TRUE(a.Run("readw 0x80000 1"));
    ASSERT_TRUE(b.Run("readw 0x80000 1"));
    EXPECT_NE(a.out.Take().find("44 33 22 11"), std::string::npos);
    EXPECT_NE(b.out.Take().find("88 77 66 55"), std::string::npos);

    // A failure counts, and is noted, in its own session only.
    EXPECT_FALSE(a.Run("bogus"));
    {
        SessionScope scope(b.session);
        EXPECT_FALSE(AnyCommandFailed());
    }
    {
        SessionScope scope(a.session);
        EXPECT_TRUE(AnyCommandFailed());
    }
    EXPECT_NE(a.out.Take().find("Unknown command"), std::string::npos);
    EXPECT_EQ(b.out.Take(), "");
    // The probe's account of a bus refusal stays with its session.
    EXPECT_FALSE(a.Run("readw 0x40000000 1"));
    {
        SessionScope scope(b.session);
        EXPECT_EQ(FailureNoteLine(), "");
    }
    {
        SessionScope scope(a.session);
        EXPECT_NE(FailureNoteLine().find("the bus refused"), std::string::npos) << FailureNoteLine();
    }
}

}  // namespace
