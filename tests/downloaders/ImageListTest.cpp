/*
 * Tests how the image list filters offered picture addresses, reads them from img tags, measures
 * pictures from their bytes, downloads them and names the local files. Each test builds an Engine,
 * feeds addresses or tags through the list's Images member, and checks what was kept, the status
 * of each entry and the lines the recording log received. The download test runs a local HTTP
 * server and waits until the engine is no longer busy before checking the files on disk and the
 * counters. Only size reading calls a free function, ImageSizeFromBytes, with no engine.
 */
#include <gtest/gtest.h>

#include "RecordingSiteLog.h"
#include "cImage.h"
#include "cSiteStripper.h"
#include "support/LocalHttpServer.h"
#include "support/TestSite.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <webp/encode.h>

namespace {

// Bundles a stripper with a recording log and a temporary folder, so each test starts with no
// images and no log lines, and its files vanish with the folder.
struct Engine {
    QTemporaryDir dir;
    RecordingSiteLog log;
    TSiteStripper e;
    explicit Engine(const QString& siteRoot = QStringLiteral("http://www.site.tld"))
    {
        e.SetLog(&log);
        // The project file sits in the temporary folder, and the downloaded files show up under
        // that folder too, as the download test checks.
        e.FileName = dir.filePath(QStringLiteral("Project.SWP"));
        e.SiteRoot = siteRoot;
        // No pause between requests and a five-second limit keep the download test short.
        e.ServerDelay = 0;
        e.TimeoutMs = 5000;
    }
};

}  // namespace

TEST(ImageList, WhichOfferedPicturesAreKept)
{
    // A width and height of -3 stands for "size not given", so such pictures are kept and only
    // filtered after download. A null kept means the address must be dropped with the logged text.
    // 640 x 480 is 307200 pixels and is kept, while 639 x 480 is 306720 pixels and is refused.
    const struct { const char* why; const char* url; int w, h; const char* kept; const char* logged; } cases[] = {
        {"no size: kept, filtered after download", "/a.jpg", -3, -3, "http://www.site.tld/a.jpg", ""},
        {"relative to the page's folder", "b.jpg", -3, -3, "http://www.site.tld/dir/b.jpg", ""},
        {"dots resolved", "../c.jpg", -3, -3, "http://www.site.tld/c.jpg", ""},
        {"the query stays (it may choose the picture)", "d.jpg?x=1", -3, -3, "http://www.site.tld/dir/d.jpg?x=1", ""},
        {"protocol-relative", "//img.site.tld/e.jpg", -3, -3, "http://img.site.tld/e.jpg", ""},
        {"640 x 480 passes 0.307", "/f.jpg", 640, 480, "http://www.site.tld/f.jpg", ""},
        {"639 x 480 is too small", "/g.jpg", 639, 480, nullptr, "Too small (639x480) : "},
        {"2000 x 100 rejected at once", "/h.jpg", 2000, 100, nullptr, "Too small (2000x100) : "},
        {"huge", "/i.jpg", 5000, 4000, nullptr, "Huge image ignored: "},
        {"excluded word", "/thumbs/j.jpg", -3, -3, nullptr, "Image in \"Excluded words\": "},
        {"bad name", "/k|.jpg", -3, -3, nullptr, "Image name contains invalid characters: "},
        {"not http", "ftp://site.tld/l.jpg", -3, -3, nullptr, "Invalid URL start: "},
        {"a file: address", "file:///etc/passwd.jpg", -3, -3, nullptr, "Invalid URL start: "},
        {"duplicate", "/a.jpg", -3, -3, nullptr, "Duplicate URL: "},
    };
    // One engine serves every case, so the last case repeats "/a.jpg" from the first and is
    // refused as a duplicate.
    Engine t;
    for (const auto& c : cases) {
        const int before = t.e.Images.Count();
        // Clearing the log makes Has see only the lines written for this case.
        t.log.Lines.clear();
        t.e.Images.AddImg(QLatin1String(c.url), QString(), c.w, c.h, QStringLiteral("http://www.site.tld/dir/page.html"));
        if (c.kept) {
            ASSERT_EQ(t.e.Images.Count(), before + 1) << c.why;
            EXPECT_EQ(t.e.Images[before].URL, QLatin1String(c.kept)) << c.why;
            EXPECT_EQ(t.e.Images[before].Status, TImgStatus::isNotDown) << c.why;
        } else {
            EXPECT_EQ(t.e.Images.Count(), before) << c.why;
            EXPECT_TRUE(t.log.Has(QLatin1String(c.logged))) << c.why;
        }
    }

    // With the minimum resolution at 0, a 2000 x 100 picture passes the size test and is refused
    // as a banner instead, logged once at the Verb level.
    Engine banner;
    banner.e.MinResolution = 0;
    banner.e.Images.AddImg(QStringLiteral("/wide.jpg"), QString(), 2000, 100, QStringLiteral("http://www.site.tld/"));
    EXPECT_EQ(banner.e.Images.Count(), 0);
    EXPECT_EQ(banner.log.Count(RecordingSiteLog::Verb, QStringLiteral("Baner ignored: ")), 1);

    // Each setting below gets its own engine, so the addresses of one check cannot count as
    // duplicates in another.
    Engine sub;
    sub.e.FollowSubDom = false;
    sub.e.Images.AddImg(QStringLiteral("http://img.site.tld/x.jpg"), QString(), -3, -3, QStringLiteral("http://www.site.tld/"));
    EXPECT_TRUE(sub.log.Has(QStringLiteral("Subdomain image excluded: ")));
    Engine ext;
    ext.e.DownExternalImg = false;
    ext.e.Images.AddImg(QStringLiteral("http://other.tld/x.jpg"), QString(), -3, -3, QStringLiteral("http://www.site.tld/"));
    EXPECT_TRUE(ext.log.Has(QStringLiteral("External image excluded: ")));
    Engine folder;
    folder.e.Restriction = TRestriction::reFolder;
    // With a folder restriction only addresses under RestrictTo are kept: /keep/a.jpg stays and
    // /other/a.jpg is logged and dropped, leaving one entry.
    folder.e.RestrictTo = QStringLiteral("http://www.site.tld/keep/");
    folder.e.Images.AddImg(QStringLiteral("/keep/a.jpg"), QString(), -3, -3, QStringLiteral("http://www.site.tld/"));
    folder.e.Images.AddImg(QStringLiteral("/other/a.jpg"), QString(), -3, -3, QStringLiteral("http://www.site.tld/"));
    EXPECT_EQ(folder.e.Images.Count(), 1);
    EXPECT_TRUE(folder.log.Has(QStringLiteral("File restricted because it is in diff folder: ")));
}

