#pragma once
// Scenarios that need a process of their own (a singleton per process, a
// signal, a second program instance). The test executable starts itself,
// hard-linked into a temporary program folder inside the build tree, with
// HOME and the XDG folders in a temporary folder, and runs one scenario
// there. Scenarios register only inside such a child.
//
//   const bool kReg = RegisterChildScenarios("AppChild", "VELORA_APP_CHILD", Scenarios);
//   ChildProgram prog("AppChild", "VELORA_APP_CHILD");
//   ChildRun r = prog.Run("FirstRun");

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <string>

using ChildScenarioMap = std::map<std::string, std::function<void()>>;

// Registers every scenario as Suite.<name> when EnvVar is set.
bool RegisterChildScenarios(const char* Suite, const char* EnvVar, const ChildScenarioMap& (*Scenarios)());

struct ChildRun {
    int ExitCode = -1;
    QString Output;
    bool Passed() const { return ExitCode == 0 && Output.contains(QStringLiteral("[  PASSED  ] 1 test")); }
};

class ChildProgram {
public:
    ChildProgram(const char* Suite, const char* EnvVar);
    bool Valid() const { return FValid; }
    QString ProgramDir() const { return FProgDir->path() + QLatin1Char('/'); }
    QString Home() const { return FHome.path(); }
    QString Program() const { return FProgram; }

    QProcessEnvironment Environment(const std::map<QString, QString>& ExtraEnv = {}) const;
    // Starts the scenario; the caller waits for it.
    std::unique_ptr<QProcess> Start(const char* Scenario, const std::map<QString, QString>& ExtraEnv = {},
                                    const QStringList& Args = {}, const QString& WorkDir = {}) const;
    // Runs the scenario to its end (killed after TimeoutMs).
    ChildRun Run(const char* Scenario, const std::map<QString, QString>& ExtraEnv = {}, const QStringList& Args = {},
                 const QString& WorkDir = {}, int TimeoutMs = 60000) const;
    static ChildRun Finish(QProcess& P, int TimeoutMs = 60000);

private:
    QString FSuite, FEnvVar;
    std::unique_ptr<QTemporaryDir> FProgDir;
    QTemporaryDir FHome;
    QString FProgram;
    bool FValid = false;
};
