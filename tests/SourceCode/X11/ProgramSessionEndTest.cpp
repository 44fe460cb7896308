// SIGTERM (log-out) while the start-up asks a question: the real Qt boxes
// run their nested loops, the signal arrives inside them; the program must
// close the box as Cancel/No, let its caller return, close in order from the
// top of the event loop, exit 0 and keep its settings. Each case runs the
// whole program in a child process of its own.
#include "FormIntro.h"
#include "FormSkinsDisk.h"
#include "MainForm.h"
#include "ProgramProcess.h"
#include "ProgramRun.h"
#include "ShellWindows.h"
#include "TestAppData.h"
#include "VmWallpaperBase.h"
#include "VmWallpaperListIO.h"
#include "Platform/Dialogs.h"
#include "FormPlaylist.h"
#include "VmPlayList.h"
#include "support/ChildProcess.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr const char* kChildVar = "VELORA_SESSION_END_CHILD";

using namespace ProgramRun;

// The first-run windows close at once, as if the user went through them.
void RegisterPassingWindows()
{
    for (TShellWindow kind : {swLanguage, swFirstRun, swAgreement, swStyle}) {
        RShellWindow e;
        e.ShowModal = [](std::function<void()> Done) { QTimer::singleShot(0, Done); };
        RegisterShellWindow(kind, e);
    }
}

// The style loader of the start (no style selector window: a first run
// passes it).
void RegisterStyleLoader()
{
    RShellWindow e;
    e.ApplyLast = [](const QString& Default) { LoadLastStyle(Default); };
    RegisterShellWindow(swStyle, e);
}

// A playlist file whose content is not a playlist.
QString DamagedPlaylist()
{
    const QString path = Env("HOME") + QStringLiteral("/lists/damaged.Velora");
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'z'));
    return path;
}

// Runs the program with the real boxes; SIGTERM goes out once Probe names
// what is open. The program must end on its own.
void TermWhen(const QStringList& Args, const std::function<QString()>& Probe, const QString& Expected)
{
    RecordingShell shell;
    ServiceSwap useShell(Shell, SetShellService, &shell);
    ServiceSwap qtBoxes(Dialogs, SetDialogService, nullptr);  // Qt's boxes, with their nested loops
    RegisterEffectClasses();
    QString seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!seen.isEmpty()) return;
        seen = Probe();
        if (seen.isEmpty()) return;
        ProgramRun::Phase(QStringLiteral("SIGTERM while open: ") + seen);
        ::kill(::getpid(), SIGTERM);
    });
    poll.start();
    // Each phase has its limit; over it, the case ends saying what it saw.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
        ADD_FAILURE() << "still in its phase " << ProgramRun::Detail::CurrentPhase().LimitMs / 1000
                      << " s later: " << ProgramRun::StateSeen().toStdString();
        ::_exit(3);
    });
    ProgramRun::Detail::CurrentPhase().Limit = &limit;
    ProgramRun::Phase(QStringLiteral("the program's start-up"), ProgramRun::kScenarioLimitMs);
    EXPECT_EQ(StartProgram(Args), 0);
    ProgramRun::Detail::CurrentPhase().Limit = nullptr;
    EXPECT_TRUE(seen.contains(Expected)) << "seen: " << seen.toStdString();
    EXPECT_EQ(frmVelora, nullptr);
    QFile ini(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    for (const char* section : {"[SpecialSettings]", "[frmVelora]", "[Translator]", "[Log Settings]"})
        EXPECT_TRUE(text.contains(section)) << section << "\n" << text.constData();
}

void TermDuringQuestion(const QStringList& Args, const QString& Question)
{
    TermWhen(Args, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible() ? box->text() : QString();
    }, Question);
}

