#pragma once
// A web site for crawler tests, built in code on a LocalHttpServer: HTML
// pages and pictures (JPEG, PNG, GIF, BMP made at run time with the size
// asked for). Every answer goes through one wrapper that counts the
// requests served at the same moment, so a test can check that a client
// sends one request at a time.
//
//   LocalHttpServer srv;
//   TestSite site(srv);
//   site.BuildStandard();                 // the site described below
//   crawl(site.Url("/index.html"));
//   EXPECT_EQ(site.MaxConcurrent(), 1);

#include "support/LocalHttpServer.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

class TestSite {
public:
    explicit TestSite(LocalHttpServer& Server);

    // Pictures of Width x Height. Jpeg pads its file with a comment block
    // up to PadTo bytes when asked (for benchmarks of realistic sizes).
    static QByteArray Jpeg(int Width, int Height, int PadTo = 0);
    static QByteArray Png(int Width, int Height);
    static QByteArray Gif(int Width, int Height);
    static QByteArray Bmp(int Width, int Height);

    void Page(const QString& Path, const QString& Body);
    void Picture(const QString& Path, const QByteArray& Bytes, const QByteArray& ContentType);
    // Any answer, through the concurrency counter.
    void Answer(const QString& Path, const LocalHttpServer::Response& Response);
    // Fails with 500 the first Failures times, then answers Response.
    void FailFirst(const QString& Path, int Failures, const LocalHttpServer::Response& Response);

    // The standard site:
    //   /index.html       links a/index.html, /b/, /redirect, /fail-once.html,
    //                     /missing.html (404), "#", "/", mailto:, javascript:,
    //                     an external page; img pics/p1.jpg 640x480 (sized),
    //                     /banner.gif 2000x100 (sized), /small.jpg 639x480
    //                     (sized); a link to pics/big.png (1024x768)
    //   /a/index.html     links ../index.html (loop) and sub/page.html; img
    //                     img.bmp (800x600, no size), hostile names:
    //                     ../../../escape.jpg, ..\..\win.jpg, x.jpg?a=1, a
    //                     300-character name, a host "..", /huge.jpg
    //                     (300 MiB), /gone.jpg (404), /script.php (a JPEG
    //                     behind a script address)
    //   /a/sub/page.html  links ../index.html; img deep.gif (700x500)
    //   /b/               index page; img /b/b.png (1000x800)
    //   /redirect         302 to /c/page.html, whose img rel.png (900x700)
    //                     resolves against /c/
    //   /fail-once.html   500 once, then a page with img once.jpg (800x800)
    void BuildStandard();
    // The picture files the standard site lets a crawler save, relative to
    // the site's folder ("pics/p1.jpg", ...).
    static QStringList StandardSavedPictures();
    static QString LongName();   // the 300-character picture name

    // Pages /p<i>.html in a tree (page i links pages 10i+1..10i+10 and the
    // start /p0.html), each showing Pictures / Pages JPEGs /img/<n>.jpg of
    // MinKB..MaxKB kilobytes.
    void BuildGenerated(int Pages, int Pictures, int MinKB, int MaxKB, unsigned Seed);

    QString Url(const QString& Path) const { return FServer.Url(Path); }
    int MaxConcurrent() const { return FMaxConcurrent.load(); }
    int Requests() const { return FRequests.load(); }

private:
    LocalHttpServer::Response Track(const LocalHttpServer::Response& r);

    LocalHttpServer& FServer;
    std::shared_ptr<std::atomic<int>> FNow = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> FMaxConcurrent{0};
    std::atomic<int> FRequests{0};
};
