/*
 * Stores named secrets in the Secret Service keyring through libsecret, loaded on first use, with
 * a JSON file under the config folder as the fallback. Each keyring function builds its own
 * KeyringSession, which holds a bus connection, a private GLib main context and a Watchdog that
 * cancels pending calls after gKeyringTimeoutMs. On the file side, a FileLock on a separate lock
 * file orders writers. ReadFile parses the file, and WriteFile replaces it through a temporary
 * file and rename. DesktopSecrets combines both stores under one mutex, and Secrets() returns it
 * unless SetSecretService installed another service.
 */
#include "Platform/Secrets.h"
#include "Platform/LateLibrary.h"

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
#include <memory>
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

// libsecret's and GLib's functions, from libsecret opened at the first
// keyring exchange (Platform/LateLibrary.h): a program that never asks for a
// secret does not load it, nor GIO. Without it only the file serves.
#define VELORA_SECRET_FUNCTIONS(X) \
    X(g_bus_get_sync) \
    X(g_cancellable_cancel) \
    X(g_cancellable_new) \
    X(g_clear_error) \
    X(g_dbus_connection_is_closed) \
    X(g_dbus_connection_set_exit_on_close) \
    X(g_free) \
    X(g_hash_table_insert) \
    X(g_hash_table_new_full) \
    X(g_hash_table_unref) \
    X(g_list_free_full) \
    X(g_main_context_iteration) \
    X(g_main_context_new) \
    X(g_main_context_pop_thread_default) \
    X(g_main_context_push_thread_default) \
    X(g_main_context_unref) \
    X(g_object_unref) \
    X(g_str_equal) \
    X(g_str_hash) \
    X(g_strdup) \
    X(secret_collection_for_alias_sync) \
    X(secret_collection_get_locked) \
    X(secret_item_create_sync) \
    X(secret_item_delete_sync) \
    X(secret_item_get_locked) \
    X(secret_item_get_secret) \
    X(secret_service_get_type) \
    X(secret_service_open_sync) \
    X(secret_service_search_sync) \
    X(secret_value_get) \
    X(secret_value_new) \
    X(secret_value_unref)
// Declares one null function pointer per listed name, typed by decltype of the library's own
// declaration, inside namespace gl so calls read gl::name.
#define VELORA_POINTER(Name) decltype(&::Name) Name = nullptr;
namespace gl {
VELORA_SECRET_FUNCTIONS(VELORA_POINTER)
}  // namespace gl
#undef VELORA_POINTER

bool KeyringLibraryLoaded()
{
    // The lambda runs once, with the thread-safe initialization of a function-local static; its
    // result, loaded or not, holds for the rest of the process.
    static const bool loaded = [] {
        TLateLibrary lib({"libsecret-1.so.0"});
#define VELORA_BIND(Name) lib.Bind(gl::Name, #Name);
        VELORA_SECRET_FUNCTIONS(VELORA_BIND)
#undef VELORA_BIND
        return lib.Loaded();
    }();
    return loaded;
}

// Read when each KeyringSession starts, so SetKeyringTimeoutMs affects only sessions created
// afterwards.
std::atomic<int> gKeyringTimeoutMs{4000};
// Not owned; null selects the built-in DesktopSecrets.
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
    // The mutex, condition variable and FDone are constructed before the body starts the thread
    // that uses them.
    explicit Watchdog(int ms) : FCancel(gl::g_cancellable_new())
    {
        FThread = std::thread([this, ms] {
            std::unique_lock<std::mutex> lock(FMutex);
            // wait_for with a predicate returns false only when the time runs out with FDone still
            // false. Example: with 4000 ms, a keyring call still blocked after four seconds sees
            // its cancellable cancelled.
            if (!FCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FDone; }))
                gl::g_cancellable_cancel(FCancel);
        });
    }
    // FDone is set under the mutex before notifying, so the thread leaves without cancelling. The
    // join must come before the unref, because the thread may still use FCancel.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FCond.notify_all();
        FThread.join();
        gl::g_object_unref(FCancel);
    }
    GCancellable* Cancellable() const { return FCancel; }

