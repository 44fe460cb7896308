// The settings dialog across restarts of the whole program (a child process
// per run, ended by SIGTERM as at log-out): the playlist page keeps the
// values it was left with, and the dialog left on any tab comes back on
// that tab with no power announcement at the next start.
#include "FormPlaylist.h"
#include "FormPower.h"
#include "FormSettings.h"
#include "FormSettingsAI.h"
#include "FormSettingsPlst.h"
#include "MainForm.h"
#include "ProgramRun.h"
#include "VmAIEngineImpl.h"
#include "VmPlayList.h"
#include "Platform/PowerSupply.h"
#include "Platform/Sound.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "support/FakePowerSupplies.h"
#include "support/ServiceSwap.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr const char* kChildVar = "VELORA_SETTINGS_RESTART_CHILD";

using namespace ProgramRun;

// The settings' hot keys stay off: the shared X server is every test's.
const QByteArray kNoHotKeys =
    "[frmSettings]\nchkHotNextW=0\nchkHotHideIco=0\nchkHotTskBr=0\nchkHotPanic=0\nchkHotRestore=0\n";

class TSilentSound final : public ISoundService {
public:
    void PlayFile(const QString&) override {}
    void PlayTones(const QList<ToneStep>&) override { ++Tones; }
    int Tones = 0;
};

QString IniValue(const QString& Section, const QString& Key)
{
    TIniFileEx ini(Section, AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
    return ini.Read(Key, QStringLiteral("(none)"));
}

// The program with its settings pages on a laptop on mains: Check runs once
// the start-up is over and a power page's timer would have ticked twice;
// then SIGTERM. The program must end by itself, with 0.
void RunThenTerm(const std::function<void()>& Check)
{
    FakePowerSupplies tree;
    tree.Add(QStringLiteral("AC"), {{"type", "Mains"}, {"online", "1"}});
    tree.Add(QStringLiteral("BAT0"), {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "80"}});
    SetPowerSupplyFolder(tree.Path());
    TSilentSound sound;
    ServiceSwap useSound(Sound, SetSoundService, &sound);
    RegisterEffectClasses();
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();
    RegisterPowerPage();
    InstallAIEngine();
    InstallAISettingsPage();
    bool checked = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!frmVelora || Initializing || checked || !AppData ||
            !AppData->RamLog->GetAsText().contains(QStringLiteral(" * Total wallpapers changed: ")))
            return;
        checked = true;
        poll.stop();
        ProgramRun::Phase(QStringLiteral("started"));
        QTimer::singleShot(2500, [&] {
            Check();
            ProgramRun::Phase(QStringLiteral("SIGTERM"));
            ::kill(::getpid(), SIGTERM);
        });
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
    EXPECT_EQ(StartProgram({}), 0);
    ProgramRun::Detail::CurrentPhase().Limit = nullptr;
    EXPECT_TRUE(checked);
    EXPECT_EQ(frmVelora, nullptr);
    SetPowerSupplyFolder(QString());
}

// Power pages that announced something (their first tick does).
int PowerAnnouncements()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* p = qobject_cast<TfrmPower*>(w)) n += p->FLastPowerType != pwUnknown ? 1 : 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QStringLiteral("PowerNotice") ? 1 : 0;
    return n;
}

