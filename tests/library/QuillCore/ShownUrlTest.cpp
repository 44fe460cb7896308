#include <gtest/gtest.h>

#include "QuillCore/AppData.h"
#include "QuillCore/Download.h"
#include "QuillCore/Internet.h"
#include "QuillCore/LogRam.h"
#include "QuillCore/ShownUrl.h"
#include "support/LocalHttpServer.h"
#include "support/TestAppData.h"

#include <QTemporaryDir>

namespace {

// The test address of every place: a user, a password and two keys.
const QStringList kSecrets{QStringLiteral("PWP1"), QStringLiteral("TOKP1"), QStringLiteral("KEYP1")};

QString TestAddress(const QString& Origin)
{
    QString url = Origin;
    url.insert(url.indexOf(QStringLiteral("://")) + 3, QStringLiteral("pl:PWP1@"));
    return url + QStringLiteral("/pics/plA.jpg?token=TOKP1&api_key=KEYP1");
}

// The secrets (and the user "pl") Text holds, for a failure's message.
QString Held(const QString& Text, const QStringList& Secrets, const QString& User)
{
    QStringList found;
    for (const QString& s : Secrets)
        if (Text.contains(s))
            found << s;
    if (!User.isEmpty() && Text.contains(User + QLatin1Char('@')))
        found << User + QLatin1Char('@');
    if (!User.isEmpty() && Text.contains(User + QLatin1Char(':')))
        found << User + QLatin1Char(':');
    return found.join(QLatin1Char(' '));
}

} // namespace

// An address as it may be logged, shown or made into a file name keeps its
// host and path and loses its user, password and keys.
TEST(ShownUrl, AnAddressLosesItsUserAndSecretsAndKeepsItsHost)
{
    const struct {
        const char* Url;
        const char* Secrets;   // blank-separated
        const char* User;      // may not show before "@" or ":"
        const char* Kept;      // shown as it is
    } cases[] = {
        // the test address of every place
        {"http://pl:PWP1@host:8801/pics/plA.jpg?token=TOKP1&api_key=KEYP1", "PWP1 TOKP1 KEYP1", "pl",
         "host:8801/pics/plA.jpg"},
        // a token as the user part, without a password
        {"https://ghp_TOKEN123@img.example/p/pic.jpg", "ghp_TOKEN123", "", "img.example/p/pic.jpg"},
        // a user and password only
        {"http://alice:PW1@img.example/p/pic.jpg", "PW1", "alice", "img.example/p/pic.jpg"},
        // a session in the path, a token in the fragment
        {"https://h.example/a;jsessionid=SESS9/b.jpg#access_token=FRAG9", "SESS9 FRAG9", "", "h.example/a;jsessionid="},
        // not http: shown the same way
        {"ftp://scal:PWF1@h.example/u.zip?token=TOKF1&api_key=KEYF1", "PWF1 TOKF1 KEYF1", "scal", "h.example/u.zip"},
        // the user part with an "@" of its own before the host's
        {"http://a%40b:PWX2@h.example/x.jpg?size=2", "PWX2", "a%40b", "h.example/x.jpg?size=2"},
        // a key inside a percent-encoded nested address, the encoding kept
        {"https://h.example/r?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3DKEYN1%26x%3D1", "KEYN1", "",
         "h.example/r?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3D%26x%3D1"},
        // the same encoded twice, lower-case hexadecimal digits
        {"https://h.example/r?url=https%253a%252f%252fapi.example%252fd%253fapi_key%253dKEYN2%2526x%253d1", "KEYN2", "",
         "h.example/r?url=https%253a%252f%252fapi.example%252fd%253fapi_key%253d%2526x%253d1"},
        // no secret: as it is
        {"http://h.example/x.jpg?size=2", "", "", "http://h.example/x.jpg?size=2"},
        // names with digits, brackets, a quote in a value
        {"https://h.example/a.jpg?api_key2=KD1&auth[token]=KD2&token=ab'KD3&v2=x", "KD1 KD2 KD3 ab'", "",
         "h.example/a.jpg?api_key2=&auth[token]=&token=&v2=x"},
        // as written: upper-case scheme, no path before the query
        {"HTTP://h.example?token=TOKW1", "TOKW1", "", "HTTP://h.example?token="},
        // one and three slashes
        {"http:/pl:PWS1@h.example/a.jpg?token=TOKS1", "PWS1 TOKS1", "pl", "http:/h.example/a.jpg?token="},
        {"http:///pl:PWS2@h.example/a.jpg", "PWS2", "pl", "http:///h.example/a.jpg"},
        // no scheme: a user and a password, a port and a key
        {"pl:PWS3@www.h.example/feed", "PWS3", "pl", "www.h.example/feed"},
        {"192.0.2.2:7860/sdapi?api_key=KEYS4", "KEYS4", "", "192.0.2.2:7860/sdapi?api_key="},
        // a password holding angle brackets and a double quote
        {"http://pl:PW<S5>\"x@h.example/x.jpg", "PW<S5 S5>\"x", "pl", "http://h.example/x.jpg"},
    };
    for (const auto& c : cases) {
        const QString shown = ShownUrl(QString::fromUtf8(c.Url));
        const QStringList secrets = QString::fromUtf8(c.Secrets).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(Held(shown, secrets, QString::fromUtf8(c.User)), QString()) << c.Url << " -> " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.Kept))) << c.Url << " -> " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1Char('@'))) << c.Url << " -> " << shown.toStdString();
    }
}

