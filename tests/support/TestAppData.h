#pragma once
// One application-data core per test process, its folders in a temporary
// home that lives as long as the process.

#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"

inline TAppDataCore* TestAppData(const char* name = "VeloraUiTests")
{
    static TempUserDirs dirs;
    if (!AppData) AppData = TAppDataCore::Create(QString::fromLatin1(name), QString(), false);
    return AppData;
}

// The text of the in-memory log.
inline QString TestLogText() { return TestAppData()->RamLog->GetAsText(); }
