/*
 * Each Execute converts the stored choice to Qt form and hands it to the platform dialog service.
 * The result is written back only when the user confirms. A cancelled dialog leaves the stored
 * values unchanged.
 */
#include "Vcl/Dialogs.h"

#include "Platform/Dialogs.h"

#include <QStandardPaths>

TColorDialog::TColorDialog(QObject* owner) : QObject(owner) {}

bool TColorDialog::Execute()
{
    QColor c = ToQColor(FColor);
    if (!Dialogs().ColorDialog(c)) return false;
    FColor = FromQColor(c);
    return true;
}

TFontDialog::TFontDialog(QObject* owner) : QObject(owner) {}

bool TFontDialog::Execute()
{
    QFont f = FFont;
    // With OnApply set, each Apply stores the applied font before running OnApply, so the handler
    // reads it through Font(). A final confirm then stores f again.
    const bool ok = OnApply ? Dialogs().FontDialogApply(f,
                                                        [this](const QFont& applied) {
                                                            FFont = applied;
                                                            OnApply();
                                                        })
                            : Dialogs().FontDialog(f);
    if (!ok) return false;
    FFont = f;
    return true;
}

TOpenDialog::TOpenDialog(QObject* owner) : QObject(owner) {}

bool TOpenDialog::Run(int kind)
{
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Kind(kind);
    req.Title = FTitle;
    req.InitialDir = FInitialDir;
    // Only the part after the last '/' is proposed as the name; the folder comes from InitialDir.
    req.FileName = FFileName.isEmpty() ? QString() : FFileName.section(QLatin1Char('/'), -1);
    req.Filter = FFilter;
    req.DefaultExt = FDefaultExt;
    const QStringList r = Dialogs().FileDialog(req);
    if (r.isEmpty()) return false;
    FFileName = r.first();
    return true;
}

bool TOpenDialog::Execute() { return Run(FileDialogRequest::Open); }

TSaveDialog::TSaveDialog(QObject* owner) : TOpenDialog(owner) {}

bool TSaveDialog::Execute() { return Run(FileDialogRequest::Save); }
