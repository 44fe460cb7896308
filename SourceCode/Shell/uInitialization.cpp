/*
 * Runs the program's start-up and late initialization and holds small helpers shared with the main
 * window. StartProgram checks the installation and the single-instance state. It then either hands
 * the command line to a running instance or creates the main window and runs the application.
 * LateInitialization expects the main and playlist windows to exist. On later runs it loads the
 * playlist from the command line or the last session. On a first run it chains the modal first-run
 * windows through Done callbacks before reaching the same FinishLateInitialization. The rest
 * covers settings-driven web addresses, the splash, the start-up log, status text, sound, saving
 * and the greeting button.
 */
#include "uInitialization.h"

#include "QuillCore/IniEngine.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "FormEmailServer.h"
#include "FormPlaylist.h"
#include "FormSplashScreen.h"
#include "LateIcons.h"
#include "Vcl/Imaging/LibWebP.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "ShellSettings.h"
#include "ShellWindows.h"
#include "VmAIEngine.h"
#include "VmDesktop.h"
#include "Wall/AlphaCoders/API.h"
#include "VmMonitorsPnl.h"
#include "VmMainIni.h"
#include "VmPlayList.h"
#include "Platform/DesktopWallpaper.h"
#include "Platform/Dialogs.h"
#include "Platform/Shell.h"
#include "Platform/SingleInstance.h"
#include "QuillCore/Debugger.h"
#include "QuillCore/FirstRun.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/TranslatorAPI.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Registry.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Common/Sound.h"
#include "QuillVcl/Visual/AppData.h"

#ifndef VELORA_SPLASH_SIZE
// Zero means the splash file's size is not checked.
#define VELORA_SPLASH_SIZE 0
#endif

namespace {
// The command-line arguments from StartProgram or SetCommandLineParams; only the first is used, at
// hand-off and in the late initialization.
QStringList gParams;
// When set through SetGreetingClock, supplies the date for the greeting button in place of the
// system date.
std::function<QDate()> gGreetingClock;

// DisableWindowsSlideshow reads and resets BackgroundType under this key.
const QString kExplorerWallpapers = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Wallpapers");
const QString kDesktopKey = QStringLiteral("Control Panel\\Desktop");
const QString kZrqKey = QStringLiteral("Software\\Brix\\ZRQ");

// Surrounding blanks and control characters removed.
QString TrimControl(const QString& S)
{
    // Any code unit at or below 32 counts, so spaces, tabs, CR and LF go from both ends; "\t
    // a.jpg\r\n" gives "a.jpg".
    qsizetype from = 0, to = S.size();
    while (from < to && S[from].unicode() <= 32) ++from;
    while (to > from && S[to - 1].unicode() <= 32) --to;
    return S.mid(from, to - from);
}

QString Version() { return TAppData::GetVersionInfo(false); }

void MainCaption(const QString& Text) { TQuillForm::MainFormCaption(Text); }

// The steps of the late initialization after the first-run windows.
void FinishLateInitialization(bool ApplyCommandLineItem);
// Shows the main window with its task-bar icon and restored stay-on-top.
void ShowMainWindow();
void RestoreStayOnTop();
}  // namespace

// Where the other programs of the suite look for this one's settings.
static_assert(std::string_view(kAppName) == std::string_view(MainProgramName));

/* ------------------------------------------------------------ addresses */

QString ProductHomeUrl() { return QStringLiteral("https://velora-wallpaper.org/"); }
QString ProductSupportUrl() { return QStringLiteral("https://velora-wallpaper.org/community/"); }
QString ProductUninstallUrl() { return QStringLiteral("https://velora-wallpaper.org/uninstalled/"); }
QString ProductWelcomeUrl() { return QStringLiteral("https://velora-wallpaper.org/welcome/"); }
QString ProductHistoryUrl() { return QStringLiteral("https://velora-wallpaper.org/history/"); }

namespace {
// Only http, https and mailto addresses are taken from the settings.
QString WebAddress(const char* Key, const char* Default)
{
    const QString def = QString::fromLatin1(Default);
    const QString ini = TAppDataCore::IniFile();
    // Without a settings file the default is returned at once.
    if (ini.isEmpty() || !QFileInfo::exists(ini)) return def;
    try {
        TMemIniFile f(ini);
        const QString v = f.ReadString(QStringLiteral("Web addresses"), QString::fromLatin1(Key), def).trimmed();
        if (v.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) || v.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
            v.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            return v;
    } catch (const std::exception&) {
    }
    return def;
}
}  // namespace

