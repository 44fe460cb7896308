// The parent's wait for a test child (tests/support/ChildProcess.h): a
// child that reports its phases runs past the limit of one phase, and a
// child that stops reporting is killed by that limit with what it wrote,
// its last line unended, in the output. How a child ended, as a failing
// test says it (tests/support/ProcessEnd.h).
#include "ProgramChild.h"
#include "support/ChildProcess.h"
#include "support/ProcessEnd.h"

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr const char* kChildVar = "VELORA_CHILD_PHASES_CHILD";
// The parent's limit for one phase in these cases.
constexpr int kPhaseMs = 3000;

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        // Four phases a second apart more than the limit allows in all.
        {"SlowPhases", [] {
             for (int i = 1; i <= 4; ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(kPhaseMs / 2));
                 ChildPhase(QStringLiteral("step %1").arg(i));
             }
         }},
        // A phase, a line not ended, then no more.
        {"StopsReporting", [] {
             ChildPhase(QStringLiteral("waiting for what never comes"));
             std::printf("state seen: 3 of 6 changes");
             std::this_thread::sleep_for(std::chrono::hours(1));
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("PhasesChild", kChildVar, Scenarios);

}  // namespace

TEST(ChildPhases, TheParentWaitsWhilePhasesComeAndKillsAQuietChildPrintingWhatItWrote)
{
    ChildProgram prog("PhasesChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    QElapsedTimer t;
    t.start();
    const ChildRun slow = prog.Run("SlowPhases", ProgramChildEnv(prog), {}, {}, kPhaseMs);
    EXPECT_TRUE(slow.Passed()) << slow.Output.toStdString();
    EXPECT_GT(t.elapsed(), kPhaseMs) << "the phases took longer than one phase's limit";

    t.restart();
    const ChildRun quiet = prog.Run("StopsReporting", ProgramChildEnv(prog), {}, {}, kPhaseMs);
    EXPECT_FALSE(quiet.Passed());
    EXPECT_LT(t.elapsed(), 60000) << "killed by the phase's limit";
    EXPECT_TRUE(quiet.Output.contains(QStringLiteral("timed out: no phase for"))) << quiet.Output.toStdString();
    EXPECT_TRUE(quiet.Output.contains(QStringLiteral("waiting for what never comes"))) << quiet.Output.toStdString();
    EXPECT_TRUE(quiet.Output.contains(QStringLiteral("state seen: 3 of 6 changes"))) << quiet.Output.toStdString();
}

// The limit of a test holds for all the children it runs: a second child
// that reports its phases is killed once the test's limit passes, though
// it alone would stay within it.
TEST(ChildPhases, OneLimitHoldsForAllTheChildrenOfATest)
{
    ChildProgram prog("PhasesChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    const ChildRun first = prog.Run("SlowPhases", ProgramChildEnv(prog), {}, {}, kPhaseMs);
    ASSERT_TRUE(first.Passed()) << first.Output.toStdString();
    // What the test has run so far (the first child's 6 s at least), and
    // half the second child's own time.
    const qint64 used = kTestLimitMs - TestTimeLeftMs();
    ASSERT_GE(used, 2 * kPhaseMs);
    const qint64 limit = used + kPhaseMs;
    QElapsedTimer t;
    t.start();
    const ChildRun second = prog.Run("SlowPhases", ProgramChildEnv(prog), {}, {}, kPhaseMs, limit);
    EXPECT_FALSE(second.Passed());
    EXPECT_TRUE(second.Output.contains(QStringLiteral("timed out: the test's limit"))) << second.Output.toStdString();
    EXPECT_LT(t.elapsed(), 2 * kPhaseMs) << second.Output.toStdString();
}

// What a test sees of a child's end: its status, the signal that ended it
// by name and number, or that it hung and for how long.
TEST(ChildPhases, TheEndOfAChildSaysWhatEndedIt)
{
    struct Row {
        const char* Script;
        int WaitMs;
        const char* Seen;
        bool IsZero;
    } const rows[] = {
        {"exit 0", 60000, "exited with status 0", true},          // the clean end
        {"exit 3", 60000, "exited with status 3", false},         // another status
        {"kill -HUP $$", 60000, "ended by signal SIGHUP (1)", false},   // SIGHUP's default action
        {"kill -SEGV $$", 60000, "ended by signal SIGSEGV (11)", false}, // a crash
        {"exec sleep 600", 300, "hung: still running after 300 ms, then killed", false},  // no end
    };
    for (const Row& r : rows) {
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(r.Script)});
        ASSERT_TRUE(p.waitForStarted(60000)) << r.Script;
        const RProcessEnd end = WaitForEnd(p, r.WaitMs);
        EXPECT_TRUE(end.Seen() == r.Seen && (end == 0) == r.IsZero) << r.Script << ": " << end;
    }
}
