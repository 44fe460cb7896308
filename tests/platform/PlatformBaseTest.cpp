/*
 * Covers the platform base layer: assertion and stream-error exceptions, the day-count date
 * encoding, Windows-1252 conversion, the scripted dialog service, case-insensitive file globs,
 * running work on the main thread, and the BGR colour value. Each test calls the public functions
 * directly and compares with fixed values. The dialog test relies on the recording service
 * answering in place of a real dialog, and the main-thread test relies on ProcessPendingEvents to
 * run what was queued.
 */
#include <gtest/gtest.h>

#include "Platform/CodePage.h"
#include "Platform/DateTime.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "support/PendingEvents.h"
#include "support/RecordingDialogs.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

// A failed Assert keeps its message as given, records this source file and a positive line, and
// FullMessage ends with only the file name and line rather than a full build path.
TEST(Errors, AssertThrowsWithLocationAndStaysActive)
{
    EXPECT_NO_THROW(Assert(true, QStringLiteral("never")));
    try {
        Assert(false, QStringLiteral("ForceDirectories - Parameter is empty!"));
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ForceDirectories - Parameter is empty!"));
        EXPECT_TRUE(e.File().endsWith(QStringLiteral("PlatformBaseTest.cpp")));
        EXPECT_GT(e.Line(), 0);
        EXPECT_TRUE(e.FullMessage().endsWith(QStringLiteral("(PlatformBaseTest.cpp, line %1)").arg(e.Line())))
            << e.FullMessage().toStdString() << ": the unit's name, no path of the build machine";
    }
}

TEST(Errors, StreamKindsAreDistinguishable)
{
    // Handlers go from the specific kinds to the Exception base, so each stream kind maps to its
    // own number; EAssertionFailed reaching the last handler shows it derives from Exception but
    // from none of the four stream kinds.
    auto kind = [](auto thrower) -> int {
        try { thrower(); } catch (const EFOpenError&) { return 1; } catch (const EFCreateError&) { return 2; }
        catch (const EReadError&) { return 3; } catch (const EWriteError&) { return 4; } catch (const Exception&) { return 5; }
        return 0;
    };
    EXPECT_EQ(kind([] { throw EFOpenError(QStringLiteral("x")); }), 1);
    EXPECT_EQ(kind([] { throw EFCreateError(QStringLiteral("x")); }), 2);
    EXPECT_EQ(kind([] { throw EReadError(QStringLiteral("x")); }), 3);
    EXPECT_EQ(kind([] { throw EWriteError(QStringLiteral("x")); }), 4);
    EXPECT_EQ(kind([] { throw EAssertionFailed(QStringLiteral("x"), "f", 1); }), 5);
    // what() yields the message in the same bytes as the UTF-8 source literal.
    EXPECT_STREQ(Exception(QStringLiteral("Grüße")).what(), "Grüße");
}