// A text libcurl does not read as an address is shown masked as the log
// masks it: its user part and its keys hidden; a nested address keeps its
// user without the password.
TEST(ShownUrl, TextsLibcurlDoesNotReadAndNestedAddressesHideTheirSecrets)
{
    const struct {
        const char* Url;
        const char* Secrets;
        const char* Kept;
    } cases[] = {
        // a user part holding two "@"
        {"http://a@b@h/?api_key=KEYU1", "KEYU1", "@b@h/?api_key="},
        // a password holding "/" and a key
        {"http://alice:p/WU2@h.example/x?token=TOKU2", "WU2 TOKU2", "alice:"},
        // a port that is no number, a nested address's password
        {"http://h.example:port/r?redirect=http://u:PWU3@o.example/", "PWU3", "o.example/"},
        // a nested address's password, plain and percent-encoded
        {"https://h.example/r?redirect=http://u:PWN3@o.example/b&url=http%3A%2F%2Fu%3APWN4%40o.example%2Fb", "PWN3 PWN4",
         "h.example/r?redirect=http://u:@o.example/b&url=http%3A%2F%2Fu%3A%40o.example%2Fb"},
        // a second address starting in the first one's host
        {"http://u:PWH1@x:http://v:PWH2@y/", "PWH1 PWH2", "y/"},
        // the same, its scheme the host's end
        {"http://u:PWH3@z://v:PWH4@y/", "PWH3 PWH4", "y/"},
        // four such addresses
        {"ftp://b:PWH5@ftp://b:PWH6@ftp://b:PWH7@ftp://b:PWH8@", "PWH5 PWH6 PWH7 PWH8", "ftp://b:"},
        // an address as a query without a name, in the fragment, encoded
        {"http://h.example/go?http://u:PWB1@o.example/x#http%3A%2F%2Fu%3APWB2%40o.example", "PWB1 PWB2",
         "h.example/go?http://u:@o.example/x#http%3A%2F%2Fu%3A%40o.example"},
        // an address in the path
        {"http://web.example/web/2020/http://u:PWB3@o.example/", "PWB3", "web.example/web/2020/http://u:@o.example/"},
    };
    for (const auto& c : cases) {
        const QString shown = ShownUrl(QString::fromUtf8(c.Url));
        const QStringList secrets = QString::fromUtf8(c.Secrets).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(Held(shown, secrets, QStringLiteral("a")), QString()) << c.Url << " -> " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.Kept))) << c.Url << " -> " << shown.toStdString();
    }
}