QString ProductNewsUrl() { return WebAddress("ProductNews", "https://velora-wallpaper.org/news/OnlineNews_v15.ini"); }
QString ProductDownloadUrl() { return WebAddress("ProductDownload", "https://velora-wallpaper.org/download/"); }
QString ProductConnectivityUrl() { return WebAddress("ProductConnectivity", "https://velora-wallpaper.org/"); }
QString ProductPrivacyUrl() { return WebAddress("ProductPrivacy", "https://velora-wallpaper.org/privacy/"); }
QString ProductFeatureRequestUrl() { return WebAddress("ProductFeatureRequest", "https://velora-wallpaper.org/community/feature-requests/"); }
QString CompanySimilarProgramsUrl() { return WebAddress("CompanySimilarPrograms", "https://velora-wallpaper.org/programs/"); }
QString ProductTwitterUrl() { return WebAddress("ProductTwitter", "https://twitter.com/intent/tweet?url=https%3A%2F%2Fvelora-wallpaper.org%2F"); }
QString ProductFacebookUrl() { return WebAddress("ProductFacebook", "https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fvelora-wallpaper.org%2F"); }
QString ProductMailUrl() { return WebAddress("ProductMail", "mailto:friend@example.com?subject=Velora%20Wallpaper"); }

const QStringList& CommandLineParams() { return gParams; }
void SetCommandLineParams(const QStringList& Params) { gParams = Params; }

/* ---------------------------------------------------------------- start */

namespace {

// Sends the command line (a relative file made absolute) to the running
// instance. False when it did not answer: the reason goes to stderr and the log.
bool HandOverToRunningInstance(TAppData* App, const QString& CommandLine)
{
    // A relative first argument that is not an option is made absolute against this process's
    // working directory before it is sent. Example: "pics/a.jpg" started in "/home/u" becomes
    // "/home/u/pics/a.jpg".
    QString text = CommandLine;
    if (!text.isEmpty() && !text.startsWith(QLatin1Char('-')) && QDir::isRelativePath(text))
        text = QDir::current().absoluteFilePath(text);
    // True as soon as the hand-off is delivered; otherwise the message, with or without the file,
    // goes to stderr and to the error log.
    if (SendHandOff(App->SingleInstClassName(), App->CopyDataID, text)) return true;
    const QString msg = QStringLiteral("Another instance of %1 is running but did not answer; ")
                            .arg(QString::fromLatin1(kAppName)) +
                        (text.isEmpty() ? QStringLiteral("it was not restored.")
                                        : QStringLiteral("\"%1\" was not handed over to it.").arg(text));
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    App->LogError(msg);
    return false;
}

}  // namespace

int StartProgram(const QStringList& Args)
{
    // The arguments are stored first so the late initialization can read them.
    gParams = Args;
    // A version is set only when none was given, so later readers of applicationVersion get a
    // non-empty value.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    TAppData* app = CreateAppData(QString::fromLatin1(kAppName), QString::fromLatin1(kSingleInstanceName), true);

    // A missing system folder ends the start with an error box; the app data is freed and the exit
    // code is 0.
    if (!app->CheckSysDir()) {
        MessageBoxRequest box;
        box.Caption = QStringLiteral("Velora - Installation Error");
        box.Text = QStringLiteral("Velora was not properly installed!\n\nThe \"System\" folder is missing from:\n")
                   + TAppDataCore::AppSysDir() + QStringLiteral("\n\nPlease reinstall the application.");
        box.Flags = MB_OK | MB_ICONERROR;
        Dialogs().MessageBox(box);
        FreeAppData();
        return 0;
    }

    if (SingleInstanceFolder().isEmpty()) {
        // Without a private folder for the socket, a second start could not find this one.
        const QString msg = QStringLiteral("Cannot start: no private folder for the single-instance socket (%1 "
                                           "belongs to another user and no cache folder is usable).")
                                .arg(QDir::tempPath() + QStringLiteral("/velora-%1").arg(::geteuid()));
        // The message goes both to stderr and to the log before the app data is freed and 1 is
        // returned.
        std::fprintf(stderr, "%s\n", qPrintable(msg));
        app->LogError(msg);
        FreeAppData();
        return 1;
    }
    if (app->InstanceRunning()) {
        // Only the first argument, trimmed of control characters, is handed over; the exit code is
        // 0 when it was delivered, 1 when not.
        const bool handed = HandOverToRunningInstance(app, gParams.isEmpty() ? QString() : TrimControl(gParams.first()));
        FreeAppData();
        return handed ? 0 : 1;
    }

    // Old stored secrets are moved before the main window is created.
    MoveOldSecrets();
    // A first run's own windows come again at the next start until they were
    // all gone through, however this session ends.
    if (app->RunningFirstTime()) SetFirstRunOpen(true);
    // The style is applied before the main window exists. A first run outside RunningHome passes
    // "Dark Auric.qss" as the default; every other start passes an empty one.
    if (const RShellWindow* style = ShellWindow(swStyle); style && style->ApplyLast)
        style->ApplyLast(app->RunningFirstTime() && !TAppDataCore::RunningHome() ? QStringLiteral("Dark Auric.qss")
                                                                                  : QString());

    // The program lives on in the tray: only the main window's close ends it,
    // never the close of the last visible secondary window.
    QApplication::setQuitOnLastWindowClosed(false);
    // Once Run returns, the app data is freed and the exit code is 0.
    app->CreateMainForm(frmVelora, false, false, asPosOnly);
    app->Run();
    FreeAppData();
    return 0;
}

