#include "Platform/Http.h"
#include "Platform/CodePage.h"
#include "Platform/UrlParts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netdb.h>
#include "Platform/CurlLibrary.h"
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <sys/socket.h>

namespace {

std::atomic<int> gDefaultDeadlineMs{DefaultHttpDeadlineMs};

std::mutex gPublicLock;
QStringList& CountedPublic()
{
    static QStringList list;
    return list;
}

bool CountsAsLocal(const QString& Address)
{
    {
        std::lock_guard<std::mutex> lock(gPublicLock);
        if (CountedPublic().contains(Address))
            return false;
    }
    return IsLocalNetworkAddress(Address);
}

std::mutex gResolveLock;
QStringList& TestHostAddresses()
{
    static QStringList list;
    return list;
}

QStringList TestHostAddressesCopy()
{
    std::lock_guard<std::mutex> lock(gResolveLock);
    return TestHostAddresses();
}

// An address as libcurl reads it (Platform/UrlParts.h): the scheme, the
// host as it is judged (ACE for an international name, lower case, without
// trailing dots, an IPv6 literal without brackets), its zone and the port.
struct TTarget {
    RUrlParts Parts;
    QString Url;
    QString Scheme;  // "http" / "https"
    int Port = 0;
    bool Valid = false;
    QString Name() const { return Parts.Host; }
};

// Url as libcurl reads it; relative to Base when Base is set (a redirect's
// Location).
TTarget ParseTarget(const QString& Url, const QString& Base = QString())
{
    TTarget t;
    const std::optional<RUrlParts> p = Base.isEmpty() ? ReadUrlParts(Url) : ReadUrlParts(Url, Base);
    if (!p)
        return t;
    t.Parts = *p;
    t.Url = p->Url;
    t.Scheme = p->Scheme;
    t.Port = p->Port;
    t.Valid = !p->Host.isEmpty() && (t.Scheme == QLatin1String("http") || t.Scheme == QLatin1String("https"));
    return t;
}

// The address a host name written as a number stands for: "127.1",
// "2130706433", "0x7f.0.0.1" (inet_aton's forms, which the name lookup of
// libcurl and of a proxy take too); empty for a name.
QString NumericAddress(const QString& Name)
{
    if (!QHostAddress(Name).isNull())
        return QHostAddress(Name).toString();
    in_addr a{};
    const QByteArray latin = Name.toLatin1();
    if (Name.isEmpty() || latin.contains(' ') || ::inet_aton(latin.constData(), &a) == 0)
        return {};
    return QHostAddress(ntohl(a.s_addr)).toString();
}

bool IsLocalhostName(const QString& Name)
{
    return Name == QLatin1String("localhost") || Name.endsWith(QLatin1String(".localhost"));
}

// True when Target matches an entry of a no_proxy list: "*" (alone or as
// one entry), a name matching as a domain tail (".example.com" or
// "example.com"), an address with an optional prefix length, any of them
// with ":port" for that port only. Entries part at commas or blanks.
bool NoProxyMatches(const TTarget& Target, const QByteArray& NoProxy)
{
    const QString host = Target.Name();
    const QString hostAddress = NumericAddress(host);
    for (QByteArray token : NoProxy.simplified().replace(' ', ',').split(',')) {
        token = token.trimmed();
        if (token.isEmpty())
            continue;
        if (token == "*")
            return true;
        QString entry = QString::fromLatin1(token).toLower();
        // A port: "name:8080", "[::1]:8080", "10.0.0.1:8080" (an IPv6
        // address without brackets has no port).
        int port = 0;
        if (entry.startsWith(QLatin1Char('['))) {
            const int close = entry.indexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            if (entry.mid(close + 1).startsWith(QLatin1Char(':')))
                port = entry.mid(close + 2).toInt();
            entry = entry.mid(1, close - 1) + entry.mid(entry.indexOf(QLatin1Char('/'), close) >= 0
                                                             ? entry.indexOf(QLatin1Char('/'), close)
                                                             : entry.size());
        } else if (entry.count(QLatin1Char(':')) == 1) {
            const int colon = entry.indexOf(QLatin1Char(':'));
            bool ok = false;
            port = entry.mid(colon + 1).toInt(&ok);
            if (!ok || port <= 0)
                continue;
            entry.truncate(colon);
        }
        if (port > 0 && port != Target.Port)
            continue;
        if (!hostAddress.isEmpty()) {
            const QPair<QHostAddress, int> net = QHostAddress::parseSubnet(entry);
            if (entry.contains(QLatin1Char('/')) && !net.first.isNull() && QHostAddress(hostAddress).isInSubnet(net))
                return true;
            if (NumericAddress(entry) == hostAddress)
                return true;
            continue;
        }
        while (entry.startsWith(QLatin1Char('.')) || entry.startsWith(QLatin1Char('*')))
            entry.remove(0, 1);
        while (entry.endsWith(QLatin1Char('.')))
            entry.chop(1);
        entry = QString::fromLatin1(QUrl::toAce(entry));
        if (entry.isEmpty())
            continue;
        if (host == entry || (host.size() > entry.size() && host.endsWith(QLatin1Char('.') + entry)))
            return true;
    }
    return false;
}

// The proxy a request for Target goes through: the environment's proxy of
// its scheme (all_proxy otherwise) unless no_proxy names it; empty for none.
// libcurl is handed this decision on every transfer, never its own.
QByteArray ProxyFor(const TTarget& Target)
{
    if (!Target.Valid)
        return {};
    const QByteArray scheme = Target.Scheme.toLatin1();
    QByteArray proxy = qgetenv(scheme + "_proxy");
    if (proxy.isEmpty() && scheme != "http")
        proxy = qgetenv(scheme.toUpper() + "_PROXY");
    if (proxy.isEmpty())
        proxy = qgetenv("all_proxy");
    if (proxy.isEmpty())
        proxy = qgetenv("ALL_PROXY");
    proxy = proxy.trimmed();
    if (proxy.isEmpty())
        return {};
    QByteArray noProxy = qgetenv("no_proxy");
    if (noProxy.isEmpty())
        noProxy = qgetenv("NO_PROXY");
    return NoProxyMatches(Target, noProxy) ? QByteArray() : proxy;
}

// getaddrinfo has neither a deadline nor a cancel: it runs on a thread of
// its own, and a wait that Stop ends leaves it to finish alone. At most
// kMaxLookups run at once, and a name being looked up is not asked again,
// so a resolver that hangs holds a few threads, not one per request.
constexpr int kMaxLookups = 8;

struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    QStringList Addresses;
};

