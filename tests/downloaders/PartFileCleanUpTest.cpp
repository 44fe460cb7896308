#include <gtest/gtest.h>

#include "RecordingSiteLog.h"
#include "cSiteStripper.h"

#include "support/EventLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <future>
#include <memory>
#include <thread>
#include <sys/stat.h>

namespace {

void Touch(const QString& Path)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    f.open(QIODevice::WriteOnly);
}

} // namespace

// A project's opening removes what its cut runs left only in the folders
// its downloads made and wrote into (MadeFolders), each one's own files.
// A folder a page names but the project never made stays untouched, also
// when a listed picture's host or path names it; so do the folders on the
// way to a made one, its subfolders, other programs' folders, a folder link
// in a made folder's place, and a FIFO, a socket or a link of the pattern
// inside a made folder, which are never opened (the walk ends). The same
// for a project in a home folder and one in Downloads.
TEST(SiteStripper, TheCleanUpStaysInTheFoldersTheProjectMade)
{
    const struct {
        const char* Name;   // under the project's folder
        bool Gone;
    } cases[] = {
        {"www.d.tld/a/b/.part-abc124", true},          // a folder a download made
        {"img.e.tld/p/.part-abc125", true},            // another one, of a picture's host
        {"down noname/.part-abc126", true},            // pictures without a name
        {"www.d.tld/.part-abc123", false},             // a folder on the way to a made one
        {"www.d.tld/a/b/c/.part-abc127", false},       // a subfolder of a made one
        {".part-abc128", false},                       // beside the project file
        {"documents/.part-docsA1B2", false},           // the host a page named, nothing written
        {"documents/taxes/.part-taxes2026", false},    // under it
        {".cache/otherapp/x/.part-Zz9Yy8", false},     // another program's folder
        {"h3.tld/.part-abc130", false},                // a made folder replaced by a link
    };
    for (const char* place : {"", "/Downloads"}) {
        QTemporaryDir home;
        const QString root = home.path() + QLatin1String(place);
        const QString outside = home.path() + QStringLiteral("/elsewhere");
        QDir().mkpath(outside);
        for (const auto& c : cases)
            if (!QString::fromLatin1(c.Name).startsWith(QStringLiteral("h3.tld/")))
                Touch(root + QLatin1Char('/') + QLatin1String(c.Name));
        Touch(outside + QStringLiteral("/.part-abc130"));
        ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/h3.tld")));
        // What the walk must neither open nor follow, in a made folder.
        const QString made = root + QStringLiteral("/www.d.tld/a/b/");
        ASSERT_EQ(::mkfifo(QFile::encodeName(made + QStringLiteral(".part-fifo01")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/.part-abc130"), made + QStringLiteral(".part-link01")));

        RecordingSiteLog log;
        TSiteStripper e;
        e.SetLog(&log);
        e.FileName = root + QStringLiteral("/My.SWP");
        e.StartingUrl = QStringLiteral("http://pl:PW1@www.d.tld/");
        e.Pages.AddUrl(QStringLiteral("http://www.d.tld/a/b/page.html"));
        e.Images.AddImg(QStringLiteral("http://Documents/x.jpg"), QString(), 800, 600, QStringLiteral("http://www.d.tld/"));
        e.Images.AddImg(QStringLiteral("http://www.d.tld/documents/taxes/y.jpg"), QString(), 800, 600,
                        QStringLiteral("http://www.d.tld/"));
        e.MadeFolders = {QStringLiteral("www.d.tld/a/b"), QStringLiteral("img.e.tld/p"), QStringLiteral("down noname"),
                         QStringLiteral("h3.tld"), QStringLiteral("../elsewhere")};
        // On a thread left behind should it block: the test ends by its limit.
        auto result = std::make_shared<std::promise<int>>();
        std::future<int> walk = result->get_future();
        std::thread([&e, result] { result->set_value(e.RemoveLeftPartFiles(false)); }).detach();
        ASSERT_EQ(walk.wait_for(std::chrono::milliseconds(kEventLimitMs)), std::future_status::ready)
            << "the walk opened something that blocks";
        EXPECT_EQ(walk.get(), 3);

        for (const auto& c : cases)
            EXPECT_EQ(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(c.Name)), !c.Gone)
                << c.Name << " in " << (*place ? place : "the home folder");
        for (const char* kept : {".part-fifo01", ".part-link01"})
            EXPECT_TRUE(QFileInfo(made + QLatin1String(kept)).isSymLink() || QFileInfo::exists(made + QLatin1String(kept)))
                << kept;
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/.part-abc130"))) << "the link's target";
    }
}
