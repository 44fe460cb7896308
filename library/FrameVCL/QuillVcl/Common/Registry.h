#pragma once
// Short reads and writes of the suite's registry (Platform/Registry.h):
// every root maps to the one per-user store, so HKEY_LOCAL_MACHINE needs no
// administrator rights. An empty value name is the key's default value.

#include "Platform/Registry.h"

#include <QString>

// Creates the key when missing. False when the store cannot be written.
// LazyWrite is accepted for the callers; every write is committed at once.
bool RegWriteString(TRegRoot Root, const QString& Key, const QString& ValueName, const QString& Value,
                    bool LazyWrite = true);
bool RegWriteInteger(TRegRoot Root, const QString& Key, const QString& ValueName, int Value,
                     bool LazyWrite = true);
// The value when key and value exist (with that type), else Default.
int RegReadInteger(TRegRoot Root, const QString& Key, const QString& ValueName, int Default);
QString RegReadString(TRegRoot Root, const QString& Key, const QString& ValueName, const QString& Default);
