#include <gtest/gtest.h>

#include "Platform/Http.h"
#include "support/EnvGuard.h"
#include "support/HostileServer.h"
#include "support/LocalHttpServer.h"
#include "support/RefererSites.h"
#include "support/TimeLimit.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

HttpResponse Get(const QString& url, int responseTimeoutMs = 60000)
{
    HttpRequest r;
    r.Url = url;
    r.ResponseTimeoutMs = responseTimeoutMs;
    return HttpGet(r);
}

// Two local servers: "pics.example" names the first, the second is another
// port of the same host. Seen() runs a request and returns what both saw of
// it, in order of server (the first's requests, then the other's).
struct TwoServers {
    LocalHttpServer First;
    LocalHttpServer Other;
    const QByteArray Asked = "127.0.0.1:" + QByteArray::number(First.Port());
    TwoServers() { SetHttpTestHostAddresses({QStringLiteral("pics.example:%1:127.0.0.1").arg(First.Port())}); }
    ~TwoServers() { SetHttpTestHostAddresses({}); }
    QList<LocalHttpServer::Request> Seen(const HttpRequest& R, HttpResponse& Answer)
    {
        const qsizetype firstSeen = First.Requests().size(), otherSeen = Other.Requests().size();
        Answer = HttpGet(R);
        return First.Requests().mid(firstSeen) + Other.Requests().mid(otherSeen);
    }
};

// openssl's test server on 127.0.0.1 with a self-signed certificate for
// that address, serving Folder (Start's options: "-www" a status page,
// "-HTTP" Folder's files as whole answers).
struct TlsServer {
    QTemporaryDir Folder;
    QProcess Server;
    QByteArray Output;
    int Port = 0;
    QString Certificate() const { return Folder.filePath(QStringLiteral("cert.pem")); }
    QString Url(const QString& Path) const { return QStringLiteral("https://127.0.0.1:%1").arg(Port) + Path; }
    bool Start(const QStringList& Options)
    {
        const QString key = Folder.filePath(QStringLiteral("key.pem"));
        if (QProcess::execute(QStringLiteral("openssl"),
                              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                               QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                               QStringLiteral("-keyout"), key, QStringLiteral("-out"), Certificate(), QStringLiteral("-days"),
                               QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=IP:127.0.0.1")})
            != 0)
            return false;
        Server.setProcessChannelMode(QProcess::MergedChannels);
        Server.setWorkingDirectory(Folder.path());
        Server.start(QStringLiteral("openssl"), QStringList{QStringLiteral("s_server"), QStringLiteral("-cert"), Certificate(),
                                                            QStringLiteral("-key"), key, QStringLiteral("-accept"),
                                                            QStringLiteral("127.0.0.1:0")}
                                                    + Options);
        if (!Server.waitForStarted(kEventLimitMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!Output.contains("ACCEPT") && clock.elapsed() < kEventLimitMs && Server.state() == QProcess::Running) {
            Server.waitForReadyRead(100);
            Output += Server.readAll();
        }
        const qsizetype at = Output.indexOf("127.0.0.1:");
        if (at < 0)
            return false;
        Port = Output.mid(at + 10).trimmed().split('\n').first().trimmed().toInt();
        return Port > 0;
    }
    ~TlsServer()
    {
        Server.kill();
        Server.waitForFinished(3000);
    }
};

} // namespace

TEST(Http, StatusCodeTextBodyAndHeadersOfTheAnswer)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/pic.jpg"), QByteArray(1000, 'x'), "image/jpeg");
    srv.SetStatus(QStringLiteral("/teapot"), 418, "short and stout");
    LocalHttpServer::Response custom;
    custom.Status = 503;
    custom.Reason = "Come Back Later";
    srv.Set(QStringLiteral("/busy"), custom);
    LocalHttpServer::Response bare;
    bare.SendReason = false;
    bare.Status = 404;
    srv.Set(QStringLiteral("/bare"), bare);

    const HttpResponse ok = Get(srv.Url(QStringLiteral("/pic.jpg")));
    EXPECT_TRUE(ok.Error.isEmpty()) << ok.Error.toStdString();
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(ok.StatusText, QStringLiteral("OK"));
    EXPECT_EQ(ok.Body, QByteArray(1000, 'x'));
    EXPECT_EQ(ok.ContentType, QByteArray("image/jpeg"));

    const HttpResponse missing = Get(srv.Url(QStringLiteral("/nothing-here")));
    EXPECT_TRUE(missing.Error.isEmpty());
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_EQ(missing.StatusText, QStringLiteral("Not Found"));

    const struct { const char* path; int code; const char* text; QByteArray body; } cases[] = {
        {"/teapot", 418, "Unknown", "short and stout"},   // server's own reason phrase
        {"/busy", 503, "Come Back Later", {}},
        {"/bare", 404, "Not Found", {}},                   // no reason phrase: the standard text
    };
    for (const auto& c : cases) {
        const HttpResponse r = Get(srv.Url(QLatin1String(c.path)));
        EXPECT_EQ(r.StatusCode, c.code) << c.path;
        EXPECT_EQ(r.StatusText, QLatin1String(c.text)) << c.path;
        EXPECT_EQ(r.Body, c.body) << c.path;
    }
}

TEST(Http, RequestCarriesAgentAndExtraHeadersButNoInjectedLines)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/h"), "x");
    HttpRequest r;
    r.Url = srv.Url(QStringLiteral("/h?q=1"));
    r.UserAgent = QStringLiteral("Test agent/1.0");
    r.Headers = {{QStringLiteral("X-Api-Key"), QStringLiteral("k1")},
                 {QStringLiteral("X-Evil"), QStringLiteral("a\r\nX-Injected: 1")}};
    ASSERT_EQ(HttpGet(r).StatusCode, 200);
    const LocalHttpServer::Request seen = srv.Requests().last();
    EXPECT_EQ(seen.Method, QByteArray("GET"));
    EXPECT_EQ(seen.Target, QByteArray("/h?q=1"));
    EXPECT_EQ(seen.Header("user-agent"), QByteArray("Test agent/1.0"));
    EXPECT_EQ(seen.Header("X-Api-Key"), QByteArray("k1"));
    EXPECT_TRUE(seen.Header("X-Injected").isEmpty());
    EXPECT_TRUE(seen.Header("X-Evil").isEmpty());
}

TEST(Http, RedirectsAreFollowedUpToTheLimitAndOnlyToHttp)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/end"), "final");
    // /r0 -> /r1 -> ... -> /r10 -> /end : 11 redirects from /r0, 10 from /r1.
    for (int i = 0; i <= 10; ++i)
        srv.SetRedirect(QStringLiteral("/r%1").arg(i),
                        i == 10 ? QStringLiteral("/end") : QStringLiteral("/r%1").arg(i + 1), i % 2 ? 301 : 302);
    const HttpResponse ten = Get(srv.Url(QStringLiteral("/r1")));
    EXPECT_TRUE(ten.Error.isEmpty()) << ten.Error.toStdString();
    EXPECT_EQ(ten.StatusCode, 200);
    EXPECT_EQ(ten.Body, QByteArray("final"));
    EXPECT_EQ(ten.EffectiveUrl, srv.Url(QStringLiteral("/end")));

    const HttpResponse eleven = Get(srv.Url(QStringLiteral("/r0")));
    EXPECT_FALSE(eleven.Error.isEmpty());
    EXPECT_EQ(eleven.StatusCode, 0);

    HttpRequest noFollow;
    noFollow.Url = srv.Url(QStringLiteral("/r10"));
    noFollow.FollowRedirects = false;
    const HttpResponse r = HttpGet(noFollow);
    EXPECT_EQ(r.StatusCode, 302);
    EXPECT_EQ(r.StatusText, QStringLiteral("Found"));

    srv.SetRedirect(QStringLiteral("/tofile"), QStringLiteral("file:///etc/passwd"));
    const HttpResponse file = Get(srv.Url(QStringLiteral("/tofile")));
    EXPECT_FALSE(file.Error.isEmpty());
    EXPECT_FALSE(file.Body.contains("root:"));
}

