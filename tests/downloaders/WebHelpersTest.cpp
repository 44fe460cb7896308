#include <gtest/gtest.h>

#include "BrixTPU.h"
#include "cHtml.h"
#include "cInetDownload.h"
#include "cInternet.h"
#include "support/ErrorOf.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TempUserDirs.h"

#include "Platform/Network.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

qint64 ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

class FixedNetwork final : public INetworkStateService {
public:
    bool Up = true;
    bool Connected() override { return Up; }
};

}  // namespace

TEST(WebHelpers, UrlParts)
{
    using F = QString (*)(const QString&);
    const struct { const char* what; F f; const char* url; const char* result; } cases[] = {
        {"root", Brix::ExtractSiteRoot, "http://www.host.tld/a/b", "http://www.host.tld"},
        {"root of a bare https", Brix::ExtractSiteRoot, "https://host.tld", "https://host.tld"},
        {"domain", Brix::ExtractDomain, "http://www.host.tld/x", "host.tld"},
        {"domain of a subdomain", Brix::ExtractDomain, "http://a.b.host.tld/x", "b.host.tld"},
        {"host without www", Brix::ExtractHostNoWww, "https://www.host.tld:8080/x", "host.tld"},
        {"object", Brix::ExtractUrlObject, "http://h.tld/a/b.jpg?x=1", "/a/b.jpg?x=1"},
        {"path without query", Brix::ExtractUrlPathNoQuery, "http://h.tld/a/b.jpg?x=1", "/a/b.jpg"},
        {"path up to the last slash", Brix::ExtractUrlPath, "http://h.tld/a/b.jpg", "http://h.tld/a/"},
        {"parent folder", Brix::ExtractParentFolderName, "http://h.tld/a/b/x.jpg", "b"},
        {"grandparent folder", Brix::ExtractGrandParentFolderName, "http://h.tld/a/b/x.jpg", "a"},
        {"dots dropped, not resolved", Brix::ColapseUrlDots, "http://h.tld/a/../b.jpg", "http://h.tld/a/b.jpg"},
        {"protocol-relative", Brix::FixProtocolRelative, "//cdn.tld/x.jpg", "http://cdn.tld/x.jpg"},
        {"local path keeps the host as written", Brix::UrlToLocalPath, "http://www.h.tld/a/b/", "www.h.tld/a/b/"},
        {"local path of an address host, port dropped", Brix::UrlToLocalPath, "http://127.0.0.1:8080/a/", "127.0.0.1/a/"},
        {"local path decodes escapes, keeps an escaped refused character as written", Brix::UrlToLocalPath,
         "http://h.tld/%C3%89t%C3%A9%20x/what%3F/", "h.tld/\u00c9t\u00e9 x/what%3F/"},
        {"local path: an encoded slash stays in its segment", Brix::UrlToLocalPath, "http://h.tld/..%2F..%2Fx/", "h.tld/..%2F..%2Fx/"},
        {"local path keeps an escape that is not UTF-8 as written", Brix::UrlToLocalPath, "http://h/a/%FF.jpg", "h/a/%FF.jpg"},
        {"local path: another such escape, another name", Brix::UrlToLocalPath, "http://h/a/%FE.jpg", "h/a/%FE.jpg"},
        {"local path decodes UTF-8 escapes", Brix::UrlToLocalPath, "http://h/a/%C3%A9.jpg", "h/a/\u00e9.jpg"},
        {"local path decodes once", Brix::UrlToLocalPath, "http://h/%2541/%2541.jpg", "h/%41/%41.jpg"},
        {"local path of hostile names", Brix::UrlToLocalPath, "http://../..\\x/./%2e/a\tb/", "_/.._x/_/a_b/"},   // "/./" as the request's parser reads it
        {"local path under the host the request goes to, not a user name", Brix::UrlToLocalPath,
         "http://127.0.0.2:81\\@192.0.2.2:81/s/", "192.0.2.2/s/"},
        {"local path without user and password", Brix::UrlToLocalPath, "http://u:p@h.tld/a/", "h.tld/a/"},
        {"local path of a bracketed address", Brix::UrlToLocalPath, "http://[::1]:81/a/", "__1/a/"},
        {"local path without the segments' parameters, query or fragment", Brix::UrlToLocalPath,
         "http://h.tld/a;jsessionid=S/b.jpg;v=1?x=1#f/g", "h.tld/a/b.jpg"},
        {"local path: parameters after parameters in a segment", Brix::UrlToLocalPath,
         "http://h.tld/a;p;q=1/b;r;s/c.jpg;t", "h.tld/a/b/c.jpg"},
        {"file name without the segment's parameters", Brix::UrlNameFile, "http://h.tld/a;s=1/b.jpg;jsessionid=S?x=1", "b.jpg"},
        {"no file name in a folder's address", Brix::UrlNameFile, "http://h.tld/a;s=1/?x=/b.jpg", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.f(QLatin1String(c.url)), QString::fromUtf8(c.result)) << c.what;

    EXPECT_EQ(Brix::ExtractUrlPort(QStringLiteral("http://h.tld:8080/x")), 8080);
    EXPECT_EQ(Brix::ExtractUrlPort(QStringLiteral("http://h.tld/x:80")), 0);
    EXPECT_EQ(ErrorOf([] { Brix::ExtractSiteRoot(QString()); }), QStringLiteral("Empty URL."));
    EXPECT_EQ(Brix::ExpandURL(QStringLiteral("/x.jpg"), QStringLiteral("http://h.tld/a/p.html")), QStringLiteral("http://h.tld/x.jpg"));
    EXPECT_EQ(Brix::ExpandURL(QStringLiteral("x.jpg"), QStringLiteral("http://h.tld/a/p.html")), QStringLiteral("http://h.tld/x.jpg"));
    EXPECT_TRUE(Brix::SameDomain(QStringLiteral("http://www.d.tld/"), QStringLiteral("http://img.d.tld/x")));
    EXPECT_FALSE(Brix::SameHost(QStringLiteral("http://www.d.tld/"), QStringLiteral("http://img.d.tld/x")));
    EXPECT_TRUE(Brix::IsWww(QStringLiteral("ab.www.x")));
    EXPECT_FALSE(Brix::IsWww(QStringLiteral("abcdefghij.www.x")));
    EXPECT_EQ(Brix::SafePathSegment(QString(300, u'n')).toUtf8().size(), 255);

    const struct { const char* what; const char* segment; const char* name; } names[] = {
        {"not UTF-8", "%FF.jpg", "%FF.jpg"},
        {"a lead byte cut short", "%C3.jpg", "%C3.jpg"},
        {"a lead byte before a plain character", "%C3A.jpg", "%C3A.jpg"},
        {"an overlong slash", "%C0%AF.jpg", "%C0%AF.jpg"},
        {"an overlong three-byte form", "%E0%80%AF", "%E0%80%AF"},
        {"a surrogate", "%ED%A0%80", "%ED%A0%80"},
        {"beyond U+10FFFF", "%F4%90%80%80", "%F4%90%80%80"},
        {"a four-byte character", "%F0%9F%98%80", "\U0001F600"},
        {"lower-case hex", "%c3%a9", "\u00e9"},
        {"NUL", "a%00b", "a%00b"},
        {"a control character", "a%0Ab", "a%0Ab"},
        {"a backslash", "a%5Cb", "a%5Cb"},
        {"an escaped percent before a plain escape", "%2541", "%41"},
        {"an escaped percent before an escape kept as written", "%25FF", "%25FF"},
        {"an escaped percent before an escaped percent", "%2525FF", "%2525FF"},
        {"an escaped percent before escaped hex digits", "%25%46%46", "%25FF"},
        {"an escaped percent at the end", "a%25", "a%"},
        {"a percent that is no escape", "a%zz%", "a%zz%"},
    };
    for (const auto& c : names)
        EXPECT_EQ(Brix::LocalName(QLatin1String(c.segment)), QString::fromUtf8(c.name)) << c.what;

    // Two segments, two names: no decoding makes them one.
    const struct { const char* what; const char* a; const char* b; } twos[] = {
        {"two bytes that are not UTF-8", "%FF.jpg", "%FE.jpg"},
        {"an escaped percent and the escape it spells", "%25FF", "%FF"},
        {"a twice-escaped letter and the escaped letter", "%2541", "%41"},
        {"an escaped slash and its replacement", "a%2Fb", "a_b"},
        {"an escaped percent twice and once", "%2525FF", "%25FF"},
    };
    for (const auto& c : twos)
        EXPECT_NE(Brix::LocalName(QLatin1String(c.a)), Brix::LocalName(QLatin1String(c.b))) << c.what;

    const struct { const char* link; bool page; } links[] = {
        {"#", true}, {"folder/", true}, {"index.htm", true}, {"gallery.php?id=3", true}, {"index.php?page=2", true},
        {"about", true}, {"http://h.tld", true}, {"picture.jpg", false}, {"/a/photo.jpg", false}, {".htaccess", false},
    };
    for (const auto& c : links)
        EXPECT_EQ(Brix::IsWebPageLink(QLatin1String(c.link)), c.page) << c.link;
}

TEST(WebHelpers, TagsAndAttributes)
{
    const QString both = QStringLiteral("<img srcset=\"big.jpg 2x\" src=\"small.jpg\">");
    const QString dataSrc = QStringLiteral("<img data-src=\"lazy.jpg\" src=\"real.jpg\">");
    const struct { QString tag; const char* name; const char* value; } cases[] = {
        {both, "src", "small.jpg"},          // "src=" passes srcset over
        {both, " src", "big.jpg 2x"},        // plain text: srcset is found first
        {dataSrc, "src", "lazy.jpg"},
        {dataSrc, " src", "real.jpg"},
        {QStringLiteral("<img width=100 height=\"50\">"), " width", "50"},   // unquoted is not read
        {QStringLiteral("<a href=\"it's.html\">"), "href", "it"},            // either quote ends it
        {QStringLiteral("<a HREF='x.html'>"), "href", "x.html"},
        {QStringLiteral("<a title=\"t\">"), "href", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Brix::ExtractAttributeValue(c.tag, QLatin1String(c.name)), QLatin1String(c.value))
            << c.tag.toStdString() << " / " << c.name;

    EXPECT_EQ(Brix::FindQuote(QStringLiteral("ab'c\"d"), 1), 3);
    EXPECT_EQ(Brix::FindQuote(QStringLiteral("abc"), 1), 0);
    EXPECT_EQ(Brix::ReplaceAttributeValue(QStringLiteral("<a href=\"/x\">"), QStringLiteral("href"), QStringLiteral("y")),
              QStringLiteral("<a href=\"y\">"));
    EXPECT_EQ(Brix::ReplaceAttributeValue(QStringLiteral("<a href=x>"), QStringLiteral("href"), QStringLiteral("y")), QString());

    const QString html = QStringLiteral("<A HREF=\"/a.html\">a</A><a name=\"n\"><a class='c' href=''>e</a><a  href=\"b.jpg\">");
    // Any case; a tag without href and an empty href give nothing.
    EXPECT_EQ(Brix::ExtractLinks(html), (QStringList{QStringLiteral("/a.html"), QStringLiteral("b.jpg")}));
}

TEST(WebHelpers, LinksOfSavedPagesBecomeRelative)
{
    const QString page = QStringLiteral("http://h.tld/a/b/page.html");
    EXPECT_EQ(Brix::MakeRelativeLink(page, QStringLiteral("/img/x.jpg")), QStringLiteral("../../img/x.jpg"));
    EXPECT_EQ(Brix::MakeRelativeLink(QStringLiteral("http://h.tld/p.html"), QStringLiteral("/x.jpg")), QStringLiteral("x.jpg"));
    EXPECT_EQ(Brix::MakeRelativeLink(page, QStringLiteral("rel.jpg")), QStringLiteral("rel.jpg"));
    EXPECT_EQ(Brix::MakeRelativeLink(page, QStringLiteral("http://o.tld/x")), QStringLiteral("http://o.tld/x"));
    EXPECT_EQ(Brix::MakeLinksRelative(QStringLiteral("<p><a href=\"/top.html\">t</a><img src=\"/i/p.png\"></p>"), page),
              QStringLiteral("<p><a href=\"../../top.html\">t</a><img src=\"../../i/p.png\"></p>"));
}

TEST(WebHelpers, SpeedText)
{
    EXPECT_EQ(Brix::DownloadSpeedText(2000000, 1000), QStringLiteral("Speed 1.9 MB/sec"));
    EXPECT_EQ(Brix::DownloadSpeedText(1048576, 1000), QStringLiteral("Speed 1 MB/sec"));
    EXPECT_EQ(Brix::DownloadSpeedText(500, 0), QStringLiteral("Speed 488.2 KB/sec"));   // below 1 ms counts as 1 ms
    EXPECT_EQ(Brix::DownloadSpeedText(1064, 1000), QStringLiteral("Speed 1.0 KB/sec"));   // the cut zero stays
}

TEST(WebHelpers, RequestsSendTheCrawlersHeaders)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/p"), QByteArray("caf\xE9 \x80"), "text/html; charset=utf-8");
    QByteArray data;
    ASSERT_TRUE(Brix::HttpRequest(srv.Url(QStringLiteral("/p")), QString(), data));
    EXPECT_EQ(data, QByteArray("caf\xE9 \x80"));
    // The 1252 table, whatever the charset says.
    EXPECT_EQ(Brix::HttpGetString(srv.Url(QStringLiteral("/p")), QStringLiteral("http://ref.tld/")),
              QStringLiteral("caf\u00e9 \u20ac"));
    const QList<LocalHttpServer::Request> seen = srv.Requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].Header("Referer").isEmpty());
    EXPECT_EQ(seen[1].Header("Referer"), QByteArray("http://ref.tld/"));
    const struct { const char* name; const char* value; } headers[] = {
        {"User-Agent", "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.0.10) Gecko/2009042316 Firefox/3.0.10"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "en-us,en;q=0.5"},
        {"Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7"},
        {"Keep-Alive", "300"},
        {"Connection", "keep-alive"},
    };
    for (const auto& h : headers)
        EXPECT_EQ(seen[1].Header(h.name), QByteArray(h.value)) << h.name;

    Brix::RFetchOptions feed;
    feed.Headers = Brix::THeaderSet::Feedpull;
    ASSERT_TRUE(Brix::HttpRequest(srv.Url(QStringLiteral("/p")), QString(), data, false, QString(), feed));
    EXPECT_EQ(srv.Requests().last().Header("Accept"), QByteArray("*.*"));
    EXPECT_EQ(srv.Requests().last().Header("Keep-Alive"), QByteArray("70"));
}

