#pragma once
// The file version of an executable as the fixed file-information record
// of a version resource. Linux executables carry no such resource: the
// running program's version is QCoreApplication::applicationVersion()
// ("major.minor.release.build"); other files have none.

#include <QString>
#include <cstdint>

struct TVSFixedFileInfo {
    uint32_t dwSignature;        // 0xFEEF04BD
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;    // major << 16 | minor
    uint32_t dwFileVersionLS;    // release << 16 | build
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(TVSFixedFileInfo) == 52, "the fixed file-information record is 52 bytes");

// Raises "GetVersionInfoFile: FileName parameter cannot be empty" for an
// empty name. True, with the record filled, when the file has a version.
bool GetVersionInfoFile(const QString& FileName, TVSFixedFileInfo& FixedInfo);

// Parses "1.2.3.4" (missing parts are 0; each part 0..65535) into the record.
bool VersionTextToFixedInfo(const QString& Version, TVSFixedFileInfo& FixedInfo);
