// VeloraWallpaper: the wallpaper changer. The plug-in classes are
// registered, then the start procedure runs the program.

#include <QApplication>

#include "EffectClasses.h"
#include "FormSettings.h"
#include "FormSettingsPlst.h"
#include "FormWallProp.h"
#include "VmAIEngineImpl.h"
#include "VmMonitorOverlays.h"
#include "VmStillShow.h"
#include "uInitialization.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterEffectClasses();
    RegisterStillShowIfNeeded();
    InstallMonitorOverlays();
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();
    RegisterWallPropEditor();
    InstallAIEngine();
    return StartProgram(QCoreApplication::arguments().mid(1));
}
