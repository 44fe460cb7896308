/*
 * Checks the free URL and host helpers of the Internet module against literal expectations:
 * recognising and prefixing URLs, splitting a URL into scheme, host, domain, path and file name,
 * and turning a URL into a single local file-name component. For hostile or very long URLs the
 * tests check rules the result must keep rather than exact names. The last test reads machine and
 * user names and checks the busy cursor against QGuiApplication's override-cursor stack.
 */
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "QuillCore/Internet.h"

#include <QCursor>
#include <QGuiApplication>

TEST(Internet, UrlTestsAndPrefix)
{
    EXPECT_TRUE(IsHttpUrl(QStringLiteral("HTTPS://a.com")));
    EXPECT_FALSE(IsHttpUrl(QStringLiteral("ftp://a.com")));
    EXPECT_TRUE(IsUrl(QStringLiteral("12345678www.a.com")));    // "www." at position 9
    EXPECT_FALSE(IsUrl(QStringLiteral("123456789www.a.com")));  // at position 10
    EXPECT_TRUE(IsUrl(QStringLiteral("WWW.a.com")));
    // A scheme is added only when none is present, so an existing https scheme is kept as it is.
    EXPECT_EQ(AddHttpPrefix(QStringLiteral("www.a.com")), QStringLiteral("http://www.a.com"));
    EXPECT_EQ(AddHttpPrefix(QStringLiteral("https://a.com")), QStringLiteral("https://a.com"));

    // Percent escapes, query and fragment punctuation, '~' and characters above ASCII are all
    // accepted.
    EXPECT_TRUE(IsValidUrlChars(QStringLiteral("https://a.com/p?q=1&r=%20#frag~ü")));
    // Each rejected character is appended to an otherwise valid URL, so the failure comes from
    // that character alone; the streamed int names it in the failure message.
    for (const char16_t bad : {u' ', u'\t', u'"', u'<', u'>', u'[', u'\\', u']', u'^', u'`', u'{', u'|', u'}', char16_t(127)})
        EXPECT_FALSE(IsValidUrlChars(QStringLiteral("http://a.com/") + QChar(bad))) << int(bad);
}

