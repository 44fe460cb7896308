// A new user's first day with the whole program, each run in a process of
// its own: the exit once the settings window was built (every tab visited
// once, then SIGTERM, Playlist > Exit or the close box: status 0, the INI
// file holds the settings, the log file is written); the AI page's values
// with the typed key across a SIGTERM and a restart; a start without
// settings that finds the user's playlist; the log window closed while in
// the tray; a picture handed over that the playlist has already.
#include "EffectEditors.h"
#include "FormPlaylist.h"
#include "FormPower.h"
#include "FormReminder.h"
#include "FormSettings.h"
#include "FormSettingsAI.h"
#include "FormSettingsPlst.h"
#include "MainForm.h"
#include "ProgramProcess.h"
#include "ProgramRun.h"
#include "TestAppData.h"
#include "VmAIEngine.h"
#include "VmAIEngineImpl.h"
#include "Overlays/VmMonitorOverlays.h"
#include "VmMonitorVis.h"
#include "VmPlayList.h"
#include "Platform/Secrets.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/LogForm.h"
#include "QuillVcl/Visual/Memo.h"
#include "support/ChildProcess.h"
#include "support/QtBoxes.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr const char* kChildVar = "VELORA_FIRST_DAY_CHILD";
const char* const kKey = "sk-typed-at-exit-4711";

using namespace ProgramRun;

QString IniPath() { return AppDataDir() + QStringLiteral("Velora Wallpaper.ini"); }
QString LogPath() { return AppDataDir() + QStringLiteral("Velora.log.txt"); }

