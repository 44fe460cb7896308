/*
 * Tests the dialog TfrmAddUrls for adding online pictures, and the link helpers behind it.
 * SanitizeUrls cleans a typed list. The Extract functions pull picture addresses from text and
 * HTML, and a photo-page helper downloads the picture that a page's og:image tag names. The
 * AddUrlsDialog fixture gives each test temporary download and thumbnail folders, a playlist grid
 * that does not save itself, and a LocalHttpServer serving two pictures, a 404 and a held answer,
 * then opens the editor. Downloads run asynchronously, so tests wait on the window title, grid
 * item flags or server hit counts.
 */
#include <gtest/gtest.h>

#include "FormAddUrls.h"
#include "ImageLinks.h"
#include "PhotoPage.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/Memo.h"
#include "VmPlayList.h"
#include "VmThumbnails.h"
#include "VmWallpaper.h"
#include "support/HostileServer.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"
#include "support/TestPictures.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Joins a list with " | " to build readable failure messages.
QString Joined(const QStringList& L) { return L.join(QStringLiteral(" | ")); }

TEST(LinkCleaner, SanitizeUrls)
{
    // Each row gives the raw text, the exact lines expected and the start of each report in order.
    // Compared with the checked-in lines, the reports are matched only by prefix because they
    // continue with the offending lines.
    const struct {
        const char* Case;
        QString Text;
        QStringList Lines;
        QStringList ReportStarts;  // each report begins with one of these, in order
    } rows[] = {
        {"a bare www. link, an empty line and the same link again: one fixed line",
         "www.a.com/x.jpg\n\nwww.a.com/x.jpg\n", {"http://www.a.com/x.jpg"},
         {"URL does not start with 'www' or 'http(s)'. Fixed. www.a.com/x.jpg"}},
        {"a link with a space is removed",
         "http://a.com/my pic.jpg\r\nhttp://b.com/y.jpg", {"http://b.com/y.jpg"},
         {"URL(s) removed because contain invalid characters: http://a.com/my pic.jpg"}},
        {"sorted without regard to case",
         "http://c.com/1.jpg\nhttps://A.com/2.jpg\nhttp://b.com/3.jpg",
         {"http://b.com/3.jpg", "http://c.com/1.jpg", "https://A.com/2.jpg"}, {}},
        {"comment lines go", "#*# my list\nhttp://a.com/1.jpg\nhttp://a.com/2.jpg #*#", {"http://a.com/1.jpg"}, {}},
        {"control characters and outer blanks go", QStringLiteral("  \thttp://a.com/1.jpg\x01 \n\x02\n"),
         {"http://a.com/1.jpg"}, {}},
        {"links that differ in letter case name different files", "http://a.com/A.jpg\nhttp://a.com/a.jpg",
         {"http://a.com/A.jpg", "http://a.com/a.jpg"}, {}},
        {"both reports, the fixes above the removals", "b.com/x.png\nhttp://a.com/<x>.png",
         {"http://b.com/x.png"},
         {"URL does not start with", "URL(s) removed because contain invalid characters: "}},
        {"nothing", "\n \n", {}, {}},
        {"IPv6 addresses in brackets are hosts like IPv4 ones; other brackets still go",
         "http://[::1]:8080/a.jpg\nhttp://[::ffff:127.0.0.1]/b.jpg\nhttps://[2001:db8::1]/c.jpg\n[2001:db8::2]/d.jpg\n"
         "http://[not-an-address]/e.jpg\nhttp://a.com/[x].jpg\nhttp://[::1]x/f.jpg",
         {"http://[2001:db8::2]/d.jpg", "http://[::1]:8080/a.jpg", "http://[::ffff:127.0.0.1]/b.jpg",
          "https://[2001:db8::1]/c.jpg"},
         {"URL does not start with", "URL(s) removed because", "URL(s) removed because", "URL(s) removed because"}},
    };
    for (const auto& r : rows) {
        QStringList reports;
        // reports is filled by SanitizeUrls alongside the returned lines and starts empty for each
        // row.
        const QStringList lines = SanitizeUrls(r.Text, reports);
        bool reportsMatch = reports.size() == r.ReportStarts.size();
        for (qsizetype i = 0; reportsMatch && i < reports.size(); ++i)
            reportsMatch = reports[i].startsWith(r.ReportStarts[i]);
        EXPECT_TRUE(lines == r.Lines && reportsMatch)
            << r.Case << "\n lines: " << Joined(lines).toStdString() << "\n reports: " << Joined(reports).toStdString();
    }
}