TEST(Http, OnlyHttpUrlsAreRequested)
{
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/x", ""}) {
        const HttpResponse r = Get(QLatin1String(url));
        EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Unsupported URL"))) << url;
        EXPECT_TRUE(r.Body.isEmpty());
    }
    EXPECT_TRUE(IsSupportedHttpUrl(QStringLiteral("HTTPS://example.org")));
}

TEST(Http, SlowAnswersTimeOutButSlowStartsWithinTheLimitPass)
{
    LocalHttpServer srv;
    srv.SetSlow(QStringLiteral("/slow"), 5000, "late");
    LocalHttpServer::Response stalled;
    stalled.Body = "body after a pause";
    stalled.BodyDelayMs = 5000;
    srv.Set(QStringLiteral("/stall"), stalled);
    srv.SetSlow(QStringLiteral("/bitslow"), 200, "fine");

    for (const char* path : {"/slow", "/stall"}) {
        QElapsedTimer t;
        t.start();
        const HttpResponse r = Get(srv.Url(QLatin1String(path)), 300);
        EXPECT_TRUE(r.Error.contains(QStringLiteral("300 ms"))) << r.Error.toStdString();
        EXPECT_LT(t.elapsed(), 3000) << path;
    }
    // A start well within the limit, however busy the machine.
    const HttpResponse r = Get(srv.Url(QStringLiteral("/bitslow")), 20000);
    EXPECT_EQ(r.Body, QByteArray("fine"));
}

TEST(Http, FailuresWithoutAnswerAreReportedAsErrors)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/big"), QByteArray(5000, 'b'));
    LocalHttpServer::Response drop;
    drop.DropConnection = true;
    srv.Set(QStringLiteral("/drop"), drop);

    HttpRequest capped;
    capped.Url = srv.Url(QStringLiteral("/big"));
    capped.MaxBodySize = 4096;
    const HttpResponse big = HttpGet(capped);
    EXPECT_TRUE(big.Error.contains(QStringLiteral("4096"))) << big.Error.toStdString();
    EXPECT_TRUE(big.Body.isEmpty());
    capped.MaxBodySize = 5000;
    EXPECT_EQ(HttpGet(capped).Body.size(), 5000);

    EXPECT_FALSE(Get(srv.Url(QStringLiteral("/drop"))).Error.isEmpty());

    HttpRequest cancelled;
    cancelled.Url = srv.Url(QStringLiteral("/big"));
    cancelled.Cancelled = [] { return true; };
    EXPECT_EQ(HttpGet(cancelled).Error, QStringLiteral("Download cancelled"));

    const quint16 deadPort = [] { LocalHttpServer gone; return gone.Port(); }();
    const HttpResponse refused = Get(QStringLiteral("http://127.0.0.1:%1/x").arg(deadPort));
    EXPECT_FALSE(refused.Error.isEmpty());
    EXPECT_EQ(refused.StatusCode, 0);
}

TEST(Http, CookiesOnlyWhenAllowed)
{
    LocalHttpServer srv;
    LocalHttpServer::Response set;
    set.Status = 302;
    set.Headers = {{"Set-Cookie", "sid=42; Path=/"}, {"Location", "/check"}};
    srv.Set(QStringLiteral("/login"), set);
    srv.SetOk(QStringLiteral("/check"), "ok");
    for (bool allow : {false, true}) {
        HttpRequest r;
        r.Url = srv.Url(QStringLiteral("/login"));
        r.AllowCookies = allow;
        ASSERT_EQ(HttpGet(r).StatusCode, 200);
        EXPECT_EQ(srv.Requests().last().Header("Cookie"), allow ? QByteArray("sid=42") : QByteArray());
    }
}

// The caller's credentials go to the address asked for and to the same
// scheme, host and port after a redirect, never to another host or port
// (another name of the same server is another host); other headers go on.
TEST(Http, CredentialsGoOnlyToTheAddressAskedFor)
{
    TwoServers servers;
    LocalHttpServer& first = servers.First;
    LocalHttpServer& other = servers.Other;
    first.SetOk(QStringLiteral("/end"), "first");
    other.SetOk(QStringLiteral("/end"), "other");
    first.SetOk(QStringLiteral("/by-name/end"), "first by name");
    other.SetRedirect(QStringLiteral("/back"), first.Url(QStringLiteral("/end")));
    const struct {
        const char* Name;
        QString Location;
        int Requests;   // after the first one
    } rows[] = {
        {"same address, another path", QStringLiteral("/end"), 1},
        {"same host, another port", other.Url(QStringLiteral("/end")), 1},
        {"another name of the same address and port", QStringLiteral("http://pics.example:%1/by-name/end").arg(first.Port()), 1},
        {"another port, then back to the address asked for", other.Url(QStringLiteral("/back")), 2},
    };
    for (const auto& row : rows) {
        first.SetRedirect(QStringLiteral("/start"), row.Location);
        HttpRequest r;
        r.Url = first.Url(QStringLiteral("/start"));
        r.Headers = {{QStringLiteral("authorization"), QStringLiteral("Bearer secret")},
                     {QStringLiteral("COOKIE"), QStringLiteral("sid=42")},
                     {QStringLiteral("X-Trace"), QStringLiteral("t1")}};
        HttpResponse a;
        const QList<LocalHttpServer::Request> seen = servers.Seen(r, a);
        ASSERT_EQ(a.StatusCode, 200) << row.Name << ": " << a.Error.toStdString();
        ASSERT_EQ(seen.size(), 1 + row.Requests) << row.Name;
        // Credentials exactly where the host (Host: name and port) is the
        // one asked for.
        for (const LocalHttpServer::Request& q : seen) {
            const bool expect = q.Header("Host") == servers.Asked;
            const std::string where = std::string(row.Name) + ": " + q.Header("Host").toStdString() + q.Target.toStdString();
            EXPECT_EQ(q.Header("Authorization"), expect ? QByteArray("Bearer secret") : QByteArray()) << where;
            EXPECT_EQ(q.Header("Cookie"), expect ? QByteArray("sid=42") : QByteArray()) << where;
            EXPECT_EQ(q.Header("X-Trace"), QByteArray("t1")) << where;
        }
    }
}

