/*
 * Tests the INI layer. TIniFileEx reads and writes typed values in one fixed section, TIniFile and
 * TMemIniFile work on whole files, and TIniBatch holds writes until the outermost batch ends. Each
 * fixture test works in its own temporary folder, sets up raw content with PutFile and checks the
 * exact file text with FileBytes. The cases cover parsing rules, locale handling, in-place edits
 * that keep comments and spelling, sharing between objects and threads, and failed or full-disk
 * writes leaving the old file in place.
 */
#include <gtest/gtest.h>
#include <thread>

#include "support/FullFolder.h"
#include <functional>

#include "QuillCore/INIFile.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <csignal>
#include <cmath>
#include <sys/resource.h>

namespace {

// A missing or unreadable file gives an empty array, so it compares as empty text instead of
// failing inside the helper.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes the given bytes the whole content; as in any void helper, a failed ASSERT only
// leaves the helper.
void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Restores the default locale when a test changed it.
struct LocaleGuard {
    // Runs at scope exit, so the default locale is reset even when a check in the test fails.
    ~LocaleGuard() { QLocale::setDefault(QLocale::system()); }
};

// Each test gets its own QTemporaryDir, deleted along with the fixture, and Path names the INI
// file inside it.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path() const { return Dir.filePath(QStringLiteral("settings.ini")); }
};

}  // namespace