TEST(LinkExtraction, TagsSourcesLinksAndText)
{
    const struct {
        const char* Case;
        // Captureless lambdas convert to this pointer type, so rows can pass calls whose own
        // signatures differ from it.
        QStringList (*Extract)(const QString&);
        QString Text;
        QStringList Expected;
    } rows[] = {
        {"a '>' too close to the tag start: no tag", ExtractImageTags, "x <img >", {}},
        {"tags found without case, the close one passed over", ExtractImageTags,
         "<IMG SRC='a.png'> text <img >", {"<IMG SRC='a.png'>"}},
        {"a tag without any '>' ends the search", ExtractImageTags, "<img src='a.png' <img src='b.png'", {}},
        {"a source keeps its query; empty ones go", [](const QString& T) { return ExtractImageSources(T); },
         "<img src=\"t.png?w=100\"><img alt=x src=''><img src='/p/q.gif'>", {"t.png?w=100", "/p/q.gif"}},
        {"a link names a picture with or without its query, and keeps it", [](const QString& T) { return ExtractImageLinks(T); },
         "<a href=\"b.jpg?x=1\">1</a><a href=\"show.php?file=c.jpg\">2</a><a href=\"page.html\">3</a>",
         {"b.jpg?x=1", "show.php?file=c.jpg"}},
        {"the HTML page: links first, then sources", [](const QString& T) { return ExtractImageUrlsFromHtml(T); },
         "<img src=\"s.png?a\"><a href=\"big/one.JPG\">x</a>", {"big/one.JPG", "s.png?a"}},
        {"only web links: no javascript:, file:, data: or mailto:", [](const QString& T) { return ExtractImageUrlsFromHtml(T); },
         "<a href=\"javascript:go('x.jpg')\">1</a><a href=\"FILE:///etc/passwd.jpg\">2</a><img src=\"file:///etc/passwd\">"
         "<img src=\"data:image/png;base64,iVBO\"><img src=\"mailto:a@b.png\"><img src=\"HTTPS://h.org/ok.png\">",
         {"HTTPS://h.org/ok.png"}},
        {"plain text: letters as written, https without www, pictures only", ExtractTextImageUrls,
         "See https://Host/Pics/A.JPG, www.x.org/b.png and http://y.com/page.html; HTTPS://Z.com/C.webp",
         {"https://Host/Pics/A.JPG", "www.x.org/b.png", "HTTPS://Z.com/C.webp"}},
    };
    for (const auto& r : rows) {
        const QStringList got = r.Extract(r.Text);
        EXPECT_EQ(got, r.Expected) << r.Case << ": " << Joined(got).toStdString();
    }
}

