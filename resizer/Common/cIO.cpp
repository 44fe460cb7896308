/*
 * Small helpers for rounding, percentages, byte and number text, beeps, file sizes, message boxes,
 * folder choice and folder paths. The message boxes share ConvertCrlf for their text and take
 * their caption from AppName or the program file name.
 */
#include "cIO.h"

#include "BrixTPU.h"
#include "Platform/AppFolders.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillCore.h"
#include "QuillCore/CutDecimals.h"
#include "QuillVcl/Common/Sound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace Scalora {

int RoundEx(double X)
{
    // Negatives go toward zero: -2.7 gives -2.
    if (X < 0) return int(std::trunc(X));
    const double whole = std::floor(X);
    // 2.5 gives 2 and 2.51 gives 3; the 1e-9 slack keeps 2.51 from falling below the 0.51 limit.
    return int(whole) + (X - whole >= 0.51 - 1e-9 ? 1 : 0);  // 2.51 - 2 is 0.50999...
}

double Percent(double Value, double Total)
{
    Assert(Total != 0, QStringLiteral("Percent error. 0 divider."));
    return Value * 100.0 / Total;
}

QString Real2Str(int Decimals, double Value) { return ::CutDecimals(Decimals, Value); }

QString FormatBytes(int Decimals, qint64 Size)
{
    return ::FormatBytesWith(Size, [Decimals](double v) { return ::CutDecimals(Decimals, v); });
}

void BeepTone() { BeepCustom(800, 100); }

qint64 GetFileSize(const QString& FileName)
{
    // An empty name and a missing file show different texts but raise the same exception.
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) {
        MessageInfo(FileName.isEmpty() ? QStringLiteral("No file specified!")
                                       : QStringLiteral("File \"") + FileName + QStringLiteral("\" does not exist"));
        throw Exception(QStringLiteral("GetFileSize - File does not exist!"));
    }
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        MessageError(f.errorString());
        // The error box has been shown, so the caller sees only a size of 0.
        return 0;
    }
    return f.size();
}

QString ProgramName() { return QFileInfo(ExecutablePath()).completeBaseName(); }

QString ConvertCrlf(const QString& Text)
{
    QString s = Text;
    // The spaced forms are collapsed first so that the spaces around a marker vanish: "a CRLF b"
    // becomes "a\nb".
    s.replace(QStringLiteral(" CRLF "), QStringLiteral("CRLF"));
    s.replace(QStringLiteral("CRLF "), QStringLiteral("CRLF"));
    s.replace(QStringLiteral("CRLF"), QStringLiteral("\n"));
    return s;
}

void MessageInfo(const TShownText& Text, const QString& Title)
{
    // With no AppName set, the program file name is the caption.
    const QString caption = Brix::AppName().isEmpty() ? ProgramName() : Brix::AppName();
    QString text = ConvertCrlf(Text.Text());
    // A title goes above the text with a blank line between.
    if (!Title.isEmpty()) text = Title + QStringLiteral("\n\n") + text;
    ShowMessageBox(text, caption, MB_OK | MB_ICONINFORMATION);
}

void MessageWarning(const TShownText& Text)
{
    // Empty text shows no box.
    if (Text.IsEmpty()) return;
    ShowMessageBox(ConvertCrlf(Text.Text()), ProgramName() + QStringLiteral(" - Warning"), MB_OK | MB_ICONWARNING);
}

void MessageError(const TShownText& Text)
{
    if (Text.IsEmpty()) return;
    ShowMessageBox(ConvertCrlf(Text.Text()), ProgramName() + QStringLiteral(" - Error"), MB_OK | MB_ICONERROR);
}

bool SelectFolder(QString& Folder)
{
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Folder;
    req.Title = QStringLiteral("Select Directory");
    req.InitialDir = Folder;
    req.FileName = Folder;
    const QStringList r = Dialogs().FileDialog(req);
    // Cancel, or an empty choice, leaves Folder unchanged.
    if (r.isEmpty() || r.first().isEmpty()) return false;
    Folder = EnsureTrailingDelimiter(r.first());
    return true;
}

QString EnsureTrailingDelimiter(const QString& Path)
{
    if (Path.isEmpty() || Path.endsWith(QLatin1Char('/'))) return Path;
    return Path + QLatin1Char('/');
}

bool DirectoryExistsStrict(const QString& Path)
{
    return !Path.isEmpty() && !Path.endsWith(QLatin1Char(' ')) && QFileInfo(Path).isDir();
}

int ForceDirectories(const QString& Path)
{
    Assert(!Path.isEmpty(), QStringLiteral("ForceDirectories: empty path"));
    if (QFileInfo(Path).isDir()) return 0;
    // The folder is checked again after mkpath, so -1 means it still does not exist.
    return QDir().mkpath(Path) && QFileInfo(Path).isDir() ? 1 : -1;
}

QString ExtractOnlyName(const QString& Path) { return QFileInfo(Path).completeBaseName(); }

}  // namespace Scalora
