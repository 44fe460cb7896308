/*
 * Tests the HTTP download helpers against a local server whose routes are set again for each test.
 * It covers status and transport errors as text, saving to files, the picture check that deletes
 * rejected downloads, charset decoding, hostile answers under a deadline, and the byte caps. Log
 * messages go to the one application-data core that TestAppData makes on first use in temporary
 * user folders. SetUp clears its RAM log before each test, so log searches see only that test's
 * lines.
 */
#include <gtest/gtest.h>

#include "QuillCore/AppData.h"
#include "QuillCore/Download.h"
#include "support/HostileServer.h"
#include "support/TimeLimit.h"
#include "support/LocalHttpServer.h"
#include "support/TempUserDirs.h"
#include "support/TestSite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// One application-data core per test process, its folders in a temporary home.
TAppDataCore* TestAppData()
{
    // The temporary user folders are static, so they are set up before Create works out the data
    // folder and outlive every test. Checking the global AppData keeps Create to one call per
    // process.
    static TempUserDirs dirs;
    if (!AppData)
        AppData = TAppDataCore::Create(QStringLiteral("VeloraDownloadTests"), QString(), true);
    return AppData;
}

QString LogText()
{
    return TestAppData()->RamLog->GetAsText();
}

// Puts the signature bytes at the start of a body of the given size filled with one byte. Only the
// size or content checks can then reject it.
QByteArray FakeJpeg(int size)
{
    QByteArray b(size, '\x5a');
    b[0] = '\xff';
    b[1] = '\xd8';
    b[2] = '\xff';
    return b;
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        // Routes used by the tests: a 30000-byte picture, an empty OK answer, an HTML page under a
        // .jpg path, and a 301 redirect to the picture.
        srv.SetOk(QStringLiteral("/pic.jpg"), TestSite::Jpeg(320, 240, 30000), "image/jpeg");
        srv.SetOk(QStringLiteral("/empty"), QByteArray());
        srv.SetHtml(QStringLiteral("/page.jpg"), Html300());
        srv.SetRedirect(QStringLiteral("/moved.jpg"), QStringLiteral("/pic.jpg"), 301);
    }

    static QByteArray Html300()
    {
        QByteArray h = "<!DOCTYPE html><html><head><title>Not here</title></head><body><p>";
        // The padding makes the page exactly 300 bytes; 18 is the length of the closing
        // "</p></body></html>" appended next.
        h += QByteArray(300 - h.size() - 18, 'x');
        h += "</p></body></html>";
        EXPECT_EQ(h.size(), 300);
        return h;
    }

    // Both folder levels are missing at first, so the download helpers must create them.
    QString Target(const QString& name) const { return tmp.path() + QStringLiteral("/sub/dir/") + name; }

    LocalHttpServer srv;
    QTemporaryDir tmp;
};

} // namespace

TEST_F(Download, ToStreamReportsStatusAndTransportErrorsWithTheSuiteTexts)
{
    QString err;
    // The 301 is followed, so the full 30000-byte picture arrives with no error text.
    const std::optional<QByteArray> ok = DownloadToStream(srv.Url(QStringLiteral("/moved.jpg")), err);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(ok->size(), 30000);

    EXPECT_FALSE(DownloadToStream(srv.Url(QStringLiteral("/missing.jpg")), err).has_value());
    EXPECT_EQ(err, QStringLiteral("HTTP error 404: Not Found"));

    // A 201 is an error too. The text uses the standard reason phrase, not the "made" the server
    // sent.
    srv.SetStatus(QStringLiteral("/created"), 201, "made");
    EXPECT_FALSE(DownloadToStream(srv.Url(QStringLiteral("/created")), err).has_value());
    EXPECT_EQ(err, QStringLiteral("HTTP error 201: Created"));

    // A file URL fails at the transport level and gets the "Download error: " prefix instead of an
    // HTTP status.
    EXPECT_FALSE(DownloadToStream(QStringLiteral("file:///etc/passwd"), err).has_value());
    EXPECT_TRUE(err.startsWith(QStringLiteral("Download error: "))) << err.toStdString();

    // Options and headers reach the request.
    RHttpOptions opt;
    EXPECT_EQ(opt.MaxRedirects, 10);
    EXPECT_EQ(opt.ResponseTimeout, 60000);
    EXPECT_EQ(opt.ConnectionTimeout, 60000);
    EXPECT_TRUE(opt.HandleRedirects);
    EXPECT_FALSE(opt.AllowCookies);
    opt.UserAgent = QStringLiteral("UA/2");
    // With redirects off, the 301 becomes the error. The last request shows that the custom user
    // agent and the extra header were sent.
    opt.HandleRedirects = false;
    EXPECT_FALSE(DownloadToStream(srv.Url(QStringLiteral("/moved.jpg")), err, {{QStringLiteral("X-Key"), QStringLiteral("v")}}, opt));
    EXPECT_EQ(err, QStringLiteral("HTTP error 301: Moved Permanently"));
    EXPECT_EQ(srv.Requests().last().Header("User-Agent"), QByteArray("UA/2"));
    EXPECT_EQ(srv.Requests().last().Header("X-Key"), QByteArray("v"));
}

