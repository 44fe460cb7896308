#include <gtest/gtest.h>

#include "support/ErrorOf.h"

#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray Le32(uint32_t v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// The same block through either class.
template <class S>
void WriteSample(S& s)
{
    s.WriteHeader("TRainDrop", 3);
    s.WriteInteger(-7);
    s.WriteDouble(2.5);
    s.WriteString(QStringLiteral("Wallpaper ✓"));
    s.WriteStringA("ansi\xE9");
    s.WriteCheckPoint("mid");
    s.WriteIntegers({4, 5});
    s.WriteRect({1, 2, 3, 4});
    s.PushBytesCnt("chunk");
    s.WritePaddingValidation(64);
}

template <class S>
void CheckSample(S& s)
{
    EXPECT_TRUE(s.ReadHeader("TRainDrop", 3));
    EXPECT_EQ(s.ReadInteger(), -7);
    EXPECT_EQ(s.ReadDouble(), 2.5);
    EXPECT_EQ(s.ReadString(100), QStringLiteral("Wallpaper ✓"));
    EXPECT_EQ(s.ReadStringA(100), QByteArray("ansi\xE9"));
    s.ReadCheckPointE("mid");
    TIntegerArray ints;
    s.ReadIntegers(ints);
    EXPECT_EQ(ints, (TIntegerArray{4, 5}));
    EXPECT_EQ(s.ReadRect(), (TRect{1, 2, 3, 4}));
    EXPECT_EQ(s.ReadByteChunk(), QByteArray("chunk"));
    EXPECT_NO_THROW(s.ReadPaddingValidation(64));
    EXPECT_EQ(s.Remaining(), 0);
}

}  // namespace

TEST(BrixMemStream, SameBytesAsTheFileStreamBothWays)
{
    QTemporaryDir dir;
    const QString viaFile = dir.filePath(QStringLiteral("file.bin"));
    const QString viaMem = dir.filePath(QStringLiteral("mem.bin"));
    {
        auto f = TQuillStream::CreateWrite(viaFile);
        WriteSample(*f);
    }
    TBrixMemStream m;
    WriteSample(m);
    m.SaveToFile(viaMem);

    QFile a(viaFile), b(viaMem);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    auto f = TQuillStream::CreateRead(viaMem);
    CheckSample(*f);
    TBrixMemStream loaded;
    loaded.LoadFromFile(viaFile);
    EXPECT_EQ(loaded.Position(), 0);
    CheckSample(loaded);

    // A failed load leaves the content alone.
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath(QStringLiteral("missing"))), EFOpenError);
    EXPECT_EQ(loaded.Size(), QFileInfo(viaFile).size());
    EXPECT_THROW(loaded.SaveToFile(dir.filePath(QStringLiteral("no/dir/x.bin"))), EFCreateError);
}

TEST(BrixMemStream, CreateFromStream)
{
    TMemoryStream src;
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(3);
    struct Case { int64_t from; QByteArray expected; };
    for (const Case& c : {Case{0, "0123456789"}, Case{4, "456789"}, Case{10, ""}, Case{25, ""}}) {
        auto m = TBrixMemStream::CreateFromStream(&src, c.from);
        EXPECT_EQ(m->ToByteArray(), c.expected) << c.from;
        EXPECT_EQ(m->Position(), 0);
        EXPECT_EQ(m->StringListSafetyLimit, 1048576u);
        EXPECT_EQ(src.Position(), 3);
    }
    EXPECT_EQ(ErrorOf([&] { TBrixMemStream::CreateFromStream(&src, -1); }), QStringLiteral("TBrixMemStream!"));
    EXPECT_EQ(ErrorOf([&] { TBrixMemStream::CreateFromStream(nullptr, 0); }), QStringLiteral("Assertion failure"));
}

