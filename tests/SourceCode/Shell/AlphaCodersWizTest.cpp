/*
 * Tests for the wallpaper wizard window, run against a local HTTP server that plays the catalogue
 * and serves its thumbnails and pictures. The fixture points the catalogue's base address at that
 * server and builds a default catalogue of three items a page. It serves 90 numbered thumbnails
 * and pictures, and Page lets a test replace the catalogue with its own items. Each test opens the
 * window with Open() and drives its buttons through Run(), which waits until the window is no
 * longer busy. It then checks the status line, the result list, the server's hits, the download
 * folder, the log and the secret store.
 */
#include <gtest/gtest.h>

#include "FormAlphaCodersWiz.h"
#include "Platform/Secrets.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/IniFile.h"
#include "VmPlayList.h"
#include "VmWallpaperBase.h"
#include "Wall/AlphaCoders/API.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/AllocWatch.h"
#include "support/EnvGuard.h"
#include "support/HostileServer.h"
#include "support/TimeLimit.h"
#include "Platform/Http.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/SecretTraces.h"
#include "support/TempUserDirs.h"
#include "support/TestAppData.h"
#include "support/TestKeyring.h"
#include "support/TestPictures.h"
#include "support/WaitFor.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

// Encodes the picture GrainImage returns for W×H and colour C as JPEG at quality 85 into memory,
// so the server can send real, decodable picture bytes.
QByteArray Jpeg(int W, int H, QColor C)
{
    const QImage img = GrainImage(W, H, C);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 85);
    return out;
}

// Takes a request target (path plus query) and returns the fully decoded value of Name from the
// text after the first '?', or an empty string when there is no '?'. For
// "/api3.0?offset=30&method=random" and "offset" it gives "30"; a missing name also gives an empty
// string, which toInt() turns into 0.
QString QueryValue(const QByteArray& Target, const QString& Name)
{
    const int q = Target.indexOf('?');
    return q < 0 ? QString() : QUrlQuery(QString::fromUtf8(Target.mid(q + 1))).queryItemValue(Name, QUrl::FullyDecoded);
}

// One wallpaper of a fake page.
struct FakeItem {
    // An address starting with "http" is sent as it stands, anything else is made an address on
    // the fixture's server; an empty Image leaves the url_image key out of the item.
    QString Image;  // path on the server (or a whole address), "" for none
    QString Thumb;
};

