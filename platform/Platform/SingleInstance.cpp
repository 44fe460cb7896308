#include "Platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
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
#include <sys/un.h>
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
    if ((::mkdir(own.constData(), 0700) == 0 || errno == EEXIST) && SafeOwnFolder(own)) return QFile::decodeName(own);
    // Someone else took that name (a folder, link or file of theirs): a
    // folder in our own cache folder, which nobody else can make.
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.isEmpty() || !cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty()) return QString();
        cache = home + "/.cache";
    }
    ::mkdir(cache.constData(), 0700);
    const QByteArray fallback = cache + "/velora-run";
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return QString();
    return SafeOwnFolder(fallback) ? QFile::decodeName(fallback) : QString();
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
    if (!OpenSocket()) {
        Close();
        return false;
    }
    return true;
}

bool TSingleInstanceServer::OpenSocket()
{
    CloseSocket(false);
    const QByteArray path = QFile::encodeName(FPath);
    sockaddr_un addr{};
    if (size_t(path.size()) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "Single instance: socket path too long: %s\n", path.constData());
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // We hold the lock: any socket file there is left over from a crash.
    ::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 64) != 0) {
        std::fprintf(stderr, "Single instance: cannot listen on %s: %s\n", path.constData(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    struct stat st{};
    FListenFd = fd;
    FSocketIno = ::lstat(path.constData(), &st) == 0 ? st.st_ino : 0;
    FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSingleInstanceServer::Accept);
    return true;
}

void TSingleInstanceServer::CloseSocket(bool RemoveFile)
{
    delete FNotifier;
    FNotifier = nullptr;
    if (FRetry) FRetry->stop();
    if (FListenFd >= 0) {
        ::close(FListenFd);
        FListenFd = -1;
        // Only our own socket file is removed, never one that replaced it.
        struct stat st{};
        const QByteArray path = QFile::encodeName(FPath);
        if (RemoveFile && ::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == FSocketIno)
            ::unlink(path.constData());
    }
}

void TSingleInstanceServer::Close()
{
    CloseSocket(true);
    if (FLockFd >= 0) {
        ::close(FLockFd);  // releases the lock
        FLockFd = -1;
    }
}

bool TSingleInstanceServer::IsListening() const { return FListenFd >= 0 && FLockFd >= 0; }

void TSingleInstanceServer::Accept()
{
    for (;;) {
        if (FListenFd < 0) return;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors or memory: the connection waits in the queue;
            // the socket stays and is tried again shortly (no busy loop meanwhile).
            ++AcceptErrors;
            if (AcceptErrors == 1 || AcceptErrors % 1000 == 0)
                std::fprintf(stderr, "Single instance: cannot accept a connection: %s\n", std::strerror(errno));
            PauseAccepting();
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ExpectedUid) {
            ++Refused;
            ::close(fd);
            continue;
        }
        auto* sock = new QLocalSocket(this);
        if (!sock->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete sock;
            continue;
        }
        Serve(sock);
    }
}

void TSingleInstanceServer::PauseAccepting()
{
    if (FNotifier) FNotifier->setEnabled(false);
    if (!FRetry) {
        FRetry = new QTimer(this);
        FRetry->setSingleShot(true);
        connect(FRetry, &QTimer::timeout, this, [this] {
            if (FLockFd < 0) return;
            // A socket file removed or replaced meanwhile is made again.
            struct stat st{};
            const QByteArray path = QFile::encodeName(FPath);
            if (::lstat(path.constData(), &st) != 0 || st.st_ino != FSocketIno) {
                if (!OpenSocket()) {
                    FRetry->start(1000);
                    return;
                }
            }
            if (FNotifier) FNotifier->setEnabled(true);
            Accept();
        });
    }
    FRetry->start(100);
}

