#include <gtest/gtest.h>

#include "BrixTPU.h"
#include "FormStrip.h"
#include "RecordingSiteLog.h"
#include "MadeFoldersShown.h"
#include "cSiteStripper.h"
#include "library/FrameVCL/RecordingServices.h"
#include "support/AllocWatch.h"
#include "support/AnimFiles.h"
#include "support/DecodeHold.h"
#include "support/InsideABox.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/RunDelay.h"
#include "support/Screenshot.h"
#include "support/ServiceSwap.h"
#include "support/TempUserDirs.h"
#include "support/TestAppData.h"
#include "support/TestSite.h"
#include "support/WaitUntil.h"
#include "support/TickWatch.h"
#include "support/TimeLimit.h"
#include "support/SecretTraces.h"
#include "support/TestKeyring.h"
#include "support/EventLimit.h"

#include "Platform/MainThread.h"
#include "QuillCore/IO.h"
#include "Platform/PartFiles.h"
#include "Platform/Network.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/RichLog.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillCore/ShownText.h"
#include "Platform/LongWorkPool.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <sys/stat.h>

namespace {

class Online final : public INetworkStateService {
public:
    bool Connected() override { return true; }
};

// A Sitesweep window on a temporary home, its connectivity check answered
// by the local server, and its first project in a temporary folder.
struct Window {
    TAppDataCore* core = TestAppData();   // before the home of the test
    TempUserDirs dirs;
    ScopedRecordingServices services;
    Online online;
    ServiceSwap<INetworkStateService> useOnline{NetworkState, SetNetworkStateService, &online};
    LocalHttpServer srv;
    TestSite site{srv};
    RecordingDialogs& d = RecordingDialogs::Instance();
    QString project;
    std::unique_ptr<TfrmDownloader> w;

    explicit Window(const QString& Project = QString())
    {
        d.Clear();
        srv.SetHtml(QStringLiteral("/ping"), "<html>pong</html>");
        project = Project.isEmpty() ? dirs.Home() + QStringLiteral("/Projects/Site.SWP") : Project;
        w = std::make_unique<TfrmDownloader>();
        Brix::IniFile::WriteString(QStringLiteral("InternetTestURL"), srv.Url(QStringLiteral("/ping")));
        d.FileAnswers.push_back({project});   // the new project's file dialog
        EXPECT_TRUE(WaitUntil([this] { return !w->Initializing(); }, kEventLimitMs));
        w->spnServerDelay->setValue(0);
    }
    ~Window()
    {
        if (w) {
            WaitUntil([this] { return w->close(); });
            w.reset();
        }
    }
    bool Idle(int Ms = 60000)
    {
        return WaitUntil([this] { return w->LoopExited() && !w->Engine()->Busy(); }, Ms) && (Pump(50), true);
    }
    int BoxesWith(const QString& Text) const
    {
        int n = 0;
        for (const auto& b : d.Boxes)
            n += b.Text.contains(Text);
        return n;
    }
};

}  // namespace

TEST(SitesweepWindow, CrawlsFromTheMemo)
{
    Window t;
    t.site.BuildGenerated(8, 16, 2, 4, 5);
    EXPECT_EQ(t.w->Engine()->FileName, t.project);
    const QString start = QStringLiteral("www.localhost:%1/p0.html").arg(t.srv.Port());
    t.w->mmoUrls->SetText(QStringLiteral("ftp://files.tld/pub/\r\n\r\n") + start);
    QTest::mouseClick(t.w->btnStart, Qt::LeftButton);
    // Crawling: the memo and Start are locked, Stop is on.
    EXPECT_FALSE(t.w->btnStart->isEnabled());
    EXPECT_FALSE(t.w->mmoUrls->isEnabled());
    EXPECT_TRUE(t.w->btnStop->isEnabled());
    ASSERT_TRUE(t.Idle());

    EXPECT_EQ(t.w->mmoUrls->Lines(), QStringList{QStringLiteral("http://") + start});
    EXPECT_TRUE(t.w->Log->toPlainText().contains(QStringLiteral("URL deleted because does not start with http or www: ftp://files.tld/pub/")));
    EXPECT_EQ(t.w->StatusText(0), QStringLiteral("Pages: 8"));
    EXPECT_EQ(t.w->StatusText(1), QStringLiteral("Images: 16 (16 downloaded)"));
    EXPECT_EQ(t.w->StatusText(3), QStringLiteral("All done!"));
    EXPECT_EQ(t.BoxesWith(QStringLiteral("All done!")), 1);
    EXPECT_TRUE(t.w->windowTitle().endsWith(QStringLiteral(" - All done!")));
    // Idle again; more than 5 pictures open the output folder.
    EXPECT_TRUE(t.w->btnStart->isEnabled());
    EXPECT_TRUE(t.w->btnResume->isEnabled());
    EXPECT_FALSE(t.w->btnStop->isEnabled());
    EXPECT_TRUE(t.w->mmoUrls->isEnabled());
    EXPECT_EQ(t.services.Shell.Opened.size(), 1);
    EXPECT_EQ(t.services.Shell.OpenedLater.size(), 1) << "the window waited for the file manager";
    // The pictures kept can be used; the last one shows in the preview.
    EXPECT_TRUE(t.w->btnWallpaper->isEnabled()) << "\"Use as wallpaper...\" after a crawl that kept pictures";
    EXPECT_TRUE(t.w->chkPreview->isChecked());
    // The ftp line's warning switched to the Statistics page; back on Main,
    // the preview shows the last picture.
    EXPECT_EQ(t.w->PageControl->currentWidget(), t.w->tabStatistics);
    t.w->PageControl->setCurrentWidget(t.w->tabMain);
    EXPECT_TRUE(WaitUntil([&] { return !t.w->imgPreview->pixmap().isNull(); }, kEventLimitMs)) << "the preview of the last picture";

    // A memo with nothing crawlable asks for a site.
    t.d.Answers.push_back(IDYES);   // start over
    t.w->mmoUrls->SetText(QStringLiteral("mailto:someone"));
    t.w->actStartExecute();
    EXPECT_EQ(t.BoxesWith(QStringLiteral("Please enter the site you want to download.")), 1);
    EXPECT_TRUE(t.w->btnStart->isEnabled());
}

