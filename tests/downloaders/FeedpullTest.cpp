#include <gtest/gtest.h>

#include "BrixTPU.h"
#include "FormTester.h"
#include "RecordingSiteLog.h"
#include "cThumbler.h"
#include "library/FrameVCL/RecordingServices.h"
#include "Platform/Http.h"
#include "Platform/MainThread.h"
#include "support/AllocWatch.h"
#include "support/EnvGuard.h"
#include "support/FullFolder.h"
#include "support/HostileServer.h"
#include "support/InsideABox.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/RefererSites.h"
#include "support/SecretTraces.h"
#include "support/TempUserDirs.h"
#include "support/TestAppData.h"
#include "support/TestKeyring.h"
#include "support/TestSite.h"
#include "support/WaitUntil.h"
#include "support/TickWatch.h"
#include "support/TimeLimit.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "QuillVcl/Common/ShownWidgets.h"
#include "QuillVcl/Visual/RichLog.h"
#include "Platform/LongWorkPool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QSpinBox>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

// The blog service: "/random" redirects to a post, in turn, whose
// twitter:image tag names a "_500" picture; "_1280" renditions are served.
struct Blog {
    LocalHttpServer srv;
    TestSite site{srv};
    std::atomic<int> next{0};
    QStringList posts;   // picture address of each post

    void AddPost(const QString& Picture)
    {
        const int i = int(posts.size());
        posts << Picture;
        site.Page(QStringLiteral("/post/%1").arg(i),
                  QStringLiteral("<html><head><meta name=\"twitter:image\" content=\"%1\" /></head></html>").arg(Picture));
    }
    void Start()
    {
        srv.SetHandler(QStringLiteral("/random"), [this](const LocalHttpServer::Request&) {
            LocalHttpServer::Response r;
            r.Status = 302;
            r.Headers.append({"Location", QStringLiteral("/post/%1").arg(next++ % qMax<int>(1, int(posts.size()))).toLatin1()});
            return r;
        });
    }
    QString Random() const { return srv.Url(QStringLiteral("/random")); }
    // One post whose picture's big rendition is served, started.
    void StartWithOnePost()
    {
        AddPost(srv.Url(QStringLiteral("/media/a_500.jpg")));
        site.Picture(QStringLiteral("/media/a_1280.jpg"), TestSite::Jpeg(640, 480), "image/jpeg");
        Start();
    }
};

// The window's world for the addresses it keeps: the suite's data, then
// the user's folders and the secret store of the test, recorded services
// and boxes, and a blog with one post.
struct KeptAddresses {
    KeptAddresses()
    {
        RecordingDialogs::Instance().Clear();
        blog.StartWithOnePost();
    }
    TAppDataCore* appData = TestAppData();   // before the home of the test
    TempUserDirs dirs;
    TestKeyring keyring;
    ScopedRecordingServices services;
    Blog blog;
};

QStringList FilesUnder(const QString& Root)
{
    QStringList files;
    QDirIterator it(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

}  // namespace

TEST(Feedpull, FetchesTheBigRenditionOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pics/"));
    Blog blog;
    blog.AddPost(blog.srv.Url(QStringLiteral("/media/tree_500.jpg")));
    blog.site.Picture(QStringLiteral("/media/tree_1280.jpg"), TestSite::Jpeg(1280, 853), "image/jpeg");
    blog.Start();
    RecordingSiteLog log;
    {
        TThumbler t(blog.Random(), folder, &log);
        EXPECT_EQ(t.DownloadImage(), QStringLiteral("tree_1280.jpg"));
        EXPECT_EQ(t.ImgURL(), blog.srv.Url(QStringLiteral("/media/tree_1280.jpg")));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("tree_1280.jpg")));
        EXPECT_EQ(blog.srv.Hits(QStringLiteral("/media/tree_500.jpg")), 0);
        // The only post again: five duplicates, nothing fetched.
        EXPECT_EQ(t.DownloadImage(), QString());
        EXPECT_EQ(log.Count(RecordingSiteLog::Verb, QStringLiteral("Duplicate avoided: tree_1280.jpg")), 5);
        EXPECT_EQ(blog.srv.Hits(QStringLiteral("/media/tree_1280.jpg")), 1);
        // The referer of every request is the random-post address.
        for (const auto& r : blog.srv.Requests())
            EXPECT_EQ(r.Header("Referer"), blog.Random().toLatin1()) << r.Path.toStdString();
    }
    // The list survives a restart; a name in another case counts too.
    QFile list(folder + QStringLiteral("Downloaded images.bin"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("tree_1280.jpg\r\n"));
    list.close();
    {
        TThumbler t(blog.Random(), folder, &log);
        EXPECT_TRUE(t.IsDuplicate(QStringLiteral("TREE_1280.JPG")));
        EXPECT_EQ(t.DownloadImage(), QString());
    }
    // Deleting the list lets the picture come again.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("Downloaded images.bin")));
    {
        TThumbler t(blog.Random(), folder, &log);
        EXPECT_EQ(t.DownloadImage(), QStringLiteral("tree_1280.jpg"));
    }
    EXPECT_EQ(blog.srv.Hits(QStringLiteral("/media/tree_1280.jpg")), 2);
}

TEST(Feedpull, PagesWithoutTheTagAndFailedPictures)
{
    QTemporaryDir dir;
    Blog blog;
    blog.site.Page(QStringLiteral("/post/0"), QStringLiteral("<html><meta name=\"og:image\" content=\"x_500.jpg\"></html>"));
    blog.posts << QString();
    blog.Start();
    RecordingSiteLog log;
    TThumbler t(blog.Random(), dir.path(), &log);
    EXPECT_EQ(t.DownloadImage(), QString());
    EXPECT_EQ(log.Count(RecordingSiteLog::Error, QStringLiteral("Cannot get webpage: ") + blog.Random()), 5);

    // A tag whose picture is missing: "Cannot download " each time.
    Blog gone;
    gone.AddPost(gone.srv.Url(QStringLiteral("/media/lost_500.png")));
    gone.Start();
    RecordingSiteLog log2;
    TThumbler g(gone.Random(), dir.path(), &log2);
    EXPECT_EQ(g.DownloadImage(), QString());
    EXPECT_EQ(log2.Count(RecordingSiteLog::Error, QStringLiteral("Cannot download ") + gone.srv.Url(QStringLiteral("/media/lost_1280.png"))), 5);
    EXPECT_EQ(g.ImgURL(), gone.srv.Url(QStringLiteral("/media/lost_1280.png")));
}