TEST(WebHelpers, RequestFailures)
{
    LocalHttpServer srv;
    srv.SetStatus(QStringLiteral("/gone"), 404, "error page");
    srv.SetOk(QStringLiteral("/target"), "here");
    srv.SetRedirect(QStringLiteral("/old"), QStringLiteral("/target"));
    srv.SetRedirect(QStringLiteral("/loop1"), QStringLiteral("/loop2"));
    srv.SetRedirect(QStringLiteral("/loop2"), QStringLiteral("/loop1"));
    srv.SetSlow(QStringLiteral("/slow"), 5000, "late");
    LocalHttpServer::Response huge;
    huge.FillBytes = qint64(1) << 30;
    srv.Set(QStringLiteral("/huge"), huge);

    QByteArray data("stale");
    EXPECT_FALSE(Brix::HttpRequest(srv.Url(QStringLiteral("/gone")), QString(), data));   // an error page is no data
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(Brix::HttpRequest(srv.Url(QStringLiteral("/old")), QString(), data));
    EXPECT_EQ(data, QByteArray("here"));
    const Brix::RFetchResult moved = Brix::HttpFetch(srv.Url(QStringLiteral("/old")), QString());
    EXPECT_EQ(moved.FinalUrl, srv.Url(QStringLiteral("/target")));
    EXPECT_FALSE(Brix::HttpRequest(srv.Url(QStringLiteral("/loop1")), QString(), data));
    EXPECT_FALSE(Brix::HttpRequest(srv.Url(QStringLiteral("/target")), QString(), data, false, QStringLiteral("a=1")));
    EXPECT_EQ(srv.Hits(QStringLiteral("/target")), 2);   // a post is refused before anything is sent

    const qint64 before = ResidentKiB();
    Brix::RFetchOptions capped;
    capped.MaxSize = 32 * 1024 * 1024;
    const Brix::RFetchResult big = Brix::HttpFetch(srv.Url(QStringLiteral("/huge")), QString(), capped);
    EXPECT_FALSE(big.Ok);
    EXPECT_TRUE(big.Data.isEmpty());
    EXPECT_LT(ResidentKiB() - before, 200 * 1024);   // the gigabyte was never kept

    // Kept in memory: 64 MiB at most, by default and whatever a request asks.
    EXPECT_EQ(Brix::RFetchOptions().MaxSize, qint64(64) * 1024 * 1024);
    LocalHttpServer::Response over;
    over.FillBytes = qint64(64) * 1024 * 1024 + 1;
    over.NoLength = true;
    srv.Set(QStringLiteral("/over"), over);
    for (const qint64 asked : {Brix::RFetchOptions().MaxSize, qint64(256) * 1024 * 1024}) {
        Brix::RFetchOptions o;
        o.MaxSize = asked;
        const Brix::RFetchResult r = Brix::HttpFetch(srv.Url(QStringLiteral("/over")), QString(), o);
        EXPECT_FALSE(r.Ok) << asked;
        EXPECT_EQ(r.Error, QStringLiteral("The answer is larger than 67108864 bytes")) << asked;
    }

    Brix::RFetchOptions quick;
    quick.TimeoutMs = 500;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Brix::HttpFetch(srv.Url(QStringLiteral("/slow")), QString(), quick).Ok);
    EXPECT_LT(t.elapsed(), 4000);
}

TEST(WebHelpers, InternetCheck)
{
    TempUserDirs dirs;
    Brix::SetAppName(QStringLiteral("Sitesweep"));
    LocalHttpServer srv;
    srv.SetHtml(QStringLiteral("/"), "<html>ok</html>");
    Brix::IniFile::WriteString(QStringLiteral("InternetTestURL"), srv.Url(QStringLiteral("/")));
    FixedNetwork net;
    ServiceSwap useNet(NetworkState, SetNetworkStateService, &net);
    RecordingDialogs& d = RecordingDialogs::Instance();
    d.Clear();
    EXPECT_EQ(Brix::CheckInternetMsg(true), 1);
    EXPECT_EQ(d.Last().Text, QStringLiteral("Successfully connected to Internet"));
    srv.SetStatus(QStringLiteral("/"), 500);
    EXPECT_EQ(Brix::CheckInternetMsg(false), 0);
    EXPECT_EQ(d.Last().Text, QStringLiteral("The program  cannot access the Internet. Please check your antivirus/firewall."));
    net.Up = false;
    EXPECT_EQ(Brix::CheckInternetMsg(false), -1);
    EXPECT_EQ(d.Last().Flags & MB_ICONMASK, MB_ICONWARNING);
}