TEST(SitesweepWindow, StopCloseAndAutosave)
{
    Window t;
    t.site.BuildGenerated(40, 80, 2, 4, 9);
    t.w->spnServerDelay->setValue(30);
    t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/p0.html")));
    t.w->actStartExecute();
    ASSERT_TRUE(WaitUntil([&] { return t.w->Engine()->Pages.Count() > 3; }, kEventLimitMs));
    QTest::mouseClick(t.w->btnStop, Qt::LeftButton);
    ASSERT_TRUE(t.Idle(20000));
    EXPECT_EQ(t.w->StatusText(3), QStringLiteral("Partial download done"));
    EXPECT_EQ(t.BoxesWith(QStringLiteral("All done!")), 0);
    EXPECT_LT(t.w->Engine()->TotalDown, 80);
    EXPECT_TRUE(t.w->btnWallpaper->isEnabled());

    // Closing while the crawl resumes is refused; afterwards it saves.
    t.w->actResumeExecute();
    ASSERT_TRUE(t.w->Engine()->Busy());
    EXPECT_FALSE(t.w->close());
    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Cannot exit right now. Please wait a few seconds and try again."));
    ASSERT_TRUE(t.Idle(20000));
    EXPECT_FALSE(QFile::exists(t.project));
    EXPECT_TRUE(t.w->close());
    EXPECT_TRUE(QFile::exists(t.project));
    EXPECT_EQ(Brix::IniFile::ReadString(QStringLiteral("LastProject")), t.project);
    // The window's own section: its controls, such as the server delay.
    QFile ini(Brix::IniFilePath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("[frmDownloader]"));
    EXPECT_TRUE(text.contains("spnServerDelay=30"));
    t.w.reset();

    // The next start opens it again.
    TfrmDownloader again;
    ASSERT_TRUE(WaitUntil([&] { return !again.Initializing(); }, kEventLimitMs));
    EXPECT_EQ(again.Engine()->FileName, t.project);
    EXPECT_GT(again.Engine()->Pages.Count(), 3);
    EXPECT_TRUE(again.btnResume->isEnabled());
    EXPECT_TRUE(again.close());
}

TEST(SitesweepWindow, ProjectsKeepTheirData)
{
    Window t;
    const QString folder = QFileInfo(t.project).absolutePath() + QLatin1Char('/');
    // Project B on disk: 5001 pictures, a page.
    const QString other = folder + QStringLiteral("Other.SWP");
    {
        TSiteStripper b;
        RecordingSiteLog quiet;
        b.SetLog(&quiet);
        b.FileName = other;
        b.SiteRoot = QStringLiteral("http://b.tld");
        b.Pages.AddUrl(QStringLiteral("http://b.tld/"));
        for (int i = 0; i <= TfrmDownloader::MaxListed; ++i)
            b.Images.AddImg(QStringLiteral("http://b.tld/p%1.jpg").arg(i), QString(), -3, -3, QStringLiteral("http://b.tld/"));
        ASSERT_EQ(b.Images.Count(), TfrmDownloader::MaxListed + 1);
        QDir().mkpath(folder);
        ASSERT_TRUE(b.Save());
    }
    // Project A in the window, saved twice: the second save leaves a backup.
    TSiteStripper& e = *t.w->Engine();
    e.SiteRoot = QStringLiteral("http://a.tld");
    e.Pages.AddUrl(QStringLiteral("http://a.tld/"));
    e.Images.AddImg(QStringLiteral("http://a.tld/a.jpg"), QString(), -3, -3, QStringLiteral("http://a.tld/"));
    ASSERT_TRUE(t.w->SaveProject());
    ASSERT_TRUE(t.w->SaveProject());
    const QStringList backups = QDir(folder).entryList({QStringLiteral("Site  ????-??-?? ??.??.??.SWP")}, QDir::Files);
    EXPECT_EQ(backups.size(), 1) << QDir(folder).entryList().join(QLatin1Char(',')).toStdString();

    // A damaged project: the current one stays, and so do its file's bytes.
    QFile mine(t.project);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    const QByteArray bytes = mine.readAll();
    mine.close();
    const QString damaged = folder + QStringLiteral("Damaged.SWP");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QFile g(damaged);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(f.read(f.size() / 2));
    }
    EXPECT_FALSE(t.w->OpenProject(damaged));
    EXPECT_EQ(t.BoxesWith(QStringLiteral("Cannot load project \n") + damaged), 1);
    EXPECT_EQ(e.FileName, t.project);
    EXPECT_EQ(e.Pages.Count(), 1);
    EXPECT_EQ(e.Images.Count(), 1);
    EXPECT_FALSE(t.w->OpenProject(folder + QStringLiteral("Missing.SWP")));
    EXPECT_EQ(t.BoxesWith(QStringLiteral("File does not exist!")), 1);
    EXPECT_EQ(e.FileName, t.project);

    // Opening B shows only its lists; above 5,000 pictures the box waits.
    ASSERT_TRUE(t.w->OpenProject(other));
    EXPECT_EQ(e.FileName, other);
    EXPECT_EQ(e.Pages.Count(), 1);
    EXPECT_EQ(t.w->lbxPages->Count(), 1);
    EXPECT_EQ(t.w->lbxImages->Count(), 0);
    EXPECT_TRUE(t.w->Log->toPlainText().contains(QStringLiteral("PROJECT LOADED - ") + other));
    EXPECT_TRUE(t.w->btnResume->isEnabled());
    t.w->actListImages->trigger();
    EXPECT_EQ(t.w->lbxImages->Count(), TfrmDownloader::MaxListed + 1);
    EXPECT_EQ(t.w->PageControl->currentWidget(), t.w->tabStatistics);

    // Closing saves B, never A's file with B's lists.
    ASSERT_TRUE(t.w->close());
    QFile again(t.project);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
}

