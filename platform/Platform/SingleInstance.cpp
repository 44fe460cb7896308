#include "Platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

/* ------------------------------------------------------------- the reader */

THandOffReader::TState THandOffReader::Feed(const char* Bytes, qsizetype Size, qsizetype* Consumed)
{
    qsizetype used = 0;
    while (FState == NeedMore && used < Size) {
        const qsizetype take = std::min(FNeed - FBuf.size(), Size - used);
        FBuf.append(Bytes + used, take);
        used += take;
        if (FBuf.size() < FNeed) break;
        const auto* u = reinterpret_cast<const uchar*>(FBuf.constData());
        switch (FStage) {
        case 0: {
            const int len = u[0] | (u[1] << 8);
            if (len < 1 || len > kHandOffMaxTag) { FState = Bad; break; }
            FStage = 1;
            FNeed = len;
            break;
        }
        case 1:
            FMsg.Tag = QString::fromUtf8(FBuf);
            FStage = 2;
            FNeed = 4;
            break;
        case 2: {
            const quint32 len = quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
            if (len > quint32(kHandOffMaxData) || (len & 1)) { FState = Bad; break; }
            if (len == 0) { FState = Done; break; }
            FStage = 3;
            FNeed = qsizetype(len);
            break;
        }
        case 3:
            FMsg.Data = FBuf;
            FState = Done;
            break;
        }
        FBuf.clear();
    }
    if (Consumed) *Consumed = used;
    return FState;
}

QByteArray EncodeHandOff(const QString& Tag, const QString& Text)
{
    const QByteArray tag = Tag.toUtf8();
    QByteArray out;
    out.reserve(6 + tag.size() + Text.size() * 2);
    out.append(char(tag.size() & 0xFF)).append(char((tag.size() >> 8) & 0xFF));
    out.append(tag);
    const quint32 len = quint32(Text.size()) * 2;
    for (int i = 0; i < 4; ++i) out.append(char((len >> (8 * i)) & 0xFF));
    for (const QChar c : Text) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

QString DecodeHandOffText(const QByteArray& Data)
{
    QString text;
    text.reserve(Data.size() / 2);
    const auto* u = reinterpret_cast<const uchar*>(Data.constData());
    for (qsizetype i = 0; i + 1 < Data.size(); i += 2) text.append(QChar(char16_t(u[i] | (u[i + 1] << 8))));
    return text;
}

/* ----------------------------------------------------------- the folders */

namespace {

// A real folder of ours that nobody else can enter.
bool SafeOwnFolder(const QByteArray& path)
{
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString SafeNamePart(const QString& s)
{
    QString out;
    for (const QChar c : s)
        out.append(c.isLetterOrNumber() && c.unicode() < 128 ? c : (c == u'.' || c == u'-' ? c : QChar(u'_')));
    return out;
}

QString DisplayPart()
{
    QString d = qEnvironmentVariable("DISPLAY");
    if (d.isEmpty()) d = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (d.isEmpty()) d = QStringLiteral("nodisplay");
    return SafeNamePart(d);
}

}  // namespace

QString SingleInstanceFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && SafeOwnFolder(runtime)) return QFile::decodeName(runtime);
    const QByteArray own = QFile::encodeName(QDir::tempPath() + QStringLiteral("/velora-%1").arg(::geteuid()));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return QString();
    return SafeOwnFolder(own) ? QFile::decodeName(own) : QString();
}

QString SingleInstanceSocketPath(const QString& Name)
{
    const QString folder = SingleInstanceFolder();
    if (folder.isEmpty()) return QString();
    QString name = SafeNamePart(Name);
    // sun_path holds 108 bytes.
    if (folder.toUtf8().size() + name.size() + DisplayPart().size() > 80)
        name = QString::fromLatin1(QCryptographicHash::hash(Name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return folder + QLatin1Char('/') + name + QLatin1Char('-') + DisplayPart() + QStringLiteral(".sock");
}

namespace {

int OpenLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

/* ------------------------------------------------------------ the server */

TSingleInstanceServer::TSingleInstanceServer(const QString& Name, QObject* Parent)
    : QObject(Parent), ExpectedUid(::geteuid()), FName(Name)
{
}

TSingleInstanceServer::~TSingleInstanceServer() { Close(); }

bool TSingleInstanceServer::Listen()
{
    if (IsListening()) return true;
    FPath = SingleInstanceSocketPath(FName);
    if (FPath.isEmpty()) return false;
    FLockPath = FPath + QStringLiteral(".lock");
    FLockFd = OpenLockFile(FLockPath);
    if (FLockFd < 0) return false;
    if (::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(FLockFd);
        FLockFd = -1;
        return false;
    }
    // We hold the lock: any socket file there is left over from a crash.
    QLocalServer::removeServer(FPath);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FPath)) {
        std::fprintf(stderr, "Single instance: cannot listen on %s: %s\n", qPrintable(FPath),
                     qPrintable(FServer->errorString()));
        Close();
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstanceServer::Accept);
    return true;
}

void TSingleInstanceServer::Close()
{
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
        QLocalServer::removeServer(FPath);
    }
    if (FLockFd >= 0) {
        ::close(FLockFd);  // releases the lock
        FLockFd = -1;
    }
}