TEST_F(Download, ToFileSavesReplacesAndRefusesEmptyAnswers)
{
    QString err;
    const QString file = Target(QStringLiteral("pic.jpg"));
    // The missing folders are created and the 30000 bytes saved. The next download to the same
    // path replaces the file with 700 bytes.
    DownloadToFile(srv.Url(QStringLiteral("/pic.jpg")), file, err);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(QFileInfo(file).size(), 30000);

    srv.SetOk(QStringLiteral("/pic.jpg"), FakeJpeg(700));
    DownloadToFile(srv.Url(QStringLiteral("/pic.jpg")), file, err);
    EXPECT_EQ(QFileInfo(file).size(), 700);

    const QString none = Target(QStringLiteral("empty.jpg"));
    // An empty 200 answer counts as an error, and no file is created.
    DownloadToFile(srv.Url(QStringLiteral("/empty")), none, err);
    EXPECT_EQ(err, QStringLiteral("HTTP 200 OK, but content is empty!"));
    EXPECT_FALSE(QFileInfo::exists(none));

    // A 404 leaves an older file alone.
    DownloadToFile(srv.Url(QStringLiteral("/gone.jpg")), file, err);
    EXPECT_EQ(err, QStringLiteral("HTTP error 404: Not Found"));
    EXPECT_EQ(QFileInfo(file).size(), 700);

    // A folder in the way of the file.
    const QString blocked = Target(QStringLiteral("blocked"));
    QDir().mkpath(blocked);
    // With a folder at the target path, the error text gives the path, then " - ", then the
    // reason.
    DownloadToFile(srv.Url(QStringLiteral("/pic.jpg")), blocked, err);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Download succeeded, but file save failed: ") + blocked + QStringLiteral(" - ")))
        << err.toStdString();
}

TEST_F(Download, ImageFileAcceptsPicturesAndDeletesRejectedDownloads)
{
    qint64 size = 0;
    const QString pic = Target(QStringLiteral("a.jpg"));
    // size receives the number of bytes downloaded, also when the file is rejected afterwards.
    EXPECT_TRUE(DownloadImageFile(srv.Url(QStringLiteral("/pic.jpg")), pic, size));
    EXPECT_EQ(size, 30000);
    EXPECT_EQ(QFileInfo(pic).size(), 30000);

    // 300-byte HTML page where a picture was expected.
    const QString page = Target(QStringLiteral("b.jpg"));
    // The 300-byte page is both too small and HTML. Both reasons are logged, size still reports
    // 300, and the file is deleted.
    EXPECT_FALSE(DownloadImageFile(srv.Url(QStringLiteral("/page.jpg")), page, size));
    EXPECT_EQ(size, 300);
    EXPECT_FALSE(QFileInfo::exists(page));
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("File rejected because it is too small: ") + srv.Url(QStringLiteral("/page.jpg"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Received HTML file from server instead of image file: ")
                             + srv.Url(QStringLiteral("/page.jpg"))));

    // Larger HTML pages (but below 25600 bytes) are caught by their markers alone.
    const struct { const char* body; bool html; } pages[] = {
        {"<HTML><BODY>", true}, {"<meta name=\"x\">", true}, {"<!doctype html>", true},
        {"<html> only, no body tag", false}, {"plain bytes", false},
    };
    // Each body is a real 2000-byte picture with only the bytes from offset 100 overwritten.
    // Markers in either case reject it, but "<html>" with no body tag, or plain bytes, do not.
    for (const auto& p : pages) {
        // The markers inside a comment segment of a real picture.
        QByteArray body = TestSite::Jpeg(16, 16, 2000);
        body.replace(100, qstrlen(p.body), p.body);
        srv.SetOk(QStringLiteral("/p.jpg"), body);
        const QString f = Target(QStringLiteral("p.jpg"));
        EXPECT_EQ(DownloadImageFile(srv.Url(QStringLiteral("/p.jpg")), f, size), !p.html) << p.body;
        EXPECT_EQ(QFileInfo::exists(f), !p.html) << p.body;
        EXPECT_EQ(size, 2000);
    }

    // Too small but no HTML.
    srv.SetOk(QStringLiteral("/tiny.jpg"), FakeJpeg(499));
    // 499 bytes is refused as too small even with no HTML, while the 2000-byte pictures above
    // passed.
    EXPECT_FALSE(DownloadImageFile(srv.Url(QStringLiteral("/tiny.jpg")), Target(QStringLiteral("t.jpg")), size));
    EXPECT_EQ(size, 499);
    EXPECT_FALSE(QFileInfo::exists(Target(QStringLiteral("t.jpg"))));

    // Empty and missing answers: nothing on disk, size -1, a warning.
    for (const char* path : {"/empty", "/missing.jpg"}) {
        const QString f = Target(QStringLiteral("e.jpg"));
        EXPECT_FALSE(DownloadImageFile(srv.Url(QLatin1String(path)), f, size));
        // -1 means no body arrived, unlike the rejected files above, where size gave the bytes
        // received.
        EXPECT_EQ(size, -1);
        EXPECT_FALSE(QFileInfo::exists(f));
        EXPECT_TRUE(LogText().contains(QStringLiteral("Failed to download: ") + srv.Url(QLatin1String(path))));
    }
}

