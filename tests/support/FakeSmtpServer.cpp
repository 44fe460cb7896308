/*
 * Starts the fake mail server. It first makes two self-signed certificates with the openssl tool
 * in a temporary folder. It then runs the Python script under python3 with that folder, the
 * certificate and the options, and reads the two port numbers from the first line the script
 * prints. A failure at any step leaves FPort at zero and the reason in FFailure, so Running() is
 * false. Received mail is read back from files the script writes under mail/.
 */
#include "support/FakeSmtpServer.h"
#include "support/EventLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

namespace {

bool MakeCert(const QString& Cert, const QString& Key, QString& Failure)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), Key, QStringLiteral("-out"), Cert, QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    if (!p.waitForFinished(kEventLimitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Failure = QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

QString ReadText(const QString& Path)
{
    QFile f(Path);
    // A missing or unreadable file gives an empty string, not a failure.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

FakeSmtpServer::FakeSmtpServer() : FakeSmtpServer(Options{}) {}

FakeSmtpServer::FakeSmtpServer(const Options& Opt)
{
    if (!FDir.isValid()) {
        FFailure = QStringLiteral("no temporary folder");
        return;
    }
    // The second pair belongs to an unrelated key, so a client that trusts only other.pem must
    // reject the server.
    if (!MakeCert(FDir.filePath(QStringLiteral("cert.pem")), FDir.filePath(QStringLiteral("key.pem")), FFailure) ||
        !MakeCert(FDir.filePath(QStringLiteral("other.pem")), FDir.filePath(QStringLiteral("otherkey.pem")), FFailure))
        return;
    QDir().mkpath(FDir.filePath(QStringLiteral("mail")));
    QStringList args{QStringLiteral(VELORA_TEST_SUPPORT "/FakeSmtpServer.py"),
                     QStringLiteral("--dir"), FDir.filePath(QStringLiteral("mail")),
                     QStringLiteral("--cert"), FDir.filePath(QStringLiteral("cert.pem")),
                     QStringLiteral("--key"), FDir.filePath(QStringLiteral("key.pem"))};
    if (!Opt.Refuse.isEmpty()) args << QStringLiteral("--refuse") << Opt.Refuse;
    if (!Opt.RefuseText.isEmpty()) args << QStringLiteral("--refuse-text") << Opt.RefuseText;
    if (!Opt.Password.isEmpty()) args << QStringLiteral("--password") << Opt.Password;
    if (Opt.NoStartTls) args << QStringLiteral("--no-starttls");
    // Debian's interpreter, which sees Debian's aiosmtpd, before any other on the path.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) python = QStringLiteral("python3");
    // Once the process starts, its stdin stays open, and the destructor relies on that to stop it.
    FProc.start(python, args);
    if (!FProc.waitForStarted(kEventLimitMs)) {
        FFailure = QStringLiteral("python3 did not start: ") + FProc.errorString();
        return;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads until a whole line arrives, the time limit passes or the process exits, polling in 200
    // ms steps.
    while (!out.contains('\n') && t.elapsed() < kEventLimitMs && FProc.state() == QProcess::Running) {
        FProc.waitForReadyRead(200);
        out += FProc.readAllStandardOutput();
    }
    // The line must be "PORTS <plain> <implicit>"; for example, "PORTS 40123 40124" gives FPort
    // 40123 and FImplicitPort 40124.
    const QList<QByteArray> f = out.trimmed().split(' ');
    if (f.size() != 3 || f[0] != "PORTS") {
        FFailure = QStringLiteral("fake SMTP server did not start: ") + QString::fromLocal8Bit(out) +
                   QString::fromLocal8Bit(FProc.readAllStandardError());
        return;
    }
    FPort = f[1].toInt();
    FImplicitPort = f[2].toInt();
}

FakeSmtpServer::~FakeSmtpServer()
{
    if (FProc.state() != QProcess::NotRunning) {
        // If the script is still running three seconds after stdin closes, it is killed.
        FProc.closeWriteChannel();  // stdin closes: the server ends
        if (!FProc.waitForFinished(3000)) {
            FProc.kill();
            FProc.waitForFinished(3000);
        }
    }
}

QString FakeSmtpServer::CertFile() const { return FDir.filePath(QStringLiteral("cert.pem")); }
QString FakeSmtpServer::OtherCertFile() const { return FDir.filePath(QStringLiteral("other.pem")); }

QList<QJsonObject> FakeSmtpServer::Messages() const
{
    QList<QJsonObject> list;
    // The files are numbered from 1, and the first missing number ends the list, so msg-1 and
    // msg-3 without msg-2 yield one message.
    for (int n = 1;; ++n) {
        QFile f(FDir.filePath(QStringLiteral("mail/msg-%1.json").arg(n)));
        if (!f.open(QIODevice::ReadOnly)) break;
        list << QJsonDocument::fromJson(f.readAll()).object();
    }
    return list;
}

QList<QJsonObject> FakeSmtpServer::WaitMessages(int Count, int TimeoutMs) const
{
    QElapsedTimer t;
    t.start();
    QList<QJsonObject> list = Messages();
    // Polls every 20 ms; on timeout it returns what has arrived, which may be fewer than Count.
    while (list.size() < Count && t.elapsed() < TimeoutMs) {
        QThread::msleep(20);
        list = Messages();
    }
    return list;
}

QString FakeSmtpServer::ClearText() const { return ReadText(FDir.filePath(QStringLiteral("mail/clear.log"))); }

QStringList FakeSmtpServer::AuthLog() const
{
    // Empty lines are dropped, so a missing log gives an empty list.
    return ReadText(FDir.filePath(QStringLiteral("mail/auth.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
