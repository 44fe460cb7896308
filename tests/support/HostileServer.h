#pragma once
// The hostile answers every web client of the suite is tried against, on
// one local server: a body that drips one byte a second, an endless body,
// 300 MB of spaces where a picture is expected, and redirects to a local
// (127.0.0.2) and a link-local (169.254.169.254) address.
//
// The server on 127.0.0.1 counts as a public host while this lives (the
// platform's SetHttpAddressesCountedPublic), so its redirect to the second
// server on 127.0.0.2 is one from a public host to a local address; no
// request may reach that second server. The host name "inside.example"
// resolves to that server too (the platform's SetHttpTestHostAddresses), so
// a name that gives no sign of a local address can be tried as well.
//
//   HostileServer h;
//   for (const HostileServer::Case& c : HostileServer::Cases()) fetch(h.Url(c));

#include "Platform/Http.h"
#include "support/LocalHttpServer.h"
#include "support/TestSite.h"

#include <QStringList>
#include <vector>

struct HostileServer {
    struct Case {
        const char* Name;
        const char* Path;
        bool Redirect;   // to an address that is refused
    };

    LocalHttpServer Public;
    LocalHttpServer Local{0, "127.0.0.2"};
    static constexpr qint64 kSpaces = qint64(300) * 1024 * 1024;

    HostileServer()
    {
        SetHttpAddressesCountedPublic({QStringLiteral("127.0.0.1")});
        SetHttpTestHostAddresses({QStringLiteral("inside.example:%1:127.0.0.2").arg(Local.Port())});
        QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
        jpeg.append(QByteArray(4000, 'j'));
        // A real picture: what reaches it passes the picture check.
        Local.SetOk(QStringLiteral("/secret.jpg"), TestSite::Jpeg(64, 48), "image/jpeg");
        LocalHttpServer::Response drip;
        drip.Body = jpeg;
        drip.DripMs = 1000;
        drip.Headers = {{"Content-Type", "image/jpeg"}};
        Public.Set(QStringLiteral("/drip.jpg"), drip);
        LocalHttpServer::Response endless;
        endless.Body = jpeg;
        endless.FillBytes = qint64(1) << 40;
        endless.NoLength = true;
        endless.Headers = {{"Content-Type", "image/jpeg"}};
        Public.Set(QStringLiteral("/endless.jpg"), endless);
        LocalHttpServer::Response spaces;
        spaces.FillBytes = kSpaces;
        spaces.Fill = ' ';
        spaces.NoLength = true;   // no declared size to refuse it by: its first bytes must
        spaces.Headers = {{"Content-Type", "image/jpeg"}};
        Public.Set(QStringLiteral("/spaces.jpg"), spaces);
        Public.SetRedirect(QStringLiteral("/to-local.jpg"), Local.Url(QStringLiteral("/secret.jpg")));
        Public.SetRedirect(QStringLiteral("/to-link-local.jpg"), QStringLiteral("http://169.254.169.254/latest/meta-data/x.jpg"));
    }
    ~HostileServer()
    {
        SetHttpAddressesCountedPublic({});
        SetHttpTestHostAddresses({});
    }

    // Addresses of the local server's Path that a public answer may name:
    // its address, and a name of it.
    QStringList LocalUrls(const QString& Path) const
    {
        return {Local.Url(Path), QStringLiteral("http://inside.example:%1%2").arg(Local.Port()).arg(Path)};
    }

    static std::vector<Case> Cases()
    {
        return {{"drip, one byte a second", "/drip.jpg", false},
                {"endless body", "/endless.jpg", false},
                {"300 MB of spaces as a picture", "/spaces.jpg", false},
                {"redirect to a local address", "/to-local.jpg", true},
                {"redirect to a link-local address", "/to-link-local.jpg", true}};
    }
    QString Url(const Case& C) const { return Public.Url(QString::fromLatin1(C.Path)); }
};
