#include <gtest/gtest.h>

#include "support/ErrorOf.h"

#include "QuillCore/AppData.h"
#include "QuillCore/StreamBuff.h"

#include <QFile>
#include <QTemporaryDir>
#include <limits>

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class QuillStreamTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString& name = QStringLiteral("s.bin")) const { return Dir.filePath(name); }

    // Writes bytes to a file and opens it for reading.
    std::unique_ptr<TQuillStream> Reader(const QByteArray& bytes)
    {
        PutFile(Path(QStringLiteral("r.bin")), bytes);
        return TQuillStream::CreateRead(Path(QStringLiteral("r.bin")));
    }
};

QByteArray Le32(uint32_t v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

}  // namespace

TEST_F(QuillStreamTest, HeaderBytesAreExact)
{
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WriteHeader("TLogLines", 5);
    }
    const QByteArray expected = QByteArray::fromHex("51754F6E09000000") + "TLogLines" + QByteArray::fromHex("0500");
    EXPECT_EQ(FileBytes(Path()), expected);
    EXPECT_EQ(expected.size(), 19);

    auto r = TQuillStream::CreateRead(Path());
    EXPECT_TRUE(r->ReadHeader("TLogLines", 5));
}

TEST_F(QuillStreamTest, ReadHeaderOutcomes)
{
    const QByteArray sig = "TLogLines";
    struct Case { const char* name; QByteArray bytes; uint16_t version; };
    const QByteArray body = Le32(9) + sig + QByteArray::fromHex("0700");
    const Case cases[] = {
        {"normal magic", QByteArray("QuOn") + body, 7},
        {"byte-reversed magic", QByteArray("nOuQ") + body, 7},
        {"wrong magic", QByteArray("QuOx") + body, 0},
        {"signature length 65", QByteArray("QuOn") + Le32(65) + QByteArray(70, 'x'), 0},
        {"length beyond file", QByteArray("QuOn") + Le32(40) + sig, 0},
        {"only the magic", QByteArray("QuOn"), 0},
        {"empty file", QByteArray(), 0},
        {"signature mismatch (case)", QByteArray("QuOn") + Le32(9) + "TLOGLines" + QByteArray::fromHex("0700"), 0},
        {"no version", QByteArray("QuOn") + Le32(9) + sig + "\x07", 0},
        {"stored version 0", QByteArray("QuOn") + Le32(9) + sig + QByteArray(2, 0), 0},
    };
    for (const Case& c : cases) {
        auto r = Reader(c.bytes);
        EXPECT_EQ(r->ReadHeader(sig), c.version) << c.name;
    }
    auto r = Reader(QByteArray("QuOn") + body);
    EXPECT_FALSE(r->ReadHeader(sig, 6));
    EXPECT_EQ(ErrorOf([&] { r->ReadHeader(QByteArray()); }), QStringLiteral("TQuillStream - No signature provided!"));
    EXPECT_EQ(ErrorOf([&] { r->ReadHeader(sig, 0); }), QStringLiteral("TQuillStream - Version must be > 0!"));
    EXPECT_EQ(ErrorOf([&] {
                  auto w = TQuillStream::CreateWrite(Path());
                  w->WriteHeader(QByteArray(65, 'a'), 1);
              }),
              QStringLiteral("The Signature cannot be larger the 64 chars!"));
}