std::mutex gLookupsLock;
std::condition_variable gLookupFreed;
int gLookupsRunning = 0;
std::map<QByteArray, std::shared_ptr<TLookup>>& LookupsInFlight()
{
    static std::map<QByteArray, std::shared_ptr<TLookup>> running;
    return running;
}

std::mutex gTestDelayLock;
std::condition_variable gTestDelayChanged;
int gTestResolveDelayMs = 0;

void RunLookup(const QByteArray& Name, const std::shared_ptr<TLookup>& Lookup)
{
    bool released = false;  // a test ended the wait: no lookup
    {
        std::unique_lock<std::mutex> lock(gTestDelayLock);
        const int delay = gTestResolveDelayMs;
        if (delay > 0)
            released = gTestDelayChanged.wait_for(lock, std::chrono::milliseconds(delay),
                                                  [] { return gTestResolveDelayMs == 0; });
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QStringList addresses;
    if (!released && ::getaddrinfo(Name.constData(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a; a = a->ai_next) {
            const QHostAddress address(a->ai_addr);
            if (!address.isNull())
                addresses.append(address.toString());
        }
        ::freeaddrinfo(found);
    }
    {
        std::lock_guard<std::mutex> lock(Lookup->Lock);
        Lookup->Addresses = addresses;
        Lookup->Finished = true;
        Lookup->Done.notify_all();
    }
    std::lock_guard<std::mutex> lock(gLookupsLock);
    const auto it = LookupsInFlight().find(Name);
    if (it != LookupsInFlight().end() && it->second == Lookup)
        LookupsInFlight().erase(it);
    --gLookupsRunning;
    gLookupFreed.notify_all();
}

QStringList ResolveHost(const QString& Host, const std::function<bool()>& Stop, bool* Stopped)
{
    const QByteArray name = Host.toUtf8();
    std::shared_ptr<TLookup> lookup;
    bool start = false;
    {
        std::unique_lock<std::mutex> lock(gLookupsLock);
        for (;;) {
            const auto it = LookupsInFlight().find(name);
            if (it != LookupsInFlight().end()) {
                lookup = it->second;
                break;
            }
            if (gLookupsRunning < kMaxLookups) {
                lookup = std::make_shared<TLookup>();
                LookupsInFlight()[name] = lookup;
                ++gLookupsRunning;
                start = true;
                break;
            }
            if (Stop && Stop()) {
                if (Stopped)
                    *Stopped = true;
                return {};
            }
            gLookupFreed.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    if (start) {
        try {
            std::thread(RunLookup, name, lookup).detach();
        } catch (const std::system_error&) {
            RunLookup(name, lookup);
        }
    }
    std::unique_lock<std::mutex> lock(lookup->Lock);
    while (!lookup->Finished) {
        if (Stop && Stop()) {
            if (Stopped)
                *Stopped = true;
            return {};
        }
        lookup->Done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return lookup->Addresses;
}

// True when the host of Target can be judged without a name lookup: an
// address in any spelling, or localhost.
bool JudgedWithoutLookup(const TTarget& Target)
{
    const QString name = Target.Name();
    return !NumericAddress(name).isEmpty() || IsLocalhostName(name);
}

// The addresses a host name resolves to here: the test's list first (the
// name and port as given), else the system's resolver.
QStringList ResolveName(const QString& Name, int Port, const std::function<bool()>& Stop, bool* Stopped)
{
    const QString port = QString::number(Port);
    for (const QString& entry : TestHostAddressesCopy()) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() < 3 || parts[0].compare(Name, Qt::CaseInsensitive) != 0 || parts[1] != port)
            continue;
        QStringList addresses;
        for (const QString& a : entry.section(QLatin1Char(':'), 2).split(QLatin1Char(',')))
            addresses.append(a.trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')));
        return addresses;
    }
    return ResolveHost(Name, Stop, Stopped);
}

// Which addresses of a name make its host local: any of them (a target a
// public answer may not reach), or every one (an answer that counts as
// local, wherever a proxy connected to).
enum class TLocalBy { AnyAddress, EveryAddress };

// The first local address Target's host stands for (its address in any
// spelling, localhost with or without a trailing dot, or what its name
// resolves to here, looked up without its trailing dots as a hosts file and
// a proxy take it); empty when it names no local address by By or cannot be
// resolved. A name's lookup ends early when Stop says so, and *Stopped
// tells.
QString LocalAddressOfHost(const TTarget& Target, const std::function<bool()>& Stop, bool* Stopped = nullptr,
                           TLocalBy By = TLocalBy::AnyAddress)
{
    const QString name = Target.Name();
    if (name.isEmpty())
        return {};
    const QString numeric = NumericAddress(name);
    if (!numeric.isEmpty())
        return CountsAsLocal(numeric) ? numeric : QString();
    if (IsLocalhostName(name))
        return name;
    // A public name that does not resolve here may still be reached
    // through a proxy, as a browser would.
    QString first;
    for (const QString& address : ResolveName(name, Target.Port, Stop, Stopped)) {
        if (!CountsAsLocal(address)) {
            if (By == TLocalBy::EveryAddress)
                return {};
        } else if (first.isEmpty()) {
            first = address;
            if (By == TLocalBy::AnyAddress)
                break;
        }
    }
    return first;
}

QString RefusedText(const QString& Address)
{
    return QStringLiteral("Refused a redirect from a public address to the local address %1").arg(Address);
}

QString RefusedNamedText(const QString& Address)
{
    return QStringLiteral("Refused the local address %1 named by a public page").arg(Address);
}

struct Transfer {
    const HttpRequest* Req = nullptr;
    HttpResponse* Resp = nullptr;
    CURL* Curl = nullptr;
    QElapsedTimer Clock;
    qint64 LastActivityMs = 0;
    qint64 BodyBytes = 0;  // decoded bytes of the current answer
    qint64 Cap = 0;        // > 0: largest body (decoded bytes)
    bool TimedOut = false;
    bool DeadlinePassed = false;
    bool TooLarge = false;
    bool TooSlow = false;
    qint64 WindowStartMs = -1; // the low-speed window, from the end of a 2xx answer's head
    qint64 WindowBytes = 0;
    bool Cancelled = false;
    bool SinkFailed = false;
    qint64 DeadlineMs = 0;    // the overall deadline in force
    int Answers = 0;          // status lines seen: later connections serve redirects
    bool OriginLocal = false; // the address asked for directly is itself local
    bool OriginByName = false; // the first address went through a proxy: judged by its name at the first redirect
    bool Proxied = false;     // the current address goes through a proxy: its name is judged, not the connection
    TTarget Current;          // the address of the current answer
    QString Location;         // the Location of the current redirect answer
    bool RedirectReady = false; // a redirect's head is in: its body is not read
    QString RefusedAddress;   // a redirect's local address that was not connected to
    bool RefusedNamed = false; // ... or the local address a public answer named
};

// A name lookup of the transfer ends with its cancel or its deadline.
bool TransferStops(Transfer* t)
{
    if (t->Req->Cancelled && t->Req->Cancelled())
        t->Cancelled = true;
    else if (t->Clock.elapsed() > t->DeadlineMs)
        t->DeadlinePassed = true;
    return t->Cancelled || t->DeadlinePassed;
}

// Every connection passes here before it is made: once an answer came from
// a public address, a connection to a local one is refused.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto* t = static_cast<Transfer*>(user);
    QHostAddress peer;
    if (address->family == AF_INET || address->family == AF_INET6)
        peer.setAddress(&address->addr);
    const QString text = peer.isNull() ? QString() : peer.toString();
    const bool local = !text.isEmpty() && CountsAsLocal(text);
    if (t->Proxied)
        ; // the proxy's address; the target was judged by its name
    else if (t->Answers == 0 && !t->Req->FromPublicAnswer)
        ; // the address asked for directly: the one that answers decides (OnHeader)
    else if (local && !t->OriginLocal) {
        t->RefusedAddress = text;
        t->RefusedNamed = t->Answers == 0;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->LastActivityMs = t->Clock.elapsed();
    const qint64 cap = t->Cap;
    if (cap > 0 && t->BodyBytes + static_cast<qint64>(n) > cap) {
        t->TooLarge = true;
        return 0;
    }
    t->BodyBytes += static_cast<qint64>(n);
    if (t->Req->BodySink) {
        if (!t->Req->BodySink(data, static_cast<qint64>(n))) {
            t->SinkFailed = true;
            return 0;
        }
        return n;
    }
    t->Resp->Body.append(data, static_cast<qsizetype>(n));
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->LastActivityMs = t->Clock.elapsed();
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    HttpResponse& r = *t->Resp;
    if (line.startsWith("HTTP/")) {
        // A new answer (first one, or the next one of a redirect chain).
        if (t->Answers == 0 && !t->Proxied && !t->Req->FromPublicAnswer) {
            // The address asked for directly is local only when the
            // address that answered is: a name may also stand for a
            // local address that was tried first and failed.
            char* ip = nullptr;
            curl_late::curl_easy_getinfo(t->Curl, CURLINFO_PRIMARY_IP, &ip);
            t->OriginLocal = ip && *ip && CountsAsLocal(QString::fromLatin1(ip));
        }
        ++t->Answers;
        t->Location.clear();
        r.Headers.clear();
        r.ContentType.clear();
        r.Body.clear();
        t->BodyBytes = 0;
        const QList<QByteArray> parts = line.split(' ');
        r.StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        r.StatusText = reasonAt > 0 ? QString::fromLatin1(line.mid(reasonAt + 1)).trimmed() : QString();
        return n;
    }
    if (line.isEmpty() && t->Req->FollowRedirects && !t->Location.isEmpty()
        && (r.StatusCode == 301 || r.StatusCode == 302 || r.StatusCode == 303 || r.StatusCode == 307
            || r.StatusCode == 308)) {
        // The redirect is followed from here; its body is of no use.
        t->RedirectReady = true;
        return 0;
    }
    if (line.isEmpty() && r.StatusCode >= 200 && r.StatusCode < 300 && t->WindowStartMs < 0) {
        // The body of the answer kept follows: the low-speed window starts.
        t->WindowStartMs = t->Clock.elapsed();
        t->WindowBytes = t->BodyBytes;
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.Headers.append({name, value});
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            r.ContentType = value;
        if (name.compare("location", Qt::CaseInsensitive) == 0)
            t->Location = QString::fromUtf8(value);
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->Req->Cancelled && t->Req->Cancelled()) {
        t->Cancelled = true;
        return 1;
    }
    if (t->Clock.elapsed() > t->DeadlineMs) {
        t->DeadlinePassed = true;
        return 1;
    }
    if (t->Req->LowSpeedMs > 0 && t->WindowStartMs >= 0) {
        const qint64 now = t->Clock.elapsed();
        if (now - t->WindowStartMs >= t->Req->LowSpeedMs) {
            if (t->BodyBytes - t->WindowBytes < t->Req->LowSpeedBytes) {
                t->TooSlow = true;
                return 1;
            }
            t->WindowStartMs = now;
            t->WindowBytes = t->BodyBytes;
        }
    }
    const int limit = t->Req->ResponseTimeoutMs;
    if (limit > 0) {
        // The response clock starts once the connection stands.
        curl_off_t pre = 0;
        curl_late::curl_easy_getinfo(t->Curl, CURLINFO_PRETRANSFER_TIME_T, &pre);
        if (pre > 0) {
            const qint64 connectedAt = pre / 1000;
            const qint64 since = qMax(t->LastActivityMs, connectedAt);
            if (t->Clock.elapsed() - since > limit) {
                t->TimedOut = true;
                return 1;
            }
        }
    }
    return 0;
}

QString ParseCharset(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.size() > 8 && p.left(8).compare("charset=", Qt::CaseInsensitive) == 0) {
            QByteArray v = p.mid(8).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return QString::fromLatin1(v);
        }
    }
    return {};
}

} // namespace

int HttpDefaultDeadlineMs() { return gDefaultDeadlineMs.load(); }

void SetHttpDefaultDeadlineMs(int Ms) { gDefaultDeadlineMs.store(Ms > 0 ? Ms : DefaultHttpDeadlineMs); }

bool IsLocalNetworkAddress(const QString& Address)
{
    QHostAddress a(Address);
    if (a.isNull())
        return false;
    bool mapped = false;
    quint32 v4 = a.toIPv4Address(&mapped);
    if (!mapped && a.protocol() == QAbstractSocket::IPv6Protocol) {
        // An IPv4 address inside an IPv6 one other than the mapped form:
        // IPv4-compatible (::127.0.0.2) and the NAT64 prefix (64:ff9b::/96).
        const Q_IPV6ADDR v6 = a.toIPv6Address();
        static constexpr quint8 kNat64[12] = {0x00, 0x64, 0xff, 0x9b};
        static constexpr quint8 kCompatible[12] = {};
        mapped = std::equal(v6.c, v6.c + 12, kCompatible) || std::equal(v6.c, v6.c + 12, kNat64);
        v4 = quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15];
    }
    if (mapped || a.protocol() == QAbstractSocket::IPv4Protocol) {
        const auto in = [v4](quint32 Net, int Bits) { return (v4 >> (32 - Bits)) == (Net >> (32 - Bits)); };
        return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) ||
               in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10);
    }
    return a.isLoopback() || a.isLinkLocal() || a.isUniqueLocalUnicast() || a.isSiteLocal() ||
           a == QHostAddress(QHostAddress::AnyIPv6);
}