TEST(Feedpull, HostileNamesStayInTheFolder)
{
    const struct { const char* url; const char* name; } cases[] = {
        {"http://h.tld/a/pic_500.jpg?x=1", "pic_1280.jpg"},
        {"http://h.tld/a/PIC_500.JPG", "PIC_1280.JPG"},
        {"http://h.tld/a/..", ""},
        {"http://h.tld/a/.", ""},
        {"http://h.tld/a/", ""},
        {"http://h.tld/a/..%2F..%2Fevil_500.jpg", ""},
        {"http://h.tld/a/.hidden.jpg", ""},
        {"http://h.tld/a/downloaded IMAGES.bin", ""},
        {"http://h.tld/a/..\\..\\win_500.jpg", ""},
        {"http://h.tld/a/back\\slash.jpg", "back_slash.jpg"},
        {"http://h.tld/a/ctl\nname.jpg", ""},   // no address to the request's parser: no name
        {"http://h.tld/a;jsessionid=S1/pic_500.jpg;jsessionid=S2?k=1#f", "pic_1280.jpg"},   // the segments' parameters
        {"http://h.tld/a/%2E%2E", "%2E%2E"},
    };
    for (const auto& c : cases) {
        QString big;
        const QString name = TThumbler::PictureName(QLatin1String(c.url), big);
        const QString want = QLatin1String(c.name);
        if (want.isEmpty())
            EXPECT_FALSE(!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..")
                         && name != QLatin1String(".") && !name.startsWith(QLatin1Char('.'))
                         && name.compare(QLatin1String("Downloaded images.bin"), Qt::CaseInsensitive) != 0)
                << c.url << " gave " << name.toStdString();
        else
            EXPECT_EQ(name, want) << c.url;
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\n'))) << c.url;
    }

    // Whole fetches with hostile tags write nothing outside the folder and
    // fetch nothing but http(s).
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("in/"));
    Blog blog;
    for (const char* path : {"/m/..%2F..%2Fout_500.jpg", "/m/..", "/m/Downloaded images.bin"})
        blog.AddPost(blog.srv.Url(QLatin1String(path)));
    blog.AddPost(QStringLiteral("file:///etc/passwd"));
    blog.site.Answer(QStringLiteral("/m/..%2F..%2Fout_1280.jpg"), {});
    blog.Start();
    RecordingSiteLog log;
    {
        TThumbler t(blog.Random(), folder, &log);
        for (int i = 0; i < 2; ++i)
            t.DownloadImage();
    }
    for (const QString& f : FilesUnder(dir.path()))
        EXPECT_TRUE(f.startsWith(folder)) << f.toStdString();
    QFile list(folder + QStringLiteral("Downloaded images.bin"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().isEmpty());
}

TEST(Feedpull, WindowFetchesOnClickAndOnTimer)
{
    TestAppData();   // before the home of the test
    TempUserDirs dirs;
    ScopedRecordingServices services;
    RecordingDialogs::Instance().Clear();
    Blog blog;
    for (int i = 0; i < 3; ++i) {
        blog.AddPost(blog.srv.Url(QStringLiteral("/media/p%1_500.jpg").arg(i)));
        blog.site.Picture(QStringLiteral("/media/p%1_1280.jpg").arg(i), TestSite::Jpeg(640, 480), "image/jpeg");
    }
    blog.Start();
    {
        TfrmTester w;
        w.cmbUrl->setEditText(blog.Random());
        // The deferred start fetches one picture and opens the product page once.
        ASSERT_TRUE(WaitUntil([&] { return w.Grabber() && w.Grabber()->Downloaded().size() == 1 && !w.Fetching(); }, kEventLimitMs));
        // The timer's ten seconds began with that fetch: a minute from now
        // on, so that it does not fetch while the test waits on a busy machine.
        EXPECT_TRUE(w.Timer->isActive());
        EXPECT_EQ(w.Timer->interval(), 10000);
        w.spnInterval->setValue(60);
        EXPECT_EQ(w.Timer->interval(), 60000);
        const QString folder = TfrmTester::DefaultFolder();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Image saved to ") + folder + QStringLiteral("p0_1280.jpg"));
        EXPECT_TRUE(WaitUntil([&] { return !w.imgPreview->pixmap().isNull(); }, kEventLimitMs));
        EXPECT_EQ(services.Shell.Opened, QStringList{TfrmTester::WallpaperUrl()});
        // A fetch runs behind the window; a tick meanwhile does nothing.
        w.TimerTick();
        w.TimerTick();
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs));
        EXPECT_EQ(w.Grabber()->Downloaded().size(), 2);
        w.btnGetImageClick();
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs));
        EXPECT_EQ(w.Grabber()->Downloaded().size(), 3);
        // Every post seen: five duplicates, the caption names the last address and why.
        w.btnGetImageClick();
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Cannot download ") + w.Grabber()->ImgURL()
                                       + QStringLiteral(" - Only pictures saved before"));
        EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("_1280.jpg - ")));
        w.chkTimer->setChecked(false);
        EXPECT_FALSE(w.Timer->isActive());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Timer disabled"));
    }
    // The list was kept; the next start fetches nothing known.
    QFile list(TfrmTester::DefaultFolder() + QStringLiteral("Downloaded images.bin"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll().count("_1280.jpg\r\n"), 3);
}