TEST(SitesweepWindow, LinkExportsAreWrittenWhole)
{
    Window t;
    t.site.BuildStandard();
    t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/index.html")));
    t.w->actStartExecute();
    ASSERT_TRUE(t.Idle());
    for (QCheckBox* c : {t.w->chkLinksDown, t.w->chkLinksFiltered, t.w->chkLinksFailed, t.w->chkLinksToDo, t.w->chkLinksDetails})
        c->setChecked(true);
    t.w->actExportLinks->trigger();
    EXPECT_TRUE(t.w->grpSaveLinks->isVisible());
    t.w->btnSaveLinksClick();
    EXPECT_FALSE(t.w->grpSaveLinks->isVisible());
    const QString out = t.w->Engine()->OutputFolder();
    EXPECT_EQ(t.w->StatusText(3), QStringLiteral("Links saved to ") + out);
    const struct { const char* base; const char* heading; } files[] = {
        {"LINKS - Downloaded images", "DOWNLOADED IMAGES:"},
        {"LINKS - Images to download", "IMAGES TO DOWNLOAD:"},
        {"LINKS - Failed do download", "IMAGES FAILED TO DOWNLOAD:"},
        {"LINKS - Filtered images", "FILTERED IMAGES:"},
    };
    for (const auto& f : files) {
        QFile txt(out + QLatin1String(f.base) + QStringLiteral(".txt"));
        QFile csv(out + QLatin1String(f.base) + QStringLiteral(".csv"));
        ASSERT_TRUE(txt.open(QIODevice::ReadOnly)) << f.base;
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << f.base;
        const QByteArray a = txt.readAll(), b = csv.readAll();
        EXPECT_TRUE(a.startsWith(QByteArray(f.heading) + "\r\n")) << f.base;   // no byte-order mark
        EXPECT_TRUE(b.startsWith(QByteArray("\xEF\xBB\xBF") + f.heading + "\r\n")) << f.base;
        EXPECT_TRUE(a.endsWith("\r\n"));
        EXPECT_EQ(a.count('\n'), a.count("\r\n"));
    }
    QFile down(out + QStringLiteral("LINKS - Downloaded images.txt"));
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    EXPECT_EQ(down.readAll().count("\r\n") - 1, t.w->Engine()->TotalDown);
}

// "Test Internet connection" asks the test address off the window thread:
// a server that holds its answer neither freezes the window nor holds up a
// log-out or the window's close; an answer gives its box.
TEST(SitesweepWindow, InternetTestRunsOffTheWindowAndEndsAtOnceOnSessionEndOrClose)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    const struct {
        const char* Case;
        int Status;         // 0: the server holds its answer for a minute
        bool SessionEnd;    // else the window closes
        const char* Box;    // the box once it answered
    } rows[] = {
        {"log-out while the test address says nothing", 0, true, nullptr},
        {"close while the test address says nothing", 0, false, nullptr},
        {"the test address fails", 500, false, "The program  cannot access the Internet. Please check your antivirus/firewall."},
    };
    for (const auto& r : rows) {
        Window t;
        auto* button = t.w->findChild<QPushButton*>(QStringLiteral("btnTestInternet"));
        ASSERT_TRUE(button) << r.Case;
        if (r.Status == 0) {
            LocalHttpServer::Response hold;
            hold.Body = "<html>late</html>";
            hold.HoldMs = 60000;
            t.srv.Set(QStringLiteral("/ping"), hold);
        } else {
            t.srv.SetStatus(QStringLiteral("/ping"), r.Status);
        }
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        // Far below the server's minute, however busy the machine.
        EXPECT_LT(clock.elapsed(), 20000) << r.Case << ": the window waited for the server";
        EXPECT_FALSE(button->isEnabled()) << r.Case << ": one test at a time";
        if (r.Box) {
            EXPECT_TRUE(WaitUntil([&] { return t.BoxesWith(QLatin1String(r.Box)) == 1; }, kEventLimitMs)) << r.Case;
            EXPECT_TRUE(button->isEnabled()) << r.Case;
            continue;
        }
        // The server holds the test's request.
        EXPECT_TRUE(WaitUntil([&] { return t.srv.Hits(QStringLiteral("/ping")) == 1; }, kEventLimitMs)) << r.Case;
        clock.restart();
        if (r.SessionEnd)
            t.w->SessionTerminate();
        else
            EXPECT_TRUE(t.w->close()) << r.Case;
        EXPECT_LT(clock.elapsed(), 20000) << r.Case;
        EXPECT_EQ(t.d.Boxes.size(), 0) << r.Case << ": an ended test says nothing";
    }
}

TEST(SitesweepWindow, SiteCheckRunsOffTheWindowAndEndsAtOnceOnStopOrSessionEnd)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    const struct {
        const char* Case;
        bool Drip;          // else the server says nothing at all
        bool SessionEnd;    // else Stop
    } rows[] = {
        {"log-out while the site drips one byte a second", true, true},
        {"log-out while the site says nothing", false, true},
        {"Stop while the site says nothing", false, false},
    };
    for (const auto& r : rows) {
        Window t;
        LocalHttpServer::Response slow;
        slow.Body = QByteArray(4000, 'x');
        if (r.Drip)
            slow.DripMs = 1000;
        else
            slow.HoldMs = 60000;
        t.srv.Set(QStringLiteral("/"), slow);
        t.srv.Set(QStringLiteral("/start.html"), slow);
        t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/start.html")));
        QElapsedTimer clock;
        clock.start();
        t.w->actStartExecute();
        // Far below the server's minute, however busy the machine.
        EXPECT_LT(clock.elapsed(), 20000) << r.Case << ": the window waited for the server";
        EXPECT_FALSE(t.w->LoopExited()) << r.Case;
        EXPECT_FALSE(t.w->btnStart->isEnabled()) << r.Case;
        EXPECT_TRUE(t.w->btnStop->isEnabled()) << r.Case;
        // The server holds the first request, or has begun to drip its answer.
        EXPECT_TRUE(WaitUntil([&] {
            const int asked = t.srv.Hits(QStringLiteral("/")) + t.srv.Hits(QStringLiteral("/start.html"));
            const int dripping = t.srv.BodiesStarted(QStringLiteral("/")) + t.srv.BodiesStarted(QStringLiteral("/start.html"));
            return asked >= 1 && (!r.Drip || dripping >= 1);
        }, kEventLimitMs)) << r.Case;
        QFile::remove(Brix::IniFilePath());
        clock.restart();
        if (r.SessionEnd)
            t.w->SessionTerminate();
        else
            QTest::mouseClick(t.w->btnStop, Qt::LeftButton);
        EXPECT_LT(clock.elapsed(), 20000) << r.Case;
        if (r.SessionEnd) {
            QFile ini(Brix::IniFilePath());
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << r.Case << ": settings saved";
            EXPECT_TRUE(ini.readAll().contains("[frmDownloader]")) << r.Case;
        } else {
            EXPECT_TRUE(t.w->LoopExited()) << r.Case;
            EXPECT_TRUE(t.w->btnStart->isEnabled()) << r.Case;
            EXPECT_EQ(t.BoxesWith(QStringLiteral("Cannot reach")), 0) << r.Case;
        }
    }
}

