#pragma once
// The application core of the engine's X tests, in a temporary home.

#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"

inline TAppDataCore* TestAppData()
{
    static TempUserDirs dirs;
    if (!AppData)
        AppData = TAppDataCore::Create(QStringLiteral("VeloraDesktopTests"), QString(), true);
    return AppData;
}
