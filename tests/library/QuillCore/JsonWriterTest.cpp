#include <gtest/gtest.h>

#include "QuillCore/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <functional>

// Each row builds one text and names the exact bytes it must give.
TEST(JsonWriter, CompactOrderedAsciiText)
{
    // build takes the writer by reference, so a row's chained calls run on the writer the loop
    // creates.
    struct Case {
        const char* what;
        std::function<void(TJsonWriter&)> build;
        QByteArray expected;
    };
    // Among the number rows, whole doubles keep ".0" while Int values stay integers.
    // 46005.123456789012345 is cut to 15 significant digits, giving 46005.123456789.
    // 9007199254740993 (2^53 + 1) goes through Int exactly, where a double could not hold it.
    const Case cases[] = {
        {"members keep the order they were written in",
         [](TJsonWriter& w) { w.BeginObject().Key("z").Int(1).Key("a").Int(2).Key("m").Int(3).EndObject(); },
         R"({"z":1,"a":2,"m":3})"},
        {"7.0 stays 7.0", [](TJsonWriter& w) { w.BeginArray().Double(7.0).Double(-0.5).Double(1e20).EndArray(); },
         "[7.0,-0.5,1e+20]"},
        {"a day count keeps 15 significant digits",
         [](TJsonWriter& w) { w.Double(46005.123456789012345); }, "46005.123456789"},
        {"integers stay integers, 64-bit too",
         [](TJsonWriter& w) { w.BeginArray().Int(-1).Int(0).Int(9007199254740993LL).EndArray(); },
         "[-1,0,9007199254740993]"},
        {"NaN has no JSON form", [](TJsonWriter& w) { w.Double(std::nan("")); }, "null"},
        {"quotes, backslash and the short escapes",
         [](TJsonWriter& w) { w.String(QStringLiteral("a\"b\\c\n\r\t\b\f/")); }, R"("a\"b\\c\n\r\t\b\f/")"},
        {"other control characters as \\u",
         [](TJsonWriter& w) { w.String(QString(QChar(1)) + QChar(31)); }, R"("\u0001\u001f")"},
        {"non-ASCII as \\u, a surrogate pair as two",
         [](TJsonWriter& w) { w.String(QStringLiteral("é中\U0001F600")); }, R"("\u00e9\u4e2d\ud83d\ude00")"},
        {"nested containers and empty ones",
         [](TJsonWriter& w) {
             // Commas between siblings, including after an empty object or array, come from the
             // writer, so callers never write separators.
             w.BeginObject().Key("entries").BeginArray().BeginObject().EndObject().BeginArray().EndArray()
                 .EndArray().Key("b").Bool(false).Key("n").Null().EndObject();
         },
         R"({"entries":[{},[]],"b":false,"n":null})"},
        {"raw JSON as a value", [](TJsonWriter& w) { w.BeginArray().Int(1).Raw("{\"x\":2}").EndArray(); },
         R"([1,{"x":2}])"},
    };
    // A new writer per row keeps separator and nesting state from leaking between cases.
    for (const Case& c : cases) {
        TJsonWriter w;
        c.build(w);
        EXPECT_EQ(w.Text(), c.expected) << c.what;
    }
}

// A Latin-1 block is written exactly as the same text through String().
TEST(JsonWriter, Latin1StringEqualsString)
{
    // Latin1String must match String(QString::fromLatin1(...)) for every block, including embedded
    // NUL and bytes above 127.
    const QByteArray cases[] = {
        "",                                             // empty
        "QUJD+/==",                                     // base64, nothing to escape
        QByteArray("AAAA\r\nBBBB\r\nCC=="),            // base64 lines: CR LF escaped
        "say \"hi\" \\ back",                          // quote and backslash, mid-run
        "\"\\",                                        // escapes only
        QByteArray("a\0b\x01\x1f\x7f", 6),             // NUL and other control characters
        "caf\xe9 \xff",                                 // above 127: Latin-1, escaped as \u
    };
    for (const QByteArray& c : cases) {
        TJsonWriter a, b;
        // The trailing Int(1) also checks that the comma state after Latin1String matches the
        // state after String.
        a.BeginArray().Latin1String(c).Int(1).EndArray();
        b.BeginArray().String(QString::fromLatin1(c)).Int(1).EndArray();
        EXPECT_EQ(a.Text(), b.Text()) << c.toHex().toStdString();
    }
}

// A locale with a decimal comma does not change the numbers.
TEST(JsonWriter, NumbersIgnoreTheCLocale)
{
    // LC_NUMERIC is queried first (a null locale argument only reads it) and restored after the
    // loop so later tests see the original setting. A locale that is not installed leaves the
    // previous one active, and the case still expects "1.25".
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C"};
    for (const char* loc : locales) {
        std::setlocale(LC_NUMERIC, loc);
        TJsonWriter w;
        w.Double(1.25);
        EXPECT_EQ(w.Text(), QByteArray("1.25")) << loc;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// What the writer gives reads back through Qt's reader with the same values.
TEST(JsonWriter, ReadsBack)
{
    const QString texts[] = {QStringLiteral("plain"), QStringLiteral("Ünïcödé \U0001F600"), QString(QChar(0x7f)),
                             QStringLiteral("\x01\x02 tab\t")};
    for (const QString& t : texts) {
        TJsonWriter w;
        w.BeginObject().Key(t).String(t).EndObject();
        // Every output byte must lie between 32 and 127; keys are escaped too, because Key
        // receives the same text.
        for (const char c : w.Text())
            ASSERT_TRUE(uchar(c) >= 32 && uchar(c) <= 127) << t.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(w.Text()).object();
        EXPECT_EQ(o.value(t).toString(), t) << t.toStdString();
    }
}
