// Sitesweep, the web site picture downloader.
#include "FormStrip.h"

#include "Platform/Dialogs.h"
#include "Platform/SessionEnd.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IniEngine.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    CatchSessionEndEarly();  // a log-out during the start-up waits for the handler
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sitesweep"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    SetApplicationTitle(QStringLiteral("Sitesweep"));
    // The settings core the window's form state is kept with.
    AppData = TAppDataCore::Create(QStringLiteral("Sitesweep"), QString(), false);
    const std::unique_ptr<TAppDataCore> core(AppData);
    TfrmDownloader form;
    // Log-out, SIGTERM and SIGHUP: the crawl stops, project and settings are
    // saved; the same when the X server goes away.
    SetSessionEndHandler([&form](TSessionEnd Kind) {
        if (Kind == TSessionEnd::Terminate) {
            // Written before the close touches the display.
            SaveBeforeClosing();
            form.SessionTerminate();
        } else
            form.SaveSettings();
    });
    SetDisplayLostHandler([&form, &core] {
        const TIniBatch batch;
        form.DisplayLost();
        core->SaveSettings();
    });
    const int result = app.exec();
    SetSessionEndHandler(nullptr);
    // The windows go next: what they would write is on disk first.
    SaveBeforeClosing();
    return result;
}
