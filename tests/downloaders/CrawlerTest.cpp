#include <gtest/gtest.h>

#include "CrawlFixture.h"
#include "RecordingSiteLog.h"
#include "Platform/Http.h"
#include "cInternet.h"
#include "cSiteStripper.h"
#include "support/AllocWatch.h"
#include "support/EnvGuard.h"
#include "support/HostileServer.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/RefererSites.h"
#include "support/TestSite.h"
#include "support/WaitUntil.h"
#include "support/TimeLimit.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

TEST(Crawler, StandardSite)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.BuildStandard();
    Crawl c;
    c.e.SaveWebpages = true;
    c.e.Start(site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    EXPECT_EQ(c.exits, 1);

    const QString base = c.out + QStringLiteral("127.0.0.1/");
    for (const QString& pic : TestSite::StandardSavedPictures())
        EXPECT_TRUE(QFile::exists(base + pic)) << pic.toStdString();
    for (const char* never : {"small.jpg", "banner.gif", "script.php", "huge.jpg", "gone.jpg", "win.jpg"})
        EXPECT_FALSE(QFile::exists(base + QLatin1String(never))) << never;
    // Pages saved for offline browsing; a folder address as index.html.
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("index.html")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("b/index.html")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("a/sub/page.html")));

    EXPECT_EQ(c.e.TotalDown, TestSite::StandardSavedPictures().size());
    EXPECT_EQ(c.e.FilteredImages, 1);   // the script address
    EXPECT_GE(c.e.FailedDown, 2);       // huge and gone (and the host ".." when it resolves)
    EXPECT_TRUE(c.e.Pages.AllDone() == false);   // the 404 page stays to be retried

    // Relative links resolved against their page, failed page retried, one request at a time.
    EXPECT_EQ(srv.Hits(QStringLiteral("/a/sub/page.html")), 1);
    EXPECT_EQ(srv.Hits(QStringLiteral("/sub/page.html")), 0);
    EXPECT_EQ(srv.Hits(QStringLiteral("/fail-once.html")), 2);
    EXPECT_EQ(srv.Hits(QStringLiteral("/index.html")), 1);
    EXPECT_EQ(srv.Hits(QStringLiteral("/missing.html")), 4);   // once in each pass after the first
    EXPECT_EQ(site.MaxConcurrent(), 1);
    EXPECT_TRUE(c.log.Has(QStringLiteral("Total pages: ")));
    EXPECT_TRUE(c.log.Has(QStringLiteral("Done in ")));

    // Nothing was written outside the output folder.
    for (const QString& f : c.AllFiles())
        EXPECT_TRUE(f.startsWith(c.out)) << f.toStdString();
}

TEST(Crawler, SinglePictureStart)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.Picture(QStringLiteral("/one.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    Crawl c;
    c.e.Start(site.Url(QStringLiteral("/one.jpg")) + QStringLiteral("\r\n"));
    ASSERT_TRUE(c.Finish());
    EXPECT_EQ(c.exits, 1);
    EXPECT_EQ(srv.Requests().size(), 1);
    EXPECT_EQ(c.e.Pages.Count(), 0);
    EXPECT_TRUE(QFile::exists(c.out + QStringLiteral("127.0.0.1/one.jpg")));
}

TEST(Crawler, RefusalsFireTheExitOnce)
{
    RecordingDialogs& d = RecordingDialogs::Instance();
    d.Clear();
    Crawl unsupported;
    unsupported.e.SiteRoot = QStringLiteral("http://keep.tld");
    unsupported.e.Pages.AddUrl(QStringLiteral("http://keep.tld/"));
    unsupported.e.Start(QStringLiteral("https://www.pinterest.com/pin/1"));
    ASSERT_TRUE(unsupported.Finish());
    EXPECT_EQ(unsupported.exits, 1);
    EXPECT_EQ(unsupported.e.Pages.Count(), 1);   // lists untouched
    EXPECT_TRUE(d.Last().Text.endsWith(QStringLiteral(" cannot be downloaded automatically because it requires user interraction!")));

    for (const char* text : {"not a url", ""}) {
        Crawl bad;
        bad.e.Start(QLatin1String(text));
        ASSERT_TRUE(bad.Finish());
        EXPECT_EQ(bad.exits, 1) << text;
        EXPECT_EQ(d.Last().Text, QStringLiteral("Invalid URL: ") + QLatin1String(text));
    }

    Crawl nowhere;
    nowhere.e.FileName = QStringLiteral("Not set ?");
    nowhere.e.Start(QStringLiteral("http://127.0.0.1:1/"));
    ASSERT_TRUE(nowhere.Finish());
    EXPECT_EQ(nowhere.exits, 1);
    EXPECT_TRUE(d.Last().Text.startsWith(QStringLiteral("Cannot create folder: Not set ?")));
    EXPECT_FALSE(QDir(QStringLiteral("Not set ?")).exists());

    Crawl excluded;   // the start page itself holds an excluded word
    excluded.e.Start(QStringLiteral("http://127.0.0.1:1/search/index.html"));
    ASSERT_TRUE(excluded.Finish());
    EXPECT_EQ(excluded.exits, 1);
    EXPECT_EQ(d.Last().Text, QStringLiteral("Nothing to download! All items filtered?"));

    Crawl empty;
    empty.e.Resume();
    ASSERT_TRUE(empty.Finish());
    EXPECT_EQ(empty.exits, 1);
    EXPECT_EQ(d.Last().Text, QStringLiteral("Nothing to download! All items filtered?"));

    Crawl list;
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("UnsupportedWebsites.txt")));
    f.open(QIODevice::WriteOnly);
    f.close();
    EXPECT_TRUE(list.e.LoadUnsupported(f.fileName()));
    EXPECT_TRUE(list.e.UnsuppWebsites.isEmpty());
    EXPECT_FALSE(list.e.LoadUnsupported(dir.filePath(QStringLiteral("none.txt"))));
}