TEST_F(Download, StringsAreDecodedByTheirCharset)
{
    // The charset in Content-Type decides the decoding: ISO-8859-1 and UTF-8 bytes both give
    // "café". The answer with no charset is read as UTF-8.
    srv.SetOk(QStringLiteral("/latin"), "caf\xe9", "text/plain; charset=ISO-8859-1");
    srv.SetOk(QStringLiteral("/utf8"), "caf\xc3\xa9", "text/plain");
    QString err, content;
    EXPECT_TRUE(HttpGetString(srv.Url(QStringLiteral("/latin")), err, {}, content));
    EXPECT_EQ(content, QStringLiteral("café"));
    EXPECT_EQ(DownloadToString(srv.Url(QStringLiteral("/utf8"))), QStringLiteral("café"));
    // On failure the content is left empty, and DownloadToString gives an empty string.
    EXPECT_FALSE(HttpGetString(srv.Url(QStringLiteral("/nope")), err, {}, content));
    EXPECT_EQ(err, QStringLiteral("HTTP error 404: Not Found"));
    EXPECT_TRUE(content.isEmpty());
    EXPECT_TRUE(DownloadToString(srv.Url(QStringLiteral("/nope"))).isEmpty());
}

TEST_F(Download, PictureDownloadsOfHostileAnswersEndInTimeAndLeaveNoFile)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    HostileServer h;
    // Each download gets a 3 s default deadline, and each case must end within 4.5 s, leaving a
    // margin. It is set back to 0 at the end so the other tests do not run under it.
    SetHttpDefaultDeadlineMs(3000);
    for (const HostileServer::Case& c : HostileServer::Cases()) {
        const QString folder = tmp.path() + QStringLiteral("/hostile");
        qint64 size = 0;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(DownloadImageFile(h.Url(c), folder + QStringLiteral("/p.jpg"), size)) << c.Name;
        EXPECT_LT(clock.elapsed(), 4500) << c.Name;
        EXPECT_LE(size, MaxPictureDownloadSize) << c.Name;
        // Hidden files are listed too, so a part-written file with a hidden name left by a refused
        // download would fail this.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList()) << c.Name;
        // The answer held in memory is capped too.
        QString err;
        // The same hostile answers kept in memory must fail as well. Redirect cases give the
        // refusal text.
        EXPECT_FALSE(DownloadToStream(h.Url(c), err).has_value()) << c.Name;
        if (c.Redirect) {
            EXPECT_TRUE(err.contains(QStringLiteral("Refused a redirect from a public address"))) << c.Name;
        }
    }
    // The local server got no requests, so every redirect towards it was refused before
    // connecting.
    EXPECT_EQ(h.Local.Requests().size(), 0);
    // The spaces were refused by their first bytes, not read to the end.
    EXPECT_TRUE(LogText().contains(QStringLiteral("The answer is no picture (refused after 25600 bytes): ") +
                                   h.Public.Url(QStringLiteral("/spaces.jpg"))))
        << LogText().toStdString();
    SetHttpDefaultDeadlineMs(0);
}

