// Feedpull: a picture of a random blog post, on request or on a timer.
#include "FormTester.h"

#include "Platform/Dialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Feedpull"));
    SetApplicationTitle(QStringLiteral("Feedpull"));
    TfrmTester form;
    return app.exec();
}
