#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
class ScenarioTest : public ::testing::Test {
public:
    explicit ScenarioTest(std::function<void()> fn) : FFn(std::move(fn)) {}
    void TestBody() override { FFn(); }
private:
    std::function<void()> FFn;
};
}  // namespace

bool RegisterChildScenarios(const char* Suite, const char* EnvVar, const ChildScenarioMap& (*Scenarios)())
{
    if (!std::getenv(EnvVar)) return false;
    for (const auto& [name, fn] : Scenarios())
        ::testing::RegisterTest(Suite, name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [fn = fn]() -> ::testing::Test* { return new ScenarioTest(fn); });
    return true;
}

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

ChildRun ChildProgram::Finish(QProcess& P, int TimeoutMs)
{
    ChildRun r;
    if (!P.waitForFinished(TimeoutMs)) {
        P.kill();
        P.waitForFinished();
        r.Output = QStringLiteral("timed out\n");
    }
    r.Output += QString::fromUtf8(P.readAll());
    if (P.exitStatus() == QProcess::NormalExit) r.ExitCode = P.exitCode();
    return r;
}

ChildRun ChildProgram::Run(const char* Scenario, const std::map<QString, QString>& ExtraEnv, const QStringList& Args,
                           const QString& WorkDir, int TimeoutMs) const
{
    std::unique_ptr<QProcess> p = Start(Scenario, ExtraEnv, Args, WorkDir);
    return Finish(*p, TimeoutMs);
}
