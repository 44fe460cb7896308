#pragma once
// A private session bus (dbus-daemon) with a gnome-keyring-daemon on it,
// unlocked with a test password, for tests of the secret store. While the
// object lives, DBUS_SESSION_BUS_ADDRESS points at that bus; the keyring's
// files live in the caller's XDG data folder (use TempUserDirs first).
// Both daemons are started and ended by their own PIDs.
//
//   TempUserDirs dirs;
//   TestKeyring keyring;
//   ASSERT_TRUE(keyring.Running()) << keyring.Failure();
//   keyring.Lock();

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestKeyring {
public:
    TestKeyring();
    ~TestKeyring();
    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;

    bool Running() const { return FRunning; }
    QString Failure() const { return FFailure; }
    QByteArray Address() const { return FAddress; }

    // Locks every collection (as a screen lock would); true on success.
    bool Lock();
    // Number of items of the default ("login") collection, -1 on failure.
    int ItemCount();

private:
    QString Call(const QStringList& args, bool* ok);

    QTemporaryDir FConfigDir;
    std::unique_ptr<QProcess> FBus;
    std::unique_ptr<QProcess> FKeyring;
    QByteArray FAddress;
    QByteArray FOldAddress;
    bool FHadAddress = false;
    bool FRunning = false;
    QString FFailure;
};
