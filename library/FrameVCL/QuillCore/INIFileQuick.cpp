/*
 * Each function opens the program's INI file in the section named by GetAppName, reads or writes
 * one key, and gives up the file object when it returns; reads pass Default on to Read.
 */
#include "QuillCore/INIFileQuick.h"

#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"

void QuickWriteString(const QString& Ident, const QString& Value)
{
    TIniFileEx ini(GetAppName(), TAppDataCore::IniFile());
    ini.Write(Ident, Value);
}

QString QuickReadString(const QString& Ident, const QString& Default)
{
    TIniFileEx ini(GetAppName(), TAppDataCore::IniFile());
    return ini.Read(Ident, Default);
}

void QuickWriteBool(const QString& Ident, bool Value)
{
    TIniFileEx ini(GetAppName(), TAppDataCore::IniFile());
    ini.Write(Ident, Value);
}

bool QuickReadBool(const QString& Ident, bool Default)
{
    TIniFileEx ini(GetAppName(), TAppDataCore::IniFile());
    return ini.Read(Ident, Default);
}
