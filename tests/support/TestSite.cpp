/*
 * Builds test sites on a LocalHttpServer. Static encoders make JPEG, PNG and BMP data through
 * QImage and assemble GIF data by hand; Page and Picture wrap a body with a Content-Type, and
 * Answer and FailFirst register the handlers. Every handler registered here returns through Track,
 * which raises the shared in-flight counter, records the highest value seen and holds the request
 * for a millisecond so that overlapping requests show in MaxConcurrent. BuildStandard lays out a
 * fixed site of edge cases and BuildGenerated a seeded tree of pages for load tests.
 */
#include "support/TestSite.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>
#include <QtEndian>

namespace {

// A flat blue fill with one yellow diagonal, so every picture decodes to the size asked for.
QImage MakeImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 160));
    QPainter p(&img);
    p.setPen(Qt::yellow);
    p.drawLine(0, 0, w - 1, h - 1);
    return img;
}

// Writes the image into memory in the given format; an encoder failure leaves the array empty.
QByteArray Encode(const QImage& img, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return bytes;
}

// Appends the low 16 bits of v, low byte first, as GIF headers expect.
void PutLE16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

}  // namespace

TestSite::TestSite(LocalHttpServer& Server) : FServer(Server) {}

QByteArray TestSite::Jpeg(int Width, int Height, int PadTo)
{
    QByteArray j = Encode(MakeImage(Width, Height), "JPEG", 80);
    // Comment segments after SOI (at most 65533 bytes each) bring the file to PadTo.
    QByteArray pad;
    // Each comment segment costs n + 4 bytes (marker, two length bytes, n payload), and the length
    // field counts itself, hence n + 2. Example: a 3000-byte JPEG with PadTo 10000 leaves 7000
    // missing, giving one segment with n = 6996 and exactly 10000 bytes. A gap of 70000 takes a
    // 65533-byte payload and then 4459 more. A gap of 1 to 4 bytes, or the default PadTo 0, adds
    // nothing.
    qsizetype missing = PadTo - j.size();
    while (missing > 4) {
        const int n = int(qMin<qsizetype>(missing - 4, 65533));
        pad += QByteArray("\xFF\xFE", 2);
        pad.append(char((n + 2) >> 8)).append(char((n + 2) & 0xFF));
        pad += QByteArray(n, 'c');
        missing -= n + 4;
    }
    // The segments are spliced in right after the two-byte SOI marker, ahead of everything the
    // encoder wrote.
    return j.left(2) + pad + j.mid(2);
}

QByteArray TestSite::Png(int Width, int Height) { return Encode(MakeImage(Width, Height), "PNG"); }

QByteArray TestSite::Bmp(int Width, int Height) { return Encode(MakeImage(Width, Height), "BMP"); }

// Builds a GIF of the requested dimensions in header and image descriptor only; its pixel data is
// a fixed tiny block, so the file stays small whatever the size.
QByteArray TestSite::Gif(int Width, int Height)
{
    // Header, logical screen with a 2-colour table, one image of the same size.
    QByteArray g("GIF89a");
    PutLE16(g, Width);
    PutLE16(g, Height);
    g += QByteArray("\x80\x00\x00", 3);
    g += QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    g += ',';
    PutLE16(g, 0);
    PutLE16(g, 0);
    PutLE16(g, Width);
    PutLE16(g, Height);
    g += QByteArray("\x00\x02\x02\x44\x01\x00\x3B", 7);
    return g;
}

LocalHttpServer::Response TestSite::Track(const LocalHttpServer::Response& r)
{
    // FNow counts requests inside Track right now, across server threads.
    const int now = ++*FNow;
    ++FRequests;
    int seen = FMaxConcurrent.load();
    // Raises FMaxConcurrent to now unless another thread already stored a higher value;
    // compare_exchange_weak reloads seen on each miss, so the loop ends once seen is at least now.
    while (now > seen && !FMaxConcurrent.compare_exchange_weak(seen, now)) {
    }
    QThread::msleep(1);   // long enough for a second request to overlap
    --*FNow;
    return r;
}

void TestSite::Answer(const QString& Path, const LocalHttpServer::Response& Response)
{
    // The response is captured by value, so the caller's copy may go; this captures the site,
    // which must outlive the server's use of the handler.
    FServer.SetHandler(Path, [this, Response](const LocalHttpServer::Request&) { return Track(Response); });
}

