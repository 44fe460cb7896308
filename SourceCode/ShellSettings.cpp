/*
 * ShellSettings() returns the settings installed by SetShellSettings, or else a static
 * TDesignShellSettings with a fixed sound file and the AppData folder; passing nullptr returns to
 * that default.
 */
#include "ShellSettings.h"

#include "QuillCore/AppData.h"

namespace {
IShellSettings* gSettings = nullptr;
}

QString TDesignShellSettings::SoundFile() const
{
    return QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga");
}

QString TDesignShellSettings::InternalPath() const
{
    return AppData ? AppData->AppDataFolder() : QString();
}

IShellSettings& ShellSettings()
{
    static TDesignShellSettings design;
    return gSettings ? *gSettings : design;
}

void SetShellSettings(IShellSettings* Settings) { gSettings = Settings; }

bool ShellSettingsInstalled() { return gSettings != nullptr; }
