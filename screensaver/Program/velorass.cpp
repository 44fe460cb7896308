// velorass: the screen saver of the Velora suite. Shows the playlist that
// VeloraWallpaper loaded or saved last, full screen on every monitor, in a
// screen-saver host's window or in a preview window; "velorass -c" opens
// its settings.

#include <QApplication>

#include "FormStarter.h"
#include "Platform/SessionEnd.h"

int main(int argc, char** argv)
{
    CatchSessionEndEarly();  // a log-out during the start-up waits for the handler
    QApplication app(argc, argv);
    return StartScreenSaver(QCoreApplication::arguments().mid(1));
}
