#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Loader/Resolution.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace PictureFiles;

namespace {

QByteArray Encoded(const QImage& Img, const char* Format)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    Img.save(&buf, Format);
    return out;
}

// A JPEG header that names an 800 x 600 picture, then no picture data.
QByteArray JpegHeaderOnly()
{
    QByteArray j = Jpeg(Ramp(800, 600));
    return j.left(j.indexOf("\xFF\xDA")) + QByteArray(20000, ' ');
}

// A PNG whose compressed pixels are overwritten.
QByteArray GarbledPng()
{
    QByteArray p = Png(Ramp(64, 48));
    const qsizetype idat = p.indexOf("IDAT");
    for (qsizetype i = idat + 4; i < p.size() - 20; ++i) p[i] = char(i * 7);
    return p;
}

QStringList FilesIn(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Writes Bytes in blocks as a download does; Commit's answer.
bool Stream(TPictureFile& F, const QByteArray& Bytes)
{
    for (qsizetype at = 0; at < Bytes.size(); at += 1000)
        if (!F.Write(Bytes.constData() + at, qMin<qsizetype>(1000, Bytes.size() - at))) return false;
    return F.Commit();
}

}  // namespace

// One check for every downloaded picture: a header that gives a size, and a
// decode; anything else leaves no file and says why.
TEST(PictureFile, KeepsPicturesOnlyAndSaysWhy)
{
    const QImage ramp = Ramp(120, 80);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* why;   // nullptr: kept
    } cases[] = {
        {"JPEG", Jpeg(ramp), nullptr},
        {"progressive JPEG", Jpeg(ramp, 90, true), nullptr},
        {"PNG", Png(ramp), nullptr},
        {"BMP", Bmp(ramp), nullptr},
        {"GIF", Gif({ramp}), nullptr},
        {"lossy WebP", WebPLossy(ramp), nullptr},
        {"lossless WebP", WebPLossless(ramp), nullptr},
        {"JPEG 2000 file", Jpeg2000(ramp, true), nullptr},
        {"JPEG 2000 code stream", Jpeg2000(ramp, false), nullptr},
        {"TIFF", Encoded(ramp, "TIFF"), nullptr},
        // A JPEG signature followed by spaces: no frame header.
        {"JPEG signature and spaces", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100000, ' '),
         "no picture size in its header"},
        {"spaces", QByteArray(100000, ' '), "no picture size in its header"},
        {"HTML page", QByteArray("<!DOCTYPE html><html><body>Not found</body></html>"), "no picture size in its header"},
        // The header gives a size, but the picture is not there.
        {"JPEG header without picture data", JpegHeaderOnly(), "the picture does not decode"},
        {"PNG with garbled pixels", GarbledPng(), "the picture does not decode"},
        {"WebP cut after its header", WebPLossy(ramp).left(40), "the picture does not decode"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("picture.jpg"));
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        bool kept;
        QString why;
        {
            TPictureFile f(target, 1 << 20);
            kept = Stream(f, c.bytes);
            why = f.Why();
            if (kept) EXPECT_EQ(QSize(f.Width(), f.Height()), ramp.size()) << c.what;
        }
        EXPECT_EQ(kept, c.why == nullptr) << c.what << ": " << why.toStdString();
        EXPECT_EQ(WhyNoPicture(target).isEmpty(), kept) << c.what;
        if (c.why) EXPECT_EQ(why, QLatin1String(c.why)) << c.what;
        // Kept: the target alone; refused: nothing, no temporary file either.
        EXPECT_EQ(FilesIn(dir.path()), kept ? QStringList{QStringLiteral("picture.jpg")} : QStringList()) << c.what;
    }
}

// The cap holds at its byte: a picture of exactly Cap bytes is kept, one
// byte more is refused while it streams.
TEST(PictureFile, CapKeepsJustUnderAndRefusesJustOver)
{
    const QByteArray pic = Jpeg(Ramp(200, 150));
    for (const qint64 cap : {qint64(pic.size()), qint64(pic.size()) - 1}) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("p.jpg"));
        TPictureFile f(target, cap);
        const bool kept = Stream(f, pic);
        EXPECT_EQ(kept, cap == pic.size()) << cap;
        EXPECT_EQ(f.TooLarge(), cap < pic.size()) << cap;
        EXPECT_EQ(QFile::exists(target), kept) << cap;
        if (!kept) {
            EXPECT_EQ(f.Why(), QStringLiteral("the file is larger than %1 bytes").arg(cap));
            EXPECT_EQ(FilesIn(dir.path()), QStringList());
        }
    }
}

// A refused download leaves the file of that name as it was; an object
// dropped before Commit leaves nothing.
TEST(PictureFile, RefusalKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("old.png"));
    const QByteArray old = Png(Ramp(30, 20));
    ASSERT_TRUE(WriteFile(target, old));
    {
        TPictureFile f(target, 1 << 20);
        EXPECT_FALSE(Stream(f, QByteArray(5000, ' ')));
    }
    EXPECT_EQ(ReadFile(target), old);
    {
        TPictureFile f(dir.filePath(QStringLiteral("sub/new.png")), 1 << 20);
        ASSERT_TRUE(f.Write(old.constData(), old.size()));
        EXPECT_TRUE(QFile::exists(f.TempPath()));
    }
    EXPECT_EQ(FilesIn(dir.filePath(QStringLiteral("sub"))), QStringList());
}

// The content probe gives the header's size of every kind the check keeps.
TEST(PictureFile, ProbeReadsEveryKindsHeader)
{
    const QImage img = Ramp(97, 61);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"JPEG", Jpeg(img)},
        {"PNG", Png(img)},
        {"GIF", Gif({img})},
        {"BMP", Bmp(img)},
        {"WebP", WebPLossy(img)},
        {"TIFF", Encoded(img, "TIFF")},
        {"JP2", Jpeg2000(img, true)},
        {"J2K", Jpeg2000(img, false)},
    };
    for (const auto& c : cases) {
        QByteArray copy = c.bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        int w = 0, h = 0;
        EXPECT_TRUE(ProbeAnySize(buf, w, h)) << c.what;
        EXPECT_EQ(QSize(w, h), img.size()) << c.what;
        // Cut inside the header: no size, never a wrong one.
        QByteArray cut = c.bytes.left(20);
        QBuffer part(&cut);
        part.open(QIODevice::ReadOnly);
        if (ProbeAnySize(part, w, h)) EXPECT_EQ(QSize(w, h), img.size()) << c.what;
    }
}