// The title of a failed fetch names the address without its user,
// password or keys, also where the reason quotes it.
TEST(Feedpull, TheTitleOfAFailedFetchHoldsNoSecret)
{
    TestAppData();
    TempUserDirs dirs;
    ScopedRecordingServices services;
    RecordingDialogs::Instance().Clear();
    LocalHttpServer srv;   // "/nothing" answers 404
    const struct {
        const char* What;
        QString Address;   // "://" gets the user and the password
        QString Title;     // the title starts so
    } cases[] = {
        // the page answers 404
        {"a page that is not there", srv.Url(QStringLiteral("/nothing?token=TOKa4&api_key=KEYa4")),
         QStringLiteral("Cannot download ") + srv.Url(QStringLiteral("/nothing"))},
        // no web address: the reason names it too
        {"an address that is no web address", QStringLiteral("ftp://files.example/feed?token=TOKa4&api_key=KEYa4"),
         QStringLiteral("Cannot download ftp://files.example/feed?token=")},
    };
    TfrmTester w;
    w.chkTimer->setChecked(false);
    for (const auto& c : cases) {
        QString address = c.Address;
        address.replace(QStringLiteral("://"), QStringLiteral("://alice:PWa4@"));
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs)) << c.What;
        SetShownTitle(&w, QString());
        w.cmbUrl->setEditText(address);
        w.btnGetImageClick();
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching() && w.windowTitle().startsWith(QStringLiteral("Cannot download ")); },
                              kEventLimitMs))
            << c.What << ": " << w.windowTitle().toStdString();
        const QString title = w.windowTitle();
        EXPECT_TRUE(title.startsWith(c.Title)) << c.What << ": " << title.toStdString();
        for (const char* secret : {"alice", "PWa4", "TOKa4", "KEYa4"})
            EXPECT_FALSE(title.contains(QLatin1String(secret))) << c.What << ": " << secret << " in " << title.toStdString();
    }
}

// A post whose twitter:image names a megabyte-long address: the window
// answers all along the fetch (its timer never waits half a second), and
// its title and log show the address cut in its middle, without its key.
TEST(Feedpull, AMegabyteAddressNeitherHoldsTheWindowNorFillsItsTexts)
{
    const TimeLimit limit(240000);
    TestAppData();
    TempUserDirs dirs;
    ScopedRecordingServices services;
    RecordingDialogs::Instance().Clear();
    Blog blog;
    const struct {
        const char* What;
        int QueryKb;   // the post names the picture with a query this long
    } cases[] = {
        // a megabyte: no request can carry it, the title names the address
        {"a megabyte", 1024},
        // two
        {"two megabytes", 2048},
    };
    const QString title = QStringLiteral("Cannot download ") + blog.srv.Url(QStringLiteral("/media/p_1280.jpg?v=vvv"));
    for (const auto& c : cases)
        blog.AddPost(blog.srv.Url(QStringLiteral("/media/p_500.jpg?v=")) + QString(c.QueryKb * 1024, QLatin1Char('v'))
                     + QStringLiteral("&api_key=KEYmb"));
    blog.Start();
    TickWatch watch;
    TfrmTester w;
    w.chkTimer->setChecked(false);
    w.cmbUrl->setEditText(blog.Random());
    bool first = true;   // the first fetch starts by itself
    for (const auto& c : cases) {
        if (!first) {
            ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs)) << c.What;
            watch.Restart();
            w.btnGetImageClick();
        }
        first = false;
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching() && w.windowTitle().startsWith(title); }, kEventLimitMs))
            << c.What << ": " << w.windowTitle().left(150).toStdString() << " ... " << w.windowTitle().right(150).toStdString();
        std::printf("%s: the window stood still at most %lld ms\n", c.What, qint64(watch.longest));
        EXPECT_LT(watch.longest, 500) << c.What << ": the window stood still " << watch.longest << " ms";
        const QString texts = w.windowTitle() + QLatin1Char('\n') + w.Log->toPlainText();
        for (const QString& line : texts.split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), TShownText::ShownWordMax + 200) << c.What << ": " << line.left(300).toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("KEYmb"))) << c.What;
    }
}

// A picture address with a segment's parameters (";jsessionid=") and a
// blog address with a user and keys: the picture is saved under its path's
// name, which the title names; the title, the log and the files under the
// home (their names too) hold none of the secrets.
TEST(Feedpull, ThePictureIsNamedByItsPathAlone)
{
    KeptAddresses world;
    ASSERT_TRUE(world.keyring.Running()) << world.keyring.Failure().toStdString();
    Blog& blog = world.blog;
    blog.AddPost(blog.srv.Url(QStringLiteral("/media/b_500.jpg;jsessionid=SECfb")));
    blog.site.Picture(QStringLiteral("/media/b_1280.jpg;jsessionid=SECfb"), TestSite::Jpeg(640, 480), "image/jpeg");
    blog.next = 1;
    QString address = blog.Random() + QStringLiteral("?token=TOKfb&api_key=KEYfb");
    address.replace(QStringLiteral("://"), QStringLiteral("://fbuser:PWfb@"));
    TfrmTester w;
    ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr && !w.Fetching(); }, kEventLimitMs));
    w.chkTimer->setChecked(false);
    w.cmbUrl->setEditText(address);
    w.btnGetImageClick();
    ASSERT_TRUE(WaitUntil([&] { return !w.Fetching() && w.windowTitle().contains(QStringLiteral("b_1280")); }, kEventLimitMs))
        << w.windowTitle().toStdString();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Image saved to ") + TfrmTester::DefaultFolder() + QStringLiteral("b_1280.jpg"));
    EXPECT_TRUE(QFileInfo(TfrmTester::DefaultFolder() + QStringLiteral("b_1280.jpg")).isFile());
    const QStringList secrets{"SECfb", "TOKfb", "KEYfb", "PWfb"};
    for (const QString& s : secrets) {
        EXPECT_FALSE(w.windowTitle().contains(s)) << s.toStdString();
        EXPECT_FALSE(w.Log->toPlainText().contains(s)) << s.toStdString() << " in " << w.Log->toPlainText().toStdString();
    }
    w.close();
    EXPECT_EQ(SecretTraces(world.dirs.Home(), secrets), "");
}

