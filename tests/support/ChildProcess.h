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
//
// The child's output is unbuffered. A scenario reports its phases
// (ChildPhase); the parent waits while they come: it kills the child only
// when no phase came for the run's limit, or once the test that runs it has
// run kTestLimitMs in all (one limit for all the children a test runs), and
// then prints what the child wrote.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <string>

// How long one test may run in all, the children it runs included.
constexpr int kTestLimitMs = 900000;

// What is left of LimitMs from the start of the running test (from the
// first call when no test runs); 0 once it passed.
qint64 TestTimeLeftMs(qint64 LimitMs = kTestLimitMs);

using ChildScenarioMap = std::map<std::string, std::function<void()>>;

// Registers every scenario as Suite.<name> when EnvVar is set.
bool RegisterChildScenarios(const char* Suite, const char* EnvVar, const ChildScenarioMap& (*Scenarios)());

// In a child: the scenario reached the phase What (a line the parent reads
// as it comes; the parent's limit runs from the last phase).
void ChildPhase(const QString& What);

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
    // Runs the scenario to its end: killed when no phase came for
    // PhaseLimitMs (the start of the test is the first), or once the
    // running test has run TestLimitMs.
    ChildRun Run(const char* Scenario, const std::map<QString, QString>& ExtraEnv = {}, const QStringList& Args = {},
                 const QString& WorkDir = {}, int PhaseLimitMs = 60000, qint64 TestLimitMs = kTestLimitMs) const;
    static ChildRun Finish(QProcess& P, int PhaseLimitMs = 60000, qint64 TestLimitMs = kTestLimitMs);

private:
    QString FSuite, FEnvVar;
    std::unique_ptr<QTemporaryDir> FProgDir;
    QTemporaryDir FHome;
    QString FProgram;
    bool FValid = false;
};