void MoveOldSecrets()
{
    // Nothing to move when there is no settings file yet.
    if (!QFileInfo::exists(TAppDataCore::IniFile())) return;
    {
        // Each TIniFileApp lives in its own block, so it is destroyed before the next section is
        // opened and before the moves that take no ini object.
        TIniFileApp ini(QStringLiteral("SpecialSettings"));
        RAISettings::MoveOldKey(&ini);
        RAISettings::MoveOldServerPassword(&ini);
    }
    {
        TIniFileApp ini(QStringLiteral("frmSettings"));
        RAISettings::MoveOldDialogKey(&ini);
    }
    RDeepLSettings::MoveOldKey();
    TfrmSmtpSettings::MoveOldPassword();
    MoveOldAlphaCodersToken();
}

/* --------------------------------------------------- late initialization */

void LateInitialization()
{
    TAppData* app = TAppData::Instance();
    Assert(app && frmVelora && frmPlaylist, QStringLiteral("LateInitialization: the main windows must exist"));

    // The system slideshow is turned off before any wallpaper of this program is applied.
    DisableWindowsSlideshow();
    // Missing WebP libraries are only logged; the start goes on without animated WebP.
    if (!LoadWebPLibraries(TAppDataCore::AppSysDir()))
        app->LogVerb(QStringLiteral("Animated WebP is not available."));
    TPluginBaseAnim::LoadSettings();

    frmVelora->mnuBetaTest->setVisible(app->BetaTesterMode());

    // On later runs the first wallpaper goes up before the window is shown
    // and painted: the window's show is queued behind it.
    const bool showAfterWallpaper = !app->StartMinim && !app->RunningFirstTime();
    if (app->StartMinim) {
        app->Minimize();
        frmVelora->PutIconsInTray();
        // Stay-on-top is restored here too, so it holds even while the window starts hidden.
        RestoreStayOnTop();
    } else if (!showAfterWallpaper) {
        ShowMainWindow();
    }

    LateShellWindow(swSettings);
    frmVelora->UpdateMonitors(false);

    if (!app->RunningFirstTime()) {
        MainCaption(QStringLiteral("(Startup) Loading playlist..."));
        bool applyItem = false;
        // Only the first argument counts. A file with the playlist suffix (compared without case)
        // is loaded. An image or video becomes a default playlist. Anything else is logged as
        // invalid, and nothing is loaded in its place.
        if (!gParams.isEmpty()) {
            const QString param = TrimControl(gParams.first());
            app->LogVerb(QStringLiteral("First parameter in command line: ") + param);
            const QFileInfo fi(param);
            if (fi.isFile() && fi.suffix().compare(QStringLiteral("Velora"), Qt::CaseInsensitive) == 0) {
                app->LogVerb(QStringLiteral("Loading playlist via command line: ") + param);
                frmPlaylist->LoadPlaylist(fi.absoluteFilePath());
            } else if (fi.isFile() && (IsImage(param) || IsVideo(param))) {
                QPointer<TfrmVelora> main(frmVelora);
                // applyItem takes the function's result and is passed on. The QPointer lets the
                // callback skip the apply when the main window is gone or cleaned by the time it
                // runs.
                applyItem = frmPlaylist->PlayList->CreateDefaultPlaylistFromCommandLine(fi.absoluteFilePath(), [main] {
                    if (main && !main->Cleaned()) main->actApplyCurWalExecute();
                });
            } else {
                app->LogWarn(QStringLiteral("Invalid file in command line!"));
            }
        } else if (!frmPlaylist->PlayList->ResumeLockOnFolder(frmPlaylist->LockedFolder)) {
            frmPlaylist->LoadLastPlaylist();
        }
        FinishLateInitialization(applyItem);
        // The buttons' icons while the first wallpaper decodes, not before it.
        QTimer::singleShot(0, frmVelora, [] { SetPendingStandardIcons(); });
        if (showAfterWallpaper) {
            QPointer<TfrmVelora> main(frmVelora);
            // Posted after FinishLateInitialization posted its wallpaper apply, so the show comes
            // after it. It is skipped if the window went away, was cleaned, or the app became
            // minimized meanwhile.
            QTimer::singleShot(0, main, [main] {
                if (main && !main->Cleaned() && AppData && !AppData->StartMinim) ShowMainWindow();
            });
        }
        return;
    }

    // First run: the command line is not looked at.
    auto afterWindows = [] {
        TAppData* a = TAppData::Instance();
        if (!a || !frmVelora || !frmPlaylist || ModalDialogsEnded()) return;
        const QString wallpaper = RegReadString(HKEY_CURRENT_USER, kDesktopKey, QStringLiteral("Wallpaper"), QString());
        // The current desktop wallpaper is kept as OriginalWallpaper unless it is already the
        // program's own bitmap, so that value never points at the program's file.
        if (QFileInfo(wallpaper).fileName() != QStringLiteral("VeloraWallpaper.bmp"))
            RegWriteString(HKEY_CURRENT_USER, kDesktopKey, QStringLiteral("OriginalWallpaper"), wallpaper);
        frmVelora->SetCaption(QStringLiteral("Creating new playlist"));
        frmPlaylist->LoadLastPlaylist();
        // A second check after the playlist load. When it returns here, the first-run flag stays
        // set, so the first-run windows come again at the next start.
        if (ModalDialogsEnded()) return;
        // The flag is cleared only here, once every first-run window was gone through.
        SetFirstRunOpen(false);
        frmVelora->SetCaption(QStringLiteral("Done initializing..."));
        FinishLateInitialization(false);
        SetPendingStandardIcons();
    };
    // setUp sizes and centres the window and records the settings path. Except under RunningHome,
    // it creates the shortcuts and the file association. It then runs the first-run wizard,
    // agreement and style selector, each started from the previous one's Done.
    auto setUp = [afterWindows] {
        TAppData* a = TAppData::Instance();
        if (!a || !frmVelora) return;
        MainCaption(QStringLiteral("Welcome..."));
        frmVelora->resize(820, 700);
        // 820 by 700 centred puts the top-left at the screen centre minus (410, 350).
        if (QScreen* s = QGuiApplication::primaryScreen())
            frmVelora->move(s->availableGeometry().center() - QPoint(410, 350));
        SaveIniPathToRegistry(TAppDataCore::IniFile());
        if (TAppDataCore::RunningHome()) {
            afterWindows();
            return;
        }
        CreateShortcutToSelf(GetAppName(), true);
        CreateShortcutToSelf(GetAppName(), false);
        AssociateWith(QStringLiteral(".Velora"), QStringLiteral("Velora Wallpaper Playlist"), false, false, true);
        ShowShellWindowModal(swFirstRun, [afterWindows] {
            TAppData* b = TAppData::Instance();
            if (!b) return;
            // The welcome page opens except in beta-tester mode.
            if (!b->BetaTesterMode()) Shell().OpenWithDesktop(b->ProductWelcome);
            ShowShellWindowModal(swAgreement, [afterWindows] { ShowShellWindowModal(swStyle, afterWindows); });
        });
    };
    // The language chooser comes first only when the OS language is not English; its Done
    // continues with setUp.
    if (GetOSLanguage().compare(QStringLiteral("English"), Qt::CaseInsensitive) != 0)
        ShowShellWindowModal(swLanguage, setUp);
    else
        setUp();
}