// The user and password written in the address go to every address of its
// origin after a redirect, a relative or an absolute one, and back to it
// after another host; never to another host, port or scheme.
TEST(Http, TheUserAndPasswordOfTheAddressGoOnlyToItsOrigin)
{
    TwoServers servers;
    LocalHttpServer& first = servers.First;
    LocalHttpServer& other = servers.Other;
    const QByteArray basic = "Basic " + QByteArray("alice:P@ss W").toBase64();
    // "/feed/" of the address asked for is protected; elsewhere anyone may read.
    first.SetHandler(QStringLiteral("/feed/"), [basic](const LocalHttpServer::Request& q) {
        LocalHttpServer::Response a;
        a.Status = q.Header("Authorization") == basic ? 200 : 401;
        a.Body = "feed";
        return a;
    });
    first.SetOk(QStringLiteral("/by-name/feed/"), "by name");
    other.SetOk(QStringLiteral("/feed/"), "other");
    other.SetRedirect(QStringLiteral("/back"), first.Url(QStringLiteral("/feed/")), 301);
    const struct {
        const char* Name;
        QString Location;
        int Requests;   // after the first one
    } rows[] = {
        {"a relative address on the same origin", QStringLiteral("/feed/"), 1},
        {"an absolute address on the same origin", first.Url(QStringLiteral("/feed/")), 1},
        {"the same origin in capitals with its own port written", QStringLiteral("HTTP://127.0.0.1:%1/feed/").arg(first.Port()), 1},
        {"same host, another port", other.Url(QStringLiteral("/feed/")), 1},
        {"another name of the same address and port", QStringLiteral("http://pics.example:%1/by-name/feed/").arg(first.Port()), 1},
        {"another port, then back to the origin", other.Url(QStringLiteral("/back")), 2},
    };
    for (const auto& row : rows) {
        first.SetRedirect(QStringLiteral("/feed"), row.Location, 301);
        HttpRequest r;
        r.Url = QStringLiteral("http://alice:P%40ss%20W@127.0.0.1:%1/feed").arg(first.Port());
        HttpResponse a;
        const QList<LocalHttpServer::Request> seen = servers.Seen(r, a);
        EXPECT_EQ(a.StatusCode, 200) << row.Name << ": " << a.Error.toStdString();
        ASSERT_EQ(seen.size(), 1 + row.Requests) << row.Name;
        for (const LocalHttpServer::Request& q : seen) {
            const bool expect = q.Header("Host") == servers.Asked;
            const std::string where = std::string(row.Name) + ": " + q.Header("Host").toStdString() + q.Target.toStdString();
            EXPECT_EQ(q.Header("Authorization"), expect ? basic : QByteArray()) << where;
        }
    }
}

// The Referer a request sends of the page it names.
TEST(Http, TheRefererTellsAnotherOriginOnlyThePagesOrigin)
{
    const QString page = QStringLiteral("http://alice:PW@host.example/feed/ref.html?token=T&api_key=K#top");
    const struct {
        const char* Name;
        QString Page;
        QString Target;
        QString Referer;
    } rows[] = {
        {"same origin: without user, password and fragment", page, QStringLiteral("http://host.example/pic.jpg"),
         QStringLiteral("http://host.example/feed/ref.html?token=T&api_key=K")},
        {"same origin with the user in the target too", page, QStringLiteral("http://alice:PW@HOST.example:80/pic.jpg"),
         QStringLiteral("http://host.example/feed/ref.html?token=T&api_key=K")},
        {"another host: the origin only", page, QStringLiteral("http://pics.example/pic.jpg"),
         QStringLiteral("http://host.example/")},
        {"a sub-domain is another host", page, QStringLiteral("http://cdn.host.example/pic.jpg"),
         QStringLiteral("http://host.example/")},
        {"another port", page, QStringLiteral("http://host.example:8080/pic.jpg"), QStringLiteral("http://host.example/")},
        {"the page's own port stays in its origin", QStringLiteral("http://host.example:8080/p?q=1"),
         QStringLiteral("http://pics.example/x"), QStringLiteral("http://host.example:8080/")},
        {"the scheme's own port written is the same origin", QStringLiteral("http://host.example:80/p?q=1"),
         QStringLiteral("http://host.example/x"), QStringLiteral("http://host.example/p?q=1")},
        {"http to https of the same host is another origin", page, QStringLiteral("https://host.example/pic.jpg"),
         QStringLiteral("http://host.example/")},
        {"https to https of another host", QStringLiteral("https://bob:x@host.example/a?key=1#f"),
         QStringLiteral("https://pics.example/x"), QStringLiteral("https://host.example/")},
        {"https to https of the same origin", QStringLiteral("https://bob:x@host.example/a?key=1#f"),
         QStringLiteral("https://host.example/x"), QStringLiteral("https://host.example/a?key=1")},
        {"https to http of the same host: none", QStringLiteral("https://host.example/a"),
         QStringLiteral("http://host.example/x"), QString()},
        {"https to http of another host: none", QStringLiteral("https://host.example/a"),
         QStringLiteral("http://pics.example/x"), QString()},
        {"a user part without password is dropped too", QStringLiteral("http://TOKEN123@host.example/a"),
         QStringLiteral("http://host.example/x"), QStringLiteral("http://host.example/a")},
        {"host letters and an international name as sent", QStringLiteral("http://Bücher.Example/a"),
         QStringLiteral("http://pics.example/x"), QStringLiteral("http://xn--bcher-kva.example/")},
        {"an IPv6 address keeps its brackets", QStringLiteral("http://[::1]:8080/a"),
         QStringLiteral("http://127.0.0.1/x"), QStringLiteral("http://[::1]:8080/")},
        {"blanks and letters beyond ASCII go out encoded, encoded ones as they are",
         QStringLiteral("http://host.example/sd api/é?q=a b&r=100%&s=%41%2f"), QStringLiteral("http://host.example/x"),
         QStringLiteral("http://host.example/sd%20api/%C3%A9?q=a%20b&r=100%&s=%41%2f")},
        {"a page that is no web address: none", QStringLiteral("file:///home/alice/page.html"),
         QStringLiteral("http://host.example/x"), QString()},
        {"no page: none", QString(), QStringLiteral("http://host.example/x"), QString()},
        {"text that is no address: none", QStringLiteral("not an address"), QStringLiteral("http://host.example/x"),
         QString()},
        {"a target that is no web address: none", page, QStringLiteral("ftp://host.example/x"), QString()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HttpReferer(row.Page, row.Target).toStdString(), row.Referer.toStdString()) << row.Name;
}

// Every request of a redirect chain sends the Referer again by that rule,
// from what the request before it sent: once cut to the origin it stays so.
TEST(Http, EveryRedirectAppliesTheRefererRuleAgain)
{
    RefererSites sites;
    LocalHttpServer& srv = sites.Server;
    const QString& port = sites.Port;
    const QString& feeds = sites.Feeds;
    const QString& pics = sites.Pics;
    const QString page = QStringLiteral("http://alice:PW@feeds.example:%1/feed/ref.html?token=T&api_key=K#f").arg(port);
    const QByteArray& full = sites.Full;
    const QByteArray& origin = sites.Origin;
    srv.SetOk(QStringLiteral("/end"), "end");
    srv.SetRedirect(QStringLiteral("/to-pics"), pics + QStringLiteral("/end"));
    srv.SetRedirect(QStringLiteral("/to-feeds"), feeds + QStringLiteral("/end"));
    srv.SetRedirect(QStringLiteral("/to-feeds-via-pics"), pics + QStringLiteral("/to-feeds"));
    const QString secure = QStringLiteral("https://alice:PW@feeds.example:%1/feed/ref.html?token=T").arg(port);
    const struct {
        const char* Name;
        QString Page;
        QString Url;
        QList<QByteArray> Referers;   // of each request in turn
    } rows[] = {
        {"the page's origin, then another host", page, feeds + QStringLiteral("/to-pics"), {full, origin}},
        {"another host, then back to the page's origin", page, pics + QStringLiteral("/to-feeds"), {origin, origin}},
        {"the page's origin, another host, then back", page, feeds + QStringLiteral("/to-feeds-via-pics"),
         {full, origin, origin}},
        {"the page's origin all along", page, feeds + QStringLiteral("/to-feeds"), {full, full}},
        {"from an https page to http: none, also after redirects", secure, feeds + QStringLiteral("/to-feeds-via-pics"),
         {{}, {}, {}}},
    };
    for (const auto& row : rows) {
        HttpRequest r;
        r.Url = row.Url;
        r.Headers = {{QStringLiteral("Referer"), row.Page}};
        const qsizetype before = srv.Requests().size();
        const HttpResponse a = HttpGet(r);
        EXPECT_EQ(a.StatusCode, 200) << row.Name << ": " << a.Error.toStdString();
        const QList<LocalHttpServer::Request> seen = srv.Requests().mid(before);
        ASSERT_EQ(seen.size(), row.Referers.size()) << row.Name;
        for (qsizetype i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].Header("Referer"), row.Referers[i]) << row.Name << ": request " << i << " "
                                                                  << seen[i].Header("Host").toStdString()
                                                                  << seen[i].Target.toStdString();
    }
}