// A downloaded picture's file name keeps the host and never takes the
// user part or a key.
TEST(ShownUrl, LocalFileNamesKeepTheHostWithoutUserOrSecrets)
{
    const struct {
        const char* Url;
        const char* Secrets;
        const char* User;
        const char* Start;   // the name begins so
    } cases[] = {
        {"http://pl:PWP1@host:8801/pics/plA.jpg?token=TOKP1&api_key=KEYP1", "PWP1 TOKP1 KEYP1", "pl", "host_pics_plA_"},
        {"https://ghp_TOKEN123@img.example/p/pic.jpg", "ghp_TOKEN123", "", "img.example_p_pic_"},
        {"http://alice:PW1@img.example/p/pic.jpg", "PW1", "alice", "img.example_p_pic_"},
        {"https://h.example/a;jsessionid=SESS9/b.jpg", "SESS9", "", "h.example_a_b_"},                 // a segment's parameters
        {"https://h.example/d/b.jpg;jsessionid=SESS8?x=1#f", "SESS8", "", "h.example_d_b_"},            // the name's, a query, a fragment
    };
    for (const auto& c : cases) {
        const QString name = UrlToLocalFileName(QString::fromUtf8(c.Url), 6);
        const QStringList secrets = QString::fromUtf8(c.Secrets).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(Held(name, secrets, QString::fromUtf8(c.User)), QString()) << c.Url << " -> " << name.toStdString();
        EXPECT_TRUE(name.startsWith(QString::fromUtf8(c.Start))) << c.Url << " -> " << name.toStdString();
    }
}

// The log lines of a picture's download (failed, empty, not a picture) name
// the address without its user or keys, and the program's log masks an
// address's password and keys in any line, whatever a caller passed.
TEST(ShownUrl, TheDownloadsLogLinesAndTheLogHoldNoSecret)
{
    TAppDataCore* app = TestAppData();
    LocalHttpServer srv;
    srv.SetStatus(QStringLiteral("/pics/plA.jpg"), 404);
    srv.SetOk(QStringLiteral("/pics/empty.jpg"), QByteArray());
    srv.SetHtml(QStringLiteral("/pics/page.jpg"), QByteArray("<!doctype html><html><body>") + QByteArray(600, 'x'));
    QTemporaryDir dir;
    const QString address = TestAddress(srv.BaseUrl());
    const struct {
        const char* What;
        QString Url;
        const char* Line;   // the line begins so
    } cases[] = {
        {"an answer of 404", address, "Failed to download: "},
        {"an empty answer", QString(address).replace(QStringLiteral("plA.jpg"), QStringLiteral("empty.jpg")),
         "Failed to download: "},
        {"a web page", QString(address).replace(QStringLiteral("plA.jpg"), QStringLiteral("page.jpg")),
         "Received HTML file from server instead of image file: "},
    };
    for (const auto& c : cases) {
        app->RamLog->Clear();
        qint64 size = 0;
        EXPECT_FALSE(DownloadImageFile(c.Url, dir.path() + QStringLiteral("/a.jpg"), size)) << c.What;
        const QString log = app->RamLog->GetAsText();
        EXPECT_TRUE(log.contains(QLatin1String(c.Line) + QStringLiteral("http://127.0.0.1:"))) << c.What << ": " << log.toStdString();
        EXPECT_EQ(Held(log, kSecrets, QStringLiteral("pl")), QString()) << c.What << ": " << log.toStdString();
    }
    // Any line: the last guard.
    app->RamLog->Clear();
    app->LogWarn(QStringLiteral("Seen at ") + address + QStringLiteral(" and http://x.example/?auth=AUTHZ7"));
    const QString log = app->RamLog->GetAsText();
    EXPECT_EQ(Held(log, kSecrets + QStringList{QStringLiteral("AUTHZ7")}, QString()), QString()) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("/pics/plA.jpg"))) << log.toStdString();
}