namespace {
void ShowMainWindow()
{
    // Icons are set before the show, and the explicit repaint paints at once, before the task-bar
    // icon and stay-on-top follow.
    SetPendingStandardIcons();
    frmVelora->show();
    frmVelora->repaint();
    frmVelora->PutIconsInTaskBar();
    RestoreStayOnTop();
}

void RestoreStayOnTop()
{
    // A restored stay-on-top takes the command's path, so unchecking undoes it.
    if (frmVelora->actStayOnTop->isChecked()) emit frmVelora->actStayOnTop->toggled(true);
}

void FinishLateInitialization(bool ApplyCommandLineItem)
{
    TAppData* app = TAppData::Instance();
    // Returns when the app or either window is gone, as it also runs from queued first-run
    // callbacks.
    if (!app || !frmVelora || !frmPlaylist) return;
    // The first wallpaper runs after the current message, never inside it.
    QPointer<TfrmVelora> main(frmVelora);
    // A command-line item takes precedence over the AutoRunLast choice; with neither, no wallpaper
    // is applied at start.
    if (ApplyCommandLineItem) {
        QTimer::singleShot(0, main, [main] {
            if (main && !main->Cleaned()) main->actApplyCurWalExecute();
        });
    } else if (!frmPlaylist->PlayList->IsEmpty() && ShellSettings().StartUpChoice() == TStartUpChoice::AutoRunLast) {
        QTimer::singleShot(0, main, [main] {
            if (!main || main->Cleaned()) return;
            MainCaption(QStringLiteral("Apply last wallpaper..."));
            main->MonitorOverview->ApplyLastPlugins();
            MainCaption(QString());
        });
    }
    MainCaption(QStringLiteral("Starting autoupdater..."));
    // The updater window is created after the wallpaper apply was posted, not after it ran.
    CreateShellWindow(swUpdater);
    LogStartupInfo();
    UpdateSeasonalGreeting();
    MainCaption(QString());
}
}  // namespace

