/*
 * Unit tests for the Brix helpers, covering byte, real and duration text, string and string-list
 * helpers, file and INI helpers, version text, centring, message boxes and beeps. Message boxes
 * are captured by RecordingDialogs, and tones by a local RecordingSound swapped in for the sound
 * service. SetAppName decides the INI path and the message captions, so the tests set it before
 * use and put back "Sitesweep" after trying a bad name. The application version is restored after
 * the version cases.
 */
#include <gtest/gtest.h>

#include "BrixTPU.h"
#include "cStringList.h"
#include "support/ErrorOf.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TempUserDirs.h"

#include "Platform/Dialogs.h"
#include "Platform/Sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>
#include <cmath>
#include <limits>

namespace {

class RecordingSound final : public ISoundService {
public:
    void PlayFile(const QString&) override {}
    void PlayTones(const QList<ToneStep>& tones) override { Played.append(tones); }
    QList<ToneStep> Played;
};

}  // namespace

TEST(BrixTPU, NumbersAsText)
{
    // Each row gives the decimals, the size and the expected text. Zero alone says "Bytes" with a
    // capital B. 2000000 / 1048576 is about 1.907, which becomes 1.9. 1 << 40 is past the largest
    // unit and gives text with a leading space.
    const struct { int decimals; qint64 size; const char* text; } bytes[] = {
        {1, 0, "0 Bytes"},
        {1, 1023, "1023 bytes"},
        {1, -5, "-5 bytes"},                          // negative sizes stay bytes
        {1, 1536, "1.5 KB"},
        {1, 1048576, "1 MB"},                         // whole: no point
        {1, 2000000, "1.9 MB"},                       // cut, never rounded
        {2, qint64(3) << 30, "3 GB"},
        {1, qint64(1) << 40, " Huge size!"},
    };
    for (const auto& c : bytes)
        EXPECT_EQ(Brix::FormatBytes(c.decimals, c.size), QLatin1String(c.text)) << c.size;

    // A whole result drops the point, as in 7.0 giving "7", while 1.04 cut to one decimal keeps
    // "1.0". Cutting also applies to negatives, so -2.56 gives -2.5.
    const struct { int decimals; double x; const char* text; } reals[] = {
        {1, 1.99, "1.9"},      // cut after one decimal
        {2, 0.125, "0.12"},
        {3, 7.0, "7"},
        {1, -2.56, "-2.5"},
        {4, 1e-7, "0.0000"},   // no exponent in the text: written in full, then cut
        {1, 1.04, "1.0"},      // a cut zero stays
    };
    for (const auto& c : reals)
        EXPECT_EQ(Brix::Real2Str(c.decimals, c.x), QLatin1String(c.text)) << c.x;
    // ErrorOf returns the exception text, so the test pins the exact NaN message.
    EXPECT_EQ(ErrorOf([] { Brix::Real2Str(1, std::numeric_limits<double>::quiet_NaN()); }),
              QStringLiteral("Float number is NAN!"));
}

TEST(BrixTPU, DurationsKeepSecondsBelowADay)
{
    // 90061 seconds is 86400 + 3600 + 60 + 1, and the trailing second is dropped. Texts from a day
    // on end with a space.
    const struct { qint64 seconds; const char* text; } cases[] = {
        {0, "0m 0s"},
        {65, "1m 5s"},
        {3700, "1h 1m 40s"},                 // the seconds stay below a day
        {90061, "1 days 1h 1m "},            // from one day on no seconds
        {8 * 86400 + 2 * 3600, "8 days 2h "},// beyond a week no minutes
    };
    for (const auto& c : cases)
        EXPECT_EQ(Brix::ShowTimeNice(c.seconds), QLatin1String(c.text)) << c.seconds;
    // 65999 ms is cut to 65 whole seconds, not rounded to 66.
    EXPECT_EQ(Brix::ShowTimeNiceMs(65999), QStringLiteral("1m 5s"));
}

