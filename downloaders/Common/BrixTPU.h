#pragma once
// The core helpers Sitesweep and Feedpull were written on: program folders
// and INI path, message boxes, shell work, start-up registration, durations,
// string helpers, beeps and byte counts. Where a routine behaves like the
// suite's library it forwards there; the differences live here.
// Everything runs on the main thread. All names live in namespace Brix so
// that they never meet the library's routines of the same name.

#include "Platform/Errors.h"
#include "QuillCore/ShownText.h"
#include "QuillVcl/Common/ExeVersion.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace Brix {

/* Program */

// The application name; "? Empty AppName" until the main window sets it.
// Used as box caption, INI file name and per-user folder name.
QString AppName();
void SetAppName(const QString& Name);

QString AppFolder();        // folder of the executable, with "/"
QString AppSysDir();        // AppFolder + "system/"
// $XDG_DATA_HOME/<AppName>/ (created on request); asserts
// "Invalid chars in AppName: <name>" for a name that is no file name.
QString AppDataFolder(bool ForceDir = false);
QString IniFilePath();      // AppDataFolder + AppName + ".ini"
bool AppRunningFirstTime(); // that INI file does not exist
bool AppRunningFromIDE();   // a source file named like the program lies beside it
bool BetaTesterMode();      // "betatester" in the system folder or the program folder

// "major.minor.release" of the program's own version; "0" when unavailable.
QString GetVersionInfo();
QString GetVersionInfoV();  // " v" + GetVersionInfo

// Places Ctrl in the middle of Parent's client area (may be negative).
void CenterChild(QWidget* Ctrl, QWidget* Parent);

void EmptyDummy();

/* System */

// The version the system answers with (10.0, see QuillVcl/Common/WinVersion.h).
void GetWindowsMajorMinor(int& Major, int& Minor);
int GetWindowsMajor();
bool IsWindowsVistaUp();
void SetCursorBusy();
void SetCursorDefault();
// The program's own version record; False when there is none.
bool VersionFixedFileInfo(const QString& FileName, ::TVSFixedFileInfo& Info);
// When the program started (set when the helpers are first loaded).
qint64 ProgramStartMs();

/* Desktop */

bool CreateShortcut(const QString& ShortcutName, const QString& TargetPath, bool OnDesktop);
bool CreateShortcutToSelf(const QString& ShortcutName, bool OnDesktop);
bool StringToClipboard(const QString& Text, int Attempts);
// Opens a document or starts a program; on failure and with ShowErrors an
// error box with the shell's error text.
bool ExecuteShell(const QString& FileName, const QString& Params = QString(), bool ShowErrors = true);
void ExecuteExplorer(const QString& Folder);
bool ExecuteExplorerSelect(const QString& Path);
// Login autostart entry named after the file's bare name.
bool RunFileAtStartUp(const QString& FilePath, bool Active);
bool RunSelfAtStartUp(bool Active);

/* Message boxes: caption Caption, or AppName when empty; the text through
   the door of QuillCore/ShownText.h */

int MessageGeneric(const TShownText& Text, const QString& Caption, int Flags);
void MessageInfo(const TShownText& Text, const QString& Caption = QString());
void MessageWarning(const TShownText& Text);
void MessageError(const TShownText& Text);
void MessageErrorDetail(const TShownText& Text, const QString& Where);
bool MesajYesNo(const TShownText& Text, const QString& Caption = QString());

/* Durations */

// 65 -> "1m 5s"; 3700 -> "1h 1m 40s"; 90061 -> "1 days 1h 1m "; 0 -> "0m 0s".
QString ShowTimeNice(qint64 Seconds);
QString ShowTimeNiceMs(qint64 Milliseconds);

/* Strings (positions 1-based, 0 = not found) */

int PosInsensitive(const QString& Sub, const QString& S);
int LastPos(QChar C, const QString& S);
QString CopyFromTo(const QString& S, int From, int To);
QByteArray CopyFromTo(const QByteArray& S, int From, int To);
QString CopyTo(const QString& S, int From, const QString& Marker, int Offset, bool RestIfMissing, bool IncludeMarker);
QString CopyFrom(const QString& S, const QString& Marker, int Count, int Offset, bool IncludeMarker);
int CountSubstring(const QString& S, const QString& Sub);
int CountChar(const QString& S, QChar C);
int CountByteAppearance(char C, const QByteArray& Bytes);
QString LastChar(const QString& S);
bool FirstCharIs(const QString& S, QChar C);
QString RemoveLastChar(const QString& S);
QString RemoveTrailingLineBreak(const QString& S);
QString TrimEnters(const QString& S);
QString RemoveLowChars(const QString& S);
QString ReplaceEnters(const QString& S, const QString& NewPattern);
QString ReplaceChar(const QString& S, QChar Find, QChar Replace);
void ReplaceCharInPlace(QString& S, QChar Find, QChar Replace);
QString ReplaceUnicodeChars(const QString& S, QChar Replacement);
QString LeadingZeros(const QString& S, int Len);
// Len + Random(Extra - 4) characters (Extra <= 4 adds none), all of them
// letters, digits, "_" or "-", so the text is a safe file name.
QString RandomString(int Len, int Extra);

/* Beeps */

void BeepEx(int Frequency, int Duration);
void BeepConfirm();
void BeepError();
void BeepMelody();

/* Numbers */

// Shortest text of X with "."; cut Decimals digits after the point, never
// rounded; a whole number has no point. Asserts "Float number is NAN!".
QString Real2Str(int Decimals, double X);
// "0 Bytes", "N bytes", KB, MB, GB; " Huge size!" from 2^40.
QString FormatBytes(int Decimals, qint64 Size);

/* Older forms of the library's file helpers */

// JPEG, JPEG 2000, BMP, GIF and PNG extensions (no WebP).
bool IsImage(const QString& FileName);
// Writes Text as UTF-8 (folder created), truncating or appending; WriteBOM
// puts the UTF-8 byte-order mark in front.
void StringToFile(const QString& FileName, const QString& Text, bool Overwrite, bool WriteBOM);
// File dialogs through the dialog service: the chosen path, or "".
QString PromptToLoadFile(const QString& DefaultPath, const QString& Filter, const QString& DefaultExt,
                         const QString& Title);
QString PromptToSaveFile(const QString& DefaultPath, const QString& Filter, const QString& DefaultExt,
                         const QString& Title);

// One key in the program's INI file, section AppName; each call opens and
// closes the file.
namespace IniFile {
void WriteInteger(const QString& Ident, int Value);
int ReadInteger(const QString& Ident, int Default);
void WriteString(const QString& Ident, const QString& Value);
QString ReadString(const QString& Ident, const QString& Default = QString());
void WriteBool(const QString& Ident, bool Value);
bool ReadBool(const QString& Ident, bool Default);
}  // namespace IniFile

}  // namespace Brix