// Members are destroyed in reverse order of declaration, so the window (deleted in TearDown) and
// Holder go before the server, the temporary folders and the environment guard.
class AlphaCodersWiz : public ::testing::Test {
protected:
    void SetUp() override
    {
        Env.Unset("DBUS_SESSION_BUS_ADDRESS");  // the secret store is the file in the temporary home
        // Empties the log kept in memory so each test's log checks see only its own lines.
        TestAppData()->RamLog->Clear();
        TAppDataCore::EndInitialization();
        // The dialog recorder is shared by all tests; clearing it lets a test count the boxes it
        // alone raised, as the single error box below expects.
        RecordingDialogs::Instance().Clear();
        // DownloadFolder is built from Dir's path on the next line, so a failed temporary folder
        // stops the test before anything is written.
        ASSERT_TRUE(Dir.isValid());
        // The trailing slash matters because names are appended to this path; Downloaded() lists
        // this folder and finds nothing until a download succeeds.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        {
            // The block ends the ini object's life before the window reads the section; tests that
            // need another base address write it the same way before Open().
            TIniFileApp ini(QStringLiteral("AlphaCoders"));
            ini.Write(QStringLiteral("BaseUrl"), Srv.Url(QStringLiteral("/api3.0")));
        }
        // Holder owns the playlist widget through Qt's parent link, so resetting Holder in
        // TearDown frees Grid as well.
        Holder = std::make_unique<QWidget>();
        Grid = new TPlayList(Holder.get());
        Grid->AutoSave = false;
        // The default catalogue: three pictures a page, numbered by offset.
        Srv.SetHandler(QStringLiteral("/api3.0"), [this](const LocalHttpServer::Request& r) {
            // A request without an offset counts as offset 0.
            const int offset = QueryValue(r.Target, QStringLiteral("offset")).toInt();
            QList<FakeItem> items;
            {
                QMutexLocker l(&Lock);
                // Page is copied under Lock and the answer is built from the copy, so SetPage can
                // run while the server answers without holding the lock during the build.
                items = Page;
            }
            // With no page set, items are numbered from the offset: offset 30 gives /pic/30.jpg to
            // /pic/32.jpg with the matching thumbnails.
            if (items.isEmpty())
                for (int i = 0; i < 3; ++i) {
                    const QString id = QString::number(offset + i);
                    items.append({QStringLiteral("/pic/") + id + QStringLiteral(".jpg"),
                                  QStringLiteral("/thumb/") + id + QStringLiteral(".jpg")});
                }
            QByteArray list;
            // Lets a page mix paths on this server with whole addresses of other hosts, as the
            // hostile-address tests need.
            const auto url = [this](const QString& P) { return P.startsWith(QLatin1String("http")) ? P : Srv.Url(P); };
            for (const FakeItem& it : items) {
                if (!list.isEmpty())
                    list += ',';
                // Every item claims id 1 and a 1920 by 1080 size, which is why the first item's
                // text reads "1920 x 1080".
                list += "{\"id\":\"1\",\"width\":\"1920\",\"height\":\"1080\",\"url_thumb\":\"" +
                        url(it.Thumb).toUtf8() + "\"";
                if (!it.Image.isEmpty())
                    list += ",\"url_image\":\"" + url(it.Image).toUtf8() + "\"";
                list += '}';
            }
            LocalHttpServer::Response a;
            // Wraps the items in the success flag and the wallpapers array the window parses.
            a.Body = "{\"success\":true,\"wallpapers\":[" + list + "]}";
            return a;
        });
        // Ninety of each covers the offsets 0, 30 and 60 that two Load More clicks reach, three
        // pictures each.
        for (int i = 0; i < 90; ++i) {
            Srv.SetOk(QStringLiteral("/thumb/%1.jpg").arg(i), Jpeg(300, 169, Qt::darkGreen), "image/jpeg");
            Srv.SetOk(QStringLiteral("/pic/%1.jpg").arg(i), Jpeg(640, 360, Qt::darkBlue), "image/jpeg");
        }
    }
    // The window may already be gone after a close, in which case the QPointer is null; otherwise
    // it is deleted here before Holder takes Grid with it.
    void TearDown() override
    {
        if (Wiz)
            delete Wiz.data();
        Holder.reset();
        // DownloadFolder is static, so it is emptied to stop it pointing into this test's removed
        // temporary folder.
        TWallpaperBase::DownloadFolder.clear();
    }

    void Open()
    {
        // The window is made for Grid, the playlist that added pictures go into.
        Wiz = TfrmAlphaCodersWiz::ShowEditor(Grid);
        ASSERT_TRUE(Wiz);
    }
    // Replaces the catalogue for the following requests; an empty list returns to the numbered
    // default.
    void SetPage(const QList<FakeItem>& Items)
    {
        QMutexLocker l(&Lock);
        Page = Items;
    }
    // Runs a command and waits until the window is idle again.
    void Run(const std::function<void()>& Fn)
    {
        // Button handlers may return before their network work ends, so the wait polls Busy() for
        // up to 60 s and prints the status line if it never settles.
        Fn();
        ASSERT_TRUE(WaitFor([&] { return !Wiz->Busy(); }, 60000)) << Status().toStdString();
    }
    // Thumbnails keep loading after Busy() clears, so tests that look at icons or the thumbnail
    // status wait until none is queued and none is running.
    bool ThumbsSettled()
    {
        return WaitFor([&] { return Wiz->PendingThumbs() == 0 && !Wiz->ThumbRunning(); }, kEventLimitMs);
    }
    // An empty string when the window has already been closed and deleted.
    QString Status() const { return Wiz ? Wiz->lblStatus->text() : QString(); }
    // The offset of each catalogue request, in the order the server saw them; thumbnail and
    // picture requests are skipped by their path.
    QList<int> Offsets() const
    {
        QList<int> o;
        for (const auto& r : Srv.Requests())
            if (r.Path == "/api3.0")
                o.append(QueryValue(r.Target, QStringLiteral("offset")).toInt());
        return o;
    }
    // The last catalogue request: thumbnails' requests may come after it.
    QByteArray LastQuery() const
    {
        // Stays empty if the catalogue was never asked.
        QByteArray target;
        for (const auto& r : Srv.Requests())
            if (r.Path == "/api3.0")
                target = r.Target;
        return target;
    }
    QStringList Downloaded() const
    {
        // Sorted by name; a folder that was never made gives an empty list.
        return QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files, QDir::Name);
    }

    EnvGuard Env;
    TempUserDirs Dirs;
    QTemporaryDir Dir;
    LocalHttpServer Srv;
    // Guards Page between SetPage and the server's handler.
    QMutex Lock;
    QList<FakeItem> Page;
    std::unique_ptr<QWidget> Holder;
    TPlayList* Grid = nullptr;
    // Becomes null once the window is deleted, which tests wait on after close().
    QPointer<TfrmAlphaCodersWiz> Wiz;
};

TEST_F(AlphaCodersWiz, LoadMoreAsksForTheNextPagesAndFetchStartsOver)
{
    Open();
    EXPECT_EQ(Status(), QStringLiteral("Ready. Pick a method and click Fetch."));
    // Load More stays disabled until a first Fetch has given a page to continue from.
    EXPECT_FALSE(Wiz->btnLoadMore->isEnabled());
    Run([&] { Wiz->btnFetchClick(); });
    EXPECT_EQ(Wiz->lvResults->count(), 3);
    EXPECT_TRUE(Wiz->btnLoadMore->isEnabled());
    // Each Load More asks for the next page and appends its three items, so two clicks bring the
    // list to nine.
    Run([&] { Wiz->btnLoadMoreClick(); });
    Run([&] { Wiz->btnLoadMoreClick(); });
    EXPECT_EQ(Wiz->lvResults->count(), 9);
    Run([&] { Wiz->btnFetchClick(); });
    // Traced: 0 from the first Fetch, 30 and 60 from the two Load More clicks, and 0 again because
    // Fetch starts over and replaces the list.
    EXPECT_EQ(Offsets(), (QList<int>{0, 30, 60, 0}));
    EXPECT_EQ(Wiz->lvResults->count(), 3);
    EXPECT_EQ(Wiz->lvResults->item(0)->text(), QStringLiteral("1920 x 1080"));
    ASSERT_TRUE(ThumbsSettled());
    for (int i = 0; i < Wiz->lvResults->count(); ++i)
        EXPECT_FALSE(Wiz->lvResults->item(i)->icon().isNull()) << "item " << i;
    // The thumbnail count is taken against the three items of the current page only.
    EXPECT_EQ(Status(), QStringLiteral("Thumb 3/3 loaded. 0 pending."));
    // The random method asks for random pages.
    Wiz->cmbMethod->setCurrentIndex(1);
    Run([&] { Wiz->btnFetchClick(); });
    EXPECT_EQ(QueryValue(LastQuery(), QStringLiteral("method")), QStringLiteral("random"));
}

