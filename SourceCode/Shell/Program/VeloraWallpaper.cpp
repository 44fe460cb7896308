// VeloraWallpaper: the wallpaper changer. The plug-in classes are
// registered, then the start procedure runs the program.

#include <QApplication>

#include "EffectClasses.h"
#include "EffectEditors.h"
#include "EmailComposerDialog.h"
#include "FormAbout.h"
#include "FormAddUrls.h"
#include "FormAlphaCodersWiz.h"
#include "FormIntro.h"
#include "FormMinimalist.h"
#include "FormPower.h"
#include "FormSettings.h"
#include "FormSettingsAI.h"
#include "FormSettingsPlst.h"
#include "FormSkinsDisk.h"
#include "FormUniversalEula.h"
#include "FormReminder.h"
#include "FormUpdater.h"
#include "FormWallProp.h"
#include "ShellLanguage.h"
#include "VmAIEngineImpl.h"
#include "Overlays/VmMonitorOverlays.h"
#include "VmMonitorVis.h"
#include "Platform/DesktopWindow.h"
#include "Platform/SessionEnd.h"
#include "uInitialization.h"

int main(int argc, char** argv)
{
    CatchSessionEndEarly();  // a log-out during the start-up waits for the handler
    DrawWidgetsOverTheSocket();  // no round trip per small repaint
    QApplication app(argc, argv);
    RegisterEffectClasses();
    InstallMonitorOverlays();
    InstallMonitorTiles();
    InstallEffectEditors();
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();
    RegisterStyleWindow();
    RegisterFirstRunWindow();
    RegisterAgreementWindow();
    InstallMinimalist();
    RegisterPowerPage();
    RegisterUpdater();
    RegisterReminderWindow();
    RegisterAboutWindows();
    RegisterWallPropEditor();
    RegisterAddUrlsDialog();
    RegisterAlphaCodersWizard();
    RegisterEmailComposer();
    RegisterLanguageWindow();
    InstallAIEngine();
    InstallAISettingsPage();
    return StartProgram(QCoreApplication::arguments().mid(1));
}