TEST(LinkExtraction, AddressesKeepPortsResolveAgainstThePageAndSurviveHostilePages)
{
    // Relative links resolve against this page, so "b.png" becomes a file under /dir/ and
    // "/pics/a.jpg" goes to the host root.
    const QString base = QStringLiteral("https://h.org/dir/page.html");
    // U+0130 lower-cases to two UTF-16 units, so offsets in a lower-cased copy run 40 units past
    // those in the original. The row checks that the two tags after them are still found.
    const QString dotted = QString(40, QChar(0x0130));   // lower-cases to two units each
    // This is 200000 repeats of five characters, about a million characters. No tag ever closes,
    // so a search that restarted at every "<img" would scan the rest of the page each time.
    const QString hostile = QStringLiteral("<img ").repeated(200000);   // 1 MB, no '>'
    const struct {
        const char* Case;
        QString Text;
        bool Html;   // else plain text
        QStringList Expected;
    } rows[] = {
        {"a port stays in a text address", "see https://127.0.0.1:8443/Pics/Big.JPG: big", false,
         {"https://127.0.0.1:8443/Pics/Big.JPG"}},
        {"a colon without a port still ends a text address", "a http://x.org/a.png:b c", false, {"http://x.org/a.png"}},
        {"root-relative, relative and protocol-relative sources", "<img src=\"/pics/a.jpg\"><img src=\"b.png\"><img src=\"//cdn/c.jpg\">",
         true, {"https://h.org/pics/a.jpg", "https://h.org/dir/b.png", "https://cdn/c.jpg"}},
        {"a whole address with a port is kept", "<a href=\"http://127.0.0.1:8080/x/big.jpg\">x</a>", true,
         {"http://127.0.0.1:8080/x/big.jpg"}},
        {"character references in a link are decoded", "<a href=\"/sun&amp;sea&#46;jpg\">x</a>", true,
         {"https://h.org/sun&sea.jpg"}},
        {"character references are decoded once", "<a href=\"/p&amp;lt;x&amp;gt;.jpg\">x</a><img src=\"/q&amp;amp;.png\">", true,
         {"https://h.org/p&lt;x&gt;.jpg", "https://h.org/q&amp;.png"}},
        {"queries stay, resolved against the page", "<a href=\"big.jpg?a=1&amp;b=2\">x</a><img src=\"//cdn/s.png?w=9\">", true,
         {"https://h.org/dir/big.jpg?a=1&b=2", "https://cdn/s.png?w=9"}},
        {"links of other schemes are not made web addresses", "<a href=\"file:///etc/passwd.jpg\">x</a><img src=\"javascript:x\">", true,
         {}},
        {"tags after dotted capital I are still found", dotted + QStringLiteral("<IMG src=\"a.png\"> <img src=\"b.gif\">"), true,
         {"https://h.org/dir/a.png", "https://h.org/dir/b.gif"}},
        {"a link, then a megabyte of image tags that never close", QStringLiteral("<a href=\"z.jpg\">z</a>") + hostile, true,
         {"https://h.org/dir/z.jpg"}},
    };
    for (const auto& r : rows) {
        QElapsedTimer clock;
        clock.start();
        // Only the HTML rows get the page address; text extraction has no base to resolve against.
        const QStringList got = r.Html ? ExtractImageUrlsFromHtml(r.Text, base) : ExtractTextImageUrls(r.Text);
        EXPECT_EQ(got, r.Expected) << r.Case << ": " << Joined(got).toStdString();
        // One pass over the page: far below the minutes a rescan from every tag costs.
        EXPECT_LT(clock.elapsed(), 20000) << r.Case;
    }
}

// The dialog on a playlist grid, with a download folder and a local server.
class AddUrlsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The RAM log is cleared so that TestLogText later holds only this test's entries.
        TestAppData()->RamLog->Clear();
        TAppDataCore::EndInitialization();
        RecordingDialogs::Instance().Clear();
        ASSERT_TRUE(Dir.isValid());
        // DownloadFolder is a static of TWallpaperBase, so it is pointed into the temporary folder
        // here and cleared in TearDown.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/Downloaded wallpapers/");
        QDir().mkpath(TWallpaperBase::DownloadFolder);
        SetThumbFolder(Dir.path() + QStringLiteral("/Thumbs/"));
        Grid = std::make_unique<TPlayList>();
        // With AutoSave off, filling and clearing the grid writes no playlist file.
        Grid->AutoSave = false;
        // These bytes are kept to compare against the file the checker downloads.
        Png = NoisePngBytes(200, 150);
        Srv.SetOk(QStringLiteral("/pics/a.png"), Png, "image/png");
        Srv.SetOk(QStringLiteral("/pics/b.png"), NoisePngBytes(180, 120, 7), "image/png");
        Srv.SetStatus(QStringLiteral("/pics/gone.jpg"), 404);
        LocalHttpServer::Response hold;
        // The server holds this answer for 30 s. That is longer than the 15 s limits in the abort
        // and close tests, so they can prove the wait was cut short.
        hold.HoldMs = 30000;
        hold.Body = Png;
        Srv.Set(QStringLiteral("/pics/slow.png"), hold);
        // Form is a QPointer, so it turns null when the dialog deletes itself. Tests rely on this
        // after close.
        Form = TfrmAddUrls::ShowEditor(Grid.get());
    }
    void TearDown() override
    {
        // Form may already be null after the dialog freed itself, and deleting a null pointer does
        // nothing.
        delete Form.data();
        Grid.reset();
        // Queued events from the freed grid and dialog run before the folders they may touch are
        // reset.
        Pump(30);
        SetThumbFolder(QString());
        TWallpaperBase::DownloadFolder.clear();
    }
    QStringList Downloaded() const
    {
        // Hidden files are listed too, so a hidden file left in the folder would also show up.
        return QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    bool WaitDone(int Ms = kEventLimitMs)
    {
        // The checker's end is recognised only by its "Done!" title. Checking Form first stops a
        // freed dialog being dereferenced.
        return WaitUntil([this] { return Form && Form->windowTitle().startsWith(QLatin1String("Done!")); }, Ms);
    }

    QTemporaryDir Dir;
    LocalHttpServer Srv;
    QByteArray Png;
    std::unique_ptr<TPlayList> Grid;
    QPointer<TfrmAddUrls> Form;
};