TEST_F(AlphaCodersWiz, FetchOutcomes)
{
    // Each row sets a fixed answer at the catalogue path, then a Fetch must end with an empty
    // list, Fetch enabled and the given status; rows run in order on one window.
    struct Row {
        std::function<void(LocalHttpServer&)> Serve;
        QString Status;  // the status, or its start
        const char* Why;
    };
    const Row rows[] = {
        {[](LocalHttpServer& s) {
             // One item has only a thumbnail, the other a url_image of blanks, so neither yields
             // an item and the fetch succeeds with zero items rather than being refused.
             s.SetOk(QStringLiteral("/api3.0"), R"({"success":true,"wallpapers":[{"url_thumb":"x"},{"url_image":"  "}]})");
         },
         QStringLiteral("0 items loaded. 0 pending thumbs."), "a page without picture addresses"},
        {[](LocalHttpServer& s) { s.SetOk(QStringLiteral("/api3.0"), R"({"success":false})"); },
         QStringLiteral("Fetch returned no results. Check your token/connection."), "the service refuses"},
        {[](LocalHttpServer& s) {
             // A server error counts as no results even though its body parses as a good page.
             s.SetStatus(QStringLiteral("/api3.0"), 500, R"({"success":true,"wallpapers":[{"url_image":"a"}]})");
         },
         QStringLiteral("Fetch returned no results. Check your token/connection."), "a 500 with a valid-looking body"},
        {[](LocalHttpServer& s) { s.SetOk(QStringLiteral("/api3.0"), "<html>oops</html>"); },
         QStringLiteral("Fetch returned no results. Check your token/connection."), "not JSON"},
        {[](LocalHttpServer& s) {
             LocalHttpServer::Response a;
             // The connection closes without an answer; the status then starts with "Fetch failed:
             // " followed by the error text, so only that start is compared.
             a.DropConnection = true;
             s.Set(QStringLiteral("/api3.0"), a);
         },
         QStringLiteral("Fetch failed: "), "the connection drops"},
    };
    Open();
    for (const Row& r : rows) {
        r.Serve(Srv);
        Run([&] { Wiz->btnFetchClick(); });
        // startsWith lets one check cover both exact statuses and the error row's prefix.
        EXPECT_TRUE(Status().startsWith(r.Status)) << r.Why << ": " << Status().toStdString();
        EXPECT_EQ(Wiz->lvResults->count(), 0) << r.Why;
        EXPECT_TRUE(Wiz->btnFetch->isEnabled()) << r.Why;
    }
}

TEST_F(AlphaCodersWiz, AddingTwiceDownloadsOnce)
{
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());  // the thumbnails' progress writes the same status line
    // Nothing selected: the error box.
    Wiz->btnAddSelectedClick();
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("No item selected."));

    // Items 0 and 2 are picked, leaving the middle one for Add All below.
    Wiz->lvResults->item(0)->setSelected(true);
    Wiz->lvResults->item(2)->setSelected(true);
    Run([&] { Wiz->btnAddSelectedClick(); });
    EXPECT_EQ(Status(), QStringLiteral("Done. 2 appended, 0 failed."));
    Run([&] { Wiz->btnAddSelectedClick(); });  // the same selection again: nothing
    Run([&] { Wiz->btnAddAllClick(); });       // only the third remains
    EXPECT_EQ(Status(), QStringLiteral("Done. 1 appended, 0 failed."));
    Run([&] { Wiz->btnAddAllClick(); });
    EXPECT_EQ(Status(), QStringLiteral("Nothing to add. All items already appended."));
    // One hit per picture shows that adding an item again never downloads it a second time.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Srv.Hits(QStringLiteral("/pic/%1.jpg").arg(i)), 1) << "picture " << i;
    // Three playlist entries, one per distinct item, despite four add commands.
    EXPECT_EQ(Grid->Count(), 3);
    const QStringList files = Downloaded();
    ASSERT_EQ(files.size(), 3);
    for (const QString& f : files)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^AC_[0-9A-F]{8}\\.jpg$")).match(f).hasMatch()) << f.toStdString();
}