TEST(BrixMemStream, OwnStringReads)
{
    TBrixMemStream m;
    // ReadStringA: remaining size first, then the limit.
    m.PushData(Le32(50) + "abcd");
    m.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { m.ReadStringA(100); }), QStringLiteral("String length (50) exceeds remaining file size!"));
    EXPECT_EQ(m.Position(), 4);
    m.PushData(Le32(4) + "abcd");
    m.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { m.ReadStringA(3); }), QStringLiteral("String too large: 4 bytes"));
    m.SetPosition(0);
    EXPECT_EQ(m.ReadStringA(4), QByteArray("abcd"));

    // ReadString: limit, then a count past the end is a read error.
    m.PushData(Le32(0xFFFFFFFFu) + "ab");
    m.SetPosition(0);
    EXPECT_THROW(m.ReadString(0xFFFFFFFFu), EReadError);
    m.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { m.ReadString(10); }), QStringLiteral("String too large: 4294967295 bytes"));

    // Count-parameter reads leave the position alone on refusal.
    m.PushData("wxyz");
    m.SetPosition(0);
    EXPECT_EQ(m.ReadStringACnt(10, 100), QByteArray("wxyz"));
    m.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { m.ReadStringACnt(10, 5); }), QStringLiteral("String too large: 10 bytes"));
    EXPECT_EQ(ErrorOf([&] { m.ReadStringCnt(5, 100); }), QStringLiteral("TBrixMemStream-Invalid string size! 5"));
    EXPECT_EQ(ErrorOf([&] { m.ReadStringCnt(4, 3); }), QStringLiteral("String too large: 4 bytes"));
    EXPECT_THROW(m.ReadCharsA(5, 100), EReadError);
    EXPECT_EQ(ErrorOf([&] { m.ReadCharsA(4, 3); }), QStringLiteral("String too large: 4 bytes"));
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.ReadStringCnt(0, 0), QString());
    EXPECT_EQ(m.ReadCharsA(2, 2), QByteArray("wx"));
    EXPECT_EQ(m.ReadStringCnt(2, 2), QStringLiteral("yz"));
}

TEST(BrixMemStream, StringListsUseTheirOwnLimit)
{
    TBrixMemStream m;
    const QStringList lines{QStringLiteral("a"), QString(2000, QLatin1Char('b'))};
    m.WriteStrings(lines);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadStrings(), lines);  // larger than the file stream's 1024
    m.SetPosition(0);
    m.StringListSafetyLimit = 100;
    EXPECT_EQ(ErrorOf([&] { m.ReadStrings(); }), QStringLiteral("String too large: 2005 bytes"));
    EXPECT_EQ(ErrorOf([&] { m.ReadStrings(nullptr); }), QStringLiteral("TBrixMemStream.ReadStrings: TSL is nil"));
    EXPECT_EQ(ErrorOf([&] { m.WriteStrings(nullptr); }), QStringLiteral("TBrixMemStream.WriteStrings: TSL is nil"));
    EXPECT_EQ(ErrorOf([&] { m.ReadHeader(""); }), QStringLiteral("TBrixMemStream - No signature provided!"));
    EXPECT_EQ(ErrorOf([&] { m.ReadHeader("x", 0); }), QStringLiteral("TBrixMemStream - Version must be > 0!"));
}

TEST(BrixMemStream, WholeContentOperations)
{
    TBrixMemStream m;
    EXPECT_EQ(ErrorOf([&] { m.AsString(); }), QStringLiteral("TBrixMemStream is empty!"));
    EXPECT_TRUE(m.AsBytes().isEmpty());
    QByteArray big(5 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31);
    m.PushData(big);
    EXPECT_EQ(m.Position(), big.size());
    EXPECT_EQ(m.AsString(), big);
    EXPECT_EQ(m.Position(), big.size());
    m.PushData("new");  // replaces, does not append
    EXPECT_EQ(m.AsBytes(), QByteArray("new"));
    m.PushData(QByteArray());
    EXPECT_EQ(m.Size(), 0);

    m.WriteChar('A');
    m.PushData(QByteArray::fromHex("FFFE7F01"));
    m.SetPosition(0);
    EXPECT_EQ(m.RevReadSmallInt(), -2);
    EXPECT_EQ(m.RevReadWord(), 0x7F01);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadChar(), char(0xFF));
}

TEST(BrixMemStream, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pic.wb1"));
    TBrixMemStream m;
    m.PushData("old content");
    m.SaveToFile(path);
    m.PushData(QByteArray(4096, 'n'));
    // A file-size limit makes the write of the new file fail, whoever runs the test.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        m.SaveToFile(path);
    } catch (const EWriteError&) {
        raised = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pic.wb1")});
}
