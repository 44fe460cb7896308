/*
 * Sets up the single process-wide application-data core. The constructor stores the application
 * name in a file-scope global, decides portable mode from a marker file beside the program,
 * creates the data folder and the in-memory log, and then AfterConstruction loads the INI section
 * or applies the defaults. The folder functions are static; those that use the name check it and
 * assert when it is unset. The destructor saves the settings and frees the log, and the Log
 * shortcuts forward to RamLog and do nothing while it is null.
 */
#include "QuillCore/AppData.h"
#include "QuillCore/FirstRun.h"
#include "QuillCore/LogEcho.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cstdio>

#include "Platform/AppFolders.h"
#include "Platform/Errors.h"
#include "Platform/SessionEnd.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"

// Set by the constructor and cleared only by EndInitialization.
bool Initializing = false;
bool Portable = false;
TAppDataCore* AppData = nullptr;

namespace {
QString gAppName;
// The release store in the constructor pairs with the acquire load in HasAppName, so a reader that
// sees true also sees gAppName.
std::atomic<bool> gAppNameSet{false};  // gAppName is written once, before this
// Nothing resets this, so any second construction in the process throws, even after the first core
// is destroyed.
std::atomic<bool> gConstructed{false};

// Default for every company and product link the constructor sets.
const QString kMakerHome = QStringLiteral("https://www.torvane.com");

QString CheckedAppName()
{
    const QString name = GetAppName();
    // The name becomes part of folder and INI file names.
    Assert(HasValidFileNameChars(name), QStringLiteral("Invalid chars in AppName: ") + name);
    return name;
}
}  // namespace

QString GetAppName()
{
    Assert(!gAppName.isEmpty(), QStringLiteral("AppName is empty! Ensure TAppDataCore.Create was called."));
    return gAppName;
}

bool HasAppName() { return gAppNameSet.load(std::memory_order_acquire); }

/* Construction */

TAppDataCore::TAppDataCore(const QString& aAppName, const QString& WindowClassName, bool MultiThreaded)
{
    Initializing = true;
    if (gConstructed.exchange(true))
        throw Exception(QStringLiteral("Error! AppDataCore already constructed!"));
    // Characters are checked only when the name is non-empty, so the next Assert reports the empty
    // case.
    Assert(aAppName.isEmpty() || HasValidPathChars(aAppName), QStringLiteral("Invalid characters in AppName") + aAppName);
    Assert(!aAppName.isEmpty(), QStringLiteral("AppName is empty!"));
    gAppName = aAppName;
    gAppNameSet.store(true, std::memory_order_release);
    FSingleInstClassName = WindowClassName.isEmpty() ? aAppName : WindowClassName;
    // Decided before AppDataFolder runs, because portable mode keeps the data in the program
    // folder.
    Portable = QFileInfo::exists(AppFolder() + QStringLiteral("portable.marker"));
    AppDataFolder(true);
    // It is a first run when there is no INI yet, or while SetFirstRunOpen(true) has left its key
    // in the INI.
    FRunningFirstTime = !QFileInfo::exists(IniFile()) || FirstRunOpenInIni();
    Assert(RamLog == nullptr, QStringLiteral("Log already created!"));
    // FShowOnError still holds its default here; LoadSettings later copies the loaded value into
    // the log.
    RamLog = new TRamLog(FShowOnError, nullptr, MultiThreaded);
    // Tests and bug hunts read the log as it is written.
    if (const QString echo = qEnvironmentVariable("VELORA_LOG_ECHO"); !echo.isEmpty())
        EchoLogTo(RamLog, echo);
    // What the INI batches hold when the display goes reaches the disk.
    SetDisplayLostFlush([] { TIniFile::WriteHeld(); });
    CompanyName = QStringLiteral("Torvane");
    CompanyHome = ProductHome = ProductOrder = ProductSupport = ProductWelcome = ProductUninstal = kMakerHome;
}

void TAppDataCore::AfterConstruction()
{
    // A second call does nothing.
    if (FSettingsReady) return;
    if (QFileInfo::exists(IniFile()))
        LoadSettings();
    else
        ResetDefaults();
    // Set only after settings exist, so the destructor saves only then; if construction or loading
    // throws, the INI is not overwritten.
    FSettingsReady = true;
}

TAppDataCore::~TAppDataCore()
{
    try {
        if (FSettingsReady) {
            TIniBatch batch;
            SaveSettings();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TAppDataCore: saving the settings failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "TAppDataCore: saving the settings failed.\n");
    }
    TRamLog* log = RamLog;
    // RamLog is cleared before the delete, so a Log shortcut called meanwhile finds null and does
    // nothing.
    RamLog = nullptr;
    delete log;
}

