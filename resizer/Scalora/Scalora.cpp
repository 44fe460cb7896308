// Scalora, the batch image resizer.
#include "FormMain.h"

#include "Platform/Dialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Scalora Image Resizer"));
    QApplication::setApplicationName(QStringLiteral("Scalora Image Resizer"));
    TMainForm form;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    form.LateInitialize(args);
    form.show();
    return app.exec();
}