private:
    GCancellable* FCancel;
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FDone = false;
    std::thread FThread;
};

// Holds one GObject reference and drops it on destruction; KeyringSession releases and clears P
// itself first to control the order.
template <class T> struct GUnref {
    T* P = nullptr;
    ~GUnref() { if (P) gl::g_object_unref(P); }
};

QByteArray SessionBusAddress()
{
    // The environment's address wins. Otherwise the per-user socket $XDG_RUNTIME_DIR/bus counts
    // only if it exists and is a socket, and an empty result means no session bus.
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
    KeyringSession()
    {
        // Without a bus there is no keyring: the library is not even loaded.
        if (SessionBusAddress().isEmpty() || !KeyringLibraryLoaded())
            return;
        // One watchdog, started here, covers the whole session: connecting, opening the service
        // and every later call given Cancellable() all share one deadline.
        FDog = std::make_unique<Watchdog>(gKeyringTimeoutMs.load());
        // GDBus hands its clean-up (signal subscriptions of the proxies) to
        // the thread's default context: a private one, drained at the end,
        // keeps that away from the application's event loop.
        FContext = gl::g_main_context_new();
        gl::g_main_context_push_thread_default(FContext);
        GError* err = nullptr;
        FConn.P = gl::g_bus_get_sync(G_BUS_TYPE_SESSION, FDog->Cancellable(), &err);
        if (!FConn.P) {
            gl::g_clear_error(&err);
            return;
        }
        gl::g_dbus_connection_set_exit_on_close(FConn.P, FALSE);
        // A connection that is already closed cannot reach the service, so Service() stays null.
        if (gl::g_dbus_connection_is_closed(FConn.P))
            return;
        // On failure FService stays null, which every caller treats the same as having no keyring.
        FService.P = gl::secret_service_open_sync(gl::secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                  FDog->Cancellable(), &err);
        if (!FService.P)
            gl::g_clear_error(&err);
    }
    ~KeyringSession()
    {
        // Without FContext the constructor returned before making any GLib objects past the
        // watchdog, and the unique_ptr ends that.
        if (!FContext)
            return;
        // The service and the connection are released first so that their clean-up is queued on
        // the private context. Up to 1000 non-blocking iterations then drain it before it is
        // popped and freed.
        if (FService.P)
            gl::g_object_unref(FService.P);
        FService.P = nullptr;
        if (FConn.P)
            gl::g_object_unref(FConn.P);
        FConn.P = nullptr;
        for (int i = 0; i < 1000 && gl::g_main_context_iteration(FContext, FALSE); ++i) {}
        gl::g_main_context_pop_thread_default(FContext);
        gl::g_main_context_unref(FContext);
    }
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    SecretService* Service() const { return FService.P; }
    // Null before a watchdog exists, and GLib calls accept a null cancellable.
    GCancellable* Cancellable() const { return FDog ? FDog->Cancellable() : nullptr; }

private:
    std::unique_ptr<Watchdog> FDog;
    GMainContext* FContext = nullptr;
    GUnref<GDBusConnection> FConn;
    GUnref<SecretService> FService;
};