TEST_F(IniFileTest, TypedValuesRoundTripAndMissingKeysGiveDefaults)
{
    // The color has its top bit set, and the file stores it as the signed -2147483643, which the
    // text check below expects.
    const FontStruct font{QStringLiteral("Segoe UI"), 11, {fsBold, fsStrikeOut}, 0x80000005u};
    {
        // The inner scope destroys the writer before a second object reads the file back.
        TIniFileEx ini(QStringLiteral("AppData Settings"), Path());
        ini.Write(QStringLiteral("Flag"), true);
        ini.Write(QStringLiteral("Off"), false);
        ini.Write(QStringLiteral("Count"), -42);
        ini.Write(QStringLiteral("Name"), QStringLiteral("Grüße = ünïcode"));
        ini.Write(QStringLiteral("Literal"), "plain");
        ini.Write(QStringLiteral("Ratio"), 0.1);
        ini.Write(QStringLiteral("Huge"), 1.5e300);
        ini.WriteDate(QStringLiteral("When"), 45000.9);
        ini.WriteFont(QStringLiteral("Log"), font);
    }
    // The section and key names are matched regardless of case when reading.
    TIniFileEx ini(QStringLiteral("appdata settings"), Path());
    EXPECT_TRUE(ini.Read(QStringLiteral("flag"), false));
    EXPECT_FALSE(ini.Read(QStringLiteral("OFF"), true));
    EXPECT_EQ(ini.Read(QStringLiteral("Count"), 0), -42);
    EXPECT_EQ(ini.Read(QStringLiteral("Name"), QString()), QStringLiteral("Grüße = ünïcode"));
    EXPECT_EQ(ini.Read(QStringLiteral("Literal"), ""), QStringLiteral("plain"));
    // Doubles come back exactly, both 0.1 and a value near the top of the range.
    EXPECT_EQ(ini.Read(QStringLiteral("Ratio"), 0.0), 0.1);
    EXPECT_EQ(ini.Read(QStringLiteral("Huge"), 0.0), 1.5e300);
    EXPECT_EQ(ini.ReadDate(QStringLiteral("When"), 0), 45000.0);  // the time of day is lost
    EXPECT_EQ(ini.ReadFont(QStringLiteral("Log")), font);

    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Missing")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("COUNT")));
    EXPECT_TRUE(ini.Read(QStringLiteral("Missing"), true));
    EXPECT_EQ(ini.Read(QStringLiteral("Missing"), 7), 7);
    EXPECT_EQ(ini.Read(QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(ini.Read(QStringLiteral("Missing"), 2.5), 2.5);
    EXPECT_EQ(ini.ReadDate(QStringLiteral("Missing"), 12.0), 12.0);

    const QString text = QString::fromUtf8(FileBytes(Path()));
    // Booleans are written as 1 and 0, and the section header keeps the spelling the writer used.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[AppData Settings]\nFlag=1\nOff=0\nCount=-42\n")));
    // A font is stored as its key with an empty value, followed by keys that add Name, Color, Size
    // and Style to it; bold plus strike-out is stored as 9.
    EXPECT_TRUE(text.contains(QStringLiteral("\nLog=\nLogName=Segoe UI\nLogColor=-2147483643\nLogSize=11\nLogStyle=9\n")));
}

TEST_F(IniFileTest, ValueTextRules)
{
    // Mixes LF and CR LF line ends and a comment before the first section; the final [s] differs
    // from S only in case.
    PutFile(Path(), "; comment\n[S]\r\n"
                    "B2=2\nByes=yes\nHex=0x1F\nHexUp=0X7fffffff\nHexAll=0xFFFFFFFF\nShortHex=0x\n"
                    "Big=2147483648\nMin=-2147483648\nSpaced =  17  \nFloatComma=1,5\nFloatDot=2.25\n"
                    "FloatBoth=1.000,5\nFloatText=abc\nQuoted=\"  keep  \"\nSingle='x'\nHalf=\"x\n"
                    "Date=2024-03-05\nBadDate=31/31/2024\nEmptyDate=\n"
                    "Dup=first\nDup=second\n[s]\nDup=other section\n");
    TIniFileEx ini(QStringLiteral("S"), Path());
    // 2 reads as true, while yes is not understood and yields the default either way.
    EXPECT_TRUE(ini.Read(QStringLiteral("B2"), false));
    EXPECT_FALSE(ini.Read(QStringLiteral("Byes"), false));
    EXPECT_TRUE(ini.Read(QStringLiteral("Byes"), true));
    struct IntCase { const char* key; int expected; };
    // Hex takes 0x or 0X, and 0xFFFFFFFF wraps to -1. Decimal 2147483648 is out of range and a
    // bare 0x is incomplete, so both give the default -5. Blanks around the value and before the =
    // are ignored.
    for (const IntCase& c : {IntCase{"Hex", 31}, {"HexUp", 0x7FFFFFFF}, {"HexAll", -1}, {"ShortHex", -5},
                             {"Big", -5}, {"Min", std::numeric_limits<int>::min()}, {"Spaced", 17}, {"Byes", -5}})
        EXPECT_EQ(ini.Read(QString::fromLatin1(c.key), -5), c.expected) << c.key;
    // Either a comma or a dot serves as the decimal separator, but a value with both, or plain
    // text, gives the default.
    EXPECT_EQ(ini.Read(QStringLiteral("FloatComma"), 0.0), 1.5);
    EXPECT_EQ(ini.Read(QStringLiteral("FloatDot"), 0.0), 2.25);
    EXPECT_EQ(ini.Read(QStringLiteral("FloatBoth"), -1.0), -1.0);
    EXPECT_EQ(ini.Read(QStringLiteral("FloatText"), -1.0), -1.0);
    // Matching double or single quotes around a value are removed and the inner blanks kept; a
    // lone opening quote stays part of the value.
    EXPECT_EQ(ini.Read(QStringLiteral("Quoted"), QString()), QStringLiteral("  keep  "));
    EXPECT_EQ(ini.Read(QStringLiteral("Single"), QString()), QStringLiteral("x"));
    EXPECT_EQ(ini.Read(QStringLiteral("Half"), QString()), QStringLiteral("\"x"));
    // An ISO date reads as its day number, 2024-03-05 giving 45356; an impossible or empty date
    // gives the default.
    EXPECT_EQ(ini.ReadDate(QStringLiteral("Date"), 0), 45356.0);
    EXPECT_EQ(ini.ReadDate(QStringLiteral("BadDate"), 3.0), 3.0);
    EXPECT_EQ(ini.ReadDate(QStringLiteral("EmptyDate"), 3.0), 3.0);
    // Of duplicate keys the first wins, and the later section that differs only in case is not
    // merged into S.
    EXPECT_EQ(ini.Read(QStringLiteral("Dup"), QString()), QStringLiteral("first"));
}

TEST_F(IniFileTest, LongValuesReadWholeAndLineBreaksInValues)
{
    // Long values read whole, as written now and as a file of an older
    // version holds them.
    const QString address = QStringLiteral("http://host.example/a?") + QString(6000, QLatin1Char('q'))
                            + QStringLiteral("&token=T0K3N");
    // A 70000-character value written straight into the file must come back whole and must not
    // swallow the After key that follows it.
    const QString older = QStringLiteral("http://old.example/?") + QString(70000, QLatin1Char('w')) + QStringLiteral("&k=end");
    PutFile(Path(), "[S]\r\nOld=" + older.toUtf8() + "\r\nAfter=1\r\n");
    {
        TIniFileEx ini(QStringLiteral("S"), Path());
        EXPECT_EQ(ini.Read(QStringLiteral("Old"), QString()), older);
        EXPECT_EQ(ini.Read(QStringLiteral("After"), 0), 1);
        ini.Write(QStringLiteral("Long"), address);
        EXPECT_EQ(ini.Read(QStringLiteral("Long"), QString()), address);
    }
    // Both a fresh TIniFileEx and a TMemIniFile read the 6000-character value whole from disk, not
    // just the object that wrote it.
    for (const auto& read : {TIniFileEx(QStringLiteral("S"), Path()).Read(QStringLiteral("Long"), QString()),
                             TMemIniFile(Path()).ReadString(QStringLiteral("S"), QStringLiteral("Long"), QString())})
        EXPECT_EQ(read, address);
    EXPECT_TRUE(FileBytes(Path()).contains(address.toUtf8()));
    TIniFileEx ini(QStringLiteral("S"), Path());

    // A value cannot inject lines, keys or sections.
    ini.Write(QStringLiteral("Evil"), QStringLiteral("x\r\n[Other]\nKey=1"));
    // Each CR and LF in a value is written as a blank, so the value stays on one line: \r\n gives
    // two blanks and \n one.
    EXPECT_EQ(ini.Read(QStringLiteral("Evil"), QString()), QStringLiteral("x  [Other] Key=1"));
    // No Other section was created by the value's text.
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("S")});
}