/* Folders */

QString TAppDataCore::AppFolder()
{
    // Computed once per process: the executable's folder with a trailing '/', or empty when the
    // path has no '/'.
    static const QString folder = [] {
        const QString exe = ExecutablePath();
        const qsizetype cut = exe.lastIndexOf(QLatin1Char('/'));
        return cut < 0 ? QString() : exe.left(cut + 1);
    }();
    return folder;
}

QString TAppDataCore::AppSysDir() { return AppFolder() + QStringLiteral("System/"); }

QString TAppDataCore::GetStyleDir() { return AppSysDir() + QStringLiteral("Skins/"); }

QString TAppDataCore::AppDataFolder(bool ForceDir)
{
    const QString name = CheckedAppName();
    // Portable mode uses the program folder itself; otherwise the data goes in a subfolder named
    // after the application under the user data home.
    const QString dir = Portable ? AppFolder() : UserDataHome() + name + QLatin1Char('/');
    if (ForceDir) ForceDirectories(dir);
    return dir;
}

QString TAppDataCore::AppDataFolderAllUsers(bool ForceDir)
{
    const QString name = CheckedAppName();
    QString base;
    // The first writable system data folder is used, or the user data home when none is writable.
    for (const QString& d : SystemDataDirs())
        if (IsWritableFolder(d)) { base = d; break; }
    if (base.isEmpty()) base = UserDataHome();
    const QString dir = base + name + QLatin1Char('/');
    if (ForceDir) ForceDirectories(dir);
    return dir;
}

QString TAppDataCore::IniFile()
{
    const QString name = CheckedAppName();
    // Never creates the folder; it names the INI after the application inside AppDataFolder.
    return AppDataFolder(false) + name + QStringLiteral(".ini");
}

QString TAppDataCore::ExeShortName() { return QFileInfo(ExecutablePath()).completeBaseName(); }

bool TAppDataCore::RunningHome()
{
    const QString exe = ExecutablePath();
    const QFileInfo fi(exe);
    const QString source = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".cpp");
    // True when a .cpp named like the executable sits beside it, or when a "RunningHome" file is
    // in the program folder.
    return QFileInfo::exists(source) || QFileInfo::exists(AppFolder() + QStringLiteral("RunningHome"));
}

void TAppDataCore::EndInitialization() { Initializing = false; }

bool TAppDataCore::CheckSysDir()
{
    const QString dir = AppSysDir();
    if (DirectoryExistsStrict(dir)) return true;
    LogError(QStringLiteral("The program was not properly installed! The \"System\" folder is missing. Checked in: ") + dir);
    return false;
}

bool TAppDataCore::BetaTesterMode()
{
    // A "betatester" file in either the System folder or the program folder turns the mode on.
    return QFileInfo::exists(AppSysDir() + QStringLiteral("betatester"))
        || QFileInfo::exists(AppFolder() + QStringLiteral("betatester"));
}

QString TAppDataCore::GetLastUsedFolder() const
{
    return FLastFolder.isEmpty() ? GetMyDocumentsFolder() : FLastFolder;
}

/* Settings */

void TAppDataCore::SetHideHint(int Value) { FHideHint = Value; }
void TAppDataCore::SetHintType(THintType Value) { FHintType = Value; }
// Does nothing here; subclasses may override it.
void TAppDataCore::Minimize() {}

void TAppDataCore::SetShowLogOnError(bool Value)
{
    FShowOnError = Value;
    // Keeps the log's flag in step with the setting.
    if (RamLog) RamLog->ShowOnError = Value;
}

void TAppDataCore::ResetDefaults()
{
    // These first-run defaults differ from the missing-key defaults in LoadSettings: 4000 against
    // 2500, Minimize2Tray true against false, Opacity 250 against 255.
    SetHideHint(4000);
    AutoStartUp = false;
    StartMinim = false;
    Minimize2Tray = true;
    SetHintType(htTooltips);
    Opacity = 250;
    UserPath = AppDataFolder(false);
}

namespace {
const QString kSection = QStringLiteral("AppData Settings");
const QString kFirstRunOpen = QStringLiteral("FirstRunOpen");
}

bool FirstRunOpenInIni()
{
    try {
        TIniFileEx ini(kSection, TAppDataCore::IniFile());
        return ini.Read(kFirstRunOpen, false);
    } catch (const Exception&) {
        // An unreadable INI counts as the flag not being set.
        return false;
    }
}

