#pragma once
// The few settings of the settings window that the main window, the
// program start and the playlist window read: the start-up choice, the
// tray choices, the change sound, start minimized, the internal folder and
// the external editor. The settings window installs its own implementation
// (SetShellSettings) when it is created and removes it before it is freed;
// until then, and after, the design values answer and the internal folder
// is the application-data folder.
//
// Main thread only.

#include <QString>

enum class TStartUpChoice { AutoRunLast, DontChange };
enum class TTrayIconKind { Animated, Text };

class IShellSettings {
public:
    virtual ~IShellSettings() = default;
    // "When Velora starts, it will: " apply the last effect / not change the wallpaper.
    virtual TStartUpChoice StartUpChoice() const = 0;
    // "&Close to system tray", counted only while it is enabled ("Minimize to system &tray" on).
    virtual bool CloseToTray() const = 0;
    virtual bool TrayMinimize() const = 0;
    virtual TTrayIconKind TrayIcon() const = 0;
    virtual bool MakeSound() const = 0;
    virtual QString SoundFile() const = 0;
    virtual bool StartMinimized() const = 0;
    // The program's working folder, with a trailing "/".
    virtual QString InternalPath() const = 0;
    // The external picture editor; empty when none is set.
    virtual QString ExternalEditor() const = 0;
};

// The design values of the settings window.
class TDesignShellSettings : public IShellSettings {
public:
    TStartUpChoice StartUpChoice() const override { return TStartUpChoice::AutoRunLast; }
    bool CloseToTray() const override { return false; }
    bool TrayMinimize() const override { return true; }
    TTrayIconKind TrayIcon() const override { return TTrayIconKind::Animated; }
    bool MakeSound() const override { return false; }
    QString SoundFile() const override;
    bool StartMinimized() const override { return false; }
    QString InternalPath() const override;
    QString ExternalEditor() const override { return QString(); }
};

// The settings in force; never null.
IShellSettings& ShellSettings();
// Installs Settings (not owned); nullptr restores the design values.
void SetShellSettings(IShellSettings* Settings);
// True while a settings window's implementation is installed.
bool ShellSettingsInstalled();

// The engine's working folders under the internal folder: the download
// folder ("Downloaded wallpapers/") and the thumbnail folder ("Thumbs/"),
// both created. The settings window runs it whenever its folder changes;
// the start runs it while no settings window is installed.
void ApplyInternalFolders(const QString& InternalPath);