TEST_F(IniFileTest, LocaleSeparatorOnWritingBothOnReading)
{
    LocaleGuard guard;
    // Under German formatting, floats are written with a comma and dates as day.month.year.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TIniFileEx ini(QStringLiteral("S"), Path());
        ini.Write(QStringLiteral("F"), 1.25);
        ini.WriteDate(QStringLiteral("D"), 45356.5);
        EXPECT_EQ(ini.Read(QStringLiteral("F"), 0.0), 1.25);
        EXPECT_EQ(ini.ReadDate(QStringLiteral("D"), 0), 45356.0);
    }
    const QByteArray text = FileBytes(Path());
    EXPECT_TRUE(text.contains("F=1,25\n")) << text.constData();
    EXPECT_TRUE(text.contains("D=05.03.2024\n")) << text.constData();  // four-digit year

    // Under US English the comma-written value still reads; rewriting uses the dot and
    // month/day/year and replaces the lines in place, without duplicating them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TIniFileEx ini(QStringLiteral("S"), Path());
    EXPECT_EQ(ini.Read(QStringLiteral("F"), 0.0), 1.25);
    ini.Write(QStringLiteral("F"), 1.25);
    ini.WriteDate(QStringLiteral("D"), 45356.0);
    EXPECT_TRUE(FileBytes(Path()).contains("F=1.25\nD=3/5/2024\n"));
    EXPECT_EQ(ini.ReadDate(QStringLiteral("D"), 0), 45356.0);
}

TEST_F(IniFileTest, FontDefaultsWhenNameKeyIsMissing)
{
    // Without FontName the whole font falls back to its defaults of Arial, size 8, color 0 and no
    // style, even though the other keys are present.
    PutFile(Path(), "[S]\nFontColor=255\nFontSize=20\nFontStyle=3\n");
    TIniFileEx ini(QStringLiteral("S"), Path());
    const FontStruct f = ini.ReadFont(QStringLiteral("Font"));
    EXPECT_EQ(f.Name, QStringLiteral("Arial"));
    EXPECT_EQ(f.Size, 8);
    EXPECT_EQ(f.Color, 0u);
    EXPECT_TRUE(f.Style.IsEmpty());
}