TEST_F(AddUrlsDialog, StartsOnTheLinksPageWithTheExtractionPagesHidden)
{
    ASSERT_TRUE(Form);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Add online images"));
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->tabLinks);
    EXPECT_FALSE(Form->PageControl->isTabVisible(Form->PageControl->indexOf(Form->tabText)));
    EXPECT_FALSE(Form->PageControl->isTabVisible(Form->PageControl->indexOf(Form->tabHtml)));
    // The explanation names the same download folder the checker writes into.
    EXPECT_TRUE(Form->lblExplain->text().contains(TWallpaperBase::DownloadFolder)) << "the folder the checker uses";
    EXPECT_TRUE(Form->btnCopy->isHidden());
    // This button reveals the text and HTML pages and switches to the text page.
    Form->btnExtractShow->click();
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->tabText);
    EXPECT_TRUE(Form->PageControl->isTabVisible(Form->PageControl->indexOf(Form->tabHtml)));
}

// Every button says what it does in letters its own font has (a symbol
// font's code point shows as an empty box elsewhere).
TEST_F(AddUrlsDialog, EveryButtonHasALabelItsFontCanDraw)
{
    const QList<QPushButton*> buttons = Form->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton* b : buttons) {
        // '&' only marks a keyboard shortcut and is not drawn, so it is removed before the glyph
        // check.
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        const QFontMetrics metrics(b->font());
        QString missing;
        bool letters = false;
        for (char32_t c : text.toUcs4()) {
            // Each code point missing from the button's font is collected in hex for the failure
            // message; blanks are exempt.
            if (!QChar::isSpace(c) && !metrics.inFontUcs4(c)) missing += QString::number(uint(c), 16) + QLatin1Char(' ');
            // At least one letter is required, so a label made only of symbols fails even when the
            // font draws it.
            letters = letters || QChar::isLetter(c);
        }
        EXPECT_TRUE(letters && missing.isEmpty())
            << b->objectName().toStdString() << ": \"" << text.toStdString() << "\", not in "
            << b->font().family().toStdString() << ": " << missing.toStdString();
    }
}

TEST_F(AddUrlsDialog, ExtractButtonsFillTheLinks)
{
    Form->btnExtractShow->click();
    Form->mmoPlainTxt->SetText(QStringLiteral("Look: https://Host/Pics/A.JPG and http://x.com/page.html"));
    Form->btnTextExtract->click();
    // Only the picture address is kept from the text; page.html is dropped.
    EXPECT_EQ(Form->mmoURLs->Lines(), QStringList{QStringLiteral("https://Host/Pics/A.JPG")});
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("1 image URL(s) extracted."));
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->tabLinks);

    Form->mmoHTML->SetText(QStringLiteral("<a href=\"x/one.jpg\">1</a><img src=\"two.png?w=3\"><img src=\"three.gif\">"));
    Form->btnHtmlExtract->click();
    // With no page address, HTML links stay as written, with hrefs first and img sources after
    // them.
    EXPECT_EQ(Form->mmoURLs->Lines(), (QStringList{"x/one.jpg", "two.png?w=3", "three.gif"}));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("3 URL(s) extracted."));
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->tabLinks);
}

