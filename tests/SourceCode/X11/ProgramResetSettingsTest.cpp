// "Reset settings" in the real program: the whole shut-down runs (the
// hidden desktop icons come back, the log is written) while nothing writes
// the INI file again; the file is gone afterwards and the exit code is 0.
// The case runs the whole program in a child process of its own.
#include "FormAbout.h"
#include "MainForm.h"
#include "ProgramRun.h"
#include "Platform/Dialogs.h"
#include "support/ChildProcess.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

constexpr const char* kChildVar = "VELORA_RESET_SETTINGS_CHILD";

using namespace ProgramRun;

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"ResetSettings", [] {
             MakeIni("[frmVelora]\nLeft=40\n");
             RecordingShell shell;
             ServiceSwap useShell(Shell, SetShellService, &shell);
             RegisterAboutWindows();
             XClient x;
             const quint64 icons = x.MakeWindow(QRect(0, 0, 200, 200), true);
             bool hidden = false;
             Run({}, [&] {
                 frmVelora->actHideDeskIcons->trigger();
                 hidden = !x.Mapped(icons);
                 TfrmVelora::ShowAboutTab(QStringLiteral("tabSysInfo"));
                 TfrmAboutVm* about = nullptr;
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* f = qobject_cast<TfrmAboutVm*>(w); f && f->isVisible()) about = f;
                 ASSERT_NE(about, nullptr);
                 RecordingDialogs::Instance().Answers.push_back(IDYES);
                 about->ResetSettingsClick();
             }, false);
             EXPECT_TRUE(hidden) << "the icons were hidden before the reset";
             EXPECT_TRUE(x.Mapped(icons)) << "the shut-down showed the icons again";
             EXPECT_FALSE(QFile::exists(AppDataDir() + QStringLiteral("Velora Wallpaper.ini")));
             EXPECT_TRUE(QFile::exists(AppDataDir() + QStringLiteral("Velora.log.txt")));
             x.Destroy(icons);
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("ResetSettingsChild", kChildVar, Scenarios);

class ProgramResetSettings : public ProgramRunTest {
protected:
    ProgramResetSettings() : ProgramRunTest("ResetSettingsChild", kChildVar) {}
};

}  // namespace

TEST_F(ProgramResetSettings, ResetRunsTheShutDownAndLeavesNoIniFile)
{
    ExpectPasses("ResetSettings");
}