// The preview of the picture downloaded last: a GIF whose logical screen
// its images do not justify is neither kept nor handed to Qt's reader (which composes
// the first image on the whole screen); a plain one shows, and so does one
// whose control block is empty, as on every other path.
TEST(SitesweepWindow, PreviewKeepsTheCanvasRule)
{
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, i, 255 - i));
    AnimFiles::GifRawFrame a, b;
    a.Rect = QRect(0, 0, 800, 600);
    a.Indexes = QByteArray(800 * 600, char(1));
    b.Rect = QRect(4700, 4900, 800, 600);
    b.Indexes = QByteArray(800 * 600, char(2));
    const QByteArray far = AnimFiles::GifRaw(AnimFiles::GifRawFile{QSize(5500, 5500), palette, 0, 0, {a, b}});
    struct Case {
        const char* Name;
        QByteArray Gif;
        bool Shown;
    };
    // A control block of size 0 before the image, as some encoders write it.
    QByteArray emptyControl = TestSite::Gif(800, 600);
    const int colours = (uint8_t(emptyControl[10]) & 0x80) ? 3 * (2 << (uint8_t(emptyControl[10]) & 7)) : 0;
    emptyControl.insert(13 + colours, QByteArray("\x21\xF9\x00", 3));
    const Case cases[] = {
        // Within Qt's own allocation limit (128 MB).
        {"5500x5500 screen, 800x600 images at opposite corners", far, false},
        {"800x600", TestSite::Gif(800, 600), true},
        {"800x600, a control block of size 0", emptyControl, true},
    };
    for (const Case& c : cases) {
        Window t;
        ASSERT_TRUE(t.w->chkPreview->isChecked());
        t.site.Page(QStringLiteral("/p.html"), QStringLiteral("<html><body><img src=\"pic.gif\"></body></html>"));
        t.site.Picture(QStringLiteral("/pic.gif"), c.Gif, "image/gif");
        t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/p.html")));
        AllocWatch watch;
        t.w->actStartExecute();
        ASSERT_TRUE(t.Idle()) << c.Name;
        const QString refusal = QStringLiteral("pixels is far larger than its frames");
        if (c.Shown) {
            EXPECT_TRUE(WaitUntil([&] { return !t.w->imgPreview->pixmap().isNull(); }, kEventLimitMs)) << c.Name;
            EXPECT_FALSE(t.w->Log->toPlainText().contains(refusal)) << c.Name;
        } else {
            // The download's picture check refuses it first (the loader keeps
            // the same rule); the preview refuses it where it gets that far.
            const QString notKept = QStringLiteral("Not a picture (");
            EXPECT_TRUE(WaitUntil([&] {
                const QString log = t.w->Log->toPlainText();
                return log.contains(refusal) || log.contains(notKept);
            }, kEventLimitMs))
                << c.Name << ": " << t.w->Log->toPlainText().toStdString();
            EXPECT_TRUE(t.w->imgPreview->pixmap().isNull()) << c.Name;
            EXPECT_LT(watch.Largest(), size_t(64) << 20) << c.Name;
        }
    }
}

namespace {

QString WriteFile(const QString& Folder, const QString& Name, const QByteArray& Bytes)
{
    const QString path = Folder + QLatin1Char('/') + Name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size()) << path.toStdString();
    return path;
}

}  // namespace

// A big picture decodes and scales off the window thread: the window's own
// timer keeps ticking while it does, and the preview shows it scaled into
// the box afterwards.
TEST(SitesweepWindow, PreviewDecodesOffTheWindowThread)
{
    const TimeLimit limit(90000);
    QTemporaryDir dir;
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"6000x4000.jpg", TestSite::Jpeg(6000, 4000)},
        {"6000x4000.png", TestSite::Png(6000, 4000)},
    };
    for (const auto& c : cases) {
        Window t;
        t.w->PageControl->setCurrentWidget(t.w->tabMain);
        Pump(50);
        const QString file = WriteFile(dir.path(), QString::fromLatin1(c.Name), c.Bytes);
        TickWatch watch;
        Pump(30);
        const int64_t windowDecodes = WindowThreadDecodes();
        const qint64 asked = watch.clock.elapsed();
        ASSERT_GE(ThreadRunDelayNs(), 0) << "the kernel keeps no run delay";
        {
            // The decode waits on its worker: a window that waited for it
            // would stand still for the hold's 20 s.
            DecodeHold hold;
            t.w->ShowPreview(file, QStringLiteral("http://site.tld/") + QString::fromLatin1(c.Name));
            EXPECT_TRUE(t.w->imgPreview->pixmap().isNull()) << c.Name << ": decoded before ShowPreview returned";
            EXPECT_LT(watch.clock.elapsed() - asked, 10000) << c.Name << ": the window waited for the decode";
            EXPECT_TRUE(hold.WaitHeld()) << c.Name << ": no decode on a worker";
        }
        // The test itself stood still while it looked at the hold: the
        // window's pauses count from here.
        watch.Restart();
        ASSERT_TRUE(WaitUntil([&] { return !t.w->imgPreview->pixmap().isNull(); }, kEventLimitMs)) << c.Name;
        const qint64 total = watch.clock.elapsed() - asked;
        EXPECT_LT(watch.longest, qMax<qint64>(60, total / 2))
            << c.Name << ": the window stood still " << watch.longest << " ms (not waiting for a processor) of the "
            << total << " ms decode";
        EXPECT_EQ(t.w->PreviewFile(), file) << c.Name;
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << c.Name << ": decoded on the window thread";
        const QSize shown = t.w->imgPreview->pixmap().size();
        const QSize box = t.w->imgPreview->size();
        EXPECT_TRUE(shown.width() <= box.width() && shown.height() <= box.height())
            << c.Name << ": " << shown.width() << "x" << shown.height() << " in " << box.width() << "x" << box.height();
        EXPECT_NEAR(double(shown.width()) / shown.height(), 1.5, 0.05) << c.Name;
        EXPECT_TRUE(t.w->lblSetWallpaper->isVisible()) << c.Name;
        KeepScreenshot(t.w.get(), QStringLiteral("sitesweep-preview-") + QString::fromLatin1(c.Name) + QStringLiteral(".png"));
    }
}