TEST_F(AddUrlsDialog, AddMakesOnlineOrWebcamItemsAndStartsTheirDownloads)
{
    const QString a = Srv.Url(QStringLiteral("/pics/a.png")), b = Srv.Url(QStringLiteral("/pics/b.png"));
    const struct {
        const char* Case;
        bool Webcam;
        TFileLocation Location;
    } rows[] = {
        {"online items", false, flOnline},
        {"webcam items with the box checked", true, flDynamic},
    };
    for (const auto& r : rows) {
        Grid->Wallpapers()->Clear();
        const int hitsBefore = Srv.Hits(QStringLiteral("/pics/a.png"));
        Form->chkWebcam->setChecked(r.Webcam);
        // The input is b, an empty line, a, then b again. Sanitizing drops the blank line and the
        // duplicate and sorts the rest, so the memo and the grid both end up as a, b.
        Form->mmoURLs->SetText(b + QStringLiteral("\n\n") + a + QStringLiteral("\n") + b + QStringLiteral("\n"));
        Form->btnAdd->click();
        EXPECT_EQ(Form->mmoURLs->Lines(), (QStringList{a, b})) << r.Case << ": sanitized first";
        ASSERT_EQ(Grid->Count(), 2) << r.Case;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Grid->GetWallpaper(i)->Location, r.Location) << r.Case;
            EXPECT_EQ(Grid->GetWallpaper(i)->FileURL(), i == 0 ? a : b) << r.Case;
        }
        // A rise in the server's count for a shows that pressing Add itself starts the download.
        EXPECT_TRUE(WaitUntil([&] { return Srv.Hits(QStringLiteral("/pics/a.png")) > hitsBefore; }, kEventLimitMs))
            << r.Case << ": the download starts";
        EXPECT_TRUE(Form->isVisible()) << r.Case << ": the dialog stays open";
        // Both downloads must finish before the next row clears the grid or TearDown frees it.
        ASSERT_TRUE(WaitUntil([&] { return !Grid->GetWallpaper(0)->Downloading && !Grid->GetWallpaper(1)->Downloading; },
                              kEventLimitMs))
            << r.Case;
    }
}

TEST_F(AddUrlsDialog, CheckerMarksEveryLine)
{
    const QString ok = Srv.Url(QStringLiteral("/pics/a.png")), gone = Srv.Url(QStringLiteral("/pics/gone.jpg"));
    // The empty line and the comment line are left as they are; every other line gets a verdict
    // prefix.
    Form->mmoChecker->SetLines({ok, gone, QStringLiteral("not a link"), QString(), QStringLiteral("#*# a comment")});
    Form->btnStartDownload->click();
    // The start button stays disabled while the check runs and is enabled again at the end.
    EXPECT_FALSE(Form->btnStartDownload->isEnabled());
    ASSERT_TRUE(WaitDone()) << Form->windowTitle().toStdString();
    // Only the 404 counts as a failed download. The invalid line is marked but not counted.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Done! Failed downloads: 1"));
    EXPECT_EQ(Form->mmoChecker->Lines(), (QStringList{QStringLiteral("[OK] ") + ok, QStringLiteral("[Broken] ") + gone,
                                                      QStringLiteral("[Invalid_URL] not a link"), QString(),
                                                      QStringLiteral("#*# a comment")}));
    EXPECT_TRUE(Form->btnStartDownload->isEnabled());
    EXPECT_FALSE(Form->btnCopy->isHidden());
    // The good picture is in the download folder; the broken link left nothing.
    const QStringList files = Downloaded();
    // Only the good picture is saved, and its bytes match what the server sent.
    ASSERT_EQ(files.size(), 1) << Joined(files).toStdString();
    QFile f(TWallpaperBase::DownloadFolder + files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Png);
}