// The preview decodes on the pool; a picture decoded while a box is open
// shows once the box's caller returned, never under the box.
TEST(Feedpull, PreviewDecodesOffTheWindowThreadAndWaitsForTheBoxes)
{
    TestAppData();
    TempUserDirs dirs;
    ScopedRecordingServices services;
    Blog blog;
    for (int i = 0; i < 2; ++i) {
        blog.AddPost(blog.srv.Url(QStringLiteral("/media/p%1_500.jpg").arg(i)));
        blog.site.Picture(QStringLiteral("/media/p%1_1280.jpg").arg(i), TestSite::Jpeg(640, 480), "image/jpeg");
    }
    blog.Start();
    const int64_t windowDecodes = WindowThreadDecodes();
    TfrmTester w;
    w.cmbUrl->setEditText(blog.Random());
    const QString folder = TfrmTester::DefaultFolder();
    const QString first = folder + QStringLiteral("p0_1280.jpg"), second = folder + QStringLiteral("p1_1280.jpg");
    ASSERT_TRUE(WaitUntil([&] { return w.ShownPicture() == first; }, kEventLimitMs)) << w.ShownPicture().toStdString();
    w.chkTimer->setChecked(false);
    QString shownUnderBox;
    bool pixmapChanged = true;
    const bool boxed = InsideABox([&] {
        const qint64 key = w.imgPreview->pixmap().cacheKey();
        w.btnGetImageClick();
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs));
        // The decode ends and hands its picture over while the box is open.
        ASSERT_TRUE(LongWorkPool().waitForDone(kEventLimitMs));
        RunQueuedCalls();
        shownUnderBox = w.ShownPicture();
        pixmapChanged = w.imgPreview->pixmap().cacheKey() != key;
    });
    ASSERT_TRUE(boxed);
    EXPECT_EQ(shownUnderBox.toStdString(), first.toStdString()) << "the preview changed under the box";
    EXPECT_FALSE(pixmapChanged) << "the preview changed under the box";
    EXPECT_EQ(w.ShownPicture().toStdString(), first.toStdString()) << "the preview changed before the box's caller returned";
    EXPECT_TRUE(WaitUntil([&] { return w.ShownPicture() == second; }, kEventLimitMs)) << w.ShownPicture().toStdString();
    EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "a preview decoded on the window thread";
}

TEST(Feedpull, FailuresSayWhy)
{
    QTemporaryDir dir;
    LocalHttpServer srv;
    TestSite site(srv);
    site.Page(QStringLiteral("/notag"), QStringLiteral("<html><body>no picture here</body></html>"));
    site.Page(QStringLiteral("/lost"),
              QStringLiteral("<meta name=\"twitter:image\" content=\"%1\" />").arg(srv.Url(QStringLiteral("/m/lost_500.jpg"))));
    const struct { const char* what; QString page; const char* reason; } cases[] = {
        {"the page answers 404", srv.Url(QStringLiteral("/none")), "404"},
        {"the page names no picture", srv.Url(QStringLiteral("/notag")), "No picture in the page"},
        {"the picture answers 404", srv.Url(QStringLiteral("/lost")), "404"},
        {"nothing listens", QStringLiteral("http://127.0.0.1:1/random"), ""},   // the network's own words
        {"no address", QString(), "No address"},
    };
    for (const auto& c : cases) {
        RecordingSiteLog log;
        TThumbler t(c.page, dir.path(), &log);
        t.TimeoutMs = 5000;
        EXPECT_EQ(t.DownloadImage(), QString()) << c.what;
        EXPECT_FALSE(t.LastError().isEmpty()) << c.what;
        EXPECT_TRUE(t.LastError().contains(QLatin1String(c.reason))) << c.what << ": " << t.LastError().toStdString();
    }
}

// A public page's picture that names the local server, by its address or by
// a name of it, is refused as named by a public page; a page of the
// local server typed by the user may name it.
TEST(Feedpull, APublicPageLeadsToNoLocalAddress)
{
    QTemporaryDir dir;
    HostileServer h;
    const QStringList local = h.LocalUrls(QStringLiteral("/secret.jpg"));
    const QString tag = QStringLiteral("<meta name=\"twitter:image\" content=\"%1\" />");
    h.Public.SetHtml(QStringLiteral("/by-address"), tag.arg(local[0]).toUtf8());
    h.Public.SetHtml(QStringLiteral("/by-name"), tag.arg(local[1]).toUtf8());
    h.Local.SetHtml(QStringLiteral("/typed"), tag.arg(local[0]).toUtf8());
    h.Public.SetRedirect(QStringLiteral("/moved"), h.BothUrl(QStringLiteral("/by-address")), 301);
    const struct {
        const char* what;
        QString page;
        bool saved;
    } cases[] = {
        {"a public page names the local address", h.Public.Url(QStringLiteral("/by-address")), false},
        {"a public page names a name of the local address", h.Public.Url(QStringLiteral("/by-name")), false},
        // The page comes from the public address after the local one was refused.
        {"a public page moved to a name that also stands for a local address", h.Public.Url(QStringLiteral("/moved")), false},
        {"a name that also stands for a local address, typed", h.BothUrl(QStringLiteral("/by-address")), false},
        {"a typed local page names its own server", h.Local.Url(QStringLiteral("/typed")), true},
    };
    for (const auto& c : cases) {
        RecordingSiteLog log;
        TThumbler t(c.page, dir.path(), &log);
        t.TimeoutMs = 5000;
        EXPECT_EQ(!t.DownloadImage().isEmpty(), c.saved) << c.what;
        if (!c.saved)
            EXPECT_EQ(t.LastError(), QStringLiteral("Refused the local address 127.0.0.2 named by a public page"))
                << c.what << ": " << t.LastError().toStdString();
    }
    EXPECT_EQ(h.Local.Hits(QStringLiteral("/secret.jpg")), 1) << "only the typed page's picture was fetched";
}

