#include "Platform/Secrets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// GLib's headers use "signals" as a name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

std::atomic<int> gKeyringTimeoutMs{4000};
std::atomic<ISecretService*> gService{nullptr};

/* ---------------- keyring (Secret Service over a private connection) ---------------- */

const SecretSchema kSchema = {
    "net.velora.Secret",
    SECRET_SCHEMA_NONE,
    {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Cancels the operation's GCancellable when the time limit passes.
class Watchdog {
public:
    explicit Watchdog(int ms) : FCancel(g_cancellable_new())
    {
        FThread = std::thread([this, ms] {
            std::unique_lock<std::mutex> lock(FMutex);
            if (!FCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FDone; }))
                g_cancellable_cancel(FCancel);
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FCond.notify_all();
        FThread.join();
        g_object_unref(FCancel);
    }
    GCancellable* Cancellable() const { return FCancel; }

private:
    GCancellable* FCancel;
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FDone = false;
    std::thread FThread;
};

template <class T> struct GUnref {
    T* P = nullptr;
    ~GUnref() { if (P) g_object_unref(P); }
};

QByteArray SessionBusAddress()
{
    const QByteArray env = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!env.isEmpty())
        return env;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray path = QFile::encodeName(runtime + QStringLiteral("/bus"));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    return "unix:path=" + path;
}

// One session with the Secret Service. GDBus's session connection is shared
// by the process and would end the process when the bus goes away: that is
// switched off before use. The connection is only held during the session, so
// a later session connects to the bus the environment names then.
class KeyringSession {
public:
    KeyringSession() : FDog(gKeyringTimeoutMs.load()), FContext(g_main_context_new())
    {
        // GDBus hands its clean-up (signal subscriptions of the proxies) to
        // the thread's default context: a private one, drained at the end,
        // keeps that away from the application's event loop.
        g_main_context_push_thread_default(FContext);
        if (SessionBusAddress().isEmpty())
            return;
        GError* err = nullptr;
        FConn.P = g_bus_get_sync(G_BUS_TYPE_SESSION, FDog.Cancellable(), &err);
        if (!FConn.P) {
            g_clear_error(&err);
            return;
        }
        g_dbus_connection_set_exit_on_close(FConn.P, FALSE);
        if (g_dbus_connection_is_closed(FConn.P))
            return;
        FService.P = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                              FDog.Cancellable(), &err);
        if (!FService.P)
            g_clear_error(&err);
    }
    ~KeyringSession()
    {
        if (FService.P)
            g_object_unref(FService.P);
        FService.P = nullptr;
        if (FConn.P)
            g_object_unref(FConn.P);
        FConn.P = nullptr;
        for (int i = 0; i < 1000 && g_main_context_iteration(FContext, FALSE); ++i) {}
        g_main_context_pop_thread_default(FContext);
        g_main_context_unref(FContext);
    }
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    SecretService* Service() const { return FService.P; }
    GCancellable* Cancellable() const { return FDog.Cancellable(); }

private:
    Watchdog FDog;
    GMainContext* FContext;
    GUnref<GDBusConnection> FConn;
    GUnref<SecretService> FService;
};

GHashTable* Attributes(const QByteArray& name)
{
    GHashTable* a = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(a, g_strdup("name"), g_strdup(name.constData()));
    return a;
}

enum class KeyState { NoKeyring, Missing, Locked, Found };
struct KeyResult {
    KeyState State = KeyState::NoKeyring;
    QString Value;
};

// Items of name in any collection (secrets loaded for the unlocked ones);
// nullopt when the keyring cannot be reached.
std::optional<GList*> SearchItems(KeyringSession& s, const QByteArray& name, bool load)
{
    if (!s.Service())
        return std::nullopt;
    GHashTable* attrs = Attributes(name);
    GError* err = nullptr;
    const SecretSearchFlags flags = SecretSearchFlags(SECRET_SEARCH_ALL | (load ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList* items = secret_service_search_sync(s.Service(), &kSchema, attrs, flags, s.Cancellable(), &err);
    g_hash_table_unref(attrs);
    if (err) {
        g_clear_error(&err);
        g_list_free_full(items, g_object_unref);
        return std::nullopt;
    }
    return items;
}

KeyResult KeyringLookup(const QByteArray& name)
{
    KeyringSession s;
    const std::optional<GList*> items = SearchItems(s, name, true);
    KeyResult r;
    if (!items)
        return r;
    r.State = KeyState::Missing;
    for (GList* l = *items; l; l = l->next) {
        SecretItem* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            if (r.State == KeyState::Missing)
                r.State = KeyState::Locked;
            continue;
        }
        SecretValue* v = secret_item_get_secret(item);
        if (!v) {
            if (r.State == KeyState::Missing)
                r.State = KeyState::Locked;
            continue;
        }
        gsize len = 0;
        const gchar* data = secret_value_get(v, &len);
        r.Value = QString::fromUtf8(data, qsizetype(len));
        r.State = KeyState::Found;
        secret_value_unref(v);
        break;
    }
    g_list_free_full(*items, g_object_unref);
    return r;
}

bool KeyringStore(const QByteArray& name, const QString& value)
{
    KeyringSession s;
    if (!s.Service())
        return false;
    GError* err = nullptr;
    SecretCollection* coll = secret_collection_for_alias_sync(s.Service(), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, s.Cancellable(), &err);
    g_clear_error(&err);
    if (!coll)
        return false;
    // A locked collection would ask the user to unlock it: not here.
    bool ok = false;
    if (!secret_collection_get_locked(coll)) {
        const QByteArray bytes = value.toUtf8();
        SecretValue* sv = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
        GHashTable* attrs = Attributes(name);
        const QByteArray label = "Velora: " + name;
        SecretItem* item = secret_item_create_sync(coll, &kSchema, attrs, label.constData(), sv,
                                                   SECRET_ITEM_CREATE_REPLACE, s.Cancellable(), &err);
        g_hash_table_unref(attrs);
        secret_value_unref(sv);
        ok = item != nullptr;
        if (item)
            g_object_unref(item);
        g_clear_error(&err);
    }
    g_object_unref(coll);
    return ok;
}

// True when no readable copy is left (locked copies make it false).
bool KeyringRemove(const QByteArray& name)
{
    KeyringSession s;
    const std::optional<GList*> items = SearchItems(s, name, false);
    if (!items)
        return true; // no keyring: nothing there to remove
    bool all = true;
    for (GList* l = *items; l; l = l->next) {
        SecretItem* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            all = false;
            continue;
        }
        GError* err = nullptr;
        if (!secret_item_delete_sync(item, s.Cancellable(), &err))
            all = false;
        g_clear_error(&err);
    }
    g_list_free_full(*items, g_object_unref);
    return all;
}

