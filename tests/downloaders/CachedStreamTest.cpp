/*
 * Tests for the cached file streams: typed values written by TWriteCachedStream and read back by
 * TReadCachedStream, reading from a write stream before it is freed, and exact error texts for
 * damaged data, failed opens and bad magic settings. Line reading and view windows are covered
 * too. MagicNo must be set before WriteMagicVer or ReadMagicVer. The write stream is scoped, so it
 * is freed before the raw bytes and the reader open the file. WriteFile gives each case its own
 * file in a shared temporary folder.
 */
#include <gtest/gtest.h>

#include "cStreamBuff.h"
#include "support/ErrorOf.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString WriteFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    // The static counter gives every call a new file name within one run, so the cases never
    // overwrite each other.
    static int serial = 0;
    const QString name = dir.filePath(QStringLiteral("f%1.bin").arg(++serial));
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return name;
}

}  // namespace

TEST(CachedStreams, TypedValuesRoundTripWithTheirWidths)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("t.bin"));
    {
        TWriteCachedStream w(name, 64);   // tiny cache: many flushes
        w.MagicNo = "SWP";
        w.WriteMagicVer(4);
        w.WriteBoolean(true);
        w.WriteBoolean(false);
        w.WriteWord(0xBEEF);
        w.WriteInteger(-7);
        w.WriteCardinal(0xFFFFFFFFu);
        w.WriteSingle(0.307f);
        w.WriteDate(45000.25);
        w.WriteStringA("caf\xE9");
        w.WriteStringU(QStringLiteral("caf\u00e9 \u20ac"));
        w.WriteStringU(QString());
        w.WriteStrings({QStringLiteral("a"), QStringLiteral("b")});
        w.WriteBytes("\x01\x02");
        w.WritePadding(5);
        w.WriteTextLn("line");
        w.WriteChars("END");
    }
    QFile raw(name);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The first seven bytes are the magic, 04 00 for the version, then FF and 00 for the two
    // booleans.
    EXPECT_EQ(bytes.left(7), QByteArray("SWP\x04\x00\xFF\x00", 7));   // True is written as $FF

    TReadCachedStream r(name, 64);
    r.MagicNo = "SWP";
    EXPECT_EQ(r.ReadMagicVer(), 4);
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_EQ(r.ReadWord(), 0xBEEF);
    EXPECT_EQ(r.ReadInteger(), -7);
    EXPECT_EQ(r.ReadCardinal(), 0xFFFFFFFFu);
    // Exact equality holds because the float and the double are read back with the same bits they
    // were written with.
    EXPECT_EQ(r.ReadSingle(), 0.307f);
    EXPECT_EQ(r.ReadDate(), 45000.25);
    EXPECT_EQ(r.ReadStringA(), QByteArray("caf\xE9"));
    EXPECT_EQ(r.ReadStringU(), QStringLiteral("caf\u00e9 \u20ac"));
    const qint64 before = r.Position();
    EXPECT_EQ(r.ReadStringU(), QString());
    // An empty Unicode string takes only its 4-byte length prefix.
    EXPECT_EQ(r.Position(), before + 4);                         // length 0 reads nothing more
    EXPECT_EQ(r.ReadStrings(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.ReadBytes(), QByteArray("\x01\x02"));
    r.ReadPadding(5);
    // WriteTextLn ended the text with CR LF, so six bytes hold "line" and the break.
    EXPECT_EQ(r.ReadChars(6), QByteArray("line\r\n"));
    EXPECT_EQ(r.ReadStringA(10), QByteArray("END"));             // fewer bytes at the end
    EXPECT_EQ(r.Remaining(), 0);
}

TEST(CachedStreams, WriteStreamReadsBackBeforeItIsFreed)
{
    QTemporaryDir dir;
    QByteArray data(100000, Qt::Uninitialized);
    // The pattern varies byte by byte, so a misplaced block would fail the comparison.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    TWriteCachedStream w(dir.filePath(QStringLiteral("b.bin")), 32768);
    // 100 writes of 1000 bytes through a 32768-byte cache leave part of the data still in the
    // cache. Size and Read must therefore count both the flushed and the cached bytes.
    for (int at = 0; at < data.size(); at += 1000)
        w.WriteText(data.mid(at, 1000));
    EXPECT_EQ(w.Size(), 100000);
    w.SetPosition(0);
    QByteArray back(100000, '\0');
    EXPECT_EQ(w.Read(back.data(), back.size()), 100000);
    EXPECT_EQ(back, data);
}

