// The update check: the update page's Brix META tags, version order, the
// safe name of the download, and the window's whole check against a local
// server (new version downloaded into the per-user Updates folder and never
// run, no update, a failing page, a moved page).
#include "FormMain.h"
#include "WebUpdate.h"

#include "BrixTPU.h"
#include "support/AllocWatch.h"
#include "support/EnvGuard.h"
#include "support/HostileServer.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/TempUserDirs.h"
#include "support/WaitUntil.h"
#include "support/TimeLimit.h"
#include "Platform/LongWorkPool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <zlib.h>

using Scalora::IsNewerVersion;
using Scalora::ParseUpdatePage;
using Scalora::SafeUpdateFileName;

TEST(WebUpdate, BrixMetaTagsOfThePage)
{
    const QByteArray page =
        "<html><head><title>Scalora update</title>\n"
        "<META NAME=\"BrixVersion\" CONTENT=\"2.1.0\">\n"
        "<meta content='scalora-2.1.tar.gz' name='BrixClientSideName'>\n"
        "<meta name=BrixDownload content=/files/scalora-2.1.tar.gz>\n"
        "<meta name=\"BrixProduct\" content=\"Scalora &amp; friends\" />\n"
        "<meta name=\"description\" content=\"BrixVersion 9.9\">\n"
        "<meta name=\"BrixAuthor\" content=\"the username of the author\">\n"
        "<meta name=\"BrixVersion\" content=\"7.7\">\n"  // the first one holds
        "<meta\tname=\"BrixRunParameters\" content=\"/silent\">\n"
        "</head></html>";
    const Scalora::RUpdateInfo info = ParseUpdatePage(page);
    EXPECT_EQ(info.Version, QStringLiteral("2.1.0"));
    EXPECT_EQ(info.ClientSideName, QStringLiteral("scalora-2.1.tar.gz"));
    EXPECT_EQ(info.Download, QStringLiteral("/files/scalora-2.1.tar.gz"));
    EXPECT_EQ(info.Product, QStringLiteral("Scalora & friends"));
    EXPECT_EQ(info.Author, QStringLiteral("the username of the author"));
    EXPECT_EQ(info.RunParameters, QStringLiteral("/silent"));
    EXPECT_TRUE(info.Email.isEmpty());
    EXPECT_TRUE(info.Redirection.isEmpty());
    // Damaged pages give what they hold and never more.
    for (const QByteArray& bad : {QByteArray("<meta name=\"BrixVersion\" content=\"3"), QByteArray("<meta"),
                                  QByteArray("<meta name= content=>"), QByteArray("<meta =\"x\" name")})
        EXPECT_TRUE(ParseUpdatePage(bad).Download.isEmpty()) << bad.constData();
    EXPECT_EQ(ParseUpdatePage("<meta name=\"BrixVersion\" content=\"3").Version, QStringLiteral("3"));
}

