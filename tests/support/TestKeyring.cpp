/*
 * Starts a private dbus-daemon from a generated config, points DBUS_SESSION_BUS_ADDRESS at it,
 * then starts gnome-keyring-daemon on that bus, feeds it an unlock password on stdin and polls the
 * Secret Service until the default alias resolves to the login collection. Each failing step
 * records a message in FFailure and returns early, leaving FRunning false. The destructor stops
 * whatever did start, keyring before bus, and restores the environment. Lock and ItemCount run
 * dbus-send through Call against the private address, so they depend on the constructor having
 * read one.
 */
#include "support/TestKeyring.h"
#include "support/EventLimit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Object path of the login collection; readiness is judged by the default alias naming it, and
// Lock and ItemCount address it directly.
const char* const kLogin = "/org/freedesktop/secrets/collection/login";

// Asks the process to end, escalates to a kill after three seconds, then resets the pointer so a
// second Stop on the same member returns at once.
void Stop(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    p.reset();
}

} // namespace

TestKeyring::TestKeyring()
{
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString gkd = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    // Both programs are looked up on PATH; without either, nothing is started and Running() stays
    // false.
    if (dbus.isEmpty() || gkd.isEmpty()) {
        FFailure = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh)");
        return;
    }
    // A bus without service activation: nothing but our daemon can own the
    // keyring's name.
    const QString config = FConfigDir.filePath(QStringLiteral("bus.conf"));
    {
        QFile f(config);
        if (!FConfigDir.isValid() || !f.open(QIODevice::WriteOnly)) {
            FFailure = QStringLiteral("cannot write the bus configuration");
            return;
        }
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    }
    FBus = std::make_unique<QProcess>();
    FBus->setProcessChannelMode(QProcess::SeparateChannels);
    // With --print-address=1 the daemon writes its address as one line on stdout, which the loop
    // below waits for.
    FBus->start(dbus, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    QElapsedTimer t;
    t.start();
    // Gives up when a line is ready, the time limit passes or the daemon has exited, so a daemon
    // that dies at start fails fast instead of waiting the full limit.
    while (!FBus->canReadLine() && t.elapsed() < kEventLimitMs && FBus->state() != QProcess::NotRunning)
        FBus->waitForReadyRead(200);
    FAddress = FBus->readLine().trimmed();
    if (FAddress.isEmpty()) {
        FFailure = QStringLiteral("the private session bus did not start: ") + QString::fromLocal8Bit(FBus->readAllStandardError());
        Stop(FBus);
        return;
    }
    // The old value and whether it existed are saved before overwriting, so the destructor can
    // either restore it or unset it.
    FHadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    FOldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress);

    FKeyring = std::make_unique<QProcess>();
    FKeyring->start(gkd, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                          QStringLiteral("--components=secrets")});
    if (!FKeyring->waitForStarted(kEventLimitMs)) {
        FFailure = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    // No event loop runs here: push the password through before closing.
    FKeyring->write("velora-test-password");
    FKeyring->waitForBytesWritten(5000);
    FKeyring->closeWriteChannel();
    // Ready once the default alias names the login collection.
    t.restart();
    // Polls every 100 ms while the daemon still runs; a daemon that exits ends the loop early with
    // its stderr in the failure text.
    while (t.elapsed() < kEventLimitMs && FKeyring->state() == QProcess::Running) {
        bool ok = false;
        const QString out = Call({QStringLiteral("/org/freedesktop/secrets"),
                                  QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
                                  QStringLiteral("string:default")}, &ok);
        if (ok && out.contains(QLatin1String(kLogin))) {
            FRunning = true;
            return;
        }
        QThread::msleep(100);
    }
    FFailure = QStringLiteral("gnome-keyring-daemon did not publish its login collection: ")
               + QString::fromLocal8Bit(FKeyring->readAllStandardError());
}

TestKeyring::~TestKeyring()
{
    Stop(FKeyring);
    Stop(FBus);
    // A non-empty address means the environment was changed, even if the keyring step later
    // failed, so it is put back only then.
    if (!FAddress.isEmpty()) {
        if (FHadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", FOldAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// Runs dbus-send synchronously against the private bus, addressed to the secrets service. ok is
// true only when it finished within ten seconds with exit code 0; its stdout is returned either
// way.
QString TestKeyring::Call(const QStringList& args, bool* ok)
{
    QProcess p;
    QStringList all{QStringLiteral("--bus=") + QString::fromLatin1(FAddress), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.secrets")};
    all += args;
    p.start(QStringLiteral("dbus-send"), all);
    const bool done = p.waitForFinished(10000);
    *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Sends Service.Lock with an array holding just the login collection's path; the reply text is not
// examined.
bool TestKeyring::Lock()
{
    bool ok = false;
    Call({QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
          QStringLiteral("array:objpath:") + QLatin1String(kLogin)}, &ok);
    return ok;
}

int TestKeyring::ItemCount()
{
    bool ok = false;
    const QString out = Call({QLatin1String(kLogin), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                              QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Items")},
                             &ok);
    // dbus-send prints each path of the Items array as an "object path" line, so counting them
    // gives the item count; an empty collection gives 0.
    return ok ? int(out.count(QStringLiteral("object path"))) : -1;
}
