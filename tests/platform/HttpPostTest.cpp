#include <gtest/gtest.h>

#include "Platform/Http.h"
#include "support/LocalHttpServer.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace {

// Names of the multipart body's parts, in the order they were sent.
QList<QByteArray> PartNames(const QByteArray& body)
{
    QList<QByteArray> names;
    qsizetype at = 0;
    while ((at = body.indexOf("Content-Disposition: form-data; name=\"", at)) >= 0) {
        at += 38;
        names.append(body.mid(at, body.indexOf('"', at) - at));
    }
    return names;
}

LocalHttpServer::Handler Echo()
{
    return [](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response a;
        a.Body = r.Method + "|" + r.Header("Content-Type") + "|" + r.Body;
        return a;
    };
}

} // namespace

// A raw body arrives as sent, with its type, by POST.
TEST(HttpPost, RawBody)
{
    LocalHttpServer srv;
    srv.SetHandler(QStringLiteral("/echo"), Echo());
    struct Case {
        const char* what;
        QByteArray body, type;
        QByteArray expected;
    };
    const Case cases[] = {
        {"JSON body", R"({"a":1})", "application/json", R"(POST|application/json|{"a":1})"},
        {"binary body with zero bytes", QByteArray("a\0b\0c", 5), "application/octet-stream",
         QByteArray("POST|application/octet-stream|a\0b\0c", 35)},
        {"empty body", {}, "text/plain", "POST|text/plain|"},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        req.Url = srv.Url(QStringLiteral("/echo"));
        const HttpResponse r = HttpPost(req, c.body, c.type);
        EXPECT_TRUE(r.Error.isEmpty() && r.StatusCode == 200 && r.Body == c.expected)
            << c.what << ": " << r.Error.toStdString() << " " << r.Body.toStdString();
    }
}

// Parts reach the server in the caller's order; files carry their names.
TEST(HttpPost, MultipartKeepsOrder)
{
    LocalHttpServer srv;
    srv.SetHandler(QStringLiteral("/echo"), Echo());
    struct Case {
        const char* what;
        QList<HttpFormPart> parts;
        QList<QByteArray> names;
    };
    const Case cases[] = {
        {"fields then a file", {{"prompt", "sky"}, {"steps", "39"}, {"image", QByteArray(3000, '\x89'), "image.png", "image/png"}},
         {"prompt", "steps", "image"}},
        {"file first, mask last", {{"image", "PNG1", "a.png", "image/png"}, {"x", "1"}, {"mask", "PNG2", "m.png", "image/png"}},
         {"image", "x", "mask"}},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        req.Url = srv.Url(QStringLiteral("/echo"));
        const HttpResponse r = HttpPostMultipart(req, c.parts);
        EXPECT_EQ(PartNames(r.Body), c.names) << c.what;
        EXPECT_TRUE(r.Body.contains("|multipart/form-data; boundary=")) << c.what;
        for (const HttpFormPart& p : c.parts) {
            EXPECT_TRUE(r.Body.contains(p.Data)) << c.what << " " << p.Name.constData();
            if (!p.FileName.isEmpty())
                EXPECT_TRUE(r.Body.contains("filename=\"" + p.FileName + "\"")) << c.what;
        }
    }
}

// The request's switches hold for POST as for GET.
TEST(HttpPost, SizeCapRedirectSwitchAndCancel)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/big"), QByteArray(100000, 'x'));
    srv.SetRedirect(QStringLiteral("/old"), QStringLiteral("/big"), 307);
    srv.SetSlow(QStringLiteral("/hold"), 60000, "late");

    HttpRequest capped;
    capped.Url = srv.Url(QStringLiteral("/big"));
    capped.MaxBodySize = 1000;
    EXPECT_FALSE(HttpPost(capped, "x", "text/plain").Error.isEmpty()) << "answer above the cap";

    HttpRequest noRedirect;
    noRedirect.Url = srv.Url(QStringLiteral("/old"));
    noRedirect.FollowRedirects = false;
    EXPECT_EQ(HttpPost(noRedirect, "x", "text/plain").StatusCode, 307) << "redirect not followed";

    std::atomic<bool> stop{false};
    HttpRequest held;
    held.Url = srv.Url(QStringLiteral("/hold"));
    held.Cancelled = [&stop] { return stop.load(); };
    std::thread t([&] {
        while (srv.Hits(QStringLiteral("/hold")) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
    });
    QElapsedTimer clock;
    clock.start();
    const HttpResponse r = HttpPostMultipart(held, {{"a", "b"}});
    t.join();
    EXPECT_EQ(r.Error, QStringLiteral("Download cancelled"));
    EXPECT_LT(clock.elapsed(), 10000) << "cancel reaches a held transfer";
}
