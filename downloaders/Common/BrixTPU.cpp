/*
 * Holds the Brix helper functions: the application name and the folders derived from it, version
 * text, message boxes, durations, string helpers, file dialogs and INI reads and writes. Most
 * functions forward to platform or library helpers of the same meaning. The folder paths, version
 * parsing, message text clean-up, duration formatting, 1-based copy helpers and file prompt hold
 * their own logic. Folder, INI and default caption values all derive from AppName, so they reflect
 * whatever name SetAppName last set.
 */
#include "BrixTPU.h"

#include "Platform/AppFolders.h"
#include "Platform/DesktopIntegration.h"
#include "Platform/Dialogs.h"
#include "Platform/Shell.h"
#include "QuillCore.h"
#include "QuillCore/CutDecimals.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Common/Sound.h"
#include "QuillVcl/Common/ExeVersion.h"
#include "QuillVcl/Common/WinVersion.h"
#include "QuillCore/Internet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace Brix {

namespace {
// A function-local static is built on first use, so it exists before any other static initializer
// reads it; the placeholder holds until SetAppName runs.
QString& AppNameRef()
{
    static QString name = QStringLiteral("? Empty AppName");
    return name;
}
}  // namespace

QString AppName() { return AppNameRef(); }

void SetAppName(const QString& Name)
{
    AppNameRef() = Name;
    // The same name also becomes the application title.
    SetApplicationTitle(Name);
}

QString AppFolder()
{
    return QFileInfo(ExecutablePath()).absolutePath() + QLatin1Char('/');
}

QString AppSysDir() { return AppFolder() + QStringLiteral("system/"); }

QString AppDataFolder(bool ForceDir)
{
    const QString name = AppName();
    // AppName becomes a folder name, so it must be non-empty, use only valid file name characters
    // and be neither . nor ..
    Assert(!name.isEmpty() && HasValidFileNameChars(name) && name != QLatin1String(".") && name != QLatin1String(".."),
           QStringLiteral("Invalid chars in AppName: ") + name);
    const QString dir = UserDataHome() + name + QLatin1Char('/');
    // The folder is created only when ForceDir is set; otherwise the returned path may not exist
    // yet.
    if (ForceDir)
        ForceDirectories(dir);
    return dir;
}

QString IniFilePath() { return AppDataFolder() + AppName() + QStringLiteral(".ini"); }

// A first run means that no INI file exists yet in the data folder.
bool AppRunningFirstTime() { return !QFileInfo::exists(IniFilePath()); }

bool AppRunningFromIDE()
{
    const QFileInfo exe(ExecutablePath());
    // Detected by a .cpp file with the executable's base name in the executable's folder, e.g.
    // Tool next to Tool.cpp.
    return QFileInfo::exists(exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".cpp"));
}

bool BetaTesterMode()
{
    // A file named betatester in the system subfolder or in the program folder turns this on.
    return QFileInfo::exists(AppSysDir() + QStringLiteral("betatester"))
           || QFileInfo::exists(AppFolder() + QStringLiteral("betatester"));
}

QString GetVersionInfo()
{
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    if (parts.size() < 3)
        return QStringLiteral("0");
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts.at(i).toUInt(&ok);
        if (!ok)
            return QStringLiteral("0");
    }
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QString GetVersionInfoV() { return QStringLiteral(" v") + GetVersionInfo(); }

void CenterChild(QWidget* Ctrl, QWidget* Parent)
{
    Assert(Ctrl != nullptr && Parent != nullptr, QStringLiteral("CenterChild: control or form is nil"));
    // Centres Ctrl in Parent's coordinates; odd remainders round toward zero, and a control larger
    // than its parent gets a negative offset.
    Ctrl->move((Parent->width() - Ctrl->width()) / 2, (Parent->height() - Ctrl->height()) / 2);
}

void EmptyDummy() {}

/* System */

void GetWindowsMajorMinor(int& Major, int& Minor)
{
    Major = OsVersionMajor();
    Minor = OsVersionMinor();
}
int GetWindowsMajor() { return OsVersionMajor(); }
bool IsWindowsVistaUp() { return ::IsWindowsVistaUp(); }
void SetCursorBusy() { ::SetCursorBusy(); }
void SetCursorDefault() { ::SetCursorDefault(); }

bool VersionFixedFileInfo(const QString& FileName, ::TVSFixedFileInfo& Info)
{
    try {
        return GetVersionInfoFile(FileName, Info);
    } catch (const Exception&) {
        return false;
    }
}

