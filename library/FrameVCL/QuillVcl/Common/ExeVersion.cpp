/*
 * Builds the fixed version record from dotted version text, and answers a version query only for
 * the running executable, whose version is the application version string; any other file yields
 * false.
 */
#include "QuillVcl/Common/ExeVersion.h"

#include "Platform/AppFolders.h"
#include "Platform/Errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstring>

// Example: "2.7.1" gives v = {2,7,1,0}, so the file version MS is 0x00020007 and LS is 0x00010000.
// Empty text, more than four parts, an empty part such as "1..2" or a part over 65535 yields false
// and leaves the record untouched.
bool VersionTextToFixedInfo(const QString& Version, TVSFixedFileInfo& FixedInfo)
{
    const QStringList parts = Version.trimmed().split(QLatin1Char('.'));
    if (Version.trimmed().isEmpty() || parts.size() > 4)
        return false;
    uint32_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        if (!ok || n > 0xFFFF)
            return false;
        v[i] = n;
    }
    // Zeroing first leaves the flags, OS, subtype and date fields at 0.
    std::memset(&FixedInfo, 0, sizeof FixedInfo);
    FixedInfo.dwSignature = 0xFEEF04BD;
    FixedInfo.dwStrucVersion = 0x00010000;
    FixedInfo.dwFileVersionMS = v[0] << 16 | v[1];
    FixedInfo.dwFileVersionLS = v[2] << 16 | v[3];
    FixedInfo.dwProductVersionMS = FixedInfo.dwFileVersionMS;
    FixedInfo.dwProductVersionLS = FixedInfo.dwFileVersionLS;
    FixedInfo.dwFileType = 1; // application
    return true;
}

bool GetVersionInfoFile(const QString& FileName, TVSFixedFileInfo& FixedInfo)
{
    Assert(!FileName.isEmpty(), QStringLiteral("GetVersionInfoFile: FileName parameter cannot be empty"));
    const QString self = ExecutablePath();
    // canonicalFilePath is empty for a missing file, so a missing name never matches; symlinks to
    // the executable resolve to it and do match.
    const QString asked = QFileInfo(FileName).canonicalFilePath();
    if (asked.isEmpty() || asked != QFileInfo(self).canonicalFilePath())
        return false;
    return VersionTextToFixedInfo(QCoreApplication::applicationVersion(), FixedInfo);
}
