// Scalora, the batch image resizer.
#include "FormMain.h"

#include "Platform/Bitmap.h"
#include "Platform/Dialogs.h"
#include "Platform/SessionEnd.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "QuillCore/IniEngine.h"

#include <QApplication>
#include <algorithm>
#include <cstdint>

int main(int argc, char** argv)
{
    CatchSessionEndEarly();  // a log-out during the start-up waits for the handler
    QApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Scalora Image Resizer"));
    QApplication::setApplicationName(QStringLiteral("Scalora Image Resizer"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // A batch resizer needs its pictures whole: its decodes share the
    // picture memory limit, not the budget the viewers keep to.
    SetDecodeBudgetBytes(int64_t(std::min<uint64_t>(ImageMemoryLimit(), uint64_t(INT64_MAX))));
    TMainForm form;
    SetDisplayLostHandler([&form] { form.DisplayLost(); });
    SetDisplayLostFlush([] { TIniFile::WriteHeld(); });
    QStringList args = QApplication::arguments();
    args.removeFirst();
    form.LateInitialize(args);
    form.show();
    // Log-out, SIGTERM and SIGHUP: the loop ends (nested ones too); the
    // batch stops at its next picture and the settings are saved as the
    // program quits, or at once when the X server goes away; on a signal
    // they are written before the close touches the display.
    QuitOnSessionTerminate();
    const int result = app.exec();
    SetSessionEndHandler(nullptr);
    // The window goes next: what it would write is on disk first.
    SaveBeforeClosing();
    return result;
}