TEST_F(IniFileTest, FolderIsCreatedAndFileKeepsItsOtherContent)
{
    const QString nested = Dir.filePath(QStringLiteral("a/b/c/app.ini"));
    {
        // Constructing the object creates the missing folders of its path, but no file is made
        // until a write.
        TIniFileEx ini(QStringLiteral("S"), nested);
        EXPECT_TRUE(QFileInfo(Dir.filePath(QStringLiteral("a/b/c"))).isDir());
        EXPECT_FALSE(QFile::exists(nested));  // nothing written yet
    }
    PutFile(Path(), "; keep me\n[First]\nA=1\n\n; section comment\n[Second]\nB=2\n");
    TIniFileEx ini(QStringLiteral("first"), Path());
    ini.Write(QStringLiteral("a"), 5);           // existing key keeps its spelling
    ini.Write(QStringLiteral("New"), QStringLiteral("v"));
    TIniFileEx third(QStringLiteral("Third"), Path());
    third.Write(QStringLiteral("C"), 3);
    // The new section is appended at the end after a blank line, while the comments, the blank
    // line and the other sections stay where they were.
    EXPECT_EQ(FileBytes(Path()), QByteArray("; keep me\n[First]\nA=5\nNew=v\n\n; section comment\n[Second]\nB=2\n"
                                            "\n[Third]\nC=3\n"));
    // A file path below a regular file cannot get its folder.
    EXPECT_THROW(TIniFileEx(QStringLiteral("S"), Path() + QStringLiteral("/x/y.ini")), EInOutError);
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    TIniFileEx a(QStringLiteral("S"), Path());
    TIniFileEx b(QStringLiteral("S"), Path());
    a.Write(QStringLiteral("One"), 1);
    b.Write(QStringLiteral("Two"), 2);
    a.Write(QStringLiteral("Three"), 3);
    // b sees a's later write, and a new object lists all three keys in write order, so no write
    // lost another object's key.
    EXPECT_EQ(b.Read(QStringLiteral("Three"), 0), 3);
    TIniFileEx c(QStringLiteral("S"), Path());
    EXPECT_EQ(c.ReadSection(QStringLiteral("S")), (QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
    // Deleting a key and erasing a section ignore case, and the change is seen at once through
    // object a.
    c.DeleteKey(QStringLiteral("S"), QStringLiteral("two"));
    EXPECT_FALSE(a.ValueExists(QStringLiteral("Two")));
    c.EraseSection(QStringLiteral("s"));
    EXPECT_FALSE(a.SectionExists(QStringLiteral("S")));
}

TEST_F(IniFileTest, FailedWriteKeepsTheOldFile)
{
    PutFile(Path(), "[S]\nKeep=old\n");
    TIniFileEx ini(QStringLiteral("S"), Path());
    // A file-size limit makes every write of the new file fail, whoever runs the test.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going past RLIMIT_FSIZE normally raises SIGXFSZ, whose default action ends the process;
    // ignoring it makes the write fail with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 16 bytes is more than the 13-byte old file but far less than the new content.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        ini.Write(QStringLiteral("Keep"), QString(100, QLatin1Char('n')));
    } catch (const EIniFileException& e) {
        error = e.Message();
    }
    // The limit and the handler are put back before any check runs.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The error names the path, the file keeps its old bytes, the object still reads old, and no
    // temporary file is left beside settings.ini.
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + Path());
    EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\nKeep=old\n"));
    EXPECT_EQ(ini.Read(QStringLiteral("Keep"), QString()), QStringLiteral("old"));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")});
}

TEST_F(IniFileTest, AFullDiskKeepsTheOldFile)
{
    TFullFolder full;
    const QString path = full.Path() + QStringLiteral("/Velora Wallpaper.ini");
    PutFile(path, "[S]\nKeep=old\n");
    TIniFileEx ini(QStringLiteral("S"), path);
    // From here on the folder is full, so every save below is expected to fail.
    full.Fill();
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    // Each case must fail with the same message and leave both the file and the object's value
    // old, whether the save comes from a single write, from EndUpdate, or from the end of a
    // process batch.
    const Case cases[] = {
        // one key at once
        {"one write", [&] { ini.Write(QStringLiteral("Keep"), QStringLiteral("new")); }},
        // a batch of writes saved once
        {"batch", [&] {
             ini.BeginUpdate();
             for (int i = 0; i < 100; ++i) ini.Write(QStringLiteral("K%1").arg(i), QString(100, QLatin1Char('n')));
             ini.EndUpdate();
         }},
        // the process's batch over two objects, saved when it ends
        {"process batch", [&] {
             TIniBatch batch;
             ini.Write(QStringLiteral("Keep"), QStringLiteral("new"));
             // A temporary object for another section writes under the same batch; the batch's
             // destructor at the lambda's end saves both, and that save must report the error.
             TIniFileEx(QStringLiteral("T"), path).Write(QStringLiteral("K"), QString(100, QLatin1Char('n')));
         }},
    };
    for (const Case& c : cases) {
        QString error;
        try {
            c.write();
        } catch (const EIniFileException& e) {
            error = e.Message();
        }
        EXPECT_TRUE(error == QStringLiteral("Unable to write to ") + path && FileBytes(path) == "[S]\nKeep=old\n" &&
                    ini.Read(QStringLiteral("Keep"), QString()) == QStringLiteral("old"))
            << c.what << " error=" << error.toStdString() << " file=" << FileBytes(path).constData();
    }
    full.Unfill();
}