// A POST redirected by 301, 302 or 303 goes on as a GET without its body;
// by 307 or 308 it stays a POST with the same body. Raw and multipart
// bodies alike.
TEST(Http, APostBecomesAGetWithoutItsBodyOn301302And303)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/end"), "done");
    const QByteArray body = "name=alice&password=secret";
    const QList<HttpFormPart> parts = {{"password", "secret", {}, {}}};
    for (const int code : {301, 302, 303, 307, 308})
        for (const bool multipart : {false, true}) {
            const std::string row = std::to_string(code) + (multipart ? ", multipart" : ", raw");
            srv.SetRedirect(QStringLiteral("/form"), QStringLiteral("/end"), code);
            HttpRequest r;
            r.Url = srv.Url(QStringLiteral("/form"));
            const qsizetype seen = srv.Requests().size();
            const HttpResponse a = multipart ? HttpPostMultipart(r, parts) : HttpPost(r, body, "application/x-www-form-urlencoded");
            ASSERT_EQ(a.StatusCode, 200) << row << ": " << a.Error.toStdString();
            const QList<LocalHttpServer::Request> seenNow = srv.Requests().mid(seen);
            ASSERT_EQ(seenNow.size(), 2) << row;
            EXPECT_EQ(seenNow[0].Method, QByteArray("POST")) << row;
            EXPECT_TRUE(seenNow[0].Body.contains("secret")) << row;
            const bool keeps = code == 307 || code == 308;
            EXPECT_EQ(seenNow[1].Method, keeps ? QByteArray("POST") : QByteArray("GET")) << row;
            EXPECT_EQ(seenNow[1].Body.contains("secret"), keeps) << row;
            if (keeps)
                EXPECT_EQ(seenNow[1].Body, seenNow[0].Body) << row;
        }
}

TEST(Http, BodyTextFollowsTheCharset)
{
    HttpResponse r;
    r.Body = QByteArray("caf\xe9");
    r.Charset = QStringLiteral("ISO-8859-1");
    EXPECT_EQ(HttpBodyAsText(r), QStringLiteral("café"));
    r.Body = QStringLiteral("café").toUtf8();
    r.Charset.clear();
    EXPECT_EQ(HttpBodyAsText(r), QStringLiteral("café"));
    r.Charset = QStringLiteral("no-such-charset");
    EXPECT_EQ(HttpBodyAsText(r), QStringLiteral("café"));

    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/t"), "\xe0 la", "text/plain; charset=\"windows-1252\"");
    const HttpResponse got = Get(srv.Url(QStringLiteral("/t")));
    EXPECT_EQ(got.Charset, QStringLiteral("windows-1252"));
    EXPECT_EQ(HttpBodyAsText(got), QStringLiteral("à la"));
}

TEST(Http, TlsCertificatesAreVerified)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl not installed";
    TlsServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("-www")})) << server.Output.constData();
    const QString url = server.Url(QStringLiteral("/"));

    // A self-signed certificate is refused...
    HttpRequest r;
    r.Url = url;
    r.ConnectTimeoutMs = 5000;
    const HttpResponse refused = HttpGet(r);
    EXPECT_FALSE(refused.Error.isEmpty());
    EXPECT_EQ(refused.StatusCode, 0);
    // ...and accepted once it is trusted, so the refusal was the verification.
    r.CaBundle = server.Certificate();
    const HttpResponse trusted = HttpGet(r);
    EXPECT_TRUE(trusted.Error.isEmpty()) << trusted.Error.toStdString();
    EXPECT_EQ(trusted.StatusCode, 200);
}

// A redirect from https to http on the same host and port leaves another
// origin: neither the caller's credentials nor the address's user and
// password go along. The http request goes through a proxy, which shows
// what it carries.
TEST(Http, AnHttpsToHttpRedirectOnTheSameHostAndPortCarriesNoCredentials)
{
    const TimeLimit limit(120000);
    TlsServer server;
    ASSERT_TRUE(server.Start({QStringLiteral("-HTTP")})) << server.Output.constData();
    const QString plain = QStringLiteral("http://127.0.0.1:%1/next").arg(server.Port);
    // s_server -HTTP sends the file as the whole answer.
    QFile start(server.Folder.filePath(QStringLiteral("start")));
    ASSERT_TRUE(start.open(QIODevice::WriteOnly));
    start.write("HTTP/1.0 301 Moved\r\nLocation: " + plain.toUtf8() + "\r\nContent-Length: 0\r\n\r\n");
    start.close();
    LocalHttpServer proxy(0, "127.0.0.3");
    proxy.SetOk(plain, "plain");
    EnvGuard env;
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY"})
        env.Unset(name);
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    // With the caller's credentials, then with the address's user and
    // password alone (they would go as "Basic").
    for (const bool headers : {true, false}) {
        HttpRequest r;
        r.Url = QStringLiteral("https://alice:PW@127.0.0.1:%1/start").arg(server.Port);
        r.CaBundle = server.Certificate();
        r.TotalTimeoutMs = 60000;
        if (headers)
            r.Headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret")},
                         {QStringLiteral("Cookie"), QStringLiteral("sid=42")}};
        const qsizetype seen = proxy.Requests().size();
        const HttpResponse a = HttpGet(r);
        EXPECT_EQ(a.StatusCode, 200) << a.Error.toStdString();
        ASSERT_EQ(proxy.Requests().size(), seen + 1) << "the redirect did not reach the proxy";
        const LocalHttpServer::Request q = proxy.Requests().last();
        EXPECT_EQ(q.Target.toStdString(), plain.toStdString());
        EXPECT_EQ(q.Header("Authorization").toStdString(), "") << "headers: " << headers;
        EXPECT_EQ(q.Header("Cookie").toStdString(), "") << "headers: " << headers;
    }
}

// Origins differ by an IPv6 address's zone: a page on one interface tells
// a picture on another only its origin.
TEST(Http, TheRefererKeepsTheZoneOfAnIPv6Address)
{
    EXPECT_EQ(HttpReferer(QStringLiteral("http://[fe80::1%25eth0]/a?token=T"), QStringLiteral("http://[fe80::1%25eth1]/p.jpg"))
                  .toStdString(),
              "http://[fe80::1]/");
    EXPECT_EQ(HttpReferer(QStringLiteral("http://[fe80::1%25eth0]/a?q=1"), QStringLiteral("http://[fe80::1%25eth0]/p.jpg"))
                  .toStdString(),
              "http://[fe80::1]/a?q=1");
}