void DisableWindowsSlideshow()
{
    // BackgroundType 2 is the slideshow value the log line names; it is written back as 0 and the
    // desktop wallpaper refreshed, while any other value is left alone.
    if (RegReadInteger(HKEY_CURRENT_USER, kExplorerWallpapers, QStringLiteral("BackgroundType"), 0) == 2) {
        RegWriteInteger(HKEY_CURRENT_USER, kExplorerWallpapers, QStringLiteral("BackgroundType"), 0, true);
        RefreshDesktopWallpaper();
        if (AppData) AppData->LogVerb(QStringLiteral("Disabled Windows desktop slideshow (was BackgroundType=2)"));
    }
    // The desktop environment's own slideshow (XFCE cycling, a GNOME slideshow).
    const QString persisted = TAppDataCore::AppDataFolder() + QStringLiteral("VeloraWallpaper.bmp");
    // The persisted bitmap's path is passed only when that file exists, otherwise an empty path.
    if (DisableEnvironmentSlideshow(QFileInfo::exists(persisted) ? persisted : QString()) && AppData)
        AppData->LogVerb(QStringLiteral("Disabled the desktop's own slideshow"));
}

/* --------------------------------------------------------------- splash */

qint64 ShippedSplashSize() { return VELORA_SPLASH_SIZE; }

void ShowSplashScreen(qint64 ExpectedSize)
{
    TAppData* app = TAppData::Instance();
    if (!app) return;
    const QString sys = TAppDataCore::AppSysDir();
    const QString file = sys + QStringLiteral("Splash.png");
    // No splash when the NoSplashScreen marker exists in the system folder, on a first run, or
    // when the picture is missing.
    if (QFileInfo::exists(sys + QStringLiteral("NoSplashScreen")) || app->RunningFirstTime() || !QFileInfo::exists(file))
        return;
    // A positive ExpectedSize must equal the file's size exactly; 0, the default of
    // ShippedSplashSize, skips the check.
    if (ExpectedSize > 0 && GetFileSizeSafe(file) != ExpectedSize) return;
    // The splash gets the main form as parent; when the picture cannot load, it is deleted here
    // after the warning.
    auto* splash = new TfrmSplash(ApplicationMainForm());
    Assert(splash->objectName() == QStringLiteral("frmSplash"), QStringLiteral("The splash must be named frmSplash"));
    try {
        splash->LoadPicture(file);
    } catch (const std::exception&) {
        MessageWarning(QStringLiteral("The program cannot load its logo/graphics. Your antivirus may be blocking access.\n"
                                      "(If using IOBit, consider switching to a better program.)"));
        delete splash;
        return;
    }
    splash->Start();
}