TEST(WebUpdate, VersionOrder)
{
    struct TCase {
        const char* Remote;
        const char* Local;
        bool Newer;
    };
    const TCase cases[] = {
        {"2.0", "1.9.9", true},
        {"1.10", "1.9", true},          // numbers, not text
        {"1.2.3", "1.2.3", false},
        {"1.2", "1.2.0.0", false},      // missing parts are 0
        {"1.2.0.1", "1.2", true},
        {"1.0", "2.0", false},
        {"v3 beta", "2.9", true},
        {"", "0", false},               // no version on the page
        {"soon", "0", false},
        {"99999999999999999999", "1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.Remote), QString::fromUtf8(c.Local)), c.Newer)
            << c.Remote << " vs " << c.Local;
}

TEST(WebUpdate, DownloadGetsOneSafeName)
{
    struct TCase {
        const char* ClientSide;
        const char* Url;
        const char* Name;
    };
    const TCase cases[] = {
        {"scalora-2.1.tar.gz", "http://h/x", "scalora-2.1.tar.gz"},
        {"../../.bashrc", "http://h/x", "bashrc"},                 // no folder climbing, no hidden file
        {"C:\\Program Files\\Setup.exe", "http://h/x", "Setup.exe"},
        {"/etc/cron.d/job", "http://h/x", "job"},
        {"a;rm -rf $HOME`x`.sh", "http://h/x", "a_rm -rf _HOME_x_.sh"},
        {"", "http://h/dl/scalora-2.1.deb?from=page", "scalora-2.1.deb"},
        {"", "http://u:PW@h/dl;sid=S1/scalora-2.2.zip;jsessionid=S2?token=T#f", "scalora-2.2.zip"},   // without secrets or parameters
        {"", "http://h/dl/my%20setup.deb", "my setup.deb"},                                           // escapes decoded
        {"...", "http://h/", "ScaloraUpdate"},
        {"\xC3\xA9t\xC3\xA9.zip", "http://h/", "_t_.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeUpdateFileName(QString::fromUtf8(c.ClientSide), QString::fromUtf8(c.Url)),
                  QString::fromUtf8(c.Name))
            << c.ClientSide;
    EXPECT_EQ(SafeUpdateFileName(QString(300, QLatin1Char('a')), QString()).size(), 120);
}

namespace {

class ResizerUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDialogs::Instance().Clear();
        Form = std::make_unique<TMainForm>();
        Form->LateInitialize({Pics.path()});
        RecordingDialogs::Instance().Clear();  // the first run's boxes
        Form->UpdatePageUrl = Server.Url(QStringLiteral("/update.html"));
    }
    static QByteArray Page(const QByteArray& Version, const QByteArray& More = {})
    {
        return "<html><head><meta name=\"BrixVersion\" content=\"" + Version + "\">" + More + "</head></html>";
    }
    bool CheckDone()
    {
        Form->CheckForUpdates();
        return WaitUntil([&] { return !Form->WebUpdate()->Busy(); }, kEventLimitMs);
    }
    QStringList UpdatesFiles() const { return QDir(Scalora::UpdatesFolder()).entryList(QDir::Files | QDir::Hidden); }

    TempUserDirs Dirs;
    QTemporaryDir Pics;
    LocalHttpServer Server;
    std::unique_ptr<TMainForm> Form;
};

}  // namespace

TEST_F(ResizerUpdate, NewVersionIsDownloadedIntoUpdatesAndNeverRun)
{
    const QByteArray payload = "#!/bin/sh\ntouch ran\n";
    Server.SetHtml("/update.html",
                   Page("999.0", "<meta name=\"BrixDownload\" content=\"/dl/get?id=7\">"
                                 "<meta name=\"BrixClientSideName\" content=\"../scalora-setup.sh\">"));
    Server.SetOk("/dl/get", payload);
    auto& boxes = RecordingDialogs::Instance();
    boxes.Answers = {IDYES, IDNO};
    ASSERT_TRUE(CheckDone());
    EXPECT_EQ(Form->StatusText(), QStringLiteral("A new version was found: 999.0   |   Your current version is: ") +
                                      Brix::GetVersionInfo());
    ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes.size() == 2; }, kEventLimitMs));
    const QString file = Scalora::UpdatesFolder() + QStringLiteral("scalora-setup.sh");
    EXPECT_TRUE(Scalora::UpdatesFolder().startsWith(Dirs.DataHome())) << "per user";
    EXPECT_EQ(UpdatesFiles(), QStringList{QStringLiteral("scalora-setup.sh")});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), payload);
    EXPECT_FALSE(QFileInfo(file).isExecutable());
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("ran"))));
    EXPECT_EQ(boxes.Boxes[1].Text,
              QStringLiteral("Update has been downloaded to \n     ") + Scalora::UpdatesFolder() +
                  QStringLiteral("\nDon't forget to close this program, before running the update!\n\n"
                                 "Do you want to open this folder for you?"));
    EXPECT_EQ(Server.Hits(QStringLiteral("/dl/get")), 1);

    // Declined: nothing is fetched.
    boxes.Clear();
    boxes.Answers = {IDNO};
    ASSERT_TRUE(CheckDone());
    Pump(200);
    EXPECT_EQ(Server.Hits(QStringLiteral("/dl/get")), 1);
}