void SetFirstRunOpen(bool Open)
{
    try {
        TIniFileEx ini(kSection, TAppDataCore::IniFile());
        // True writes the key; false deletes it, so it reads back as the default false.
        if (Open)
            ini.Write(kFirstRunOpen, true);
        else
            ini.DeleteKey(kSection, kFirstRunOpen);
    } catch (const Exception& e) {
        // Errors are logged only when the global AppData is already assigned.
        if (AppData)
            AppData->LogError(QStringLiteral("Cannot write the settings: ") + e.Message());
    }
}

void TAppDataCore::LoadSettings()
{
    // Defaults of missing keys; they also stand when the file cannot be read.
    AutoStartUp = false;
    StartMinim = false;
    Minimize2Tray = false;
    Opacity = 255;
    FShowOnError = true;
    THintType hintType = htOff;
    int hideHint = 2500;
    try {
        TIniFileEx ini(kSection, IniFile());
        AutoStartUp = ini.Read(QStringLiteral("AutoStartUp"), false);
        StartMinim = ini.Read(QStringLiteral("StartMinim"), false);
        Minimize2Tray = ini.Read(QStringLiteral("Minimize2Tray"), false);
        Opacity = ini.Read(QStringLiteral("Opacity"), 255);
        FShowOnError = ini.Read(QStringLiteral("ShowOnError"), true);
        const int ht = ini.Read(QStringLiteral("HintType"), int(htOff));
        // A stored value outside htOff..htStatBar, such as 7, falls back to htOff.
        hintType = (ht >= htOff && ht <= htStatBar) ? THintType(ht) : htOff;
        hideHint = ini.Read(QStringLiteral("HideHint"), 2500);
        LastFile = ini.Read(QStringLiteral("LastFile"), QString());
        FLastFolder = ini.Read(QStringLiteral("LastFolder"), QString());
    } catch (const Exception& e) {
        // Values read before the failure stay, and the rest keep the defaults set above.
        LogWarn(QStringLiteral("AppData settings could not be read: ") + e.Message());
    }
    // Applied after the try block through the virtual setters, so subclass overrides run even when
    // reading fails.
    SetHintType(hintType);
    SetHideHint(hideHint);
    if (RamLog) RamLog->ShowOnError = FShowOnError;
}

void TAppDataCore::SaveSettings()
{
    // Writes the keys LoadSettings reads; failures are not caught here, and the destructor catches
    // them.
    TIniFileEx ini(kSection, IniFile());
    ini.Write(QStringLiteral("AutoStartUp"), AutoStartUp);
    ini.Write(QStringLiteral("StartMinim"), StartMinim);
    ini.Write(QStringLiteral("Minimize2Tray"), Minimize2Tray);
    ini.Write(QStringLiteral("Opacity"), Opacity);
    ini.Write(QStringLiteral("ShowOnError"), FShowOnError);
    ini.Write(QStringLiteral("HintType"), int(FHintType));
    ini.Write(QStringLiteral("HideHint"), FHideHint);
    ini.Write(QStringLiteral("LastFile"), LastFile);
    ini.Write(QStringLiteral("LastFolder"), FLastFolder);
}

/* Log shortcuts */

void TAppDataCore::LogVerb(const QString& Msg) { if (RamLog) RamLog->AddVerb(Msg, false); }
void TAppDataCore::LogHint(const QString& Msg) { if (RamLog) RamLog->AddHint(Msg, false); }
void TAppDataCore::LogInfo(const QString& Msg) { if (RamLog) RamLog->AddInfo(Msg, false); }
void TAppDataCore::LogImpo(const QString& Msg) { if (RamLog) RamLog->AddImpo(Msg, false); }
void TAppDataCore::LogWarn(const QString& Msg) { if (RamLog) RamLog->AddWarn(Msg, false); }
void TAppDataCore::LogError(const QString& Msg) { if (RamLog) RamLog->AddError(Msg, false); }
// Passes Level through, while the shortcuts above pass false as their flag.
void TAppDataCore::LogQuiet(const QString& Msg, TLogVerbLvl Level) { if (RamLog) RamLog->AddQuiet(Msg, Level); }
void TAppDataCore::LogMsg(const QString& Msg) { if (RamLog) RamLog->AddMsg(Msg, false); }
void TAppDataCore::LogBold(const QString& Msg) { if (RamLog) RamLog->AddBold(Msg); }
void TAppDataCore::LogEmptyRow() { if (RamLog) RamLog->AddEmptyRow(); }
void TAppDataCore::LogClear() { if (RamLog) RamLog->Clear(); }
void TAppDataCore::PopUpLogWindow() { if (RamLog) RamLog->PopUpWindow(); }
