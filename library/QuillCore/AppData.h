#pragma once
// The process-wide application-data core: application name, the program's
// folders, INI file, first-run and portable flags, and the in-memory log with
// its short logging calls.
//
// Construct through TAppDataCore::Create<T>(...): it runs the constructor,
// then AfterConstruction, which loads the settings (or applies the first-run
// defaults) through the virtual setters, so a subclass's overrides run.
// A subclass with a non-public constructor declares `friend class TAppDataCore;`.
// The creator stores the result in the global AppData; the core never does.

#include <QString>
#include <memory>

#include "QuillCore/LogRam.h"

enum THintType : int { htOff = 0, htTooltips, htStatBar };
enum TAutoState : int { asUndefined = 0, asNone, asPosOnly, asFull };

class TAppDataCore {
public:
    template <class T = TAppDataCore, class... Args>
    static T* Create(Args&&... args)
    {
        std::unique_ptr<T> obj(new T(std::forward<Args>(args)...));
        obj->AfterConstruction();
        return obj.release();
    }

    TAppDataCore(const TAppDataCore&) = delete;
    TAppDataCore& operator=(const TAppDataCore&) = delete;
    // Saves "AppData Settings" and frees the log. Never raises: a failed save
    // is written to stderr.
    virtual ~TAppDataCore();

    // Loads the settings, or applies the first-run defaults. Create calls it.
    virtual void AfterConstruction();

    /* Folders (class functions; folders end with '/') */
    static QString AppFolder();
    static QString AppSysDir();
    static QString GetStyleDir();
    static QString AppDataFolder(bool ForceDir = false);
    static QString AppDataFolderAllUsers(bool ForceDir = false);
    static QString IniFile();
    static QString ExeShortName();
    static bool RunningHome();
    static void EndInitialization();

    bool CheckSysDir();
    bool BetaTesterMode();

    /* Settings */
    virtual void SetHideHint(int Value);
    virtual void LoadSettings();
    virtual void SaveSettings();
    virtual void ResetDefaults();
    virtual void SetHintType(THintType Value);
    virtual void Minimize();

    bool ShowLogOnError() const { return FShowOnError; }
    void SetShowLogOnError(bool Value);
    int HideHint() const { return FHideHint; }
    THintType HintType() const { return FHintType; }
    QString LastUsedFolder() const { return GetLastUsedFolder(); }
    QString GetLastUsedFolder() const;
    void SetLastUsedFolder(const QString& Value) { FLastFolder = Value; }
    const QString& SingleInstClassName() const { return FSingleInstClassName; }
    bool RunningFirstTime() const { return FRunningFirstTime; }

    /* Log shortcuts: silent while RamLog is nil */
    void LogVerb(const QString& Msg);
    void LogHint(const QString& Msg);
    void LogInfo(const QString& Msg);
    void LogImpo(const QString& Msg);
    void LogWarn(const QString& Msg);
    void LogError(const QString& Msg);
    // A warning or error line that never brings the Log window up.
    void LogQuiet(const QString& Msg, TLogVerbLvl Level);
    void LogMsg(const QString& Msg);
    void LogBold(const QString& Msg);
    void LogEmptyRow();
    void LogClear();
    void PopUpLogWindow();

    QString LastFile;
    TRamLog* RamLog = nullptr;  // owned
    QString CompanyName;
    QString CompanyHome, ProductHome, ProductOrder, ProductSupport, ProductWelcome, ProductUninstal;
    QString UserPath;
    bool AutoStartUp = false;
    bool StartMinim = false;
    bool Minimize2Tray = false;
    int Opacity = 255;

protected:
    // Steps of construction up to the log; AfterConstruction does the rest.
    // A second construction in the same process raises.
    TAppDataCore(const QString& aAppName, const QString& WindowClassName, bool MultiThreaded);

    THintType FHintType = htOff;

private:
    bool FShowOnError = false;
    int FHideHint = 0;
    QString FLastFolder;
    QString FSingleInstClassName;
    bool FRunningFirstTime = false;
    bool FSettingsReady = false;  // nothing is saved over the INI before the settings were set up
};

// The application name given to the constructor; asserts when it is empty.
QString GetAppName();
// True once a core has set the application name (no assertion).
bool HasAppName();

// True from the start of the constructor until EndInitialization.
extern bool Initializing;
// Portable mode ("portable.marker" beside the program), decided by the constructor.
extern bool Portable;
// The process-wide instance, assigned by its creator.
extern TAppDataCore* AppData;