TEST_F(IniFileTest, MemIniFileEncodingsAndSectionQueries)
{
    // UTF-16 with a byte-order mark and a Windows-1252 file both read.
    QByteArray utf16("\xFF\xFE");
    const QString text = QStringLiteral("[Authors]\r\nName=Zoë\r\n[Form1]\r\nLabel1.Caption=Héllo CRLF world\r\n");
    utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    PutFile(Path(), utf16);
    TMemIniFile m(Path());
    // Section and key lookups ignore case here too.
    EXPECT_EQ(m.ReadString(QStringLiteral("authors"), QStringLiteral("name"), QString()), QStringLiteral("Zoë"));
    EXPECT_EQ(m.ReadSections(), (QStringList{QStringLiteral("Authors"), QStringLiteral("Form1")}));
    // ReadSectionValues gives whole key=value lines.
    EXPECT_EQ(m.ReadSectionValues(QStringLiteral("Form1")), QStringList{QStringLiteral("Label1.Caption=Héllo CRLF world")});

    // The byte \xE9 is not valid UTF-8, and the file is expected to be read as Windows-1252,
    // giving é.
    PutFile(Path(), "[A]\nK=caf\xE9\n");
    TMemIniFile ansi(Path());
    EXPECT_EQ(ansi.ReadString(QStringLiteral("A"), QStringLiteral("K"), QString()), QStringLiteral("café"));

    const QString lang = Dir.filePath(QStringLiteral("English.ini"));
    TMemIniFile w(lang, true);
    w.WriteString(QStringLiteral("Authors"), QStringLiteral("Name"), QStringLiteral("Ann"));
    EXPECT_FALSE(QFile::exists(lang));  // in memory until UpdateFile
    w.UpdateFile();
    // The saved file begins with the UTF-8 byte-order mark and uses LF line ends.
    EXPECT_EQ(FileBytes(lang), QByteArray("\xEF\xBB\xBF[Authors]\nName=Ann\n"));
    // A missing file reads as having no sections instead of throwing.
    TMemIniFile missing(Dir.filePath(QStringLiteral("none.ini")));
    EXPECT_TRUE(missing.ReadSections().isEmpty());
}

