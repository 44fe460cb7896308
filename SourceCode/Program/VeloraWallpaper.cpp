// VeloraWallpaper: the wallpaper changer. The plug-in classes are
// registered, then the start procedure runs the program.

#include <QApplication>

#include "EffectClasses.h"
#include "EffectEditors.h"
#include "EmailComposerDialog.h"
#include "FormAlphaCodersWiz.h"
#include "FormSettings.h"
#include "FormSettingsPlst.h"
#include "FormWallProp.h"
#include "VmAIEngineImpl.h"
#include "VmMonitorOverlays.h"
#include "VmMonitorVis.h"
#include "VmStillShow.h"
#include "uInitialization.h"

// QApplication is created before any registration, then every effect, window and engine hook is
// installed before StartProgram runs the program.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterEffectClasses();
    RegisterStillShowIfNeeded();
    InstallMonitorOverlays();
    InstallMonitorTiles();
    InstallEffectEditors();
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();
    RegisterWallPropEditor();
    RegisterAlphaCodersWizard();
    RegisterEmailComposer();
    InstallAIEngine();
    // Passes the arguments without the program's own name; StartProgram's result becomes the
    // process exit code.
    return StartProgram(QCoreApplication::arguments().mid(1));
}
