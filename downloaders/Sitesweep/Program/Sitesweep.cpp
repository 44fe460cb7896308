// Sitesweep, the web site picture downloader.
#include "FormStrip.h"

#include "Platform/Dialogs.h"
#include "QuillCore/AppData.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sitesweep"));
    SetApplicationTitle(QStringLiteral("Sitesweep"));
    // The settings core the window's form state is kept with.
    AppData = TAppDataCore::Create(QStringLiteral("Sitesweep"), QString(), false);
    const std::unique_ptr<TAppDataCore> core(AppData);
    TfrmDownloader form;
    const int result = app.exec();
    return result;
}