TEST(ImageList, ImgTagsGiveTheirPictureAddress)
{
    // Expected choices: src wins over srcset and data-src, a srcset with only width descriptors
    // gives its widest picture (1200w, though listed second), unquoted and upper-case attributes
    // are read, and a width that is not a number leaves the size at -3.
    const struct { const char* tag; const char* url; int w, h; const char* alt; } cases[] = {
        {"<img src=\"/p.jpg\" width=\"800\" height=\"600\" alt=\"A cat\">", "http://www.site.tld/p.jpg", 800, 600, "A cat"},
        {"<img srcset=\"/big.jpg 2x, /mid.jpg 1x\" src=\"/small.jpg\">", "http://www.site.tld/small.jpg", -3, -3, ""},
        {"<img srcset=\"/w480.jpg 480w, /w1200.jpg 1200w, /w800.jpg 800w\">", "http://www.site.tld/w1200.jpg", -3, -3, ""},
        {"<img data-src=\"/lazy.jpg\" src=\"/real.jpg\">", "http://www.site.tld/real.jpg", -3, -3, ""},
        {"<img width=1024 height=768 src=/unquoted.jpg>", "http://www.site.tld/unquoted.jpg", 1024, 768, ""},
        {"<IMG SRC='/upper.jpg' WIDTH='x'>", "http://www.site.tld/upper.jpg", -3, -3, ""},
    };
    for (const auto& c : cases) {
        // A fresh engine per tag, so each check sees exactly one entry at index 0.
        Engine t;
        t.e.Images.AddImgTag(QLatin1String(c.tag), QStringLiteral("http://www.site.tld/page.html"));
        ASSERT_EQ(t.e.Images.Count(), 1) << c.tag;
        EXPECT_EQ(t.e.Images[0].URL, QLatin1String(c.url)) << c.tag;
        EXPECT_EQ(t.e.Images[0].Width, c.w) << c.tag;
        EXPECT_EQ(t.e.Images[0].Height, c.h) << c.tag;
        EXPECT_EQ(t.e.Images[0].Alt, QLatin1String(c.alt)) << c.tag;
    }
    Engine js;
    // This gif address is dropped and logged as a JS image rather than kept.
    js.e.Images.AddImgTag(QStringLiteral("<img src=\"x.gif\">"), QStringLiteral("http://www.site.tld/"));
    EXPECT_EQ(js.e.Images.Count(), 0);
    EXPECT_TRUE(js.log.Has(QStringLiteral("JS image ignored: ")));
}

namespace {

// Encodes a plain W x H picture in the given format through Qt's image writers, giving the bytes a
// server would send.
QByteArray Encoded(int W, int H, const char* Format)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, Format);
    return out;
}