QByteArray ReadFile(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The windows and pages the program registers before it starts (all but
// the updater, which would ask the internet).
void RegisterProgramWindows()
{
    InstallMonitorOverlays();
    InstallMonitorTiles();
    InstallEffectEditors();
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();
    RegisterPowerPage();
    RegisterReminderWindow();
    InstallAIEngine();
    InstallAISettingsPage();
}

QString ListOf(const QString& Home) { return Home + QStringLiteral("/lists/A.Velora"); }

// The playlist of two pictures, made by the parent before the program runs
// (a playlist needs the application object the program makes itself).
void MakeListFile(const QString& Home)
{
    TestAppData();
    TWallpaperBase::DownloadFolder = Home + QStringLiteral("/dl/");
    ProgramProcess::MakePlaylist(ListOf(Home), {ProgramProcess::MakePicture(Home + QStringLiteral("/pics/a.jpg"), Qt::red),
                                                ProgramProcess::MakePicture(Home + QStringLiteral("/pics/b.jpg"), Qt::blue)});
    TWallpaperBase::DownloadFolder.clear();
}

// A later run with that playlist as its last playlist.
QString LaterRunWithPlaylist(const QByteArray& Extra = QByteArray())
{
    const QString list = ListOf(Env("HOME"));
    RegisterProgramWindows();
    MakeIni("[Playlist extra settings]\nLastPlaylist=" + list.toUtf8() + "\n" + Extra);
    return list;
}

// Opens the settings window, shows every tab once, changes one setting and
// closes the window.
void VisitEverySettingsTab()
{
    ASSERT_NE(frmSettings, nullptr);
    frmSettings->ShowGeneralTab();
    for (int i = 0; i < frmSettings->PageControl->count(); ++i) {
        if (!frmSettings->PageControl->isTabVisible(i)) continue;
        frmSettings->PageControl->setCurrentIndex(i);
        QApplication::processEvents();
    }
    EXPECT_NE(frmSettings->tabAI->findChild<TfrmSettingsAI*>(), nullptr) << "the AI page was made";
    frmSettings->chkShowTipsBar->setChecked(true);
    frmSettings->close();
    QApplication::processEvents();
}

enum class TEnd { SigTerm, ExitMenu, CloseBox };

void End(TEnd How)
{
    switch (How) {
    case TEnd::SigTerm: ::kill(::getpid(), SIGTERM); break;
    case TEnd::ExitMenu: frmVelora->actExit->trigger(); break;
    case TEnd::CloseBox: frmVelora->close(); break;
    }
}

void SettingsThenEnd(TEnd How)
{
    LaterRunWithPlaylist();
    Run({}, [How] {
        VisitEverySettingsTab();
        End(How);
    }, false);
    EXPECT_EQ(frmVelora, nullptr);
    const QByteArray ini = ReadFile(IniPath());
    for (const char* text : {"[SpecialSettings]", "[frmVelora]", "[frmSettings]", "chkShowTipsBar=1", "AI.Enabled="})
        EXPECT_TRUE(ini.contains(text)) << text << "\n" << ini.constData();
    EXPECT_TRUE(QFileInfo(LogPath()).size() > 0) << "the log file is written";
}

// The AI page as a user sets it: every field, the address and the key typed
// last (their typing pause has not passed when the program is told to end).
void SetAIPage()
{
    // An earlier build kept the typed key in the dialog's saved state.
    LaterRunWithPlaylist("[frmSettings]\nedtAPIKey=old-key-in-clear\n");
    Run({}, [] {
        frmSettings->ShowAITab();
        QApplication::processEvents();
        auto* page = frmSettings->tabAI->findChild<TfrmSettingsAI*>();
        ASSERT_NE(page, nullptr);
        page->chkEnabled->setChecked(true);
        page->mmoPrompt->setPlainText(QStringLiteral("extend the sky"));
        page->mmoNegPrompt->setPlainText(QStringLiteral("no people"));
        page->trkQuality->setValue(40);
        page->radBackground->setChecked(true);
        // A local server that is not there: nothing leaves the machine.
        page->cmbProvider->setCurrentIndex(1);
        page->edtServerURL->setText(QStringLiteral("http://127.0.0.1:1"));
        page->edtAPIKey->setText(QString::fromLatin1(kKey));
        ::kill(::getpid(), SIGTERM);
    }, false);
    const QByteArray ini = ReadFile(IniPath());
    for (const char* key : {kKey, "old-key-in-clear"})
        EXPECT_FALSE(ini.contains(key)) << key << ": a key never sits in the INI file\n" << ini.constData();
}

void CheckAIPage()
{
    RegisterProgramWindows();
    Run({}, [] {
        frmSettings->ShowAITab();
        QApplication::processEvents();
        auto* page = frmSettings->tabAI->findChild<TfrmSettingsAI*>();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->chkEnabled->isChecked());
        EXPECT_EQ(page->mmoPrompt->toPlainText(), QStringLiteral("extend the sky"));
        EXPECT_EQ(page->mmoNegPrompt->toPlainText(), QStringLiteral("no people"));
        EXPECT_EQ(page->trkQuality->value(), 40);
        EXPECT_TRUE(page->radBackground->isChecked());
        EXPECT_EQ(page->cmbProvider->currentIndex(), 1);
        EXPECT_EQ(page->edtServerURL->text(), QStringLiteral("http://127.0.0.1:1"));
        EXPECT_EQ(page->edtAPIKey->text(), QString::fromLatin1(kKey));
        const TSecretLookup got = Secrets().Lookup(QString::fromLatin1(kAIKeySecretName));
        EXPECT_EQ(got.State, TSecretState::Found);
        EXPECT_EQ(got.Value, QString::fromLatin1(kKey));
    });
}

// A start without an INI file (lost settings) in a home that has the
// user's playlist: the user is offered that playlist (VELORA_ANSWER "yes")
// or gets the shipped pictures ("no") or the user's pictures folder
// ("no-yes") in a new file; the user's file stays.
void FirstStartFindsPlaylist()
{
    RecordingShell shell;
    ServiceSwap useShell(Shell, SetShellService, &shell);
    RegisterProgramWindows();
    const QString answer = Env("VELORA_ANSWER");
    const bool yes = answer == QStringLiteral("yes");
    auto& dialogs = RecordingDialogs::Instance();
    dialogs.Answers = yes ? std::deque<int>{IDYES} : std::deque<int>{IDNO, answer == QStringLiteral("no-yes") ? IDYES : IDNO};
    const QString own = AppDataDir() + QStringLiteral("MyPlaylist.Velora");
    Run({}, [&] {
        ASSERT_FALSE(dialogs.Boxes.isEmpty());
        EXPECT_TRUE(dialogs.Boxes.first().Text.contains(own)) << dialogs.Boxes.first().Text.toStdString();
        TPlayList* list = frmPlaylist->PlayList;
        if (yes) {
            EXPECT_EQ(list->FileName(), own);
            EXPECT_EQ(list->Count(), 2);
        } else {
            EXPECT_NE(list->FileName(), own);
            if (answer == QStringLiteral("no"))
                EXPECT_EQ(list->Count(), 5) << "the shipped wallpapers";
            else
                EXPECT_EQ(list->Count(), 3) << "the user's pictures";
            // The new playlist is announced by the name it is saved as, and
            // by no other.
            const QString log = AppData->RamLog->GetAsText();
            const QString name = QFileInfo(list->FileName()).completeBaseName();
            EXPECT_EQ(name, QStringLiteral("MyPlaylist 2"));
            QStringList announced;
            auto lines = QRegularExpression(QStringLiteral("Playlist loaded - (.*)$"), QRegularExpression::MultilineOption)
                             .globalMatch(log);
            while (lines.hasNext())
                announced += lines.next().captured(1).trimmed();
            EXPECT_EQ(announced, QStringList{name}) << log.toStdString();
        }
    });
}

// In the tray, the log window (then the last visible window) is opened and
// closed: the program lives on until the tray's close.
void LogWindowClosedInTray()
{
    LaterRunWithPlaylist();
    bool alive = false;
    Run({}, [&] {
        frmVelora->PutIconsInTray();
        // Without a tray here the window stays: hidden as the tray hides it,
        // with the splash gone.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
        QApplication::processEvents();
        QWidget* log = TAppData::Instance()->FormLog();
        QApplication::processEvents();
        log->close();
        QTimer::singleShot(800, [&] {
            alive = frmVelora && !frmVelora->Cleaned();
            ForceClose = true;
            if (frmVelora) frmVelora->close();
        });
    }, false);
    EXPECT_TRUE(alive) << "the program still ran after the log window closed";
}

// A second start hands over the playlist's first picture (the playlist
// holds it already): that picture becomes the current one and is shown.
void HandOverOfAKnownPicture()
{
    const QString first = Env("HOME") + QStringLiteral("/pics/a.jpg");
    LaterRunWithPlaylist();
    Run({}, [&] {
        TPlayList* list = frmPlaylist->PlayList;
        ASSERT_EQ(list->Count(), 2);
        list->SetCursorPosition(1);
        frmVelora->HandOver(first);
        EXPECT_EQ(list->Count(), 2) << "no second copy";
        ASSERT_NE(list->CurrentWallpaper(), nullptr);
        EXPECT_EQ(list->CurrentWallpaper()->FilePath().toStdString(), first.toStdString());
        for (TVmMonitorEx* m : VisibleMonitors())
            EXPECT_TRUE(m->Wallpaper() && m->Wallpaper()->FilePath() == first) << "every monitor shows it";

        // Handed over while a box is open: it waits until the box's caller
        // has returned (the change could free what the caller holds).
        list->SetCursorPosition(1);
        const auto shown = [&] { return list->CurrentWallpaper() && list->CurrentWallpaper()->FilePath() == first; };
        ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
        QObject scope;
        bool shownInBox = true;
        AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
            frmVelora->HandOver(first);
            shownInBox = shown();
        });
        RejectDialogLater(&scope, 5000);
        ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
        EXPECT_FALSE(shownInBox) << "the hand-over ran under the box";
        EXPECT_FALSE(shown()) << "the hand-over ran before the box's caller returned";
        EXPECT_TRUE(WaitFor(shown, kEventLimitMs)) << "the hand-over never came";
    });
}

