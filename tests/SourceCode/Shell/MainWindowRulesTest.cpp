// The rules behind the main window's drop, categories menu and memory
// sentence, and the playlist settings page's cache estimate, without windows.
#include <gtest/gtest.h>

#include "FormSettingsPlst.h"
#include "ImageLinks.h"
#include "MainDrop.h"
#include "MemUsage.h"
#include "QuillCore/IO.h"
#include "uCategories.h"
#include "Platform/PartFiles.h"
#include "support/DecodeHold.h"
#include "support/TestAppData.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <thread>

namespace {

QByteArray Bytes(std::initializer_list<int> Head, int Size = 16)
{
    QByteArray b(Size, '\0');
    int i = 0;
    for (int v : Head) b[i++] = char(v);
    return b;
}

TEST(DraggedPictures, KindFromTheFirstBytes)
{
    const struct {
        const char* Case;
        QByteArray Data;
        const char* Ext;
    } rows[] = {
        {"JPEG", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), ".jpg"},
        {"PNG", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A}), ".png"},
        {"GIF", QByteArray("GIF89a......"), ".gif"},
        {"BMP", QByteArray("BM..........xx"), ".bmp"},
        {"WebP", QByteArray("RIFF1234WEBPVP8 "), ".webp"},
        {"a RIFF that is no WebP", QByteArray("RIFF1234WAVEfmt "), ""},
        {"JPEG head below 12 bytes", Bytes({0xFF, 0xD8, 0xFF}, 11), ""},
        {"a web page", QByteArray("<!doctype html><html>"), ""},
        {"PNG without its high byte", QByteArray("xPNG\r\n........"), ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DraggedPictureExt(r.Data), QString::fromLatin1(r.Ext)) << r.Case;
}

TEST(DraggedPictures, NameIsOneSafeFileInsideTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Dragged images/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString longName(300, QLatin1Char('n'));
    const QString longEmoji = QString(140, QChar(0x00E9)) + QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        const char* Case;
        QString Domain, Name, Ext;
        QString Expected;  // empty: only the safety rules are checked
    } rows[] = {
        {"plain", "example.com", "sunset", ".jpg", "example.com-sunset.jpg"},
        {"climbing up", "127.0.0.1", "../..", ".jpg", "127.0.0.1-.._...jpg"},
        {"a folder separator", "a.com", "x/y", ".png", "a.com-x_y.png"},
        {"control characters and DEL", "a.com", QStringLiteral("p\x01q\x7Fr\nq"), ".gif", "a.com-p_q_r_q.gif"},
        {"hidden by a leading dot", ".hidden.com", "x", ".jpg", "_hidden.com-x.jpg"},
        {"a 300-byte segment", "a.com", longName, ".png", ""},
        {"multi-byte characters cut whole", "a.com", longEmoji + longEmoji, ".webp", ""},
    };
    for (const auto& r : rows) {
        const QString path = DraggedImagePath(folder, r.Domain, r.Name, r.Ext);
        ASSERT_FALSE(path.isEmpty()) << r.Case;
        const QFileInfo fi(path);
        EXPECT_EQ(fi.absolutePath() + QLatin1Char('/'), QDir::cleanPath(folder) + QLatin1Char('/')) << r.Case;
        EXPECT_LE(fi.fileName().toUtf8().size(), 255) << r.Case;
        EXPECT_TRUE(fi.fileName().endsWith(r.Ext)) << r.Case;
        EXPECT_EQ(fi.fileName().toUtf8(), QString::fromUtf8(fi.fileName().toUtf8()).toUtf8()) << r.Case << " whole characters";
        if (!r.Expected.isEmpty()) EXPECT_EQ(fi.fileName(), r.Expected) << r.Case;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << r.Case << ": " << path.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Dragged images")})
        << "nothing lands beside the folder";
}

