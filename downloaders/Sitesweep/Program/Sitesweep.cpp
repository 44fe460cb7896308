// Sitesweep, the web site picture downloader.
#include "FormStrip.h"

#include "Platform/Dialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sitesweep"));
    SetApplicationTitle(QStringLiteral("Sitesweep"));
    TfrmDownloader form;
    return app.exec();
}
