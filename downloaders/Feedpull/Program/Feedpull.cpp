// Feedpull: a picture of a random blog post, on request or on a timer.
#include "FormTester.h"

#include "Platform/Dialogs.h"
#include "QuillCore/AppData.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Feedpull"));
    SetApplicationTitle(QStringLiteral("Feedpull"));
    // The settings core the window's form state is kept with.
    AppData = TAppDataCore::Create(QStringLiteral("Feedpull"), QString(), false);
    const std::unique_ptr<TAppDataCore> core(AppData);
    TfrmTester form;
    const int result = app.exec();
    return result;
}
