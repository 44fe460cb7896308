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

// How long a scenario may run, start-up included, unless it states its own
// limit: far above a start and a check on a busy machine.
constexpr int kScenarioLimitMs = 180000;
// How long the test waits for a child program that runs a scenario.
constexpr int kChildRunLimitMs = kScenarioLimitMs + 60000;

// Starts the program with Args; Check runs once the post-initialization
// and its queued step are over; then the program closes (force-close)
// unless CloseAfter is false. A scenario that runs its own script after
// Check passes a LimitMs that follows the script's length.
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
        QTimer::singleShot(300, [&] {
            Check();
            if (CloseAfter && frmVelora) {
                ForceClose = true;
                frmVelora->close();
            }
        });
    });
    poll.start();
    // A check that failed before it closed the program does not hang the case.
    QTimer::singleShot(LimitMs, [LimitMs] {
        ADD_FAILURE() << "the program was still running after " << LimitMs / 1000 << " s";
        ForceClose = true;
        if (frmVelora) frmVelora->close();
    });
    EXPECT_EQ(StartProgram(Args), 0);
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

// Runs Then on the event loop once Done holds, however slow the machine;
// after the event limit it runs anyway and Then's checks say what is missing.
inline void WhenTrue(std::function<bool()> Done, std::function<void()> Then)
{
    auto* poll = new QTimer(frmVelora);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (!Done() && clock->elapsed() < kEventLimitMs)
            return;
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
    // LimitMs: the scenario's own limit (ProgramRun::Run's); the child gets
    // a minute more to start and to close.
    void ExpectPasses(const char* Scenario, std::map<QString, QString> Extra = {},
                      int LimitMs = ProgramRun::kScenarioLimitMs)
    {
        const ChildRun r = FProg.Run(Scenario, Env(std::move(Extra)), {}, {}, LimitMs + 60000);
        EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
    }
    ChildProgram FProg;
};