TEST(CachedStreams, ReadersRefuseDamagedData)
{
    QTemporaryDir dir;
    // Each case pairs the file bytes with one read and its exact error text. Length prefixes are
    // little-endian: FF FF 00 00 is 65535, and FE FF FF FF is -2. A length of 5 does not exceed
    // the 6-byte file, yet only 2 bytes follow it, so the read itself fails.
    const struct { const char* why; QByteArray bytes; std::function<void(TReadCachedStream&)> read; const char* error; } cases[] = {
        {"StringA longer than the file", QByteArray("\xFF\xFF\x00\x00" "ab", 6),
         [](TReadCachedStream& r) { r.ReadStringA(); }, "String length 65535 is larger than the file. File corrupted?"},
        {"negative StringU length", QByteArray("\xFE\xFF\xFF\xFF", 4),
         [](TReadCachedStream& r) { r.ReadStringU(); }, "String length -2 is larger than the file. File corrupted?"},
        {"string cut short", QByteArray("\x05\x00\x00\x00" "ab", 6),
         [](TReadCachedStream& r) { r.ReadStringU(); }, "Stream read error"},
        {"Integer cut short", QByteArray("\x01\x02", 2),
         [](TReadCachedStream& r) { r.ReadInteger(); }, "Stream read error"},
        {"padding beyond the end", QByteArray("\x00\x00", 2),
         [](TReadCachedStream& r) { r.ReadPadding(3); }, "Stream read error"},
        {"zero count", QByteArray("abc"),
         [](TReadCachedStream& r) { r.ReadChars(0); }, "Count is zero!"},
        {"line past the end", QByteArray(),
         [](TReadCachedStream& r) { r.FirstLine(); r.ReadLine(); }, "Trying to read beyond EOF!"},
    };
    for (const auto& c : cases) {
        const QString name = WriteFile(dir, c.bytes);
        // No cache size is given here, unlike the round-trip test.
        TReadCachedStream r(name);
        EXPECT_EQ(ErrorOf([&] { c.read(r); }), QLatin1String(c.error)) << c.why;
    }
    // 0x01 in a Boolean reads as True.
    TReadCachedStream one(WriteFile(dir, QByteArray("\x01", 1)));
    EXPECT_TRUE(one.ReadBoolean());
    // Another magic gives version 0, also for a file shorter than the magic.
    TReadCachedStream other(WriteFile(dir, QByteArray("SW")));
    other.MagicNo = "SWP";
    EXPECT_EQ(other.ReadMagicVer(), 0);
}

TEST(CachedStreams, ErrorsCarryTheFileAndTheSystemText)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.swp"));
    // Constructing the reader is what throws. The text holds the path and CR LF, followed by the
    // system's own message.
    const QString e = ErrorOf([&] { TReadCachedStream r(missing); });
    EXPECT_TRUE(e.startsWith(QStringLiteral("Cannot open ") + missing + QStringLiteral(".\r\n"))) << e.toStdString();
    EXPECT_TRUE(e.contains(QStringLiteral("No such file"))) << e.toStdString();
    // The writer fails because the folder "no/dir" does not exist.
    const QString c = ErrorOf([&] { TWriteCachedStream w(dir.filePath(QStringLiteral("no/dir/x"))); });
    EXPECT_TRUE(c.startsWith(QStringLiteral("Cannot create "))) << c.toStdString();
    TWriteCachedStream w(dir.filePath(QStringLiteral("m")));
    EXPECT_EQ(ErrorOf([&] { w.WriteMagicVer(1); }), QStringLiteral("Magic number is empty!"));
    w.MagicNo = "X";
    EXPECT_EQ(ErrorOf([&] { w.WriteMagicVer(0); }), QStringLiteral("MagicVersion must be higher than 0!"));
}

TEST(CachedStreams, ViewWindowAndLines)
{
    QTemporaryDir dir;
    const QString name = WriteFile(dir, QByteArray("a\r\n\r\nb"));
    TReadCachedStream each(name);
    each.FirstLine();
    QList<QByteArray> lines;
    // Eof is checked before each read, and ReadEachLine also returns the empty line between the
    // two breaks.
    while (!each.Eof)
        lines << each.ReadEachLine();
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "", "b"}));

    TReadCachedStream plain(name);
    plain.FirstLine();
    EXPECT_EQ(plain.ReadLine(), QByteArray("a"));
    // ReadLine skips the empty line and goes straight to "b".
    EXPECT_EQ(plain.ReadLine(), QByteArray("b"));
    EXPECT_TRUE(plain.Eof);
    // LineOffset is the byte offset where the last line read starts: "b" follows a, CR, LF, CR,
    // LF, so it is at 5.
    EXPECT_EQ(plain.LineOffset, 5);
    // For this content, CountLines gives 2, the same as the number of CR bytes.
    EXPECT_EQ(plain.CountLines(), 2);
    EXPECT_EQ(plain.CountAppearance('\r'), 2);

    // A line stops at the chunk size; ReadLines joins lines up to the stop character.
    const QString many = WriteFile(dir, QByteArray("first\r\nab\ncd\n|ef"));
    TReadCachedStream small(many);
    small.MaxLineLength = 4;
    small.FirstLine();
    // With MaxLineLength 4, the first line is cut to four bytes.
    EXPECT_EQ(small.ReadLine(), QByteArray("firs"));
    TReadCachedStream joined(many);
    // Offset 7 is just past "first\r\n", at the start of "ab".
    joined.GoToOffset(7);
    // The lines are joined without their breaks, and reading stops before '|', so the next
    // ReadLine starts at it.
    EXPECT_EQ(joined.ReadLines('|'), QByteArray("abcd"));
    EXPECT_EQ(joined.ReadLine(), QByteArray("|ef"));

    TReadCachedStream view(name);
    // The window covers bytes 3 to 5 of the 6-byte file. Size then reports the window length, and
    // reads stay inside the window.
    view.SetViewWindow(3, 3);
    EXPECT_EQ(view.Size(), 3);
    EXPECT_EQ(view.ReadStringA(10), QByteArray("\r\nb"));
    // Offset 3 plus length 4 ends at 7, past the 6-byte file, so the window is refused.
    EXPECT_EQ(ErrorOf([&] { view.SetViewWindow(3, 4); }), QStringLiteral("Invalid view window"));   // one byte beyond
    EXPECT_EQ(ErrorOf([&] { view.SetViewWindow(-1, 1); }), QStringLiteral("Invalid view window"));
}
