// The parent's wait for a test child (tests/support/ChildProcess.h): a
// child that reports its phases runs past the limit of one phase, and a
// child that stops reporting is killed by that limit with what it wrote,
// its last line unended, in the output.
#include "ProgramChild.h"
#include "support/ChildProcess.h"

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