void TestSite::Page(const QString& Path, const QString& Body)
{
    LocalHttpServer::Response r;
    r.Body = Body.toUtf8();
    r.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    Answer(Path, r);
}

void TestSite::Picture(const QString& Path, const QByteArray& Bytes, const QByteArray& ContentType)
{
    LocalHttpServer::Response r;
    r.Body = Bytes;
    r.Headers.append(qMakePair(QByteArray("Content-Type"), ContentType));
    Answer(Path, r);
}

void TestSite::FailFirst(const QString& Path, int Failures, const LocalHttpServer::Response& Response)
{
    // The countdown is shared by the handler's copies and decremented atomically, so exactly
    // Failures requests get the 500 even when requests arrive on several threads.
    auto left = std::make_shared<std::atomic<int>>(Failures);
    FServer.SetHandler(Path, [this, Response, left](const LocalHttpServer::Request&) {
        if (left->fetch_sub(1) > 0) {
            LocalHttpServer::Response fail;
            fail.Status = 500;
            fail.Body = "try later";
            return Track(fail);
        }
        return Track(Response);
    });
}

// 296 characters plus ".jpg" make a 300-character name, longer than one file name may be.
QString TestSite::LongName() { return QString(296, u'n') + QStringLiteral(".jpg"); }

QStringList TestSite::StandardSavedPictures()
{
    // One file name is at most NAME_MAX bytes; the extension stays.
    const QString longName = QString(251, u'n') + QStringLiteral(".jpg");
    // Lists the files expected on disk. The 300-character name appears cut to 255 characters (251
    // plus ".jpg"), and pictures such as /banner.gif, /small.jpg, win.jpg, /huge.jpg, /gone.jpg
    // and /script.php are absent from it.
    return {QStringLiteral("pics/p1.jpg"), QStringLiteral("pics/big.png"), QStringLiteral("a/img.bmp"),
            QStringLiteral("a/sub/deep.gif"), QStringLiteral("b/b.png"), QStringLiteral("c/rel.png"),
            QStringLiteral("once.jpg"), QStringLiteral("escape.jpg"), QStringLiteral("a/x.jpg"),
            QStringLiteral("a/") + longName};
}