void SetHttpAddressesCountedPublic(const QStringList& Addresses)
{
    std::lock_guard<std::mutex> lock(gPublicLock);
    CountedPublic() = Addresses;
}

void SetHttpTestHostAddresses(const QStringList& Entries)
{
    std::lock_guard<std::mutex> lock(gResolveLock);
    TestHostAddresses() = Entries;
}

void SetHttpTestResolveDelayMs(int Ms)
{
    std::lock_guard<std::mutex> lock(gTestDelayLock);
    gTestResolveDelayMs = Ms;
    gTestDelayChanged.notify_all();
}

int HttpNameLookupsRunning()
{
    std::lock_guard<std::mutex> lock(gLookupsLock);
    return gLookupsRunning;
}

bool IsHttpsOrLoopbackUrl(const QString& Url)
{
    const QUrl u(Url.trimmed());
    if (!u.isValid() || u.host().isEmpty())
        return false;
    if (u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    if (u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = u.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

namespace {

// The transfer, woken at least every 100 ms so that a cancel or the
// deadline ends it at once even while the server sends nothing.
CURLcode Run(CURL* Curl, Transfer& T)
{
    CURLM* multi = curl_late::curl_multi_init();
    if (!multi)
        return curl_late::curl_easy_perform(Curl);
    curl_late::curl_multi_add_handle(multi, Curl);
    CURLcode rc = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_late::curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* m = curl_late::curl_multi_info_read(multi, &left))
            if (m->msg == CURLMSG_DONE) {
                rc = m->data.result;
                done = true;
            }
        if (done || running == 0)
            break;
        if (OnProgress(&T, 0, 0, 0, 0) != 0) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_late::curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_late::curl_multi_remove_handle(multi, Curl);
    curl_late::curl_multi_cleanup(multi);
    return rc;
}

} // namespace

bool IsSupportedHttpUrl(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString HttpUrlHost(const QString& Url)
{
    if (!CurlReady())
        return {};
    CURLU* u = curl_late::curl_url();
    if (!u)
        return {};
    QString host;
    char* text = nullptr;
    if (curl_late::curl_url_set(u, CURLUPART_URL, Url.toUtf8().constData(), CURLU_ALLOW_SPACE) == CURLUE_OK
        && curl_late::curl_url_get(u, CURLUPART_HOST, &text, 0) == CURLUE_OK && text)
        host = QString::fromUtf8(text);
    curl_late::curl_free(text);
    curl_late::curl_url_cleanup(u);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

bool HttpReady(QString* Error)
{
    return CurlReady(Error);
}

QString HttpReferer(const QString& Page, const QString& Target)
{
    const std::optional<RUrlParts> page = ReadUrlParts(Page);
    const std::optional<RUrlParts> target = ReadUrlParts(Target);
    const auto web = [](const std::optional<RUrlParts>& P) {
        return P && (P->Scheme == QLatin1String("http") || P->Scheme == QLatin1String("https")) && !P->Host.isEmpty();
    };
    if (!web(page) || !web(target))
        return {};
    if (page->Scheme == QLatin1String("https") && target->Scheme == QLatin1String("http"))
        return {};
    if (SameUrlOrigin(*page, *target))
        return UrlWithoutUserAndFragment(Page);
    const QString origin = UrlOrigin(Page);
    return origin.isEmpty() ? QString() : origin + QLatin1Char('/');
}

namespace {

bool IsHeader(const QString& Name, QLatin1String Wanted)
{
    return Name.trimmed().compare(Wanted, Qt::CaseInsensitive) == 0;
}

// The page the caller's "Referer" header names; empty for none.
QString RefererPage(const HttpRequest& Req)
{
    for (const auto& h : Req.Headers)
        if (IsHeader(h.first, QLatin1String("referer")))
            return h.second.trimmed();
    return {};
}

// The request headers for an address: the caller's, less CR/LF injections;
// credentials ("Authorization", "Cookie") only for the address asked for;
// Referer as given (decided by HttpReferer), none when empty.
curl_slist* RequestHeaders(const HttpRequest& Req, bool SameOrigin, const QString& Referer)
{
    curl_slist* headers = nullptr;
    const auto append = [&headers](const QString& Line) {
        // CR/LF in a header would inject further headers.
        if (!Line.contains(QLatin1Char('\r')) && !Line.contains(QLatin1Char('\n')))
            headers = curl_late::curl_slist_append(headers, Line.toUtf8().constData());
    };
    if (!Referer.isEmpty())
        append(QStringLiteral("Referer: ") + Referer);
    for (const auto& h : Req.Headers) {
        if (IsHeader(h.first, QLatin1String("referer")))
            continue;
        if (!SameOrigin && (IsHeader(h.first, QLatin1String("authorization")) || IsHeader(h.first, QLatin1String("cookie"))))
            continue;
        append(h.first + QStringLiteral(": ") + h.second);
    }
    return headers;
}

// Target with the user and password of From (as written) where Target
// names no user; Target itself when libcurl reads neither.
QString WithUserOf(const QString& Target, const QString& From)
{
    const std::optional<RUrlParts> from = ReadUrlParts(From);
    if (!from || !from->User)
        return Target;
    const std::optional<RUrlParts> target = ReadUrlParts(Target);
    if (!target || target->User)
        return Target;
    CURLU* u = curl_late::curl_url();
    if (!u)
        return Target;
    QString out = Target;
    char* text = nullptr;
    const QByteArray user = from->User->toUtf8();
    const QByteArray password = from->Password.value_or(QString()).toUtf8();
    if (curl_late::curl_url_set(u, CURLUPART_URL, Target.toUtf8().constData(), CURLU_ALLOW_SPACE) == CURLUE_OK
        && curl_late::curl_url_set(u, CURLUPART_USER, user.constData(), 0) == CURLUE_OK
        && curl_late::curl_url_set(u, CURLUPART_PASSWORD, from->Password ? password.constData() : nullptr, 0) == CURLUE_OK
        && curl_late::curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
        out = QString::fromUtf8(text);
    curl_late::curl_free(text);
    curl_late::curl_url_cleanup(u);
    return out;
}

// One transfer; Method sets the request method and body on the handle (Post:
// it is a POST, which a 301/302/303 redirect turns into a GET). Redirects
// are followed here, one request per address, each with the proxy decided
// for it.
HttpResponse Perform(const HttpRequest& req, const std::function<void(CURL*)>& Method, bool Post = false)
{
    HttpResponse resp;
    if (!IsSupportedHttpUrl(req.Url)) {
        resp.Error = QStringLiteral("Unsupported URL (only http and https are allowed): ") + req.Url;
        return resp;
    }
    QString missing;
    if (!CurlReady(&missing)) {
        resp.Error = missing;
        return resp;
    }
    CURL* curl = curl_late::curl_easy_init();
    if (!curl) {
        resp.Error = QStringLiteral("Cannot create the HTTP client");
        return resp;
    }

    Transfer t;
    t.Req = &req;
    t.Resp = &resp;
    t.Curl = curl;
    t.Current = ParseTarget(req.Url);
    QByteArray proxy = ProxyFor(t.Current);
    t.Proxied = !proxy.isEmpty();
    t.OriginByName = t.Proxied && !req.FromPublicAnswer;
    const int deadline = req.TotalTimeoutMs > 0 ? req.TotalTimeoutMs : HttpDefaultDeadlineMs();
    t.DeadlineMs = deadline;
    t.Clock.start();
    const auto stop = [&t] { return TransferStops(&t); };
    if (req.FromPublicAnswer) {
        // Judged as a redirect target: a local address in any spelling, or
        // a name resolved here through a proxy, is refused before any
        // connection.
        const QString local = t.Proxied || JudgedWithoutLookup(t.Current) ? LocalAddressOfHost(t.Current, stop) : QString();
        if (t.Cancelled || t.DeadlinePassed || !local.isEmpty()) {
            curl_late::curl_easy_cleanup(curl);
            resp.Error = t.Cancelled        ? QStringLiteral("Download cancelled")
                         : t.DeadlinePassed ? QStringLiteral("The download did not end within %1 s").arg(deadline / 1000.0)
                                            : RefusedNamedText(local);
            return resp;
        }
    }
    t.Cap = req.BodySink ? req.MaxBodySize
                         : req.MaxBodySize > 0 ? qMin(req.MaxBodySize, HttpMaxMemoryBody) : HttpMaxMemoryBody;
    char errbuf[CURL_ERROR_SIZE] = {};
    QByteArray url = req.Url.toUtf8();
    const QByteArray agent = req.UserAgent.toUtf8();
    const QByteArray caBundle = QFile::encodeName(req.CaBundle);
    const TTarget origin = t.Current;
    QString referer = HttpReferer(RefererPage(req), origin.Url);
    curl_slist* headers = RequestHeaders(req, true, referer);

    curl_late::curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    Method(curl);
    curl_late::curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_late::curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_late::curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_late::curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_late::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_late::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty())
        curl_late::curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.constData());
    curl_late::curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_late::curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_late::curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // every encoding libcurl can decode
    if (!agent.isEmpty())
        curl_late::curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    if (headers)
        curl_late::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_slist* resolve = nullptr;
    for (const QString& entry : TestHostAddressesCopy())
        resolve = curl_late::curl_slist_append(resolve, entry.toUtf8().constData());
    if (req.AllowCookies)
        curl_late::curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
    if (req.ConnectTimeoutMs > 0)
        curl_late::curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.ConnectTimeoutMs));
    curl_late::curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_late::curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
    if (t.Cap > 0)
        curl_late::curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.Cap));
    curl_late::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_late::curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_late::curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_late::curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_late::curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_late::curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_late::curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = CURLE_OK;
    QString unsupported;  // a redirect to another scheme
    for (int redirects = 0;;) {
        // The proxy, or none, as decided here: libcurl never reads the
        // environment itself, so the two cannot differ.
        curl_late::curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
        curl_late::curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        if (resolve)   // read once per request
            curl_late::curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
        // The deadline is kept by the transfer loop, which says so in its own
        // words; libcurl's timer, a moment later, is only the backstop.
        curl_late::curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                                    static_cast<long>(qMax<qint64>(1, deadline - t.Clock.elapsed()) + 1000));
        t.RedirectReady = false;
        t.WindowStartMs = -1;
        rc = Run(curl, t);
        if (!t.RedirectReady)
            break;
        rc = CURLE_OK;
        if (redirects >= req.MaxRedirects) {
            rc = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        ++redirects;
        TTarget target = ParseTarget(t.Location, t.Current.Url);
        if (!target.Valid) {
            unsupported = t.Location;
            rc = CURLE_UNSUPPORTED_PROTOCOL;
            break;
        }
        const bool sameOrigin = SameUrlOrigin(target.Parts, origin.Parts);
        // The user and password of the address asked for go along on its
        // origin (a Location names none), as libcurl's own following does.
        if (sameOrigin)
            target.Url = WithUserOf(target.Url, origin.Url);
        // A redirect that names a local address in any spelling is refused
        // before any connection; through a proxy, where no connection shows
        // where it leads, so is one whose name resolves to a local address.
        bool stopped = false;
        if (t.OriginByName) {
            t.OriginLocal = !LocalAddressOfHost(t.Current, stop, &stopped, TLocalBy::EveryAddress).isEmpty();
            t.OriginByName = false;
        }
        if (stopped) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        t.Current = target;
        proxy = ProxyFor(target);
        t.Proxied = !proxy.isEmpty();
        if (!t.OriginLocal) {
            const QString local = t.Proxied || JudgedWithoutLookup(target) ? LocalAddressOfHost(target, stop, &stopped)
                                                                           : QString();
            if (stopped) {
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (!local.isEmpty()) {
                t.RefusedAddress = local;
                rc = CURLE_COULDNT_CONNECT;
                break;
            }
        }
        const int code = resp.StatusCode;
        if (code == 303 || (Post && (code == 301 || code == 302))) {
            curl_late::curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            Post = false;
        }
        referer = HttpReferer(referer, target.Url);
        curl_slist* next = RequestHeaders(req, sameOrigin, referer);
        curl_late::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, next);
        curl_late::curl_slist_free_all(headers);
        headers = next;
        url = target.Url.toUtf8();
        curl_late::curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        errbuf[0] = 0;
    }

    char* effective = nullptr;
    if (curl_late::curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        resp.EffectiveUrl = QString::fromUtf8(effective);

    if (rc != CURLE_OK) {
        if (t.Cancelled)
            resp.Error = QStringLiteral("Download cancelled");
        else if (!t.RefusedAddress.isEmpty())
            resp.Error = t.RefusedNamed ? RefusedNamedText(t.RefusedAddress) : RefusedText(t.RefusedAddress);
        else if (t.SinkFailed)
            resp.Error = QStringLiteral("Cannot store the answer");
        else if (t.DeadlinePassed || (rc == CURLE_OPERATION_TIMEDOUT && t.Clock.elapsed() >= deadline))
            resp.Error = QStringLiteral("The download did not end within %1 s").arg(deadline / 1000.0);
        else if (t.TooSlow)
            resp.Error = QStringLiteral("The server sent less than %1 bytes in %2 s").arg(req.LowSpeedBytes).arg(req.LowSpeedMs / 1000.0);
        else if (t.TimedOut)
            resp.Error = QStringLiteral("No answer from the server within %1 ms").arg(req.ResponseTimeoutMs);
        else if (t.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            resp.Error = QStringLiteral("The answer is larger than %1 bytes").arg(t.Cap);
        else if (rc == CURLE_TOO_MANY_REDIRECTS)
            resp.Error = QStringLiteral("Too many redirects (more than %1)").arg(req.MaxRedirects);
        else if (!unsupported.isEmpty())
            resp.Error = QStringLiteral("Refused a redirect to an address that is not http or https: ") + unsupported;
        else if (errbuf[0])
            resp.Error = QString::fromUtf8(errbuf);
        else
            resp.Error = QString::fromUtf8(curl_late::curl_easy_strerror(rc));
        resp.StatusCode = 0;
        resp.StatusText.clear();
        resp.Body.clear();
    } else {
        long code = 0;
        curl_late::curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        resp.StatusCode = static_cast<int>(code);
        if (resp.StatusText.isEmpty())
            resp.StatusText = HttpStandardStatusText(resp.StatusCode);
        resp.Charset = ParseCharset(resp.ContentType);
    }
    // Also for an answer cut short (a page read only in part). An answer is
    // local only when it came from a local address: one that came from a
    // public address after a local one was refused is public.
    if (t.Answers > 0) {
        // Every connection of an address from a public answer was judged,
        // and a refusal means that the rule was in force.
        if (req.FromPublicAnswer || !t.RefusedAddress.isEmpty())
            resp.FromPublicAddress = true;
        else if (t.Proxied)
            // Local only when every address of the name is, since the proxy
            // may have connected to any of them; not known within the
            // deadline: counted public, so that what the answer names is
            // judged.
            resp.FromPublicAddress = LocalAddressOfHost(t.Current, [&t] {
                return (t.Req->Cancelled && t.Req->Cancelled()) || t.Clock.elapsed() > t.DeadlineMs;
            }, nullptr, TLocalBy::EveryAddress).isEmpty();
        else {
            char* ip = nullptr;
            curl_late::curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
            resp.FromPublicAddress = ip && *ip && !CountsAsLocal(QString::fromLatin1(ip));
        }
    }
    curl_late::curl_slist_free_all(headers);
    curl_late::curl_slist_free_all(resolve);
    curl_late::curl_easy_cleanup(curl);
    return resp;
}

} // namespace

HttpResponse HttpGet(const HttpRequest& req)
{
    return Perform(req, [](CURL* curl) { curl_late::curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L); });
}

