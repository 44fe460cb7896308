#pragma once
// A small HTTP/1.1 server for tests of web clients. Listens on 127.0.0.1 on
// a free port from construction to destruction; accepts on its own thread
// and answers each connection on a thread of its own (so a slow answer does
// not hold up others). One answer per connection ("Connection: close").
//
//   LocalHttpServer srv;
//   srv.SetOk("/pic.jpg", jpegBytes, "image/jpeg");
//   srv.SetHtml("/page", "<html><body>hi</body></html>");
//   srv.SetStatus("/gone", 404);
//   srv.SetRedirect("/old", "/pic.jpg");            // 302 by default
//   srv.SetSlow("/slow", 3000, "late");               // waits before answering
//   srv.SetHandler("/echo", [](const LocalHttpServer::Request& r) {
//       LocalHttpServer::Response a; a.Body = r.Header("User-Agent"); return a; });
//   download(srv.Url("/pic.jpg"));                    // "http://127.0.0.1:<port>/pic.jpg"
//   EXPECT_EQ(srv.Hits("/pic.jpg"), 1);
//
// Paths are matched exactly, first with the query ("/a?x=1"), then without
// it ("/a"). Unregistered paths answer 404 "Not Found". Registrations may
// change while the server runs. Delays end early when the server stops.
// Construction adds 127.0.0.1 to no_proxy so that no proxy sees the requests.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class LocalHttpServer {
public:
    struct Request {
        QByteArray Method;   // "GET"
        QByteArray Target;   // "/a/b?x=1" as sent
        QByteArray Path;     // "/a/b"
        QList<QPair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        // First header of that name (case-insensitive), empty when missing.
        QByteArray Header(const QByteArray& name) const;
    };

    struct Response {
        int Status = 200;
        QByteArray Reason;        // empty: the standard text of Status
        bool SendReason = true;   // false: status line without reason ("HTTP/1.1 200")
        QList<QPair<QByteArray, QByteArray>> Headers; // Content-Length is added
        QByteArray Body;
        int DelayMs = 0;          // wait before sending anything
        int BodyDelayMs = 0;      // send the head, wait, then the body
        bool DropConnection = false; // close without answering
        qint64 FillBytes = 0;     // after Body, this many Fill bytes, sent in blocks as the client reads
        char Fill = 'x';
        bool NoLength = false;    // no Content-Length: the body ends when the connection closes
        int DripMs = 0;           // > 0: Body and the fill bytes go one byte at a time, this far apart
        int HoldMs = 0;           // wait this long first, ending early when the client closes (see ClosedEarly)
    };

    using Handler = std::function<Response(const Request&)>;

    LocalHttpServer();            // throws std::runtime_error when it cannot listen
    // On 127.0.0.1:Port (0: a free port); throws when that port is taken.
    explicit LocalHttpServer(quint16 Port);
    // On another loopback address ("127.0.0.2"), for tests of where a
    // redirect may lead.
    LocalHttpServer(quint16 Port, const char* Address);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 Port() const;
    QString BaseUrl() const;                  // "http://127.0.0.1:<port>"
    QString Url(const QString& path) const;   // BaseUrl() + path

    void Set(const QString& path, const Response& response);
    void SetHandler(const QString& path, Handler handler);
    void SetOk(const QString& path, const QByteArray& body,
               const QByteArray& contentType = "application/octet-stream");
    void SetHtml(const QString& path, const QByteArray& html);
    void SetStatus(const QString& path, int status, const QByteArray& body = {});
    void SetRedirect(const QString& path, const QString& location, int status = 302);
    void SetSlow(const QString& path, int delayMs, const QByteArray& body);
    void Remove(const QString& path);

    // Every request received so far, in arrival order.
    QList<Request> Requests() const;
    // Requests whose path (without query) equals path.
    int Hits(const QString& path) const;
    // Requests to path whose client closed the connection during HoldMs.
    int ClosedEarly(const QString& path) const;
    // Answers to path that have sent the first bytes of their body (of a
    // dripping one: its first byte).
    int BodiesStarted(const QString& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