TEST_F(ResizerUpdate, StatusOfEachAnswer)
{
    struct TCase {
        const char* What;
        std::function<void(LocalHttpServer&)> Serve;
        QString Status;
    };
    const QString none = QStringLiteral("Updating: no updates available at this time.");
    // The reason comes first: a missing page is no firewall matter.
    const auto fail = [](const char* Reason) {
        return QStringLiteral("Cannot search for updates (%1). Please check your firewall settings or visit our "
                              "web site to check for updates.").arg(QLatin1String(Reason));
    };
    const TCase cases[] = {
        {"same version", [](LocalHttpServer& s) { s.SetHtml("/update.html", Page(Brix::GetVersionInfo().toUtf8())); },
         none},
        {"older version", [](LocalHttpServer& s) { s.SetHtml("/update.html", Page("0.0.0.0")); }, none},
        {"page missing", [](LocalHttpServer& s) { s.SetStatus("/update.html", 404); }, fail("HTTP error 404: Not Found")},
        {"no version tag", [](LocalHttpServer& s) { s.SetHtml("/update.html", "<html>moved</html>"); },
         fail("The update page has no version")},
        {"page too large", [](LocalHttpServer& s) {
             LocalHttpServer::Response r;
             r.Body = Page("999");
             r.FillBytes = 4 * 1024 * 1024;
             s.Set("/update.html", r);
         }, fail("The answer is larger than 1048576 bytes")},
        {"moved page followed once", [](LocalHttpServer& s) {
             s.SetHtml("/update.html", "<meta name=\"BrixRedirection\" content=\"/new/update.html\">");
             s.SetHtml("/new/update.html", Page(Brix::GetVersionInfo().toUtf8()));
         }, none},
    };
    for (const auto& c : cases) {
        c.Serve(Server);
        ASSERT_TRUE(CheckDone()) << c.What;
        EXPECT_EQ(Form->StatusText(), c.Status) << c.What;
        EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty()) << c.What;
    }
    EXPECT_TRUE(UpdatesFiles().isEmpty());
    // Only web addresses are fetched.
    Form->UpdatePageUrl = QStringLiteral("file:///etc/passwd");
    ASSERT_TRUE(CheckDone());
    EXPECT_EQ(Form->StatusText(), fail("Not an http or https address: file:///etc/passwd"));
    // The address that is refused shows without its user, password or keys,
    // in the status bar and in the Log tab.
    Form->UpdatePageUrl = QStringLiteral("ftp://scal:PWF1@host:8801/u.html?token=TOKF1&api_key=KEYF1");
    ASSERT_TRUE(CheckDone());
    for (const QString& shown : {Form->StatusText(), Form->LogText()}) {
        EXPECT_TRUE(shown.contains(QStringLiteral("Not an http or https address: ftp://host:8801/u.html"))) << shown.toStdString();
        for (const char* secret : {"scal:", "scal@", "PWF1", "TOKF1", "KEYF1"})
            EXPECT_FALSE(shown.contains(QLatin1String(secret))) << secret << " in " << shown.toStdString();
    }
}

// A download address the update page names that is refused shows without
// its user, password or keys, in the status bar and in the Log tab.
TEST_F(ResizerUpdate, ARefusedDownloadAddressShowsNoSecret)
{
    Server.SetHtml("/update.html",
                   Page("999.0", "<meta name=\"BrixDownload\" content=\"ftp://scal:PWD1@host:8801/u.zip?token=TOKD1;api_key=KEYD1\">"));
    auto& boxes = RecordingDialogs::Instance();
    boxes.Answers = {IDYES};
    ASSERT_TRUE(CheckDone());
    const QString refused = QStringLiteral("Not an http or https address: ftp://host:8801/u.zip");
    ASSERT_TRUE(WaitUntil([&] { return Form->StatusText().contains(refused); }, kEventLimitMs)) << Form->StatusText().toStdString();
    for (const QString& shown : {Form->StatusText(), Form->LogText()}) {
        EXPECT_TRUE(shown.contains(refused)) << shown.toStdString();
        for (const char* secret : {"scal:", "scal@", "PWD1", "TOKD1", "KEYD1"})
            EXPECT_FALSE(shown.contains(QLatin1String(secret))) << secret << " in " << shown.toStdString();
    }
    EXPECT_TRUE(UpdatesFiles().isEmpty());
}

TEST_F(ResizerUpdate, PageAddressAndLastCheckComeFromTheIniFile)
{
    Server.SetHtml("/elsewhere.html", Page(Brix::GetVersionInfo().toUtf8()));
    Form->UpdatePageUrl = Server.Url(QStringLiteral("/elsewhere.html"));
    ASSERT_TRUE(CheckDone());
    Form->SaveBeforeExit();
    Form.reset();
    TMainForm g;
    g.LateInitialize({Pics.path()});
    EXPECT_EQ(g.UpdatePageUrl, Server.Url(QStringLiteral("/elsewhere.html")));
    EXPECT_EQ(Server.Hits(QStringLiteral("/elsewhere.html")), 1);
}

