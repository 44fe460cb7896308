/*
 * Runs gtest scenarios in a child copy of the test executable and watches that child from the
 * parent. In the child, RegisterChildScenarios makes stdout unbuffered and registers each scenario
 * as a ScenarioTest, and ChildPhase prints marked phase lines. In the parent, ChildProgram
 * hard-links or copies the executable into a temporary folder, and Start launches it on one
 * filtered test with HOME and the XDG folders moved into a temporary home. Finish reads the merged
 * output, restarting a phase clock at each phase or RUN line, and kills the child once a phase or
 * the test's overall time (TestTimeLeftMs) runs out.
 */
#include "support/ChildProcess.h"
#include "support/ProcessEnd.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>

namespace {
// Prefixes looked for at the start of each output line; kRunMark matches gtest's line for a test's
// start, so the start counts as the first phase.
constexpr char kPhaseMark[] = "[  PHASE   ] ";
constexpr char kRunMark[] = "[ RUN      ] ";

// Wraps a scenario function as a gtest test body, so RegisterTest can build one per scenario from
// its factory.
class ScenarioTest : public ::testing::Test {
public:
    explicit ScenarioTest(std::function<void()> fn) : FFn(std::move(fn)) {}
    void TestBody() override { FFn(); }
private:
    std::function<void()> FFn;
};
}  // namespace

// The statics are shared by all calls and threads under the mutex. A test is known by its TestInfo
// pointer paired with its start timestamp, so a different test resets the clock. Example: the
// first call comes 3000 ms into a test with LimitMs 900000, so before is 3000; a call 10000 ms
// later returns 900000 - 3000 - 10000 = 887000.
qint64 TestTimeLeftMs(qint64 LimitMs)
{
    // The running test's start on the steady clock, taken at the first call
    // in it from gtest's record of its start.
    static std::mutex lock;
    static std::pair<const ::testing::TestInfo*, long long> seen{nullptr, -1};
    static QElapsedTimer clock;
    static qint64 before = 0;  // how long the test had run at the first call
    const std::lock_guard<std::mutex> hold(lock);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const long long started = info ? static_cast<long long>(info->result()->start_timestamp()) : -1;
    if (!clock.isValid() || seen != std::make_pair(info, started)) {
        seen = {info, started};
        clock.start();
        // With no running test, before stays 0 and the limit runs from this call; the max keeps a
        // wall clock behind the recorded start from giving a negative value.
        before = info ? std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - started) : 0;
    }
    return std::max<qint64>(0, LimitMs - before - clock.elapsed());
}

void ChildPhase(const QString& What)
{
    std::printf("%s%s\n", kPhaseMark, What.toUtf8().constData());
}

// Registers nothing and returns false when EnvVar is unset, so only a child started with it sees
// the scenarios.
bool RegisterChildScenarios(const char* Suite, const char* EnvVar, const ChildScenarioMap& (*Scenarios)())
{
    if (!std::getenv(EnvVar)) return false;
    // What the child writes reaches the parent at once, also when it is killed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Each factory captures its own copy of the function, and gtest takes ownership of every
    // ScenarioTest it creates.
    for (const auto& [name, fn] : Scenarios())
        ::testing::RegisterTest(Suite, name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [fn = fn]() -> ::testing::Test* { return new ScenarioTest(fn); });
    return true;
}

// FValid stays false when either temporary folder could not be made; a failed hard link falls back
// to copying the executable.
ChildProgram::ChildProgram(const char* Suite, const char* EnvVar)
    : FSuite(QString::fromLatin1(Suite)), FEnvVar(QString::fromLatin1(EnvVar))
{
    // Inside the build tree, so the program can be a hard link.
    FProgDir = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + QStringLiteral("/childtest-XXXXXX"));
    if (!FProgDir->isValid() || !FHome.isValid()) return;
    FProgram = FProgDir->filePath(QStringLiteral("prog"));
    std::error_code ec;
    std::filesystem::create_hard_link(QCoreApplication::applicationFilePath().toStdString(), FProgram.toStdString(), ec);
    FValid = !ec || QFile::copy(QCoreApplication::applicationFilePath(), FProgram);
}

