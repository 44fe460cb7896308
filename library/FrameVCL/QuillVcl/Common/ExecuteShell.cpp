/*
 * Opens files, addresses and folders through the platform shell service. Files that pass the
 * runnable test are started with the parameters as separate arguments; every other file goes to
 * the desktop's opener, which gets no parameters. A failed shell result becomes text through
 * ShellErrorText and is shown in an error box or raised, depending on the caller.
 */
#include "QuillVcl/Common/ExecuteShell.h"

#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"

#include "Platform/Errors.h"
#include "Platform/Shell.h"
#include "Platform/ShellFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// A file the system can run itself: executable and a binary or a script.
bool IsRunnable(const QFileInfo& fi)
{
    // Only the first four bytes decide: the ELF magic of a binary or the "#!" of a script. An
    // executable file of any other kind, or one that cannot be opened, is treated as a document.
    if (!fi.isFile() || !fi.isExecutable()) return false;
    QFile f(fi.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return head == QByteArray("\x7F" "ELF", 4) || head.startsWith("#!");
}

ShellResult Run(const QString& fileName, const QString& params, const QString& workDir)
{
    const QFileInfo fi(fileName);
    // Params is split like a command line here; it is dropped when the file goes to the desktop
    // instead.
    if (IsRunnable(fi)) return Shell().StartProgram(fi.absoluteFilePath(), QProcess::splitCommand(params), workDir);
    return Shell().OpenWithDesktop(fi.absoluteFilePath());
}

}  // namespace

QString ShellErrorText(int Code, const QString& FileName)
{
    // Codes with no text of their own, negative ones included, fall to "ShellExecute error
    // <code>".
    switch (Code) {
    case 0: return QStringLiteral("The operating system is out of memory or resources.");
    case 2: return QStringLiteral("File not found: ") + FileName;
    case 3: return QStringLiteral("Path not found!");
    case 5: return QStringLiteral("The operating system denied access! Do you have admin rights?");
    case 8: return QStringLiteral("Out of memory!");
    case 12: return QStringLiteral("Application was designed for a different operating system.");
    case 13: return QStringLiteral("Application was designed for MS-DOS 4.0.");
    case 15: return QStringLiteral("Attempt to load a real-mode program.");
    case 16: return QStringLiteral("Attempt to load a second instance of an application with non-readonly data segments.");
    case 19: return QStringLiteral("Attempt to load a compressed application file.");
    case 20: return QStringLiteral("Dynamic-link library (DLL) file failure.");
    case 26: return QStringLiteral("A sharing violation occurred!");
    case 27: return QStringLiteral("The file name association is incomplete or invalid!");
    case 28: return QStringLiteral("The DDE transaction could not be completed because the request timed out!");
    case 29: return QStringLiteral("The DDE transaction failed!");
    case 30: return QStringLiteral("The DDE transaction could not be completed because other DDE transactions were being processed!");
    case 31: return QStringLiteral("There is no application associated with the given file name extension!");
    case 32: return QStringLiteral("The specified DLL was not found!");
    default: return QStringLiteral("ShellExecute error ") + QString::number(Code);
    }
}

bool ExecuteFile(const QString& FileName, const QString& Params, bool ShowError, int ShowCmd)
{
    Q_UNUSED(ShowCmd);  // the desktop decides how a new window shows
    // A missing file raises rather than returning false, so ShowError covers only a failed start.
    if (!QFileInfo(FileName).isFile()) throw Exception(QStringLiteral("ExecuteFile: file not found: ") + FileName);
    // Unlike ExecuteFileEx, a program started here runs in the folder reported by
    // ExtractFolderChecked, and the error box always uses the numbered text, never the shell's own
    // message.
    const ShellResult r = Run(FileName, Params, ExtractFolderChecked(FileName, true));
    if (r.Ok()) return true;
    if (ShowError) MessageError(ShellErrorText(r.Code, FileName));
    return false;
}

bool ExecuteFileEx(const QString& FileName, const QString& Params, bool ShowError, int ShowCmd)
{
    Q_UNUSED(ShowCmd);
    if (!QFileInfo(FileName).isFile()) throw Exception(QStringLiteral("ExecuteFileEx: file not found: ") + FileName);
    const ShellResult r = Run(FileName, Params, QString());
    if (r.Ok()) return true;
    if (ShowError) MessageError(r.Message.isEmpty() ? ShellErrorText(r.Code, FileName) : r.Message);
    return false;
}

void ExecuteURL(const QString& URL)
{
    if (URL.isEmpty()) return;
    QString address = URL;
    address.replace(QLatin1Char('"'), QStringLiteral("%22"));
    address = address.trimmed();
    // "www.example.com" is a web address too.
    if (IsUrl(address) && !address.contains(QLatin1String("://")) &&
        !address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address.prepend(QStringLiteral("https://"));
    // Only web and mail addresses: anything else could name a local program
    // or file (documents go through ExecuteFile).
    const QString lower = address.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")) &&
        !lower.startsWith(QLatin1String("mailto:"))) {
        if (AppData) AppData->LogWarn(QStringLiteral("ExecuteURL: not a web or mail address, not opened: ") + address);
        return;
    }
    Shell().OpenWithDesktop(address);
}

void ExecuteExplorer(const QString& Folder)
{
    // An empty name returns silently; a missing folder gets DirectoryExistMsg's error box.
    if (Folder.isEmpty() || !DirectoryExistMsg(Folder)) return;
    Shell().OpenWithDesktopLater(Folder);
}

bool ExecuteExplorerSelect(const QString& FileName)
{
    // exists is also true for folders, so a folder can be shown selected in its parent.
    if (!QFileInfo::exists(FileName))
        throw Exception(QStringLiteral("ExecuteExplorerSelect: file not found: ") + FileName);
    return Shell().ShowInFolder(QFileInfo(FileName).absoluteFilePath());
}

void OpenDisplaySettings()
{
    // The list holds the program first and its arguments after it; an empty list means no known
    // settings program was found.
    const QStringList cmd = Shell().DisplaySettingsCommand();
    if (cmd.isEmpty()) {
        MessageWarning(QStringLiteral("No display settings program of the desktop was found (KDE, GNOME, XFCE, LXQt, "
                                      "Cinnamon, MATE or arandr). Please change the screen resolution in your "
                                      "desktop's own settings."));
        return;
    }
    const QString program = cmd.first();
    const ShellResult r = Shell().StartProgram(program, cmd.mid(1), QString());
    // A failed start raises, preferring the shell's own message over the numbered text.
    if (!r.Ok()) throw Exception(r.Message.isEmpty() ? ShellErrorText(r.Code, program) : r.Message);
}
