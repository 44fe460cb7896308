#pragma once
// Synchronous HTTP(S) GET and POST on libcurl's easy interface. One call = one
// client: safe to run on any thread, nothing is shared between calls.
//
// Only http:// and https:// URLs are accepted (also for redirect targets).
// TLS 1.2 or later with certificate and host verification. Redirects are
// followed up to MaxRedirects, one request per address; credentials
// ("Authorization", "Cookie" headers) go only to the address asked for, the
// user and password of its address to every address of its origin (scheme,
// host and port). A "Referer" header names the page a request comes from;
// each request of the chain sends of it what HttpReferer gives. A
// redirect from a public address to a loopback, link-local or private one
// is refused (an address asked for directly may be local), and so is a
// local address that a public answer named (FromPublicAnswer). Host names
// are judged as libcurl sends them (ACE, any case, a trailing dot ignored);
// a local address in any spelling (IPv4 inside IPv6 too) and localhost
// with its sub-domains are refused before any lookup. Through a proxy the
// target's name is resolved (without its trailing dot) and judged, since
// the connection shows only the proxy; a name that does not resolve here
// goes to the proxy. An answer is local only when the address that sent
// it is (a name may stand for a local and a public address, and the
// connection to the first fail), through a proxy only when every address
// of its name is. Every request ends by its overall deadline
// (TotalTimeoutMs, else the suite's HttpDefaultDeadlineMs). Proxies come
// from the usual environment variables (http_proxy, https_proxy,
// all_proxy, no_proxy with "*", domain tails, addresses, prefixes and
// ":port"); this code decides for each address and hands libcurl that
// proxy or none, so the judging and the connection agree.
//
//   HttpRequest req;
//   req.Url = url;
//   HttpResponse r = HttpGet(req);
//   if (!r.Error.isEmpty()) ...          // transport failure, no status
//   else if (r.StatusCode != 200) ...    // r.StatusText: "Not Found"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

struct HttpRequest {
    QString Url;
    QList<QPair<QString, QString>> Headers; // extra request headers
    QString UserAgent;                      // empty: libcurl sends none
    bool FollowRedirects = true;
    int MaxRedirects = 10;
    bool AllowCookies = false;              // cookies kept along one redirect chain
    int ConnectTimeoutMs = 60000;           // TCP + TLS handshake; <= 0: none
    int ResponseTimeoutMs = 60000;          // longest wait for the next bytes; <= 0: none
    qint64 MaxBodySize = 0;                 // > 0: larger answers fail; 0: no cap (in memory: HttpMaxMemoryBody)
    QString CaBundle;                       // PEM file of trusted CAs; empty: the system's store
    std::function<bool()> Cancelled;        // polled during the transfer; true aborts
    // > 0: once a 2xx answer's head is in, fewer than LowSpeedBytes of its
    // body in any LowSpeedMs ends the transfer (a drip that the gap
    // time-out never catches).
    qint64 LowSpeedBytes = 0;
    int LowSpeedMs = 0;
    int TotalTimeoutMs = 0;                 // the whole request, redirects included, ends by then; <= 0: HttpDefaultDeadlineMs()
    // Set: the (decoded) body goes here in pieces instead of into Body; false
    // aborts the transfer. MaxBodySize counts the decoded bytes either way.
    std::function<bool(const char* Data, qint64 Size)> BodySink;
    // Set for an address taken from an answer of a public address (a link
    // on a page, a field of a JSON answer, an update page's new address):
    // it is judged as a redirect target, so a local address is refused.
    bool FromPublicAnswer = false;
};

struct HttpResponse {
    QString Error;           // empty when an HTTP answer arrived
    int StatusCode = 0;      // of the last answer of a redirect chain
    QString StatusText;      // reason phrase; a standard text when the server sent none
    QByteArray Body;
    QByteArray ContentType;  // "text/html; charset=utf-8"
    QString Charset;         // the charset parameter of ContentType, or empty
    QList<QPair<QByteArray, QByteArray>> Headers; // of the last answer
    QString EffectiveUrl;    // after redirects
    // The answer came from a public address: addresses it names are
    // requested with FromPublicAnswer.
    bool FromPublicAddress = false;
};