// A preview whose decode ends while a box is open ("All done!") shows once
// the box's caller returned; the picture shown before stays under the box,
// its caption with it: the caption and the picture change together.
TEST(SitesweepWindow, PreviewDecodedUnderABoxWaitsForIt)
{
    QTemporaryDir dir;
    const QString first = WriteFile(dir.path(), QStringLiteral("first.png"), TestSite::Png(300, 200));
    const QString second = WriteFile(dir.path(), QStringLiteral("second.png"), TestSite::Png(200, 300));
    const QString firstUrl = QStringLiteral("http://site.tld/first.png"), secondUrl = QStringLiteral("http://site.tld/second.png");
    Window t;
    t.w->PageControl->setCurrentWidget(t.w->tabMain);
    const auto caption = [&] { return t.w->lblCurImage->text() + QStringLiteral(" ") + t.w->lblResolution->text(); };
    t.w->ShowPreview(first, firstUrl, QStringLiteral("300x200"));
    ASSERT_TRUE(WaitUntil([&] { return t.w->PreviewFile() == first; }, kEventLimitMs));
    EXPECT_EQ(caption().toStdString(), (firstUrl + QStringLiteral(" 300x200")).toStdString());
    const qint64 key = t.w->imgPreview->pixmap().cacheKey();
    QString underBox, captionUnderBox;
    bool pixmapChanged = true;
    const bool boxed = InsideABox([&] {
        t.w->ShowPreview(second, secondUrl, QStringLiteral("200x300"));
        captionUnderBox = caption();
        // The decode ends and hands its picture over while the box is open.
        ASSERT_TRUE(LongWorkPool().waitForDone(kEventLimitMs));
        RunQueuedCalls();
        underBox = t.w->PreviewFile();
        pixmapChanged = t.w->imgPreview->pixmap().cacheKey() != key;
        if (caption() != captionUnderBox) captionUnderBox = caption();
    });
    ASSERT_TRUE(boxed);
    EXPECT_EQ(underBox.toStdString(), first.toStdString()) << "the preview changed under the box";
    EXPECT_FALSE(pixmapChanged) << "the preview changed under the box";
    EXPECT_EQ(captionUnderBox.toStdString(), (firstUrl + QStringLiteral(" 300x200")).toStdString()) << "the new caption over the previous picture";
    EXPECT_EQ(t.w->PreviewFile().toStdString(), first.toStdString()) << "the preview changed before the box's caller returned";
    EXPECT_TRUE(WaitUntil([&] { return t.w->PreviewFile() == second; }, kEventLimitMs));
    const QSize shown = t.w->imgPreview->pixmap().size();
    EXPECT_LT(shown.width(), shown.height()) << "the second picture is shown";
    EXPECT_EQ(caption().toStdString(), (secondUrl + QStringLiteral(" 200x300")).toStdString()) << "the caption of the second picture";
    EXPECT_EQ(t.w->lblCurImage->toolTip().toStdString(), second.toStdString());
}

// Only the newest request shows: a newer picture asked while a big one
// decodes replaces it, and unticking "Preview current image" drops the one
// in flight.
TEST(SitesweepWindow, NewerPreviewReplacesTheOneInFlight)
{
    const TimeLimit limit(90000);
    QTemporaryDir dir;
    const QString big = WriteFile(dir.path(), QStringLiteral("big.png"), TestSite::Png(6000, 4000));
    const QString tall = WriteFile(dir.path(), QStringLiteral("tall.png"), TestSite::Png(300, 600));
    Window t;
    t.w->PageControl->setCurrentWidget(t.w->tabMain);
    Pump(50);

    t.w->ShowPreview(big, QStringLiteral("http://site.tld/big.png"));
    ASSERT_TRUE(t.w->PreviewBusy());
    t.w->ShowPreview(tall, QStringLiteral("http://site.tld/tall.png"));
    bool bigShown = false;
    EXPECT_TRUE(WaitUntil([&] {
        bigShown |= t.w->PreviewFile() == big;
        return !t.w->PreviewBusy() && t.w->PreviewFile() == tall;
    }, kEventLimitMs));
    EXPECT_FALSE(bigShown) << "the older picture showed";
    Pump(100);
    EXPECT_EQ(t.w->PreviewFile(), tall);
    const QSize shown = t.w->imgPreview->pixmap().size();
    EXPECT_EQ(shown.width() * 2, shown.height()) << shown.width() << "x" << shown.height();

    // Unticked while the big one decodes: nothing shows.
    t.w->ShowPreview(big, QStringLiteral("http://site.tld/big.png"));
    ASSERT_TRUE(t.w->PreviewBusy());
    t.w->chkPreview->setChecked(false);
    EXPECT_TRUE(t.w->imgPreview->pixmap().isNull());
    EXPECT_TRUE(WaitUntil([&] {
        bigShown |= !t.w->imgPreview->pixmap().isNull();
        return !t.w->PreviewBusy();
    }, kEventLimitMs));
    Pump(100);
    EXPECT_FALSE(bigShown) << "the preview showed after it was unticked";
    EXPECT_TRUE(t.w->PreviewFile().isEmpty());
    t.w->chkPreview->setChecked(true);
}

// Closing the window, or the session's end, while a big picture decodes:
// neither waits for it, and its result finds no window.
TEST(SitesweepWindow, ClosingWhileAPreviewDecodes)
{
    const TimeLimit limit(90000);
    QTemporaryDir dir;
    const QString big = WriteFile(dir.path(), QStringLiteral("big.png"), TestSite::Png(6000, 4000));
    for (const bool sessionEnd : {false, true}) {
        const char* name = sessionEnd ? "session end" : "close";
        auto t = std::make_unique<Window>();
        t->w->PageControl->setCurrentWidget(t->w->tabMain);
        Pump(50);
        // The decode waits on its worker: a window that waited for it would
        // take the hold's 20 s to go.
        DecodeHold hold;
        t->w->ShowPreview(big, QStringLiteral("http://site.tld/big.png"));
        ASSERT_TRUE(t->w->PreviewBusy()) << name;
        ASSERT_TRUE(hold.WaitHeld()) << name;
        QElapsedTimer clock;
        clock.start();
        if (sessionEnd)
            t->w->SessionTerminate();
        else
            EXPECT_TRUE(t->w->close()) << name;
        t->w.reset();
        EXPECT_LT(clock.elapsed(), 10000) << name << ": the window waited for the decode";
        t.reset();
        // The decode ends and hands its result to a window that is gone.
        hold.Release();
        EXPECT_TRUE(LongWorkPool().waitForDone(kEventLimitMs)) << name;
        Pump(100);
    }
}

