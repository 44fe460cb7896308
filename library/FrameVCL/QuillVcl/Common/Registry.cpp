/*
 * Thin wrappers over RegStore: Root and LazyWrite are ignored, so one Key and ValueName reach the
 * same value under every root. Reads return Default whenever RegStore gives no value.
 */
#include "QuillVcl/Common/Registry.h"

bool RegWriteString(TRegRoot, const QString& Key, const QString& ValueName, const QString& Value, bool)
{
    return RegStore::WriteString(Key, ValueName, Value);
}

bool RegWriteInteger(TRegRoot, const QString& Key, const QString& ValueName, int Value, bool)
{
    return RegStore::WriteInteger(Key, ValueName, Value);
}

int RegReadInteger(TRegRoot, const QString& Key, const QString& ValueName, int Default)
{
    return RegStore::ReadInteger(Key, ValueName).value_or(Default);
}

QString RegReadString(TRegRoot, const QString& Key, const QString& ValueName, const QString& Default)
{
    return RegStore::ReadString(Key, ValueName).value_or(Default);
}
