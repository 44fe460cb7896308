// Feedpull: a picture of a random blog post, on request or on a timer.
#include "FormTester.h"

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
    QApplication::setApplicationName(QStringLiteral("Feedpull"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    SetApplicationTitle(QStringLiteral("Feedpull"));
    // The settings core the window's form state is kept with.
    AppData = TAppDataCore::Create(QStringLiteral("Feedpull"), QString(), false);
    const std::unique_ptr<TAppDataCore> core(AppData);
    TfrmTester form;
    // Log-out, SIGTERM and SIGHUP: the loop ends (nested ones too); the
    // window saves its state and the address list when it goes, or at once
    // when the X server goes away.
    QuitOnSessionTerminate();
    SetDisplayLostHandler([&form, &core] {
        const TIniBatch batch;
        form.DisplayLost();
        core->SaveSettings();
    });
    const int result = app.exec();
    SetSessionEndHandler(nullptr);
    // The window goes next: what it would write is on disk first.
    SaveBeforeClosing();
    return result;
}
