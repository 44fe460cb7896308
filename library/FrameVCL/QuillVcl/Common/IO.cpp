/*
 * File and folder helpers built on the core IO and platform services. The ...Msg functions test or
 * act first and build an error box, with lines joined by CRLF, only on failure. The three Prompt
 * functions fill a FileDialogRequest, hand it to the platform dialog service and write back only
 * the first chosen path, leaving the caller's string as it was on cancel. Folder and drive queries
 * answer with empty strings or zero instead of raising.
 */
#include "QuillVcl/Common/IO.h"

#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/Shell.h"
#include "Platform/ShellFolders.h"
#include "Platform/Volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString kAllFiles = QStringLiteral("All files (*.*)|*.*");

// Example: "/tmp/x//" becomes "/tmp/x", while "/" stays "/" because the loop stops at one
// character.
QString WithoutTrailingDelimiter(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// The folder a file dialog starts in.
QString DialogStartFolder(const QString& fileName)
{
    // An empty name starts in the documents folder, an existing folder starts in itself, and any
    // other name starts in the folder ExtractFolderChecked reports, falling back to documents when
    // that is empty.
    if (fileName.isEmpty()) return GetMyDocumentsFolder();
    if (DirectoryExistsStrict(fileName)) return fileName;
    const QString folder = ExtractFolderChecked(fileName, true);
    return folder.isEmpty() ? GetMyDocumentsFolder() : folder;
}

QString DialogFileName(const QString& fileName)
{
    // A folder passed as FileName gives the dialog a start folder but no preset name.
    if (fileName.isEmpty() || DirectoryExistsStrict(fileName)) return QString();
    return QFileInfo(fileName).fileName();
}

}  // namespace

bool DirectoryExistMsg(const QString& Path)
{
    if (DirectoryExistsStrict(Path)) return true;
    // The text depends on the shape of Path: "data/x" gets the relative-path text, while "/data/x"
    // or "C:\x" gets the missing-folder text.
    if (Path.isEmpty())
        MessageError(QStringLiteral("DirectoryExistMsg: No folder specified!"));
    else if (Path.contains(QLatin1Char(':')) || QDir::isAbsolutePath(Path))
        MessageError(QStringLiteral("Folder does not exist:") + CRLF + Path);
    else
        MessageError(QStringLiteral("A relative path was provided instead of a full path!") + CRLF + Path);
    return false;
}

bool ForceDirectoriesMsg(const QString& Path)
{
    // Any result of zero or more counts as success; only a negative result shows the box.
    if (ForceDirectories(Path) >= 0) return true;
    MessageError(QStringLiteral("Cannot create folder: ") + Path + CRLF +
                 QStringLiteral("Probably you are trying to write to a folder to which you don't have write "
                                "permissions, or, the folder you want to create is invalid."));
    return false;
}

bool FileExistsMsg(const QString& FileName)
{
    if (FileName.isEmpty()) {
        MessageError(QStringLiteral("No file specified!"));
        return false;
    }
    if (QFileInfo(FileName).isFile()) return true;
    MessageError(QStringLiteral("File does not exist!") + CRLF + FileName);
    return false;
}

bool DeleteFileWithMsg(const QString& FileName)
{
    const QFileInfo fi(FileName);
    // isSymLink lets a dangling link, which isFile rejects, be deleted as well; a folder always
    // gets the error box.
    if (!FileName.isEmpty() && (fi.isFile() || fi.isSymLink()) && QFile::remove(FileName)) return true;
    MessageError(QStringLiteral("Cannot delete file ") + CRLF + FileName);
    return false;
}

bool CanWriteToFolderMsg(const QString& Folder)
{
    if (CanWriteToFolder(Folder)) return true;
    const QStringList lines = {
        QStringLiteral("Cannot write to \"") + Folder + QLatin1Char('"'),
        QString(),
        QStringLiteral("Possible causes:"),
        QStringLiteral(" * the file/folder is read-only"),
        QStringLiteral(" * the file/folder is locked by another program"),
        QStringLiteral(" * you don't have necessary privileges to write there"),
        QStringLiteral(" * the drive is not ready"),
        QString(),
        QStringLiteral("You can try to:"),
        QStringLiteral(" * use a different folder"),
        QStringLiteral(" * change the privileges (or contact the admin to do it)"),
        QStringLiteral(" * run the program with elevated rights (as administrator)"),
    };
    MessageWarning(lines.join(CRLF));
    return false;
}

bool CanWriteToFolder(const QString& Folder)
{
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir()) return false;
    // A unique name: a file of the user's can never be overwritten or removed.
    QTemporaryFile probe(EnsureTrailingDelimiter(Folder) + QStringLiteral("TempFile.XXXXXX.Delete.Me"));
    // QTemporaryFile fills in the XXXXXX part, and auto-remove deletes the probe when it leaves
    // scope, so a successful test leaves the folder as it was.
    probe.setAutoRemove(true);
    return probe.open();
}

bool FileIsLockedR(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile())
        throw Exception(QStringLiteral("FileIsLockedR: File does not exist!") + CRLF + FileName);
    // The existence check raises first, so FileHeldByOther is only asked about existing regular
    // files.
    return FileHeldByOther(FileName);
}