// The page address as typed, password and keys included, reaches its own
// origin without user, password and fragment; another host or port hears
// of the page's origin only, also after redirects, whichever way they go.
TEST(Feedpull, PictureRequestsTellOtherHostsOnlyThePagesOrigin)
{
    QTemporaryDir dir;
    RefererSites s;
    const QString& feeds = s.Feeds;
    const QString& pics = s.Pics;
    const QByteArray& full = s.Full;
    const QByteArray& origin = s.Origin;
    const QString page = QStringLiteral("http://alice:PW@feeds.example:%1/feed/ref.html?token=T&api_key=K#latest").arg(s.Port);
    const QByteArray jpeg = TestSite::Jpeg(1280, 853);
    for (const char* name : {"/m/a_1280.jpg", "/m/b_1280.jpg", "/m/c_1280.jpg", "/store/d_1280.jpg", "/store/e_1280.jpg"})
        s.Picture(QLatin1String(name), jpeg);
    s.Server.SetRedirect(QStringLiteral("/m/d_1280.jpg"), feeds + QStringLiteral("/store/d_1280.jpg"));
    s.Server.SetRedirect(QStringLiteral("/m/e_1280.jpg"), pics + QStringLiteral("/store/e_1280.jpg"), 301);
    const struct {
        const char* Name;
        QString Picture;                              // as the page names it
        QList<QPair<QByteArray, QByteArray>> Sent;    // (path, Referer) after the page's own request
    } rows[] = {
        {"a picture on another host", pics + QStringLiteral("/m/a_500.jpg"), {{"/m/a_1280.jpg", origin}}},
        {"a picture on the page's origin", feeds + QStringLiteral("/m/b_500.jpg"), {{"/m/b_1280.jpg", full}}},
        {"a picture on another port", s.OtherServer.Url(QStringLiteral("/m/c_500.jpg")), {{"/m/c_1280.jpg", origin}}},
        {"another host redirects to the page's origin", pics + QStringLiteral("/m/d_500.jpg"),
         {{"/m/d_1280.jpg", origin}, {"/store/d_1280.jpg", origin}}},
        {"the page's origin redirects to another host", feeds + QStringLiteral("/m/e_500.jpg"),
         {{"/m/e_1280.jpg", full}, {"/store/e_1280.jpg", origin}}},
    };
    int n = 0;
    for (const auto& row : rows) {
        s.Site.Page(QStringLiteral("/feed/ref.html"),
                    QStringLiteral("<html><head><meta name=\"twitter:image\" content=\"%1\" /></head></html>").arg(row.Picture));
        const qsizetype before = s.Server.Requests().size(), otherBefore = s.OtherServer.Requests().size();
        RecordingSiteLog log;
        {
            TThumbler t(page, dir.filePath(QString::number(++n)), &log);
            EXPECT_FALSE(t.DownloadImage().isEmpty()) << row.Name << ": " << t.LastError().toStdString();
        }
        const QList<LocalHttpServer::Request> seen = s.Requests(before, otherBefore);
        ASSERT_EQ(seen.size(), 1 + row.Sent.size()) << row.Name;
        // The page itself is asked for from its own origin.
        EXPECT_EQ(seen[0].Target, QByteArray("/feed/ref.html?token=T&api_key=K")) << row.Name;
        EXPECT_EQ(seen[0].Header("Referer"), full) << row.Name;
        for (qsizetype i = 0; i < row.Sent.size(); ++i) {
            EXPECT_EQ(seen[i + 1].Path, row.Sent[i].first) << row.Name;
            EXPECT_EQ(seen[i + 1].Header("Referer"), row.Sent[i].second) << row.Name << ": " << seen[i + 1].Path.toStdString();
        }
    }
}

// Behind a proxy, a public page's picture at a hosts-file name written with
// a trailing dot, or at an IPv4-compatible IPv6 address of the local
// server, is refused: the proxy is asked for the pages only.
TEST(Feedpull, BehindAProxyAPublicPageLeadsToNoLocalAddress)
{
    QTemporaryDir dir;
    HostileServer h;
    LocalHttpServer proxy(0, "127.0.0.3");
    EnvGuard env;
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        env.Unset(name);
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    SetHttpTestHostAddresses(h.TestHosts() << QStringLiteral("pics.example:80:192.0.2.2"));
    const QString tag = QStringLiteral("<meta name=\"twitter:image\" content=\"%1\" />");
    const QStringList local = {h.DottedHostsUrl(QStringLiteral("/secret.jpg")),
                               QStringLiteral("http://[::127.0.0.2]:%1/secret.jpg").arg(h.Local.Port())};
    for (int i = 0; i < local.size(); ++i) {
        const QString page = QStringLiteral("http://pics.example/%1").arg(i);
        proxy.SetHtml(page, tag.arg(local[i]).toUtf8());
        proxy.SetOk(local[i], TestSite::Jpeg(64, 48), "image/jpeg");
        RecordingSiteLog log;
        TThumbler t(page, dir.path(), &log);
        t.TimeoutMs = 60000;
        EXPECT_TRUE(t.DownloadImage().isEmpty()) << local[i].toStdString();
        EXPECT_TRUE(t.LastError().startsWith(QStringLiteral("Refused the local address ")))
            << local[i].toStdString() << ": " << t.LastError().toStdString();
    }
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_TRUE(r.Target.startsWith("http://pics.example/")) << "the proxy was asked for " << r.Target.toStdString();
}