HttpResponse HttpPost(const HttpRequest& req, const QByteArray& body, const QByteArray& contentType)
{
    HttpRequest r = req;
    if (!contentType.isEmpty())
        r.Headers.append({QStringLiteral("Content-Type"), QString::fromLatin1(contentType)});
    r.Headers.append({QStringLiteral("Expect"), QString()}); // no 100-continue pause before large bodies
    return Perform(r, [&body](CURL* curl) {
        curl_late::curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_late::curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_late::curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    }, true);
}

HttpResponse HttpPostMultipart(const HttpRequest& req, const QList<HttpFormPart>& parts)
{
    curl_mime* mime = nullptr;
    HttpRequest r = req;
    r.Headers.append({QStringLiteral("Expect"), QString()});
    HttpResponse resp = Perform(r, [&](CURL* curl) {
        mime = curl_late::curl_mime_init(curl);
        for (const HttpFormPart& p : parts) {
            curl_mimepart* part = curl_late::curl_mime_addpart(mime);
            curl_late::curl_mime_name(part, p.Name.constData());
            curl_late::curl_mime_data(part, p.Data.constData(), static_cast<size_t>(p.Data.size()));
            if (!p.FileName.isEmpty())
                curl_late::curl_mime_filename(part, p.FileName.constData());
            if (!p.ContentType.isEmpty())
                curl_late::curl_mime_type(part, p.ContentType.constData());
        }
        curl_late::curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    }, true);
    curl_late::curl_mime_free(mime);
    return resp;
}