TEST(Http, HostileAnswersEndByTheDeadlineUnderTheCapAndRefusedRedirectsAreNotFollowed)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    HostileServer h;
    SetHttpDefaultDeadlineMs(3000);
    constexpr qint64 kCap = 16 * 1024 * 1024;
    const std::vector<QString> errors = {
        QStringLiteral("The download did not end within 3 s"),
        QStringLiteral("The answer is larger than 16777216 bytes"),
        QStringLiteral("The answer is larger than 16777216 bytes"),
        QStringLiteral("Refused a redirect from a public address to the local address 127.0.0.2"),
        QStringLiteral("Refused a redirect from a public address to the local address 169.254.169.254"),
    };
    const std::vector<HostileServer::Case> cases = HostileServer::Cases();
    ASSERT_EQ(errors.size(), cases.size());
    for (size_t i = 0; i < errors.size(); ++i) {
        const HostileServer::Case& c = cases[i];
        HttpRequest req;
        req.Url = h.Url(c);
        req.MaxBodySize = kCap;
        qint64 handed = 0;
        req.BodySink = [&handed](const char*, qint64 Size) {
            handed += Size;
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        // Ends the test's wait should the deadline itself break.
        req.Cancelled = [&clock] { return clock.elapsed() > 10000; };
        const HttpResponse r = HttpGet(req);
        // Well before the cancel: the deadline ended it (its error says so too).
        EXPECT_LT(clock.elapsed(), 8000) << c.Name;
        EXPECT_EQ(r.Error.toStdString(), errors[i].toStdString()) << c.Name;
        EXPECT_LE(handed, kCap) << c.Name << ": bytes handed on past the cap";
    }
    EXPECT_EQ(h.Local.Requests().size(), 0) << "a refused redirect reached the local server";
    // An address asked for directly that is itself local stays allowed, and
    // without the test's seam 127.0.0.1 is local too, so its redirect is followed.
    HttpRequest direct;
    direct.Url = h.Local.Url(QStringLiteral("/secret.jpg"));
    const HttpResponse d = HttpGet(direct);
    EXPECT_EQ(d.StatusCode, 200);
    EXPECT_FALSE(d.FromPublicAddress);
    SetHttpAddressesCountedPublic({});
    HttpRequest local;
    local.Url = h.Public.Url(QStringLiteral("/to-local.jpg"));
    EXPECT_EQ(HttpGet(local).StatusCode, 200);
    SetHttpDefaultDeadlineMs(0);
    EXPECT_EQ(HttpDefaultDeadlineMs(), DefaultHttpDeadlineMs);
}

// Where a public answer may lead: by redirect, or by an address it names
// (FromPublicAnswer), with host names that resolve to local addresses, and
// through a proxy on a local address, where the connection shows only the
// proxy and the target is judged by its name.
TEST(Http, APublicAnswerLeadsToNoLocalAddressByRedirectByNameOrThroughAProxy)
{
    HostileServer h;
    const QString port = QString::number(h.Local.Port());
    const QString publicPort = QString::number(h.Public.Port());
    SetHttpTestHostAddresses({QStringLiteral("inside.example:%1:127.0.0.2").arg(port),
                              QStringLiteral("pics.example:%1:127.0.0.1").arg(publicPort)});
    h.Public.SetRedirect(QStringLiteral("/to-inside.jpg"), QStringLiteral("http://inside.example:%1/secret.jpg").arg(port));
    h.Public.SetOk(QStringLiteral("/ok.jpg"), "fine", "image/jpeg");
    const QString refusedLocal = QStringLiteral("Refused a redirect from a public address to the local address 127.0.0.2");
    const QString namedLocal = QStringLiteral("Refused the local address 127.0.0.2 named by a public page");
    const struct {
        const char* Name;
        QString Url;
        bool FromPublicAnswer;
        QString Error;   // empty: answered 200
    } rows[] = {
        // The connection check: a name gives no sign of the address it stands for.
        {"redirect to a name of a local address", h.Public.Url(QStringLiteral("/to-inside.jpg")), false, refusedLocal},
        {"named by a public answer: a local address", h.Local.Url(QStringLiteral("/secret.jpg")), true, namedLocal},
        {"named by a public answer: a name of a local address",
         QStringLiteral("http://inside.example:%1/secret.jpg").arg(port), true, namedLocal},
        {"named by a public answer: localhost", QStringLiteral("http://localhost:%1/secret.jpg").arg(port), true,
         QStringLiteral("Refused the local address localhost named by a public page")},
        {"named by a public answer: a public address", h.Public.Url(QStringLiteral("/ok.jpg")), true, {}},
        {"named by a public answer: a name of a public address",
         QStringLiteral("http://pics.example:%1/ok.jpg").arg(publicPort), true, {}},
        {"typed: a name of a local address", QStringLiteral("http://inside.example:%1/secret.jpg").arg(port), false, {}},
    };
    for (const auto& row : rows) {
        HttpRequest req;
        req.Url = row.Url;
        req.FromPublicAnswer = row.FromPublicAnswer;
        const HttpResponse r = HttpGet(req);
        EXPECT_EQ(r.Error.toStdString(), row.Error.toStdString()) << row.Name;
        if (row.Error.isEmpty()) {
            EXPECT_EQ(r.StatusCode, 200) << row.Name;
            EXPECT_EQ(r.FromPublicAddress, row.FromPublicAnswer) << row.Name;
        }
    }
    EXPECT_EQ(h.Local.Hits(QStringLiteral("/secret.jpg")), 1) << "only the typed address reached the local server";

    // A proxy on a local address that is not counted public (the usual
    // case of a proxy on this computer or the local network).
    LocalHttpServer proxy(0, "127.0.0.3");
    EnvGuard env;
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    SetHttpTestHostAddresses({QStringLiteral("pics.example:80:127.0.0.1"), QStringLiteral("cdn.example:80:127.0.0.1"),
                              QStringLiteral("meta.example:80:169.254.169.254"), QStringLiteral("nas.example:80:10.0.0.5")});
    proxy.SetRedirect(QStringLiteral("http://pics.example/to-meta.jpg"), QStringLiteral("http://meta.example/x.jpg"));
    proxy.SetRedirect(QStringLiteral("http://pics.example/to-link-local.jpg"), QStringLiteral("http://169.254.169.254/x.jpg"));
    proxy.SetRedirect(QStringLiteral("http://pics.example/to-cdn.jpg"), QStringLiteral("http://cdn.example/x.jpg"));
    proxy.SetRedirect(QStringLiteral("http://nas.example/to-meta.jpg"), QStringLiteral("http://meta.example/x.jpg"));
    proxy.SetOk(QStringLiteral("http://cdn.example/x.jpg"), "cdn", "image/jpeg");
    proxy.SetOk(QStringLiteral("http://meta.example/x.jpg"), "meta", "image/jpeg");
    proxy.SetOk(QStringLiteral("http://pics.example/page.html"), "page", "text/html");
    const QString refusedMeta = QStringLiteral("Refused a redirect from a public address to the local address 169.254.169.254");
    const struct {
        const char* Name;
        const char* Url;
        bool FromPublicAnswer;
        QString Error;
        bool FromPublicAddress;
    } proxied[] = {
        {"proxied redirect to a name of a link-local address", "http://pics.example/to-meta.jpg", false, refusedMeta, false},
        {"proxied redirect to a link-local address", "http://pics.example/to-link-local.jpg", false, refusedMeta, false},
        {"proxied redirect to a name of a public address", "http://pics.example/to-cdn.jpg", false, {}, true},
        {"proxied, named by a public answer: a name of a link-local address", "http://meta.example/x.jpg", true,
         QStringLiteral("Refused the local address 169.254.169.254 named by a public page"), false},
        {"proxied, typed: a page of a public address", "http://pics.example/page.html", false, {}, true},
        // Asked for directly, a local address may lead to another.
        {"proxied redirect from a local address to a local one", "http://nas.example/to-meta.jpg", false, {}, false},
    };
    for (const auto& row : proxied) {
        HttpRequest req;
        req.Url = QString::fromLatin1(row.Url);
        req.FromPublicAnswer = row.FromPublicAnswer;
        const HttpResponse r = HttpGet(req);
        EXPECT_EQ(r.Error.toStdString(), row.Error.toStdString()) << row.Name;
        if (row.Error.isEmpty()) {
            EXPECT_EQ(r.StatusCode, 200) << row.Name;
            EXPECT_EQ(r.FromPublicAddress, row.FromPublicAddress) << row.Name;
        }
    }
    EXPECT_EQ(proxy.Hits(QStringLiteral("http://meta.example/x.jpg")), 1) << "only the local address's redirect got there";
    EXPECT_EQ(proxy.Hits(QStringLiteral("http://169.254.169.254/x.jpg")), 0);

    // A name lookup that hangs (a dead name server) ends with the transfer's
    // cancel or deadline, whichever comes first.
    SetHttpTestResolveDelayMs(60000);
    proxy.SetRedirect(QStringLiteral("http://pics.example/to-slow.jpg"), QStringLiteral("http://slow.example/x.jpg"));
    const struct {
        const char* Name;
        const char* Url;
        bool FromPublicAnswer;
        int DeadlineMs;
        int CancelMs;
        QString Error;
    } hanging[] = {
        {"named by a public answer, cancelled", "http://slow.example/x.jpg", true, 30000, 300, QStringLiteral("Download cancelled")},
        {"named by a public answer, deadline", "http://slow.example/x.jpg", true, 800, 0,
         QStringLiteral("The download did not end within 0.8 s")},
        {"a redirect's name, cancelled", "http://pics.example/to-slow.jpg", false, 30000, 300, QStringLiteral("Download cancelled")},
        {"a redirect's name, deadline", "http://pics.example/to-slow.jpg", false, 800, 0,
         QStringLiteral("The download did not end within 0.8 s")},
    };
    for (const auto& row : hanging) {
        QElapsedTimer clock;
        clock.start();
        HttpRequest req;
        req.Url = QString::fromLatin1(row.Url);
        req.FromPublicAnswer = row.FromPublicAnswer;
        req.TotalTimeoutMs = row.DeadlineMs;
        if (row.CancelMs > 0)
            req.Cancelled = [&clock, ms = row.CancelMs] { return clock.elapsed() > ms; };
        const HttpResponse r = HttpGet(req);
        EXPECT_EQ(r.Error.toStdString(), row.Error.toStdString()) << row.Name;
        EXPECT_LT(clock.elapsed(), 15000) << row.Name;  // not the lookup's 60 s
    }
    EXPECT_EQ(proxy.Hits(QStringLiteral("http://slow.example/x.jpg")), 0);
    SetHttpTestResolveDelayMs(0);
    SetHttpTestHostAddresses({});
}