/* ------------------------------------------------------------------ log */

void LogStartupInfo()
{
    TAppData* app = TAppData::Instance();
    if (!app) return;
    // Also runs without the playlist window: it then logs 0 items and an empty playlist name.
    TPlayList* list = frmPlaylist ? frmPlaylist->PlayList : nullptr;
    app->LogInfo(QStringLiteral(" "));
    app->LogInfo(QStringLiteral("   Velora Wallpaper Changer v") + Version());
    app->LogInfo(QStringLiteral(" "));
    app->LogInfo(QStringLiteral(" * Start up: ") + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    app->LogVerb(QStringLiteral(" * Settings file: ") + TAppDataCore::IniFile());
    // The internal folder line is written only when the shell settings are installed.
    if (ShellSettingsInstalled())
        app->LogVerb(QStringLiteral(" * Internal folder: ") + ShellSettings().InternalPath());
    app->LogInfo(QStringLiteral(" * Items in playlist: ") + QString::number(list ? list->Count() : 0));
    app->LogInfo(QStringLiteral(" * Current playlist: ") + (list ? list->FileName() : QString()));
    app->LogInfo(QStringLiteral(" * Total wallpapers changed: ") + QString::number(TotalWallpapersChanged()));
    app->LogInfo(QStringLiteral(" "));
}

bool SaveIniPathToRegistry(const QString& IniPath)
{
    // Stores the settings path under kZrqKey for the current user; the result is RegWriteString's.
    return RegWriteString(HKEY_CURRENT_USER, kZrqKey, QStringLiteral("INI path"), IniPath, true);
}

/* -------------------------------------------------------------- helpers */

void ShowStatus(const QString& Text, bool Refresh)
{
    // Does nothing before the main window or its first status panel exists; Refresh repaints the
    // status bar at once.
    if (!frmVelora || !frmVelora->StatusPanel0) return;
    frmVelora->StatusPanel0->setText(Text);
    if (Refresh) frmVelora->StatusBar->repaint();
}

void ShowStatusPath(const QString& Path)
{
    if (!frmVelora || !frmVelora->StatusPanel0) return;
    QLabel* panel = frmVelora->StatusPanel0;
    // Eight pixels are kept free with a floor of 40. A 300-pixel panel elides to 292, while any
    // panel of 48 pixels or less gets 40.
    const int width = std::max(panel->width() - 8, 40);
    panel->setText(QFontMetrics(panel->font()).elidedText(Path, Qt::ElideMiddle, width));
}

void ShowItemCount()
{
    if (!frmVelora || !frmVelora->StatusPanel1 || !frmPlaylist || !frmPlaylist->PlayList) return;
    frmVelora->StatusPanel1->setText(QString::number(frmPlaylist->PlayList->Count()) + QStringLiteral(" files"));
}

void ResetCursorAndStatus()
{
    SetScreenCursor(crDefault);
    if (frmVelora && frmVelora->StatusPanel0) frmVelora->StatusPanel0->clear();
}

void PlayChangeSound()
{
    // Silent when the settings are not installed or sound is off; a missing sound file falls back
    // to the system beep.
    if (!ShellSettingsInstalled() || !ShellSettings().MakeSound()) return;
    const QString file = ShellSettings().SoundFile();
    if (QFileInfo(file).isFile()) PlayWinSound(file);
    else QApplication::beep();
}

void SaveAllSettings()
{
    // The main window's settings are saved first, then the settings window's own Save step if
    // registered.
    if (frmVelora) frmVelora->SaveINIFile();
    SaveShellWindow(swSettings);
    ShowStatus(QStringLiteral("Settings saved"));
    BeepConfirm();
}

bool IsGreetingDay(const QDate& Day)
{
    // True from 23 December to 5 January inclusive; 22 December and 6 January give false.
    return (Day.month() == 12 && Day.day() >= 23) || (Day.month() == 1 && Day.day() <= 5);
}

void SetGreetingClock(std::function<QDate()> Today) { gGreetingClock = std::move(Today); }

void UpdateSeasonalGreeting()
{
    if (!frmVelora || !frmVelora->btnGreeting) return;
    const QDate today = gGreetingClock ? gGreetingClock() : QDate::currentDate();
    // Hidden once EasterEggShown is set, even on a greeting day.
    frmVelora->btnGreeting->setVisible(IsGreetingDay(today) && !EasterEggShown);
}