bool RecycleItem(const QString& ItemName, bool SendToRecycleBin, bool ShowConfirm, bool TotalSilence)
{
    if (ItemName.isEmpty()) throw Exception(QStringLiteral("RecycleItem: ItemName parameter cannot be empty"));
    // Trailing slashes are dropped so "/x/y/" is tested and deleted by its own name; a missing
    // item returns false with no box and no log.
    const QString item = WithoutTrailingDelimiter(ItemName);
    const QFileInfo fi(item);
    // exists follows links and is false for a dangling one, so isSymLink keeps such a link
    // deletable.
    if (!fi.exists() && !fi.isSymLink()) return false;
    // TotalSilence overrides ShowConfirm; a No answer returns false without touching the item.
    if (ShowConfirm && !TotalSilence) {
        const QString question = SendToRecycleBin
            ? QStringLiteral("Move this item to the Trash?") + CRLF + item
            : QStringLiteral("Delete this item permanently?") + CRLF + item;
        if (!MesajYesNo(question)) return false;
    }
    bool ok;
    if (SendToRecycleBin) ok = Shell().MoveToTrash(item);
    else if (fi.isDir() && !fi.isSymLink()) ok = QDir(item).removeRecursively();
    else ok = QFile::remove(item);
    // A failure is only logged, never shown in a box, and only when AppData is set.
    if (!ok && AppData)
        AppData->LogWarn((SendToRecycleBin ? QStringLiteral("Cannot move to the Trash: ") : QStringLiteral("Cannot delete: ")) + item);
    return ok;
}

bool PromptForFolder(QString& Folder, const QString& Title, TFileDialogOptions Options)
{
    Q_UNUSED(Options);  // the dialog always picks existing file-system folders
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Folder;
    req.Title = Title;
    req.InitialDir = Folder;
    const QStringList chosen = Dialogs().FileDialog(req);
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    // The chosen folder always comes back with a trailing delimiter.
    Folder = EnsureTrailingDelimiter(chosen.first());
    return true;
}

bool PromptToLoadFile(QString& FileName, const QString& Filter, const QString& Title)
{
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Open;
    req.Title = Title;
    req.InitialDir = DialogStartFolder(FileName);
    req.FileName = DialogFileName(FileName);
    // An empty filter falls back to all files, written in the same "text|pattern" form as
    // kAllFiles.
    req.Filter = Filter.isEmpty() ? kAllFiles : Filter;
    const QStringList chosen = Dialogs().FileDialog(req);
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    FileName = chosen.first();
    return true;
}

bool PromptToSaveFile(QString& FileName, const QString& Filter, const QString& DefaultExt, const QString& Title)
{
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::Save;
    req.Title = Title;
    req.InitialDir = DialogStartFolder(FileName);
    req.FileName = DialogFileName(FileName);
    req.Filter = Filter.isEmpty() ? kAllFiles : Filter;
    req.DefaultExt = DefaultExt;
    const QStringList chosen = Dialogs().FileDialog(req);
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    FileName = chosen.first();
    return true;
}

QString GetWindowsDir()
{
    return EnsureTrailingDelimiter(SystemRootFolder());
}

QString GetSystemDir()
{
    return EnsureTrailingDelimiter(SystemProgramsFolder());
}

QString GetSpecialFolder(int CSIDL, bool ForceFolder)
{
    switch (CSIDL) {
    // These folder kinds are answered with an empty string before any path lookup.
    case CSIDL_INTERNET: case CSIDL_CONTROLS: case CSIDL_PRINTERS: case CSIDL_BITBUCKET: case CSIDL_DRIVES:
    case CSIDL_NETWORK: case CSIDL_CONNECTIONS: case CSIDL_COMMON_OEM_LINKS: case CSIDL_COMPUTERSNEARME:
        return QString();
    default: break;
    }
    const QString path = ShellFolderPath(CSIDL);
    if (path.isEmpty()) return QString();
    if (!ForceFolder) return path;
    // Only with ForceFolder is the folder created and the trailing delimiter added; a folder that
    // cannot be created yields an empty string.
    if (!QDir().mkpath(path)) return QString();
    return EnsureTrailingDelimiter(path);
}

QString GetDesktopFolder()
{
    // The unforced lookup returns the path bare, so the delimiter is added here.
    return EnsureTrailingDelimiter(GetSpecialFolder(CSIDL_DESKTOPDIRECTORY, false));
}

QString GetStartMenuFolder()
{
    return EnsureTrailingDelimiter(GetSpecialFolder(CSIDL_STARTMENU, false));
}

bool DiskInDrive(const QString& PathRoot)
{
    if (PathRoot.isEmpty()) return false;
    VolumeSpace space;
    return QueryVolume(EnsureTrailingDelimiter(PathRoot), space);
}

bool DriveHasMedia(const QString& Drive)
{
    return FolderReadable(Drive);
}

qint64 DriveFreeSpace(const QString& Drive)
{
    // A volume that is unreadable or cannot be queried yields 0 free bytes rather than an error.
    if (!DriveHasMedia(Drive) || !DiskInDrive(Drive)) return 0;
    VolumeSpace space;
    return QueryVolume(Drive, space) ? space.Available : 0;
}

QString GetDriveFreeSpaceStr(const QString& Drive)
{
    return FormatBytes(DriveFreeSpace(Drive), 1);
}

bool PathHasValidColon(const QString& Path)
{
    // Empty or blank text counts as valid.
    if (Path.trimmed().isEmpty()) return true;
    if (Path.startsWith(QLatin1Char('/'))) return true;  // a Linux path: ':' is an ordinary character
    int start = 0;  // 0-based search start
    if (Path.startsWith(QLatin1String("\\\\?\\UNC\\"))) start = 8;
    else if (Path.startsWith(QLatin1String("\\\\?\\"))) start = 4;
    // Example: "C:\a:b" skips "C:" so the search starts at 2 and the colon at index 4 gives false;
    // "\\?\D:\x" skips the prefix and the drive, starts at 6 and gives true.
    if (Path.size() >= start + 2 && Path.at(start).isLetter() && Path.at(start + 1) == QLatin1Char(':')) start += 2;
    return Path.indexOf(QLatin1Char(':'), start) < 0;
}
