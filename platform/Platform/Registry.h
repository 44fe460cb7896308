#pragma once
// The suite's registry: one small key/value store per user, shared by every
// program of the suite, in $XDG_CONFIG_HOME/velora/registry.json (default
// ~/.config/velora/registry.json).
//
// Keys are registry-style paths ("Software\Brix\ZRQ"); value names are
// plain texts ("Last playlist"); an empty value name is the key's default
// value. Keys and value names compare case-insensitively, leading, trailing
// and doubled backslashes are ignored. Values are strings or 32-bit integers.
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE map to the same store.
//
// Every write is read-modify-write under an exclusive flock on
// "registry.lock" and replaces the store by temporary file + fsync + rename,
// so concurrent writers (threads or processes) never lose each other's
// values and a killed writer never leaves a truncated store. Reads take no
// lock: they always see one complete version.
//
//   RegStore::WriteString("Software\\Brix\\ZRQ", "Last playlist", path);
//   QString last = RegStore::ReadString("Software\\Brix\\ZRQ", "Last playlist").value_or(QString());

#include <QString>
#include <QStringList>
#include <optional>

// Root keys of the callers' registry calls. All roots share the one store.
enum TRegRoot : int {
    HKEY_CLASSES_ROOT = 0,
    HKEY_CURRENT_USER = 1,
    HKEY_LOCAL_MACHINE = 2,
    HKEY_USERS = 3,
};

namespace RegStore {

// Full path of the store file (folder is created on the first write).
QString FilePath();

// The value, or nothing when the key or value is missing or has the other type.
std::optional<QString> ReadString(const QString& key, const QString& name);
std::optional<qint32> ReadInteger(const QString& key, const QString& name);

// Create the key when missing and set the value (replacing a value of the
// other type). False when the store cannot be written.
bool WriteString(const QString& key, const QString& name, const QString& value);
bool WriteInteger(const QString& key, const QString& name, qint32 value);

bool KeyExists(const QString& key);
bool ValueExists(const QString& key, const QString& name);
// Value names of one key, in the order they were first written.
QStringList ValueNames(const QString& key);
// Direct sub-keys of a key (their last path component).
QStringList SubKeys(const QString& key);

// True when the value (key) existed and was removed. DeleteKey also removes
// every sub-key.
bool DeleteValue(const QString& key, const QString& name);
bool DeleteKey(const QString& key);

// "Software\\Brix\\ZRQ" in canonical form (no leading/trailing/double "\").
QString NormalizeKey(const QString& key);

} // namespace RegStore