TEST(BrixTPU, StringHelpers)
{
    EXPECT_EQ(Brix::LeadingZeros(QStringLiteral("7"), 4), QStringLiteral("0007"));
    // A string already longer than the requested width is returned unchanged.
    EXPECT_EQ(Brix::LeadingZeros(QStringLiteral("12345"), 4), QStringLiteral("12345"));
    EXPECT_EQ(Brix::PosInsensitive(QStringLiteral("WWW."), QStringLiteral("http://www.a")), 8);
    // Matches start at 0, 3 and 6, and the shorter tail does not stop the count.
    EXPECT_EQ(Brix::CountSubstring(QStringLiteral("abcabcab"), QStringLiteral("ab")), 3);
    // Only CR and LF are stripped from both ends, so the spaces next to "a" stay.
    EXPECT_EQ(Brix::TrimEnters(QStringLiteral("\r\n a \n\r")), QStringLiteral(" a "));
    EXPECT_EQ(Brix::RemoveLowChars(QStringLiteral("a\tb\x01" "c")), QStringLiteral("abc"));
    // CR and LF are each replaced on their own, so one CRLF becomes two separators.
    EXPECT_EQ(Brix::ReplaceEnters(QStringLiteral("a\r\nb"), QStringLiteral("|")), QStringLiteral("a||b"));
    // é stays and € is replaced by the given character.
    EXPECT_EQ(Brix::ReplaceUnicodeChars(QStringLiteral("a\u00e9\u20acb"), u'?'), QStringLiteral("a\u00e9?b"));
    // From position 1, this copies up to the delimiter, leaving the delimiter out.
    EXPECT_EQ(Brix::CopyTo(QStringLiteral("key=value;rest"), 1, QStringLiteral(";"), 1, false, false),
              QStringLiteral("key=value"));
    // When the delimiter is absent, the fifth argument decides the result: true returns the whole
    // rest, and false returns an empty string.
    EXPECT_EQ(Brix::CopyTo(QStringLiteral("abc"), 1, QStringLiteral(";"), 1, true, false), QStringLiteral("abc"));
    EXPECT_EQ(Brix::CopyTo(QStringLiteral("abc"), 1, QStringLiteral(";"), 1, false, false), QString());
    // Positions are 1-based and inclusive: positions 2 to 4 of "abcdef" are "bcd".
    EXPECT_EQ(Brix::CopyFromTo(QByteArray("abcdef"), 2, 4), QByteArray("bcd"));
    EXPECT_EQ(Brix::RemoveTrailingLineBreak(QStringLiteral("a\r\n")), QStringLiteral("a"));
}

TEST(BrixTPU, RandomStringIsASafeFileNameOfTheRightLength)
{
    // 500 draws check that the length stays between 10 and 20 and that every character is a
    // letter, a digit, '_' or '-'.
    for (int i = 0; i < 500; ++i) {
        const QString s = Brix::RandomString(10, 15);
        ASSERT_GE(s.size(), 10);
        ASSERT_LT(s.size(), 10 + 11);
        for (QChar c : s)
            ASSERT_TRUE(c.isLetterOrNumber() || c == u'_' || c == u'-') << s.toStdString();
    }
    // With a second argument of 0, the length is exactly the first argument.
    EXPECT_EQ(Brix::RandomString(3, 0).size(), 3);
    // Any exception is accepted here, since only its presence is checked.
    EXPECT_NE(ErrorOf([] { Brix::RandomString(0, 5); }), QStringLiteral("<no exception>"));
}

