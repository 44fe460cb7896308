// The logind client against a private message bus that carries a stand-in
// for logind, so the calls go over real D-Bus without reaching the machine's
// own session manager.
#include <gtest/gtest.h>

#include "Platform/SessionPower.h"
#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

namespace {

// Exports its public slots under the login1 Manager interface. Each call is recorded in Calls, and
// each Can* question replies with the current Answer. The slots run on the bus thread while the
// test reads Calls and sets Answer from the main thread, so Lock guards both.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString Answer = QStringLiteral("yes");
    QStringList Calls;
    QMutex Lock;

    void SetAnswer(const QString& a)
    {
        QMutexLocker l(&Lock);
        Answer = a;
    }

public slots:
    QString CanSuspend() { return Note(QStringLiteral("CanSuspend")); }
    QString CanPowerOff() { return Note(QStringLiteral("CanPowerOff")); }
    QString CanReboot() { return Note(QStringLiteral("CanReboot")); }
    // The interactive flag is recorded as "true" or "false", which lets the test check that the
    // client passed it through unchanged.
    void Suspend(bool interactive) { Note(QStringLiteral("Suspend ") + Flag(interactive)); }
    void PowerOff(bool interactive) { Note(QStringLiteral("PowerOff ") + Flag(interactive)); }
    void Reboot(bool interactive) { Note(QStringLiteral("Reboot ") + Flag(interactive)); }

private:
    static QString Flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    // Appending the call and reading Answer happen under one lock, so each reply matches the
    // answer that was set before that call.
    QString Note(const QString& call)
    {
        QMutexLocker l(&Lock);
        Calls.append(call);
        return Answer;
    }
};

// A private dbus-daemon and, on a thread of its own, the stand-in that owns
// the name org.freedesktop.login1 on it.
class PrivateBus {
public:
    // If dbus-daemon is missing or prints no address within 5 s, the constructor returns with
    // Address empty, and the test treats that as a skip.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        // --print-address=1 writes the bus address to standard output, which the next lines read
        // as the first line.
        FDaemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!FDaemon.waitForReadyRead(5000)) return;
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
        // The thread starts before Fake moves onto it. The lambda then runs on that thread, so the
        // named connection and the exported object both live there.
        FThread.start();
        Fake.moveToThread(&FThread);
        QSemaphore ready;
        // The semaphore keeps the constructor waiting until registration has finished, so
        // Registered is final before any test reads it.
        QMetaObject::invokeMethod(&Fake, [this, &ready] {
            QDBusConnection c = QDBusConnection::connectToBus(Address, QStringLiteral("fake-login1"));
            Registered = c.registerObject(QStringLiteral("/org/freedesktop/login1"), &Fake, QDBusConnection::ExportAllSlots) &&
                         c.registerService(QStringLiteral("org.freedesktop.login1"));
            ready.release();
        });
        ready.acquire();
    }
    // FThread runs only if the constructor got past reading the address. The disconnect runs on
    // the fake's own thread as a blocking queued call, and Fake moves back to the main thread
    // before the thread stops, because Fake is a member destroyed on the main thread after this
    // body.
    ~PrivateBus()
    {
        if (FThread.isRunning()) {
            QMetaObject::invokeMethod(&Fake, [this] {
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
                Fake.moveToThread(QCoreApplication::instance()->thread());
            }, Qt::BlockingQueuedConnection);
            FThread.quit();
            FThread.wait();
        }
        // The daemon is killed last, after the fake's connection has closed.
        FDaemon.kill();
        FDaemon.waitForFinished();
    }

    // Empty when no daemon could be started.
    QString Address;
    bool Registered = false;
    FakeLogin1 Fake;

private:
    QProcess FDaemon;
    QThread FThread;
};

}  // namespace

TEST(SessionPower, LogindCallsOverDBus)
{
    PrivateBus bus;
    if (bus.Address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus.Registered);
    auto logind = MakeLogindService(bus.Address);

    // Can returns each answer string unchanged. "PowerOff" is not a question, so Can returns an
    // empty string without sending anything; that is why the final Calls list has no entry for it.
    struct Case { const char* answer; const char* method; QString expect; } asks[] = {
        {"yes", "CanPowerOff", QStringLiteral("yes")},
        {"challenge", "CanReboot", QStringLiteral("challenge")},
        {"na", "CanSuspend", QStringLiteral("na")},
        {"yes", "PowerOff", QString()},   // not a question: never sent
    };
    for (const Case& c : asks) {
        bus.Fake.SetAnswer(QLatin1String(c.answer));
        EXPECT_EQ(logind->Can(QLatin1String(c.method)), c.expect) << c.method;
    }
    // Requests reach the fake with their interactive flag. "Hibernate" is refused by the client
    // and never sent.
    EXPECT_TRUE(logind->Request(QStringLiteral("Suspend"), false));
    EXPECT_TRUE(logind->Request(QStringLiteral("Reboot"), true));
    EXPECT_FALSE(logind->Request(QStringLiteral("Hibernate"), false));  // not one we send
    // Taken before reading Calls, because the fake's thread writes to it.
    QMutexLocker l(&bus.Fake.Lock);
    EXPECT_EQ(bus.Fake.Calls, (QStringList{QStringLiteral("CanPowerOff"), QStringLiteral("CanReboot"),
                                           QStringLiteral("CanSuspend"), QStringLiteral("Suspend false"),
                                           QStringLiteral("Reboot true")}));
}

// Two unreachable cases: a running bus on which nobody owns the logind name, and an address with
// no socket behind it. In both, Can returns an empty string and Request returns false.
TEST(SessionPower, UnreachableLogindAnswersNothing)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess empty;  // a bus where nobody owns the logind name
    empty.start(daemon,
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(empty.waitForReadyRead(kEventLimitMs));
    auto logind = MakeLogindService(QString::fromUtf8(empty.readLine()).trimmed(), 2000);
    EXPECT_EQ(logind->Can(QStringLiteral("CanPowerOff")), QString());
    EXPECT_FALSE(logind->Request(QStringLiteral("PowerOff"), false));
    auto nowhere = MakeLogindService(QStringLiteral("unix:path=/nonexistent/bus"), 2000);
    EXPECT_EQ(nowhere->Can(QStringLiteral("CanReboot")), QString());
    EXPECT_FALSE(nowhere->Request(QStringLiteral("Reboot"), false));
    // The bare daemon is stopped here because no guard object owns it.
    empty.kill();
    empty.waitForFinished();
}

#include "SessionPowerTest.moc"
#include "support/EventLimit.h"