// A name that stands for a local and a public address (both.example:
// 127.0.0.2, then the public server): a connection there after a public
// answer is refused, libcurl takes the public address, and that answer is
// public, so what it names and where it redirects are judged. Typed, the
// answer of the public address is public too.
TEST(Http, AnAnswerOfThePublicAddressOfANameThatAlsoStandsForALocalOneIsPublic)
{
    HostileServer h;
    ASSERT_NE(h.Local.Port(), h.Public.Port()) << "nothing may listen at 127.0.0.2 on the public port";
    h.Public.SetRedirect(QStringLiteral("/to-both.html"), h.BothUrl(QStringLiteral("/page.html")));
    h.Public.SetHtml(QStringLiteral("/page.html"), "<img src=\"x.jpg\">");
    h.Public.SetRedirect(QStringLiteral("/to-local.jpg"), h.Local.Url(QStringLiteral("/secret.jpg")));
    const QString refused = QStringLiteral("Refused a redirect from a public address to the local address 127.0.0.2");
    const struct {
        const char* Name;
        QString Url;
        bool FromPublicAnswer;
        QString Error;   // empty: a public answer
    } rows[] = {
        {"a public redirect to the name", h.Public.Url(QStringLiteral("/to-both.html")), false, {}},
        {"named by a public answer", h.BothUrl(QStringLiteral("/page.html")), true, {}},
        {"typed", h.BothUrl(QStringLiteral("/page.html")), false, {}},
        {"typed, its redirect to a local address", h.BothUrl(QStringLiteral("/to-local.jpg")), false, refused},
    };
    for (const auto& row : rows) {
        HttpRequest req;
        req.Url = row.Url;
        req.FromPublicAnswer = row.FromPublicAnswer;
        req.TotalTimeoutMs = 20000;
        const HttpResponse r = HttpGet(req);
        EXPECT_EQ(r.Error.toStdString(), row.Error.toStdString()) << row.Name;
        if (row.Error.isEmpty()) {
            EXPECT_EQ(r.StatusCode, 200) << row.Name;
            EXPECT_TRUE(r.FromPublicAddress) << row.Name << ": the public address's answer counted as local";
        }
    }
    EXPECT_EQ(h.Public.Hits(QStringLiteral("/page.html")), 3);
    EXPECT_EQ(h.Local.Requests().size(), 0) << "a redirect from the public address reached the local server";
}

// Behind a proxy, a name the hosts file gives a local address is judged
// when a public answer writes it with a trailing dot (the resolver of the
// hosts file does not take the dot, a proxy drops it), and an address in
// an IPv6 form is judged by the IPv4 address inside; a name that does not
// resolve here at all still goes to the proxy. A name is local only when
// every address it has here is.
TEST(Http, BehindAProxyAHostsNameWithATrailingDotIsJudged)
{
    const TimeLimit limit(120000);
    LocalHttpServer proxy(0, "127.0.0.3");
    EnvGuard env;
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        env.Unset(name);
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    // As the hosts file: the name without its dot only.
    SetHttpTestHostAddresses({QStringLiteral("inside.test:80:127.0.0.2"), QStringLiteral("pics.test:80:192.0.2.2")});
    const QString named = QStringLiteral("Refused the local address 127.0.0.2 named by a public page");
    const QString redirect = QStringLiteral("Refused a redirect from a public address to the local address ");
    const struct {
        const char* Name;
        const char* Url;
        QString Error;   // named by a public answer; empty: fetched through the proxy
    } rows[] = {
        {"a hosts name with a trailing dot", "http://inside.test./secret.jpg", named},
        {"in upper case with a trailing dot", "http://INSIDE.TEST./secret.jpg", named},
        {"an IPv4-compatible IPv6 address", "http://[::127.0.0.2]/secret.jpg",
         QStringLiteral("Refused the local address ::127.0.0.2 named by a public page")},
        {"a name that does not resolve here", "http://nowhere.invalid./x.jpg", {}},
    };
    for (const auto& row : rows) {
        const QString url = QString::fromLatin1(row.Url);
        proxy.SetOk(url, "reached", "image/jpeg");
        proxy.SetRedirect(QStringLiteral("http://pics.test/to") + QString::fromLatin1(row.Name).replace(u' ', u'-'), url);
        HttpRequest byPage;
        byPage.Url = url;
        byPage.FromPublicAnswer = true;
        byPage.TotalTimeoutMs = 20000;
        const HttpResponse n = HttpGet(byPage);
        EXPECT_EQ(n.Error.toStdString(), row.Error.toStdString()) << row.Name;
        HttpRequest byRedirect;
        byRedirect.Url = QStringLiteral("http://pics.test/to") + QString::fromLatin1(row.Name).replace(u' ', u'-');
        byRedirect.TotalTimeoutMs = 20000;
        const HttpResponse r = HttpGet(byRedirect);
        if (row.Error.isEmpty())
            EXPECT_EQ(r.StatusCode, 200) << row.Name << ": " << r.Error.toStdString();
        else
            EXPECT_TRUE(r.Error.startsWith(redirect)) << row.Name << ": " << r.Error.toStdString();
    }
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_TRUE(r.Target.startsWith("http://pics.test/") || r.Target.startsWith("http://nowhere.invalid./"))
            << "the proxy was asked for " << r.Target.toStdString();
    EXPECT_EQ(proxy.Hits(QStringLiteral("http://nowhere.invalid./x.jpg")), 2) << "the unknown name went to the proxy";

    // Typed, a name of a local and a public address: the proxy may have
    // taken either, so its answer is public and its redirect to a local
    // address is refused; a name of local addresses only is local.
    SetHttpTestHostAddresses({QStringLiteral("both.test:80:127.0.0.2,192.0.2.2"), QStringLiteral("nas.test:80:10.0.0.5,127.0.0.2"),
                              QStringLiteral("inside.test:80:127.0.0.2")});
    proxy.SetOk(QStringLiteral("http://inside.test/secret.jpg"), "reached", "image/jpeg");
    proxy.SetHtml(QStringLiteral("http://both.test/page.html"), "page");
    proxy.SetHtml(QStringLiteral("http://nas.test/page.html"), "page");
    for (const char* host : {"both.test", "nas.test"}) {
        const QString base = QStringLiteral("http://%1").arg(QLatin1String(host));
        proxy.SetRedirect(base + QStringLiteral("/to-local.jpg"), QStringLiteral("http://inside.test/secret.jpg"));
        HttpRequest page;
        page.Url = base + QStringLiteral("/page.html");
        const HttpResponse p = HttpGet(page);
        EXPECT_EQ(p.StatusCode, 200) << host << ": " << p.Error.toStdString();
        const bool local = QLatin1String(host) == QLatin1String("nas.test");
        EXPECT_EQ(p.FromPublicAddress, !local) << host;
        HttpRequest redirected;
        redirected.Url = base + QStringLiteral("/to-local.jpg");
        const HttpResponse r = HttpGet(redirected);
        EXPECT_EQ(r.Error.toStdString(), local ? std::string() : (redirect + QStringLiteral("127.0.0.2")).toStdString()) << host;
    }
    EXPECT_EQ(proxy.Hits(QStringLiteral("http://inside.test/secret.jpg")), 1) << "only the local name's redirect got there";
    SetHttpTestHostAddresses({});
}