// What is no picture is not kept, however it starts: the header must give a
// size and the picture must decode; the log says why, and nothing is left.
TEST_F(Download, ImageFileKeepsOnlyWhatPassesThePictureCheck)
{
    // NoLength sends no Content-Length, so the answer cannot be refused up front by a declared
    // size.
    LocalHttpServer::Response spaces;   // a JPEG signature, then megabytes of spaces
    spaces.Body = QByteArray("\xFF\xD8\xFF\xE0", 4);
    spaces.FillBytes = 3 * 1024 * 1024;
    spaces.Fill = ' ';
    spaces.NoLength = true;
    srv.Set(QStringLiteral("/sig-spaces.jpg"), spaces);
    const QByteArray jpeg = TestSite::Jpeg(640, 480, 40000);
    // The picture's header up to the marker searched for, then spaces. It declares a size, but the
    // end of the picture is not in the file.
    srv.SetOk(QStringLiteral("/header-only.jpg"), jpeg.left(jpeg.indexOf("\xFF\xDA")) + QByteArray(20000, ' '));
    QByteArray png = TestSite::Png(64, 48);
    // The 40 bytes after the IDAT tag are overwritten and zero bytes appended. The header stays
    // readable, but the picture data does not decode.
    png.replace(png.indexOf("IDAT") + 4, 40, QByteArray(40, '\x55'));
    srv.SetOk(QStringLiteral("/garbled.png"), png + QByteArray(600, '\0'));
    const struct { const char* path; const char* why; } cases[] = {
        {"/sig-spaces.jpg", "no picture size in its header"},
        {"/header-only.jpg", "the picture's end is not in the file"},
        {"/garbled.png", "the picture does not decode"},
    };
    for (const auto& c : cases) {
        const QString folder = tmp.path() + QStringLiteral("/check");
        const QString url = srv.Url(QLatin1String(c.path));
        qint64 size = 0;
        EXPECT_FALSE(DownloadImageFile(url, folder + QStringLiteral("/p.jpg"), size)) << c.path;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList()) << c.path;
        EXPECT_TRUE(LogText().contains(QStringLiteral("The answer is no picture (") + QLatin1String(c.why) +
                                       QStringLiteral("): ") + url))
            << c.path << "\n" << LogText().toStdString();
    }
}

// Each cap holds at its byte: a body of exactly the cap is kept, one byte
// more is refused, with or without a declared length. The suite's caps are
// the ones the downloads use.
TEST_F(Download, PictureAndMemoryCapsHoldAtTheirByte)
{
    // 160 MiB for picture files and 64 MiB for answers held in memory. The option default and the
    // memory cap must match these constants.
    EXPECT_EQ(MaxPictureDownloadSize, Q_INT64_C(160) * 1024 * 1024);
    EXPECT_EQ(RHttpOptions().MaxFileSize, MaxPictureDownloadSize);
    EXPECT_EQ(MaxDownloadSize, Q_INT64_C(64) * 1024 * 1024);
    EXPECT_EQ(HttpMaxMemoryBody, MaxDownloadSize);

    const QByteArray pic = TestSite::Jpeg(320, 240, 50000);
    ASSERT_EQ(pic.size(), 50000);
    for (const bool declared : {true, false}) {
        LocalHttpServer::Response r;
        r.Body = pic;
        r.NoLength = !declared;
        srv.Set(QStringLiteral("/cap.jpg"), r);
        // With cap 50000 the 50000-byte picture is kept, and with 49999 it is refused and deleted,
        // with or without a declared length.
        for (const qint64 cap : {qint64(50000), qint64(49999)}) {
            RHttpOptions o;
            o.MaxFileSize = cap;
            const QString target = Target(QStringLiteral("cap.jpg"));
            QFile::remove(target);
            qint64 size = 0;
            EXPECT_EQ(DownloadImageFile(srv.Url(QStringLiteral("/cap.jpg")), target, size, o), cap == 50000)
                << "declared " << declared << ", cap " << cap;
            EXPECT_EQ(QFileInfo::exists(target), cap == 50000) << "declared " << declared << ", cap " << cap;
        }
    }

    // Answers held in memory: 64 MiB at most, whatever the request asks.
    for (const qint64 extra : {0, 1}) {
        for (const bool declared : {true, false}) {
            LocalHttpServer::Response big;
            // A body made only of fill bytes. Extra 0 is exactly the memory cap and fits, extra 1
            // goes one byte over.
            big.FillBytes = HttpMaxMemoryBody + extra;
            big.NoLength = !declared;
            srv.Set(QStringLiteral("/big"), big);
            const bool fits = extra == 0;
            const std::string row = "extra " + std::to_string(extra) + ", declared " + std::to_string(declared);
            QString err;
            const std::optional<QByteArray> body = DownloadToStream(srv.Url(QStringLiteral("/big")), err);
            EXPECT_EQ(body.has_value(), fits) << row << " " << err.toStdString();
            if (body) EXPECT_EQ(body->size(), HttpMaxMemoryBody) << row;
            // Neither 0 nor 256 MiB changes the cap. A refused answer has an empty body and an
            // error giving the cap in bytes.
            for (const qint64 asked : {qint64(0), qint64(256) * 1024 * 1024}) {
                HttpRequest req;
                req.Url = srv.Url(QStringLiteral("/big"));
                req.MaxBodySize = asked;
                const HttpResponse a = HttpGet(req);
                EXPECT_EQ(a.Error.isEmpty(), fits) << row << ", asked " << asked;
                EXPECT_EQ(a.Body.size(), fits ? HttpMaxMemoryBody : 0) << row << ", asked " << asked;
                if (!fits) EXPECT_EQ(a.Error, QStringLiteral("The answer is larger than %1 bytes").arg(HttpMaxMemoryBody));
            }
        }
    }
}