TEST(Internet, UrlPartsTable)
{
    // Each row gives the expected results of all four extractors for one URL. Together they show
    // that the domain drops only the first label (img.cdn.example.com gives cdn.example.com), that
    // the host drops the port while scheme-and-host keeps it, and that a URL without a path gives
    // an empty path.
    const struct {
        const char* url;
        const char* schemeHost;
        const char* host;
        const char* domain;
        const char* path;
    } cases[] = {
        {"https://www.example.com/a/b.jpg?x=1", "https://www.example.com", "www.example.com", "example.com", "/a/b.jpg"},
        {"http://img.cdn.example.com:8080/p.png", "http://img.cdn.example.com:8080", "img.cdn.example.com",
         "cdn.example.com", "/p.png"},
        {"http://www.example.com", "http://www.example.com", "www.example.com", "example.com", ""},
        {"https://sub.example.org:443", "https://sub.example.org:443", "sub.example.org", "example.org", ""},
        {"example.com/x/y", "example.com", "example.com", "example.com", "/x/y"},
        // A numeric host is its own domain, whole.
        {"http://192.0.2.2/a.jpg", "http://192.0.2.2", "192.0.2.2", "192.0.2.2", "/a.jpg"},
        {"http://192.0.2.2:8080/a.jpg", "http://192.0.2.2:8080", "192.0.2.2", "192.0.2.2", "/a.jpg"},
    };
    for (const auto& c : cases) {
        const QString url = QString::fromUtf8(c.url);
        EXPECT_EQ(ExtractSchemeAndHost(url), QString::fromUtf8(c.schemeHost)) << c.url;
        EXPECT_EQ(ExtractHost(url), QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(ExtractDomain(url), QString::fromUtf8(c.domain)) << c.url;
        EXPECT_EQ(ExtractUrlPath(url), QString::fromUtf8(c.path)) << c.url;
    }
    EXPECT_EQ(ExtractHostNoWww(QStringLiteral("http://www.a.com/x")), QStringLiteral("a.com"));
    EXPECT_THROW(ExtractSchemeAndHost(QString()), Exception);
    try {
        ExtractHost(QString());
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Empty URL."));
    }

    // The port is cut up to the next slash, with or without a scheme; input without a port comes
    // back unchanged.
    EXPECT_EQ(RemovePort(QStringLiteral("a.com:81/x")), QStringLiteral("a.com/x"));
    EXPECT_EQ(RemovePort(QStringLiteral("a.com:81")), QStringLiteral("a.com"));
    EXPECT_EQ(RemovePort(QStringLiteral("http://a.com:81/x")), QStringLiteral("http://a.com/x"));
    EXPECT_EQ(RemovePort(QStringLiteral("http://a.com/x")), QStringLiteral("http://a.com/x"));
    EXPECT_EQ(RemovePort(QStringLiteral("a.com")), QStringLiteral("a.com"));

    // The second argument decides whether the query stays in the file name.
    EXPECT_EQ(ExtractUrlFileName(QStringLiteral("http://a.com/d/pic.jpg?size=2"), true), QStringLiteral("pic.jpg"));
    EXPECT_EQ(ExtractUrlFileName(QStringLiteral("http://a.com/d/pic.jpg?size=2"), false), QStringLiteral("pic.jpg?size=2"));
    // A URL with no slash gives the part after the scheme's colon.
    EXPECT_EQ(ExtractUrlFileName(QStringLiteral("urn:pic"), false), QStringLiteral("pic"));
    // The cut is at the first '?', so any later '?' goes with it.
    EXPECT_EQ(RemoveUrlParams(QStringLiteral("http://a.com/x?y=1?z")), QStringLiteral("http://a.com/x"));
    EXPECT_EQ(RemoveUrlParams(QStringLiteral("http://a.com/x")), QStringLiteral("http://a.com/x"));
}

TEST(Internet, LocalFileNamesAreOneSafeComponent)
{
    EXPECT_EQ(UrlToLocalFileName(QStringLiteral("https://www.example.com/photos/2024/My%20Pic.jpg?w=1"), 0),
              QStringLiteral("example.com_photos_2024_My Pic.jpg"));
    // With 8, an underscore and eight random characters are inserted before the extension. The
    // size check matches a name with eight characters in that slot, and two calls must differ.
    const QString r = UrlToLocalFileName(QStringLiteral("http://img.example.com/a.png"), 8);
    EXPECT_TRUE(r.startsWith(QStringLiteral("example.com_a_"))) << r.toStdString();
    EXPECT_TRUE(r.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(r.size(), QStringLiteral("example.com_a_12345678.png").size());
    EXPECT_NE(r, UrlToLocalFileName(QStringLiteral("http://img.example.com/a.png"), 8));
    // A numeric host keeps all of its digits.
    EXPECT_EQ(UrlToLocalFileName(QStringLiteral("http://192.0.2.2:8080/pics/a.jpg"), 0), QStringLiteral("192.0.2.2_pics_a.jpg"));

    // Hostile URLs stay inside the target folder.
    const char* hostile[] = {
        "http://a.com/../../etc/passwd", "http://a.com/..%2F..%2Fetc", "http://a.com/x\\..\\..\\y.jpg",
        "http://../..", "http://a.com/%2e%2e/", "http://a.com/\x01\x1f.jpg", "..", "/", "http:///etc/passwd",
    };
    // Whatever the input (dot segments, encoded dots, backslashes, control bytes, an empty host),
    // the result must be one non-empty component with no separator, not "." or "..", and no
    // character below 32.
    for (const char* url : hostile) {
        const QString name = UrlToLocalFileName(QString::fromUtf8(url), 0);
        EXPECT_FALSE(name.isEmpty()) << url;
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << url;
        EXPECT_FALSE(name.contains(QLatin1Char('\\'))) << url;
        EXPECT_NE(name, QStringLiteral("..")) << url;
        EXPECT_NE(name, QStringLiteral(".")) << url;
        for (QChar c : name)
            EXPECT_GE(c.unicode(), 32) << url;
    }

    // Long paths are shortened to a valid file name, keeping random part and extension.
    const QString longUrl = QStringLiteral("http://a.com/") + QString(1000, QChar(u'é')) + QStringLiteral(".jpeg");
    // 1000 two-byte 'é' characters exceed 255 UTF-8 bytes, so the name must be shortened. The
    // extension and the random part survive: "_" + 6 random characters + ".jpeg" is 12 characters,
    // so the underscore sits 12 from the end.
    const QString shortened = UrlToLocalFileName(longUrl, 6);
    EXPECT_LE(shortened.toUtf8().size(), 255);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".jpeg")));
    EXPECT_EQ(shortened.at(shortened.size() - 12), QLatin1Char('_'));
}

TEST(Internet, MachineAndUserNames)
{
    // The computer name must be non-empty, upper case and at most 15 characters.
    const QString computer = GetComputerNameStr();
    EXPECT_FALSE(computer.isEmpty());
    EXPECT_LE(computer.size(), 15);
    EXPECT_EQ(computer, computer.toUpper());
    EXPECT_FALSE(GetLocalHostName().isEmpty());
    EXPECT_EQ(GetUserNameUpper(), GetUserNameUpper().toUpper());
    EXPECT_FALSE(GetUserNameUpper().isEmpty());
    EXPECT_FALSE(GetUserDomain().isEmpty());

    // Two busy calls followed by one reset must leave no override cursor, so a repeated busy call
    // must not push a second override.
    SetCursorBusy();
    SetCursorBusy();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetCursorDefault();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