namespace {
// Captured during static initialization, so it marks when this file's statics were set up, near
// program start.
const qint64 kStartMs = QDateTime::currentMSecsSinceEpoch();
}
qint64 ProgramStartMs() { return kStartMs; }

/* Desktop */

bool CreateShortcut(const QString& ShortcutName, const QString& TargetPath, bool OnDesktop)
{
    return ::CreateShortcut(ShortcutName, TargetPath, OnDesktop);
}

bool CreateShortcutToSelf(const QString& ShortcutName, bool OnDesktop)
{
    return ::CreateShortcutToSelf(ShortcutName, OnDesktop);
}

bool StringToClipboard(const QString& Text, int Attempts) { return ::StringToClipboard(Text, Attempts); }

bool ExecuteShell(const QString& FileName, const QString& Params, bool ShowErrors)
{
    // Without parameters the file opens with the desktop's default handler; with them it starts as
    // a program, and Params is split like a shell command line, so -a "b c" gives two arguments.
    const ShellResult r = Params.isEmpty() ? Shell().OpenWithDesktop(FileName)
                                           : Shell().StartProgram(FileName, QProcess::splitCommand(Params), QString());
    if (!r.Ok() && ShowErrors)
        Brix::MessageError(ShellErrorText(r.Code, FileName));
    return r.Ok();
}

void ExecuteExplorer(const QString& Folder) { ::ExecuteExplorer(Folder); }

bool ExecuteExplorerSelect(const QString& Path) { return ::ExecuteExplorerSelect(Path); }

bool RunFileAtStartUp(const QString& FilePath, bool Active)
{
    try {
        // The name from ExtractOnlyName serves as both the id and the name of the autostart entry,
        // and any exception becomes false.
        const QString id = ExtractOnlyName(FilePath);
        return SetAutostart(id, id, FilePath, Active);
    } catch (...) {
        return false;
    }
}

bool RunSelfAtStartUp(bool Active) { return RunFileAtStartUp(ExecutablePath(), Active); }

/* Message boxes */