TEST(Feedpull, NoAddressShippedAndTypedAddressesRemembered)
{
    TestAppData();
    TempUserDirs dirs;
    ScopedRecordingServices services;
    RecordingDialogs::Instance().Clear();
    EXPECT_TRUE(TfrmTester::Presets().isEmpty());
    Blog blog;
    blog.StartWithOnePost();
    {
        // Nothing to fetch until an address is typed.
        TfrmTester w;
        ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr; }, kEventLimitMs));
        EXPECT_EQ(w.cmbUrl->count(), 0);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Type the address of a blog's random-post page"));
        EXPECT_EQ(blog.srv.Requests().size(), 0);
        w.chkTimer->setChecked(false);
        w.cmbUrl->setEditText(blog.Random());
        w.btnGetImageClick();
        ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, kEventLimitMs));
        EXPECT_EQ(w.Grabber()->Downloaded().size(), 1);
    }
    {
        // The next start offers it again and uses it.
        TfrmTester w;
        ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr; }, kEventLimitMs));
        EXPECT_EQ(w.cmbUrl->currentText(), blog.Random());
        EXPECT_EQ(w.cmbUrl->findText(blog.Random()), 0);
    }
}

// The addresses the window keeps hold no secret in any file it writes; the
// next start has them whole from the store.
TEST(Feedpull, SecretsOfTheKeptAddressesGoToTheStore)
{
    KeptAddresses world;
    ASSERT_TRUE(world.keyring.Running()) << world.keyring.Failure().toStdString();
    TempUserDirs& dirs = world.dirs;
    Blog& blog = world.blog;
    const QString random = blog.Random();
    const QStringList secrets{QStringLiteral("fp-K1"), QStringLiteral("fp-P2"), QStringLiteral("fp-T3"),
                              QStringLiteral("fp-S4")};
    const QStringList typed{
        random + QStringLiteral("?api_key=fp-K1&n=1"),
        QString(random).replace(QStringLiteral("http://"), QStringLiteral("http://bob:fp-P2@")),
        random + QStringLiteral("?n=2#access_token=fp-T3"),
        random + QStringLiteral("?x-api-key=fp-S4"),   // the one in the edit
    };
    {
        TfrmTester w;
        ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr; }, kEventLimitMs));
        w.chkTimer->setChecked(false);
        for (qsizetype i = 0; i + 1 < typed.size(); ++i)
            w.cmbUrl->addItem(typed[i]);
        w.cmbUrl->setEditText(typed.last());
    }
    EXPECT_EQ(SecretTraces(dirs.Home(), secrets), "");
    TfrmTester w;
    ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr; }, kEventLimitMs));
    ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, 60000));
    EXPECT_EQ(w.cmbUrl->currentText(), typed.last());
    for (qsizetype i = 0; i + 1 < typed.size(); ++i)
        EXPECT_GE(w.cmbUrl->findText(typed[i]), 0) << typed[i].toStdString();
}

// Two addresses of one feed that differ only in their key stay two, each
// with its key, after a restart.
TEST(Feedpull, AddressesThatDifferOnlyInTheirKeyStayTwo)
{
    KeptAddresses world;
    ASSERT_TRUE(world.keyring.Running()) << world.keyring.Failure().toStdString();
    TempUserDirs& dirs = world.dirs;
    Blog& blog = world.blog;
    const QString a = blog.Random() + QStringLiteral("?user=me&api_key=fp-AAA");
    const QString b = blog.Random() + QStringLiteral("?user=me&api_key=fp-BBB");
    {
        TfrmTester w;
        ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr; }, kEventLimitMs));
        w.chkTimer->setChecked(false);
        w.cmbUrl->addItem(a);
        w.cmbUrl->addItem(b);
        w.cmbUrl->setEditText(a);
    }
    EXPECT_EQ(SecretTraces(dirs.Home(), {QStringLiteral("fp-AAA"), QStringLiteral("fp-BBB")}), "");
    TfrmTester w;
    ASSERT_TRUE(WaitUntil([&] { return w.Grabber() != nullptr; }, kEventLimitMs));
    ASSERT_TRUE(WaitUntil([&] { return !w.Fetching(); }, 60000));
    QStringList items;
    for (int i = 0; i < w.cmbUrl->count(); ++i)
        items << w.cmbUrl->itemText(i);
    EXPECT_EQ(items.join(QLatin1Char(' ')).toStdString(), (a + QLatin1Char(' ') + b).toStdString());
    EXPECT_EQ(w.cmbUrl->currentText(), a);
}

TEST(Feedpull, AFullDiskKeepsTheOldFilesAndNamesTheReason)
{
    TFullFolder full;
    const QString folder = full.Path() + QStringLiteral("/");
    LocalHttpServer srv;
    const QByteArray small = TestSite::Jpeg(40, 30, 2000);
    srv.SetOk(QStringLiteral("/small_1280.jpg"), small, "image/jpeg");
    RecordingSiteLog log;
    QFile oldList(folder + QLatin1String(TThumbler::ListFileName));
    ASSERT_TRUE(oldList.open(QIODevice::WriteOnly));
    oldList.write("old.jpg\r\n");
    oldList.close();
    TThumbler t(srv.Url(QStringLiteral("/random")), folder, &log);
    ASSERT_TRUE(DownloadUrlToFile(srv.Url(QStringLiteral("/small_1280.jpg")), QString(), folder + "old.jpg", false));
    full.Fill();
    auto& boxes = RecordingDialogs::Instance();
    boxes.Clear();
    struct Case {
        const char* what;
        std::function<bool()> save;
        QString file;
        QByteArray old;
    };
    const Case cases[] = {
        // a picture over an older one of that name
        {"picture", [&] {
             return DownloadUrlToFile(srv.Url(QStringLiteral("/small_1280.jpg")), QString(), folder + "old.jpg", false);
         }, folder + "old.jpg", small},
        // a new picture: no empty file is left
        {"new picture", [&] {
             return DownloadUrlToFile(srv.Url(QStringLiteral("/small_1280.jpg")), QString(), folder + "new.jpg", false);
         }, folder + "new.jpg", QByteArray("<missing>")},
        // the list of downloaded names
        {"list", [&] { return t.SaveDownloaded(); }, folder + QLatin1String(TThumbler::ListFileName), "old.jpg\r\n"},
    };
    for (const Case& c : cases) {
        const bool saved = c.save();
        QFile f(c.file);
        const QByteArray now = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        EXPECT_TRUE(!saved && now == c.old) << c.what << " saved=" << saved << " bytes=" << now.size();
    }
    ASSERT_EQ(boxes.Boxes.size(), 2);
    EXPECT_TRUE(boxes.Boxes[0].Text.endsWith(full.Reason()) && boxes.Boxes[1].Text.endsWith(full.Reason()))
        << boxes.Boxes[0].Text.toStdString();
    EXPECT_EQ(log.Count(RecordingSiteLog::Error, QStringLiteral("Cannot save ") + folder +
                                                     QLatin1String(TThumbler::ListFileName) +
                                                     QStringLiteral(": ") + full.Reason()),
              1);
    full.Unfill();
}