TEST_F(AlphaCodersWiz, LocalNamesKeepOnlyPictureExtensions)
{
    // DownloadExt is static, so the table needs no window; Url is the picture's address and Ext
    // the extension its local file gets.
    struct Row {
        QString Url;
        QString Ext;
        const char* Why;
    };
    const Row rows[] = {
        {QStringLiteral("https://h/a/b.jpeg"), QStringLiteral(".jpeg"), "a picture extension is kept"},
        {QStringLiteral("https://h/a/b.PNG"), QStringLiteral(".PNG"), "in any case"},
        {QStringLiteral("https://h/a/b.webp"), QStringLiteral(".webp"), "five characters with the dot"},
        {QStringLiteral("https://h/a/b.jpg?size=big"), QStringLiteral(".jpg"), "a query in the extension"},
        {QStringLiteral("https://h/a/b.png?x=1"), QStringLiteral(".jpg"), "a query after a PNG name"},
        {QStringLiteral("https://h/a/b.pictures"), QStringLiteral(".jpg"), "longer than five characters"},
        {QStringLiteral("https://h/a/setup.exe"), QStringLiteral(".jpg"), "a program's extension"},
        {QStringLiteral("https://h/a.png/b"), QStringLiteral(".jpg"), "a dot in a folder only"},
        {QStringLiteral("https://h/a/b"), QStringLiteral(".jpg"), "none"},
    };
    // The rows keep a short picture extension of the last path segment in its own case, and fall
    // back to ".jpg" for a query, a long or unknown extension, a dot only in a folder name, or no
    // extension.
    for (const Row& r : rows)
        EXPECT_EQ(TfrmAlphaCodersWiz::DownloadExt(r.Url), r.Ext) << r.Why;
}

TEST_F(AlphaCodersWiz, AnAnswerThatIsNoPictureLeavesNoFile)
{
    // An HTML page served under a program's name must not become a file.
    Srv.SetHtml(QStringLiteral("/files/setup.exe"), "<html><body>Download our app</body></html>");
    Srv.SetOk(QStringLiteral("/files/photo.jpeg"), Jpeg(640, 360, Qt::red), "image/jpeg");
    // A JPEG's first bytes, then spaces: checked before it is kept.
    Srv.SetOk(QStringLiteral("/files/spaces.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300000, ' '), "image/jpeg");
    // Four items: a real JPEG, the HTML page, a path the server does not know, and the fake JPEG;
    // only the first may be kept.
    SetPage({{QStringLiteral("/files/photo.jpeg"), QStringLiteral("/thumb/0.jpg")},
             {QStringLiteral("/files/setup.exe"), QStringLiteral("/thumb/1.jpg")},
             {QStringLiteral("/files/missing.jpg"), QStringLiteral("/thumb/2.jpg")},
             {QStringLiteral("/files/spaces.jpg"), QStringLiteral("/thumb/3.jpg")}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    Run([&] { Wiz->btnAddAllClick(); });
    // Each of the three bad answers counts as one failure while the good one is appended.
    EXPECT_EQ(Status(), QStringLiteral("Done. 1 appended, 3 failed."));
    const QStringList files = Downloaded();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    // The kept file has ".jpeg", the extension of its address.
    EXPECT_TRUE(files[0].endsWith(QLatin1String(".jpeg"))) << files[0].toStdString();
    EXPECT_EQ(Grid->Count(), 1);
    // The log names each failure with its address, and the fake JPEG with the reason it is not
    // taken as a picture.
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("AlphaCoders download failed for ") + Srv.Url(QStringLiteral("/files/setup.exe"))));
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("The answer is no picture (no picture size in its header): ") +
                                       Srv.Url(QStringLiteral("/files/spaces.jpg"))))
        << TestLogText().toStdString();
}