TEST(DraggedPictures, DomainAndNameOfTheLink)
{
    const struct {
        const char* Url;
        const char* Domain;
        const char* Name;
    } rows[] = {
        {"http://127.0.0.1:8080/pics/a.png", "127.0.0.1", "a.png"},           // an IP address stays whole
        {"https://www.images.example.com/x/sun.jpg?w=2", "example.com", "sun.jpg"},
        {"http://host.example.org/..%2F..", "example.org", "../.."},           // escapes decoded, then made safe
        {"http://a.com/dir/", "a.com", "dir"},
        // the user part and the keys never make the name; the host does
        {"http://pl:PWP1@host.example:8801/pics/plA.jpg?token=TOKP1&api_key=KEYP1", "host.example", "plA.jpg"},
        {"https://ghp_TOKEN123@img.example/p/pic.jpg", "img.example", "pic.jpg"},
        {"https://img.example/p;jsessionid=SESS9", "img.example", "p"},                 // a segment's parameters
        {"https://img.example/d;sid=S9/pic.jpg;v=2?k=1#f/g", "img.example", "pic.jpg"}, // in each segment, with a query and a fragment
    };
    for (const auto& r : rows) {
        EXPECT_EQ(DraggedDomain(QString::fromLatin1(r.Url)), QString::fromLatin1(r.Domain)) << r.Url;
        EXPECT_EQ(DraggedLinkName(QString::fromLatin1(r.Url)), QString::fromLatin1(r.Name)) << r.Url;
    }
}

// A dropped picture's bytes wait in a part file of "Dragged images" while
// they decode: a start-up clean-up of the folder then (this instance's or
// another's) leaves that file, and the picture comes out whole.
TEST(DraggedPictures, TheCleanUpLeavesTheDecodingPartFile)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Dragged images/");
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&b, "PNG"));
    }
    DecodeHold hold;
    QImage decoded;
    std::thread worker([&] { decoded = DecodeDropped(png, folder); });
    const bool held = hold.WaitHeld();
    const auto parts = [&] {
        return QDir(folder).entryList({QStringLiteral(".part-*")}, QDir::Files | QDir::Hidden).size();
    };
    const qsizetype before = parts();
    RemoveLeftPartFiles(folder, true);
    const qsizetype after = parts();
    hold.Release();
    worker.join();
    ASSERT_TRUE(held) << "no decode of the dropped bytes started";
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1) << "the clean-up removed the part file being decoded";
    EXPECT_EQ(decoded.size(), QSize(64, 48));
    EXPECT_EQ(parts(), 0) << "the part file goes once decoded";
}

TEST(ImageLinks, LinksToPicturesThenImageSources)
{
    const QString html = QStringLiteral(
        "<html><a href=\"big/one.JPG\">1</a> <a href='page.html'>p</a> <A HREF=\"two.webp\">2</a>"
        "<img src=\"thumb.png?w=100\"> <IMG alt=x src='logo.gif'> <img src=\"\"> <img >");
    EXPECT_EQ(ExtractImageUrlsFromHtml(html),
              (QStringList{"big/one.JPG", "two.webp", "thumb.png?w=100", "logo.gif"}));
    // A tag whose ">" comes fewer than seven characters after its start is passed over.
    EXPECT_EQ(ExtractImageTags(QStringLiteral("<img >")), QStringList());
}