TEST(Crawler, DepthPageRestrictionAndRetry)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.BuildStandard();
    {
        Crawl c;
        c.e.Depth = 1;
        c.e.Start(site.Url(QStringLiteral("/index.html")));
        ASSERT_TRUE(c.Finish());
        EXPECT_GT(c.e.Pages.Count(), 1);                 // links collected
        EXPECT_EQ(srv.Hits(QStringLiteral("/a/index.html")), 0);   // but not visited
        EXPECT_EQ(srv.Hits(QStringLiteral("/index.html")), 1);
        EXPECT_TRUE(QFile::exists(c.out + QStringLiteral("127.0.0.1/pics/big.png")));   // its pictures still come
    }
    {
        Crawl c;
        c.e.Restriction = TRestriction::rePage;
        c.e.Start(site.Url(QStringLiteral("/index.html")));
        ASSERT_TRUE(c.Finish());
        EXPECT_EQ(c.e.Pages.Count(), 1);
    }
    {
        // A page that fails in the first pass is requested in the second.
        LocalHttpServer s2;
        TestSite retry(s2);
        LocalHttpServer::Response page;
        page.Body = "<img src=\"pic.jpg\">";
        retry.FailFirst(QStringLiteral("/start.html"), 1, page);
        retry.Picture(QStringLiteral("/pic.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
        Crawl c;
        c.e.Depth = 2;
        c.e.Start(retry.Url(QStringLiteral("/start.html")));
        ASSERT_TRUE(c.Finish());
        EXPECT_EQ(s2.Hits(QStringLiteral("/start.html")), 2);
        EXPECT_TRUE(c.e.Pages.AllDone());
        EXPECT_EQ(c.e.TotalDown, 1);
        EXPECT_EQ(c.log.Count(RecordingSiteLog::Error, QStringLiteral("Cannot download ")), 1);
    }
}

TEST(Crawler, StopAndResume)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.BuildGenerated(20, 40, 2, 4, 7);
    Crawl c;
    c.e.ServerDelay = 5;
    int pages = 0;
    c.e.Pages.OnDownloadPage = [&](const RPage&, int, const QString&) {
        if (++pages == 2)
            c.e.AbortAll = true;   // what the window's Stop does
    };
    c.e.Start(site.Url(QStringLiteral("/p0.html")));
    ASSERT_TRUE(c.Finish());
    EXPECT_EQ(c.exits, 1);
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(c.log.Has(QStringLiteral("Done in ")));
    const int downloaded = c.e.TotalDown;
    EXPECT_LT(downloaded, 40);

    // Saved, reloaded and resumed: the crawl goes on from where it stopped.
    ASSERT_TRUE(c.e.Save());
    Crawl r;
    r.e.FileName = c.e.FileName;
    ASSERT_TRUE(r.e.LoadFromFile(c.e.FileName));
    r.e.ServerDelay = 0;
    r.e.Depth = 30;
    r.e.Resume();
    ASSERT_TRUE(r.Finish());
    EXPECT_EQ(r.exits, 1);
    EXPECT_TRUE(r.e.Pages.AllDone());
    EXPECT_EQ(r.e.Pages.Count(), 20);
    EXPECT_EQ(r.e.TotalDown, 40);
    EXPECT_EQ(srv.Hits(QStringLiteral("/p0.html")), 1);   // not fetched again

    // Resume of a finished page list only downloads the queued pictures.
    const int before = site.Requests();
    r.e.Images.ResetDownloaded();
    r.e.SkipExistent = false;
    r.e.Resume();
    ASSERT_TRUE(r.Finish());
    EXPECT_EQ(site.Requests() - before, 40);
    EXPECT_EQ(r.e.TotalDown, 40);
}

TEST(Crawler, RunsAsynchronouslyAndStopsSafely)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.BuildGenerated(20, 40, 2, 4, 3);
    {
        // Start returns before any request; a second run is refused meanwhile.
        Crawl c;
        c.e.Start(site.Url(QStringLiteral("/p0.html")));
        EXPECT_TRUE(c.e.Busy());
        EXPECT_EQ(c.exits, 0);
        EXPECT_EQ(srv.Hits(QStringLiteral("/p0.html")), 0);
        EXPECT_ANY_THROW(c.e.Resume());
        ASSERT_TRUE(c.Finish());
        EXPECT_EQ(c.exits, 1);
        EXPECT_EQ(c.e.TotalDown, 40);
    }
    {
        // Abort cancels a slow request at once; its page stays queued.
        LocalHttpServer slow;
        slow.SetSlow(QStringLiteral("/slow.html"), 60000, "<img src=\"a.jpg\">");
        Crawl c;
        c.e.Start(slow.Url(QStringLiteral("/slow.html")));
        ASSERT_TRUE(WaitUntil([&] { return slow.Hits(QStringLiteral("/slow.html")) == 1; }, kEventLimitMs));
        QElapsedTimer t;
        t.start();
        c.e.Abort();
        ASSERT_TRUE(c.Finish());
        EXPECT_LT(t.elapsed(), 20000);  // far below the server's hold
        EXPECT_EQ(c.exits, 1);
        EXPECT_FALSE(c.e.Pages[0].Downloaded);
        EXPECT_EQ(c.log.Count(RecordingSiteLog::Error, QStringLiteral("Cannot download ")), 0);
    }
    {
        // An engine freed mid-crawl leaves nothing behind that runs later.
        auto c = std::make_unique<Crawl>();
        int events = 0;
        c->e.OnLoopExited = [&] { ++events; };
        c->e.Pages.OnDownloadPage = [&](const RPage&, int, const QString&) { ++events; };
        c->e.Start(site.Url(QStringLiteral("/p0.html")));
        ASSERT_TRUE(WaitUntil([&] { return events > 0; }, kEventLimitMs));
        const int before = site.Requests();
        c.reset();
        const int seen = events;
        Pump(500);
        EXPECT_EQ(events, seen);
        EXPECT_LE(site.Requests(), before + 1);   // at most the one in flight
    }
}