TEST_F(QuillStreamTest, TypedValuesRoundTripWithTheirWidths)
{
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WriteBoolean(true);
        s->WriteByte(0xFE);
        s->WriteShortInt(-3);
        s->WriteSmallInt(-2);
        s->WriteWord(0xBEEF);
        s->WriteCardinal(0xDEADBEEF);
        s->WriteInteger(std::numeric_limits<int32_t>::min());
        s->WriteInt64(-5);
        s->WriteUInt64(0x0123456789ABCDEFull);
        s->WriteSingle(1.5f);
        s->WriteDouble(-0.1);
        s->WriteDate(45000.75);
        s->WriteRect({1, -2, 300, 400});
        s->WriteRectF({0.5f, 1.5f, -2.25f, 3.0f});
        s->WriteEnter();
    }
    const QByteArray b = FileBytes(Path());
    EXPECT_EQ(b.size(), 1 + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 8 + 16 + 16 + 2);
    EXPECT_EQ(b.left(13).toHex(), QByteArray("01fefdfeffefbeefbeadde"
                                            "0000"));
    EXPECT_EQ(b.right(2), QByteArray("\r\n"));

    auto s = TQuillStream::CreateRead(Path());
    EXPECT_TRUE(s->ReadBoolean());
    EXPECT_EQ(s->ReadByte(), 0xFE);
    EXPECT_EQ(s->ReadShortInt(), -3);
    EXPECT_EQ(s->ReadSmallInt(), -2);
    EXPECT_EQ(s->ReadWord(), 0xBEEF);
    EXPECT_EQ(s->ReadCardinal(), 0xDEADBEEFu);
    EXPECT_EQ(s->ReadInteger(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(s->ReadInt64(), -5);
    EXPECT_EQ(s->ReadUInt64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(s->ReadSingle(), 1.5f);
    EXPECT_EQ(s->ReadDouble(), -0.1);
    EXPECT_EQ(s->ReadDate(), 45000.75);
    EXPECT_EQ(s->ReadRect(), (TRect{1, -2, 300, 400}));
    EXPECT_EQ(s->ReadRectF(), (TRectF{0.5f, 1.5f, -2.25f, 3.0f}));
    EXPECT_TRUE(s->ReadEnter());
    EXPECT_THROW(s->ReadByte(), EReadError);
}

TEST_F(QuillStreamTest, AnyNonZeroByteIsTrueAndShortReadsRaise)
{
    auto s = Reader(QByteArray::fromHex("07000102"));
    EXPECT_TRUE(s->ReadBoolean());
    EXPECT_FALSE(s->ReadBoolean());
    EXPECT_THROW(s->ReadCardinal(), EReadError);
    auto e = Reader(QByteArray("\n\r"));
    EXPECT_FALSE(e->ReadEnter());
}

TEST_F(QuillStreamTest, PaddingValidation)
{
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WritePaddingValidation(8);
    }
    EXPECT_EQ(FileBytes(Path()), QByteArray("<##Quill"));
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WritePaddingValidation(70);
        s->WritePadding0(3);
        s->WritePaddingValidation(0);
    }
    const QByteArray b = FileBytes(Path());
    ASSERT_EQ(b.size(), 73);
    EXPECT_EQ(b.left(64), QByteArray(QuillStreamConst::ValidationPattern));
    EXPECT_EQ(b.mid(64), QByteArray(9, '\0'));

    // Bytes past the 64th are not compared.
    QByteArray tail = b.left(64) + "abcdef";
    auto r = Reader(tail);
    EXPECT_NO_THROW(r->ReadPaddingValidation(70));

    QByteArray bad = b.left(70);
    bad[10] = 'x';
    r = Reader(bad);
    EXPECT_EQ(ErrorOf([&] { r->ReadPaddingValidation(70); }), QStringLiteral("Invalid checkpoint!!"));
    r = Reader(b.left(20));
    EXPECT_EQ(ErrorOf([&] { r->ReadPaddingValidation(21); }), QStringLiteral("Read beyond stream!"));
    EXPECT_THROW(r->ReadPaddingValidation(21), EAssertionFailed);
    EXPECT_EQ(r->Position(), 0);
    EXPECT_EQ(ErrorOf([&] { r->ReadPadding0(21); }), QStringLiteral("Read beyond stream!"));
    r->ReadPadding0(20);
    EXPECT_EQ(r->Position(), 20);
}

TEST_F(QuillStreamTest, StringsAndTheirLimits)
{
    const QString text = QStringLiteral("Grüße – ☃");
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WriteString(text);
        s->WriteString(QString());
        s->WriteStringA("ab\xE9");
        s->WriteChars(QByteArray("raw"));
        s->PushString(QStringLiteral("é"));
        s->WriteCheckPoint("Block1");
        s->WriteStrings(QStringList{QStringLiteral("one"), QString(), QStringLiteral("thrée")});
    }
    const QByteArray b = FileBytes(Path());
    EXPECT_EQ(b.left(4), Le32(uint32_t(text.toUtf8().size())));
    auto s = TQuillStream::CreateRead(Path());
    EXPECT_EQ(s->ReadString(100), text);
    EXPECT_EQ(s->ReadString(0), QString());
    EXPECT_EQ(s->ReadStringA(3), QByteArray("ab\xE9"));
    EXPECT_EQ(s->ReadCharsA(3, 3), QByteArray("raw"));
    EXPECT_EQ(s->ReadChars(2), QStringLiteral("é"));
    EXPECT_FALSE(s->ReadCheckPoint("Block2"));
    s->SetPosition(s->Position() - 4 - 22);
    EXPECT_TRUE(s->ReadCheckPoint("Block1"));
    EXPECT_EQ(s->ReadStrings(), (QStringList{QStringLiteral("one"), QString(), QStringLiteral("thrée")}));
}