void TestSite::BuildStandard()
{
    Page(QStringLiteral("/index.html"),
         QStringLiteral("<html><body>"
                        "<a href=\"a/index.html\">A</a> <a href=\"/b/\">B</a> <a href=\"/redirect\">R</a>"
                        "<a href=\"/fail-once.html\">F</a> <a href=\"/missing.html\">M</a>"
                        "<a href=\"#\">top</a> <a href=\"/\">home</a> <a href=\"mailto:me@example.org\">mail</a>"
                        "<a href=\"javascript:void(0)\">js</a> <a href=\"http://external.invalid/page.html\">ext</a>"
                        "<img src=\"pics/p1.jpg\" width=\"640\" height=\"480\" alt=\"first\">"
                        "<img src=\"/banner.gif\" width=\"2000\" height=\"100\">"
                        "<img src=\"/small.jpg\" width=\"639\" height=\"480\">"
                        "<a href=\"pics/big.png\">big picture</a>"
                        "</body></html>"));
    Page(QStringLiteral("/a/index.html"),
         QStringLiteral("<a href=\"../index.html\">up</a><a href=\"sub/page.html\">down</a>"
                        "<img src=\"img.bmp\"><img src=\"../../../escape.jpg\"><img src=\"..\\..\\win.jpg\">"
                        "<img src=\"x.jpg?a=1\"><img src=\"%1\"><img src=\"http://../x.jpg\">"
                        "<img src=\"/huge.jpg\"><img src=\"/gone.jpg\"><img src=\"/script.php\">")
             .arg(LongName()));
    Page(QStringLiteral("/a/sub/page.html"), QStringLiteral("<a href=\"../index.html\">up</a><img src=\"deep.gif\">"));
    Page(QStringLiteral("/b/"), QStringLiteral("<p>folder index</p><img src=\"/b/b.png\">"));
    LocalHttpServer::Response moved;
    moved.Status = 302;
    moved.Headers.append(qMakePair(QByteArray("Location"), QByteArray("/c/page.html")));
    Answer(QStringLiteral("/redirect"), moved);
    Page(QStringLiteral("/c/page.html"), QStringLiteral("<img src=\"rel.png\">"));
    LocalHttpServer::Response once;
    once.Body = "<img src=\"once.jpg\">";
    // The page fails once with a 500, then serves once.jpg; it carries no Content-Type header.
    FailFirst(QStringLiteral("/fail-once.html"), 1, once);

    Picture(QStringLiteral("/pics/p1.jpg"), Jpeg(640, 480), "image/jpeg");
    Picture(QStringLiteral("/banner.gif"), Gif(2000, 100), "image/gif");
    Picture(QStringLiteral("/small.jpg"), Jpeg(639, 480), "image/jpeg");
    Picture(QStringLiteral("/pics/big.png"), Png(1024, 768), "image/png");
    Picture(QStringLiteral("/a/img.bmp"), Bmp(800, 600), "image/bmp");
    Picture(QStringLiteral("/escape.jpg"), Jpeg(700, 700), "image/jpeg");
    Picture(QStringLiteral("/a/x.jpg"), Jpeg(700, 600), "image/jpeg");
    Picture(QStringLiteral("/a/") + LongName(), Jpeg(640, 640), "image/jpeg");
    Picture(QStringLiteral("/a/sub/deep.gif"), Gif(700, 500), "image/gif");
    Picture(QStringLiteral("/b/b.png"), Png(1000, 800), "image/png");
    Picture(QStringLiteral("/c/rel.png"), Png(900, 700), "image/png");
    Picture(QStringLiteral("/once.jpg"), Jpeg(800, 800), "image/jpeg");
    Picture(QStringLiteral("/script.php"), Jpeg(800, 600), "image/jpeg");
    LocalHttpServer::Response huge;
    // The picture is given as a 300 MiB byte count rather than a body; with no Content-Type set.
    huge.FillBytes = qint64(300) * 1024 * 1024;
    Answer(QStringLiteral("/huge.jpg"), huge);
}

void TestSite::BuildGenerated(int Pages, int Pictures, int MinKB, int MaxKB, unsigned Seed)
{
    QRandomGenerator rnd(Seed);
    // Pictures are split evenly in page order; for example 100 pages and 1000 pictures give 10 per
    // page, and with more pages than pictures each page still gets one slot. Pictures past Pages *
    // perPage are served but shown on no page.
    const int perPage = qMax(1, Pictures / qMax(Pages, 1));
    // Sixteen distinct files of MinKB..MaxKB, shared by every name (the
    // server keeps one copy of each).
    QList<QByteArray> files;
    for (int k = 0; k < 16; ++k) {
        // Sizes step evenly from MinKB (k = 0) to MaxKB (k = 15); with 100 and 400, k = 5 gives
        // 100 + 300 * 5 / 15 = 200 KB. Dimensions grow with k too, so the sixteen files differ.
        const int kb = MinKB + (MaxKB - MinKB) * k / 15;
        files.append(Jpeg(640 + k * 16, 480 + k * 8, kb * 1024));
    }
    // The same Seed picks the same file for each name, so runs are repeatable.
    for (int n = 0; n < Pictures; ++n)
        Picture(QStringLiteral("/img/%1.jpg").arg(n), files.at(int(rnd.bounded(16u))), "image/jpeg");
    for (int i = 0; i < Pages; ++i) {
        QString body = QStringLiteral("<html><body><h1>Page %1</h1>").arg(i);
        // A tree of ten links per page, and a way back to the start.
        for (int k = 1; k <= 10 && 10 * i + k < Pages; ++k)
            body += QStringLiteral("<a href=\"p%1.html\">page %1</a>").arg(10 * i + k);
        body += QStringLiteral("<a href=\"p0.html\">start</a>");
        for (int k = 0; k < perPage; ++k) {
            const int n = i * perPage + k;
            if (n < Pictures)
                body += QStringLiteral("<img src=\"img/%1.jpg\">").arg(n);
        }
        Page(QStringLiteral("/p%1.html").arg(i), body + QStringLiteral("</body></html>"));
    }
}