// A question closed by the log-out was no answer: no playlist made or
// chosen for the user; a stored choice (Kept) stays as it was.
void ExpectNoPlaylistMade(const QString& Kept = QString())
{
    const QStringList made = QDir(AppDataDir()).entryList({QStringLiteral("*.Velora")}, QDir::Files);
    EXPECT_TRUE(made.isEmpty()) << made.join(u' ').toStdString();
    EXPECT_EQ(ReadLastPlaylistPath().toStdString(), Kept.toStdString());
    QFile ini(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    for (const QByteArray& line : ini.readAll().split('\n'))
        EXPECT_FALSE(line.startsWith("LastPlaylist=") && line.trimmed() != "LastPlaylist=") << line.constData();
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"FirstRunQuestion", [] {
             RegisterPassingWindows();
             TermDuringQuestion({}, QStringLiteral("import the images from 'My Pictures'"));
             ExpectNoPlaylistMade();
         }},
        {"FirstRunWizard", [] {
             RegisterStyleLoader();
             RegisterFirstRunWindow();  // the real wizard, which refuses to close before the agreement box
             TermWhen({}, [] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (qobject_cast<TfrmIntro*>(w) && w->isVisible()) return QStringLiteral("the wizard");
                 return QString();
             }, QStringLiteral("the wizard"));
         }},
        {"WizardGoneThrough", [] {
             // The wizard of a first run cut by a log-out is there again; the
             // user goes through it and the start goes on to its end.
             RecordingShell shell;
             ServiceSwap useShell(Shell, SetShellService, &shell);
             RegisterStyleLoader();
             RegisterFirstRunWindow();
             bool shown = false;
             QString style;
             QTimer poll;
             poll.setInterval(50);
             QObject::connect(&poll, &QTimer::timeout, [&] {
                 for (QWidget* w : QApplication::topLevelWidgets()) {
                     auto* wizard = qobject_cast<TfrmIntro*>(w);
                     if (!wizard || !wizard->isVisible() || shown) continue;
                     shown = true;
                     style = qApp->styleSheet();
                     wizard->chkMyPictures->setChecked(false);
                     wizard->chkOnline->setChecked(false);
                     wizard->btnNextClick();
                     wizard->chkAgree->setChecked(true);
                     wizard->btnOKClick();
                 }
             });
             poll.start();
             Run({}, [&] {
                 EXPECT_TRUE(shown) << "the wizard was not shown again";
                 EXPECT_TRUE(style.contains(QStringLiteral("Dark Auric"))) << "the wizard in the first run's style";
                 EXPECT_EQ(frmPlaylist->PlayList->Count(), 5) << "the shipped wallpapers the wizard chose";
                 EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty()) << "no start question after the wizard";
             });
         }},
        {"LaterRunWithoutWizard", [] {
             RecordingShell shell;
             ServiceSwap useShell(Shell, SetShellService, &shell);
             RegisterStyleLoader();
             RegisterFirstRunWindow();
             Run({}, [] {
                 EXPECT_FALSE(AppData->RunningFirstTime());
                 EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("Dark Auric")))
                     << "the style the first run applied, which no style selector stored";
                 for (QWidget* w : QApplication::topLevelWidgets())
                     EXPECT_FALSE(qobject_cast<TfrmIntro*>(w) && w->isVisible()) << "the wizard again";
                 EXPECT_EQ(frmPlaylist->PlayList->Count(), 5) << "the playlist made by the wizard";
             });
         }},
        {"DamagedPlaylistOnCommandLine", [] {
             MakeIni();
             TermDuringQuestion({DamagedPlaylist()}, QStringLiteral("Cannot load the playlist"));
         }},
        {"FoundPlaylistQuestion", [] {
             // Settings lost, the store still names the user's playlist.
             RegisterPassingWindows();
             const QString own = Env("HOME") + QStringLiteral("/lists/mine.Velora");
             WriteLastPlaylistPath(own);
             TermDuringQuestion({}, QStringLiteral("found the playlist you used last"));
             // No sample playlist, the stored choice kept.
             ExpectNoPlaylistMade(own);
         }},
        {"DamagedLastPlaylist", [] {
             MakeIni("[Playlist extra settings]\nLastPlaylist=" + DamagedPlaylist().toUtf8() + "\n");
             TermDuringQuestion({}, QStringLiteral("Cannot load the playlist"));
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("SessionEndChild", kChildVar, Scenarios);

class ProgramSessionEnd : public ProgramRunTest {
protected:
    ProgramSessionEnd() : ProgramRunTest("SessionEndChild", kChildVar) {}
};

}  // namespace

TEST_F(ProgramSessionEnd, SigTermDuringEachStartQuestionClosesInOrderAndSaves)
{
    struct Row {
        const char* Scenario;
        const char* Why;
    } rows[] = {
        {"FirstRunQuestion", "fresh home: the Pictures folder question"},
        {"FirstRunWizard", "fresh home: the first-run wizard is open"},
        {"DamagedPlaylistOnCommandLine", "later run: a damaged playlist named on the command line"},
        {"DamagedLastPlaylist", "later run: the last playlist is damaged"},
        {"FoundPlaylistQuestion", "settings lost: the playlist used last is offered"},
    };
    for (const Row& r : rows) {
        ChildProgram prog("SessionEndChild", kChildVar);
        ASSERT_TRUE(prog.Valid());
        PrepareProgramChild(prog);
        // The user's playlist (a playlist needs the application object the
        // program makes itself, so the parent writes it).
        const QString own = prog.Home() + QStringLiteral("/lists/mine.Velora");
        TestAppData();
        TWallpaperBase::DownloadFolder = prog.Home() + QStringLiteral("/dl/");
        ProgramProcess::MakePlaylist(own, {ProgramProcess::MakePicture(prog.Home() + QStringLiteral("/pics/a.jpg"), Qt::red),
                                           ProgramProcess::MakePicture(prog.Home() + QStringLiteral("/pics/b.jpg"), Qt::blue)});
        TWallpaperBase::DownloadFolder.clear();
        const ChildRun run = prog.Run(r.Scenario, ProgramChildEnv(prog), {}, {}, ProgramRun::kChildRunLimitMs);
        EXPECT_TRUE(run.Passed()) << r.Why << " (status " << run.ExitCode << ")\n" << run.Output.toStdString();
        EXPECT_EQ(ProgramProcess::PlaylistItems(own).size(), 2) << r.Why << ": the user's playlist keeps its items";
    }
}

TEST_F(ProgramSessionEnd, AWizardCutByALogOutIsShownAgainUntilItIsGoneThrough)
{
    struct Row {
        const char* Scenario;
        const char* Why;
    } rows[] = {
        {"FirstRunWizard", "first start: SIGTERM while the wizard is open"},
        {"WizardGoneThrough", "second start: the wizard again, gone through"},
        {"LaterRunWithoutWizard", "third start: a later run"},
    };
    // The shipped styles: a first run applies the dark one.
    const QString skins = QCoreApplication::applicationDirPath() + QStringLiteral("/System/Skins/");
    const QString to = FProg.ProgramDir() + QStringLiteral("System/Skins/");
    QDir().mkpath(to);
    for (const QString& f : QDir(skins).entryList(QDir::Files))
        QFile::copy(skins + f, to + f);
    ASSERT_TRUE(QFileInfo::exists(to + QStringLiteral("Dark Auric.qss")));
    for (const Row& r : rows) {
        const ChildRun run = FProg.Run(r.Scenario, Env(), {}, {}, ProgramRun::kScenarioLimitMs + 60000);
        ASSERT_TRUE(run.Passed()) << r.Why << " (status " << run.ExitCode << ")\n" << run.Output.toStdString();
    }
}