// The event loop ends without the main window's close (as any quit of
// the application would): the windows go in order, the settings are kept.
void QuitWithoutClose()
{
    LaterRunWithPlaylist();
    Run({}, [] {
        VisitEverySettingsTab();
        QCoreApplication::quit();
    }, false);
    const QByteArray ini = ReadFile(IniPath());
    for (const char* text : {"[SpecialSettings]", "[frmSettings]", "chkShowTipsBar=1"})
        EXPECT_TRUE(ini.contains(text)) << text << "\n" << ini.constData();
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"QuitWithoutClose", QuitWithoutClose},
        {"HandOverOfAKnownPicture", HandOverOfAKnownPicture},
        {"LogWindowClosedInTray", LogWindowClosedInTray},
        {"FirstStartFindsPlaylist", FirstStartFindsPlaylist},
        {"SettingsThenSigTerm", [] { SettingsThenEnd(TEnd::SigTerm); }},
        {"SettingsThenExitMenu", [] { SettingsThenEnd(TEnd::ExitMenu); }},
        {"SettingsThenCloseBox", [] { SettingsThenEnd(TEnd::CloseBox); }},
        {"SetAIPage", SetAIPage},
        {"CheckAIPage", CheckAIPage},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("FirstDayChild", kChildVar, Scenarios);

// The secret store of the child: the file beside its settings, never a
// session bus of the machine.
std::map<QString, QString> NoBus() { return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:")}}; }

}  // namespace

