#include <gtest/gtest.h>

#include "support/TestFiles.h"

#include "QuillCore/HTML.h"
#include "QuillCore/StringList.h"
#include "QuillCore/TextFile.h"
#include "Platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(TextFile, WriteAppendAndBom)
{
    QTemporaryDir tmp;
    const QString f = tmp.path() + QStringLiteral("/new/sub/a.txt");
    StringToFile(f, QStringLiteral("abc"), true, TWriteBOM::wbIfNeeded);
    EXPECT_EQ(ReadBytes(f), QByteArray("abc"));   // folder created, no BOM for ASCII
    StringToFile(f, QString::fromUtf8("é"), false, TWriteBOM::wbAlways);
    EXPECT_EQ(ReadBytes(f), QByteArray("abc\xC3\xA9"));   // appending never writes a BOM
    StringToFile(f, QString::fromUtf8("é"), true, TWriteBOM::wbIfNeeded);
    EXPECT_EQ(ReadBytes(f), QByteArray("\xEF\xBB\xBF\xC3\xA9"));
    StringToFile(f, QStringLiteral("x"), true, TWriteBOM::wbAlways);
    EXPECT_EQ(ReadBytes(f), QByteArray("\xEF\xBB\xBFx"));
    StringToFile(f, QString::fromUtf8("é"), true, TWriteBOM::wbNever);
    EXPECT_EQ(ReadBytes(f), QByteArray("\xC3\xA9"));
    const QString g = tmp.path() + QStringLiteral("/b.txt");
    StringToFile(g, QStringLiteral("new"), false, TWriteBOM::wbAlways);   // appending to nothing creates
    EXPECT_EQ(ReadBytes(g), QByteArray("new"));

    WriteTestFile(tmp.path() + QStringLiteral("/blocker"), "x");
    try {
        StringToFile(tmp.path() + QStringLiteral("/blocker/c.txt"), QStringLiteral("x"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot create directory: ") + tmp.path() + QStringLiteral("/blocker/"));
    }
    // A folder in place of the file: the write error is wrapped.
    QDir().mkpath(tmp.path() + QStringLiteral("/isdir"));
    try {
        StringToFile(tmp.path() + QStringLiteral("/isdir"), QStringLiteral("x"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error writing to file ") + tmp.path()
                                           + QStringLiteral("/isdir: ")))
            << e.Message().toStdString();
    }
}

TEST(TextFile, ReadByBomOrGuess)
{
    QTemporaryDir tmp;
    const QString f = tmp.path() + QStringLiteral("/t.txt");
    const QString text = QString::fromUtf8("Grüße €");
    const std::pair<QByteArray, TTextEncoding> cases[] = {
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TTextEncoding::teAnsi},   // BOM wins over the hint
        {text.toUtf8(), TTextEncoding::teNone},
        {QByteArray("Gr\xFC\xDF" "e \x80"), TTextEncoding::teNone},            // invalid UTF-8: ANSI
        {QByteArray("Gr\xFC\xDF" "e \x80"), TTextEncoding::teAnsi},
        {QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
         TTextEncoding::teNone},
    };
    for (const auto& [bytes, enc] : cases) {
        WriteTestFile(f, bytes);
        EXPECT_EQ(StringFromFile(f, enc), text) << bytes.toHex().toStdString();
    }
    WriteTestFile(f, QByteArray("a\r\nb\nc\r\n"));
    EXPECT_EQ(StringListFromFile(f), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_THROW(StringFromFile(tmp.path() + QStringLiteral("/none.txt")), EFileNotFound);

    EXPECT_FALSE(HasNonAsciiChars(QStringLiteral("plain \x7f")));
    EXPECT_TRUE(HasNonAsciiChars(QString::fromUtf8("é")));
}

TEST(StringLists, CleanUps)
{
    QStringList l{QStringLiteral("keep"), QStringLiteral("drop ME"), QStringLiteral("x"), QStringLiteral("me too")};
    EXPECT_EQ(RemoveLinesContaining(l, QStringLiteral("me")), 2);
    EXPECT_EQ(l, (QStringList{QStringLiteral("keep"), QStringLiteral("x")}));

    l = {QStringLiteral("a"), QString(), QStringLiteral("b"), QString()};
    RemoveEmptyLines(l);
    EXPECT_EQ(l, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    l = {QStringLiteral("  a\t b \r"), QStringLiteral("\x01 c ")};
    TrimLines(l);
    EXPECT_EQ(l, (QStringList{QStringLiteral("a b"), QStringLiteral("c")}));

    l = {QStringLiteral("x"), QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("a")};
    RemoveString(l, QStringLiteral("a"));
    EXPECT_EQ(l, (QStringList{QStringLiteral("x"), QStringLiteral("A"), QStringLiteral("y")}));

    l = {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("c")};
    RemoveDuplicates(l);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l.at(0).toLower(), QStringLiteral("a"));
    EXPECT_EQ(l.at(1).toLower(), QStringLiteral("b"));
    EXPECT_EQ(l.at(2), QStringLiteral("c"));

    EXPECT_EQ(TextToStringList(QStringLiteral("a\r\n\rb\n")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_TRUE(TextToStringList(QString()).isEmpty());
}

TEST(HtmlText, TagsAndAttributes)
{
    const QString html = QStringLiteral("<p>x</p><IMG class=\"big\" SRC='pic.jpg' alt=x>");
    EXPECT_EQ(ExtractTag(html, QStringLiteral("<IMG")), QStringLiteral("<IMG class=\"big\" SRC='pic.jpg' alt=x>"));
    EXPECT_EQ(ExtractTag(html, QStringLiteral("<div")), QString());

    const QString tag = ExtractTag(html, QStringLiteral("<IMG"));
    EXPECT_EQ(ExtractAttributeValue(tag, QStringLiteral("src")), QStringLiteral("pic.jpg"));
    EXPECT_EQ(ExtractAttributeValue(tag, QStringLiteral("class")), QStringLiteral("big"));
    EXPECT_EQ(ExtractAttributeValue(tag, QStringLiteral("title")), QString());
    // "data-src" must not match "src"; blanks before "=" are allowed.
    const QString lazy = QStringLiteral("<img data-src=\"lazy.jpg\" src  = \"real.jpg\">");
    EXPECT_EQ(ExtractAttributeValue(lazy, QStringLiteral("src")), QStringLiteral("real.jpg"));
    EXPECT_EQ(FindAttribute(lazy, QStringLiteral("src")), 26);
    EXPECT_EQ(ExtractAttributeValue(QStringLiteral("<a href=\"x"), QStringLiteral("href")), QString());
}

TEST(HtmlText, IndexOfNoCaseFindsTagStartsInAnyCase)
{
    const struct {
        const char* text;
        const char* needle;
        qsizetype from;
        qsizetype at;
    } cases[] = {
        {"x<ImG y", "<img ", 0, 1},          // letters in any case
        {"<IMG <img ", "<img ", 1, 5},       // the search starts at From
        {"<img ", "<img ", -4, 0},           // a From before the start reads from the start
        {"ab<a ", "<a ", 0, 2},              // ends the text exactly
        {"ab<a", "<a ", 0, -1},              // cut short by the text's end
        {"<abbr> <a ", "<a ", 0, 7},         // a first character that leads nowhere is passed
        {"<img", "<img ", 0, -1},            // longer than the text
        {"<a ", "<a ", 4, -1},               // From beyond the end
        {"x hREF=", " href", 0, 1},          // first character not a letter, the rest in any case
        {"<\u0130mg ", "<img ", 0, -1},     // a dotted capital I is no ASCII I
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IndexOfNoCase(QString::fromUtf8(c.text), QLatin1String(c.needle), c.from), c.at) << c.text << " from " << c.from;
    }
}

TEST(HtmlText, LinkTags)
{
    const QString html = QStringLiteral(
        "<A HREF=\"/one\">1</A> <a name=x>n</a> <a class=c href='/two'>2</a> <abbr>t</abbr>");
    EXPECT_EQ(ExtractLinkTags(html), (QStringList{QStringLiteral("<A HREF=\"/one\">"),
                                                  QStringLiteral("<a class=c href='/two'>")}));
    EXPECT_TRUE(ExtractLinkTags(QStringLiteral("<a href")).isEmpty());
}

TEST(HtmlText, Urls)
{
    QStringList l;
    EXPECT_EQ(ExtractUrls(QStringLiteral("See HTTP://Example.com/A?b=1&c=2 and www.x.org:8080/p, end http://last.net/z"), l),
              3);
    EXPECT_EQ(l, (QStringList{QStringLiteral("http://example.com/a?b=1"), QStringLiteral("www.x.org:8080/p"),
                              QStringLiteral("http://last.net/z")}));
    l.clear();
    EXPECT_EQ(ExtractUrls(QStringLiteral("https://www.secure.com/p https://plain.com/"), l), 1);
    EXPECT_EQ(l, QStringList{QStringLiteral("www.secure.com/p")});
    l.clear();
    EXPECT_EQ(ExtractUrls(QStringLiteral("a www.b.c ends with http://"), l), 1);
    EXPECT_EQ(ExtractUrls(QStringLiteral("www."), l), 0);
    EXPECT_EQ(ExtractUrls(QString(), l), 0);
}

TEST(HtmlText, PositionsSurviveLengthChangingCaseMapping)
{
    // U+0130 lower-cases to two units with a full mapping; the tag must still be cut right.
    const QString html = QString::fromUtf8("İİİ <a href=\"x\">t</a>");
    EXPECT_EQ(ExtractLinkTags(html), QStringList{QStringLiteral("<a href=\"x\">")});
    const QString tag = QString::fromUtf8("<img alt=\"İİ\" src=\"p.jpg\">");
    EXPECT_EQ(ExtractAttributeValue(tag, QStringLiteral("src")), QStringLiteral("p.jpg"));
}