namespace {

// Every text the window shows but its address memo: labels, status panels,
// both lists, the title.
QString ShownTexts(TfrmDownloader& W)
{
    QStringList out{W.windowTitle()};
    for (QLabel* l : W.findChildren<QLabel*>())
        out << l->text() << l->toolTip();
    for (TBrixListBox* box : {W.lbxPages, W.lbxImages})
        for (int i = 0; i < box->count(); ++i)
            out << box->item(i)->text();
    return out.join(QLatin1Char('\n'));
}

// The secrets of Texts found, one line each; empty when none is there.
std::string Leaks(const QString& Texts, const QStringList& Secrets)
{
    std::string found;
    for (const QString& s : Secrets)
        if (Texts.contains(s))
            found += s.toStdString() + " in: " + Texts.toStdString() + "\n";
    return found;
}

} // namespace

// A site given with a user, a password and keys, whose page names pictures
// and pages with keys and path parameters (";jsessionid="): the window's
// lists, caption and status panels show each address without them, during
// the crawl and after a restart; the log and "Download log.rtf" hold none
// of the secrets; the pictures are saved under their path's names, without
// the parameters (a ".jpg;jsessionid=..." is a JPEG all the same).
TEST(SitesweepWindow, ItsTextsLogAndFileNamesHoldNoSecret)
{
    Window t;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QByteArray jpeg = TestSite::Jpeg(800, 600);
    t.srv.SetHtml(QStringLiteral("/site/s.html"),
                  "<html><body><a href=\"/site/next.html;jsessionid=SECn?token=TOKn\">next</a>"
                  "<img src=\"/pics/q.jpg;jsessionid=SECq\">"
                  "<img src=\"/a;jsessionid=SECA/pic.jpg?token=TOKp\">"
                  "<img src=\"/missing/gone.jpg?api_key=KEYm\">"
                  "<img src=\"/p/pic2.jpg;jsessionid=SECB\"></body></html>");
    t.srv.SetHtml(QStringLiteral("/site/next.html;jsessionid=SECn"), "<html><body>end</body></html>");
    t.srv.SetStatus(QStringLiteral("/missing/gone.jpg"), 404);
    // Two pictures held until the window was looked at: the first sent
    // (the last named) and the last.
    QSemaphore first, last;
    const auto held = [&jpeg](QSemaphore& Gate) {
        return [&jpeg, &Gate](const LocalHttpServer::Request&) {
            Gate.tryAcquire(1, kEventLimitMs);
            LocalHttpServer::Response a;
            a.Body = jpeg;
            a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
            return a;
        };
    };
    t.srv.SetHandler(QStringLiteral("/p/pic2.jpg;jsessionid=SECB"), held(first));
    t.srv.SetHandler(QStringLiteral("/pics/q.jpg;jsessionid=SECq"), held(last));
    t.srv.SetOk(QStringLiteral("/a;jsessionid=SECA/pic.jpg"), jpeg, "image/jpeg");

    QString start = t.srv.Url(QStringLiteral("/site/s.html?token=TOKs&api_key=KEYs"));
    start.replace(QStringLiteral("://"), QStringLiteral("://ssuser:PWs@"));
    t.w->mmoUrls->SetText(QStringLiteral("ftp://sw:PWf@files.tld/pub/?token=TOKf\r\n") + start);
    const QStringList secrets{"PWs", "TOKs", "KEYs", "SECn", "TOKn", "SECq", "SECA", "TOKp", "KEYm", "SECB", "PWf", "TOKf"};
    const QStringList shownSecrets = secrets + QStringList{"ssuser"};
    t.w->actStartExecute();

    // The page's line while the first picture is held.
    ASSERT_TRUE(WaitUntil([&] { return t.w->StatusText(3).startsWith(QStringLiteral("Webpage ")); }, kEventLimitMs))
        << t.w->StatusText(3).toStdString();
    EXPECT_EQ(Leaks(ShownTexts(*t.w), shownSecrets), "") << "while the page's line shows";
    first.release();
    // The picture before the last one, in the status bar and the caption.
    ASSERT_TRUE(WaitUntil([&] {
        return t.w->StatusText(3).contains(QStringLiteral("/pic.jpg")) && t.w->lblCurImage->text().contains(QStringLiteral("/pic.jpg"));
    }, kEventLimitMs)) << t.w->StatusText(3).toStdString() << " / " << t.w->lblCurImage->text().toStdString();
    EXPECT_EQ(Leaks(ShownTexts(*t.w), shownSecrets), "") << "while a picture's address shows";
    last.release();
    ASSERT_TRUE(t.Idle());

    // Every picture but the missing one was saved under its path's name.
    const QString out = t.w->Engine()->OutputFolder() + QStringLiteral("127.0.0.1/");
    for (const char* file : {"pics/q.jpg", "a/pic.jpg", "p/pic2.jpg"})
        EXPECT_TRUE(QFileInfo(out + QLatin1String(file)).isFile()) << file;
    EXPECT_EQ(t.w->Engine()->TotalDown, 3);
    EXPECT_FALSE(t.w->Log->toPlainText().contains(QStringLiteral("Cannot determine image resolution")));
    EXPECT_TRUE(t.w->Log->toPlainText().contains(QStringLiteral("URL deleted because does not start with http or www: ftp://")));

    // The lists whole, and the log.
    t.w->actListImagesExecute();
    QTest::mouseClick(t.w->findChild<QPushButton*>(QStringLiteral("btnListPages")), Qt::LeftButton);
    EXPECT_EQ(t.w->lbxImages->count(), 4);
    EXPECT_EQ(t.w->lbxPages->count(), 2);
    EXPECT_EQ(Leaks(ShownTexts(*t.w), shownSecrets), "") << "after the crawl";
    EXPECT_EQ(Leaks(t.w->Log->toPlainText(), secrets), "") << "the log";
    // Closed: "Download log.rtf", the project, the settings and the files' names.
    ASSERT_TRUE(t.w->close());
    t.w.reset();
    EXPECT_TRUE(QFileInfo::exists(Brix::AppDataFolder() + QStringLiteral("Download log.rtf")));
    EXPECT_EQ(SecretTraces(t.dirs.Home(), secrets), "");

    // The next start lists the project's addresses the same way.
    TfrmDownloader again;
    ASSERT_TRUE(WaitUntil([&] { return !again.Initializing(); }, kEventLimitMs));
    EXPECT_EQ(again.lbxImages->count(), 4);
    EXPECT_EQ(Leaks(ShownTexts(again), shownSecrets), "") << "after a restart";
    EXPECT_TRUE(again.close());
}