// The checker's title names the line it downloads without its user,
// password or key.
TEST_F(AddUrlsDialog, CheckerTitleNamesTheLineWithoutItsSecrets)
{
    QString slow = Srv.Url(QStringLiteral("/pics/slow.png?api_key=KEYc1"));
    // This puts a user and password before the host, next to the key in the query.
    slow.replace(QStringLiteral("://"), QStringLiteral("://alice:PWc1@"));
    Form->mmoChecker->SetLines({slow});
    Form->btnStartDownload->click();
    ASSERT_TRUE(WaitUntil([&] {
        return Srv.Hits(QStringLiteral("/pics/slow.png")) == 1 && Form->windowTitle().startsWith(QLatin1String("Downloading: "));
    }, kEventLimitMs)) << Form->windowTitle().toStdString();
    // The title shows the line's position and count, with the user and password removed and the
    // key's value emptied while its name is kept.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Downloading: 1/1 - ") + Srv.Url(QStringLiteral("/pics/slow.png?api_key=")));
    // The abort ends the held request, so WaitDone and TearDown need not wait 30 s.
    Form->btnAbortDownload->click();
    ASSERT_TRUE(WaitDone());
}

TEST_F(AddUrlsDialog, AbortEndsTheSlowDownloadAndStopsBeforeTheNextLine)
{
    const QString slow = Srv.Url(QStringLiteral("/pics/slow.png")), next = Srv.Url(QStringLiteral("/pics/b.png"));
    Form->mmoChecker->SetLines({slow, next});
    Form->btnStartDownload->click();
    // Waiting for the first hit makes the abort land while the held download is running.
    ASSERT_TRUE(WaitUntil([&] { return Srv.Hits(QStringLiteral("/pics/slow.png")) == 1; }, kEventLimitMs));
    QElapsedTimer t;
    t.start();
    Form->btnAbortDownload->click();
    ASSERT_TRUE(WaitDone());
    EXPECT_LT(t.elapsed(), 15000) << "the held answer was not waited for";
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Done! Failed downloads: 0"));
    // An aborted line gets no verdict, and the line after it is never requested or saved.
    EXPECT_EQ(Form->mmoChecker->Lines(), (QStringList{slow, next})) << "no verdict on an ended download";
    EXPECT_EQ(Srv.Hits(QStringLiteral("/pics/b.png")), 0);
    EXPECT_EQ(Downloaded(), QStringList());
}

TEST_F(AddUrlsDialog, ClosingDuringACheckReturnsWhileTheServerHoldsTheAnswer)
{
    Form->mmoChecker->SetLines({Srv.Url(QStringLiteral("/pics/slow.png")), Srv.Url(QStringLiteral("/pics/b.png"))});
    Form->btnStartDownload->click();
    ASSERT_TRUE(WaitUntil([&] { return Srv.Hits(QStringLiteral("/pics/slow.png")) == 1; }, kEventLimitMs));
    QElapsedTimer t;
    t.start();
    // The dialog is closed mid-check; it must free itself without waiting for the held answer.
    Form->close();
    ASSERT_TRUE(WaitUntil([&] { return Form.isNull(); }, kEventLimitMs)) << "the dialog frees itself";
    EXPECT_LT(t.elapsed(), 15000);
    // The queued calls of the ended check find no dialog.
    Pump(200);
    // The server sees the held connection closed before it answered.
    EXPECT_TRUE(WaitUntil([&] { return Srv.ClosedEarly(QStringLiteral("/pics/slow.png")) == 1; }, kEventLimitMs));
    EXPECT_EQ(Srv.Hits(QStringLiteral("/pics/b.png")), 0);
    EXPECT_EQ(Downloaded(), QStringList());
}

