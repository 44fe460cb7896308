// The ".logbin" files of the in-memory log: exact bytes, round trips, and
// damaged or foreign files.
#include <gtest/gtest.h>

#include <QFile>
#include <QDateTime>
#include <QTemporaryDir>
#include <cstring>

#include "Platform/Errors.h"
#include "QuillCore/LogRam.h"
#include "QuillCore/StreamBuff.h"

namespace {

// A failed open is recorded but still returns empty bytes, so the caller's comparison fails as
// well.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// An ASSERT in a void helper ends only this helper; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// The bytes are copied in the machine's own order, so the exact-layout comparison matches the
// little-endian file only on a little-endian host.
QByteArray Le32(int32_t v) { QByteArray b(4, 0); std::memcpy(b.data(), &v, 4); return b; }
QByteArray Le16(uint16_t v) { QByteArray b(2, 0); std::memcpy(b.data(), &v, 2); return b; }
// Magic "QuOn", a 32-bit signature length, the signature, then a 16-bit version; "TRamLog" gives 4
// + 4 + 7 + 2 = 17 bytes.
QByteArray Header(const QByteArray& sig, uint16_t version) { return "QuOn" + Le32(int32_t(sig.size())) + sig + Le16(version); }
// Two full copies of these 64 bytes close each file; the first 8 bytes close each line.
const QByteArray kPattern = "<##Quillstone - Pattern of exactly 64 bytes for safety check.##>";

// One stored line is a length-prefixed UTF-8 message, then level, indent, a bold byte, the time as
// a raw double and the 8-byte mark. For "b" that is 4 + 1 + 4 + 4 + 1 + 8 + 8 = 30 bytes.
QByteArray LineBytes(const QByteArray& utf8, int level, int indent, bool bold, double time)
{
    QByteArray b = Le32(int32_t(utf8.size())) + utf8 + Le32(level) + Le32(indent) + QByteArray(1, bold ? 1 : 0);
    QByteArray t(8, 0);
    std::memcpy(t.data(), &time, 8);
    return b + t + kPattern.left(8);
}

// The file is the log header, the lines header, the count, the lines and the 128-byte trailer;
// both versions default to 5.
QByteArray LogFile(int count, const QByteArray& lines, uint16_t logVersion = 5, uint16_t linesVersion = 5)
{
    return Header("TRamLog", logVersion) + Header("TLogLines", linesVersion) + Le32(count) + lines + kPattern + kPattern;
}

// The parameter is passed as the store's third constructor argument, so every TEST_P runs once
// single-threaded and once multi-threaded.
class LogBin : public ::testing::TestWithParam<bool> {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};
INSTANTIATE_TEST_SUITE_P(Stores, LogBin, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MultiThreaded" : "SingleThreaded"; });

TEST_P(LogBin, WritesTheExactLayout)
{
    TRamLog log(false, nullptr, GetParam());
    log.AddWarn(QStringLiteral("Größe"), true);
    log.AddInfo("b");
    // The times are set when a line is added, so the expected bytes take them from the stored
    // lines.
    const double t0 = log.Lines()->getItem(0)->Time;
    const double t1 = log.Lines()->getItem(1)->Time;
    log.SaveToFile(Path("a.logbin"));
    const QByteArray expected = LogFile(2, LineBytes(QStringLiteral("Größe").toUtf8(), lvWarnings, 0, true, t0)
                                               + LineBytes("b", lvInfos, 0, false, t1));
    EXPECT_EQ(ReadAll(Path("a.logbin")).toHex(), expected.toHex());
    // Only the target file may remain, so saving must not leave a side file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no temporary left behind
}

TEST_P(LogBin, RoundTripReplacesLinesAndNotifies)
{
    TRamLog src(false, nullptr, GetParam());
    // Every third line is bold, and the euro sign makes each message multi-byte in UTF-8.
    for (int i = 0; i < 50; ++i) src.AddError(QStringLiteral("line %1 \u20AC").arg(i), i % 3 == 0);
    src.SaveToFile(Path("r.logbin"));

    struct Obs : ILogObserver {
        int n = 0;
        void Populate() override { ++n; }
        void PopUpWindow() override {}
    };
    auto obs = std::make_shared<Obs>();
    TRamLog dst(false, obs, GetParam());
    dst.AddInfo("old");
    // The count is taken after AddInfo, so the load alone must call Populate exactly once.
    const int before = obs->n;
    ASSERT_TRUE(dst.LoadFromFile(Path("r.logbin")));
    EXPECT_EQ(obs->n, before + 1);
    // Loading replaces the lines rather than appending to them: the "old" line does not survive.
    ASSERT_EQ(dst.Count(false, lvDebug), 50);
    for (int i = 0; i < 50; ++i) {
        const PLogLine a = src.Lines()->getItem(i);
        const PLogLine b = dst.Lines()->getItem(i);
        EXPECT_EQ(a->Msg, b->Msg);
        EXPECT_EQ(a->Level, b->Level);
        EXPECT_EQ(a->Bold, b->Bold);
        // Exact equality holds because the time double is stored byte for byte.
        EXPECT_EQ(a->Time, b->Time);
    }
    // Through an open stream: same content, no existence test.
    auto s = TQuillStream::CreateRead(Path("r.logbin"));
    TRamLog third(false, nullptr, GetParam());
    // LoadFromStream reads the same format from an already open stream.
    EXPECT_TRUE(third.LoadFromStream(*s));
    EXPECT_EQ(third.GetAsText(), src.GetAsText());
}

TEST_P(LogBin, ForeignFilesGiveFalseAndKeepTheLines)
{
    TRamLog log(false, nullptr, GetParam());
    log.AddInfo("keep me");
    const QByteArray oneLine = LineBytes("x", lvInfos, 0, false, 45000.5);
    // Each case fails in the headers (old version, signature one letter off, wrong magic, empty
    // file, signature length 65) and gives false instead of raising.
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"version 4", LogFile(1, oneLine, 4)},
        {"other signature", Header("TRamLoq", 5) + Header("TLogLines", 5) + Le32(0) + kPattern + kPattern},
        {"no magic", "QuOx" + LogFile(1, oneLine).mid(4)},
        {"empty", QByteArray()},
        {"signature length 65", "QuOn" + Le32(65) + QByteArray(80, 'a')},
    };
    for (const auto& c : cases) {
        WriteAll(Path("f.logbin"), c.bytes);
        EXPECT_FALSE(log.LoadFromFile(Path("f.logbin"))) << c.name;
        ASSERT_EQ(log.Count(false, lvDebug), 1) << c.name;
    }
    // A missing path and a folder path also give false, and the earlier line is still there
    // afterwards.
    EXPECT_FALSE(log.LoadFromFile(Path("missing.logbin")));
    EXPECT_FALSE(log.LoadFromFile(dir.path()));
    EXPECT_EQ(log.Lines()->getItem(0)->Msg, "keep me");
}