void TSingleInstanceServer::Serve(QLocalSocket* Sock)
{
    auto reader = std::make_shared<THandOffReader>();
    // Set once the answer went out: what the message brings, run when the
    // peer acknowledges it (empty: nothing to run).
    auto pending = std::make_shared<std::optional<std::function<void()>>>();
    // The peer sent bytes after its message (kHandOffAcking): it acknowledges
    // the answer. A previous build's peer sends none; it reads the answer and
    // closes, and has it taken as that build's first instance did.
    auto spoke = std::make_shared<bool>(false);
    auto* timer = new QTimer(Sock);
    timer->setSingleShot(true);
    // Decides an answered message once: taken when the peer's acknowledgement
    // came, else dropped. The socket goes afterwards.
    auto decide = [this, Sock, pending](bool Acked) {
        if (!pending->has_value()) return;
        const std::function<void()> taken = std::move(**pending);
        pending->reset();
        Sock->abort();
        Sock->deleteLater();
        if (!Acked) {
            ++Unheard;
            return;
        }
        // From the event loop, never inside the socket's signal: what the
        // message brings may show a box.
        QMetaObject::invokeMethod(this, [this, taken] {
            ++Heard;
            try {
                if (taken) taken();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Single instance: message handler failed: %s\n", e.what());
            }
        }, Qt::QueuedConnection);
    };
    // One byte after the answer: the acknowledgement or not; nothing yet for
    // the peer's kHandOffAcking that came late.
    auto judge = [spoke](char c) -> std::optional<bool> {
        const bool first = !*spoke;
        *spoke = true;
        if (first && c == kHandOffAcking) return std::nullopt;
        return c == kHandOffAck;
    };
    // The acknowledgement among the bytes read into the socket's buffer.
    auto acknowledged = [Sock, judge]() -> std::optional<bool> {
        char c = 0;
        while (Sock->bytesAvailable() > 0 && Sock->getChar(&c))
            if (const std::optional<bool> acked = judge(c)) return acked;
        return std::nullopt;
    };
    connect(timer, &QTimer::timeout, Sock, [Sock, pending, decide, judge, acknowledged] {
        if (!pending->has_value()) {
            Sock->abort();  // counted as dropped when it disconnects
            Sock->deleteLater();
            return;
        }
        // The peer is past its answer's time: no byte of it is taken from
        // now on (its acknowledgement fails there), and one that came first
        // is still read. Either both sides count the hand-off or neither.
        const int fd = int(Sock->socketDescriptor());
        ::shutdown(fd, SHUT_RD);
        std::optional<bool> acked = acknowledged();
        char c = 0;
        while (!acked && ::recv(fd, &c, 1, MSG_DONTWAIT) == 1) acked = judge(c);
        decide(acked.value_or(false));
    });
    timer->start(kHandOffTimeoutMs);
    connect(Sock, &QLocalSocket::disconnected, Sock, [this, Sock, reader, pending, decide, spoke, acknowledged] {
        if (pending->has_value()) {
            const std::optional<bool> acked = acknowledged();
            decide(acked.value_or(!*spoke));
            return;
        }
        if (reader->State() != THandOffReader::Done) ++Dropped;
        Sock->deleteLater();
    });
    auto readSome = [this, Sock, reader, timer, pending, decide, spoke, acknowledged] {
        if (pending->has_value()) {
            if (const std::optional<bool> acked = acknowledged()) decide(*acked);
            return;
        }
        if (reader->State() != THandOffReader::NeedMore) {
            // Bytes after the message are no acknowledgement until it is answered.
            if (!Sock->readAll().isEmpty()) *spoke = true;
            return;
        }
        char buf[4096];
        while (reader->State() == THandOffReader::NeedMore) {
            const qint64 n = Sock->read(buf, sizeof buf);
            if (n <= 0) break;
            qsizetype used = 0;
            reader->Feed(buf, n, &used);
            if (used < n) *spoke = true;
        }
        if (reader->State() == THandOffReader::Bad) {
            timer->stop();
            Sock->abort();
            return;
        }
        if (reader->State() != THandOffReader::Done) return;
        timer->stop();
        // The handler may run a nested event loop (a box): the client may
        // give up and its socket be freed meanwhile. It runs from the event
        // loop, never inside the socket's own signal (whose caller would go on
        // with a freed socket), and the socket is used again only through a guard.
        QPointer<QLocalSocket> guard(Sock);
        QMetaObject::invokeMethod(this, [this, guard, timer, pending, spoke, msg = reader->Message()]() mutable {
            if (OnMessage) {
                const auto handler = OnMessage;
                try {
                    handler(msg);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "Single instance: message handler failed: %s\n", e.what());
                }
            }
            if (!guard) {
                ++Unheard;
                return;
            }
            // The answer, and that we take it once acknowledged, in one write.
            const qint32 r = msg.Result;
            char answer[5];
            for (int i = 0; i < 4; ++i) answer[i] = char((quint32(r) >> (8 * i)) & 0xFF);
            answer[4] = kHandOffAcking;
            if (!guard->readAll().isEmpty()) *spoke = true;  // what came before the answer is no acknowledgement
            if (guard->write(answer, 5) != 5 || !guard->flush()) {
                ++Unheard;
                guard->abort();
                return;
            }
            // Taken once the peer acknowledges the answer it read; a peer
            // that gave up closes its socket or stays silent instead.
            *pending = msg.Taken;
            timer->start(kHandOffTimeoutMs);
        }, Qt::QueuedConnection);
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
    s.write(EncodeHandOff(Tag, Text) + kHandOffAcking);
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return std::nullopt;
    QByteArray answer;
    while (answer.size() < 4) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
        answer.append(s.read(4 - answer.size()));
    }
    const auto* u = reinterpret_cast<const uchar*>(answer.constData());
    const qint32 result = qint32(quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24));
    // A first instance of this build follows its answer with kHandOffAcking
    // in the same write; a previous build's closes right after the answer,
    // which it took when the answer went out. The answer read decides,
    // whatever the time: the byte or the close follows it at once.
    const int follow = int(std::max<qint64>(deadline.remainingTime(), kHandOffTimeoutMs));
    while (s.bytesAvailable() == 0 && s.state() == QLocalSocket::ConnectedState)
        if (!s.waitForReadyRead(follow)) break;
    char next = 0;
    if (s.bytesAvailable() == 0) {
        if (s.state() == QLocalSocket::ConnectedState) return std::nullopt;
        return result;
    }
    if (!s.getChar(&next) || next != kHandOffAcking) return std::nullopt;
    // The answer counts once the first instance has our acknowledgement in
    // its socket: it reads it before it gives up on us, or refuses it (the
    // send fails) once it did.
    const char ack = kHandOffAck;
    if (::send(int(s.socketDescriptor()), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return std::nullopt;
    return result;
}
