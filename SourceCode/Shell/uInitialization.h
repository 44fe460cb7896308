#pragma once
// The start of VeloraWallpaper: StartProgram (the main block's one call),
// the late initialization that the main window's post-initialization ends
// with, the start-up block of the log, the splash, and the small helpers
// of the shell (status bar, change sound, "save all settings", the
// seasonal greeting).
//
// Main thread only. The helpers do nothing while the window they touch
// does not exist (yet or any more).

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

// The program's names and web addresses.
inline constexpr const char* kAppName = "Velora Wallpaper";
inline constexpr const char* kSingleInstanceName = "Velora.SingleInstanceMutex";
QString ProductHomeUrl();
QString ProductSupportUrl();
QString ProductUninstallUrl();
QString ProductWelcomeUrl();
QString ProductNewsUrl();
QString ProductHistoryUrl();
// The addresses below are settings: a value in the INI section "Web
// addresses" (key = the function's name without "Url") replaces the default.
QString ProductDownloadUrl();
QString ProductConnectivityUrl();  // the page the connectivity check fetches
QString ProductPrivacyUrl();
QString ProductFeatureRequestUrl();
QString CompanySimilarProgramsUrl();
QString ProductTwitterUrl();
QString ProductFacebookUrl();
QString ProductMailUrl();

// Creates the application object, checks the installation, hands the
// command line to a running instance or creates the main window and runs
// the loop. Args: the command-line parameters (without the program).
// Returns the process exit code.
int StartProgram(const QStringList& Args);

// The last step of the main window's post-initialization.
void LateInitialization();
// Turns the desktop's own slideshow off (and the stored "BackgroundType" 2).
void DisableWindowsSlideshow();
// ExpectedSize: the byte size of the shipped "Splash.png"; 0 or less accepts any.
void ShowSplashScreen(qint64 ExpectedSize);
// The byte size of the shipped splash picture.
qint64 ShippedSplashSize();
void LogStartupInfo();
bool SaveIniPathToRegistry(const QString& IniPath);

// The command-line parameters StartProgram was given.
const QStringList& CommandLineParams();
void SetCommandLineParams(const QStringList& Params);

/* Helpers of the shell */
void ShowStatus(const QString& Text, bool Refresh = false);
void ShowStatusPath(const QString& Path);
void ShowItemCount();
void ResetCursorAndStatus();
void PlayChangeSound();
void SaveAllSettings();
// True from 23 December to 5 January.
bool IsGreetingDay(const QDate& Day);
void UpdateSeasonalGreeting();
// Today for the greeting; tests set another clock (nullptr: the real date).
void SetGreetingClock(std::function<QDate()> Today);
