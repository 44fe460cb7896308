#include <gtest/gtest.h>

#include "QuillCore/ShownText.h"

#include <QStringList>

// A word longer than its bound keeps its head and its tail around an
// ellipsis, the whole text likewise; what fits stays as it is.
TEST(ShownText, LongWordsAndLongTextsAreCutInTheirMiddle)
{
    const QString e(QChar(0x2026));
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");   // a surrogate pair
    const struct {
        const char* What;
        QString Text;
        QString Shown;
    } cases[] = {
        // short: as it is
        {"a short line", QStringLiteral("Cannot reach http://h/a"), QStringLiteral("Cannot reach http://h/a")},
        // a word of exactly the bound: as it is
        {"a word of ten", QStringLiteral("at 0123456789 ok"), QStringLiteral("at 0123456789 ok")},
        // one over the bound: five of the head, four of the tail
        {"a word of eleven", QStringLiteral("at 0123456789X ok"), QStringLiteral("at 01234") + e + QStringLiteral("789X ok")},
        // each long word cut, the blanks and short words between kept
        {"two long words", QStringLiteral("aaaaaaaaaaaaaaa\tbb cccccccccccccccc"),
         QStringLiteral("aaaaa") + e + QStringLiteral("aaaa\tbb ccccc") + e + QStringLiteral("cccc")},
        // a long word at the end of a line, then the next line
        {"lines", QStringLiteral("x=abcdefghijklmnop\nnext"), QStringLiteral("x=abc") + e + QStringLiteral("mnop\nnext")},
        // the cut never lands inside a surrogate pair: the pair goes whole
        {"a pair on the head's edge", QStringLiteral("abcd") + face + QStringLiteral("efghijklm"),
         QStringLiteral("abcd") + e + QStringLiteral("jklm")},
        {"a pair on the tail's edge", QStringLiteral("abcdefghijk") + face + QStringLiteral("lmn"),
         QStringLiteral("abcde") + e + QStringLiteral("lmn")},
        // many short words past the whole bound of 30: 15 of the head, 14 of the tail
        {"a long text", QStringLiteral("aa bb cc dd ee ff gg hh ii jj kk ll mm"),
         QStringLiteral("aa bb cc dd ee ") + e + QStringLiteral("hh ii jj kk ll mm").right(14)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoundShownText(c.Text, 10, 30).toStdString(), c.Shown.toStdString()) << c.What;
}

// What reaches a window holds no secret and is bounded; the whole masked
// text is kept for copying; an address alone loses its user part too.
TEST(ShownText, TextsAreMaskedBoundedAndKeptWholeForCopying)
{
    const QString huge(1024 * 1024, QLatin1Char('p'));
    const struct {
        const char* What;
        TShownText Shown;
        const char* Start;   // Text begins so
        const char* End;     // and ends so
        qsizetype FullSize;  // -1: as long as Text
    } cases[] = {
        // a line quoting an address with a password and a key
        {"a line", TShownText(QStringLiteral("Cannot reach http://alice:PW9@h.example/a?api_key=KEY9 now")),
         "Cannot reach http://alice:", "now", -1},
        // an address alone: no user part at all
        {"an address", TShownText::Address(QStringLiteral("https://alice:PW9@h.example/a.jpg?token=KEY9"), QStringLiteral(",  800x600")),
         "https://h.example/a.jpg?token=", ",  800x600", -1},
        // a megabyte-long address in a line: cut, its key hidden in both forms
        {"a megabyte address in a line",
         TShownText(QStringLiteral("Too big: http://alice:PW9@h.example/") + huge + QStringLiteral(".jpg?api_key=KEY9 x")),
         "Too big: http://alice:", ".jpg?api_key=***** x", 1024 * 1024 + 60},
        // a megabyte-long address alone
        {"a megabyte address", TShownText::Address(QStringLiteral("http://alice:PW9@h.example/") + huge + QStringLiteral("?token=KEY9")),
         "http://h.example/ppp", "ppp?token=", 1024 * 1024 + 30},
    };
    for (const auto& c : cases) {
        const QString text = c.Shown.Text();
        const QString full = c.Shown.Full();
        for (const QString& s : {QStringLiteral("PW9"), QStringLiteral("KEY9")}) {
            EXPECT_FALSE(text.contains(s)) << c.What << ": " << text.left(400).toStdString();
            EXPECT_FALSE(full.contains(s)) << c.What;
        }
        EXPECT_TRUE(text.startsWith(QLatin1String(c.Start)) && text.endsWith(QLatin1String(c.End)))
            << c.What << ": " << text.left(200).toStdString() << " ... " << text.right(200).toStdString();
        EXPECT_LE(text.size(), TShownText::ShownTextMax) << c.What;
        if (c.FullSize < 0) {
            EXPECT_EQ(full, text) << c.What;
        } else {
            EXPECT_LE(text.size(), TShownText::ShownWordMax + 40) << c.What;
            EXPECT_TRUE(text.contains(QChar(0x2026))) << c.What;
            EXPECT_GT(full.size(), 1024 * 1024) << c.What;
            EXPECT_LE(full.size(), c.FullSize) << c.What;
            EXPECT_TRUE(full.startsWith(text.left(text.indexOf(QChar(0x2026))))) << c.What;
        }
    }
}