TEST(Crawler, PicturesThatCannotBeSavedFailAloneAndTheProjectReopens)
{
    LocalHttpServer srv;
    TestSite site(srv);
    const QString longName = QString(83, QChar(0x65E5)) + QStringLiteral(".jpg");   // 253 bytes
    site.Page(QStringLiteral("/index.html"),
              QStringLiteral("<img src=\"/x/..%2F..%2Fevil.jpg\"><img src=\"/p/") + longName
                  + QStringLiteral("\"><img src=\"/locked/l.jpg\"><img src=\"/ok.jpg\"><a href=\"two.html\">2</a>"));
    site.Page(QStringLiteral("/two.html"), QStringLiteral("<img src=\"/ok2.jpg\">"));
    // The encoded slash is one name to the server too: not found here.
    site.Picture(QStringLiteral("/p/") + QString::fromLatin1(QUrl::toPercentEncoding(longName)), TestSite::Jpeg(800, 600), "image/jpeg");
    site.Picture(QStringLiteral("/locked/l.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    site.Picture(QStringLiteral("/ok.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    site.Picture(QStringLiteral("/ok2.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");

    Crawl c;
    const QString base = c.out + QStringLiteral("127.0.0.1/");
    // The picture cannot be written: a folder holds its name (this fails
    // for root too, unlike a read-only folder).
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("locked/l.jpg")));
    c.e.SkipExistent = false;
    c.e.Start(site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    EXPECT_EQ(c.exits, 1);

    const struct { const char* what; QString url; TImgStatus status; QString file; } cases[] = {
        // Percent-encoded separators stay in the name; the server has no such picture.
        {"encoded slash", site.Url(QStringLiteral("/x/..%2F..%2Fevil.jpg")), TImgStatus::isDownFailed, QString()},
        // Its temporary name fits NAME_MAX too.
        {"253-byte name", site.Url(QStringLiteral("/p/") + longName), TImgStatus::isDownloaded, base + QStringLiteral("p/") + longName},
        // The write fails: failed, not downloaded.
        {"write fails", site.Url(QStringLiteral("/locked/l.jpg")), TImgStatus::isDownFailed, QString()},
        {"plain picture", site.Url(QStringLiteral("/ok.jpg")), TImgStatus::isDownloaded, base + QStringLiteral("ok.jpg")},
        // Found on a page visited after the failures.
        {"picture of the next page", site.Url(QStringLiteral("/ok2.jpg")), TImgStatus::isDownloaded, base + QStringLiteral("ok2.jpg")},
    };
    ASSERT_EQ(c.e.Images.Count(), 5);
    for (const auto& k : cases) {
        int found = -1;
        for (int i = 0; i < c.e.Images.Count(); ++i)
            if (c.e.Images[i].URL == k.url)
                found = i;
        ASSERT_GE(found, 0) << k.what;
        EXPECT_EQ(int(c.e.Images[found].Status), int(k.status)) << k.what;
        if (!k.file.isEmpty())
            EXPECT_TRUE(QFile::exists(k.file)) << k.what;
    }
    EXPECT_EQ(c.e.FailedDown, 2);
    EXPECT_EQ(c.e.TotalDown, 3);
    EXPECT_TRUE(c.e.Pages.AllDone());
    EXPECT_EQ(srv.Hits(QStringLiteral("/x/..%2F..%2Fevil.jpg")), 1);
    EXPECT_EQ(srv.Hits(QStringLiteral("/evil.jpg")), 0);
    for (const QString& f : c.AllFiles())
        EXPECT_TRUE(f.startsWith(c.out)) << f.toStdString();

    // The saved project opens again with the same records.
    ASSERT_TRUE(c.e.Save());
    Crawl r;
    ASSERT_TRUE(r.e.LoadFromFile(c.e.FileName));
    ASSERT_EQ(r.e.Images.Count(), c.e.Images.Count());
    for (int i = 0; i < r.e.Images.Count(); ++i) {
        EXPECT_EQ(r.e.Images[i].URL, c.e.Images[i].URL) << i;
        EXPECT_EQ(int(r.e.Images[i].Status), int(c.e.Images[i].Status)) << i;
    }
    EXPECT_EQ(r.e.Pages.Count(), c.e.Pages.Count());
}

TEST(Crawler, LocalNamesFollowOneRule)
{
    LocalHttpServer srv;
    TestSite site(srv);
    const struct { const char* what; const char* path; const char* saved; } cases[] = {
        {"escaped question mark kept as written", "/what%3F.jpg", "what%3F.jpg"},
        {"escape that is not UTF-8 kept as written", "/%FF.jpg", "%FF.jpg"},
        {"another such escape, another file", "/%FE.jpg", "%FE.jpg"},
        {"escaped accents and space decoded", "/%C3%89t%C3%A9%20photo.jpg", "\xC3\x89t\xC3\xA9 photo.jpg"},
        {"escaped folder decoded", "/a%20b/c.jpg", "a b/c.jpg"},
    };
    QString body;
    for (const auto& k : cases) {
        site.Picture(QLatin1String(k.path), TestSite::Jpeg(800, 600), "image/jpeg");
        body += QStringLiteral("<img src=\"") + QLatin1String(k.path) + QStringLiteral("\">");
    }
    site.Page(QStringLiteral("/index.html"), body);
    Crawl c;
    c.e.Start(site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    for (const auto& k : cases)
        EXPECT_TRUE(QFile::exists(c.out + QStringLiteral("127.0.0.1/") + QString::fromUtf8(k.saved))) << k.what;
}

// Every picture of a page typed with a password and keys: its own origin
// gets the page's address without user, password and fragment, another host
// or port the page's origin only, also after redirects.
TEST(Crawler, PictureRequestsTellOtherHostsOnlyThePagesOrigin)
{
    RefererSites s;
    const QString& feeds = s.Feeds;
    const QString& pics = s.Pics;
    const QByteArray& full = s.Full;
    const QByteArray& origin = s.Origin;
    const QByteArray jpeg = TestSite::Jpeg(800, 600);
    const struct {
        const char* Name;
        QString Src;                                  // as the page names it
        QList<QPair<QByteArray, QByteArray>> Sent;    // (path, Referer) of its requests
    } rows[] = {
        {"on another host", pics + QStringLiteral("/p/a.jpg"), {{"/p/a.jpg", origin}}},
        {"on the page's origin, relative", QStringLiteral("/p/b.jpg"), {{"/p/b.jpg", full}}},
        {"on the page's origin, absolute", feeds + QStringLiteral("/p/c.jpg"), {{"/p/c.jpg", full}}},
        {"on another port", s.OtherServer.Url(QStringLiteral("/p/d.jpg")), {{"/p/d.jpg", origin}}},
        {"another host redirects to the page's origin", pics + QStringLiteral("/p/e.jpg"),
         {{"/p/e.jpg", origin}, {"/p/e2.jpg", origin}}},
        {"the page's origin redirects to another host", QStringLiteral("/p/f.jpg"),
         {{"/p/f.jpg", full}, {"/p/f2.jpg", origin}}},
    };
    QString body;
    for (const auto& row : rows) {
        body += QStringLiteral("<img src=\"%1\">").arg(row.Src);
        for (const auto& sent : row.Sent) s.Picture(QString::fromLatin1(sent.first), jpeg);
    }
    s.Server.SetRedirect(QStringLiteral("/p/e.jpg"), feeds + QStringLiteral("/p/e2.jpg"));
    s.Server.SetRedirect(QStringLiteral("/p/f.jpg"), pics + QStringLiteral("/p/f2.jpg"), 301);
    s.Site.Page(QStringLiteral("/feed/ref.html"), body);
    Crawl c;
    c.e.Start(QStringLiteral("http://alice:PW@feeds.example:%1/feed/ref.html?token=T&api_key=K#top").arg(s.Port));
    ASSERT_TRUE(c.Finish());
    const QList<LocalHttpServer::Request> seen = s.Requests();
    for (const auto& row : rows)
        for (const auto& sent : row.Sent) {
            qsizetype hits = 0;
            for (const LocalHttpServer::Request& q : seen)
                if (q.Path == sent.first) {
                    ++hits;
                    EXPECT_EQ(q.Header("Referer"), sent.second) << row.Name << ": " << q.Path.toStdString();
                }
            EXPECT_EQ(hits, 1) << row.Name << ": " << sent.first.toStdString();
        }
}

// A picture whose address names a user before the host is filed under the
// host the request went to, not under the user name.
TEST(Crawler, PicturesAreFiledUnderTheHostTheRequestWentTo)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.Picture(QStringLiteral("/pics/x.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    site.Picture(QStringLiteral("/pics/y.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    const QString port = QString::number(QUrl(srv.BaseUrl()).port());
    site.Page(QStringLiteral("/index.html"),
              QStringLiteral("<img src=\"http://127.0.0.2:%1\\@127.0.0.1:%1/pics/x.jpg\">"
                             "<img src=\"http://decoy.example:%1@127.0.0.1:%1/pics/y.jpg\">").arg(port));
    Crawl c;
    c.e.Start(site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    EXPECT_EQ(srv.Hits(QStringLiteral("/pics/x.jpg")), 1);
    EXPECT_EQ(srv.Hits(QStringLiteral("/pics/y.jpg")), 1);
    EXPECT_TRUE(QFile::exists(c.out + QStringLiteral("127.0.0.1/pics/x.jpg"))) << c.AllFiles().join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(c.out + QStringLiteral("127.0.0.1/pics/y.jpg"))) << c.AllFiles().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(c.out + QStringLiteral("127.0.0.2")));
    EXPECT_FALSE(QFileInfo::exists(c.out + QStringLiteral("decoy.example")));
}

// Whatever a page names, the crawl's lists stay within their bounds, and
// what they drop is counted in one log line per page and reason: kept and
// dropped add up to what was named.
TEST(Crawler, ListsStayBoundedAndTellWhatTheyDrop)
{
    LocalHttpServer srv;
    // Pictures and page links named by a page under Prefix.
    const auto page = [](const char* Prefix, int Tags, int Linked, int Pages) {
        QByteArray html = "<html><body>\n";
        for (int i = 0; i < Tags; ++i)
            html += "<IMG src=\"/" + QByteArray(Prefix) + "/t" + QByteArray::number(i) + ".jpg\">\n";
        for (int i = 0; i < Linked; ++i)
            html += "<a href=\"/" + QByteArray(Prefix) + "/l" + QByteArray::number(i) + ".jpg\">x</a>\n";
        for (int i = 0; i < Pages; ++i)
            html += "<A HREF=\"/" + QByteArray(Prefix) + "/p" + QByteArray::number(i) + ".html\">p</a>\n";
        return html + "</body></html>";
    };
    srv.SetHtml(QStringLiteral("/one.html"), page("one", 300, 200, 400));
    srv.SetHtml(QStringLiteral("/two.html"), page("two", 300, 0, 0));
    srv.SetHtml(QStringLiteral("/start.html"), "<a href=\"/one.html\">1</a><a href=\"/two.html\">2</a>");
    const auto dropped = [](const RecordingSiteLog& Log, const QString& Url, const QString& Why) {
        int n = -1;
        for (const auto& l : Log.Lines)
            if (l.first == RecordingSiteLog::Warn && l.second.contains(QStringLiteral(" ") + Url + QStringLiteral(" "))
                && l.second.contains(Why)) {
                EXPECT_EQ(n, -1) << "one line per page and reason: " << l.second.toStdString();
                n = l.second.section(u' ', 0, 0).toInt();
            }
        return n;
    };
    // One page offers MaxLinksPerPage pictures (its 200 linked ones first)
    // and as many page links at most.
    const struct { const char* what; int most; const char* last; int pages; } perPage[] = {
        {"the linked pictures alone fill the page's share", 150, "/one/l149.jpg", 151},
        {"the img tags fill the rest", 400, "/one/t199.jpg", 401},
    };
    for (const auto& k : perPage) {
        Crawl c;
        c.e.SaveImages = false;
        c.e.Depth = 1;
        c.e.MaxLinksPerPage = k.most;
        const QString url = srv.Url(QStringLiteral("/one.html"));
        c.e.Start(url);
        ASSERT_TRUE(c.Finish()) << k.what;
        EXPECT_EQ(c.e.Images.Count(), k.most) << k.what;
        EXPECT_EQ(c.e.Images[0].URL, srv.Url(QStringLiteral("/one/l0.jpg"))) << k.what;
        EXPECT_EQ(c.e.Images[k.most - 1].URL, srv.Url(QLatin1String(k.last))) << k.what;
        EXPECT_EQ(dropped(c.log, url, QStringLiteral("pictures named by")), 500 - k.most) << k.what;
        EXPECT_EQ(c.e.Pages.Count(), k.pages) << k.what;
        const int notFollowed = 400 + 1 - k.pages;   // no line when none
        EXPECT_EQ(dropped(c.log, url, QStringLiteral("links of")), notFollowed > 0 ? notFollowed : -1) << k.what;
    }
    {
        // The page list holds MaxPagesToCollect pages; the rest of the
        // page's links are told, not followed.
        Crawl c;
        c.e.SaveImages = false;
        c.e.Depth = 1;
        c.e.MaxPagesToCollect = 50;
        const QString url = srv.Url(QStringLiteral("/one.html"));
        c.e.Start(url);
        ASSERT_TRUE(c.Finish());
        EXPECT_EQ(c.e.Pages.Count(), 50);
        EXPECT_EQ(dropped(c.log, url, QStringLiteral("links of ")), 351) << "400 links, 49 taken beside the start page";
        EXPECT_EQ(c.e.Images.Count(), 500);
    }
    {
        // The picture list's budget holds across the pages of a crawl: the
        // pictures of the page read last (pages are read newest first) are
        // dropped once it is full, and told.
        Crawl c;
        c.e.SaveImages = false;
        c.e.Depth = 2;
        c.e.Images.Budget = 150 * 1024;
        c.e.Start(srv.Url(QStringLiteral("/start.html")));
        ASSERT_TRUE(c.Finish());
        EXPECT_LE(c.e.Images.Bytes(), c.e.Images.Budget);
        EXPECT_GT(c.e.Images.Count(), 300);
        EXPECT_LT(c.e.Images.Count(), 800);
        EXPECT_EQ(dropped(c.log, srv.Url(QStringLiteral("/two.html")), QStringLiteral("the picture list is full")), -1);
        const int lost = dropped(c.log, srv.Url(QStringLiteral("/one.html")), QStringLiteral("the picture list is full"));
        EXPECT_EQ(c.e.Images.Count() + lost, 800) << "every picture named is kept or counted";
        // The page list's budget likewise.
        Crawl p;
        p.e.SaveImages = false;
        p.e.Depth = 1;
        p.e.Pages.Budget = 20 * 1024;
        const QString url = srv.Url(QStringLiteral("/one.html"));
        p.e.Start(url);
        ASSERT_TRUE(p.Finish());
        EXPECT_LE(p.e.Pages.Bytes(), p.e.Pages.Budget);
        EXPECT_GT(p.e.Pages.Count(), 10);
        EXPECT_EQ(p.e.Pages.Count() - 1 + dropped(p.log, url, QStringLiteral("the page list is full")), 400);
    }
}

TEST(Crawler, RedownloadFailedDownloadsAndPausesAsAsked)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.FailFirst(QStringLiteral("/a.jpg"), 1, [] {
        LocalHttpServer::Response r;
        r.Body = TestSite::Jpeg(800, 600);
        r.Headers.append({QByteArray("Content-Type"), QByteArray("image/jpeg")});
        return r;
    }());
    Crawl c;
    c.e.Start(site.Url(QStringLiteral("/a.jpg")));
    ASSERT_TRUE(c.Finish());
    ASSERT_EQ(int(c.e.Images[0].Status), int(TImgStatus::isDownFailed));

    // "Collect images" unticked: the failed picture is still fetched.
    c.e.SaveImages = false;
    c.e.RedownloadFailed();
    ASSERT_TRUE(c.Finish());
    EXPECT_EQ(int(c.e.Images[0].Status), int(TImgStatus::isDownloaded));
    EXPECT_EQ(srv.Hits(QStringLiteral("/a.jpg")), 2);

    // A saved picture pauses ServerDelay after the answer and once more.
    site.Picture(QStringLiteral("/b.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    Crawl d;
    d.e.ServerDelay = 400;
    QElapsedTimer t;
    t.start();
    d.e.Start(site.Url(QStringLiteral("/b.jpg")));
    ASSERT_TRUE(d.Finish());
    EXPECT_EQ(d.e.TotalDown, 1);
    EXPECT_GE(t.elapsed(), 800);

    // A page without pictures pauses ServerDelay after its answer.
    site.Page(QStringLiteral("/plain.html"), QStringLiteral("<p>no pictures</p>"));
    Crawl p;
    p.e.ServerDelay = 400;
    t.restart();
    p.e.Start(site.Url(QStringLiteral("/plain.html")));
    ASSERT_TRUE(p.Finish());
    EXPECT_TRUE(p.e.Pages.AllDone());
    EXPECT_GE(t.elapsed(), 400);
}

TEST(Crawler, HostileAnswersFailAloneWithinTheirDeadline)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    HostileServer h;
    SetHttpDefaultDeadlineMs(3000);
    QByteArray page = "<html><body><img src=\"/good.jpg\">";
    for (const HostileServer::Case& c : HostileServer::Cases())
        page += "<img src=\"" + QByteArray(c.Path) + "\">";
    h.Public.SetHtml(QStringLiteral("/hostile.html"), page + "</body></html>");
    h.Public.SetOk(QStringLiteral("/good.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    Crawl c;
    QElapsedTimer clock;
    clock.start();
    c.e.Start(h.Public.Url(QStringLiteral("/hostile.html")));
    ASSERT_TRUE(c.Finish(60000));
    // Each hostile answer ends by the deadline or sooner (the drip by its low speed).
    EXPECT_LT(clock.elapsed(), 5 * 4000);
    EXPECT_EQ(c.e.TotalDown, 1);
    EXPECT_EQ(c.e.FailedDown, int(HostileServer::Cases().size()));
    QStringList saved;
    for (const QString& f : c.AllFiles())
        if (!f.endsWith(QLatin1String(".SWP")) && !f.endsWith(QLatin1String(".html")))
            saved << QFileInfo(f).fileName();
    EXPECT_EQ(saved, QStringList{QStringLiteral("good.jpg")});
    EXPECT_EQ(h.Local.Requests().size(), 0);
    SetHttpDefaultDeadlineMs(0);
}

// Pictures stream to the disk: a page of endless pictures ends each at the
// cap without holding it in memory; bodies that are no picture are not kept
// (the log says why); no temporary file is left.
TEST(Crawler, PicturesStreamToTheDiskAndOnlyPicturesAreKept)
{
    LocalHttpServer srv;
    TestSite site(srv);
    QString body;
    LocalHttpServer::Response endless;
    endless.Body = QByteArray("\xFF\xD8\xFF\xE0", 4);
    endless.FillBytes = qint64(1) << 40;
    endless.NoLength = true;
    for (int i = 0; i < 8; ++i) {
        site.Answer(QStringLiteral("/e%1.jpg").arg(i), endless);
        body += QStringLiteral("<img src=\"/e%1.jpg\">").arg(i);
    }
    // Its header names 320 x 240, but no picture follows.
    const QByteArray jpeg = TestSite::Jpeg(320, 240);
    site.Picture(QStringLiteral("/header.jpg"), jpeg.left(jpeg.indexOf("\xFF\xDA")) + QByteArray(20000, ' '), "image/jpeg");
    site.Picture(QStringLiteral("/good.jpg"), TestSite::Jpeg(320, 240), "image/jpeg");
    body += QStringLiteral("<img src=\"/header.jpg\"><img src=\"/good.jpg\">");
    site.Page(QStringLiteral("/index.html"), body);

    Crawl c;
    EXPECT_EQ(c.e.PictureCap, MaxPictureBytes);
    EXPECT_EQ(MaxPictureBytes, MaxPictureDownloadSize);
    c.e.PictureCap = 4 * 1024 * 1024;
    c.e.MinResolution = 0.05f;   // small pictures: their decodes stay far below the blocks' bound
    size_t largest;
    {
        AllocWatch watch;
        c.e.Start(site.Url(QStringLiteral("/index.html")));
        ASSERT_TRUE(c.Finish());
        largest = watch.Largest();
    }
    // Blocks of the answers, never a whole one.
    EXPECT_LT(largest, size_t(1024 * 1024));
    const auto status = [&](const QString& Path) {
        for (int i = 0; i < c.e.Images.Count(); ++i)
            if (c.e.Images[i].URL == site.Url(Path)) return int(c.e.Images[i].Status);
        return -1;
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(status(QStringLiteral("/e%1.jpg").arg(i)), int(TImgStatus::isDownFailed)) << i;
    EXPECT_EQ(status(QStringLiteral("/header.jpg")), int(TImgStatus::isInvalid));
    EXPECT_EQ(status(QStringLiteral("/good.jpg")), int(TImgStatus::isDownloaded));
    EXPECT_EQ(c.log.Count(RecordingSiteLog::Warn, QStringLiteral("Download failed: ") + site.Url(QStringLiteral("/e0.jpg")) +
                                                      QStringLiteral(" - The answer is larger than 4194304 bytes")),
              1);
    EXPECT_EQ(c.log.Count(RecordingSiteLog::Warn, QStringLiteral("Not a picture (the picture's end is not in the file): ") +
                                                      site.Url(QStringLiteral("/header.jpg"))),
              1);
    QStringList saved;
    for (const QString& f : c.AllFiles())
        if (!f.endsWith(QLatin1String(".SWP")))
            saved << QFileInfo(f).fileName();
    EXPECT_EQ(saved, QStringList{QStringLiteral("good.jpg")});
}

// The picture cap holds at its byte.
TEST(Crawler, PictureCapKeepsJustUnderAndRefusesJustOver)
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.Picture(QStringLiteral("/exact.jpg"), TestSite::Jpeg(800, 600, 60000), "image/jpeg");
    site.Picture(QStringLiteral("/over.jpg"), TestSite::Jpeg(800, 600, 60001), "image/jpeg");
    site.Page(QStringLiteral("/index.html"), QStringLiteral("<img src=\"/exact.jpg\"><img src=\"/over.jpg\">"));
    Crawl c;
    c.e.PictureCap = 60000;
    c.e.Start(site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    ASSERT_EQ(c.e.Images.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const bool exact = c.e.Images[i].URL.endsWith(QLatin1String("exact.jpg"));
        EXPECT_EQ(int(c.e.Images[i].Status), int(exact ? TImgStatus::isDownloaded : TImgStatus::isDownFailed))
            << c.e.Images[i].URL.toStdString();
    }
    EXPECT_TRUE(QFile::exists(c.out + QStringLiteral("127.0.0.1/exact.jpg")));
    EXPECT_FALSE(QFile::exists(c.out + QStringLiteral("127.0.0.1/over.jpg")));
}

// A public page names the local server outright and by a host name of it:
// in image tags, as a linked picture and as a page to crawl. None of them is
// fetched; each is logged with the refusal. Typed, the same server is crawled.
TEST(Crawler, APublicPageLeadsToNoLocalAddress)
{
    HostileServer h;
    // The site by name; a host of its own domain stands for the local server.
    const QString site = QStringLiteral("http://pics.example:%1").arg(h.Public.Port());
    const QString inside = QStringLiteral("http://inside.pics.example:%1").arg(h.Local.Port());
    SetHttpTestHostAddresses({QStringLiteral("inside.example:%1:127.0.0.2").arg(h.Local.Port()),
                              QStringLiteral("pics.example:%1:127.0.0.1").arg(h.Public.Port()),
                              QStringLiteral("inside.pics.example:%1:127.0.0.2").arg(h.Local.Port())});
    h.Local.SetHtml(QStringLiteral("/page.html"), "<html><body><img src=\"/secret.jpg\"></body></html>");
    QByteArray page = "<html><body>";
    for (const QString& url : h.LocalUrls(QStringLiteral("/secret.jpg")))
        page += "<img src=\"" + url.toUtf8() + "\">";
    for (const QString& url : h.LocalUrls(QStringLiteral("/linked.jpg")))
        page += "<a href=\"" + url.toUtf8() + "\">x</a>";
    page += "<a href=\"" + inside.toUtf8() + "/page.html\">inside</a>";
    h.Public.SetHtml(QStringLiteral("/public.html"), page + "</body></html>");
    {
        Crawl c;
        c.e.Start(site + QStringLiteral("/public.html"));
        ASSERT_TRUE(c.Finish(60000));
        EXPECT_EQ(h.Public.Hits(QStringLiteral("/public.html")), 1);
        EXPECT_EQ(h.Local.Requests().size(), 0) << "a public page's link reached the local server";
        EXPECT_EQ(c.e.TotalDown, 0);
        EXPECT_EQ(c.log.Count(RecordingSiteLog::Warn, QStringLiteral("Download failed: ")), 4);
        // The page is tried again in each pass; every attempt says why.
        const int pageTries = c.log.Count(RecordingSiteLog::Error, QStringLiteral("Cannot download ") + inside);
        const int pageRefusals = c.log.Count(RecordingSiteLog::Error,
                                             QStringLiteral("Cannot download ") + inside +
                                                 QStringLiteral("/page.html  (Refused the local address 127.0.0.2 named by a "
                                                                "public page)"));
        EXPECT_GE(pageTries, 1);
        EXPECT_EQ(pageRefusals, pageTries);
        int refused = 0;
        for (const auto& line : c.log.Lines)
            refused += line.second.contains(QStringLiteral("Refused the local address 127.0.0.2 named by a public page"));
        EXPECT_EQ(refused, 4 + pageTries) << "every picture names why";
    }
    // The user's own start address may be local: its pictures are fetched.
    Crawl typed;
    typed.e.Start(h.Local.Url(QStringLiteral("/page.html")));
    ASSERT_TRUE(typed.Finish(60000));
    EXPECT_EQ(h.Local.Hits(QStringLiteral("/secret.jpg")), 1);
}

// A name that stands for a local address and for the public server: a
// public page moved there (301), or the crawl started there, is answered by
// the public address once the local one is refused or fails, and is a
// public page: the local addresses it names are refused.
TEST(Crawler, APageOfANameThatAlsoStandsForALocalAddressIsPublic)
{
    HostileServer h;
    ASSERT_NE(h.Local.Port(), h.Public.Port()) << "nothing may listen at 127.0.0.2 on the public port";
    h.Local.SetHtml(QStringLiteral("/page.html"), "<html><body><img src=\"/secret.jpg\"></body></html>");
    QByteArray page = "<html><body>";
    for (const QString& url : h.LocalUrls(QStringLiteral("/secret.jpg")))
        page += "<img src=\"" + url.toUtf8() + "\">";
    for (const QString& url : h.LocalUrls(QStringLiteral("/linked.jpg")))
        page += "<a href=\"" + url.toUtf8() + "\">x</a>";
    page += "<a href=\"" + h.Local.Url(QStringLiteral("/page.html")).toUtf8() + "\">inside</a>";
    h.Public.SetHtml(QStringLiteral("/both.html"), page + "</body></html>");
    h.Public.SetRedirect(QStringLiteral("/moved.html"), h.BothUrl(QStringLiteral("/both.html")), 301);
    const struct {
        const char* Name;
        QString Start;
    } rows[] = {
        {"a public page moved to the name", h.Public.Url(QStringLiteral("/moved.html"))},
        {"started at the name", h.BothUrl(QStringLiteral("/both.html"))},
    };
    for (const auto& row : rows) {
        const int before = h.Public.Hits(QStringLiteral("/both.html"));
        Crawl c;
        c.e.Start(row.Start);
        ASSERT_TRUE(c.Finish(60000)) << row.Name;
        EXPECT_GE(h.Public.Hits(QStringLiteral("/both.html")), before + 1) << row.Name;
        EXPECT_EQ(c.e.TotalDown, 0) << row.Name;
        EXPECT_TRUE(c.AllFiles().filter(QStringLiteral(".jpg")).isEmpty()) << row.Name << ": " << c.AllFiles().join(u' ').toStdString();
        int refused = 0;
        for (const auto& line : c.log.Lines)
            refused += line.second.contains(QStringLiteral("Refused the local address 127.0.0.2 named by a public page"));
        EXPECT_GE(refused, 4) << row.Name << ": every picture names why";
    }
    EXPECT_EQ(h.Local.Requests().size(), 0) << "the page's links reached the local server";
}

// Addresses in src and href are read as a browser reads them: "&amp;" and
// numeric character references decoded, so the server is asked for the
// query the page means.
TEST(Crawler, CharacterReferencesInLinksAreDecoded)
{
    LocalHttpServer srv;
    TestSite site(srv);
    for (const char* pic : {"/pics/a.jpg", "/pics/b.jpg", "/pics/c.jpg"})
        site.Picture(QLatin1String(pic), TestSite::Jpeg(800, 600), "image/jpeg");
    srv.SetHtml(QStringLiteral("/two.html"), "<html><body><img src='/pics/b.jpg?x=1&#38;y=2'></body></html>");
    srv.SetHtml(QStringLiteral("/index.html"),
                "<html><body><img src=\"/pics/a.jpg?a=1&amp;b=2\" width=800 height=600>"
                "<a href=\"/pics/c.jpg?k=1&amp;l=2\">c</a><a href=\"/two.html?p=1&#x26;q=2\">two</a></body></html>");
    Crawl c;
    c.e.Start(site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    QStringList targets;
    for (const LocalHttpServer::Request& r : srv.Requests())
        targets << QString::fromLatin1(r.Target);
    for (const char* wanted : {"/pics/a.jpg?a=1&b=2", "/pics/c.jpg?k=1&l=2", "/two.html?p=1&q=2", "/pics/b.jpg?x=1&y=2"})
        EXPECT_TRUE(targets.contains(QLatin1String(wanted))) << wanted << " not in " << targets.join(u' ').toStdString();
    for (const QString& t : targets)
        EXPECT_FALSE(t.contains(u'#') || t.contains(QLatin1String("amp;"))) << t.toStdString();
}

// A page is read in the charset its answer names: a link of a page in
// windows-1251 asks for the letters it names, not those the 1252 table gives.
TEST(Crawler, PagesAreReadInTheCharsetTheirAnswerNames)
{
    LocalHttpServer srv;
    srv.SetOk(QStringLiteral("/index.html"), QByteArray("<html><body><img src=\"/pics/\xFF.jpg\"></body></html>"),
              "text/html; charset=windows-1251");
    Crawl c;
    c.e.Start(srv.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(c.Finish());
    QStringList targets;
    for (const LocalHttpServer::Request& r : srv.Requests())
        targets << QString::fromLatin1(r.Target);
    EXPECT_TRUE(targets.contains(QStringLiteral("/pics/%D1%8F.jpg"))) << targets.join(u' ').toStdString();
}

namespace {

// The project file as a version before the public-answer flag wrote it:
// the flag byte and the byte that says it is stored are padding (zero) in
// the record of each address of Urls.
void AsOldProject(const QString& Path, const QStringList& PageUrls, const QStringList& ImageUrls)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const auto stringAt = [&bytes](qsizetype At) {
        qint32 n = 0;
        memcpy(&n, bytes.constData() + At, 4);
        return At + 4 + n;
    };
    // The first record of the address after From (the page list, then the
    // image list, where a referrer may repeat it later).
    const auto find = [&bytes](const QString& Url, qsizetype From) {
        const QByteArray u = Url.toUtf8();
        qint32 n = qint32(u.size());
        const QByteArray record = QByteArray(reinterpret_cast<const char*>(&n), 4) + u;
        return bytes.indexOf(record, From);
    };
    const qsizetype images = bytes.indexOf("#ImageList");
    ASSERT_GT(images, 0);
    for (const QString& url : PageUrls) {
        const qsizetype at = find(url, 0);
        ASSERT_TRUE(at >= 0 && at < images) << url.toStdString();
        const qsizetype flags = stringAt(at) + 1;   // after the URL and "downloaded"
        ASSERT_LT(flags + 1, bytes.size());
        bytes[flags] = 0;
        bytes[flags + 1] = 0;
    }
    for (const QString& url : ImageUrls) {
        const qsizetype at = find(url, images);
        ASSERT_GE(at, 0) << url.toStdString();
        qsizetype p = stringAt(at);                  // the URL
        for (int i = 0; i < 3; ++i) {                 // alt text, local file, referrer
            ASSERT_LT(p + 4, bytes.size());
            p = stringAt(p);
        }
        p += 8;                                       // width, height
        ASSERT_LT(p + 1, bytes.size());
        bytes[p] = 0;
        bytes[p + 1] = 0;
    }
    f.seek(0);
    f.write(bytes);
}

}  // namespace

// A project saved before links knew whether a public page named them: every
// pending link but the start address is taken as named by a public answer,
// so resuming it reaches no local address; the start stays as typed.
TEST(Crawler, AnOlderProjectTakesFoundLinksAsNamedByAPublicPage)
{
    HostileServer h;
    h.Local.SetHtml(QStringLiteral("/page.html"), "<html><body><img src=\"/secret.jpg\"></body></html>");
    h.Public.SetHtml(QStringLiteral("/public.html"), "<html><body>nothing</body></html>");
    // The site by name; a host of its own domain stands for the local server.
    SetHttpTestHostAddresses(h.TestHosts() << QStringLiteral("pics.example:%1:127.0.0.1").arg(h.Public.Port())
                                           << QStringLiteral("inside.pics.example:%1:127.0.0.2").arg(h.Local.Port()));
    const QString start = QStringLiteral("http://pics.example:%1/public.html").arg(h.Public.Port());
    const QString inside = QStringLiteral("http://inside.pics.example:%1").arg(h.Local.Port());
    const QString page = inside + QStringLiteral("/page.html");
    const QString picture = inside + QStringLiteral("/linked.jpg");
    const QString localStart = h.Local.Url(QStringLiteral("/start.jpg"));
    h.Local.SetOk(QStringLiteral("/start.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    Crawl c;
    ASSERT_TRUE(QDir().mkpath(c.out));
    c.e.StartingUrl = start;
    c.e.SiteRoot = Brix::ExtractSiteRoot(start);
    ASSERT_TRUE(c.e.Pages.AddUrl(start));
    c.e.Pages[0].Downloaded = true;
    ASSERT_TRUE(c.e.Pages.AddUrl(page));
    c.e.Images.AddImg(picture, QString(), -3, -3, start, false);
    ASSERT_EQ(c.e.Images.Count(), 1);
    ASSERT_TRUE(c.e.Save());
    AsOldProject(c.e.FileName, {start, page}, {picture});

    Crawl r;
    r.e.FileName = c.e.FileName;
    ASSERT_TRUE(r.e.LoadFromFile(c.e.FileName));
    ASSERT_EQ(r.e.Pages.Count(), 2);
    EXPECT_FALSE(r.e.Pages[0].FromPublicAnswer) << "the start address was typed";
    EXPECT_TRUE(r.e.Pages[1].FromPublicAnswer);
    EXPECT_TRUE(r.e.Images[0].FromPublicAnswer);
    r.e.Depth = 30;
    r.e.Resume();
    ASSERT_TRUE(r.Finish());
    EXPECT_EQ(h.Local.Requests().size(), 0) << "a link of an older project reached the local server";

    // An older single-picture project: its start is the one picture, typed.
    Crawl one;
    ASSERT_TRUE(QDir().mkpath(one.out));
    one.e.StartingUrl = localStart;
    one.e.Images.AddImg(localStart, QString(), -3, -3, localStart, false);
    ASSERT_TRUE(one.e.Save());
    AsOldProject(one.e.FileName, {}, {localStart});
    Crawl back;
    back.e.FileName = one.e.FileName;
    ASSERT_TRUE(back.e.LoadFromFile(one.e.FileName));
    ASSERT_EQ(back.e.Images.Count(), 1);
    EXPECT_FALSE(back.e.Images[0].FromPublicAnswer);
}

// Behind a proxy on a local address, a public page naming the local server
// in its other spellings (a trailing dot, upper case, a number, an
// international name, a hosts-file name with a trailing dot) gets none of
// them asked for, through the proxy or not.
TEST(Crawler, BehindAProxyAPublicPageLeadsToNoLocalAddressInAnySpelling)
{
    HostileServer h;
    LocalHttpServer proxy(0, "127.0.0.3");
    EnvGuard env;
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        env.Unset(name);
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    SetHttpTestHostAddresses(h.TestHosts() << QStringLiteral("pics.example:80:127.0.0.1"));
    QByteArray page = "<html><body>";
    for (const HostileServer::Spelling& s : h.LocalSpellings(QStringLiteral("/secret.jpg")))
        page += "<img src=\"" + s.Url.toUtf8() + "\"><a href=\"" + s.Url.toUtf8() + "\">x</a>";
    for (const HostileServer::Spelling& s : h.LocalSpellings(QStringLiteral("/page.html")))
        page += "<a href=\"" + s.Url.toUtf8() + "\">page</a>";
    page += "<img src=\"" + h.DottedHostsUrl(QStringLiteral("/secret.jpg")).toUtf8() + "\"><a href=\""
            + h.DottedHostsUrl(QStringLiteral("/page.html")).toUtf8() + "\">page</a>";
    const QString start = QStringLiteral("http://pics.example/public.html");
    proxy.SetHtml(start, page + "</body></html>");
    Crawl c;
    c.e.Start(start);
    ASSERT_TRUE(c.Finish(90000));
    EXPECT_EQ(h.Local.Requests().size(), 0);
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_EQ(r.Target.toStdString(), start.toStdString()) << "the proxy was asked for a local address";
    EXPECT_GE(proxy.Requests().size(), 1);
    EXPECT_EQ(c.e.TotalDown, 0);
    EXPECT_TRUE(c.AllFiles().filter(QStringLiteral(".jpg")).isEmpty()) << c.AllFiles().join(u' ').toStdString();
}