TEST(DateTime, EpochAndRoundTrip)
{
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2, and the fraction is the time of day:
    // 12 hours adds 0.5.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
    const QDateTime q(QDate(2026, 12, 13), QTime(13, 45, 7, 250));
    EXPECT_EQ(QDateTimeFromDateTime(DateTimeFromQDateTime(q)), q);
    // Before the epoch the time of day still counts forward.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6), -1.25);
    // -1.25 splits into day -1 and a quarter day of 6 hours, not into -1 + 0.25.
    EXPECT_EQ(QDateTimeFromDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

// Every byte 0 to 255 must survive the trip to text and back; characters outside the code page
// become one '?' each, including the emoji, which is two UTF-16 units.
TEST(CodePage, Windows1252RoundTripAndReplacement)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
    EXPECT_EQ(FromAnsi(QByteArray("\x80\x9F\xE9", 3)), QString::fromUtf8("€Ÿé"));
    EXPECT_EQ(ToAnsi(QString::fromUtf8("a€Ωb😀")), QByteArray("a\x80?b?"));
    EXPECT_TRUE(IsAnsiRepresentable(QString::fromUtf8("Café €")));
    EXPECT_FALSE(IsAnsiRepresentable(QString::fromUtf8("Ωmega")));
}

TEST(Dialogs, RecordingServiceScriptsAnswers)
{
    // With no scripted answer the recorder answers IDYES; queued answers are used in order. The
    // size check expects the shared recorder to start without boxes, and the second file dialog
    // returns an empty list once the single queued answer is used up.
    auto& rec = RecordingDialogs::Instance();
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Delete?"), QStringLiteral("App"), MB_YESNO | MB_ICONQUESTION), IDYES);
    rec.Answers.push_back(IDNO);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Delete?"), QStringLiteral("App"), MB_YESNO), IDNO);
    ASSERT_EQ(rec.Boxes.size(), 2);
    EXPECT_EQ(rec.Last().Caption, QStringLiteral("App"));
    rec.FileAnswers.push_back({QStringLiteral("/tmp/a.jpg")});
    EXPECT_EQ(Dialogs().FileDialog({}), QStringList{QStringLiteral("/tmp/a.jpg")});
    EXPECT_TRUE(Dialogs().FileDialog({}).isEmpty());
}

TEST(Dialogs, FilePatternsMatchWithoutCase)
{
    const struct { const char* Pattern; const char* Name; bool Match; } rows[] = {
        {"*.jpg", "PIC.JPG", true},          // upper-case extension
        {"*.jpg", "pic.Jpg", true},          // mixed case
        {"*.RainDrop", "x.raindrop", true},  // pattern in mixed case
        {"*JPC", "a.jpc", true},             // pattern without a dot
        {"*.jpg", "pic.jpeg", false},        // still a different extension
        {"*.*", "README", false},            // digits and signs stay as they are
        {"*.mp4", "clip.MP4", true},
    };
    for (const auto& r : rows) {
        // The converted glob goes through Qt's wildcard conversion, which matches the whole name,
        // so "*.jpg" cannot match "pic.jpeg".
        const QString glob = CaseInsensitiveGlob(QString::fromLatin1(r.Pattern));
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(glob));
        EXPECT_EQ(re.match(QString::fromLatin1(r.Name)).hasMatch(), r.Match) << r.Pattern << " " << r.Name;
    }
    // Each letter becomes a bracket of its lower and upper case, while dots, stars and digits are
    // copied unchanged.
    EXPECT_EQ(CaseInsensitiveGlob(QStringLiteral("*.jp2")), QStringLiteral("*.[jJ][pP]2"));
}

TEST(MainThread, QueuedCallsRunOnTheMainThreadInOrder)
{
    QList<int> order;
    bool onMain = false;
    // The worker only queues; both lambdas capture locals of this test by reference, which stay
    // alive because they run inside ProcessPendingEvents before the test returns.
    QThread* t = QThread::create([&] {
        QueueOnMainThread([&] { order << 1; onMain = IsMainThread(); });
        QueueOnMainThread([&] { order << 2; });
    });
    t->start();
    t->wait();
    delete t;
    // The worker has finished, yet nothing has run, because queued calls wait for the main thread
    // to process events.
    EXPECT_TRUE(order.isEmpty());
    ProcessPendingEvents();
    EXPECT_EQ(order, (QList<int>{1, 2}));
    EXPECT_TRUE(onMain);
}

#include "Platform/Color.h"

TEST(Color, TColorIsBGRAndConvertsBothWays)
{
    // TColor holds red in the low byte, so (0x11, 0x22, 0x33) is 0x332211; ColorToPixel turns it
    // into opaque ARGB with 0xFF alpha on top.
    EXPECT_EQ(RGBToColor(0x11, 0x22, 0x33), 0x332211u);
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(FromQColor(QColor(0, 0, 255)), clBlue);
    EXPECT_EQ(ColorToPixel(RGBToColor(1, 2, 3)), 0xFF010203u);
    EXPECT_EQ(PixelToColor(0xFF010203u), RGBToColor(1, 2, 3));
    QImage img(1, 1, kWorkFormat);
    img.fill(ToQColor(RGBToColor(10, 20, 30)));
    const uchar* p = img.constScanLine(0);
    EXPECT_EQ(p[0], 30);  // blue first in memory
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
}