TEST_F(AddUrlsDialog, PhotoPagePicture)
{
    const QString page = Srv.Url(QStringLiteral("/photos/p"));
    const QString picture = Srv.Url(QStringLiteral("/img/photo.jpg"));
    // This builds a page whose og:image meta tag announces Value as its picture.
    auto pageWith = [](const QString& Value) {
        return (QStringLiteral("<html><head><meta data-react-helmet=\"true\" property=\"og:image\" content=\"") + Value
                + QStringLiteral("\"/></head><body>photo</body></html>"))
            .toUtf8();
    };
    const struct {
        const char* Case;
        QString Value;
        QByteArray Served;  // at /img/photo.jpg
        bool Result;
        int PictureHits;
    } rows[] = {
        {"the announced picture, without its query", picture + QStringLiteral("?ixid=9&w=1080"), Png, true, 1},
        {"a value without '?'", picture, Png, false, 0},
        {"a file: address", QStringLiteral("file:///etc/passwd?x=1"), Png, false, 0},
        {"a javascript: address", QStringLiteral("javascript:alert(1)?x"), Png, false, 0},
        {"HTML where the picture should be", picture + QStringLiteral("?x=1"),
         QByteArray("<html><body>") + QByteArray(2000, 'x') + "</body></html>", false, 1},
        {"a JPEG's first bytes, then spaces", picture + QStringLiteral("?x=1"),
         QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100000, ' '), false, 1},
    };
    int n = 0;
    for (const auto& r : rows) {
        Srv.SetHtml(QStringLiteral("/photos/p"), pageWith(r.Value));
        Srv.SetOk(QStringLiteral("/img/photo.jpg"), r.Served, "image/jpeg");
        const int before = Srv.Hits(QStringLiteral("/img/photo.jpg"));
        const QString dest = Dir.path() + QStringLiteral("/Dragged images/photo%1.jpg").arg(++n);
        EXPECT_EQ(GetUnsplashImage(page, dest), r.Result) << r.Case;
        EXPECT_EQ(Srv.Hits(QStringLiteral("/img/photo.jpg")) - before, r.PictureHits) << r.Case;
        EXPECT_EQ(QFile::exists(dest), r.Result) << r.Case;
        if (r.Result) {
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), r.Served) << r.Case;
            // The picture request carries the photo page's address as its Referer.
            EXPECT_EQ(Srv.Requests().last().Header("Referer"), page.toUtf8()) << r.Case;
        }
    }
    EXPECT_FALSE(GetUnsplashImage(Srv.Url(QStringLiteral("/nothing-here")), Dir.path() + QStringLiteral("/x.jpg")))
        << "a page that cannot be read";
    // Host matching ignores case and allows a www prefix. A longer host ending in another domain
    // and a non-web scheme are refused.
    EXPECT_TRUE(IsPhotoPageUrl(QStringLiteral("https://unsplash.com/photos/abc")));
    EXPECT_TRUE(IsPhotoPageUrl(QStringLiteral("http://www.Unsplash.com/photos/abc")));
    EXPECT_FALSE(IsPhotoPageUrl(QStringLiteral("https://unsplash.com.evil.org/photos/abc")));
    EXPECT_FALSE(IsPhotoPageUrl(QStringLiteral("ftp://unsplash.com/photos/abc")));
}