TEST(Feedpull, ADrippingServerNeitherFreezesTheWindowNorOutlastsCancelOrDeadline)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    TestAppData();
    TempUserDirs dirs;
    ScopedRecordingServices services;
    RecordingDialogs::Instance().Clear();
    LocalHttpServer srv;
    LocalHttpServer::Response drip;  // one byte every 50 ms of a page that would take minutes
    drip.Body = "<html><head>";
    drip.FillBytes = 100000;
    drip.DripMs = 50;
    srv.Set(QStringLiteral("/random"), drip);
    TfrmTester w;
    w.cmbUrl->setEditText(srv.Url(QStringLiteral("/random")));
    w.chkTimer->setChecked(false);
    // The longest pause of the event loop while Done() is false.
    auto longestPause = [&](const std::function<bool()>& Done, int Ms) {
        QElapsedTimer clock, gap;
        clock.start();
        gap.start();
        qint64 longest = 0;
        while (!Done() && clock.elapsed() < Ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            longest = std::max(longest, gap.restart());
        }
        return longest;
    };
    struct Case {
        const char* what;
        int deadlineSec;
        int cancelAfterMs;  // < 0: never
        qint64 endsBeforeMs;
    };
    const Case cases[] = {
        // Cancel ends the fetch (the first one starts by itself)
        {"cancel", 120, 800, 5000},
        // the deadline ends it
        {"deadline", 1, -1, 15000},
    };
    bool first = true;
    for (const Case& c : cases) {
        w.FetchDeadlineSec = c.deadlineSec;
        if (first)
            WaitUntil([&] { return w.Fetching(); }, kEventLimitMs);
        else
            w.btnGetImageClick();
        first = false;
        ASSERT_TRUE(w.Fetching()) << c.what;
        QElapsedTimer clock;
        clock.start();
        qint64 pause = 0;
        if (c.cancelAfterMs >= 0) {
            pause = longestPause([] { return false; }, c.cancelAfterMs);
            clock.restart();
            w.btnGetImageClick();
        }
        pause = std::max(pause, longestPause([&] { return !w.Fetching(); }, 30000));
        const qint64 took = clock.elapsed();
        std::printf("%s: ended after %lld ms, longest pause of the window %lld ms\n", c.what, qint64(took), qint64(pause));
        EXPECT_TRUE(!w.Fetching() && took < c.endsBeforeMs && pause < 1000 &&
                    w.windowTitle().startsWith(QStringLiteral("Cannot download")))
            << c.what << ": ended after " << took << " ms, longest pause of the window " << pause << " ms, title "
            << w.windowTitle().toStdString();
    }
}

// What a post's tag names is kept only when it is a picture: a header that
// gives a size and a decode (a picture whose decode the budget cannot hold
// is said to be too large). The body streams to the disk, so an endless one
// costs no memory and ends at the cap; each cap holds at its byte.
TEST(Feedpull, OnlyPicturesAreSavedAndTheCapHoldsAtItsByte)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pics/"));
    LocalHttpServer srv;
    LocalHttpServer::Response spaces;   // "sp100.png": spaces, no declared length
    spaces.FillBytes = 3 * 1024 * 1024;
    spaces.Fill = ' ';
    spaces.NoLength = true;
    spaces.Headers = {{"Content-Type", "image/png"}};
    srv.Set(QStringLiteral("/sp100.png"), spaces);
    LocalHttpServer::Response endless;  // a JPEG's first bytes, then no end
    endless.Body = QByteArray("\xFF\xD8\xFF\xE0", 4);
    endless.FillBytes = qint64(1) << 40;
    endless.NoLength = true;
    srv.Set(QStringLiteral("/endless.jpg"), endless);
    const QByteArray pic = TestSite::Jpeg(800, 600, 60000);
    ASSERT_EQ(pic.size(), 60000);
    srv.SetOk(QStringLiteral("/pic.jpg"), pic, "image/jpeg");
    // A sound TIFF (LZW: a small file) whose decode needs more than the
    // decode budget set below.
    QByteArray tiff;
    {
        QImage flat(2600, 2000, QImage::Format_RGB32);
        flat.fill(qRgb(90, 120, 150));
        QBuffer buf(&tiff);
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, "tiff");
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(flat));
    }
    srv.SetOk(QStringLiteral("/big.tif"), tiff, "image/tiff");
    SetDecodeBudgetBytes(int64_t(20) << 20);
    struct Restore {
        ~Restore() { SetDecodeBudgetBytes(0); }
    } restore;
    const qint64 mib8 = 8 * 1024 * 1024;
    const struct {
        const char* what;
        const char* path;
        qint64 cap;
        const char* why;   // nullptr: saved
    } cases[] = {
        {"spaces served as a PNG", "/sp100.png", MaxPictureDownloadSize, "The answer is no picture: no picture size in its header"},
        {"a TIFF over the decode budget", "/big.tif", MaxPictureDownloadSize,
         "The picture is too large: a picture of 2600 x 2000 needs more memory than its decode may take"},
        {"endless JPEG", "/endless.jpg", mib8, "The answer is larger than 8388608 bytes"},
        {"a picture of exactly the cap", "/pic.jpg", 60000, nullptr},
        {"a picture one byte over the cap", "/pic.jpg", 59999, "The answer is larger than 59999 bytes"},
    };
    for (const auto& c : cases) {
        const QString file = folder + QLatin1String(c.path).mid(1);
        QString why;
        bool saved;
        size_t largest;
        {
            AllocWatch watch;
            saved = DownloadUrlToFile(srv.Url(QLatin1String(c.path)), QString(), file, true, 30000, 20000, {}, &why, c.cap);
            largest = watch.Largest();
        }
        EXPECT_EQ(saved, c.why == nullptr) << c.what << ": " << why.toStdString();
        if (c.why) EXPECT_EQ(why, QLatin1String(c.why)) << c.what;
        EXPECT_EQ(FilesUnder(folder), saved ? QStringList{file} : QStringList()) << c.what;
        // Blocks, never the body.
        EXPECT_LT(largest, size_t(1024 * 1024)) << c.what;
        QFile::remove(file);
    }

    // The grabber: the program's cap, and the log says why the spaces were not kept.
    Blog blog;
    blog.AddPost(blog.srv.Url(QStringLiteral("/media/sp100_500.png")));
    blog.srv.Set(QStringLiteral("/media/sp100_1280.png"), spaces);
    blog.Start();
    RecordingSiteLog log;
    TThumbler t(blog.Random(), folder, &log);
    EXPECT_EQ(t.MaxPictureBytes, MaxPictureDownloadSize);
    EXPECT_EQ(MaxPictureDownloadSize, qint64(160) * 1024 * 1024);
    t.DeadlineMs = 20000;
    EXPECT_EQ(t.DownloadImage(), QString());
    EXPECT_EQ(log.Count(RecordingSiteLog::Error, QStringLiteral("Cannot download ") +
                                                     blog.srv.Url(QStringLiteral("/media/sp100_1280.png")) +
                                                     QStringLiteral(" (The answer is no picture: no picture size in its header)")),
              5);
    EXPECT_EQ(FilesUnder(folder), QStringList());
}