TEST_P(LogBin, DamageAfterTheHeaderRaisesAndKeepsTheLines)
{
    TRamLog log(false, nullptr, GetParam());
    log.AddInfo("keep me");
    const QByteArray good = LogFile(2, LineBytes("a", lvInfos, 0, false, 45000.5) + LineBytes("b", lvErrors, 0, false, 45000.5));
    QByteArray badPad = good;
    // The trailer is the last 128 bytes, so size - 100 lands at offset 28 of the first 64-byte
    // pattern.
    badPad[badPad.size() - 100] = '!';  // inside the lines trailer
    QByteArray bigString = good;
    // 17 bytes for the TRamLog header, 19 for the TLogLines header and 4 for the count give 40,
    // the first line's message-length field.
    const int msgAt = Header("TRamLog", 5).size() + Header("TLogLines", 5).size() + 4;
    // 16777217 is one more than the limit named in the expected message.
    std::memcpy(bigString.data() + msgAt, Le32(16777217).constData(), 4);
    QByteArray longString = good;
    // A length of 1000 runs past the end of the file.
    std::memcpy(longString.data() + msgAt, Le32(1000).constData(), 4);
    const struct { const char* name; QByteArray bytes; const char* message; } cases[] = {
        {"lines version 4", LogFile(1, LineBytes("a", lvInfos, 0, false, 1), 5, 4), "Unsupported stream version."},
        {"trailer", badPad, "Invalid checkpoint!!"},
        {"string over the limit", bigString, "String too large: 16777217 bytes (SafetyLimit: 16777216)"},
        {"string past the end", longString, nullptr},
        {"truncated", good.left(good.size() - 70), nullptr},
        {"huge count", LogFile(2000000000, QByteArray()), nullptr},
        {"level 7", LogFile(1, LineBytes("a", 7, 0, false, 1)), "Invalid log level: 7"},
        {"level -1", LogFile(1, LineBytes("a", -1, 0, false, 1)), "Invalid log level: -1"},
        {"NaN time", LogFile(1, LineBytes("a", 1, 0, false, std::nan(""))), "Invalid log time"},
    };
    for (const auto& c : cases) {
        WriteAll(Path("d.logbin"), c.bytes);
        // Every case must raise; the count check after the catch shows that a failed load leaves
        // the earlier line in place.
        try {
            log.LoadFromFile(Path("d.logbin"));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& e) {
            if (c.message) {
                EXPECT_EQ(e.Message(), c.message) << c.name;
            }
        }
        ASSERT_EQ(log.Count(false, lvDebug), 1) << c.name;
    }
    // A negative count reads no lines.
    WriteAll(Path("n.logbin"), LogFile(-5, QByteArray()));
    // A negative count loads as success and still replaces the lines, so "keep me" is gone and
    // nothing is added.
    EXPECT_TRUE(log.LoadFromFile(Path("n.logbin")));
    EXPECT_EQ(log.Count(false, lvDebug), 0);
}