// The links of a dropped page that a public address served may not lead to
// a local address, added to the playlist or tried by the checker; the same
// link typed by the user, or taken from a page of a local address, may.
TEST_F(AddUrlsDialog, APublicPageLeadsToNoLocalAddress)
{
    HostileServer h;
    h.Local.SetOk(QStringLiteral("/pics/a.png"), Png, "image/png");
    // links holds two local-address links to the same picture, as the grid count of 2 below shows.
    const QStringList links = h.LocalUrls(QStringLiteral("/pics/a.png"));
    const QString source = h.Public.Url(QStringLiteral("/page.html"));
    const struct {
        const char* Case;
        bool PageFromPublic;
        int Hits;   // of the local server's picture
    } rows[] = {
        {"a page of a public address", true, 0},
        {"a page of a local address", false, 2},
    };
    for (const auto& r : rows) {
        delete Form.data();
        Grid->Wallpapers()->Clear();
        const int before = h.Local.Hits(QStringLiteral("/pics/a.png"));
        // The last argument marks the page as served from a public address, which decides whether
        // its local links may be fetched.
        Form = TfrmAddUrls::ShowOnPage(Grid.get(), source, QString(), links, r.PageFromPublic);
        Form->btnAdd->click();
        ASSERT_EQ(Grid->Count(), 2) << r.Case;
        ASSERT_TRUE(WaitUntil([&] { return !Grid->GetWallpaper(0)->Downloading && !Grid->GetWallpaper(1)->Downloading; },
                              kEventLimitMs))
            << r.Case;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Grid->GetWallpaper(i)->FailedDownload, r.Hits == 0) << r.Case << ": " << links[i].toStdString();
        // The checker tries them the same way.
        Form->mmoChecker->SetLines(links);
        Form->btnStartDownload->click();
        ASSERT_TRUE(WaitDone()) << r.Case;
        EXPECT_EQ(Form->windowTitle(), QStringLiteral("Done! Failed downloads: %1").arg(r.Hits == 0 ? 2 : 0))
            << r.Case;
        // In the local row each link is fetched once by Add and once by the checker, giving 2 × 2
        // = 4 hits. In the public row there are none.
        EXPECT_EQ(h.Local.Hits(QStringLiteral("/pics/a.png")) - before, 2 * r.Hits) << r.Case;
    }
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("Refused the local address 127.0.0.2 named by a public page")))
        << TestLogText().toStdString();
    // A photo page of a public address whose picture is at the local server.
    for (const QString& link : links) {
        // The photo page names the local picture as its og:image, and the download is refused for
        // both links.
        Srv.SetHtml(QStringLiteral("/photos/inside"),
                    (QStringLiteral("<meta data-react-helmet=\"true\" property=\"og:image\" content=\"") + link +
                     QStringLiteral("?w=1080\"/>")).toUtf8());
        EXPECT_FALSE(GetUnsplashImage(Srv.Url(QStringLiteral("/photos/inside")), Dir.path() + QStringLiteral("/photo.jpg")))
            << link.toStdString();
    }
    // The total stays 4, all from the local page's row.
    EXPECT_EQ(h.Local.Hits(QStringLiteral("/pics/a.png")), 4) << "only the local page's links reached the local server";
    // Typed in the dialog, the local address is fetched.
    delete Form.data();
    Grid->Wallpapers()->Clear();
    Form = TfrmAddUrls::ShowEditor(Grid.get());
    // The same link typed by the user is fetched, unlike one named by a public page.
    Form->mmoURLs->SetLines({links[0]});
    Form->btnAdd->click();
    ASSERT_EQ(Grid->Count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return !Grid->GetWallpaper(0)->Downloading; }, kEventLimitMs));
    EXPECT_FALSE(Grid->GetWallpaper(0)->FailedDownload);
}

TEST_F(AddUrlsDialog, ShownOnADroppedPage)
{
    delete Form.data();
    const QString source = Srv.Url(QStringLiteral("/page"));
    // Opening on a dropped page fills the address, the HTML and the extracted links, and shows
    // every page.
    Form = TfrmAddUrls::ShowOnPage(Grid.get(), source, QStringLiteral("<img src=\"a.png\">"),
                                   {QStringLiteral("a.png")});
    EXPECT_EQ(Form->edtWebsite->Text(), source);
    EXPECT_EQ(Form->mmoHTML->Text(), QStringLiteral("<img src=\"a.png\">"));
    EXPECT_EQ(Form->mmoURLs->Lines(), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->tabLinks);
    for (QWidget* p : {Form->tabWebsite, Form->tabText, Form->tabHtml, Form->tabChecker, Form->tabLinks, Form->tabLog})
        EXPECT_TRUE(Form->PageControl->isTabVisible(Form->PageControl->indexOf(p))) << p->objectName().toStdString();
    // Extracting again resolves the page's links against its address.
    Form->btnHtmlExtract->click();
    // Extracting again resolves "a.png" against the page address, giving the server's /a.png.
    EXPECT_EQ(Form->mmoURLs->Lines(), QStringList{Srv.Url(QStringLiteral("/a.png"))});

    // A huge one-line page: the box holds a bounded part of it.
    delete Form.data();
    // This builds 8 MiB of blanks on a single line.
    const QString huge = QStringLiteral("<p>") + QString(8 * 1024 * 1024, QLatin1Char(' ')) + QStringLiteral("</p>");
    Form = TfrmAddUrls::ShowOnPage(Grid.get(), source, huge, {source});
    // The HTML box holds at most 256 Ki characters, and what it holds is the start of the page.
    EXPECT_LE(Form->mmoHTML->Text().size(), 256 * 1024);
    EXPECT_TRUE(huge.startsWith(Form->mmoHTML->Text()));
}

}  // namespace