// A public catalogue answer whose thumbnails and pictures name the local
// server, by its address or by a name of it: none is fetched, each failure
// says why.
TEST_F(AlphaCodersWiz, APublicAnswerLeadsToNoLocalAddress)
{
    // The local server whose addresses the public answer names; it must see no request at all.
    HostileServer h;
    h.Local.SetOk(QStringLiteral("/pic.jpg"), Jpeg(640, 360, Qt::red), "image/jpeg");
    h.Local.SetOk(QStringLiteral("/thumb.jpg"), Jpeg(300, 169, Qt::red), "image/jpeg");
    const QStringList pics = h.LocalUrls(QStringLiteral("/pic.jpg"));
    const QStringList thumbs = h.LocalUrls(QStringLiteral("/thumb.jpg"));
    // Two items, one per local address form the helper gives, each with a local thumbnail and
    // picture.
    SetPage({{pics[0], thumbs[0]}, {pics[1], thumbs[1]}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    Run([&] { Wiz->btnAddAllClick(); });
    // The status when every picture failed and none was saved.
    EXPECT_EQ(Status(), QStringLiteral("Download finished but no files were saved."));
    // No request, thumbnail or picture, reaches the local server, so the refusal comes before any
    // connection.
    EXPECT_EQ(h.Local.Requests().size(), 0) << "the answer's addresses reached the local server";
    EXPECT_TRUE(Downloaded().isEmpty());
    for (const QString& pic : pics)
        EXPECT_TRUE(TestLogText().contains(QStringLiteral("Failed to download: ") + pic +
                                           QStringLiteral(" - Download error: Refused the local address 127.0.0.2 "
                                                          "named by a public page")))
            << pic.toStdString() << "\n" << TestLogText().toStdString();
}

// The catalogue moved (301) to a name that stands for a local address and
// for the catalogue's server: the connection to the local one is refused,
// the public one answers, and that answer's addresses are judged as a
// public answer's.
TEST_F(AlphaCodersWiz, AnAnswerOfANameThatAlsoStandsForALocalAddressIsPublic)
{
    HostileServer h;
    // Adds a host name that stands for both a local address and the catalogue server's port to the
    // names the test's HTTP layer resolves.
    SetHttpTestHostAddresses(h.TestHosts() << HostileServer::BothHost(Srv.Port()));
    const QString port = QString::number(Srv.Port());
    // Answers every catalogue request with a 301 to that name on the same port and path, keeping
    // the original query so the parameters survive the move.
    Srv.SetHandler(QStringLiteral("/moved"), [port](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response a;
        a.Status = 301;
        const qsizetype query = r.Target.indexOf('?');
        a.Headers = {{"Location", "http://both.example:" + port.toLatin1() + "/api3.0" + (query < 0 ? QByteArray() : r.Target.mid(query))}};
        return a;
    });
    {
        TIniFileApp ini(QStringLiteral("AlphaCoders"));
        // The window starts at the moving address, so each catalogue request goes through the
        // redirect.
        ini.Write(QStringLiteral("BaseUrl"), Srv.Url(QStringLiteral("/moved")));
    }
    h.Local.SetOk(QStringLiteral("/pic.jpg"), Jpeg(640, 360, Qt::red), "image/jpeg");
    h.Local.SetOk(QStringLiteral("/thumb.jpg"), Jpeg(300, 169, Qt::red), "image/jpeg");
    const QStringList pics = h.LocalUrls(QStringLiteral("/pic.jpg"));
    const QStringList thumbs = h.LocalUrls(QStringLiteral("/thumb.jpg"));
    SetPage({{pics[0], thumbs[0]}, {pics[1], thumbs[1]}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    Run([&] { Wiz->btnAddAllClick(); });
    // One hit shows the name's public address answered after the local one was refused.
    EXPECT_EQ(Srv.Hits(QStringLiteral("/api3.0")), 1) << "the catalogue was asked by the name";
    EXPECT_EQ(h.Local.Requests().size(), 0) << "the answer's addresses reached the local server";
    EXPECT_TRUE(Downloaded().isEmpty());
    for (const QString& pic : pics)
        EXPECT_TRUE(TestLogText().contains(QStringLiteral("Failed to download: ") + pic +
                                           QStringLiteral(" - Download error: Refused the local address 127.0.0.2 "
                                                          "named by a public page")))
            << pic.toStdString() << "\n" << TestLogText().toStdString();
}

// Behind a proxy, a catalogue answer whose thumbnail and picture are at a
// hosts-file name written with a trailing dot: neither is asked of the
// proxy, the failure says why.
TEST_F(AlphaCodersWiz, BehindAProxyAHostsNameWithATrailingDotIsRefused)
{
    HostileServer h;
    // A proxy listening on a free port of its own loopback address, so its requests are told apart
    // from the local server's.
    LocalHttpServer proxy(0, "127.0.0.3");
    // Only http_proxy is left set, so no exclusion list or catch-all proxy decides which requests
    // go through the proxy.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        Env.Unset(name);
    Env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    // pics.example resolves to a fixed address in the test's HTTP layer; the catalogue is still
    // asked through the proxy.
    SetHttpTestHostAddresses(h.TestHosts() << QStringLiteral("pics.example:80:192.0.2.2"));
    {
        TIniFileApp ini(QStringLiteral("AlphaCoders"));
        ini.Write(QStringLiteral("BaseUrl"), QStringLiteral("http://pics.example/api3.0"));
    }
    const QString pic = h.DottedHostsUrl(QStringLiteral("/pic.jpg"));
    const QString thumb = h.DottedHostsUrl(QStringLiteral("/thumb.jpg"));
    // Requests through a proxy carry the whole address as their target, so the proxy's answers are
    // keyed by whole addresses.
    proxy.SetOk(QStringLiteral("http://pics.example/api3.0"),
                "{\"success\":true,\"wallpapers\":[{\"id\":\"1\",\"width\":\"1920\",\"height\":\"1080\",\"url_thumb\":\"" +
                    thumb.toUtf8() + "\",\"url_image\":\"" + pic.toUtf8() + "\"}]}",
                "application/json");
    proxy.SetOk(pic, Jpeg(640, 360, Qt::red), "image/jpeg");
    proxy.SetOk(thumb, Jpeg(300, 169, Qt::red), "image/jpeg");
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    Run([&] { Wiz->btnAddAllClick(); });
    EXPECT_GE(proxy.Hits(QStringLiteral("http://pics.example/api3.0")), 1);
    // Every proxy request is for the catalogue's host, so neither the thumbnail nor the picture at
    // the dotted name was asked of the proxy.
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_TRUE(r.Target.startsWith("http://pics.example/")) << "the proxy was asked for " << r.Target.toStdString();
    EXPECT_TRUE(Downloaded().isEmpty());
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("Failed to download: ") + pic +
                                       QStringLiteral(" - Download error: Refused the local address 127.0.0.2 named by a public page")))
        << TestLogText().toStdString();
}

// A picture that drips ends by the suite's deadline, said in its words.
TEST_F(AlphaCodersWiz, ADrippingPictureEndsByTheDeadlineInItsOwnWords)
{
    // Bounds the whole test to 90 s in case the deadline does not end the transfer.
    const TimeLimit limit(90000);
    LocalHttpServer::Response drip;
    drip.Body = Jpeg(640, 360, Qt::red);
    // The body arrives in small pieces every 200 ms, so the transfer keeps going well past two
    // seconds.
    drip.DripMs = 200;
    drip.Headers = {{"Content-Type", "image/jpeg"}};
    Srv.Set(QStringLiteral("/pic/drip.jpg"), drip);
    SetPage({{QStringLiteral("/pic/drip.jpg"), QStringLiteral("/thumb/0.jpg")}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    // The 2000 ms deadline covers only the add; it is set back to 0 before the checks so later
    // requests are not cut short.
    SetHttpDefaultDeadlineMs(2000);
    Run([&] { Wiz->btnAddAllClick(); });
    SetHttpDefaultDeadlineMs(0);
    // The log reports the deadline in seconds: 2000 ms reads as "2 s".
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("Failed to download: ") + Srv.Url(QStringLiteral("/pic/drip.jpg")) +
                                       QStringLiteral(" - Download error: The download did not end within 2 s")))
        << TestLogText().toStdString();
    EXPECT_TRUE(Downloaded().isEmpty());
}

TEST_F(AlphaCodersWiz, AFailedThumbnailLeavesItsItemBlankAndTheQueueGoesOn)
{
    Srv.SetStatus(QStringLiteral("/thumb/bad404.jpg"), 404);
    Srv.SetOk(QStringLiteral("/thumb/garbage.jpg"), QByteArray(5000, 'z'), "image/jpeg");
    // Five MiB of 0xFF bytes under a picture's name and type.
    Srv.SetOk(QStringLiteral("/thumb/huge.jpg"), QByteArray(5 * 1024 * 1024, '\xFF'), "image/jpeg");
    // Animations whose canvas their frames or bytes do not justify: a WebP
    // canvas the size probe reads past the pixel bound, and ones within it
    // that the decoders refuse.
    QStringList hostile;
    // Only the cases whose canvas is justified neither as an animation nor as a still are served.
    for (const PictureFiles::AnimCanvasCase& c : PictureFiles::AnimCanvasCases()) {
        if (c.Justified || c.StillJustified)
            continue;
        // Served under .jpg names with a JPEG type, so neither the name nor the header type gives
        // them away.
        const QString path = QStringLiteral("/thumb/anim%1.jpg").arg(hostile.size());
        Srv.SetOk(path, c.Data, "image/jpeg");
        hostile << path;
    }
    QList<FakeItem> page = {{QStringLiteral("/pic/0.jpg"), QStringLiteral("/thumb/bad404.jpg")},
                                           {QStringLiteral("/pic/1.jpg"), QStringLiteral("/thumb/garbage.jpg")},
                                           {QStringLiteral("/pic/2.jpg"), QStringLiteral("/thumb/huge.jpg")}};
    for (const QString& h : hostile)
        page.append({QStringLiteral("/pic/%1.jpg").arg(page.size()), h});
    // The good thumbnail goes last, so it can only load if the queue went past every failure.
    page.append({QStringLiteral("/pic/%1.jpg").arg(page.size()), QStringLiteral("/thumb/3.jpg")});
    SetPage(page);
    Open();
    // Records allocations from here on, covering the fetch and all thumbnail decoding.
    AllocWatch watch;
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    const int n = int(page.size());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(Wiz->lvResults->item(i)->icon().isNull(), i < n - 1) << "item " << i << " " << page[i].Thumb.toStdString();
    // Failed thumbnails still count as done, so the count reaches n with nothing pending.
    EXPECT_EQ(Status(), QStringLiteral("Thumb %1/%1 loaded. 0 pending.").arg(n));
    // No single allocation reached 32 MiB (size_t(32) << 20 is 33554432 bytes), even for the 5 MiB
    // answer or the oversized canvases.
    EXPECT_LT(watch.Largest(), size_t(32) << 20);
}

TEST_F(AlphaCodersWiz, OneSilentThumbnailDoesNotHoldUpTheOthers)
{
    LocalHttpServer::Response silent;
    silent.Body = Jpeg(300, 169, Qt::red);
    // The server holds this answer for 20 s, far beyond kEventLimitMs.
    silent.HoldMs = 20000;
    Srv.Set(QStringLiteral("/thumb/silent.jpg"), silent);
    SetPage({{QStringLiteral("/pic/0.jpg"), QStringLiteral("/thumb/silent.jpg")},
             {QStringLiteral("/pic/1.jpg"), QStringLiteral("/thumb/1.jpg")},
             {QStringLiteral("/pic/2.jpg"), QStringLiteral("/thumb/2.jpg")},
             {QStringLiteral("/pic/3.jpg"), QStringLiteral("/thumb/3.jpg")}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    // Passes only when all four items exist and items 1 to 3 have icons while the first thumbnail
    // is still held.
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 1; i < Wiz->lvResults->count(); ++i)
            if (Wiz->lvResults->item(i)->icon().isNull()) return false;
        return Wiz->lvResults->count() == 4;
    }, kEventLimitMs)) << "the thumbnails behind a silent one waited for it";
    EXPECT_TRUE(Wiz->lvResults->item(0)->icon().isNull());
    // The held thumbnail is still in progress, so the others did not wait for it.
    EXPECT_TRUE(Wiz->ThumbRunning());
}