TEST(BrixTPU, StringListCleanUps)
{
    TTSL dup{QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a")};
    // "A" and "a" count as the same line, so two lines remain. Only the lowercased text is
    // checked, because which spelling survives is not pinned.
    dup.RemoveDuplicates();
    ASSERT_EQ(dup.size(), 2);
    EXPECT_EQ(dup.at(0).toLower(), QStringLiteral("a"));
    EXPECT_EQ(dup.at(1), QStringLiteral("b"));

    TTSL words{QStringLiteral("Banner.jpg"), QStringLiteral(""), QStringLiteral("  "), QStringLiteral("photo"),
               QStringLiteral("ad BANNER")};
    EXPECT_EQ(words.FindLine(QStringLiteral("photo")), 3);
    // FindLine returns a zero-based index and -1 when the line is absent.
    EXPECT_EQ(words.FindLine(QStringLiteral("PHOTO")), -1);   // case-sensitive
    words.RemoveEmptyLines();                                  // spaces stay
    EXPECT_EQ(words.size(), 4);
    // Matching ignores case and looks for the text anywhere in a line, so "Banner.jpg" and "ad
    // BANNER" both go.
    EXPECT_EQ(words.RemoveLines(QStringLiteral("banner")), 2);
    // After this call, only "photo" is left.
    EXPECT_EQ(words.KeepLines(QStringLiteral("PHO")), 1);
    EXPECT_EQ(words, TTSL{QStringLiteral("photo")});

    TTSL trim{QStringLiteral("\t x \x01")};
    // Trim removes the tab, the spaces and the 0x01 control byte around "x".
    trim.Trim();
    EXPECT_EQ(trim.at(0), QStringLiteral("x"));

    TTSL files{QStringLiteral("A.jpg"), QStringLiteral("b.jpg"), QStringLiteral("a.JPG")};
    // Both "A.jpg" and "a.JPG" match the name, since case is ignored.
    files.RemoveDuplicateFile(QStringLiteral("a.jpg"));        // from the end, first match only
    EXPECT_EQ(files, (TTSL{QStringLiteral("A.jpg"), QStringLiteral("b.jpg")}));

    TTSL top{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    top.RemoveTopLines(2);
    EXPECT_EQ(top, TTSL{QStringLiteral("3")});
    // Asking to remove more lines than remain raises an error.
    EXPECT_NE(ErrorOf([&] { top.RemoveTopLines(2); }), QStringLiteral("<no exception>"));

    TTSL shuffled;
    for (int i = 0; i < 50; ++i)
        shuffled << QString::number(i);
    TTSL copy = shuffled;
    copy.Shuffle();
    // Sorting both lists and comparing them checks that Shuffle is a permutation without depending
    // on a random order.
    std::sort(copy.begin(), copy.end());
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(copy, shuffled);   // same lines, only the order moves
}

TEST(BrixTPU, OlderFileHelpers)
{
    const struct { const char* name; bool image; } cases[] = {
        {"a.JPG", true}, {"a.jfif", true}, {"a.jp2", true}, {"a.png", true}, {"a.Gif", true}, {"a.bmp", true},
        {"a.webp", false},   // the older form leaves WebP out
        {"a.wb1", false}, {"a.mp4", false}, {"jpg", false},
    };
    // The extension check ignores case, and a bare "jpg" with no dot is not an image.
    for (const auto& c : cases)
        EXPECT_EQ(Brix::IsImage(QLatin1String(c.name)), c.image) << c.name;

    TempUserDirs dirs;
    const QString file = dirs.Home() + QStringLiteral("/sub/t.txt");
    // The file's folder does not exist yet. The expected bytes show a single BOM followed by "x"
    // and "y", so the second call appended to the file and wrote no BOM.
    Brix::StringToFile(file, QStringLiteral("x"), true, true);
    Brix::StringToFile(file, QStringLiteral("y"), false, false);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBFxy"));

    Brix::SetAppName(QStringLiteral("Sitesweep"));
    EXPECT_TRUE(Brix::AppSysDir().endsWith(QStringLiteral("/system/")));
    // The INI file lives under the data home, in a folder named after the app and with the app's
    // name as its file name.
    EXPECT_EQ(Brix::IniFilePath(), dirs.DataHome() + QStringLiteral("/Sitesweep/Sitesweep.ini"));
    // This is true while the INI has no entries and turns false once a value is written.
    EXPECT_TRUE(Brix::AppRunningFirstTime());
    Brix::IniFile::WriteInteger(QStringLiteral("Runs"), 3);
    EXPECT_FALSE(Brix::AppRunningFirstTime());
    EXPECT_EQ(Brix::IniFile::ReadInteger(QStringLiteral("Runs"), 0), 3);
    EXPECT_EQ(Brix::IniFile::ReadBool(QStringLiteral("Missing"), true), true);
    // The slash makes AppDataFolder fail. The name is set back so that later tests see a valid
    // one.
    Brix::SetAppName(QStringLiteral("bad/name"));
    EXPECT_EQ(ErrorOf([] { Brix::AppDataFolder(); }), QStringLiteral("Invalid chars in AppName: bad/name"));
    Brix::SetAppName(QStringLiteral("Sitesweep"));
}

TEST(BrixTPU, VersionAndPlacement)
{
    const QString saved = QCoreApplication::applicationVersion();
    // Fewer than three numeric parts, or a part that is not a number, gives "0".
    const struct { const char* version; const char* text; } cases[] = {
        {"2.5.1.77", "2.5.1"},   // the build number is left out
        {"3.0.4", "3.0.4"},
        {"", "0"},
        {"1.2", "0"},
        {"1.x.3", "0"},
    };
    for (const auto& c : cases) {
        QCoreApplication::setApplicationVersion(QLatin1String(c.version));
        EXPECT_EQ(Brix::GetVersionInfo(), QLatin1String(c.text)) << c.version;
    }
    QCoreApplication::setApplicationVersion(QStringLiteral("4.1.0"));
    EXPECT_EQ(Brix::GetVersionInfoV(), QStringLiteral(" v4.1.0"));
    QCoreApplication::setApplicationVersion(saved);

    QWidget form;
    form.resize(200, 100);
    QWidget child(&form);
    child.resize(300, 40);
    Brix::CenterChild(&child, &form);
    // Centring gives x = (200 - 300) / 2 = -50 and y = (100 - 40) / 2 = 30.
    EXPECT_EQ(child.pos(), QPoint(-50, 30));   // no lower bound
}

TEST(BrixTPU, MessageBoxesAndBeeps)
{
    Brix::SetAppName(QStringLiteral("Sitesweep"));
    RecordingDialogs& d = RecordingDialogs::Instance();
    // An empty message shows no box and returns 0.
    EXPECT_EQ(Brix::MessageGeneric(QString(), QString(), MB_OK), 0);
    EXPECT_TRUE(d.Boxes.isEmpty());
    // Each " CRLF " token, including its surrounding spaces, becomes a newline.
    Brix::MessageGeneric(QStringLiteral("one CRLF two CRLF three"), QString(), MB_OK);
    EXPECT_EQ(d.Last().Text, QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(d.Last().Caption, QStringLiteral("Sitesweep"));
    Brix::MessageWarning(QStringLiteral("w"));
    EXPECT_EQ(d.Last().Caption, QStringLiteral("Sitesweep - Warning"));
    EXPECT_EQ(d.Last().Flags & MB_ICONMASK, MB_ICONWARNING);
    Brix::MessageError(QStringLiteral("e"));
    EXPECT_EQ(d.Last().Caption, QStringLiteral("Sitesweep - Error"));
    // The queued IDYES is consumed by the next box, so MesajYesNo returns true.
    d.Answers.push_back(IDYES);
    EXPECT_TRUE(Brix::MesajYesNo(QStringLiteral("sure?")));
    EXPECT_EQ(ErrorOf([] { Brix::MesajYesNo(QString()); }), QStringLiteral("No message provided for MesajYesNo() !"));

    RecordingSound sound;
    {
        // The swap lasts only for this block, so the sound service is restored before the check
        // and BeepError's tones are the only ones recorded.
        ServiceSwap useSound(Sound, SetSoundService, &sound);
        Brix::BeepError();
    }
    EXPECT_EQ(sound.Played, (QList<ToneStep>{{700, 50}, {0, 5}, {400, 110}}));
}