// localhost and every name under it are refused by their name before any
// lookup, named by a public answer or as a public answer's redirect,
// directly and through a proxy (where a lookup that hangs would show).
TEST(Http, LocalhostAndTheNamesUnderItAreRefusedByName)
{
    const TimeLimit limit(120000);
    HostileServer h;
    LocalHttpServer proxy(0, "127.0.0.3");
    const QString port = QString::number(h.Public.Port());
    const QStringList hosts = {QStringLiteral("pics.localhost"), QStringLiteral("A.B.LOCALHOST."), QStringLiteral("localhost")};
    for (int i = 0; i < hosts.size(); ++i) {
        const QString url = QStringLiteral("http://%1:%2/x.jpg").arg(hosts[i], port);
        h.Public.SetRedirect(QStringLiteral("/to/%1").arg(i), url);
        proxy.SetRedirect(h.Public.Url(QStringLiteral("/to/%1").arg(i)), url);
        proxy.SetOk(url, "reached", "image/jpeg");
    }
    h.Public.SetOk(QStringLiteral("/x.jpg"), "reached", "image/jpeg");
    SetHttpTestResolveDelayMs(60000);
    for (const bool proxied : {false, true}) {
        EnvGuard env;
        for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            env.Unset(name);
        if (proxied)
            env.Set("http_proxy", proxy.BaseUrl().toUtf8());
        else
            env.Unset("http_proxy");
        for (int i = 0; i < hosts.size(); ++i) {
            const std::string row = std::string(proxied ? "through a proxy, " : "directly, ") + hosts[i].toStdString();
            const QString name = hosts[i].toLower().chopped(hosts[i].endsWith(u'.') ? 1 : 0);
            HttpRequest byPage;
            byPage.Url = QStringLiteral("http://%1:%2/x.jpg").arg(hosts[i], port);
            byPage.FromPublicAnswer = true;
            byPage.TotalTimeoutMs = 10000;
            EXPECT_EQ(HttpGet(byPage).Error.toStdString(),
                      QStringLiteral("Refused the local address %1 named by a public page").arg(name).toStdString())
                << row;
            HttpRequest byRedirect;
            byRedirect.Url = h.Public.Url(QStringLiteral("/to/%1").arg(i));
            byRedirect.TotalTimeoutMs = 10000;
            EXPECT_EQ(HttpGet(byRedirect).Error.toStdString(),
                      QStringLiteral("Refused a redirect from a public address to the local address %1").arg(name).toStdString())
                << row;
        }
    }
    SetHttpTestResolveDelayMs(0);
    EXPECT_EQ(h.Public.Hits(QStringLiteral("/x.jpg")), 0) << "a name under localhost reached 127.0.0.1, counted public here";
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_TRUE(r.Target.startsWith(h.Public.BaseUrl().toUtf8())) << "the proxy was asked for " << r.Target.toStdString();
}

