#pragma once
// Synchronous HTTP(S) GET and POST on libcurl's easy interface. One call = one
// client: safe to run on any thread, nothing is shared between calls.
//
// Only http:// and https:// URLs are accepted (also for redirect targets).
// TLS 1.2 or later with certificate and host verification. Redirects are
// followed up to MaxRedirects. Proxies come from the usual environment
// variables (http_proxy, https_proxy, no_proxy).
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
    qint64 MaxBodySize = 0;                 // > 0: larger answers fail; 0: no cap
    QString CaBundle;                       // PEM file of trusted CAs; empty: the system's store
    std::function<bool()> Cancelled;        // polled during the transfer; true aborts
    int TotalTimeoutMs = 0;                 // > 0: the whole request, redirects included, ends by then
    // Set: the (decoded) body goes here in pieces instead of into Body; false
    // aborts the transfer. MaxBodySize counts the decoded bytes either way.
    std::function<bool(const char* Data, qint64 Size)> BodySink;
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
};

HttpResponse HttpGet(const HttpRequest& request);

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

// True when the URL starts with http:// or https:// (case-insensitive).
bool IsSupportedHttpUrl(const QString& url);

// Standard reason phrase of a status code ("Not Found"), empty when unknown.
QString HttpStandardStatusText(int code);

// Body decoded by its charset (UTF-8 when missing or unknown).
QString HttpBodyAsText(const HttpResponse& response);