QByteArray WebP(int W, int H)
{
    // Three bytes per pixel, all set to 90, make a grey RGB picture for libwebp.
    std::vector<uint8_t> rgb(size_t(W) * H * 3, 90);
    uint8_t* out = nullptr;
    // The row stride is W * 3 and quality is 80; libwebp allocates the output and returns its
    // length.
    const size_t n = WebPEncodeRGB(rgb.data(), W, H, W * 3, 80, &out);
    // The bytes are copied into the QByteArray before the libwebp buffer is freed with WebPFree.
    QByteArray b(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return b;
}

}  // namespace

TEST(ImageList, SizesReadFromTheBytes)
{
    QByteArray wide = TestSite::Png(10, 10);
    // IHDR width of 70000: read as 32 bits, then capped at 30000.
    wide[16] = 0; wide[17] = 1; wide[18] = char(0x11); wide[19] = char(0x70);
    // A width or height of -1 means the size could not be read: an address that is not a picture
    // kind such as .php, a PNG cut to 20 bytes, or no bytes. Sizes come from the content, not the
    // name, so a PNG named .jpg and a WebP named .png still measure right.
    const struct { const char* why; QByteArray bytes; const char* name; int w, h; } cases[] = {
        {"jpeg", TestSite::Jpeg(640, 480), "a.jpg", 640, 480},
        {"png", TestSite::Png(321, 123), "a.png", 321, 123},
        {"gif", TestSite::Gif(700, 500), "a.GIF", 700, 500},
        {"bmp", TestSite::Bmp(800, 600), "a.bmp", 800, 600},
        {"png wider than 65535", wide, "w.png", 30000, 10},
        {"a png named .jpg", TestSite::Png(300, 200), "p.jpg", 300, 200},
        // Every kind the loader shows, whichever picture name it has.
        {"webp", WebP(800, 600), "a.webp", 800, 600},
        {"tiff", Encoded(800, 600, "TIFF"), "a.tif", 800, 600},
        {"tiff named .tiff", Encoded(640, 480, "TIFF"), "a.TIFF", 640, 480},
        {"a webp named .png", WebP(321, 123), "w.png", 321, 123},
        {"a jpeg named .gif", TestSite::Jpeg(640, 480), "j.gif", 640, 480},
        {"script address", TestSite::Jpeg(640, 480), "s.php", -1, -1},
        {"cut png", TestSite::Png(300, 200).left(20), "c.png", -1, -1},
        {"empty", QByteArray(), "e.jpg", -1, -1},
    };
    for (const auto& c : cases) {
        // Both start at 0 so each case shows that the function wrote its own result, -1 included.
        int w = 0, h = 0;
        ImageSizeFromBytes(c.bytes, QLatin1String(c.name), w, h);
        EXPECT_EQ(w, c.w) << c.why;
        EXPECT_EQ(h, c.h) << c.why;
    }
}

