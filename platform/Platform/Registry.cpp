/*
 * Keeps the registry as one JSON document listing keys, each holding named string or 32-bit
 * integer values. Reads load and parse the whole file without locking and answer from that copy.
 * Every change goes through Update, which takes the lock, loads the store (moving an unreadable
 * file aside), lets a lambda edit the in-memory list and, only when the lambda reports a change,
 * serialises and commits it by temporary file, fsync and rename. Lookups are linear scans with
 * case-insensitive comparison, and key paths are passed through NormalizeKey before every lookup
 * and when parsed, so stored paths stay in canonical form.
 */
#include "Platform/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file larger than this is reported as corrupt without being read, so Update then moves it
// aside.
constexpr qint64 kMaxStoreSize = 32 * 1024 * 1024;
// The format tag must match exactly, or Parse rejects the whole file as corrupt.
const char* const kFormat = "velora-registry 1";

// IsInt selects which of Str or Int holds the data; the other member is ignored when writing.
struct Value {
    QString Name;
    bool IsInt = false;
    QString Str;
    qint32 Int = 0;
};

// Path is held in NormalizeKey form; Values keep insertion order, which ValueNames and the file
// both show.
struct Key {
    QString Path;
    QList<Value> Values;
};

using Store = QList<Key>;

// An empty or relative XDG_CONFIG_HOME is ignored; then HOME, else Qt's home path, gets "/.config"
// appended, e.g. HOME=/home/u gives /home/u/.config plus the suite folder.
QString ConfigDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            home = QDir::homePath();
        base = home + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/velora");
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int FindKey(const Store& s, const QString& path)
{
    for (int i = 0; i < s.size(); ++i)
        if (SameText(s[i].Path, path))
            return i;
    return -1;
}

int FindValue(const Key& k, const QString& name)
{
    for (int i = 0; i < k.Values.size(); ++i)
        if (SameText(k.Values[i].Name, name))
            return i;
    return -1;
}

// True only for strict descendants: the character right after the parent's length must be a
// backslash, so "A\BC" is not below "A\B" while "A\B\C" is. Normalised paths never start with a
// backslash, so an empty parent matches nothing here.
bool IsBelow(const QString& path, const QString& parent)
{
    return path.size() > parent.size() && path.at(parent.size()) == QLatin1Char('\\')
           && SameText(path.left(parent.size()), parent);
}

// Missing means no file; Corrupt covers a file that cannot be opened, is oversized, is not JSON or
// has the wrong format tag.
enum class LoadResult { Ok, Missing, Corrupt };

// A later duplicate of a key (after normalising) is skipped whole, and a later duplicate value
// name within a key is dropped, so the first occurrence wins. Values whose data is neither a
// string nor a number are skipped.
LoadResult Parse(const QByteArray& data, Store& out)
{
    out.clear();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return LoadResult::Corrupt;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return LoadResult::Corrupt;
    for (const QJsonValue& kv : root.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject ko = kv.toObject();
        Key k;
        k.Path = RegStore::NormalizeKey(ko.value(QStringLiteral("key")).toString());
        if (FindKey(out, k.Path) >= 0)
            continue;
        for (const QJsonValue& vv : ko.value(QStringLiteral("values")).toArray()) {
            const QJsonObject vo = vv.toObject();
            Value v;
            v.Name = vo.value(QStringLiteral("name")).toString();
            const QJsonValue data = vo.value(QStringLiteral("data"));
            if (data.isString()) {
                v.Str = data.toString();
            } else if (data.isDouble()) {
                const double d = data.toDouble();
                // JSON numbers arrive as doubles: 3.0 is kept as 3, while 3.5 or 3e10 are dropped.
                // The range test runs before the cast so only values that fit a qint32 are
                // converted.
                if (d < -2147483648.0 || d > 2147483647.0 || d != static_cast<qint32>(d))
                    continue;
                v.IsInt = true;
                v.Int = static_cast<qint32>(d);
            } else {
                continue;
            }
            if (FindValue(k, v.Name) < 0)
                k.Values.append(v);
        }
        out.append(k);
    }
    return LoadResult::Ok;
}