HttpResponse HttpGet(const HttpRequest& request);
// Loads the HTTP library now rather than in the first request (whose start
// would then wait for it); false with the reason when it cannot be loaded.
bool HttpReady(QString* Error = nullptr);

// POST of a raw body; contentType ("application/json") becomes the
// Content-Type header unless empty. Same time-outs, cap, redirects and
// cancel hook as HttpGet (a 301/302/303 redirect continues as GET).
HttpResponse HttpPost(const HttpRequest& request, const QByteArray& body, const QByteArray& contentType);

// One part of a multipart/form-data body. A part with a FileName is sent as
// a file ("filename=" in its Content-Disposition).
struct HttpFormPart {
    QByteArray Name;
    QByteArray Data;
    QByteArray FileName;    // empty: a plain field
    QByteArray ContentType; // empty: none for fields, application/octet-stream for files
};

// POST of a multipart/form-data body with the parts in the given order.
HttpResponse HttpPostMultipart(const HttpRequest& request, const QList<HttpFormPart>& parts);

// Largest body kept in memory (a request without a BodySink), whatever
// MaxBodySize says: larger answers stream to a file.
constexpr qint64 HttpMaxMemoryBody = qint64(64) * 1024 * 1024;

// The overall deadline of requests that set none; one setting for every
// client of the suite. Any thread.
constexpr int DefaultHttpDeadlineMs = 120000;
int HttpDefaultDeadlineMs();
void SetHttpDefaultDeadlineMs(int Ms);   // <= 0: back to DefaultHttpDeadlineMs

// True for loopback, link-local, private (RFC 1918, unique-local) and
// unspecified addresses ("127.0.0.2", "169.254.169.254", "::1"), also as
// an IPv4 address inside an IPv6 one (mapped, compatible, NAT64).
bool IsLocalNetworkAddress(const QString& Address);
// Test seam: these addresses count as public although they are local, so a
// test server on 127.0.0.1 can stand for a public host redirecting to
// 127.0.0.2. Empty in the programs.
void SetHttpAddressesCountedPublic(const QStringList& Addresses);
// Test seam: host names with the addresses they resolve to, as in curl's
// resolve list ("pics.example:80:127.0.0.2", "both.example:80:127.0.0.2,
// 192.0.2.2"), as a hosts file would give them: for every request (libcurl
// looks a name up as written, so "inside.example." is another entry) and
// for judging a name (looked up without its trailing dot). Empty in the
// programs.
void SetHttpTestHostAddresses(const QStringList& Entries);
// Test seam: every name lookup of the redirect rule waits this long first
// (0 ends the waits of lookups already running).
void SetHttpTestResolveDelayMs(int Ms);
// Name lookups of the redirect rule running now (a few at most, however
// many requests wait for a resolver that hangs).
int HttpNameLookupsRunning();

// True for an https address, or a plain http one to this computer
// ("localhost", 127.0.0.0/8, ::1): where a key or a text may go.
bool IsHttpsOrLoopbackUrl(const QString& Url);

// The Referer a request for Target sends from the page Page, as browsers
// send it by default: to the page's origin (scheme, host and port) the
// page's address without its user part and fragment; to another origin the
// page's origin only ("http://host:8080/"); from https to http, and from or
// to an address that is not http or https, none (empty). A redirect applies
// it again to what the request before sent and the new address.
QString HttpReferer(const QString& Page, const QString& Target);

// True when the URL starts with http:// or https:// (case-insensitive).
bool IsSupportedHttpUrl(const QString& url);

// The host a request for Url goes to, read by libcurl's parser as the
// request reads it ("http://a\@b/" goes to "b"; "[::1]" is "::1"), its
// letters as written, without the port; empty when libcurl refuses the
// address or cannot be loaded. Any thread.
QString HttpUrlHost(const QString& Url);

// Standard reason phrase of a status code ("Not Found"), empty when unknown.
QString HttpStandardStatusText(int code);

// Body decoded by its charset (UTF-8 when missing or unknown).
QString HttpBodyAsText(const HttpResponse& response);
