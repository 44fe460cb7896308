/*
 * Tests the rich-text log control: level names and colours, filtering by verbosity with the
 * warning and error events, line prefixes, the RTF save and load round trip, the RTF parser on
 * damaged input, and the track bar that sets the verbosity. The Log helper gives each test a log
 * on a white base, with its initial text removed and counters wired to OnWarn and OnError.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Visual/RichLog.h"
#include "QuillVcl/Visual/RichLogTrack.h"

#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QSlider>
#include <QTemporaryDir>
#include <QTime>

namespace {

// A log on a bright palette, emptied of its first text.
struct Log {
    TRichLog log;
    int warns = 0, errors = 0;
    Log()
    {
        // A white base selects the light-style colours, which is why the expectations compare
        // against Verb2Color with false.
        QPalette p = log.palette();
        p.setColor(QPalette::Base, Qt::white);
        log.setPalette(p);
        // A new log starts with the text "Log", as the first test shows, so clearing it leaves
        // only what the test adds.
        log.clear();
        log.OnWarn = [this](QObject*) { ++warns; };
        log.OnError = [this](QObject*) { ++errors; };
    }
};

}  // namespace

TEST(RichLog, NamesAndColoursOfTheLevels)
{
    EXPECT_EQ(Verb2String(lvrVerbose), QStringLiteral("Verbose"));
    EXPECT_EQ(Verb2String(lvrInfos), QStringLiteral("Info"));
    EXPECT_EQ(Verb2String(lvrWarnings), QStringLiteral("Warnings"));
    EXPECT_EQ(Verb2Color(lvrWarnings, true), 0x0078FFu);   // orange on a dark style
    EXPECT_EQ(Verb2Color(lvrImportant, false), 0x5E005Eu);
    // Levels outside the known range throw instead of returning a name or colour.
    EXPECT_ANY_THROW(Verb2String(6));
    EXPECT_ANY_THROW(Verb2Color(-1, true));
    TRichLog fresh;
    EXPECT_EQ(fresh.toPlainText(), QStringLiteral("Log"));
    EXPECT_EQ(fresh.Verbosity(), lvrInfos);
    EXPECT_TRUE(fresh.AutoScroll);
}

TEST(RichLog, FiltersByVerbosityAndFiresEvents)
{
    Log t;
    t.log.SetVerbosity(lvrWarnings);
    t.log.AddInfo(QStringLiteral("info"));
    t.log.AddWarn(QStringLiteral("warn"));
    EXPECT_EQ(t.log.Lines(), QStringList{QStringLiteral("warn")});
    EXPECT_EQ(t.log.ColoredLines().first().Color, Verb2Color(lvrWarnings, false));
    EXPECT_EQ(t.warns, 1);
    t.log.SetVerbosity(lvrErrors);
    t.log.AddWarn(QStringLiteral("hidden"));
    EXPECT_EQ(t.warns, 2);                        // fired though not shown
    t.log.AddError(QString());
    EXPECT_EQ(t.errors, 1);                       // fired for an empty message too
    EXPECT_EQ(t.log.Lines().size(), 1);
    t.log.SetVerbosity(lvrVerbose);
    t.log.AddInfo(QString());                     // empty: nothing
    // Raising the verbosity to verbose lets hints through; AddMsgInt appends the number to the
    // text, giving "n=5".
    t.log.AddMsg(QStringLiteral("hint"), lvrHints);
    t.log.AddMsgInt(QStringLiteral("n="), 5);
    EXPECT_EQ(t.log.Lines(), (QStringList{QStringLiteral("warn"), QStringLiteral("hint"), QStringLiteral("n=5")}));
    // An embedded NUL character is stored as a space.
    t.log.AddMsg(QString::fromUtf16(u"a\u0000b", 3));
    EXPECT_EQ(t.log.Lines().last(), QStringLiteral("a b"));
}

TEST(RichLog, PrefixesLinesFilesAndRtf)
{
    Log t;
    t.log.InsertDate = t.log.InsertTime = true;
    // Both CRLF and LF split the message, and each resulting line gets its own date and time
    // prefix.
    t.log.AddInfo(QStringLiteral("one\r\ntwo\nthree"));
    const QStringList lines = t.log.Lines();
    ASSERT_EQ(lines.size(), 3);
    const QString date = QDate::currentDate().toString(QLocale().dateFormat(QLocale::ShortFormat));
    for (const QString& l : lines) {
        EXPECT_TRUE(l.startsWith(date + QLatin1Char(' '))) << l.toStdString();
        // The time is separated from the text by exactly two spaces, and no other double space
        // appears in the line.
        EXPECT_EQ(l.count(QStringLiteral("  ")), 1) << l.toStdString();
    }
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  three")));
    // An empty row is stored as a single space, which RemoveLastEmptyRows then drops, bringing the
    // count back to 3.
    t.log.AddEmptyRow();
    EXPECT_EQ(t.log.Lines().last(), QStringLiteral(" "));
    t.log.RemoveLastEmptyRows();
    EXPECT_EQ(t.log.Lines().size(), 3);

    QTemporaryDir dir;
    // A missing file raises the error event and logs its path after "File not found: ".
    t.log.AddFromFile(dir.filePath(QStringLiteral("none.txt")), lvrInfos);
    EXPECT_EQ(t.errors, 1);
    EXPECT_TRUE(t.log.Lines().last().endsWith(QStringLiteral("File not found: ") + dir.filePath(QStringLiteral("none.txt"))));

    // RTF round trip: text, colours and bold; unicode kept.
    Log a;
    // Braces, a backslash and non-ASCII characters must survive the RTF escaping and come back
    // unchanged.
    a.log.AddError(QStringLiteral("Cannot download {x} \\ \u00e9\u4e2d"));
    a.log.AddBold(QStringLiteral("bold"));
    a.log.AddInfo(QStringLiteral("plain"));
    const QString rtf = dir.filePath(QStringLiteral("log.rtf"));
    a.log.SaveAsRtf(rtf);
    Log b;
    // Loading a missing file returns false and leaves the log usable for the next load.
    EXPECT_FALSE(b.log.LoadFromFile(dir.filePath(QStringLiteral("missing.rtf"))));
    ASSERT_TRUE(b.log.LoadFromFile(rtf));
    const auto got = b.log.ColoredLines();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].Text, QStringLiteral("Cannot download {x} \\ \u00e9\u4e2d"));
    EXPECT_EQ(got[0].Color, Verb2Color(lvrErrors, false));
    EXPECT_TRUE(got[1].Bold);
    EXPECT_EQ(got[2].Text, QStringLiteral("plain"));
    EXPECT_FALSE(got[2].Bold);
}

TEST(RichLog, RtfReaderTakesDamagedInput)
{
    // Truncated groups, extra closing braces, out-of-range colour values, a negative unicode
    // escape and a dangling hex escape must all parse without failing, and no produced line may
    // exceed 64 characters.
    for (const char* rtf : {"", "{", "}}}}", "{\\rtf1{\\colortbl;\\red300\\green-5\\blue;}\\cf9 x\\par", "\\u-1", "\\'",
                            "{\\*\\unknown {nested} text}after", "\\b0\\plain\\tab end"}) {
        const auto lines = ParseRtfLines(QByteArray(rtf), 0);
        for (const auto& l : lines)
            EXPECT_LE(l.Text.size(), 64) << rtf;
    }
    // The font table is skipped and \cf1 picks the first real colour-table entry after the empty
    // one; red 255 with green and blue 0 comes out as 0x0000FF, so red sits in the lowest byte.
    const auto l = ParseRtfLines("{\\rtf1{\\fonttbl{\\f0 Mono;}}{\\colortbl ;\\red255\\green0\\blue0;}\\cf1 red\\par ok}", 0x123456);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].Text, QStringLiteral("red"));
    EXPECT_EQ(l[0].Color, 0x0000FFu);
    EXPECT_EQ(l[1].Text, QStringLiteral("ok"));
}

TEST(RichLog, TrackBarSetsTheVerbosity)
{
    TRichLog log;
    TRichLogTrckbr bar;
    int changed = 0;
    bar.OnVerbChanged = [&](QObject*) { ++changed; };
    log.SetVerbosity(lvrVerbose);
    bar.SetLog(&log);
    // SetLog pushes the bar's own position onto the log, overriding the verbose level set before.
    EXPECT_EQ(log.Verbosity(), lvrInfos);   // the track bar's position
    bar.TrackBar()->setValue(4);
    EXPECT_EQ(log.Verbosity(), lvrWarnings);
    EXPECT_EQ(bar.VerboLabel()->text(), QStringLiteral("Log verbosity: Warnings"));
    // The counter stands at 1 after both SetLog and the slider move, so only one of them fired
    // OnVerbChanged.
    EXPECT_EQ(changed, 1);
    bar.SetVerbosity(lvrErrors);
    EXPECT_EQ(log.Verbosity(), lvrErrors);
}
