/*
 * Tests the page list of a TSiteStripper: which links AddUrl accepts as pages and how it resolves
 * them against a base page, the list's text rows and done state, and the local file path each page
 * address maps to. Each test builds an Engine, which gives the stripper a recording log, a project
 * file in a temporary folder and a site root, so that domain checks and log lines have what they
 * need.
 */
#include <gtest/gtest.h>

#include "RecordingSiteLog.h"
#include "cSiteStripper.h"

#include <QTemporaryDir>

namespace {

struct Engine {
    QTemporaryDir dir;
    RecordingSiteLog log;
    TSiteStripper e;
    Engine()
    {
        e.SetLog(&log);
        e.FileName = dir.filePath(QStringLiteral("Project.SWP"));
        // The site root's domain decides what counts as external: d.tld and its subdomains are
        // accepted, other.tld is refused.
        e.SiteRoot = QStringLiteral("http://www.d.tld");
    }
};

// The list's rows, one a line.
QString Rows(const QList<TShownText>& List)
{
    QStringList rows;
    for (const TShownText& r : List)
        rows << r.Text();
    // An empty list gives an empty string.
    return rows.join(QStringLiteral("\r\n"));
}

}  // namespace

TEST(PageList, WhichLinksBecomePages)
{
    // The cases run in order on one list, so each one sees the pages the earlier ones added:
    // "fragment dropped" is refused because sub/page.html is already there once the fragment is
    // cut. A null page means AddUrl must return false and add nothing.
    const struct { const char* why; const char* link; const char* base; const char* page; } cases[] = {
        {"'#' never", "#", "http://www.d.tld/a/index.html", nullptr},
        {"'/' never", "/", "http://www.d.tld/a/index.html", nullptr},
        {"relative to the page's folder", "sub/page.html", "http://www.d.tld/a/index.html", "http://www.d.tld/a/sub/page.html"},
        {"parent folder resolved", "../up.html", "http://www.d.tld/a/b/index.html", "http://www.d.tld/a/up.html"},
        {"above the root stays at the root", "../../../top.html", "http://www.d.tld/a/index.html", "http://www.d.tld/top.html"},
        {"protocol-relative", "//d.tld/pr.html", "http://www.d.tld/", "http://d.tld/pr.html"},
        {"bare domain", "http://d.tld/x.html", "", "http://d.tld/x.html"},
        {"subdomain of the same domain", "http://img.d.tld/g.html", "", "http://img.d.tld/g.html"},
        {"start address with /../ cleaned", "http://www.d.tld/a/../b/c.html", "", "http://www.d.tld/b/c.html"},
        {"fragment dropped", "sub/page.html#top", "http://www.d.tld/a/index.html", nullptr},   // already there
        {"other domain", "http://other.tld/x.html", "", nullptr},
        {"excluded word", "/search.html", "http://www.d.tld/", nullptr},
        {"script link", "javascript:void(0)", "http://www.d.tld/", nullptr},
    };
    Engine t;
    int added = 0;
    // The callback runs after the page is counted, so current equals the new Count; no speed is
    // passed while pages are only being listed.
    t.e.Pages.OnPageAdded = [&](const RPage&, int current, const QString& speed) {
        ++added;
        EXPECT_EQ(current, t.e.Pages.Count());
        EXPECT_TRUE(speed.isEmpty());
    };
    for (const auto& c : cases) {
        const int before = t.e.Pages.Count();
        const bool ok = t.e.Pages.AddUrl(QLatin1String(c.link), QLatin1String(c.base));
        EXPECT_EQ(ok, c.page != nullptr) << c.why;
        if (c.page) {
            ASSERT_EQ(t.e.Pages.Count(), before + 1) << c.why;
            // An accepted page is appended at the old count's index.
            EXPECT_EQ(t.e.Pages[before].URL, QLatin1String(c.page)) << c.why;
        }
    }
    EXPECT_EQ(added, t.e.Pages.Count());
    // The other-domain and excluded-word refusals are each logged with their reason.
    EXPECT_TRUE(t.log.Has(QStringLiteral("External page excluded: ")));
    EXPECT_TRUE(t.log.Has(QStringLiteral("Page in \"Excluded words\": search  ->  ")));
}

TEST(PageList, TextAndLocalPaths)
{
    Engine t;
    EXPECT_EQ(Rows(t.e.Pages.AsText()), QString());
    // An empty list counts as all done.
    EXPECT_TRUE(t.e.Pages.AllDone());
    t.e.Pages.AddUrl(QStringLiteral("http://www.d.tld/a.html"));
    t.e.Pages.AddUrl(QStringLiteral("http://www.d.tld/b.html"));
    t.e.Pages[0].Downloaded = true;
    EXPECT_FALSE(t.e.Pages.AllDone());
    // The rows come newest first here, and the downloaded page's row ends in a down arrow.
    EXPECT_EQ(Rows(t.e.Pages.AsText()), QStringLiteral("http://www.d.tld/b.html\r\nhttp://www.d.tld/a.html\u2193"));
    t.e.Pages.ResetDownloaded();
    EXPECT_FALSE(t.e.Pages[0].Downloaded);

    // Local paths sit under the project file's folder, with the host as the first folder. The
    // query is dropped, and a folder address gets index.html.
    const QString out = t.dir.path() + QLatin1Char('/');
    const struct { const char* url; const char* local; } cases[] = {
        {"http://www.d.tld/a/b/page.html?x=1", "www.d.tld/a/b/page.html"},   // the host as written
        {"http://www.d.tld/a/", "www.d.tld/a/index.html"},
        {"http://www.d.tld/", "www.d.tld/index.html"},
        {"http://www.d.tld/a/..%5C..%5Cx.html", "www.d.tld/a/..%5C..%5Cx.html"},   // an escaped backslash kept as written
        {"http://www.d.tld/a/..\\..\\x.html", "www.d.tld/a/.._.._x.html"},   // a plain one made safe
        {"http://www.d.tld/a/%FF.html", "www.d.tld/a/%FF.html"},   // not UTF-8: kept as written
        {"http://www.d.tld/a/%C3%A9t%C3%A9.html", "www.d.tld/a/\u00e9t\u00e9.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.e.Pages.LocalPagePath(QLatin1String(c.url)), out + QString::fromUtf8(c.local)) << c.url;
}