namespace {

// Size bytes of zeros, gzip-compressed (a "bomb": tiny on the wire, large decoded).
QByteArray GzipZeros(qint64 Size)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    const QByteArray block(1 << 20, '\0');
    QByteArray out;
    char buf[1 << 16];
    for (qint64 left = Size; left >= 0;) {
        const qint64 n = qMin<qint64>(left, block.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        z.avail_in = uInt(n);
        left -= n;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, qsizetype(sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST_F(ResizerUpdate, EndlessOrInflatingDownloadsStopAtTheCapWithoutHoldingThem)
{
    const qint64 cap = 16 * 1024 * 1024;
    Form->WebUpdate()->MaxDownloadSize = cap;
    struct TCase {
        const char* What;
        LocalHttpServer::Response Answer;
    };
    LocalHttpServer::Response endless;  // no length, far more than the cap
    endless.NoLength = true;
    endless.FillBytes = 8 * cap;
    LocalHttpServer::Response bomb;  // 64 MiB of zeros in a few kilobytes of gzip
    bomb.Body = GzipZeros(4 * cap);
    bomb.Headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    const TCase cases[] = {
        {"endless body", endless},
        {"gzip bomb", bomb},
    };
    auto& boxes = RecordingDialogs::Instance();
    for (const auto& c : cases) {
        Server.SetHtml("/update.html", Page("999.0", "<meta name=\"BrixDownload\" content=\"/dl/big\">"
                                                     "<meta name=\"BrixClientSideName\" content=\"big.tar.gz\">"));
        Server.Set("/dl/big", c.Answer);
        boxes.Clear();
        boxes.Answers = {IDYES};
        QStringList errors;
        auto conn = QObject::connect(Form->WebUpdate(), &Scalora::TWebUpdate::DownloadError,
                                     [&](const QString& r) { errors << r; });
        size_t largest = 0;
        {
            AllocWatch watch;
            ASSERT_TRUE(CheckDone()) << c.What;
            WaitUntil([&] { return !errors.isEmpty(); }, kEventLimitMs);
            largest = watch.Largest();
        }
        QObject::disconnect(conn);
        EXPECT_TRUE(errors == QStringList{QStringLiteral("The answer is larger than %1 bytes").arg(cap)} &&
                    UpdatesFiles().isEmpty() && largest < size_t(cap / 4))
            << c.What << " errors=" << errors.join('|').toStdString()
            << " files=" << UpdatesFiles().join('|').toStdString() << " largest allocation=" << largest;
    }
}

TEST_F(ResizerUpdate, DrippingServerMeetsTheDeadlineOrACancel)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    // One byte every 50 ms of a page that would take minutes.
    LocalHttpServer::Response drip;
    drip.Body = Page("999.0");
    drip.FillBytes = 10000;
    drip.DripMs = 50;
    Server.Set("/update.html", drip);
    const QString fail = QStringLiteral("Cannot search for updates (The download did not end within 1.5 s). Please "
                                        "check your firewall settings or visit our web site to check for updates.");
    struct TCase {
        const char* What;
        int DeadlineMs;
        bool Cancel;
    };
    const TCase cases[] = {
        // the overall deadline ends it
        {"deadline", 1500, false},
        // Cancel ends it long before its deadline
        {"cancel", 600000, true},
    };
    for (const auto& c : cases) {
        Form->WebUpdate()->CheckDeadlineMs = c.DeadlineMs;
        QElapsedTimer clock;
        clock.start();
        Form->CheckForUpdates();
        EXPECT_TRUE(Form->actCancelUpdate->isEnabled()) << c.What;
        // A second request while the first runs says so (at once: a busy
        // machine's pause could outlast the first one's short deadline).
        Form->CheckForUpdates();
        EXPECT_TRUE(Form->StatusText().startsWith(QStringLiteral("A check for updates is under way"))) << c.What;
        if (c.Cancel) {
            Pump(200);
            Form->actCancelUpdate->trigger();
        }
        const bool ended = WaitUntil([&] { return !Form->WebUpdate()->Busy(); }, kEventLimitMs);
        const QString expected = c.Cancel ? QStringLiteral("The update check was cancelled.") : fail;
        EXPECT_FALSE(Form->actCancelUpdate->isEnabled()) << c.What;
        // Far below the drip's minutes.
        EXPECT_TRUE(ended && clock.elapsed() < 30000 && Form->StatusText() == expected)
            << c.What << " ended=" << ended << " after " << clock.elapsed() << " ms, status "
            << Form->StatusText().toStdString();
    }
    // A new check runs after a cancelled one.
    Server.SetHtml("/update.html", Page(Brix::GetVersionInfo().toUtf8()));
    ASSERT_TRUE(CheckDone());
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Updating: no updates available at this time."));
}

// What SIGTERM does to Scalora while a check drips (its event loop ends:
// aboutToQuit saves, then the window goes): the check ends at once and the
// settings are written.
TEST_F(ResizerUpdate, ClosingDuringADrippingCheckEndsAtOnceWithTheSettingsSaved)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    LocalHttpServer::Response drip;
    drip.Body = Page("999.0");
    drip.FillBytes = 100000;
    drip.DripMs = 1000;
    Server.Set("/update.html", drip);
    Form->CheckForUpdates();
    ASSERT_TRUE(Form->WebUpdate()->Busy());
    Pump(1500);
    const QString ini = Brix::IniFilePath();
    QFile::remove(ini);
    QElapsedTimer clock;
    clock.start();
    Form->SaveBeforeExit();
    Form.reset();
    // The drip would last a day: the exit does not wait for it.
    EXPECT_TRUE(LongWorkPool().waitForDone(kEventLimitMs));
    EXPECT_LT(clock.elapsed(), kEventLimitMs);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[Main]") && text.contains("Updates_URL=")) << text.toStdString();
}

// Behind a proxy, a public update page moved to a hosts-file name written
// with a trailing dot, or whose download is there, is refused: the proxy
// is asked for the public pages only.
TEST_F(ResizerUpdate, BehindAProxyAPublicUpdatePageLeadsToNoLocalAddress)
{
    HostileServer h;
    LocalHttpServer proxy(0, "127.0.0.3");
    EnvGuard env;
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        env.Unset(name);
    env.Set("http_proxy", proxy.BaseUrl().toUtf8());
    SetHttpTestHostAddresses(h.TestHosts() << QStringLiteral("pics.example:80:192.0.2.2"));
    const QString dotted = h.DottedHostsUrl(QStringLiteral("/update.html"));
    const QByteArray newer = "<meta name=\"BrixVersion\" content=\"999.0\">";
    proxy.SetHtml(dotted, newer + "<meta name=\"BrixDownload\" content=\"/dl\">");
    proxy.SetOk(h.DottedHostsUrl(QStringLiteral("/dl")), "payload");
    proxy.SetHtml(QStringLiteral("http://pics.example/moved.html"),
                  "<meta name=\"BrixRedirection\" content=\"" + dotted.toUtf8() + "\">");
    proxy.SetHtml(QStringLiteral("http://pics.example/download.html"),
                  newer + "<meta name=\"BrixDownload\" content=\"" + h.DottedHostsUrl(QStringLiteral("/dl")).toUtf8() + "\">");
    const QString refused = QStringLiteral("Refused the local address 127.0.0.2 named by a public page");
    const struct {
        const char* What;
        const char* Page;
        bool Download;
    } cases[] = {
        {"moved to the name", "http://pics.example/moved.html", false},
        {"its download at the name", "http://pics.example/download.html", true},
    };
    for (const auto& c : cases) {
        Scalora::TWebUpdate u;
        QString error;
        bool found = false, saved = false;
        QObject::connect(&u, &Scalora::TWebUpdate::DownloadError, [&](const QString& Why) { error = Why; });
        QObject::connect(&u, &Scalora::TWebUpdate::UpdateAvailable, [&] { found = true; });
        QObject::connect(&u, &Scalora::TWebUpdate::AfterDownload, [&] { saved = true; });
        ASSERT_TRUE(u.Check(QString::fromLatin1(c.Page), QStringLiteral("1.0"))) << c.What;
        ASSERT_TRUE(WaitUntil([&] { return !u.Busy(); }, kEventLimitMs)) << c.What;
        if (c.Download) {
            ASSERT_TRUE(found) << c.What << ": " << error.toStdString();
            ASSERT_TRUE(u.Download()) << c.What;
            ASSERT_TRUE(WaitUntil([&] { return !u.Busy(); }, kEventLimitMs)) << c.What;
            EXPECT_FALSE(saved) << c.What;
        }
        EXPECT_EQ(error.toStdString(), refused.toStdString()) << c.What;
    }
    for (const LocalHttpServer::Request& r : proxy.Requests())
        EXPECT_TRUE(r.Target.startsWith("http://pics.example/")) << "the proxy was asked for " << r.Target.toStdString();
}

// A public update page whose new address (or download) names the local
// server, by its address or by a name of it, is refused as named by a
// public page; a typed local page may lead to its own server.
TEST_F(ResizerUpdate, APublicUpdatePageLeadsToNoLocalAddress)
{
    HostileServer h;
    const QStringList local = h.LocalUrls(QStringLiteral("/update.html"));
    const QByteArray newer = "<meta name=\"BrixVersion\" content=\"999.0\">";
    h.Local.SetHtml(QStringLiteral("/update.html"), newer + "<meta name=\"BrixDownload\" content=\"/dl\">");
    h.Local.SetOk(QStringLiteral("/dl"), "payload");
    const auto moved = [](const QString& Url) { return "<meta name=\"BrixRedirection\" content=\"" + Url.toUtf8() + "\">"; };
    h.Public.SetHtml(QStringLiteral("/moved-address.html"), moved(local[0]));
    h.Public.SetHtml(QStringLiteral("/moved-name.html"), moved(local[1]));
    h.Public.SetHtml(QStringLiteral("/download.html"),
                     newer + "<meta name=\"BrixDownload\" content=\"" + h.Local.Url(QStringLiteral("/dl")).toUtf8() + "\">");
    const QString refused = QStringLiteral("Refused the local address 127.0.0.2 named by a public page");
    h.Public.SetRedirect(QStringLiteral("/to-both.html"), h.BothUrl(QStringLiteral("/download.html")), 301);
    const struct {
        const char* What;
        QString Page;
        bool Download;
        QString Error;   // empty: the check (and download) succeed
    } cases[] = {
        // The page comes from the public address after the local one was refused.
        {"a public page moved to a name that also stands for a local address, its download at the local address",
         h.Public.Url(QStringLiteral("/to-both.html")), true, refused},
        {"a public page moved to the local address", h.Public.Url(QStringLiteral("/moved-address.html")), false, refused},
        {"a public page moved to a name of the local address", h.Public.Url(QStringLiteral("/moved-name.html")), false, refused},
        {"a public page's download at the local address", h.Public.Url(QStringLiteral("/download.html")), true, refused},
        {"a typed local page and its download", local[0], true, {}},
    };
    for (const auto& c : cases) {
        Scalora::TWebUpdate u;
        QString error;
        bool found = false, saved = false;
        QObject::connect(&u, &Scalora::TWebUpdate::DownloadError, [&](const QString& Why) { error = Why; });
        QObject::connect(&u, &Scalora::TWebUpdate::UpdateAvailable, [&] { found = true; });
        QObject::connect(&u, &Scalora::TWebUpdate::AfterDownload, [&] { saved = true; });
        ASSERT_TRUE(u.Check(c.Page, QStringLiteral("1.0"))) << c.What;
        ASSERT_TRUE(WaitUntil([&] { return !u.Busy(); }, kEventLimitMs)) << c.What;
        if (c.Download) {
            ASSERT_TRUE(found) << c.What << ": " << error.toStdString();
            ASSERT_TRUE(u.Download()) << c.What;
            ASSERT_TRUE(WaitUntil([&] { return !u.Busy(); }, kEventLimitMs)) << c.What;
            EXPECT_EQ(saved, c.Error.isEmpty()) << c.What;
        }
        EXPECT_EQ(error.toStdString(), c.Error.toStdString()) << c.What;
    }
    EXPECT_EQ(h.Local.Hits(QStringLiteral("/update.html")), 1) << "only the typed page reached the local server";
    EXPECT_EQ(h.Local.Hits(QStringLiteral("/dl")), 1);
}