bool TSingleInstanceServer::IsListening() const { return FServer && FServer->isListening(); }

void TSingleInstanceServer::Accept()
{
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* sock = FServer->nextPendingConnection();
        if (!sock) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(int(sock->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ExpectedUid) {
            ++Refused;
            sock->abort();
            sock->deleteLater();
            continue;
        }
        Serve(sock);
    }
}

void TSingleInstanceServer::Serve(QLocalSocket* Sock)
{
    auto reader = std::make_shared<THandOffReader>();
    auto* timer = new QTimer(Sock);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, Sock, [Sock] {
        Sock->abort();  // counted as dropped when it disconnects
        Sock->deleteLater();
    });
    timer->start(kHandOffTimeoutMs);
    connect(Sock, &QLocalSocket::disconnected, Sock, [this, Sock, reader] {
        if (reader->State() != THandOffReader::Done) ++Dropped;
        Sock->deleteLater();
    });
    auto readSome = [this, Sock, reader, timer] {
        if (reader->State() != THandOffReader::NeedMore) {
            Sock->readAll();  // bytes after the message are ignored
            return;
        }
        char buf[4096];
        while (reader->State() == THandOffReader::NeedMore) {
            const qint64 n = Sock->read(buf, sizeof buf);
            if (n <= 0) break;
            reader->Feed(buf, n);
        }
        if (reader->State() == THandOffReader::Bad) {
            timer->stop();
            Sock->abort();
            return;
        }
        if (reader->State() != THandOffReader::Done) return;
        timer->stop();
        THandOffMessage msg = reader->Message();
        if (OnMessage) {
            try {
                OnMessage(msg);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Single instance: message handler failed: %s\n", e.what());
            }
        }
        const qint32 r = msg.Result;
        char answer[4];
        for (int i = 0; i < 4; ++i) answer[i] = char((quint32(r) >> (8 * i)) & 0xFF);
        Sock->write(answer, 4);
        Sock->flush();
        Sock->disconnectFromServer();
    };
    connect(Sock, &QLocalSocket::readyRead, Sock, readSome);
    if (Sock->bytesAvailable() > 0) readSome();
}

/* ------------------------------------------------------------ the client */

bool SingleInstanceConnects(const QString& Name)
{
    const QString path = SingleInstanceSocketPath(Name);
    if (path.isEmpty()) return false;
    QLocalSocket s;
    s.connectToServer(path);
    const bool ok = s.waitForConnected(1000);
    s.abort();
    return ok;
}

bool SingleInstanceLockHeld(const QString& Name)
{
    const QString path = SingleInstanceSocketPath(Name);
    if (path.isEmpty()) return false;
    const int fd = OpenLockFile(path + QStringLiteral(".lock"));
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::optional<int> SendHandOff(const QString& Name, const QString& Tag, const QString& Text, int TimeoutMs)
{
    const QString path = SingleInstanceSocketPath(Name);
    if (path.isEmpty()) return std::nullopt;
    QDeadlineTimer deadline(TimeoutMs);
    QLocalSocket s;
    for (;;) {
        s.connectToServer(path);
        if (s.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) break;
        s.abort();
        // The first instance may be between taking the lock and listening.
        if (deadline.hasExpired() || !SingleInstanceLockHeld(Name)) return std::nullopt;
        QThread::msleep(50);
    }
    const QByteArray msg = EncodeHandOff(Tag, Text);
    s.write(msg);
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return std::nullopt;
    QByteArray answer;
    while (answer.size() < 4) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
        answer.append(s.read(4 - answer.size()));
    }
    const auto* u = reinterpret_cast<const uchar*>(answer.constData());
    return qint32(quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24));
}