int MessageGeneric(const TShownText& Text, const QString& Caption, int Flags)
{
    // Empty text shows nothing and returns 0.
    if (Text.IsEmpty())
        return 0;
    QString text = Text.Text();
    // CRLF markers, with the spaces around them dropped, become newlines, as do real CR LF pairs;
    // e.g. "a CRLF b" becomes "a", a newline, then "b".
    text.replace(QStringLiteral(" CRLF "), QStringLiteral("CRLF"));
    text.replace(QStringLiteral("CRLF "), QStringLiteral("CRLF"));
    text.replace(QStringLiteral("CRLF"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An empty caption falls back to AppName.
    return ShowMessageBox(text, Caption.isEmpty() ? AppName() : Caption, Flags);
}

void MessageInfo(const TShownText& Text, const QString& Caption)
{
    Brix::MessageGeneric(Text, Caption, MB_ICONINFORMATION | MB_OK);
}

void MessageWarning(const TShownText& Text)
{
    Brix::MessageGeneric(Text, AppName() + QStringLiteral(" - Warning"), MB_ICONWARNING | MB_OK);
}

void MessageError(const TShownText& Text)
{
    Brix::MessageGeneric(Text, AppName() + QStringLiteral(" - Error"), MB_ICONERROR | MB_OK);
}

void MessageErrorDetail(const TShownText& Text, const QString& Where) { MessageBugReport(Text, Where); }

bool MesajYesNo(const TShownText& Text, const QString& Caption)
{
    // Empty text throws here instead of returning, so a caller never gets a silent No.
    if (Text.IsEmpty())
        throw Exception(QStringLiteral("No message provided for MesajYesNo() !"));
    return Brix::MessageGeneric(Text, Caption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

/* Durations */

QString ShowTimeNice(qint64 Seconds)
{
    // Days and hours appear only when non-zero, minutes only up to 7 days and seconds only below
    // one day; e.g. 90061 gives "1 days 1h 1m " and 3725 gives "1h 2m 5s".
    const qint64 days = Seconds / 86400;
    const qint64 hours = (Seconds / 3600) % 24;
    QString s;
    if (days > 0)
        s += QString::number(days) + QStringLiteral(" days ");
    if (hours > 0)
        s += QString::number(hours) + QStringLiteral("h ");
    if (days <= 7)
        s += QString::number((Seconds / 60) % 60) + QStringLiteral("m ");
    if (days == 0)
        s += QString::number(Seconds % 60) + QStringLiteral("s");
    return s;
}

// Milliseconds are truncated to whole seconds.
QString ShowTimeNiceMs(qint64 Milliseconds) { return Brix::ShowTimeNice(Milliseconds / 1000); }

/* Strings */

int PosInsensitive(const QString& Sub, const QString& S) { return ::PosInsensitive(Sub, S); }
int LastPos(QChar C, const QString& S) { return ::LastPos(C, S); }
QString CopyFromTo(const QString& S, int From, int To) { return ::CopyFromTo(S, From, To); }

QByteArray CopyFromTo(const QByteArray& S, int From, int To)
{
    // The range is 1-based and inclusive: From is raised to 1, and To before From gives an empty
    // array; e.g. From 2, To 4 on "abcdef" gives "bcd".
    From = qMax(From, 1);
    if (To < From)
        return {};
    return S.mid(From - 1, To - From + 1);
}

QString CopyTo(const QString& S, int From, const QString& Marker, int Offset, bool RestIfMissing, bool IncludeMarker)
{
    From = qMax(From, 1);
    // The search starts at the later of From and Offset, both 1-based; an empty marker counts as
    // not found.
    const qsizetype at = Marker.isEmpty() ? -1 : S.indexOf(Marker, qMax(From, Offset) - 1);
    if (at < 0)
        return RestIfMissing ? S.mid(From - 1) : QString();
    // With IncludeMarker the marker ends the result; a marker that sits right at From and is
    // excluded gives an empty string; e.g. "key=val", From 1, marker "=" gives "key".
    const qsizetype end = IncludeMarker ? at + Marker.size() : at;   // exclusive
    return end <= From - 1 ? QString() : S.mid(From - 1, end - (From - 1));
}

QString CopyFrom(const QString& S, const QString& Marker, int Count, int Offset, bool IncludeMarker)
{
    return ::CopyFrom(S, Marker, Count, Offset, IncludeMarker);
}

// An empty Sub counts as 0, whatever QString::count would report for it.
int CountSubstring(const QString& S, const QString& Sub) { return Sub.isEmpty() ? 0 : int(S.count(Sub)); }
int CountChar(const QString& S, QChar C) { return int(S.count(C)); }
int CountByteAppearance(char C, const QByteArray& Bytes) { return int(Bytes.count(C)); }
QString LastChar(const QString& S) { return ::LastChar(S); }
bool FirstCharIs(const QString& S, QChar C) { return ::FirstCharIs(S, C); }
QString RemoveLastChar(const QString& S) { return ::RemoveLastChar(S); }
QString RemoveTrailingLineBreak(const QString& S) { return ::RemoveTrailingLineBreak(S); }

QString TrimEnters(const QString& S)
{
    // Strips CR and LF from both ends only; spaces and inner line breaks stay.
    qsizetype a = 0, b = S.size();
    auto br = [](QChar c) { return c == u'\r' || c == u'\n'; };
    while (a < b && br(S.at(a)))
        ++a;
    while (b > a && br(S.at(b - 1)))
        --b;
    return S.mid(a, b - a);
}

QString RemoveLowChars(const QString& S) { return RemoveControlChars(S); }

QString ReplaceEnters(const QString& S, const QString& NewPattern)
{
    QString r = S;
    // CR and LF are replaced separately, so a CR LF pair yields NewPattern twice.
    r.replace(QLatin1Char('\n'), NewPattern);
    r.replace(QLatin1Char('\r'), NewPattern);
    return r;
}

QString ReplaceChar(const QString& S, QChar Find, QChar Replace) { return ::ReplaceChar(S, Find, Replace); }
void ReplaceCharInPlace(QString& S, QChar Find, QChar Replace) { ::ReplaceCharInPlace(S, Find, Replace); }

QString ReplaceUnicodeChars(const QString& S, QChar Replacement) { return ReplaceWideChars(S, Replacement); }

QString LeadingZeros(const QString& S, int Len) { return PadLeftZeros(S, Len); }

QString RandomString(int Len, int Extra)
{
    Assert(Len > 0, QStringLiteral("RandomString: Len must be > 0"));
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    constexpr int kCount = sizeof(kChars) - 1;
    auto* rnd = QRandomGenerator::global();
    // When Extra is above 4, a random 0 to Extra-5 characters are added; e.g. Len 8 with Extra 10
    // gives 8 to 13 characters.
    const int total = Len + (Extra > 4 ? int(rnd->bounded(Extra - 4)) : 0);
    QString s;
    s.reserve(total);
    for (int i = 0; i < total; ++i)
        s.append(QLatin1Char(kChars[rnd->bounded(kCount)]));
    return s;
}

/* Beeps */

void BeepEx(int Frequency, int Duration) { BeepCustom(Frequency, Duration); }
void BeepConfirm() { ::BeepConfirm(); }
void BeepError() { BeepInvalid(); }
void BeepMelody() { ::BeepMelody(); }

/* Numbers */

QString Real2Str(int Decimals, double X) { return ::CutDecimals(Decimals, X); }

QString FormatBytes(int Decimals, qint64 Size)
{
    // Numbers are formatted by Real2Str with the given count of decimals.
    return ::FormatBytesWith(Size, [Decimals](double v) { return Brix::Real2Str(Decimals, v); },
                             QStringLiteral(" Huge size!"));
}

/* Older file helpers */

bool IsImage(const QString& FileName)
{
    static const char* const kExt[] = {".JPG", ".JPEG", ".JPE", ".JFIF", ".JP", ".J2K",
                                       ".JPC", ".JP2", ".BMP", ".GIF", ".PNG"};
    // The upper-cased suffix after the last dot is compared, so case does not matter and
    // "a.tar.jpg" matches; a name without a suffix gives "." and never matches.
    const QString ext = QLatin1Char('.') + QFileInfo(FileName).suffix().toUpper();
    for (const char* e : kExt)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

void StringToFile(const QString& FileName, const QString& Text, bool Overwrite, bool WriteBOM)
{
    ::StringToFile(FileName, Text, Overwrite, WriteBOM ? TWriteBOM::wbAlways : TWriteBOM::wbNever);
}

namespace {
QString Prompt(FileDialogRequest::Kind Kind, const QString& DefaultPath, const QString& Filter,
               const QString& DefaultExt, const QString& Title)
{
    FileDialogRequest req;
    req.DialogKind = Kind;
    req.Title = Title;
    req.Filter = Filter;
    req.DefaultExt = DefaultExt;
    const QFileInfo fi(DefaultPath);
    // Without a default path, save dialogs start in the app data folder and open dialogs in the
    // documents folder; a path ending in / is a folder, and any other path is split into its
    // folder and a proposed file name.
    if (DefaultPath.isEmpty())
        req.InitialDir = Kind == FileDialogRequest::Save ? AppDataFolder() : GetMyDocumentsFolder();
    else if (DefaultPath.endsWith(QLatin1Char('/')))
        req.InitialDir = DefaultPath;
    else {
        req.InitialDir = fi.absolutePath() + QLatin1Char('/');
        req.FileName = fi.fileName();
    }
    const QStringList r = Dialogs().FileDialog(req);
    // A cancelled dialog returns an empty string; otherwise the first chosen file is returned.
    return r.isEmpty() ? QString() : r.first();
}
}  // namespace

QString PromptToLoadFile(const QString& DefaultPath, const QString& Filter, const QString& DefaultExt,
                         const QString& Title)
{
    return Prompt(FileDialogRequest::Open, DefaultPath, Filter, DefaultExt, Title);
}

QString PromptToSaveFile(const QString& DefaultPath, const QString& Filter, const QString& DefaultExt,
                         const QString& Title)
{
    return Prompt(FileDialogRequest::Save, DefaultPath, Filter, DefaultExt, Title);
}

namespace IniFile {
// Each call builds its own TIniFileEx on the app's INI file, so no state is kept between calls.
void WriteInteger(const QString& Ident, int Value) { TIniFileEx(AppName(), IniFilePath()).Write(Ident, Value); }
int ReadInteger(const QString& Ident, int Default) { return TIniFileEx(AppName(), IniFilePath()).Read(Ident, Default); }
void WriteString(const QString& Ident, const QString& Value) { TIniFileEx(AppName(), IniFilePath()).Write(Ident, Value); }
QString ReadString(const QString& Ident, const QString& Default)
{
    return TIniFileEx(AppName(), IniFilePath()).Read(Ident, Default);
}
void WriteBool(const QString& Ident, bool Value) { TIniFileEx(AppName(), IniFilePath()).Write(Ident, Value); }
bool ReadBool(const QString& Ident, bool Default) { return TIniFileEx(AppName(), IniFilePath()).Read(Ident, Default); }
}  // namespace IniFile

}  // namespace Brix