QString HttpStandardStatusText(int code)
{
    switch (code) {
    case 100: return QStringLiteral("Continue");
    case 101: return QStringLiteral("Switching Protocols");
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 203: return QStringLiteral("Non-Authoritative Information");
    case 204: return QStringLiteral("No Content");
    case 205: return QStringLiteral("Reset Content");
    case 206: return QStringLiteral("Partial Content");
    case 300: return QStringLiteral("Multiple Choices");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    case 413: return QStringLiteral("Content Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 418: return QStringLiteral("I'm a teapot");
    case 422: return QStringLiteral("Unprocessable Content");
    case 429: return QStringLiteral("Too Many Requests");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    default: return {};
    }
}

QString HttpBodyAsText(const HttpResponse& response)
{
    const QString cs = response.Charset.trimmed().toLower();
    // Web pages labelled Latin-1 or ASCII are Windows-1252 in practice.
    if (cs == QLatin1String("windows-1252") || cs == QLatin1String("cp1252")
        || cs == QLatin1String("iso-8859-1") || cs == QLatin1String("latin1")
        || cs == QLatin1String("us-ascii"))
        return FromAnsi(response.Body);
    if (!cs.isEmpty()) {
        QStringDecoder dec(cs.toLatin1().constData());
        if (dec.isValid())
            return dec.decode(response.Body);
    }
    return QString::fromUtf8(response.Body);
}