TEST(MemoryText, PercentOfPhysicalMemoryTwoDecimalsNoTrailingZeros)
{
    const qint64 GiB = qint64(1) << 30;
    const struct {
        const char* Case;
        qint64 Resident, Total;
        const char* Percent;
    } rows[] = {
        {"an eighth", GiB, 8 * GiB, "12.5"},
        {"a third", 1, 3, "33.33"},
        {"a quarter", GiB / 4, GiB, "25"},
        {"rounded up", 2, 300, "0.67"},
        {"no figures", -1, -1, "0"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MemUsageText(r.Resident, r.Total),
                  QStringLiteral("Right now Velora uses less than %1% of your computer memory. When minimized it takes "
                                 "even less.")
                      .arg(QString::fromLatin1(r.Percent)))
            << r.Case;
}

TEST(PlaylistSettingsPage, CacheEstimate)
{
    const struct {
        int W, H, Margin, Count;
        const char* Text;
    } rows[] = {
        {192, 128, 5, 0, "~0 KB"},      // the cache off
        {192, 128, 5, 200, "~16 MB"},   // the design values with the playlist window's margins (16.38)
        {192, 128, 2, 200, "~18 MB"},   // thinner margins: 17.79 rounds up
        {16, 16, 2, 1, "~0.6 KB"},      // one small cell: one decimal
        {16, 16, 2, 2, "~1.1 KB"},
        {16, 16, 8, 256, "~1 KB"},      // margins wider than the cell: one pixel each
        {192, 18, 5, 2000, "~11 MB"},   // one item per row
    };
    for (const auto& r : rows)
        EXPECT_EQ(TfrmSettingsPlst::CacheEstimateText(r.W, r.H, r.Margin, r.Count), QString::fromLatin1(r.Text))
            << r.W << "x" << r.H << " x" << r.Count;
}

class CategoriesMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        ASSERT_TRUE(Dir.isValid());
    }
    // A folder path of exactly Length characters under the temporary folder.
    QString PathOfLength(int Length) const
    {
        QString p = Dir.path();
        while (p.size() < Length) {
            const int left = Length - int(p.size()) - 1;
            p += QLatin1Char('/') + QString(std::min(left, 200), QLatin1Char('c'));
        }
        return p;
    }
    QTemporaryDir Dir;
    QMenu Menu;
    QStringList Clicked;
};

TEST_F(CategoriesMenu, FolderChecksLogAndLeaveTheMenuEmpty)
{
    const QString lengthWarning = QStringLiteral("CATEGORIES path is longer than 4096 characters!");
    const struct {
        const char* Case;
        QString Folder, Problem;
        const char* Logged;  // empty: no length warning and the entries are added
    } rows[] = {
        {"empty", QString(), QString(), "CATEGORIES path is empty!"},
        {"MAXDIRPATH characters", PathOfLength(MAXDIRPATH), QString(), "CATEGORIES path is longer than 4096 characters!"},
        {"the path editor's problem", Dir.path() + "/x", "Invalid characters in path!",
         "CATEGORIES path is invalid: Invalid characters in path!"},
        {"cannot be created", "/proc/velora-categories", QString(), "Cannot create CATEGORIES folder: "},
    };
    for (const auto& r : rows) {
        TestAppData()->RamLog->Clear();
        EXPECT_FALSE(BuildCategoriesMenu(&Menu, r.Folder, r.Problem, {"A", "B"}, {})) << r.Case;
        EXPECT_TRUE(Menu.actions().isEmpty()) << r.Case;
        EXPECT_TRUE(TestLogText().contains(QString::fromLatin1(r.Logged))) << r.Case << "\n" << TestLogText().toStdString();
    }
    // One character less passes the length check.
    TestAppData()->RamLog->Clear();
    BuildCategoriesMenu(&Menu, PathOfLength(MAXDIRPATH - 1), QString(), {"A"}, {});
    EXPECT_FALSE(TestLogText().contains(lengthWarning)) << TestLogText().toStdString();
}

TEST_F(CategoriesMenu, OneEntryPerCategoryAndAmpersandsLeaveTheFolderName)
{
    const QString folder = Dir.path() + QStringLiteral("/Velora categories/");
    ASSERT_TRUE(BuildCategoriesMenu(&Menu, folder, QString(), {"Cars", "A & B", "Manga"},
                                    [this](QObject* s) { Clicked << qobject_cast<QAction*>(s)->text(); }));
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "the folder is made";
    ASSERT_EQ(Menu.actions().size(), 3);
    Menu.actions()[1]->trigger();
    EXPECT_EQ(Clicked, QStringList{"A & B"});
    EXPECT_EQ(CategoryTargetFolder(folder, Clicked.first()), folder + QStringLiteral("A  B/"));
    ClearCategoriesMenu(&Menu);
    EXPECT_TRUE(Menu.actions().isEmpty());
}

}  // namespace
