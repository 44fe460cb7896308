/*
 * Starts Xvfb, reads the display number it writes to its standard output (-displayfd 1), then
 * splits the screen into monitors by running xrandr against that display. Start calls Stop first,
 * so a restart never leaves an earlier process running. Any failure stops the server again and
 * returns the reason as text, with empty meaning success. AddMonitor and DeleteMonitor build
 * xrandr arguments and run them through Xrandr, which points DISPLAY at this server.
 */
#include "support/TestXServer.h"
#include "support/EventLimit.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

QList<TestXServer::Monitor> TestXServer::DefaultMonitors()
{
    // The x offsets 0, 1920 and 3840 put each monitor at the previous one's right edge. The widths
    // add up to 5760 and the tallest is 1440, which matches ScreenSize.
    return {{QStringLiteral("VelA"), QRect(0, 0, 1920, 1080)},
            {QStringLiteral("VelB"), QRect(1920, 0, 1920, 1440)},
            {QStringLiteral("VelC"), QRect(3840, 0, 1920, 1200)}};
}

QString TestXServer::Start(QSize screen, const QList<Monitor>& monitors)
{
    Stop();
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // Depth 24, so the default size gives "5760x1440x24".
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    FProcess->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), geometry});
    if (!FProcess->waitForStarted(kEventLimitMs)) {
        FProcess.reset();
        return QStringLiteral("Xvfb could not be started (is it installed?)");
    }
    QByteArray number;
    QElapsedTimer t;
    t.start();
    // Reads until the newline that ends the number, until the process exits or until the limit
    // passes; the 100 ms waits keep the state checked.
    while (!number.contains('\n') && t.elapsed() < kEventLimitMs) {
        if (FProcess->state() != QProcess::Running)
            break;
        FProcess->waitForReadyRead(100);
        number += FProcess->readAllStandardOutput();
    }
    if (number.trimmed().isEmpty()) {
        const QString err = QString::fromLocal8Bit(FProcess->readAllStandardError());
        Stop();
        return QStringLiteral("Xvfb gave no display number: ") + err;
    }
    // For example, "5\n" becomes ":5".
    FDisplay = ':' + number.trimmed();
    for (int i = 0; i < monitors.size(); ++i) {
        // Only the first monitor takes the screen's output and the primary flag.
        const QString err = AddMonitor(monitors[i], i == 0 ? QStringLiteral("screen") : QStringLiteral("none"), i == 0);
        if (!err.isEmpty()) {
            Stop();
            return err;
        }
    }
    return QString();
}

void TestXServer::Stop()
{
    // An adopted display has no process, so Stop only clears its name. Otherwise it terminates
    // first and kills only after 5 s.
    if (FProcess && !FDisplay.isEmpty() && FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(5000)) {
            FProcess->kill();
            FProcess->waitForFinished(2000);
        }
    }
    FProcess.reset();
    FDisplay.clear();
}

QString TestXServer::Xrandr(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(FDisplay));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xrandr"), args);
    if (!p.waitForFinished(kEventLimitMs))
        return QStringLiteral("xrandr did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("xrandr failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

QString TestXServer::AddMonitor(const Monitor& m, const QString& output, bool primary)
{
    // Geometry "w/mmw x h/mmh + x + y" at 96 dots an inch.
    const auto mm = [](int px) { return qMax(1, qRound(px * 25.4 / 96.0)); };
    const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                 .arg(m.Geometry.width())
                                 .arg(mm(m.Geometry.width()))
                                 .arg(m.Geometry.height())
                                 .arg(mm(m.Geometry.height()))
                                 .arg(m.Geometry.x())
                                 .arg(m.Geometry.y());
    // A leading "*" makes the monitor primary.
    return Xrandr({QStringLiteral("--setmonitor"), (primary ? QStringLiteral("*") : QString()) + m.Name, geometry, output});
}

QString TestXServer::DeleteMonitor(const QString& name)
{
    return Xrandr({QStringLiteral("--delmonitor"), name});
}

TestXServer& TestXServer::Shared()
{
    static TestXServer server;
    // Adopts only while nothing runs, so the name of a started server is kept.
    if (!server.Running()) {
        const QByteArray given = qgetenv("VELORA_TEST_DISPLAY");
        if (!given.isEmpty())
            server.FDisplay = given;
    }
    return server;
}
