#pragma once
// Path and file helpers. The path delimiter is "/"; folder results carry a
// trailing "/". Paths compare case-sensitively (Linux file names), extension
// tests are case-insensitive.

#include "Platform/DateTime.h"

#include <QString>
#include <QStringList>

// Longest folder path that ListFilesOf accepts as its root.
constexpr int MAXDIRPATH = 4096;

// Folders
int ForceDirectories(const QString& Dir);      // 0 existed, 1 created, -1 failed
bool TryForceDirectories(const QString& Dir);
bool DirectoryExistsStrict(const QString& Dir, bool FollowLink = true);
QString EnsureTrailingDelimiter(const QString& Path);
// Text with "/" appended unless it already ends in "/"; empty stays empty.
QString EnsureTrailingSlash(const QString& Text);
bool SameFolder(const QString& A, const QString& B);
bool IsSubFolderEither(const QString& A, const QString& B);
QString ExtractFolderChecked(const QString& Path, bool Silent = false);
QString ExtractLastFolder(const QString& Path);
void EmptyDirectory(const QString& Dir);
void RemoveEmptyFolders(const QString& Root);
QStringList ListFoldersOf(const QString& Folder, bool FullPath = true, bool Recursive = false);
QStringList ListFilesOf(const QString& Folder, const QString& Masks, bool FullPath = true,
                        bool DigSubdirectories = false, const QStringList& ExcludeFolders = {});

// Standard folders (trailing "/"; empty when unknown)
QString GetMyDocumentsFolder();
QString GetMyPicturesFolder();
QString GetTempFolder();

// File names and paths
QString ExtractOnlyName(const QString& FileName);
QString UpperExt(const QString& FileName);
QString ForceExtension(const QString& FileName, const QString& Ext);
QString AppendExtIfDifferent(const QString& FileName, const QString& Ext);
QString ExtractDriveLetter(const QString& Path);       // always empty: no drives here
QString RemoveDriveFromPath(const QString& Path);      // the path below its root
bool HasValidPathChars(const QString& Path);           // wildcards not allowed
bool HasValidFileNameChars(const QString& FileName);   // the portable (Windows) set
QString ReplaceInvalidPathChars(const QString& Path, QChar Ch = QChar(u'_'));
// Invalid characters replaced by Ch, then leading and trailing blanks removed.
QString ReplaceInvalidFileNameChars(const QString& FileName, QChar Ch = QChar(u'_'));
int DriveLetterToNumber(QChar Letter);
QString ShortenString(const QString& S, int MaxLen);
TDateTime ExtractTimeFromFileName(const QString& FileName);
bool FileEndsInNumber(const QString& FileName);
QString IncrementFileName(const QString& FileName);
QString AppendNumberToFileName(const QString& FileName, int Number, int Width = 3);
QString MakeNextFileName(const QString& FileName);
QString BackupFile(const QString& FileName, const QString& DestFolder = QString(), const QString& NewExt = QString());
// Folder + bare name + Suffix + extension.
QString AppendToFileName(const QString& FileName, const QString& Suffix);
// Copies the file beside itself as "name  YYYY-MM-DD hh.mm.ss.ext" (WithTime)
// or "name - backup.ext". With FailIfExists an existing target is kept and
// the result is False. True when the copy is on disk.
bool BackupFileStamped(const QString& FileName, bool FailIfExists = false, bool WithTime = true);

// Files
qint64 GetFileSizeSafe(const QString& FileName);
bool TryCopyFile(const QString& Source, const QString& Dest);
bool TryDeleteFile(const QString& FileName);
// Creates or truncates the file and writes Bytes; without Overwrite an
// existing file is appended to. EFCreateError when it cannot be opened,
// EWriteError on a short write.
void BytesToFile(const QString& FileName, const QByteArray& Bytes, bool Overwrite = true);

// File kinds by extension
bool IsVideo(const QString& FileName);
bool IsMediaFile(const QString& FileName);
bool IsGIF(const QString& FileName);
bool IsJPG(const QString& FileName);
bool IsJpeg2000(const QString& FileName);
bool IsBMP(const QString& FileName);
bool IsPNG(const QString& FileName);
bool IsWebP(const QString& FileName);
bool IsWB1(const QString& FileName);
bool IsRainDrop(const QString& FileName);
bool IsImage(const QString& FileName);
