#pragma once
// File and folder operations that report a failure to the user in a message
// box and return false instead of raising; the library's file and folder
// dialogs; special folders; Trash delete and drive probes.

#include <QString>

// Options of the folder picker (a set of bits).
enum TFileDialogOption : unsigned {
    fdoOverWritePrompt = 1u << 0,
    fdoNoChangeDir = 1u << 1,
    fdoPickFolders = 1u << 2,
    fdoForceFileSystem = 1u << 3,
    fdoAllowMultiSelect = 1u << 4,
    fdoPathMustExist = 1u << 5,
    fdoFileMustExist = 1u << 6,
    fdoCreatePrompt = 1u << 7,
    fdoForceShowHidden = 1u << 8,
    fdoDefaultNoMiniMode = 1u << 9,
};
using TFileDialogOptions = unsigned;

// Message-box operations
bool DirectoryExistMsg(const QString& Path);
bool ForceDirectoriesMsg(const QString& Path);
bool FileExistsMsg(const QString& FileName);
bool DeleteFileWithMsg(const QString& FileName);
bool CanWriteToFolderMsg(const QString& Folder);
// Creates and removes a uniquely named temporary file in Folder; no message.
bool CanWriteToFolder(const QString& Folder);
// True when the file cannot be read or another program holds a lock on it.
// A missing file raises.
bool FileIsLockedR(const QString& FileName);
// Deletes a file or folder: to the user's Trash, or for good. An item that
// cannot go to the Trash is not deleted.
bool RecycleItem(const QString& ItemName, bool SendToRecycleBin = true, bool ShowConfirm = true,
                 bool TotalSilence = false);

// Dialogs
bool PromptForFolder(QString& Folder, const QString& Title = QString(), TFileDialogOptions Options = 0);
bool PromptToLoadFile(QString& FileName, const QString& Filter = QString(), const QString& Title = QString());
bool PromptToSaveFile(QString& FileName, const QString& Filter = QString(), const QString& DefaultExt = QString(),
                      const QString& Title = QString());

// Folders
QString GetWindowsDir();
QString GetSystemDir();
QString GetSpecialFolder(int CSIDL, bool ForceFolder = false);
QString GetDesktopFolder();
QString GetStartMenuFolder();

// Drives: on Linux a "drive" is the volume that holds the given path.
bool DiskInDrive(const QString& PathRoot);
bool DriveHasMedia(const QString& Drive);
qint64 DriveFreeSpace(const QString& Drive);
QString GetDriveFreeSpaceStr(const QString& Drive);

// False when a ':' stands where Windows does not allow one (after the drive
// colon and the long-path prefix). Linux paths may hold colons.
bool PathHasValidColon(const QString& Path);