// ExtraEnv is applied last, so it can override any of the fixed values, the marker variable
// included.
QProcessEnvironment ChildProgram::Environment(const std::map<QString, QString>& ExtraEnv) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(FEnvVar, QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), FHome.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/nonexistent-velora"));
    env.insert(QStringLiteral("VELORA_PROGRAM_DIR"), ProgramDir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& [k, v] : ExtraEnv) env.insert(k, v);
    return env;
}

// The gtest filter Suite.Scenario comes before Args so the child runs that one test. Merged
// channels put phase lines and failures in one stream. The process is returned without being
// waited on.
std::unique_ptr<QProcess> ChildProgram::Start(const char* Scenario, const std::map<QString, QString>& ExtraEnv,
                                              const QStringList& Args, const QString& WorkDir) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(Environment(ExtraEnv));
    p->setProcessChannelMode(QProcess::MergedChannels);
    if (!WorkDir.isEmpty()) p->setWorkingDirectory(WorkDir);
    p->start(FProgram, QStringList{QStringLiteral("--gtest_filter=%1.%2").arg(FSuite, QString::fromLatin1(Scenario))} + Args);
    return p;
}

// Polls every 200 ms; scanned marks how far whole lines have been checked, so a line split across
// reads is looked at only once it is complete.
ChildRun ChildProgram::Finish(QProcess& P, int PhaseLimitMs, qint64 TestLimitMs)
{
    ChildRun r;
    QByteArray out;
    qsizetype scanned = 0;
    QByteArray last = "the process start";
    QElapsedTimer whole, phase;
    whole.start();
    phase.start();
    // Reads what came; a phase line (or the test's start) restarts the phase's clock.
    const auto take = [&] {
        out += P.readAll();
        for (qsizetype end; (end = out.indexOf('\n', scanned)) >= 0; scanned = end + 1) {
            const QByteArray line = out.mid(scanned, end - scanned);
            if (line.startsWith(kPhaseMark) || line.startsWith(kRunMark)) {
                last = line;
                phase.restart();
            }
        }
    };
    for (;;) {
        // The state check catches a process that never started or already ended, for which
        // waitForFinished returns false at once.
        const bool ended = P.waitForFinished(200) || P.state() == QProcess::NotRunning;
        take();
        if (ended) break;
        const bool phaseOver = phase.elapsed() > PhaseLimitMs;
        if (!phaseOver && TestTimeLeftMs(TestLimitMs) > 0) continue;
        const qint64 quiet = phase.elapsed();
        P.kill();
        P.waitForFinished(-1);
        take();
        r.Output = (phaseOver ? QStringLiteral("timed out: no phase for %1 s after \"%2\" (%3 s in all)\n")
                              : QStringLiteral("timed out: the test's limit of %4 s passed, this child still running "
                                               "after %3 s, the last phase \"%2\" %1 s ago\n"))
                       .arg(quiet / 1000)
                       .arg(QString::fromUtf8(last))
                       .arg(whole.elapsed() / 1000)
                       .arg(TestLimitMs / 1000);
        // Printed here whatever the caller does with it.
        std::fprintf(stderr, "%s%s\n", r.Output.toUtf8().constData(), out.constData());
        std::fflush(stderr);
        break;
    }
    // On a timeout the message was put first, so Output starts with "timed out:", which the signal
    // check below relies on.
    r.Output += QString::fromUtf8(out);
    const RProcessEnd end = EndOf(P);
    r.ExitCode = end.Code;
    // A child that a signal ended (not the kill above) says which.
    if (end.Signal != 0 && !r.Output.startsWith(QStringLiteral("timed out:"))) r.Output += QString::fromStdString(end.Seen()) + QLatin1Char('\n');
    return r;
}

ChildRun ChildProgram::Run(const char* Scenario, const std::map<QString, QString>& ExtraEnv, const QStringList& Args,
                           const QString& WorkDir, int PhaseLimitMs, qint64 TestLimitMs) const
{
    std::unique_ptr<QProcess> p = Start(Scenario, ExtraEnv, Args, WorkDir);
    return Finish(*p, PhaseLimitMs, TestLimitMs);
}
