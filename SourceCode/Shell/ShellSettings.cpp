/*
 * Keeps the installed settings pointer and falls back to a static design instance. It also derives
 * the download and thumbnail folders from the internal path and creates them.
 */
#include "ShellSettings.h"

#include "VmThumbnails.h"
#include "VmWallpaperBase.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"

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
    // The static design object lives for the whole program, so references from
    // SetShellSettings(nullptr) stay valid.
    return gSettings ? *gSettings : design;
}

void SetShellSettings(IShellSettings* Settings) { gSettings = Settings; }

bool ShellSettingsInstalled() { return gSettings != nullptr; }

void ApplyInternalFolders(const QString& InternalPath)
{
    // An empty path leaves the download and thumbnail folders as they were.
    if (InternalPath.isEmpty()) return;
    const QString base = EnsureTrailingDelimiter(InternalPath);
    TWallpaperBase::DownloadFolder = base + QStringLiteral("Downloaded wallpapers/");
    TryForceDirectories(TWallpaperBase::DownloadFolder);
    TryForceDirectories(base + QStringLiteral("Thumbs/"));
    SetThumbFolder(base + QStringLiteral("Thumbs/"));
}
