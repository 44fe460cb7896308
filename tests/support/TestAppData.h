#pragma once
// The application-data core of a test program, made once, with its folders
// and log in a temporary home. Tests read its log through RamLog.

#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"

inline TAppDataCore* TestAppData(const QString& Name = QStringLiteral("VeloraTests"))
{
    static TempUserDirs dirs;
    if (!AppData)
        AppData = TAppDataCore::Create(Name, QString(), true);
    return AppData;
}