TEST(ImageList, DownloadSavesFiltersAndSkips)
{
    LocalHttpServer srv;
    TestSite site(srv);
    // Three pictures are served: one of 800 x 600, one of 100 x 100 that is too small, and one at
    // a .php address; missing.jpg is never registered.
    site.Picture(QStringLiteral("/d/ok.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    site.Picture(QStringLiteral("/d/tiny.png"), TestSite::Png(100, 100), "image/png");
    site.Picture(QStringLiteral("/d/script.php"), TestSite::Jpeg(800, 600), "image/jpeg");
    Engine t(srv.BaseUrl());
    int fired = 0;
    // Counts the callback, which the checks below show fires only for the one picture that is
    // saved.
    t.e.OnDownloadImg = [&](TImgTag& img, const QString& speed) {
        ++fired;
        EXPECT_TRUE(speed.startsWith(QStringLiteral("Speed "))) << img.URL.toStdString();
    };
    const QString page = srv.Url(QStringLiteral("/d/page.html"));
    for (const char* name : {"ok.jpg", "tiny.png", "script.php", "missing.jpg"})
        t.e.Images.AddImg(QLatin1String(name), QString(), -3, -3, page);
    // All four addresses are kept at offer time because none has a size yet.
    ASSERT_EQ(t.e.Images.Count(), 4);
    t.e.DownloadImages(false);
    // Downloads finish asynchronously, so the checks wait until Busy turns false or the event
    // limit runs out.
    ASSERT_TRUE(WaitUntil([&] { return !t.e.Busy(); }, kEventLimitMs));

    // Files land in a folder named after the host without its port, then the address's folder.
    const QString folder = t.dir.filePath(QStringLiteral("127.0.0.1/d/"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("ok.jpg")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("tiny.png")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("script.php")));
    // Statuses follow the four outcomes: ok.jpg saved, tiny.png too small, script.php unmeasurable
    // and so invalid, missing.jpg failed; the counters add up to 1 saved, 2 filtered, 1 failed.
    EXPECT_EQ(t.e.Images[0].Status, TImgStatus::isDownloaded);
    EXPECT_EQ(t.e.Images[0].AsCSV().Text(), t.e.Images[0].URL + QStringLiteral(",  800x600,  \u2193"));
    EXPECT_EQ(t.e.Images[1].Status, TImgStatus::isResTooSmall);
    EXPECT_EQ(t.e.Images[2].Status, TImgStatus::isInvalid);
    EXPECT_TRUE(t.log.Has(QStringLiteral("Cannot determine image resolution for: ")));
    EXPECT_EQ(t.e.Images[3].Status, TImgStatus::isDownFailed);
    EXPECT_EQ(t.e.TotalDown, 1);
    EXPECT_EQ(t.e.FilteredImages, 2);
    EXPECT_EQ(t.e.FailedDown, 1);
    EXPECT_EQ(fired, 1);

    // An existing file is skipped without a request.
    const int hits = srv.Hits(QStringLiteral("/d/ok.jpg"));
    // Clearing the downloaded state zeroes TotalDown but leaves ok.jpg on disk for the next check.
    t.e.Images.ResetDownloaded();
    EXPECT_EQ(t.e.TotalDown, 0);
    // PrepareDownload returns false when the local file already exists, puts the entry back to
    // isNotDown and sends no request, so the hit count stays the same.
    EXPECT_FALSE(t.e.Images[0].PrepareDownload());
    EXPECT_EQ(t.e.Images[0].Status, TImgStatus::isNotDown);
    EXPECT_EQ(srv.Hits(QStringLiteral("/d/ok.jpg")), hits);

    // Flat names carry the folders; a count and the listings.
    t.e.SaveInSubFolder = false;
    t.e.AddCountFile = true;
    const QString flat = QFileInfo(t.e.Images[0].LocalFileName()).fileName();
    // The host as its folder is named (without the port), the folder, the name.
    EXPECT_EQ(flat, QStringLiteral("127.0.0.1 d - ok 0001.jpg"));
    // Each listing starts with a heading line ended by CRLF; the failed list holds only
    // missing.jpg's address.
    EXPECT_TRUE(t.e.Images.GetFilteredImages(false).startsWith(QStringLiteral("FILTERED IMAGES:\r\n")));
    EXPECT_EQ(t.e.Images.GetFailedImages(false), QStringLiteral("IMAGES FAILED TO DOWNLOAD:\r\n") + t.e.Images[3].URL + QStringLiteral("\r\n"));
    EXPECT_EQ(t.e.Images.AsTSL().first(), t.e.Images[3].URL);
}

TEST(ImageList, LocalNamesDecodeEachPartOnce)
{
    // One engine for all cases; each adds a new address and checks the last entry, and no address
    // repeats.
    Engine t;
    // Each path part is percent-decoded only once, so %2541 becomes %41. An escape that is not
    // valid UTF-8 stays as written, and an escaped slash stays inside its own name rather than
    // making a new folder.
    const struct { const char* what; bool sub; const char* path; const char* local; } cases[] = {
        {"flat: a folder decoded once", false, "/g/%2541/x.jpg", "g %41 - x.jpg"},
        {"flat: the name decoded once", false, "/g/p/%2541.jpg", "g p - %41.jpg"},
        {"flat: UTF-8 decoded", false, "/g/%C3%A9/%C3%A9.jpg", "g \u00e9 - \u00e9.jpg"},
        {"flat: not UTF-8, kept as written", false, "/g/%FF/%FF.jpg", "g %FF - %FF.jpg"},
        {"flat: another such escape, another name", false, "/g/%FE/%FE.jpg", "g %FE - %FE.jpg"},
        {"flat: an escaped slash stays in the name", false, "/g/p/..%2F..%2Fx.jpg", "g p - ..%2F..%2Fx.jpg"},
        {"folders: decoded once", true, "/g/%2541/%2541.jpg", "www.site.tld/g/%41/%41.jpg"},
        {"folders: not UTF-8, kept as written", true, "/g/%FF/%FE.jpg", "www.site.tld/g/%FF/%FE.jpg"},
        {"folders: an escaped slash stays in its folder", true, "/..%2F..%2Fg/x.jpg", "www.site.tld/..%2F..%2Fg/x.jpg"},
    };
    for (const auto& c : cases) {
        t.e.SaveInSubFolder = c.sub;
        t.e.Images.AddImg(QStringLiteral("http://www.site.tld") + QLatin1String(c.path), QString(), -3, -3,
                          QStringLiteral("http://www.site.tld/index.html"));
        // The expected path is the cleaned output folder plus the local part, written in UTF-8 so
        // that é compares as one character.
        const QString want = QDir::cleanPath(t.e.OutputFolder()) + QLatin1Char('/') + QString::fromUtf8(c.local);
        EXPECT_EQ(t.e.Images[t.e.Images.Count() - 1].LocalFileName(), want) << c.what;
    }
}
