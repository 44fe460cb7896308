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
// a name that gives no sign of a local address can be tried as well, and so
// can its international form "bücher.example" (ACE "xn--bcher-kva.example")
// and the other spellings of LocalSpellings. The name "both.example" stands
// for the local address and the public server both, the local one first
// (BothUrl): a connection there from a public answer is refused, libcurl
// takes the public one, and that answer is still a public one.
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
        SetHttpTestHostAddresses(TestHosts());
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

    // The names that stand for the local server, and the name of a local
    // address and the public server.
    QStringList TestHosts() const
    {
        return {QStringLiteral("inside.example:%1:127.0.0.2").arg(Local.Port()),
                QStringLiteral("inside.example.:%1:127.0.0.2").arg(Local.Port()),   // as a resolver takes it
                QStringLiteral("xn--bcher-kva.example:%1:127.0.0.2").arg(Local.Port()),
                QStringLiteral("hosts.example:%1:127.0.0.2").arg(Local.Port()),   // without the dotted form
                BothHost(Public.Port())};
    }
    // The local server's Path by a name that, as in a hosts file, resolves
    // only without the trailing dot it is written with here (through a
    // proxy, which drops the dot, it reaches the local server).
    QString DottedHostsUrl(const QString& Path) const
    {
        return QStringLiteral("http://hosts.example.:%1%2").arg(Local.Port()).arg(Path);
    }
    // "both.example" on Port: 127.0.0.2 (where nothing listens on the
    // public server's port), then 127.0.0.1.
    static QString BothHost(quint16 Port) { return QStringLiteral("both.example:%1:127.0.0.2,127.0.0.1").arg(Port); }
    // The public server's Path by the name that also stands for a local
    // address.
    QString BothUrl(const QString& Path) const { return QStringLiteral("http://both.example:%1%2").arg(Public.Port()).arg(Path); }

    struct Spelling {
        const char* Name;
        QString Url;
    };
    // The local server's Path in the spellings a check may miss; localhost's
    // port is the local server's too.
    std::vector<Spelling> LocalSpellings(const QString& Path) const
    {
        const QString port = QString::number(Local.Port());
        const auto url = [&](const char* Host) { return QStringLiteral("http://%1:%2%3").arg(QString::fromUtf8(Host), port, Path); };
        return {{"address with a trailing dot", url("127.0.0.2.")},
                {"localhost with a trailing dot", url("localhost.")},
                {"localhost in upper case with a trailing dot", url("LOCALHOST.")},
                {"localhost in mixed case", url("LocalHost")},
                {"address as one number", url("2130706434")},
                {"address in hexadecimal parts", url("0x7f.0.0.2")},
                {"address with parts left out", url("127.2")},
                {"address as an IPv4-mapped IPv6 one", url("[::ffff:127.0.0.2]")},
                {"address as an IPv4-compatible IPv6 one", url("[::127.0.0.2]")},
                {"name in upper case with a trailing dot", url("INSIDE.EXAMPLE.")},
                {"international name", url("b\xc3\xbc" "cher.example")},
                {"international name in upper case", url("B\xc3\x9c" "CHER.EXAMPLE")}};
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