TEST(IniValueText, IntegerAndFloatParsing)
{
    struct C { const char* text; bool ok; int value; };
    // Integers take an optional sign, $ or 0x for hex, and nothing after the digits, not even a
    // blank, so the trimming seen in ValueTextRules has to happen before this parse. 0x100000000
    // and -2147483649 do not fit in 32 bits and fail.
    for (const C& c : {C{"12", true, 12}, {"-0", true, 0}, {"+7", true, 7}, {"$10", true, 16}, {"0x", false, 0},
                       {"0x10", true, 16}, {"0x1G", false, 0}, {"1 ", false, 0}, {"", false, 0}, {"-", false, 0},
                       {"0x100000000", false, 0}, {"-2147483649", false, 0}}) {
        int v = 0;
        EXPECT_EQ(TCustomIniFile::TryParseInteger(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double d = 0;
    // Exponent notation and NAN parse; 1,2,3 has several separators and fails.
    EXPECT_TRUE(TCustomIniFile::TryParseFloat(QStringLiteral("1E20"), d));
    EXPECT_EQ(d, 1e20);
    EXPECT_TRUE(TCustomIniFile::TryParseFloat(QStringLiteral("NAN"), d));
    EXPECT_TRUE(std::isnan(d));
    EXPECT_FALSE(TCustomIniFile::TryParseFloat(QStringLiteral("1,2,3"), d));
    // FloatToText must produce text that parses back to the identical double for fractions,
    // negative zero's neighbour -0.5, 1e-300 and negative infinity.
    for (double v : {0.0, -0.5, 1.0 / 3.0, 123456789.125, 1e-300, -HUGE_VAL}) {
        double back = 0;
        ASSERT_TRUE(TCustomIniFile::TryParseFloat(TCustomIniFile::FloatToText(v), back)) << v;
        EXPECT_EQ(back, v);
    }
}

TEST_F(IniFileTest, UpdateBatchReplacesTheFileOnceAtTheEnd)
{
    PutFile(Path(), "[S]\nold=1\n");
    TIniFile ini(Path());
    ini.BeginUpdate();
    ini.WriteString("S", "a", "1");
    ini.BeginUpdate();  // nested
    ini.WriteInteger("S", "b", 2);
    // Only the outermost EndUpdate saves, so the inner one leaves the file untouched.
    ini.EndUpdate();
    EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\nold=1\n"));  // still the old file
    EXPECT_EQ(ini.ReadString("S", "a", QString()), QStringLiteral("1"));  // reads see the pending writes
    ini.EndUpdate();
    // New keys are appended to the existing section in write order.
    EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\nold=1\na=1\nb=2\n"));
    ini.EndUpdate();  // unbalanced: nothing
    EXPECT_EQ(TIniFile(Path()).ReadInteger("S", "b", 0), 2);
}

TEST_F(IniFileTest, UpdateKeepsWhatOthersWroteMeanwhile)
{
    TIniFileEx a(QStringLiteral("S"), Path());
    TIniFileEx b(QStringLiteral("T"), Path());
    a.BeginUpdate();
    a.Write(QStringLiteral("Held"), 1);
    b.Write(QStringLiteral("Direct"), 2);  // reaches the file at once
    // EndUpdate merges its held keys into the file as it stands now, so b's direct write to
    // section T survives.
    a.EndUpdate();
    TIniFile c(Path());
    EXPECT_EQ(c.ReadInteger("S", "Held", 0), 1);
    EXPECT_EQ(c.ReadInteger("T", "Direct", 0), 2);
}

TEST_F(IniFileTest, ProcessBatchHoldsEveryObjectsWritesAndSavesOnce)
{
    PutFile(Path(), "[S]\nold=1\n");
    const QByteArray before = FileBytes(Path());
    {
        TIniBatch batch;
        TIniFileEx a(QStringLiteral("S"), Path());
        TIniFileEx b(QStringLiteral("T"), Path());
        // Writes through different objects and sections, and the deletion, all wait for the batch
        // to end.
        a.Write(QStringLiteral("a"), 1);
        b.Write(QStringLiteral("b"), 2);
        a.DeleteKey(QStringLiteral("S"), QStringLiteral("old"));
        TIniFileEx late(QStringLiteral("S"), Path());  // made inside the batch
        EXPECT_EQ(late.Read(QStringLiteral("a"), 0), 1) << "a new object sees the held writes";
        EXPECT_EQ(a.ReadString("T", "b", QString()), QStringLiteral("2")) << "and so do the others";
        EXPECT_FALSE(late.ValueExists(QStringLiteral("old")));
        {
            // A nested batch ends without saving, and its write joins the outer batch.
            TIniBatch nested;
            late.Write(QStringLiteral("c"), 3);
        }
        EXPECT_EQ(FileBytes(Path()), before) << "nothing written before the outer batch ends";
    }
    // The outer batch's end saves once: old is gone, a and c are in S, and the new T section
    // follows after a blank line.
    EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\na=1\nc=3\n\n[T]\nb=2\n"));
}

// The display lost inside nested batches: what they hold reaches the file
// at once, they stay open and hold what comes after.
TEST_F(IniFileTest, WriteHeldWritesTheOpenBatchesNowAndTheyGoOnHolding)
{
    PutFile(Path(), "[S]\nold=1\n");
    {
        TIniBatch outer;
        TIniFileEx a(QStringLiteral("S"), Path());
        a.Write(QStringLiteral("a"), 1);
        {
            TIniBatch nested;
            TIniFileEx b(QStringLiteral("T"), Path());
            b.Write(QStringLiteral("b"), 2);
            a.DeleteKey(QStringLiteral("S"), QStringLiteral("old"));
            // Saves everything the open batches hold, the deletion included, without ending them.
            TIniFile::WriteHeld();
            EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\na=1\n\n[T]\nb=2\n"));
            // This write is held again by the batches that are still open.
            b.Write(QStringLiteral("c"), 3);
        }
        EXPECT_EQ(a.ReadString("T", "c", QString()), QStringLiteral("3")) << "reads see the held write";
        EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\na=1\n\n[T]\nb=2\n")) << "held again after the write-out";
    }
    // The outer batch's end saves the one remaining held write.
    EXPECT_EQ(FileBytes(Path()), QByteArray("[S]\na=1\n\n[T]\nb=2\nc=3\n"));
}

TEST_F(IniFileTest, BatchSeesWritesOfOtherThreadsUpdatesAndFileChanges)
{
    PutFile(Path(), "[S]\nold=1\n");
    TIniFile early(Path());
    early.BeginUpdate();  // began before the batch: a copy of its own
    early.WriteString("U", "u", "5");
    {
        TIniBatch batch;
        TIniFile a(Path());
        a.WriteString("S", "a", "1");
        // Joining the thread before reading ensures its write has finished when a reads.
        std::thread([&] {
            TIniFile other(Path());  // another thread never shares the batch's document
            EXPECT_EQ(other.ReadString("S", "a", QString()), QStringLiteral("1"));
            other.WriteString("S", "t", "2");
        }).join();
        EXPECT_EQ(a.ReadString("S", "t", QString()), QStringLiteral("2")) << "the other thread's write";
        early.EndUpdate();
        EXPECT_EQ(a.ReadString("U", "u", QString()), QStringLiteral("5")) << "an update ended inside the batch";
        TMemIniFile mem(Path());  // writes the file itself
        mem.WriteString("M", "m", "7");
        mem.UpdateFile();
        EXPECT_EQ(a.ReadString("M", "m", QString()), QStringLiteral("7")) << "the file changed under the batch";
        EXPECT_EQ(a.ReadString("S", "a", QString()), QStringLiteral("1")) << "held writes stay over it";
        // Erasing S drops a, t and old; b is written after that, so S ends with b alone.
        a.EraseSection("S");
        a.WriteString("S", "b", "3");
    }
    TIniFile after(Path());
    const QStringList want{QStringLiteral("b")};
    EXPECT_EQ(after.ReadSection("S"), want);
    EXPECT_EQ(after.ReadString("U", "u", QString()), QStringLiteral("5"));
    EXPECT_EQ(after.ReadString("M", "m", QString()), QStringLiteral("7"));
    EXPECT_EQ(early.ReadString("S", "b", QString()), QStringLiteral("3")) << "objects read the file again after the batch";
}

TEST_F(IniFileTest, SectionLookupIgnoresCaseAndFirstOfDuplicatesWins)
{
    PutFile(Path(), "[Dup]\nk=1\n[other]\nx=0\n[DUP]\nk=2\nj=3\n");
    TIniFile ini(Path());
    // Reads use the first section of a name regardless of case; the later duplicate is hidden from
    // reads and from ReadSections.
    EXPECT_EQ(ini.ReadString("dup", "k", QString()), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString("dup", "j", QString()), QString()) << "the second section is not read";
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Dup"), QStringLiteral("other")}));
    ini.DeleteKey("dup", "k");  // from every section of that name
    // The header of the emptied Dup section stays, and the DUP section loses its k too.
    EXPECT_EQ(FileBytes(Path()), QByteArray("[Dup]\n[other]\nx=0\n[DUP]\nj=3\n"));
    ini.EraseSection("OTHER");
    ini.WriteString("New", "n", "1");
    EXPECT_EQ(ini.ReadString("new", "n", QString()), QStringLiteral("1"));
    // Erasing other removes its lines, and the new section is listed after Dup, while the hidden
    // DUP is not listed.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Dup"), QStringLiteral("New")}));
}

TEST_F(IniFileTest, FileRewrittenInPlaceWithTheSameSizeIsReadAgain)
{
    // Same inode, same size, within the file clock's grain: the stamp alone
    // cannot tell the two apart.
    for (int round = 0; round < 20; ++round) {
        // Each round rewrites the file to the same size in place, and a fresh TIniFile must still
        // see the new value.
        PutFile(Path(), "[S]\nA=1\n");
        EXPECT_EQ(TIniFile(Path()).ReadInteger("S", "A", 0), 1) << round;
        PutFile(Path(), "[S]\nA=2\n");
        EXPECT_EQ(TIniFile(Path()).ReadInteger("S", "A", 0), 2) << round;
    }
}
