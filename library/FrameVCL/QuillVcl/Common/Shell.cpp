/*
 * Creates launchers, registers file types and records recent files through the desktop-integration
 * layer, and derives the user's language name from the system locale. Names used in MIME types and
 * desktop ids pass through Token, so only lower-case ASCII letters, digits and "+.-_" reach them.
 * The program path, application name and icon are computed anew on each call.
 */
#include "QuillVcl/Common/Shell.h"

#include "Platform/DesktopIntegration.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

namespace {

QString ProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

QString AppName()
{
    const QString name = AppData ? GetAppName() : QCoreApplication::applicationName();
    // The fixed name is used when neither source gives one.
    return name.isEmpty() ? QStringLiteral("velora") : name;
}

// Characters that may stand in a MIME subtype or a file name of ours.
QString Token(const QString& s)
{
    QString r;
    for (QChar c : s.toLower()) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                        || c == QLatin1Char('+') || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
        // Every other character, non-ASCII letters included, becomes '-': "My File" gives
        // "my-file".
        r += ok ? c : QLatin1Char('-');
    }
    return r;
}

// The program's icon for its launchers: the suite's logo in the System
// folder, else an icon theme name after the program.
QString ProgramIcon()
{
    const QString logo = TAppDataCore::AppSysDir() + QStringLiteral("Velora.png");
    // Without the logo, the program file's name without its suffixes serves as an icon theme name.
    return QFileInfo::exists(logo) ? logo : QFileInfo(ProgramPath()).completeBaseName();
}

} // namespace

bool CreateShortcut(const QString& ShortcutName, const QString& ShortcutTo, bool OnDesktop)
{
    Assert(!ShortcutName.isEmpty(), QStringLiteral("ShortcutName cannot be empty!"));
    Assert(!ShortcutTo.isEmpty(), QStringLiteral("ShortcutTo cannot be empty!"));
    const QString folder = OnDesktop ? UserDesktopFolder() : UserApplicationsFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    // Only a launcher that starts this program gets its icon; any other target gets an empty icon.
    const bool self = QFileInfo(ShortcutTo).absoluteFilePath() == QFileInfo(ProgramPath()).absoluteFilePath();
    return CreateLauncher(folder, ShortcutName, ShortcutTo, QCoreApplication::applicationDirPath(),
                          self ? ProgramIcon() : QString());
}

bool CreateShortcutToSelf(const QString& ShortcutName, bool OnDesktop)
{
    return CreateShortcut(ShortcutName, ProgramPath(), OnDesktop);
}

bool AssociateWith(const QString& FileExtension, const QString& Description, bool AllUsers, bool ReportFailure,
                   bool Notify)
{
    // AllUsers has no effect: registration always goes to the same user folders.
    Q_UNUSED(AllUsers);
    Assert(!FileExtension.isEmpty(), QStringLiteral("FileExtension is empty!"));
    Assert(FileExtension.startsWith(QLatin1Char('.')), QStringLiteral("FileExtension should start with dot!"));
    Assert(!FileExtension.contains(QLatin1Char('*')), QStringLiteral("Invalid file extension in AssociateWith!"));

    // Example: ".ABC" gives "abc_file", then MIME type "application/x-abc-file" and desktop id
    // "<app>-abc_file".
    const QString identifier = Token(FileExtension.mid(1)) + QStringLiteral("_file");
    FileTypeRegistration reg;
    reg.Extension = FileExtension;
    reg.MimeType = QStringLiteral("application/x-") + QString(identifier).replace(QLatin1Char('_'), QLatin1Char('-'));
    reg.Description = Description;
    reg.DesktopId = Token(AppName()) + QLatin1Char('-') + identifier;
    reg.AppName = AppName();
    reg.Program = ProgramPath();
    reg.Icon = ProgramIcon();
    // Only FileTypeStep::Ok counts as success; any other step result fails.
    const bool ok = RegisterFileType(reg) == FileTypeStep::Ok;
    if (!ok && ReportFailure)
        MessageWarning(QStringLiteral("Cannot associate application with ") + FileExtension);
    // The caches are rebuilt only after a successful registration.
    if (ok && Notify)
        NotifyAssociationChanged();
    return ok;
}

void NotifyAssociationChanged()
{
    RefreshDesktopDatabases();
}

void ShowTaskBar(bool Show)
{
    // Only an X11 session has panels we may show or hide.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        SetPanelsVisible(QByteArray(), Show);
}

void AddToRecentDocs(const QString& FileName)
{
    Assert(!FileName.isEmpty(), QStringLiteral("FileName cannot be empty!"));
    const QString exec = DesktopExecArg(ProgramPath());
    // The Exec line is the quoted program path plus " %u" for the file; when that path cannot be
    // formed, the application name stands alone.
    AddRecentFile(FileName, AppName(), exec.isEmpty() ? AppName() : exec + QStringLiteral(" %u"));
}

QString GetUserLanguageName()
{
    const QLocale loc = QLocale::system();
    // The C locale, or one with no language, is reported as "English".
    if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage)
        return QStringLiteral("English");
    QString name = QLocale::languageToString(loc.language());
    if (loc.territory() != QLocale::AnyTerritory)
        name += QStringLiteral(" (") + QLocale::territoryToString(loc.territory()) + QLatin1Char(')');
    // The result is capped at 256 characters.
    return name.left(256);
}

QString LanguageWithoutRegion(const QString& Name)
{
    const qsizetype p = Name.indexOf(QLatin1Char('('));
    // "English (United States)" gives "English"; a name without "(" is just trimmed.
    return (p < 0 ? Name : Name.left(p)).trimmed();
}

QString GetOSLanguage()
{
    return LanguageWithoutRegion(GetUserLanguageName());
}