// The post's text is read in the charset its answer or the page names, so
// the picture's address comes out as written.
TEST(Feedpull, PageReadInTheCharsetItNames)
{
    const QByteArray utf8 = "caf\xC3\xA9";   // "café" in UTF-8
    const QByteArray ansi = "caf\xE9\x80";   // "café€" in the 1252 table
    const struct {
        const char* what;
        QByteArray contentType;
        QByteArray head;   // at the start of the page
        QByteArray name;   // in the tag
        QString expected;
    } cases[] = {
        {"charset=utf-8 in the Content-Type", "text/html; charset=utf-8", "", utf8, QStringLiteral("caf\u00E9")},
        {"the Content-Type's charset over the page's", "text/html; charset=UTF-8",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">", utf8, QStringLiteral("caf\u00E9")},
        {"a byte order mark over both", "text/html; charset=windows-1252", "\xEF\xBB\xBF<meta charset=windows-1252>", utf8,
         QStringLiteral("caf\u00E9")},
        {"a meta charset when the answer names none", "text/html", "<META CHARSET='windows-1252'>", utf8,
         QStringLiteral("caf\u00C3\u00A9")},
        // A page read as bytes to find its tag is no UTF-16: read as UTF-8.
        {"a meta tag naming UTF-16", "text/html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-16\">", utf8,
         QStringLiteral("caf\u00E9")},
        {"a Latin-1 label: the 1252 table", "text/html; charset=ISO-8859-1", "", ansi, QStringLiteral("caf\u00E9\u20AC")},
        {"no label, no valid UTF-8: the 1252 table", "text/html", "", ansi, QStringLiteral("caf\u00E9\u20AC")},
        {"no label, valid UTF-8", "", "", utf8, QStringLiteral("caf\u00E9")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        LocalHttpServer srv;
        LocalHttpServer::Response r;
        if (!c.contentType.isEmpty())
            r.Headers.append({"Content-Type", c.contentType});
        r.Body = c.head + "<html><head><meta name=\"twitter:image\" content=\"http://pics.example/" + c.name
                 + "_500.jpg\" /></head></html>";
        srv.Set(QStringLiteral("/post"), r);
        RecordingSiteLog log;
        TThumbler t(srv.Url(QStringLiteral("/post")), dir.path(), &log);
        EXPECT_EQ(t.GetImageURL().toStdString(), (QStringLiteral("http://pics.example/") + c.expected + QStringLiteral("_500.jpg")).toStdString())
            << c.what;
    }
}

// A picture whose address names another kind ("clip.mp4") is kept under
// the extension of its content; the list holds both names, so neither
// address is fetched over it again.
TEST(Feedpull, KeptPictureIsNamedByItsContent)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pics/"));
    Blog blog;
    blog.AddPost(blog.srv.Url(QStringLiteral("/media/clip_500.mp4")));
    blog.AddPost(blog.srv.Url(QStringLiteral("/media/clip_500.jpg")));
    blog.site.Picture(QStringLiteral("/media/clip_1280.mp4"), TestSite::Jpeg(640, 480), "video/mp4");
    blog.site.Picture(QStringLiteral("/media/clip_1280.jpg"), TestSite::Png(64, 64), "image/jpeg");
    blog.Start();
    RecordingSiteLog log;
    {
        TThumbler t(blog.Random(), folder, &log);
        EXPECT_EQ(t.DownloadImage(), QStringLiteral("clip_1280.jpg"));
        EXPECT_EQ(t.Downloaded(), QStringList({QStringLiteral("clip_1280.mp4"), QStringLiteral("clip_1280.jpg")}));
        // The second post's picture would land on the kept one.
        EXPECT_EQ(t.DownloadImage(), QString());
    }
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, QStringList({QStringLiteral("Downloaded images.bin"), QStringLiteral("clip_1280.jpg")}));
    EXPECT_EQ(blog.srv.Hits(QStringLiteral("/media/clip_1280.mp4")), 1);
    EXPECT_EQ(blog.srv.Hits(QStringLiteral("/media/clip_1280.jpg")), 0);
    QFile jpeg(folder + QStringLiteral("clip_1280.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_EQ(jpeg.readAll(), TestSite::Jpeg(640, 480));
}