TEST_F(AlphaCodersWiz, AThumbnailOfAReplacedPageIsDropped)
{
    // The first page's thumbnail is late; the next page's item has none.
    LocalHttpServer::Response late;
    late.Body = Jpeg(300, 169, Qt::red);
    // The thumbnail arrives 1.5 s late, long enough to replace the page while it is still loading.
    late.DelayMs = 1500;
    Srv.Set(QStringLiteral("/thumb/late.jpg"), late);
    SetPage({{QStringLiteral("/pic/0.jpg"), QStringLiteral("/thumb/late.jpg")}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    // The late thumbnail must be in progress before the page is replaced.
    ASSERT_TRUE(WaitFor([&] { return Wiz->ThumbRunning(); }, kEventLimitMs));
    SetPage({{QStringLiteral("/pic/1.jpg"), QStringLiteral("/thumb/missing.jpg")}});
    Run([&] { Wiz->btnFetchClick(); });
    ASSERT_TRUE(ThumbsSettled());
    ASSERT_EQ(Wiz->lvResults->count(), 1);
    // One hit each: the late thumbnail was not asked again and the new page's thumbnail was tried
    // once.
    EXPECT_EQ(Srv.Hits(QStringLiteral("/thumb/late.jpg")), 1);
    EXPECT_EQ(Srv.Hits(QStringLiteral("/thumb/missing.jpg")), 1);
    EXPECT_TRUE(Wiz->lvResults->item(0)->icon().isNull()) << "the old page's thumbnail went onto the new item";
}

TEST_F(AlphaCodersWiz, ClosingDuringASlowDownloadAppendsNothing)
{
    LocalHttpServer::Response slow;
    slow.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    slow.Body = Jpeg(640, 360, Qt::yellow);
    // Held for 60 s, so closing the window must cut the transfer short for the timing check below
    // to pass.
    slow.HoldMs = 60000;
    Srv.Set(QStringLiteral("/pic/slow.jpg"), slow);
    SetPage({{QStringLiteral("/pic/slow.jpg"), QStringLiteral("/thumb/0.jpg")},
             {QStringLiteral("/pic/1.jpg"), QStringLiteral("/thumb/1.jpg")}});
    Open();
    Run([&] { Wiz->btnFetchClick(); });
    // Called directly so the test can act while the add is still running.
    Wiz->btnAddAllClick();
    ASSERT_TRUE(WaitFor([&] { return Srv.Hits(QStringLiteral("/pic/slow.jpg")) > 0; }, 60000));
    QElapsedTimer t;
    t.start();
    Wiz->close();
    // The window is deleted, not just hidden, within kEventLimitMs.
    ASSERT_TRUE(WaitFor([&] { return Wiz.isNull(); }, kEventLimitMs));
    EXPECT_LT(t.elapsed(), 20000);  // the transfer was cancelled, not waited out
    // Gives late events 300 ms to run, so an append queued by the transfer would show in the
    // checks below.
    Pump(300);
    EXPECT_EQ(Grid->Count(), 0);
    EXPECT_TRUE(Downloaded().isEmpty()) << Downloaded().join(QLatin1Char(' ')).toStdString();
    // The second picture was never started after the first was cut off.
    EXPECT_EQ(Srv.Hits(QStringLiteral("/pic/1.jpg")), 0);
}

TEST_F(AlphaCodersWiz, TheTypedTokenIsSentAndKeptOnlyInTheSecretStore)
{
    const QString token = QStringLiteral("user-own-token-8d1f");
    Open();
    // A new window shows the preset key until the user keeps a token of their own.
    EXPECT_EQ(Wiz->edtToken->text(), QString::fromLatin1(kAlphaCodersPresetKey));
    // Blanks around the token are dropped before it is sent and kept.
    Wiz->edtToken->setText(QStringLiteral("  ") + token + QStringLiteral(" "));
    Run([&] { Wiz->btnFetchClick(); });
    EXPECT_EQ(QueryValue(LastQuery(), QStringLiteral("auth")), token);
    // The kept token is found by the catalogue's address.
    EXPECT_EQ(LookUpAlphaCodersToken(Srv.Url(QStringLiteral("/api3.0"))), token);
    Wiz->close();
    ASSERT_TRUE(WaitFor([&] { return Wiz.isNull(); }, kEventLimitMs));

    QFile ini(TAppDataCore::IniFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray iniText = ini.readAll();
    // The window wrote its section to the INI file on close, yet no token is in it.
    EXPECT_TRUE(iniText.contains("[frmAlphaCodersWiz]")) << "the window saved its state";
    EXPECT_FALSE(iniText.contains(token.toUtf8()));
    EXPECT_FALSE(TestLogText().contains(token));

    // The next window shows it from the store; an emptied edit keeps it.
    Open();
    EXPECT_EQ(Wiz->edtToken->text(), token);
    // An emptied edit falls back to the kept token for the request.
    Wiz->edtToken->clear();
    Run([&] { Wiz->btnFetchClick(); });
    EXPECT_EQ(QueryValue(LastQuery(), QStringLiteral("auth")), token);
}

// The user's token is kept for the catalogue's address: no file under the
// home holds it, a catalogue address naming another host is sent the preset
// key, not the token; a bare token an earlier version kept goes only to
// the service's own address.
TEST_F(AlphaCodersWiz, TheTokenGoesOnlyToTheCatalogueItWasKeptFor)
{
    TestKeyring keyring;
    // The test needs a running secret store; its failure text is printed if it did not start.
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString token = QStringLiteral("user-own-token-51c2");
    const QString base = Srv.Url(QStringLiteral("/api3.0"));
    {
        TIniFileApp ini(QStringLiteral("AlphaCoders"));
        // A key in the base address's query must also stay out of every file the test checks.
        ini.Write(QStringLiteral("BaseUrl"), base + QStringLiteral("?api_key=CATKEY88"));
    }
    Open();
    Wiz->edtToken->setText(token);
    Run([&] { Wiz->btnFetchClick(); });
    EXPECT_EQ(QueryValue(LastQuery(), QStringLiteral("auth")), token);
    Wiz->close();
    ASSERT_TRUE(WaitFor([&] { return Wiz.isNull(); }, kEventLimitMs));
    // SecretTraces returns an empty string when no file under the folder holds any of the given
    // strings.
    EXPECT_EQ(SecretTraces(Dirs.Home(), {token, QStringLiteral("CATKEY88")}), "");
    EXPECT_EQ(SecretTraces(QFileInfo(TAppDataCore::IniFile()).path(), {token, QStringLiteral("CATKEY88")}), "");

    Open();
    // The next window shows the token kept for this catalogue address.
    EXPECT_EQ(Wiz->edtToken->text(), token);
    Wiz->close();
    ASSERT_TRUE(WaitFor([&] { return Wiz.isNull(); }, kEventLimitMs));

    // The same server named otherwise is another host.
    QString moved = base;
    // Same server and port under another name, which counts as another catalogue.
    moved.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    ASSERT_NE(moved, base);
    {
        TIniFileApp ini(QStringLiteral("AlphaCoders"));
        ini.Write(QStringLiteral("BaseUrl"), moved);
    }
    Open();
    // A catalogue without a kept token gets the preset key, in the edit and in the request.
    EXPECT_EQ(Wiz->edtToken->text(), QString::fromLatin1(kAlphaCodersPresetKey));
    Run([&] { Wiz->btnFetchClick(); });
    EXPECT_EQ(QueryValue(LastQuery(), QStringLiteral("auth")), QString::fromLatin1(kAlphaCodersPresetKey));
    Wiz->close();
    ASSERT_TRUE(WaitFor([&] { return Wiz.isNull(); }, kEventLimitMs));
    EXPECT_EQ(LookUpAlphaCodersToken(base), token) << "the first catalogue keeps its token";

    // Stores a token under the bare secret name, with no catalogue address attached.
    ASSERT_NE(Secrets().Store(QString::fromLatin1(kAlphaCodersTokenSecret), QStringLiteral("old-bare-token")),
              TSecretPlace::None);
    // The bare token does not answer for the test catalogue's address.
    EXPECT_EQ(LookUpAlphaCodersToken(base), QString());
    EXPECT_EQ(LookUpAlphaCodersToken(QString::fromLatin1(kAlphaCodersBaseUrl)), QStringLiteral("old-bare-token"));
    // Asked again after the lookup for the service's own address, showing that lookup did not make
    // the bare token answer for other addresses.
    EXPECT_EQ(LookUpAlphaCodersToken(base), QString());
    EXPECT_EQ(SecretTraces(Dirs.Home(), {QStringLiteral("old-bare-token")}), "");
}

// Keys typed into the catalogue's address in the INI move to the secret
// store at the first use: the INI keeps the address without them, the
// requests carry them.
TEST_F(AlphaCodersWiz, KeysInTheCatalogueAddressMoveToTheSecretStore)
{
    const QString base = Srv.Url(QStringLiteral("/api3.0"));
    const struct {
        // Typed holds the query after the path and InIni what the INI's BaseUrl must hold after
        // it: api_key and sig lose their values, while their names and other parameters stay.
        const char* Typed;   // after the address's path
        const char* InIni;
    } cases[] = {
        {"?api_key=CATKEY77&sig=S1GN4&lang=en", "?api_key=&sig=&lang=en"},
        // A bare "%": Qt's strict parser calls the address invalid, a request sends it.
        {"?api_key=CATKEY77&q=100%&sig=S1GN4&lang=en", "?api_key=&q=100%&sig=&lang=en"},
    };
    for (const auto& c : cases) {
        {
            TIniFileApp ini(QStringLiteral("AlphaCoders"));
            ini.Write(QStringLiteral("BaseUrl"), base + QLatin1String(c.Typed));
        }
        // The first round moves the keys into the store; the second starts from the stripped INI
        // and must still send them.
        for (int round = 0; round < 2; ++round) {
            Open();
            const int before = Offsets().size();
            Run([&] { Wiz->btnFetchClick(); });
            // Exactly one new catalogue request per Fetch, so LastQuery reads this round's
            // request.
            ASSERT_EQ(Offsets().size(), before + 1) << c.Typed << round;
            const QByteArray target = LastQuery();
            EXPECT_EQ(QueryValue(target, QStringLiteral("api_key")), QStringLiteral("CATKEY77")) << c.Typed << round;
            EXPECT_EQ(QueryValue(target, QStringLiteral("sig")), QStringLiteral("S1GN4")) << c.Typed << round;
            EXPECT_EQ(QueryValue(target, QStringLiteral("lang")), QStringLiteral("en")) << c.Typed << round;
            Wiz->close();
            ASSERT_TRUE(WaitFor([&] { return Wiz.isNull(); }, kEventLimitMs));
            QFile ini(TAppDataCore::IniFile());
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            const QByteArray text = ini.readAll();
            EXPECT_FALSE(text.contains("CATKEY77") || text.contains("S1GN4")) << c.Typed << round << "\n" << text.constData();
            // The INI keeps the address with emptied key values, the bare "%" included, as the
            // case's InIni shows.
            EXPECT_TRUE(text.contains("BaseUrl=" + base.toUtf8() + c.InIni)) << c.Typed << round << "\n" << text.constData();
        }
    }
    // Across both cases and rounds, the key never reached the log.
    EXPECT_FALSE(TestLogText().contains(QStringLiteral("CATKEY77")));
}

} // namespace