GHashTable* Attributes(const QByteArray& name)
{
    // Keys and values are g_strdup copies that the table frees itself, so the table owns them
    // until g_hash_table_unref.
    GHashTable* a = gl::g_hash_table_new_full(gl::g_str_hash, gl::g_str_equal, gl::g_free, gl::g_free);
    gl::g_hash_table_insert(a, gl::g_strdup("name"), gl::g_strdup(name.constData()));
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
    // SECRET_SEARCH_ALL returns locked items too. With no unlock flag, the search never prompts,
    // and secrets are loaded only for unlocked items.
    const SecretSearchFlags flags = SecretSearchFlags(SECRET_SEARCH_ALL | (load ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList* items = gl::secret_service_search_sync(s.Service(), &kSchema, attrs, flags, s.Cancellable(), &err);
    gl::g_hash_table_unref(attrs);
    // On error the partial list is freed, and nullopt reports an unreachable keyring, the same as
    // having no service.
    if (err) {
        gl::g_clear_error(&err);
        gl::g_list_free_full(items, gl::g_object_unref);
        return std::nullopt;
    }
    return items;
}

KeyResult KeyringLookup(const QByteArray& name)
{
    KeyringSession s;
    const std::optional<GList*> items = SearchItems(s, name, true);
    KeyResult r;
    // Without a reachable keyring, State stays NoKeyring.
    if (!items)
        return r;
    r.State = KeyState::Missing;
    for (GList* l = *items; l; l = l->next) {
        SecretItem* item = static_cast<SecretItem*>(l->data);
        // A locked item, or an unlocked one with no loaded secret, marks the result Locked while
        // the scan continues. The first readable item sets Found and stops the scan; for example,
        // items [locked, readable] give Found with the second item's value.
        if (gl::secret_item_get_locked(item)) {
            if (r.State == KeyState::Missing)
                r.State = KeyState::Locked;
            continue;
        }
        SecretValue* v = gl::secret_item_get_secret(item);
        if (!v) {
            if (r.State == KeyState::Missing)
                r.State = KeyState::Locked;
            continue;
        }
        gsize len = 0;
        const gchar* data = gl::secret_value_get(v, &len);
        // The explicit length means the value need not be NUL-terminated.
        r.Value = QString::fromUtf8(data, qsizetype(len));
        r.State = KeyState::Found;
        gl::secret_value_unref(v);
        break;
    }
    gl::g_list_free_full(*items, gl::g_object_unref);
    return r;
}

bool KeyringStore(const QByteArray& name, const QString& value)
{
    KeyringSession s;
    if (!s.Service())
        return false;
    GError* err = nullptr;
    // Only the default collection is used; a null result covers both an error and a missing
    // default alias.
    SecretCollection* coll = gl::secret_collection_for_alias_sync(s.Service(), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, s.Cancellable(), &err);
    gl::g_clear_error(&err);
    if (!coll)
        return false;
    // A locked collection would ask the user to unlock it: not here.
    bool ok = false;
    if (!gl::secret_collection_get_locked(coll)) {
        const QByteArray bytes = value.toUtf8();
        SecretValue* sv = gl::secret_value_new(bytes.constData(), bytes.size(), "text/plain");
        GHashTable* attrs = Attributes(name);
        const QByteArray label = "Velora: " + name;
        SecretItem* item = gl::secret_item_create_sync(coll, &kSchema, attrs, label.constData(), sv,
                                                   SECRET_ITEM_CREATE_REPLACE, s.Cancellable(), &err);
        gl::g_hash_table_unref(attrs);
        gl::secret_value_unref(sv);
        ok = item != nullptr;
        if (item)
            gl::g_object_unref(item);
        gl::g_clear_error(&err);
    }
    gl::g_object_unref(coll);
    return ok;
}

// True when no readable copy is left (locked copies make it false).
bool KeyringRemove(const QByteArray& name)
{
    KeyringSession s;
    const std::optional<GList*> items = SearchItems(s, name, false);
    if (!items)
        return true; // no keyring: nothing there to remove
    // Locked items cannot be deleted without unlocking, so each one makes the result false while
    // the loop goes on deleting the others.
    bool all = true;
    for (GList* l = *items; l; l = l->next) {
        SecretItem* item = static_cast<SecretItem*>(l->data);
        if (gl::secret_item_get_locked(item)) {
            all = false;
            continue;
        }
        GError* err = nullptr;
        if (!gl::secret_item_delete_sync(item, s.Cancellable(), &err))
            all = false;
        gl::g_clear_error(&err);
    }
    gl::g_list_free_full(*items, gl::g_object_unref);
    return all;
}

/* ---------------- the fallback file ---------------- */

constexpr qint64 kMaxFileSize = 1024 * 1024;

QString ConfigDir()
{
    // A relative XDG_CONFIG_HOME is ignored; HOME, then Qt's home path, supply the .config base
    // instead.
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
    // Parent folders are made with default modes; only the secrets folder itself is created with
    // 0700.
    if (!QDir().mkpath(ConfigDir()))
        return false;
    const QByteArray dir = QFile::encodeName(SecretDir());
    // EEXIST is accepted so that an existing folder gets checked next. lstat does not follow a
    // symlink, so a link, a non-folder or a folder of another user fails.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // A folder of ours with a looser mode is tightened to exactly 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        return false;
    return true;
}

// The secrets of the file; an unreadable or damaged file reads as none.
QJsonObject ReadFile()
{
    const QByteArray path = QFile::encodeName(SecretFilePath());
    // O_NOFOLLOW refuses a symlink at the file's path, and a missing file gives no secrets.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray data;
    // Only a regular file of at most 1 MiB is read; otherwise data stays empty, fails to parse,
    // and yields no secrets.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize) {
        data.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        // read may return less than asked, so the loop continues. It retries on EINTR and stops at
        // end of file or on an error, keeping what it has read so far.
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
    // Damaged JSON or a non-object root gives an empty object, and so does a missing or non-object
    // "secrets" member.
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
    // The temporary file sits in the same folder, so the rename stays on one filesystem and
    // replaces the target in one step.
    const QByteArray tmp = target + ".tmp";
    ::unlink(tmp.constData()); // a left-over of a killed writer (we hold the lock)
    // O_EXCL with O_NOFOLLOW insists on a freshly created file. The fchmod below then sets 0600
    // exactly, whatever the umask removed.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fsync comes before the rename so that the renamed file already holds its data. close is
    // checked because it can report a deferred write error.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // Any failure removes the temporary file and leaves the previous secrets file in place.
    if (!ok || ::rename(tmp.constData(), target.constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored, since the new
    // file is already in place.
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
        // The lock sits on a separate file because the rename replaces secrets.json's inode, and a
        // lock held on the old inode would not exclude the next writer.
        const QByteArray path = QFile::encodeName(SecretDir() + QStringLiteral("/secrets.lock"));
        FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FFd < 0)
            return;
        int rc;
        do {
            // flock blocks until the lock is free and is retried on EINTR; closing the descriptor
            // in the destructor releases the lock.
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
    // The folder must exist before the lock file can be opened inside it.
    if (!EnsureDir())
        return false;
    FileLock lock;
    if (!lock.Locked())
        return false;
    QJsonObject secrets = ReadFile();
    // change returns false when nothing changed, which counts as success without a write.
    if (!change(secrets))
        return true;
    return WriteFile(secrets);
}

std::optional<QString> FileLookup(const QString& name)
{
    // Reads without the lock: rename swaps the whole file, so a reader sees either the old content
    // or the new.
    const QJsonValue v = ReadFile().value(name);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

bool FileStore(const QString& name, const QString& value)
{
    return UpdateFile([&](QJsonObject& s) {
        // Storing the same value again writes nothing.
        if (s.value(name) == QJsonValue(value))
            return false;
        s.insert(name, value);
        return true;
    });
}

bool FileRemove(const QString& name)
{
    // With no file there is nothing to remove, and returning early avoids creating the folder and
    // the lock file.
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
        // The mutex orders calls from this process's threads; other processes are ordered only by
        // the file lock.
        std::lock_guard<std::mutex> lock(FMutex);
        // The keyring is queried even when the file's copy, checked next, ends up deciding the
        // result.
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
        // A keyring store removes any file copy. Otherwise the file takes the value and keyring
        // copies are removed, so Lookup, which prefers the file, returns the latest value.
        // FileRemove's result is not checked.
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
        // Both stores are always tried, even when the keyring removal fails.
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
    // The atomic load lets another thread's SetSecretService take effect without a lock; Desktop()
    // is constructed on first use.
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
    // Zero or a negative value restores the 4000 ms default.
    gKeyringTimeoutMs.store(ms > 0 ? ms : 4000);
}
