#pragma once
// Runs the whole program inside a test child process (tests/support/
// ChildProcess.h) against the shared test X server: the INI file of a later
// run, pictures in the temporary home, the program started with its
// arguments and a check once the start-up is over, then the force-close.
// ProgramRunTest is the fixture of the parent side: it copies the System
// folder beside the child program and runs one scenario.

#include "ProgramChild.h"
#include "EffectClasses.h"
#include "MainForm.h"
#include "VmMonitors.h"
#include "pluginSlideshow.h"
#include "uInitialization.h"
#include "Platform/Shell.h"
#include "QuillVcl/Visual/AppData.h"
#include "support/ChildProcess.h"
#include "support/EventLimit.h"
#include "support/OfflineWebAddresses.h"
#include "support/TestPictures.h"
#include "support/TestXServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace ProgramRun {

inline QString Env(const char* Name) { return qEnvironmentVariable(Name); }
inline QString AppDataDir() { return Env("XDG_DATA_HOME") + QStringLiteral("/Velora Wallpaper/"); }

// A later run: the INI file exists before the start, its web addresses
// unreachable.
inline void MakeIni(const QByteArray& Extra = QByteArray())
{
    QDir().mkpath(AppDataDir());
    QFile f(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[AppData Settings]\n" + Extra + "\n" + OfflineWebAddresses());
}

inline QString MakePicture(const QString& Name, QColor Color, QSize Size = QSize(640, 360))
{
    const QString path = Env("HOME") + QStringLiteral("/pics/") + Name;
    QDir().mkpath(QFileInfo(path).path());
    // Grain keeps the file above the playlist's small-file threshold.
    const QImage img = GrainImage(Size.width(), Size.height(), Color);
    img.save(path, "JPG", 95);
    return path;
}

// How long each phase of a scenario may last (the start-up, the check and
// its waits, the close), unless the scenario states the check's own limit:
// far above a start, a check or a close on a busy machine. A scenario's
// phases are reported to the parent (ChildPhase), which waits while they come.
constexpr int kScenarioLimitMs = 180000;
// How long the parent waits for a child program's next phase.
constexpr int kChildRunLimitMs = kScenarioLimitMs + 60000;

namespace Detail {
struct RPhase {
    QTimer* Limit = nullptr;  // the running phase's limit, while Run runs
    QString Name;
    int LimitMs = kScenarioLimitMs;
};
inline RPhase& CurrentPhase()
{
    static RPhase p;
    return p;
}
}  // namespace Detail

// What the program shows of its state: for a scenario that ran out of time.
inline QString StateSeen()
{
    QString s = QStringLiteral("phase \"%1\"").arg(Detail::CurrentPhase().Name);
    if (!frmVelora) return s + QStringLiteral(", no main window");
    s += QStringLiteral(", %1, %2 wallpaper changes")
             .arg(Initializing ? QStringLiteral("starting") : QStringLiteral("started"))
             .arg(frmVelora->Monitors() ? frmVelora->Monitors()->TotalWallChanged : -1);
    if (AppData) s += QStringLiteral("; the log's end:\n") + AppData->RamLog->GetAsText().right(3000);
    return s;
}

// The scenario reached the phase What: reported to the parent; the limit of
// Run starts again (LimitMs, when given, becomes the phases' limit).
inline void Phase(const QString& What, int LimitMs = 0)
{
    ChildPhase(What);
    Detail::RPhase& p = Detail::CurrentPhase();
    p.Name = What;
    if (LimitMs > 0) p.LimitMs = LimitMs;
    if (p.Limit) p.Limit->start(p.LimitMs);
}

// Closes the program (force-close) as a phase of its own.
inline void Close()
{
    Phase(QStringLiteral("closing"), kScenarioLimitMs);
    ForceClose = true;
    if (frmVelora) frmVelora->close();
}

// Starts the program with Args; Check runs once the post-initialization
// and its queued step are over; then the program closes (force-close)
// unless CloseAfter is false. Each phase has its limit: the start-up and
// the close kScenarioLimitMs, the check and each step it reports LimitMs;
// a phase over its limit fails with the state seen, and the program closes.
inline void Run(const QStringList& Args, const std::function<void()>& Check, bool CloseAfter = true,
                int LimitMs = kScenarioLimitMs)
{
    RegisterEffectClasses();
    // The greeting's picture is downloaded when it is clicked: from nowhere.
    TfrmVelora::GreetingPictureUrl = QStringLiteral("http://127.0.0.1:1/HappyNewYear.jpg");
    bool checked = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The start-up is over once its last step logged the start-up block.
        if (!frmVelora || Initializing || checked || !AppData ||
            !AppData->RamLog->GetAsText().contains(QStringLiteral(" * Total wallpapers changed: ")))
            return;
        checked = true;
        poll.stop();
        Phase(QStringLiteral("started"), LimitMs);
        QTimer::singleShot(300, [&] {
            Phase(QStringLiteral("the check"));
            Check();
            if (CloseAfter && frmVelora) Close();
        });
    });
    poll.start();
    // A phase over its limit does not hang the case.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
        const Detail::RPhase& p = Detail::CurrentPhase();
        ADD_FAILURE() << "the program was still in its phase after " << p.LimitMs / 1000 << " s: "
                      << StateSeen().toStdString();
        Close();
    });
    Detail::CurrentPhase().Limit = &limit;
    Phase(QStringLiteral("the program's start-up"), kScenarioLimitMs);
    EXPECT_EQ(StartProgram(Args), 0);
    Detail::CurrentPhase().Limit = nullptr;
    Phase(QStringLiteral("closed"));
    EXPECT_TRUE(checked);
}