TEST_F(QuillStreamTest, LimitIsCheckedBeforeSizeAndBeforeReading)
{
    auto s = Reader(Le32(11) + QByteArray(11, 'a'));
    EXPECT_EQ(ErrorOf([&] { s->ReadString(10); }), QStringLiteral("String too large: 11 bytes (SafetyLimit: 10)"));
    EXPECT_EQ(s->Position(), 4);  // the 11 bytes are untouched

    s = Reader(Le32(5) + "abc");
    EXPECT_EQ(ErrorOf([&] { s->ReadString(10); }), QStringLiteral("String too large. Trying to read: 5 bytes"));

    // A hostile count is refused by the limit, then by the size, never allocated.
    s = Reader(Le32(0xFFFFFFF0u) + "abc");
    EXPECT_EQ(ErrorOf([&] { s->ReadStringA(0xFFFFFFFFu); }),
              QStringLiteral("String too large. Trying to read: 4294967280 bytes"));
    s->SetPosition(0);
    EXPECT_THROW(s->ReadByteChunk(), EReadError);
    s->SetPosition(4);
    EXPECT_THROW(s->ReadChars(0x7FFFFFFF), EReadError);
    EXPECT_EQ(ErrorOf([&] { s->ReadStringCnt(4, 3); }), QStringLiteral("String too large: 4 bytes (SafetyLimit: 3)"));
    EXPECT_EQ(ErrorOf([&] { s->ReadStringACnt(4, 10); }), QStringLiteral("String too large. Trying to read: 4 bytes"));
    EXPECT_EQ(s->TryReadStringA(100), QByteArray("abc"));
    EXPECT_EQ(s->TryReadStringA(100), QByteArray());
    EXPECT_EQ(s->ReadCharsA(0, 0), QByteArray());
}

TEST_F(QuillStreamTest, CheckpointFailureMessage)
{
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WriteCheckPoint("A");
        s->WriteStringA(QByteArray(2000, 'x'));
    }
    auto s = TQuillStream::CreateRead(Path());
    EXPECT_EQ(ErrorOf([&] { s->ReadCheckPointE("B"); }), QStringLiteral("Checkpoint failure! \r\nB"));
    EXPECT_EQ(ErrorOf([&] { s->ReadCheckPointE("B"); }), QStringLiteral("String too large: 2000 bytes (SafetyLimit: 1024)"));
}

