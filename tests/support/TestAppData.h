#pragma once
// The application-data core of a test program, made once, with its folders
// and log in a temporary home that lives as long as the process. Tests read
// its log through RamLog or TestLogText.

#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"

inline TAppDataCore* TestAppData(const QString& Name = QStringLiteral("VeloraTests"))
{
    static TempUserDirs dirs;
    if (!AppData)
        AppData = TAppDataCore::Create(Name, QString(), true);
    return AppData;
}

// The text of the in-memory log.
inline QString TestLogText() { return TestAppData()->RamLog->GetAsText(); }