QWidget* Tab(const QString& Name) { return frmSettings->PageControl->findChild<QWidget*>(Name); }

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        // VELORA_PLST_INI holds the page's section; VELORA_PLST_WANT "height showThumbs perRow".
        {"PlaylistPageValues", [] {
             MakeIni(kNoHotKeys + "[frmSettingsPlst]\n" + qgetenv("VELORA_PLST_INI").replace(';', '\n') + "\n");
             const QStringList want = Env("VELORA_PLST_WANT").split(QLatin1Char(' '));
             ASSERT_EQ(want.size(), 3);
             RunThenTerm([&] {
                 TfrmSettingsPlst* p = frmSettingsPlst;
                 ASSERT_NE(p, nullptr);
                 EXPECT_EQ(p->spnHeight->Value(), want[0].toInt());
                 EXPECT_EQ(p->chkShowThumbnails->isChecked(), want[1] == QStringLiteral("1"));
                 EXPECT_EQ(p->chkThumbPerRow->isChecked(), want[2] == QStringLiteral("1"));
                 // The playlist follows the page.
                 EXPECT_EQ(frmPlaylist->PlayList->DefaultRowHeight(), want[0].toInt());
                 EXPECT_EQ(frmPlaylist->PlayList->ShowThumbs(), want[1] == QStringLiteral("1"));
                 EXPECT_EQ(frmPlaylist->PlayList->OneThumbPerRow(), want[2] == QStringLiteral("1"));
             });
             EXPECT_EQ(IniValue(QStringLiteral("frmSettingsPlst"), QStringLiteral("spnHeight")), want[0]);
             EXPECT_EQ(IniValue(QStringLiteral("frmSettingsPlst"), QStringLiteral("chkShowThumbnails")), want[1]);
             EXPECT_EQ(IniValue(QStringLiteral("frmSettingsPlst"), QStringLiteral("chkThumbPerRow")), want[2]);
         }},
        // The user opens the settings, picks the tab VELORA_TAB and closes the dialog.
        {"LeaveOnTab", [] {
             MakeIni(kNoHotKeys);
             RunThenTerm([] {
                 frmSettings->show();
                 QWidget* tab = Tab(Env("VELORA_TAB"));
                 ASSERT_NE(tab, nullptr);
                 ASSERT_TRUE(frmSettings->PageControl->isTabVisible(frmSettings->PageControl->indexOf(tab)));
                 frmSettings->PageControl->setCurrentWidget(tab);
                 QApplication::processEvents();
                 frmSettings->hide();
             });
         }},
        // The next start: the same tab, nothing announced, no page timer running.
        {"Restart", [] {
             RunThenTerm([] {
                 EXPECT_FALSE(frmSettings->isVisible());
                 QWidget* current = frmSettings->PageControl->currentWidget();
                 EXPECT_EQ(current ? current->objectName() : QString(), Env("VELORA_TAB"));
                 EXPECT_EQ(PowerAnnouncements(), 0);
                 for (QWidget* w : QApplication::allWidgets())
                     if (auto* p = qobject_cast<TfrmPower*>(w)) {
                         EXPECT_FALSE(p->TimerPwr.isActive());
                     }
             });
             EXPECT_EQ(IniValue(QStringLiteral("frmSettings"), QStringLiteral("PageControl")), Env("VELORA_TAB_INDEX"));
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("SettingsRestartChild", kChildVar, Scenarios);

std::map<QString, QString> ChildEnv(const ChildProgram& Prog, std::map<QString, QString> Extra)
{
    return ProgramChildEnv(Prog, std::move(Extra));
}

}  // namespace

TEST(SettingsRestart, PlaylistPageKeepsItsValuesOverAStartAndSigTerm)
{
    struct Row {
        const char* Ini;   // the page's section, ';' between lines
        const char* Want;  // height, show thumbnails, one per row
        const char* Why;
    } rows[] = {
        {"spnHeight=150;chkShowThumbnails=0", "150 0 0", "a taller row without thumbnails"},
        {"spnHeight=100", "100 1 0", "a lower row with thumbnails"},
        {"spnHeight=18;chkShowThumbnails=0;chkThumbPerRow=1", "18 0 1", "one item per row"},
    };
    for (const Row& r : rows) {
        ChildProgram prog("SettingsRestartChild", kChildVar);
        ASSERT_TRUE(prog.Valid());
        PrepareProgramChild(prog);
        const ChildRun run = prog.Run("PlaylistPageValues",
                                      ChildEnv(prog, {{QStringLiteral("VELORA_PLST_INI"), QString::fromLatin1(r.Ini)},
                                                      {QStringLiteral("VELORA_PLST_WANT"), QString::fromLatin1(r.Want)}}),
                                      {}, {}, ProgramRun::kChildRunLimitMs);
        EXPECT_TRUE(run.Passed()) << r.Why << "\n" << run.Output.toStdString();
    }
}

TEST(SettingsRestart, TheTabLeftComesBackWithoutAPowerAnnouncement)
{
    struct Row {
        const char* Tab;
        int Index;  // its place on the dialog
    } rows[] = {
        {"tabTrayIcon", 0},
        {"tabPower", 7},
        {"tabScreenSaver", 9},
        {"tabPlaylist", 10},
    };
    for (const Row& r : rows) {
        ChildProgram prog("SettingsRestartChild", kChildVar);
        ASSERT_TRUE(prog.Valid());
        PrepareProgramChild(prog);
        const std::map<QString, QString> env = ChildEnv(
            prog, {{QStringLiteral("VELORA_TAB"), QString::fromLatin1(r.Tab)},
                   {QStringLiteral("VELORA_TAB_INDEX"), QString::number(r.Index)}});
        const ChildRun left = prog.Run("LeaveOnTab", env, {}, {}, ProgramRun::kChildRunLimitMs);
        ASSERT_TRUE(left.Passed()) << r.Tab << " (status " << left.ExitCode << ")\n" << left.Output.toStdString();
        const ChildRun again = prog.Run("Restart", env, {}, {}, ProgramRun::kChildRunLimitMs);
        EXPECT_TRUE(again.Passed()) << r.Tab << " (status " << again.ExitCode << ")\n" << again.Output.toStdString();
    }
}