TEST_F(QuillStreamTest, ArraysAndChunks)
{
    {
        auto s = TQuillStream::CreateWrite(Path());
        s->WriteIntegers({1, -2, 3});
        s->WriteDoubles({0.25, -1e300});
        s->WriteIntegers({});
        s->PushBytesCnt(QByteArray("\x00\x01\x02", 3));
        s->PushBytes(QByteArray("zz"));
    }
    auto s = TQuillStream::CreateRead(Path());
    TIntegerArray ints{9, 9};
    TDoubleArray dbls;
    s->ReadIntegers(ints);
    EXPECT_EQ(ints, (TIntegerArray{1, -2, 3}));
    s->ReadDoubles(dbls);
    EXPECT_EQ(dbls, (TDoubleArray{0.25, -1e300}));
    s->ReadIntegers(ints);
    EXPECT_TRUE(ints.isEmpty());
    EXPECT_EQ(s->ReadByteChunk(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(s->TryReadStringA(5), QByteArray("zz"));

    auto w = TQuillStream::CreateWrite(Path(QStringLiteral("w.bin")));
    EXPECT_EQ(ErrorOf([&] { w->PushBytes({}); }), QStringLiteral("Buffer is zero!!"));
    EXPECT_EQ(ErrorOf([&] { w->PushBytesCnt({}); }), QStringLiteral("Buffer is zero!"));
    EXPECT_EQ(ErrorOf([&] { w->WriteStrings(nullptr); }), QStringLiteral("TQuillStream.WriteStrings: TSL is nil"));
    EXPECT_EQ(ErrorOf([&] { w->ReadStrings(nullptr); }), QStringLiteral("TQuillStream.ReadStrings: TSL is nil"));

    struct Case { QByteArray bytes; QString error; };
    const Case bad[] = {
        {Le32(uint32_t(-1)), QStringLiteral("ReadIntegers: invalid count -1. File corrupted?")},
        {Le32(3) + QByteArray(11, 0), QStringLiteral("ReadIntegers: invalid count 3. File corrupted?")},
        {Le32(0x7FFFFFFF), QStringLiteral("ReadIntegers: invalid count 2147483647. File corrupted?")},
    };
    for (const Case& c : bad) {
        auto r = Reader(c.bytes);
        ints = {5};
        EXPECT_EQ(ErrorOf([&] { r->ReadIntegers(ints); }), c.error);
        EXPECT_TRUE(ints.isEmpty());
    }
    auto r = Reader(Le32(2) + QByteArray(15, 0));
    EXPECT_EQ(ErrorOf([&] { r->ReadDoubles(dbls); }), QStringLiteral("ReadDoubles: invalid count 2. File corrupted?"));
}

TEST_F(QuillStreamTest, WholeStreamAndByteReversedReads)
{
    auto s = Reader(QByteArray::fromHex("12345678ABCD"));
    EXPECT_EQ(s->RevReadCardinal(), 0x12345678u);
    EXPECT_EQ(s->RevReadWord(), 0xABCD);
    s->SetPosition(0);
    EXPECT_EQ(s->RevReadInteger(), 0x12345678);
    EXPECT_EQ(s->AsBytes(), QByteArray::fromHex("12345678ABCD"));
    EXPECT_EQ(s->AsString(), QByteArray::fromHex("12345678ABCD"));
    s->SetPosition(0);
    EXPECT_EQ(ReadCardinalBE(*s), 0x12345678u);
    EXPECT_EQ(ReadWordBE(*s), 0xABCD);
    uint32_t v = 0x11223344;
    ReverseBytes(v);
    EXPECT_EQ(v, 0x44332211u);

    s = Reader(QByteArray());
    EXPECT_EQ(ErrorOf([&] { s->AsString(); }), QStringLiteral("TQuillStream is empty!"));
    s = Reader(QByteArray(1025, 'a'));
    EXPECT_EQ(ErrorOf([&] { s->AsString(); }), QStringLiteral("String too large: 1025 bytes (SafetyLimit: 1024)"));
}

TEST_F(QuillStreamTest, OpenErrorsAndLargeBufferedTraffic)
{
    EXPECT_THROW(TQuillStream::CreateRead(Path(QStringLiteral("missing.bin"))), EFOpenError);
    EXPECT_THROW(TQuillStream::CreateWrite(Dir.filePath(QStringLiteral("no/such/dir/x.bin"))), EFCreateError);

    // More than both buffers, mixing small and large writes.
    const int n = 100000;
    {
        auto s = TQuillStream::CreateWrite(Path());
        for (int i = 0; i < n; ++i)
            s->WriteInteger(i);
        s->WriteChars(QByteArray(70000, 'q'));
        s->WriteInteger(-1);
    }
    EXPECT_EQ(QFileInfo(Path()).size(), n * 4 + 70000 + 4);
    auto s = TQuillStream::CreateRead(Path());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(s->ReadInteger(), i);
    EXPECT_EQ(s->ReadCharsA(70000, 70000), QByteArray(70000, 'q'));
    EXPECT_EQ(s->ReadInteger(), -1);
    EXPECT_EQ(s->Remaining(), 0);

    // A write stream can go back and patch and read what it wrote.
    auto w = TQuillStream::CreateWrite(Path(QStringLiteral("p.bin")));
    w->WriteCardinal(0);
    w->WriteStringA("payload");
    w->SetPosition(0);
    w->WriteCardinal(7);
    w->SetPosition(0);
    EXPECT_EQ(w->ReadCardinal(), 7u);
    EXPECT_EQ(w->ReadStringA(100), QByteArray("payload"));
}

// The header reader logs its faults through the application log. The core
// exists once per process, so the check runs in a child process.
TEST_F(QuillStreamTest, HeaderFaultsAreLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString home = Dir.filePath(QStringLiteral("home"));
    auto child = [&] {
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(var, QFile::encodeName(home + QLatin1Char('/') + QLatin1String(var)));
        AppData = TAppDataCore::Create(QStringLiteral("VeloraStreamTest"), QString(), false);
        const QByteArray sig = "TLogLines";
        const QByteArray inputs[] = {
            QByteArray("QuOn") + Le32(65) + QByteArray(70, 'x'),
            QByteArray("QuOn"),
            QByteArray("QuOn") + Le32(9) + "TLogLinex" + QByteArray(2, 1),
            QByteArray("QuOn") + Le32(9) + sig,
            QByteArray("QuO"),
            QByteArray("QuOn") + Le32(20) + sig,
        };
        for (const QByteArray& in : inputs)
            if (Reader(in)->ReadHeader(sig) != 0)
                std::_Exit(3);
        const QString log = AppData->RamLog->GetAsText();
        const QString expected[] = {
            QStringLiteral("ReadSignature: Signature larger than 64 bytes: 65 bytes"),
            QStringLiteral("Cannot read file signature: TLogLines"),
            QStringLiteral("Cannot read stream signature for: TLogLines - Stream read error"),
            QStringLiteral("Signature mismatch: TLogLines"),
            QStringLiteral("Cannot read stream version for: TLogLines - Stream read error"),
            QStringLiteral("Cannot read magic number for: TLogLines - Stream read error"),
            QStringLiteral("ReadSignature: Signature length > file size!"),
        };
        for (const QString& e : expected)
            if (!log.contains(e)) {
                std::fprintf(stderr, "missing log line: %s\n", qPrintable(e));
                std::_Exit(4);
            }
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