// The boxes and the log lines that name an address the user gave: a site
// that does not answer, an address that is no web address, a picture whose
// file is gone. Each names the address without its user, password or key,
// and so do the window's other texts meanwhile.
TEST(SitesweepWindow, BoxesAndLogLinesNameTheUsersAddressWithoutItsSecrets)
{
    Window t;
    const QString gone = t.dirs.Home() + QStringLiteral("/gone.jpg");
    quint16 closed = 0;
    {
        LocalHttpServer gone;   // a port nothing listens on once it is closed
        closed = gone.Port();
    }
    const auto secret = [](QString Url) {
        Url.replace(QStringLiteral("://"), QStringLiteral("://alice:PWd1@"));
        return Url + QStringLiteral("?api_key=KEYd1");
    };
    const QStringList secrets{QStringLiteral("alice"), QStringLiteral("PWd1"), QStringLiteral("KEYd1")};
    const struct {
        const char* What;
        std::function<void()> Act;
        QString Kind;    // the box or the log line that comes starts so
        QString Shown;   // and its address shows so
        bool InBox;      // else in the log
    } cases[] = {
        // the site check before a crawl: an error box
        {"a site that does not answer",
         [&] {
             t.w->mmoUrls->SetText(secret(QStringLiteral("http://127.0.0.1:%1/s.html").arg(closed)));
             t.w->actStartExecute();
         },
         QStringLiteral("Cannot reach "), QStringLiteral("Cannot reach http://127.0.0.1:%1/").arg(closed), true},
        // the engine given an address it cannot crawl: an error box
        {"an address that is no web address", [&] { t.w->Engine()->Start(secret(QStringLiteral("ftp://files.example/pub/"))); },
         QStringLiteral("Invalid URL: "), QStringLiteral("Invalid URL: ftp://files.example/pub/"), true},
        // the preview of a picture whose file is not there: the log
        {"a picture whose file is gone",
         [&] { t.w->ShowPreview(gone, secret(QStringLiteral("http://img.example/pics/a.jpg"))); },
         QStringLiteral("Local file does not exist. "),
         QStringLiteral("Local file does not exist. File name: ") + gone + QStringLiteral(".  URL: http://img.example/pics/a.jpg"),
         false},
    };
    for (const auto& c : cases) {
        t.d.Clear();
        t.w->Log->Clear();
        c.Act();
        QString shown;
        ASSERT_TRUE(WaitUntil([&] {
            shown.clear();
            if (c.InBox)
                for (const auto& b : t.d.Boxes)
                    shown += b.Text.startsWith(c.Kind) ? b.Text : QString();
            else
                for (const QString& line : t.w->Log->Lines())
                    shown += line.startsWith(c.Kind) ? line : QString();
            return !shown.isEmpty();
        }, kEventLimitMs)) << c.What << ": " << c.Kind.toStdString() << " not shown; boxes " << t.d.Boxes.size() << ", log "
                           << t.w->Log->toPlainText().toStdString();
        EXPECT_TRUE(shown.startsWith(c.Shown)) << c.What << ": " << shown.toStdString();
        EXPECT_EQ(Leaks(shown, secrets), "") << c.What;
        EXPECT_EQ(Leaks(ShownTexts(*t.w) + t.w->Log->toPlainText(), secrets), "") << c.What;
        ASSERT_TRUE(t.Idle()) << c.What;
    }
}

// A page naming three pictures by megabyte-long addresses: the window
// answers all along the crawl (its timer never waits half a second); its
// list rows, log lines, status panels and caption show each address cut in
// its middle; a click on a row copies the whole address, without its key.
TEST(SitesweepWindow, MegabyteAddressesNeitherHoldTheWindowNorFillItsTexts)
{
    const TimeLimit limit(240000);
    Window t;
    QByteArray page = "<html><body>";
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << QStringLiteral("/big/%1/").arg(i) + QString(1024 * 1024, QLatin1Char('a' + i)) + QStringLiteral(".jpg");
        page += "<img src=\"" + paths.last().toLatin1() + "?token=KEYbig\">";
    }
    page += "</body></html>";
    t.srv.SetHtml(QStringLiteral("/big.html"), page);
    t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/big.html")));
    TickWatch watch;
    t.w->actStartExecute();
    ASSERT_TRUE(t.Idle(180000));
    const qint64 crawl = watch.clock.elapsed();
    std::printf("crawl of three megabyte addresses: %lld ms, the window stood still at most %lld ms\n", crawl, watch.longest);
    EXPECT_LT(watch.longest, 500) << "the window stood still " << watch.longest << " ms of the " << crawl << " ms crawl";
    ASSERT_EQ(t.w->Engine()->Images.Count(), 3);

    // Every text shown is bounded; the rows hold no key.
    t.w->actListImagesExecute();
    ASSERT_EQ(t.w->lbxImages->count(), 3);
    const QString texts = ShownTexts(*t.w) + QLatin1Char('\n') + t.w->Log->toPlainText();
    for (const QString& line : texts.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), TShownText::ShownWordMax + 100) << line.left(200).toStdString();
    EXPECT_EQ(Leaks(texts, {QStringLiteral("KEYbig")}), "");
    EXPECT_TRUE(t.w->Log->toPlainText().contains(QStringLiteral("/big/0/aaaa"))) << "the log names the picture";
    // A click copies the row's address whole.
    QString copied;
    SetClipboardWriter([&copied](const QString& Text) { copied = Text; });
    emit t.w->lbxImages->itemClicked(t.w->lbxImages->item(0));
    SetClipboardWriter(nullptr);
    const QString row = t.w->lbxImages->item(0)->text();
    EXPECT_TRUE(row.contains(QChar(0x2026))) << row.toStdString();
    const qsizetype at = copied.indexOf(QStringLiteral("/big/"));
    ASSERT_GE(at, 0) << copied.left(200).toStdString();
    EXPECT_TRUE(paths.contains(copied.mid(at, paths[0].size()))) << copied.left(200).toStdString();
    EXPECT_TRUE(copied.startsWith(row.left(row.indexOf(QChar(0x2026))))) << row.toStdString();
    EXPECT_EQ(Leaks(copied, {QStringLiteral("KEYbig")}), "");
}