TEST_P(LogBin, FailedSaveKeepsTheOldFile)
{
    TRamLog log(false, nullptr, GetParam());
    log.AddInfo("first");
    log.SaveToFile(Path("s.logbin"));
    const QByteArray before = ReadAll(Path("s.logbin"));
    log.AddInfo("second");
    // A missing folder fails at creation with EFCreateError and leaves the earlier file untouched.
    EXPECT_THROW(log.SaveToFile(Path("no/such/folder/s.logbin")), EFCreateError);
    // A folder in the way of the final name: the write succeeds, the replace fails.
    QDir(dir.path()).mkdir("taken.logbin");
    // The subfolder keeps "taken.logbin" from being an empty folder, so the new file is written
    // but cannot take the folder's name, giving EWriteError.
    QDir(dir.path() + "/taken.logbin").mkdir("x");
    EXPECT_THROW(log.SaveToFile(Path("taken.logbin")), EWriteError);
    EXPECT_EQ(ReadAll(Path("s.logbin")), before);
    // After both failures, only the first saved file exists, with no leftover file from the failed
    // writes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_P(LogBin, SnapshotFileIsALogFile)
{
    TRamLog log(false, nullptr, GetParam());
    log.AddHint("h");
    log.AddImpo("i");
    // SnapshotAndClear hands over ownership of the lines; the snapshot writer produces a file the
    // normal loader accepts, and a null snapshot raises EAssertionFailed.
    std::unique_ptr<TAbstractLogLines> snap = log.Lines()->SnapshotAndClear();
    SaveSnapshotToFile(snap.get(), Path("snap.logbin"));
    EXPECT_THROW(SaveSnapshotToFile(nullptr, Path("x.logbin")), EAssertionFailed);
    TRamLog back(false, nullptr, false);
    ASSERT_TRUE(back.LoadFromFile(Path("snap.logbin")));
    // GetAsText joins lines with CRLF and adds no final separator.
    EXPECT_EQ(back.GetAsText(), "h\r\ni");
}

// Each line of the text file starts with the local date and time it was
// added, to the millisecond; the byte-order mark only when a line needs it.
TEST(LogText, SaveAsTextPutsEachLinesTimeAndWritesBomOnlyWhenNeeded)
{
    QTemporaryDir dir;
    TRamLog log(false, nullptr, true);
    const QDateTime before = QDateTime::currentDateTime();
    log.AddInfo("plain");
    log.AddInfo("text");
    const QDateTime after = QDateTime::currentDateTime();
    log.SaveAsText(dir.filePath("a.txt"));
    const QByteArray plain = ReadAll(dir.filePath("a.txt"));
    // The lines are joined by CRLF with no final newline, so splitting on '\n' gives exactly two
    // parts and the first keeps its '\r'.
    const QList<QByteArray> lines = plain.split('\n');
    ASSERT_EQ(lines.size(), 2) << plain.toStdString();
    const char* want[] = {"plain\r", "text"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray& line = lines[i];
        // "yyyy-MM-dd HH:mm:ss.zzz  " then the message.
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(line.left(23)), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        EXPECT_TRUE(at.isValid()) << line.toStdString();
        // The bounds are widened by a millisecond on each side to allow for the stored time being
        // rounded to whole milliseconds.
        EXPECT_GE(at, before.addMSecs(-1)) << line.toStdString();
        EXPECT_LE(at, after.addMSecs(1)) << line.toStdString();
        EXPECT_EQ(line.mid(23), QByteArray("  ") + want[i]) << line.toStdString();
    }
    // One non-ASCII line is enough for the rewritten file to start with the UTF-8 byte-order mark;
    // the all-ASCII file had none.
    log.AddInfo(QStringLiteral("\u00e9t\u00e9"));
    log.SaveAsText(dir.filePath("a.txt"));
    const QByteArray accented = ReadAll(dir.filePath("a.txt"));
    EXPECT_TRUE(accented.startsWith("\xEF\xBB\xBF")) << accented.toStdString();
    EXPECT_TRUE(accented.endsWith("  " + QStringLiteral("\u00e9t\u00e9").toUtf8())) << accented.toStdString();
    EXPECT_FALSE(plain.startsWith("\xEF\xBB\xBF"));
}

}  // namespace