TEST(Http, LocalAddressesAndSecureServiceAddresses)
{
    const struct {
        const char* Address;
        bool Local;
    } addresses[] = {
        {"127.0.0.2", true}, {"169.254.169.254", true}, {"10.1.2.3", true}, {"172.31.0.1", true},
        {"192.168.1.1", true}, {"100.64.0.1", true}, {"0.0.0.0", true}, {"::1", true}, {"fe80::1", true},
        {"fd00::1", true}, {"::ffff:127.0.0.1", true}, {"8.8.8.8", false}, {"172.32.0.1", false},
        {"2001:db8::1", false}, {"not an address", false},
        // IPv4 inside IPv6: compatible (::a.b.c.d) and NAT64 (64:ff9b::/96).
        {"::127.0.0.2", true}, {"::10.0.0.5", true}, {"::8.8.8.8", false},
        {"64:ff9b::169.254.169.254", true}, {"64:ff9b::8.8.8.8", false},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(IsLocalNetworkAddress(QString::fromLatin1(a.Address)), a.Local) << a.Address;
    const struct {
        const char* Url;
        bool Allowed;
    } urls[] = {
        {"https://api.example.com/v2/translate", true}, {"http://api.example.com/v2/translate", false},
        {"http://127.0.0.1:8080/v2", true}, {"http://localhost/v2", true}, {"http://[::1]/v2", true},
        {"ftp://127.0.0.1/v2", false}, {"https://", false},
    };
    for (const auto& u : urls)
        EXPECT_EQ(IsHttpsOrLoopbackUrl(QString::fromLatin1(u.Url)), u.Allowed) << u.Url;
}

// The local server in every spelling a check may miss (a trailing dot, upper
// case, a number, an international name judged in its ACE form), named by a
// public answer and as a redirect's target, directly and through a proxy on
// a local address: each is refused and no request reaches a local address.
TEST(Http, ALocalAddressInAnySpellingIsRefusedDirectlyAndThroughAProxy)
{
    const TimeLimit limit(120000);
    HostileServer h;
    LocalHttpServer proxy(0, "127.0.0.3");
    const std::vector<HostileServer::Spelling> spellings = h.LocalSpellings(QStringLiteral("/secret.jpg"));
    for (size_t i = 0; i < spellings.size(); ++i) {
        const QString path = QStringLiteral("/to/%1").arg(i);
        h.Public.SetRedirect(path, spellings[i].Url);
        proxy.SetRedirect(h.Public.Url(path), spellings[i].Url);
        proxy.SetOk(spellings[i].Url, "reached", "image/jpeg");
    }
    const QString named = QStringLiteral("Refused the local address ");
    const QString redirect = QStringLiteral("Refused a redirect from a public address to the local address ");
    for (const bool proxied : {false, true}) {
        EnvGuard env;
        env.Unset("no_proxy");
        env.Unset("NO_PROXY");
        if (proxied)
            env.Set("http_proxy", proxy.BaseUrl().toUtf8());
        else
            env.Unset("http_proxy");
        for (size_t i = 0; i < spellings.size(); ++i) {
            const std::string row = std::string(proxied ? "through a proxy, " : "directly, ") + spellings[i].Name + ": "
                                    + spellings[i].Url.toStdString();
            HttpRequest byPage;
            byPage.Url = spellings[i].Url;
            byPage.FromPublicAnswer = true;
            byPage.TotalTimeoutMs = 10000;
            const HttpResponse n = HttpGet(byPage);
            EXPECT_TRUE(n.Error.startsWith(named) && n.Error.endsWith(QStringLiteral(" named by a public page")))
                << row << " -> " << n.Error.toStdString();
            HttpRequest byRedirect;
            byRedirect.Url = h.Public.Url(QStringLiteral("/to/%1").arg(i));
            byRedirect.TotalTimeoutMs = 10000;
            const HttpResponse r = HttpGet(byRedirect);
            EXPECT_TRUE(r.Error.startsWith(redirect)) << row << " -> " << r.Error.toStdString();
        }
    }
    EXPECT_EQ(h.Local.Requests().size(), 0) << "a spelling reached the local server";
    int proxiedToLocal = 0;
    for (const LocalHttpServer::Request& r : proxy.Requests())
        if (!r.Target.startsWith(h.Public.BaseUrl().toUtf8())) {
            ++proxiedToLocal;
            ADD_FAILURE() << "the proxy was asked for " << r.Target.toStdString();
        }
    EXPECT_EQ(proxiedToLocal, 0);
    EXPECT_EQ(proxy.Requests().size(), spellings.size()) << "each redirect's start went through the proxy";
}

// Whether a proxy applies is decided once, here, and libcurl is handed that
// decision: a request no_proxy exempts goes straight to the (public)
// server, every other one through the proxy, and the redirect to a
// link-local address is refused either way. A code that ignored no_proxy,
// or a libcurl reading it differently, sends a request the wrong way.
TEST(Http, NoProxyFormsDecideForLibcurlToo)
{
    const TimeLimit limit(120000);
    HostileServer h;
    LocalHttpServer proxy(0, "127.0.0.3");
    const QString port = QString::number(h.Public.Port());
    SetHttpTestHostAddresses(h.TestHosts() << QStringLiteral("pics.example:%1:127.0.0.1").arg(port));
    const QString byAddress = h.Public.Url(QStringLiteral("/to-link-local.jpg"));
    const QString byName = QStringLiteral("http://pics.example:%1/to-link-local.jpg").arg(port);
    for (const QString& url : {byAddress, byName})
        proxy.SetRedirect(url, QStringLiteral("http://169.254.169.254/latest/meta-data/x.jpg"));
    const QByteArray otherPort = QByteArray::number(h.Public.Port() + 1);
    const struct {
        const char* Name;
        const char* ProxyVariable;
        QByteArray NoProxy;
        QString Url;
        bool Direct;
    } rows[] = {
        {"a star after another entry", "http_proxy", "localhost,*", byAddress, true},
        {"a star after a blank", "http_proxy", " *", byAddress, true},
        {"a star alone, all_proxy", "all_proxy", "*", byName, true},
        {"every IPv4 address", "http_proxy", "0.0.0.0/0", byAddress, true},
        {"every IPv4 address does not cover a name", "http_proxy", "0.0.0.0/0", byName, false},
        {"a prefix holding the address", "http_proxy", "10.0.0.0/8 127.0.0.0/8", byAddress, true},
        {"a prefix not holding it", "http_proxy", "10.0.0.0/8,192.168.0.0/16", byAddress, false},
        {"the address with its port", "http_proxy", "127.0.0.1:" + port.toLatin1(), byAddress, true},
        {"the address with another port", "http_proxy", "127.0.0.1:" + otherPort, byAddress, false},
        {"localhost does not cover 127.0.0.1", "http_proxy", "localhost", byAddress, false},
        {"a domain tail with a dot", "http_proxy", ".example", byName, true},
        {"a domain tail without a dot, upper case", "http_proxy", "EXAMPLE", byName, true},
        {"a tail that is no whole label", "http_proxy", "ics.example", byName, false},
        {"the name with its port", "http_proxy", "pics.example:" + port.toLatin1(), byName, true},
        {"the name with another port", "http_proxy", "pics.example:" + otherPort, byName, false},
        {"a wildcard domain", "http_proxy", "*.example", byName, true},
        {"empty", "http_proxy", "", byName, false},
    };
    const QString refused = QStringLiteral("Refused a redirect from a public address to the local address 169.254.169.254");
    for (const auto& row : rows) {
        EnvGuard env;
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.Unset(name);
        env.Set(row.ProxyVariable, proxy.BaseUrl().toUtf8());
        env.Set("no_proxy", row.NoProxy);
        const qsizetype viaProxy = proxy.Requests().size();
        const int direct = h.Public.Hits(QStringLiteral("/to-link-local.jpg"));
        HttpRequest req;
        req.Url = row.Url;
        req.TotalTimeoutMs = 10000;
        const HttpResponse r = HttpGet(req);
        const std::string name = std::string(row.Name) + " (no_proxy=\"" + row.NoProxy.toStdString() + "\")";
        EXPECT_EQ(r.Error.toStdString(), refused.toStdString()) << name;
        EXPECT_EQ(proxy.Requests().size() - viaProxy, row.Direct ? 0 : 1) << name;
        EXPECT_EQ(h.Public.Hits(QStringLiteral("/to-link-local.jpg")) - direct, row.Direct ? 1 : 0) << name;
    }
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_TRUE(r.Target.endsWith("/to-link-local.jpg")) << "the proxy was asked for " << r.Target.toStdString();
}

// A resolver that hangs holds a few lookup threads, not one per request:
// requests past the bound wait for a free one until their cancel.
TEST(Http, NameLookupsOfAHangingResolverStayFew)
{
    const TimeLimit limit(120000);
    LocalHttpServer proxy(0, "127.0.0.3");
    EnvGuard env;
    env.Unset("no_proxy");
    env.Unset("NO_PROXY");
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    SetHttpTestResolveDelayMs(60000);
    for (int i = 0; i < 24; ++i) {
        HttpRequest req;
        req.Url = QStringLiteral("http://slow%1.example/x.jpg").arg(i);
        req.FromPublicAnswer = true;
        QElapsedTimer clock;
        clock.start();
        req.Cancelled = [&clock] { return clock.elapsed() > 100; };
        EXPECT_EQ(HttpGet(req).Error.toStdString(), "Download cancelled") << i;
        EXPECT_LT(clock.elapsed(), 20000) << i;  // not the lookup's 60 s
    }
    const int running = HttpNameLookupsRunning();
    EXPECT_GE(running, 1) << "the lookups were to hang";
    EXPECT_LE(running, 8);
    SetHttpTestResolveDelayMs(0);
    EXPECT_TRUE(WaitFor([] { return HttpNameLookupsRunning() == 0; }, kEventLimitMs));
    EXPECT_EQ(proxy.Requests().size(), 0);
}