// Keys and values are written in list order, so the file keeps the order in which they were first
// added.
QByteArray Serialize(const Store& s)
{
    QJsonArray keys;
    for (const Key& k : s) {
        QJsonArray values;
        for (const Value& v : k.Values) {
            QJsonObject vo;
            vo.insert(QStringLiteral("name"), v.Name);
            if (v.IsInt)
                vo.insert(QStringLiteral("data"), v.Int);
            else
                vo.insert(QStringLiteral("data"), v.Str);
            values.append(vo);
        }
        QJsonObject ko;
        ko.insert(QStringLiteral("key"), k.Path);
        ko.insert(QStringLiteral("values"), values);
        keys.append(ko);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), QLatin1String(kFormat));
    root.insert(QStringLiteral("keys"), keys);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// A file that exists but cannot be opened counts as Corrupt, which makes Update rename it aside
// and start from an empty store.
LoadResult Load(Store& out)
{
    out.clear();
    QFile f(RegStore::FilePath());
    if (!f.exists())
        return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly))
        return LoadResult::Corrupt;
    if (f.size() > kMaxStoreSize)
        return LoadResult::Corrupt;
    // Writers replace the file, never change it: what was opened stays that size.
    return Parse(f.readAll(), out);
}

// Loops because write may accept fewer bytes than asked; an interrupted call is retried, any other
// error returns false.
bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Temporary file in the store's folder, flushed, then renamed over the store.
bool Commit(const QString& dir, const QByteArray& data)
{
    // The temporary name is fixed, beside the store; Commit is only reached from Update, which
    // holds the lock, so one writer at a time uses it.
    const QByteArray target = QFile::encodeName(RegStore::FilePath());
    const QByteArray tmp = target + ".tmp";
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // close is called even when writing failed and its result also counts, since a deferred write
    // error can surface there.
    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the previous store stays in place
    // unchanged.
    if (!ok || ::rename(tmp.constData(), target.constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is not reported because
    // the new file is already in place.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Exclusive lock on the lock file beside the store, held for one update.
class StoreLock {
public:
    // The lock file is created on demand and never removed; flock blocks until the lock is free
    // and is retried when a signal interrupts it. On any failure FFd stays -1 and Locked() reports
    // false.
    explicit StoreLock(const QString& dir)
    {
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/registry.lock"));
        FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd < 0)
            return;
        int rc;
        do {
            rc = ::flock(FFd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~StoreLock()
    {
        if (FFd >= 0)
            ::close(FFd); // releases the lock
    }
    bool Locked() const { return FFd >= 0; }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int FFd = -1;
};

// Runs change() on the current store under the lock and commits the result
// when change() reports a modification. Returns false when nothing could be
// written, else change()'s result.
template <typename F>
bool Update(F change)
{
    // The folder is created here, on the first write, so reads before that find the store Missing.
    const QString dir = ConfigDir();
    if (!QDir().mkpath(dir))
        return false;
    StoreLock lock(dir);
    if (!lock.Locked())
        return false;
    Store s;
    // A Missing store simply starts empty; a Corrupt one replaces any earlier ".corrupt" copy, and
    // the update then works on an empty store.
    if (Load(s) == LoadResult::Corrupt) {
        // Keep the unreadable store aside instead of silently dropping it.
        const QString bad = RegStore::FilePath() + QStringLiteral(".corrupt");
        QFile::remove(bad);
        QFile::rename(RegStore::FilePath(), bad);
        s.clear();
    }
    bool changed = false;
    // change() must set changed when it edits s; left false, nothing is written and change()'s
    // result is returned as is.
    const bool result = change(s, changed);
    if (changed && !Commit(dir, Serialize(s)))
        return false;
    return result;
}

// Any load failure, missing or corrupt, reads as not found; value names are compared
// case-insensitively but not normalised.
std::optional<Value> Find(const QString& key, const QString& name)
{
    Store s;
    if (Load(s) != LoadResult::Ok)
        return std::nullopt;
    const int k = FindKey(s, RegStore::NormalizeKey(key));
    if (k < 0)
        return std::nullopt;
    const int v = FindValue(s[k], name);
    if (v < 0)
        return std::nullopt;
    return s[k].Values[v];
}

bool Write(const QString& key, const Value& value)
{
    const QString path = RegStore::NormalizeKey(key);
    // Always marks the store changed and commits, even when the new value equals the old one.
    return Update([&](Store& s, bool& changed) {
        int k = FindKey(s, path);
        if (k < 0) {
            // A new key is appended at the end, so keys keep creation order in the file.
            s.append(Key{path, {}});
            k = static_cast<int>(s.size()) - 1;
        }
        const int v = FindValue(s[k], value.Name);
        if (v < 0) {
            s[k].Values.append(value);
        } else {
            // The existing entry keeps the spelling of its name as first written; only its type
            // and data are replaced.
            Value& old = s[k].Values[v];
            old.IsInt = value.IsInt;
            old.Str = value.Str;
            old.Int = value.Int;
        }
        changed = true;
        return true;
    });
}

} // namespace

namespace RegStore {

QString FilePath()
{
    return ConfigDir() + QStringLiteral("/registry.json");
}

// Splitting with SkipEmptyParts drops empty segments, e.g. "\Software\\Brix\" becomes
// "Software\Brix"; letter case is kept.
QString NormalizeKey(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

std::optional<QString> ReadString(const QString& key, const QString& name)
{
    const std::optional<Value> v = Find(key, name);
    // A value stored with the other type reads as absent rather than being converted.
    if (!v || v->IsInt)
        return std::nullopt;
    return v->Str;
}

std::optional<qint32> ReadInteger(const QString& key, const QString& name)
{
    const std::optional<Value> v = Find(key, name);
    if (!v || !v->IsInt)
        return std::nullopt;
    return v->Int;
}

bool WriteString(const QString& key, const QString& name, const QString& value)
{
    Value v;
    v.Name = name;
    v.Str = value;
    return Write(key, v);
}

bool WriteInteger(const QString& key, const QString& name, qint32 value)
{
    Value v;
    v.Name = name;
    v.IsInt = true;
    v.Int = value;
    return Write(key, v);
}

// A key counts as present when it is stored itself or when any descendant is stored, so a parent
// never written directly still exists.
bool KeyExists(const QString& key)
{
    Store s;
    if (Load(s) != LoadResult::Ok)
        return false;
    const QString path = NormalizeKey(key);
    for (const Key& k : s)
        if (SameText(k.Path, path) || IsBelow(k.Path, path))
            return true;
    return false;
}

bool ValueExists(const QString& key, const QString& name)
{
    return Find(key, name).has_value();
}

QStringList ValueNames(const QString& key)
{
    QStringList names;
    Store s;
    if (Load(s) != LoadResult::Ok)
        return names;
    const int k = FindKey(s, NormalizeKey(key));
    if (k >= 0)
        for (const Value& v : s[k].Values)
            names.append(v.Name);
    return names;
}

// With an empty key every top-level component is listed; otherwise only descendants contribute
// their first component after the parent. Duplicates are dropped case-insensitively, keeping the
// first spelling met, e.g. stored "A\B\C" and "A\b" give the single sub-key "B" of "A".
QStringList SubKeys(const QString& key)
{
    QStringList names;
    Store s;
    if (Load(s) != LoadResult::Ok)
        return names;
    const QString path = NormalizeKey(key);
    for (const Key& k : s) {
        QString rest;
        if (path.isEmpty())
            rest = k.Path;
        else if (IsBelow(k.Path, path))
            rest = k.Path.mid(path.size() + 1);
        else
            continue;
        const QString first = rest.section(QLatin1Char('\\'), 0, 0);
        bool seen = false;
        for (const QString& n : names)
            seen = seen || SameText(n, first);
        if (!first.isEmpty() && !seen)
            names.append(first);
    }
    return names;
}

// A missing key or value returns false with changed left unset, so nothing is written.
bool DeleteValue(const QString& key, const QString& name)
{
    const QString path = NormalizeKey(key);
    return Update([&](Store& s, bool& changed) {
        const int k = FindKey(s, path);
        if (k < 0)
            return false;
        const int v = FindValue(s[k], name);
        if (v < 0)
            return false;
        s[k].Values.removeAt(v);
        changed = true;
        return true;
    });
}

// An empty path is refused before any lock is taken; otherwise the key and every descendant are
// removed.
bool DeleteKey(const QString& key)
{
    const QString path = NormalizeKey(key);
    if (path.isEmpty())
        return false;
    return Update([&](Store& s, bool& changed) {
        const qsizetype before = s.size();
        // changed is set only when something was removed, so deleting an absent key writes nothing
        // and returns false.
        s.removeIf([&](const Key& k) { return SameText(k.Path, path) || IsBelow(k.Path, path); });
        changed = s.size() != before;
        return changed;
    });
}

} // namespace RegStore
