#include <gtest/gtest.h>

#include "Platform/Secrets.h"
#include "support/EnvGuard.h"
#include "support/TempUserDirs.h"
#include "support/TestKeyring.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

int ModeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kName = QStringLiteral("Test/Secret");

} // namespace

// Without a session bus the file keeps the secret: 0600 in a 0700 folder.
TEST(SecretStore, FileWithoutSessionBus)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    struct Case {
        const char* what;
        QString value;
    };
    const Case cases[] = {
        {"plain ASCII key", QStringLiteral("sk-abc123")},
        {"non-ASCII key", QStringLiteral("ключ-鍵-\u00e9\u00df")},
        {"quotes and backslashes", QStringLiteral("a\"b\\c\nd")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Secrets().Store(kName, c.value), TSecretPlace::File) << c.what;
        const TSecretLookup got = Secrets().Lookup(kName);
        EXPECT_TRUE(got.State == TSecretState::Found && got.Value == c.value) << c.what;
        EXPECT_EQ(ModeOf(SecretFilePath()), 0600) << c.what;
        EXPECT_EQ(ModeOf(QFileInfo(SecretFilePath()).path()), 0700) << c.what;
        EXPECT_FALSE(QFile::exists(SecretFilePath() + QStringLiteral(".tmp"))) << c.what;
    }
    EXPECT_TRUE(Secrets().Remove(kName));
    EXPECT_EQ(Secrets().Lookup(kName).State, TSecretState::Missing);
}

// Files and folders with wider rights or of the wrong kind.
TEST(SecretStore, FileHardening)
{
    struct Case {
        const char* what;
        int dirMode;        // mode the folder had before the store
        bool symlinkFolder; // the folder is a symbolic link elsewhere
        TSecretPlace expected;
    };
    const Case cases[] = {
        {"a folder left 0755 is narrowed to 0700", 0755, false, TSecretPlace::File},
        {"a folder that is a symbolic link is refused", 0700, true, TSecretPlace::None},
    };
    for (const Case& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        const QString dir = QFileInfo(SecretFilePath()).path();
        QDir().mkpath(QFileInfo(dir).path());
        if (c.symlinkFolder) {
            QDir().mkpath(dirs.Home() + QStringLiteral("/elsewhere"));
            QFile::link(dirs.Home() + QStringLiteral("/elsewhere"), dir);
        } else {
            QDir().mkpath(dir);
            ::chmod(QFile::encodeName(dir).constData(), mode_t(c.dirMode));
        }
        EXPECT_EQ(Secrets().Store(kName, QStringLiteral("v")), c.expected) << c.what;
        if (c.expected == TSecretPlace::File)
            EXPECT_EQ(ModeOf(dir), 0700) << c.what;
        else
            EXPECT_FALSE(QFile::exists(dirs.Home() + QStringLiteral("/elsewhere/secrets.json"))) << c.what;
    }
}

// A damaged file reads as no secret and is replaced by the next store.
TEST(SecretStore, DamagedFile)
{
    const QByteArray bodies[] = {
        "",                                  // empty
        "{\"secrets\":",                     // truncated
        "[1,2,3]",                           // array root
        "{\"secrets\":{\"Test/Secret\":7}}", // a number, not a text
    };
    for (const QByteArray& body : bodies) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_EQ(Secrets().Store(QStringLiteral("other"), QStringLiteral("x")), TSecretPlace::File);
        QFile f(SecretFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
        f.close();
        EXPECT_EQ(Secrets().Lookup(kName).State, TSecretState::Missing) << body.constData();
        EXPECT_EQ(Secrets().Store(kName, QStringLiteral("new")), TSecretPlace::File) << body.constData();
        EXPECT_EQ(Secrets().Lookup(kName).Value, QStringLiteral("new")) << body.constData();
    }
}

// An unlocked keyring on a private bus takes the secret; no file is written.
TEST(SecretStore, KeyringTakesSecret)
{
    TempUserDirs dirs;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString values[] = {QStringLiteral("first-key"), QStringLiteral("zweiter-Schlüssel")};
    for (const QString& v : values) {
        EXPECT_EQ(Secrets().Store(kName, v), TSecretPlace::Keyring) << v.toStdString();
        const TSecretLookup got = Secrets().Lookup(kName);
        EXPECT_TRUE(got.State == TSecretState::Found && got.Value == v) << v.toStdString();
        EXPECT_EQ(keyring.ItemCount(), 1) << v.toStdString();
        EXPECT_FALSE(FileBytes(SecretFilePath()).contains(v.toUtf8())) << v.toStdString();
    }
    EXPECT_TRUE(Secrets().Remove(kName));
    EXPECT_EQ(Secrets().Lookup(kName).State, TSecretState::Missing);
    EXPECT_EQ(keyring.ItemCount(), 0);
}

// A locked keyring answers at once: the secret is unreadable, a new store
// goes to the file, and the look-up then finds the file's newer copy.
TEST(SecretStore, LockedKeyring)
{
    TempUserDirs dirs;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    ASSERT_EQ(Secrets().Store(kName, QStringLiteral("in-keyring")), TSecretPlace::Keyring);
    ASSERT_TRUE(keyring.Lock());
    QElapsedTimer t;
    t.start();
    const TSecretLookup locked = Secrets().Lookup(kName);
    EXPECT_EQ(locked.State, TSecretState::Unreadable);
    EXPECT_TRUE(locked.Value.isEmpty());
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(Secrets().Store(kName, QStringLiteral("newer")), TSecretPlace::File);
    EXPECT_EQ(Secrets().Lookup(kName).Value, QStringLiteral("newer"));
    EXPECT_EQ(keyring.ItemCount(), 1); // the locked copy stays
}

// A session bus address that leads nowhere falls back to the file quickly.
TEST(SecretStore, DeadBusAddress)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dirs.Home() + "/no-bus"));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Secrets().Store(kName, QStringLiteral("v")), TSecretPlace::File);
    EXPECT_EQ(Secrets().Lookup(kName).Value, QStringLiteral("v"));
    EXPECT_LT(t.elapsed(), 3000);
}
