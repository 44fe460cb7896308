/*
 * Runs a small HTTP/1.1 server on an IPv4 loopback address for tests. The constructor binds and
 * listens, then starts an acceptor thread that gives each accepted connection its own worker
 * thread. Each worker reads one request, records it, finds its handler by full target and then by
 * path, and writes the answer before closing. Routes, recorded requests, per-path counters, the
 * worker list and the Stopping flag are all guarded by one mutex. The destructor sets Stopping and
 * wakes any sleeping worker, then joins the acceptor before the workers; every poll and wait in
 * the workers checks Stopping, so they end soon after.
 */
#include "support/LocalHttpServer.h"

#include <QHash>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A request head of more than 64 KiB without its blank line is refused, and so is a declared body
// of more than 16 MiB.
constexpr int kMaxHead = 64 * 1024;
constexpr int kMaxBody = 16 * 1024 * 1024;

QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Any status not listed gets this text when the answer sends a reason and names none of its
    // own.
    default: return "Unknown";
    }
}

// Sends all of data, looping over partial sends; false on any error other than EINTR.
bool SendAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // MSG_NOSIGNAL makes a write to a client that has gone fail with an error instead of
        // raising SIGPIPE in the test process.
        const ssize_t n = ::send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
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

} // namespace

// Returns the value of the first header whose name matches case-insensitively, or an empty array
// when there is none.
QByteArray LocalHttpServer::Request::Header(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

struct LocalHttpServer::Impl {
    int ListenFd = -1;
    quint16 Port = 0;
    QByteArray Host;
    std::thread Acceptor;
    mutable std::mutex Lock;
    std::condition_variable StopCv;
    bool Stopping = false;
    std::vector<std::thread> Workers;
    QHash<QString, Handler> Routes;
    QList<Request> Seen;
    QHash<QString, int> Closed; // by path: clients gone during HoldMs
    QHash<QString, int> Started; // by path: answers whose body has begun

    // Waits up to ms for the client to close; true when it did.
    bool HoldUntilClosed(int fd, int ms)
    {
        // Polls in 50 ms steps so that a stopping server ends the hold within about 50 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !IsStopping()) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            const int pr = ::poll(&p, 1, 50);
            // A failed poll counts as the client being gone.
            if (pr < 0 && errno != EINTR)
                return true;
            if (pr <= 0)
                continue;
            if (p.revents & (POLLHUP | POLLERR | POLLRDHUP))
                return true;
            char c;
            // A peek that reads 0 bytes means the client shut down its side; bytes still pending
            // do not count as a close.
            if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                return true;
        }
        return false;
    }

    // Sleeps up to ms; false when the server stops meanwhile.
    bool Wait(int ms)
    {
        std::unique_lock<std::mutex> g(Lock);
        // The predicate is checked first, so once the server is stopping this returns false at
        // once without sleeping.
        return !StopCv.wait_for(g, std::chrono::milliseconds(ms), [this] { return Stopping; });
    }

    bool IsStopping() const
    {
        std::lock_guard<std::mutex> g(Lock);
        return Stopping;
    }

    // Reads until the head is complete and then the announced body.
    bool ReadRequest(int fd, Request& req)
    {
        QByteArray buf;
        qsizetype headEnd = -1;
        qsizetype need = -1;
        char chunk[8192];
        for (;;) {
            if (headEnd < 0) {
                // The head is parsed only once: after the blank line is found, headEnd stays set
                // and later passes only wait for the body.
                headEnd = buf.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    // Splitting on '\n' and trimming each line also drops the '\r' of each CRLF.
                    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    // The request line needs at least a method and a target; the HTTP version is
                    // not checked.
                    if (first.size() < 2)
                        return false;
                    req.Method = first[0];
                    req.Target = first[1];
                    const qsizetype q = req.Target.indexOf('?');
                    req.Path = q >= 0 ? req.Target.left(q) : req.Target;
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const QByteArray l = lines[i].trimmed();
                        const qsizetype c = l.indexOf(':');
                        // Lines without a colon, or starting with one, are skipped.
                        if (c > 0)
                            req.Headers.append({l.left(c).trimmed(), l.mid(c + 1).trimmed()});
                    }
                    // A missing or non-numeric Content-Length reads as 0, so such a request has no
                    // body.
                    const qsizetype len = req.Header("Content-Length").toLongLong();
                    if (len < 0 || len > kMaxBody)
                        return false;
                    // For example, a head ending at offset 100 with Content-Length 10 gives need
                    // 114, and the body is bytes 104 to 113; any bytes past need are ignored.
                    need = headEnd + 4 + len;
                } else if (buf.size() > kMaxHead) {
                    return false;
                }
            }
            if (headEnd >= 0 && buf.size() >= need) {
                req.Body = buf.mid(headEnd + 4, need - headEnd - 4);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            // The 100 ms poll lets a stopping server end a read that is waiting on a silent
            // client.
            const int pr = ::poll(&p, 1, 100);
            if (pr < 0 && errno != EINTR)
                return false;
            if (IsStopping())
                return false;
            if (pr <= 0)
                continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // A client that closes or fails before the request is complete leaves it unrecorded,
            // so it counts in neither Requests nor Hits.
            if (n <= 0)
                return false;
            buf.append(chunk, n);
        }
    }

    void Serve(int fd)
    {
        Request req;
        if (ReadRequest(fd, req)) {
            Handler h;
            {
                std::lock_guard<std::mutex> g(Lock);
                Seen.append(req);
                // The full target with its query is tried first: "/a?x=1" uses the route "/a?x=1"
                // when one exists, and "/a" otherwise.
                h = Routes.value(QString::fromUtf8(req.Target));
                if (!h)
                    h = Routes.value(QString::fromUtf8(req.Path));
            }
            Response a;
            if (h) {
                // The handler runs outside the lock, so it may call the server's own locking
                // methods such as Hits without deadlocking.
                a = h(req);
            } else {
                a.Status = 404;
                a.Body = "Not Found";
                a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
            }
            // When the client leaves during the hold, the path is counted in Closed and nothing is
            // answered; when the hold runs out, the answer is sent as usual.
            if (a.HoldMs > 0 && HoldUntilClosed(fd, a.HoldMs)) {
                std::lock_guard<std::mutex> g(Lock);
                ++Closed[QString::fromUtf8(req.Path)];
                a.DropConnection = true;
            }
            // A server that stops during DelayMs sends no answer.
            if (!a.DropConnection && (a.DelayMs <= 0 || Wait(a.DelayMs))) {
                QByteArray head = "HTTP/1.1 " + QByteArray::number(a.Status);
                if (a.SendReason)
                    head += ' ' + (a.Reason.isEmpty() ? ReasonOf(a.Status) : a.Reason);
                head += "\r\n";
                for (const auto& hd : a.Headers)
                    head += hd.first + ": " + hd.second + "\r\n";
                // The declared length covers Body plus FillBytes, and it is declared for HEAD too,
                // although HEAD gets no body.
                if (!a.NoLength)
                    head += "Content-Length: " + QByteArray::number(a.Body.size() + a.FillBytes) + "\r\n";
                // Every answer closes the connection, so each request gets its own connection and
                // worker.
                head += "Connection: close\r\n\r\n";
                const bool headOnly = req.Method == "HEAD";
                const QString path = QString::fromUtf8(req.Path);
                bool started = false;
                // Counts the answer once its first body bytes are out.
                const auto sent = [&](bool Ok, qint64 BodyBytes) {
                    if (Ok && BodyBytes > 0 && !started) {
                        started = true;
                        std::lock_guard<std::mutex> g(Lock);
                        ++Started[path];
                    }
                    return Ok;
                };
                // Dripping sends the head, then each byte of Body and then of the fill after
                // waiting DripMs; a 4004-byte body at 1000 ms takes about 4004 s unless the client
                // leaves or the server stops.
                if (a.DripMs > 0) {
                    bool open = SendAll(fd, head) && !headOnly;
                    for (qint64 i = 0; open && i < a.Body.size() + a.FillBytes; ++i)
                        open = Wait(a.DripMs) && sent(SendAll(fd, i < a.Body.size() ? a.Body.mid(i, 1) : QByteArray(1, a.Fill)), 1);
                    // The fill has already gone out byte by byte, so zeroing it keeps the block
                    // step below from sending it again.
                    a.FillBytes = 0;
                } else if (a.BodyDelayMs > 0) {
                    if (SendAll(fd, head) && Wait(a.BodyDelayMs) && !headOnly)
                        sent(SendAll(fd, a.Body), a.Body.size());
                } else {
                    sent(SendAll(fd, headOnly ? head : head + a.Body), headOnly ? 0 : a.Body.size());
                }
                // The fill goes out in 64 KiB blocks, with only the last one cut short; 300 MiB is
                // exactly 4800 blocks. It stops once the server stops or a send fails because the
                // client has gone.
                if (!headOnly && a.FillBytes > 0) {
                    const QByteArray block(65536, a.Fill);
                    for (qint64 left = a.FillBytes; left > 0 && !IsStopping();) {
                        const qint64 n = qMin<qint64>(left, block.size());
                        if (!sent(SendAll(fd, n == block.size() ? block : block.left(n)), n))
                            break;
                        left -= n;
                    }
                }
            }
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    void AcceptLoop()
    {
        for (;;) {
            pollfd p{ListenFd, POLLIN, 0};
            const int pr = ::poll(&p, 1, 100);
            if (IsStopping())
                return;
            if (pr <= 0)
                continue;
            // A failed accept is ignored and the loop polls again.
            const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> g(Lock);
            // Workers are only added here and are joined only by the destructor, so finished
            // threads stay in the list until then.
            Workers.emplace_back([this, fd] { Serve(fd); });
        }
    }
};

LocalHttpServer::LocalHttpServer() : LocalHttpServer(0) {}

// Port 0 lets the kernel choose a free port, which the constructor reads back with getsockname.
LocalHttpServer::LocalHttpServer(quint16 Port) : LocalHttpServer(Port, "127.0.0.1") {}

LocalHttpServer::LocalHttpServer(quint16 Port, const char* Address) : d(std::make_unique<Impl>())
{
    d->Host = Address;
    // A proxy from the environment must not catch requests to this server.
    for (const char* var : {"no_proxy", "NO_PROXY"}) {
        QByteArray v = qgetenv(var);
        if (!v.contains("127.0.0.1"))
            qputenv(var, v.isEmpty() ? QByteArray("127.0.0.1,localhost") : v + ",127.0.0.1,localhost");
    }
    d->ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->ListenFd < 0)
        throw std::runtime_error("LocalHttpServer: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Address must be a dotted IPv4 address; a host name throws.
    if (::inet_pton(AF_INET, Address, &addr.sin_addr) != 1)
        throw std::runtime_error("LocalHttpServer: not an IPv4 address");
    addr.sin_port = htons(Port);
    socklen_t len = sizeof addr;
    // A fixed port can be taken again at once after an earlier run.
    const int reuse = 1;
    if (Port != 0)
        ::setsockopt(d->ListenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(d->ListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(d->ListenFd, 64) != 0
        || ::getsockname(d->ListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(d->ListenFd);
        throw std::runtime_error("LocalHttpServer: cannot listen on " + d->Host.toStdString());
    }
    d->Port = ntohs(addr.sin_port);
    // The acceptor starts last, once the listening socket and the port are ready.
    d->Acceptor = std::thread([this] { d->AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard<std::mutex> g(d->Lock);
        d->Stopping = true;
    }
    // This wakes workers sleeping in Wait so that they end now instead of after their delay.
    d->StopCv.notify_all();
    d->Acceptor.join();
    ::close(d->ListenFd);
    // No new workers after the acceptor ended.
    for (std::thread& t : d->Workers)
        t.join();
}

quint16 LocalHttpServer::Port() const { return d->Port; }

QString LocalHttpServer::BaseUrl() const
{
    // The URL uses the bound address, not a host name.
    return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(d->Host)).arg(d->Port);
}

QString LocalHttpServer::Url(const QString& path) const { return BaseUrl() + path; }

void LocalHttpServer::SetHandler(const QString& path, Handler handler)
{
    std::lock_guard<std::mutex> g(d->Lock);
    d->Routes.insert(path, std::move(handler));
}

void LocalHttpServer::Set(const QString& path, const Response& response)
{
    // The handler holds a copy of response and gives the same answer to every request for the
    // path.
    SetHandler(path, [response](const Request&) { return response; });
}

void LocalHttpServer::SetOk(const QString& path, const QByteArray& body, const QByteArray& contentType)
{
    Response r;
    r.Body = body;
    r.Headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    Set(path, r);
}

void LocalHttpServer::SetHtml(const QString& path, const QByteArray& html)
{
    SetOk(path, html, "text/html; charset=utf-8");
}

void LocalHttpServer::SetStatus(const QString& path, int status, const QByteArray& body)
{
    Response r;
    r.Status = status;
    r.Body = body;
    Set(path, r);
}

// The answer has only the status and a Location header, with an empty body.
void LocalHttpServer::SetRedirect(const QString& path, const QString& location, int status)
{
    Response r;
    r.Status = status;
    r.Headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    Set(path, r);
}

void LocalHttpServer::SetSlow(const QString& path, int delayMs, const QByteArray& body)
{
    Response r;
    r.Body = body;
    r.DelayMs = delayMs;
    Set(path, r);
}

void LocalHttpServer::Remove(const QString& path)
{
    std::lock_guard<std::mutex> g(d->Lock);
    // Later requests for the path get the built-in 404 unless another route matches.
    d->Routes.remove(path);
}

QList<LocalHttpServer::Request> LocalHttpServer::Requests() const
{
    std::lock_guard<std::mutex> g(d->Lock);
    // Returns a copy of the requests read in full, in the order their reads ended.
    return d->Seen;
}

int LocalHttpServer::Hits(const QString& path) const
{
    std::lock_guard<std::mutex> g(d->Lock);
    int n = 0;
    for (const Request& r : d->Seen)
        n += QString::fromUtf8(r.Path) == path ? 1 : 0;
    return n;
}

int LocalHttpServer::ClosedEarly(const QString& path) const
{
    std::lock_guard<std::mutex> g(d->Lock);
    // Gives 0 for a path that was never counted.
    return d->Closed.value(path);
}

int LocalHttpServer::BodiesStarted(const QString& path) const
{
    std::lock_guard<std::mutex> g(d->Lock);
    return d->Started.value(path);
}
