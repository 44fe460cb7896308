#pragma once
// The two sites of the Referer tests of picture requests (Feedpull's,
// Sitesweep's): "feeds.example" and "pics.example" are two hosts on the
// first server, the second server is another port of the same address.
// Full is the Referer that the page "/feed/ref.html?token=T&api_key=K" gives
// its own origin, Origin what it tells another one. Pictures are served by
// both; the host names are dropped when the object goes.
//
//   RefererSites s;
//   s.Picture("/p/a.jpg", TestSite::Jpeg(800, 600));
//   s.Site.Page("/feed/ref.html", "<img src=\"" + s.Pics + "/p/a.jpg\">");
//   ... then s.Requests() hold their Referers

#include "Platform/Http.h"
#include "support/LocalHttpServer.h"
#include "support/TestSite.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct RefererSites {
    LocalHttpServer Server;
    LocalHttpServer OtherServer;   // another port of the same address
    TestSite Site{Server};
    TestSite OtherSite{OtherServer};
    const QString Port = QString::number(Server.Port());
    const QString Feeds = QStringLiteral("http://feeds.example:%1").arg(Port);
    const QString Pics = QStringLiteral("http://pics.example:%1").arg(Port);
    const QByteArray Full = (Feeds + QStringLiteral("/feed/ref.html?token=T&api_key=K")).toUtf8();
    const QByteArray Origin = (Feeds + QStringLiteral("/")).toUtf8();

    RefererSites()
    {
        SetHttpTestHostAddresses({QStringLiteral("feeds.example:%1:127.0.0.1").arg(Port),
                                  QStringLiteral("pics.example:%1:127.0.0.1").arg(Port)});
    }
    ~RefererSites() { SetHttpTestHostAddresses({}); }
    RefererSites(const RefererSites&) = delete;
    RefererSites& operator=(const RefererSites&) = delete;

    // The same JPEG at Path on both servers.
    void Picture(const QString& Path, const QByteArray& Jpeg)
    {
        Site.Picture(Path, Jpeg, "image/jpeg");
        OtherSite.Picture(Path, Jpeg, "image/jpeg");
    }
    // The requests both servers saw after the first From and OtherFrom of
    // each: the first server's, then the other's.
    QList<LocalHttpServer::Request> Requests(qsizetype From = 0, qsizetype OtherFrom = 0) const
    {
        return Server.Requests().mid(From) + OtherServer.Requests().mid(OtherFrom);
    }
};