// The project's opening removes the part files a cut run left only in the
// folders its downloads made: not in the project's folder as a whole, not
// in a folder a picture's address names that was there before, and not
// under a host folder it made on the way. A FIFO and a link of the pattern
// in a made folder are never opened: the clean-up ends and leaves them.
TEST(SitesweepWindow, TheOpeningCleansOnlyTheFoldersTheProjectMade)
{
    Window t;
    const QString out = QFileInfo(t.project).absolutePath() + QLatin1Char('/');
    // A folder of the user's that a picture's address on the page names.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("127.0.0.1/documents")));
    t.srv.SetHtml(QStringLiteral("/s.html"), "<html><body><img src=\"/pics/a.jpg\">"
                                             "<img src=\"http://127.0.0.1:1/documents/x.jpg\"></body></html>");
    t.srv.SetOk(QStringLiteral("/pics/a.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/s.html")));
    t.w->actStartExecute();
    ASSERT_TRUE(t.Idle());
    ASSERT_EQ(t.w->Engine()->TotalDown, 1);
    ASSERT_EQ(t.w->Engine()->MadeFolders.Count(), 1);
    EXPECT_EQ(t.w->Engine()->MadeFolders.Items()[0].Path.toStdString(), (out + QStringLiteral("127.0.0.1/pics")).toStdString());
    ASSERT_TRUE(t.w->close());
    t.w.reset();

    const struct {
        const char* Name;   // under the project's folder
        bool Gone;
    } cases[] = {
        {"127.0.0.1/pics/.part-left01", true},       // the folder the download made
        {".part-left02", false},                     // the project's folder, there before the crawl
        {"127.0.0.1/.part-host01", false},           // the host folder on the way
        {"127.0.0.1/documents/.part-docsB2", false}, // named by a picture that was never written
        {"documents/.part-docsA1B2", false},         // another folder beside the project
        {"documents/taxes/.part-taxes2026", false},  // under it
    };
    for (const auto& c : cases) {
        QDir().mkpath(QFileInfo(out + QLatin1String(c.Name)).absolutePath());
        QFile f(out + QLatin1String(c.Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.Name;
    }
    const QString made = out + QStringLiteral("127.0.0.1/pics/");
    ASSERT_EQ(::mkfifo(QFile::encodeName(made + QStringLiteral(".part-fifo01")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(out + QStringLiteral("documents/.part-docsA1B2"), made + QStringLiteral(".part-link01")));

    TfrmDownloader again;
    ASSERT_TRUE(WaitUntil([&] { return !again.Initializing() && PartFileWalksRunning() == 0; }, kEventLimitMs))
        << PartFileWalksRunning() << " clean-ups still running";
    ASSERT_EQ(again.Engine()->FileName, t.project);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(out + QLatin1String(c.Name)), !c.Gone) << c.Name;
    EXPECT_TRUE(QFileInfo(made + QStringLiteral(".part-link01")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(made + QStringLiteral(".part-fifo01")));
    EXPECT_TRUE(again.close());
}

// A start removes the part files that cut runs left only in the folders the
// program made and the journal still names (a run killed before its project
// was saved), not in the rest of its pictures folder, which was there before.
TEST(SitesweepWindow, AStartCleansOnlyTheFoldersTheProgramMade)
{
    Window t;
    ASSERT_TRUE(t.w->close());
    t.w.reset();
    const QString root = GetMyPicturesFolder() + QStringLiteral("/Sitesweep/");
    ASSERT_TRUE(root.startsWith(t.dirs.Home()));
    const QString journal = TSiteStripper().Journal;
    ASSERT_FALSE(journal.isEmpty());
    const RMadeFolder made = MakeFolder(root + QStringLiteral("127.0.0.1/pics"));
    ASSERT_FALSE(made.Path.isEmpty());
    NoteMadeFolder(journal, QUuid::createUuid().toString(QUuid::WithoutBraces), made);
    const struct {
        const char* Name;   // under the pictures folder's "Sitesweep"
        bool Gone;
    } cases[] = {
        {"127.0.0.1/pics/.part-cut001", true},   // the folder a killed run made
        {".part-top001", false},                 // the pictures folder itself
        {"127.0.0.1/.part-host01", false},       // the host folder on the way
        {"old site/.part-old001", false},        // the user's folder
        {"old site/deep/.part-old002", false},   // under it
    };
    for (const auto& c : cases) {
        QDir().mkpath(QFileInfo(root + QLatin1String(c.Name)).absolutePath());
        QFile f(root + QLatin1String(c.Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.Name;
    }

    TfrmDownloader again;
    ASSERT_TRUE(WaitUntil([&] { return !again.Initializing() && PartFileWalksRunning() == 0; }, kEventLimitMs))
        << PartFileWalksRunning() << " clean-ups still running";
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(root + QLatin1String(c.Name)), !c.Gone) << c.Name;
    EXPECT_TRUE(again.close());
}

// A new project names none of the last one's folders and has a journal key
// of its own: the last one's lines stay its own for when it is opened again.
TEST(SitesweepWindow, ANewProjectStartsWithoutTheLastOnesFolders)
{
    Window t;
    t.w->actProjAutoSave->setChecked(false);
    t.srv.SetHtml(QStringLiteral("/s.html"), "<html><body><img src=\"/pics/a.jpg\"></body></html>");
    t.srv.SetOk(QStringLiteral("/pics/a.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    TSiteStripper& e = *t.w->Engine();
    t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/s.html")));
    t.w->actStartExecute();
    ASSERT_TRUE(t.Idle());
    const QString first = e.SecretsId;
    const QList<RMadeFolder> madeFirst = e.MadeFolders.Items();
    ASSERT_FALSE(madeFirst.isEmpty());

    t.w->NewProject(t.dirs.Home() + QStringLiteral("/Other/New.SWP"));
    EXPECT_TRUE(e.MadeFolders.IsEmpty());
    t.w->mmoUrls->SetText(t.srv.Url(QStringLiteral("/s.html")));
    t.w->actStartExecute();
    ASSERT_TRUE(t.Idle());
    ASSERT_EQ(e.TotalDown, 1);
    const QList<RMadeFolder> madeNext = e.MadeFolders.Items();
    ASSERT_EQ(madeNext.size(), 2);   // the project's folder and the picture's
    for (const RMadeFolder& f : madeNext)
        EXPECT_TRUE(f.Path.startsWith(t.dirs.Home() + QStringLiteral("/Other"))) << f.Path.toStdString();
    EXPECT_EQ(Shown(JournalMadeFolders(e.Journal, first)), Shown(madeFirst));
    EXPECT_EQ(Shown(JournalMadeFolders(e.Journal, e.SecretsId)), Shown(madeNext));
}