// Records what the program opens with the desktop (web pages) and the
// programs it starts (program, then its arguments).
class RecordingShell : public IShellService {
public:
    QStringList Opened;
    QList<QStringList> Started;
    ShellResult StartProgram(const QString& program, const QStringList& args, const QString&) override
    {
        Started.append(QStringList{program} + args);
        return {};
    }
    ShellResult OpenWithDesktop(const QString& target) override
    {
        Opened.append(target);
        return {};
    }
    bool ShowInFolder(const QString&) override { return true; }
    bool MoveToTrash(const QString&) override { return true; }
    QStringList DisplaySettingsCommand() override { return {}; }
};

// Runs Then on the event loop once Done holds, however slow the machine.
// Progress, when given, names the steps made towards it: each new one is a
// phase (reported, the limits restarted). After the event limit with no new
// step it fails with the state seen and runs Then, whose checks say what is
// missing.
inline void WhenTrue(std::function<bool()> Done, std::function<void()> Then, std::function<QString()> Progress = {})
{
    auto* poll = new QTimer(frmVelora);
    auto clock = std::make_shared<QElapsedTimer>();
    auto step = std::make_shared<QString>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (Progress) {
            if (const QString now = Progress(); now != *step) {
                *step = now;
                Phase(now);
                clock->restart();
            }
        }
        const bool done = Done();
        if (!done && clock->elapsed() < kEventLimitMs)
            return;
        if (!done)
            ADD_FAILURE() << "the event did not come within " << kEventLimitMs / 1000 << " s: " << StateSeen().toStdString();
        poll->stop();
        poll->deleteLater();
        Then();
    });
    poll->start(50);
}

inline QList<TVmMonitorEx*> VisibleMonitors()
{
    QList<TVmMonitorEx*> out;
    TMonitorsEx* list = frmVelora->Monitors();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Visible()) out.append(list->Items(i));
    return out;
}

// Waits until no visible monitor's slideshow has a picture decoding (they
// come back from their workers as queued calls); false after Ms.
inline bool WaitStills(int Ms = 60000)
{
    const auto done = [] {
        for (TVmMonitorEx* m : VisibleMonitors())
            if (auto* show = dynamic_cast<TPlgSlideshow*>(m->PluginObj()); show && show->PictureDecoding()) return false;
        return true;
    };
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > Ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace ProgramRun

class ProgramRunTest : public ::testing::Test {
protected:
    ProgramRunTest(const char* Suite, const char* EnvVar) : FProg(Suite, EnvVar) {}
    void SetUp() override
    {
        ASSERT_TRUE(FProg.Valid());
        PrepareProgramChild(FProg);
    }
    std::map<QString, QString> Env(std::map<QString, QString> Extra = {}) const
    {
        return ProgramChildEnv(FProg, std::move(Extra));
    }
    // LimitMs: the limit of the scenario's check (ProgramRun::Run's); the
    // parent waits a minute more for each phase.
    void ExpectPasses(const char* Scenario, std::map<QString, QString> Extra = {},
                      int LimitMs = ProgramRun::kScenarioLimitMs)
    {
        const ChildRun r = FProg.Run(Scenario, Env(std::move(Extra)), {}, {},
                                     std::max(LimitMs, ProgramRun::kScenarioLimitMs) + 60000);
        EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
    }
    ChildProgram FProg;
};