/* ---------------- the fallback file ---------------- */

constexpr qint64 kMaxFileSize = 1024 * 1024;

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

QString SecretDir()
{
    return ConfigDir() + QStringLiteral("/secrets");
}

// The folder exists as a real folder of ours with mode 0700.
bool EnsureDir()
{
    if (!QDir().mkpath(ConfigDir()))
        return false;
    const QByteArray dir = QFile::encodeName(SecretDir());
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        return false;
    return true;
}

// The secrets of the file; an unreadable or damaged file reads as none.
QJsonObject ReadFile()
{
    const QByteArray path = QFile::encodeName(SecretFilePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize) {
        data.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);
    }
    ::close(fd);
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object().value(QStringLiteral("secrets")).toObject();
}

bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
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

bool WriteFile(const QJsonObject& secrets)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), QStringLiteral("velora-secrets 1"));
    root.insert(QStringLiteral("secrets"), secrets);
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    const QByteArray target = QFile::encodeName(SecretFilePath());
    const QByteArray tmp = target + ".tmp";
    ::unlink(tmp.constData()); // a left-over of a killed writer (we hold the lock)
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.constData(), target.constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    const int dfd = ::open(QFile::encodeName(SecretDir()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

class FileLock {
public:
    FileLock()
    {
        const QByteArray path = QFile::encodeName(SecretDir() + QStringLiteral("/secrets.lock"));
        FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    ~FileLock()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Locked() const { return FFd >= 0; }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int FFd = -1;
};

// Applies change to the file's secrets under the lock; writes when changed.
template <class F> bool UpdateFile(F change)
{
    if (!EnsureDir())
        return false;
    FileLock lock;
    if (!lock.Locked())
        return false;
    QJsonObject secrets = ReadFile();
    if (!change(secrets))
        return true;
    return WriteFile(secrets);
}

std::optional<QString> FileLookup(const QString& name)
{
    const QJsonValue v = ReadFile().value(name);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

bool FileStore(const QString& name, const QString& value)
{
    return UpdateFile([&](QJsonObject& s) {
        if (s.value(name) == QJsonValue(value))
            return false;
        s.insert(name, value);
        return true;
    });
}

bool FileRemove(const QString& name)
{
    if (!QFileInfo::exists(SecretFilePath()))
        return true;
    return UpdateFile([&](QJsonObject& s) {
        if (!s.contains(name))
            return false;
        s.remove(name);
        return true;
    });
}

/* ---------------- the desktop service ---------------- */

class DesktopSecrets : public ISecretService {
public:
    TSecretLookup Lookup(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const KeyResult k = KeyringLookup(name.toUtf8());
        // The file holds a copy only while it is newer than the keyring's:
        // storing into the keyring removes it.
        if (const std::optional<QString> f = FileLookup(name))
            return {TSecretState::Found, *f};
        if (k.State == KeyState::Found)
            return {TSecretState::Found, k.Value};
        if (k.State == KeyState::Locked)
            return {TSecretState::Unreadable, {}};
        return {};
    }

    TSecretPlace Store(const QString& name, const QString& value) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const QByteArray key = name.toUtf8();
        if (KeyringStore(key, value)) {
            FileRemove(name);
            return TSecretPlace::Keyring;
        }
        if (FileStore(name, value)) {
            KeyringRemove(key);
            return TSecretPlace::File;
        }
        return TSecretPlace::None;
    }

    bool Remove(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const bool k = KeyringRemove(name.toUtf8());
        const bool f = FileRemove(name);
        return k && f;
    }

private:
    std::mutex FMutex;
};

DesktopSecrets& Desktop()
{
    static DesktopSecrets s;
    return s;
}

} // namespace

ISecretService& Secrets()
{
    ISecretService* s = gService.load();
    return s ? *s : Desktop();
}

void SetSecretService(ISecretService* service)
{
    gService.store(service);
}

QString SecretFilePath()
{
    return SecretDir() + QStringLiteral("/secrets.json");
}

void SetKeyringTimeoutMs(int ms)
{
    gKeyringTimeoutMs.store(ms > 0 ? ms : 4000);
}