TEST(ProgramFirstDay, AfterTheSettingsWindowEveryWayOutEndsInOrderAndSaves)
{
    struct Row {
        const char* Scenario;
        const char* Why;
    } rows[] = {
        {"SettingsThenSigTerm", "SIGTERM, as at log-out"},
        {"SettingsThenExitMenu", "Playlist > Exit"},
        {"SettingsThenCloseBox", "the main window's close box"},
        {"QuitWithoutClose", "the event loop ends without the main window's close"},
    };
    for (const Row& r : rows) {
        ChildProgram prog("FirstDayChild", kChildVar);
        ASSERT_TRUE(prog.Valid());
        PrepareProgramChild(prog);
        MakeListFile(prog.Home());
        const ChildRun run = prog.Run(r.Scenario, ProgramChildEnv(prog, NoBus()), {}, {}, ProgramRun::kChildRunLimitMs);
        EXPECT_TRUE(run.Passed()) << r.Why << " (status " << run.ExitCode << ")\n" << run.Output.toStdString();
        EXPECT_EQ(ProgramProcess::PlaylistItems(ListOf(prog.Home())).size(), 2) << r.Why << ": the playlist keeps its items";
    }
}

TEST(ProgramFirstDay, ClosingTheLogWindowWhileInTheTrayDoesNotEndTheProgram)
{
    ChildProgram prog("FirstDayChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    PrepareProgramChild(prog);
    MakeListFile(prog.Home());
    const ChildRun run = prog.Run("LogWindowClosedInTray", ProgramChildEnv(prog, NoBus()), {}, {}, ProgramRun::kChildRunLimitMs);
    EXPECT_TRUE(run.Passed()) << "status " << run.ExitCode << "\n" << run.Output.toStdString();
}

TEST(ProgramFirstDay, AHandedOverPictureThePlaylistHasIsTheOneShown)
{
    ChildProgram prog("FirstDayChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    PrepareProgramChild(prog);
    MakeListFile(prog.Home());
    const ChildRun run = prog.Run("HandOverOfAKnownPicture", ProgramChildEnv(prog, NoBus()), {}, {}, ProgramRun::kChildRunLimitMs);
    EXPECT_TRUE(run.Passed()) << "status " << run.ExitCode << "\n" << run.Output.toStdString();
}

TEST(ProgramFirstDay, AStartWithoutSettingsOffersTheUsersPlaylistAndNeverWritesOverIt)
{
    for (const char* answer : {"yes", "no", "no-yes"}) {
        ChildProgram prog("FirstDayChild", kChildVar);
        ASSERT_TRUE(prog.Valid());
        PrepareProgramChild(prog);
        MakeListFile(prog.Home());
        for (const char* picture : {"p1.jpg", "p2.jpg", "p3.jpg"})
            ProgramProcess::MakePicture(prog.Home() + QStringLiteral("/Pictures/") + QString::fromLatin1(picture), Qt::green);
        const QString own = prog.Home() + QStringLiteral("/data/Velora Wallpaper/MyPlaylist.Velora");
        QDir().mkpath(QFileInfo(own).path());
        ASSERT_TRUE(QFile::copy(ListOf(prog.Home()), own));
        const ChildRun run = prog.Run("FirstStartFindsPlaylist",
                                      ProgramChildEnv(prog, {{QStringLiteral("VELORA_ANSWER"), QString::fromLatin1(answer)},
                                                             {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:")}}),
                                      {}, {}, ProgramRun::kChildRunLimitMs);
        EXPECT_TRUE(run.Passed()) << "answer " << answer << " (status " << run.ExitCode << ")\n" << run.Output.toStdString();
        EXPECT_EQ(ProgramProcess::PlaylistItems(own).size(), 2) << "answer " << answer << ": the user's playlist keeps its items";
    }
}

TEST(ProgramFirstDay, TheAIPageAndItsKeySurviveASigTermAndARestart)
{
    ChildProgram prog("FirstDayChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    PrepareProgramChild(prog);
    MakeListFile(prog.Home());
    for (const char* scenario : {"SetAIPage", "CheckAIPage"}) {
        const ChildRun run = prog.Run(scenario, ProgramChildEnv(prog, NoBus()), {}, {}, ProgramRun::kChildRunLimitMs);
        ASSERT_TRUE(run.Passed()) << scenario << " (status " << run.ExitCode << ")\n" << run.Output.toStdString();
    }
}
