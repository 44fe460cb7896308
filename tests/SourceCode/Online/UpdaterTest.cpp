/*
 * Tests the news updater against a local HTTP server: reading and writing the news record, version
 * comparison, the schedule that decides whether a check starts, the outcome of each download, and
 * the state kept in the ini section. The fixture points a TUpdater at the server's news path and
 * gives it the settable clock ClockNow and a zero delay. It records each callback as a string in
 * Events, so a test compares sequences such as "start", an outcome, "end". Check runs one GetNews
 * and waits for "end". Tests that start a download another way wait for the same event.
 */
#include <gtest/gtest.h>

#include "Platform/MainThread.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IniEngine.h"
#include "QuillCore/LogRam.h"
#include "ciUpdater.h"
#include "support/ErrorOf.h"
#include "support/LocalHttpServer.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Builds the text of a news file: a [Header] section, holding by default the accepted signature
// and version 4, then [News] with NewsID and any extra key lines. Passing another Header gives the
// rejected variants. For example, NewsFile(5, "AppVersion=14.5\n") yields the header followed by
// "[News]\nNewsID=5\nAppVersion=14.5\n".
QByteArray NewsFile(int NewsID, const QByteArray& Extra = {}, const QByteArray& Header = "Signature=QuillUpdater\nVersion=4\n")
{
    return "[Header]\n" + Header + "[News]\nNewsID=" + QByteArray::number(NewsID) + "\n" + Extra;
}

void WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    // When it fails, ASSERT_TRUE returns only from this helper; the calling test keeps running
    // with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

// An HTML page of about Size bytes.
QByteArray HtmlPage(int Size)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><title>Not here</title></head><body>";
    while (page.size() < Size - 14) page += "<p>filler</p>";
    return page + "</body></html>";
}

// The exact texts the updater passes to OnConnectError; the failure test compares them whole,
// after the "error: " prefix added by the fixture.
const QString kFormatMsg = QStringLiteral("The news file has an invalid format (version mismatch or corruption).");
const QString kHtmlMsg = QStringLiteral("Server returned an HTML page instead of the news file. The file URL may be invalid.");

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        // Removes the ini file so that no updater state saved by an earlier test is read back into
        // this one.
        QFile::remove(TAppDataCore::IniFile());
        U = std::make_unique<TUpdater>(Srv.Url(QStringLiteral("/news.ini")));
        // With the clock injected, a test can compare LastUpdate with ClockNow exactly and move
        // time by changing one field.
        U->Clock = [this] { return ClockNow; };
        // With no delay a scheduled check is not held back; the schedule tests set their own Delay
        // to see it in the timer's interval.
        U->Delay = 0;
        U->OnUpdateStart = [this](QObject*) { Events << QStringLiteral("start"); };
        U->OnUpdateEnd = [this](QObject*) { Events << QStringLiteral("end"); };
        U->OnHasNews = [this](QObject*) { Events << QStringLiteral("news"); };
        U->OnNoNews = [this](QObject*) { Events << QStringLiteral("none"); };
        U->OnConnectError = [this](QObject*, const QString& Msg) { Events << QStringLiteral("error: ") + Msg; };
    }
    void TearDown() override { U.reset(); }

    // Runs one download to its end; the events it fired.
    QStringList Check()
    {
        Events.clear();
        EXPECT_TRUE(U->GetNews());
        // A download that never ends fails here after kEventLimitMs, instead of hanging the test.
        EXPECT_TRUE(WaitFor([this] { return Events.contains(QStringLiteral("end")); }, kEventLimitMs));
        return Events;
    }

    LocalHttpServer Srv;
    std::unique_ptr<TUpdater> U;
    // A fixed point in time; tests move it by whole days or fractions of a day, since TDateTime
    // counts in days.
    TDateTime ClockNow = EncodeDateTime(2026, 6, 1, 12, 0, 0);
    QStringList Events;
};

}  // namespace

// LoadFrom must match the signature case-sensitively and the version exactly. A rejected file must
// also put the record back to its defaults.
TEST(NewsRecord, LoadFromAcceptsOnlyTheExactHeader)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("n.ini"));
    struct Case {
        const char* Name;
        QByteArray Text;
        bool Ok;
        int NewsID;
    } cases[] = {
        // The header as written: the news is read.
        {"exact header", NewsFile(7), true, 7},
        // The signature in another case is a different signature.
        {"signature case", NewsFile(7, {}, "Signature=quillupdater\nVersion=4\n"), false, 0},
        // An older format version.
        {"version 3", NewsFile(7, {}, "Signature=QuillUpdater\nVersion=3\n"), false, 0},
        // No header at all.
        {"no header", "[News]\nNewsID=7\n", false, 0},
        // Binary noise.
        {"noise", QByteArray("\x00\xff\x01[\n=\r\x80", 9), false, 0},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.Text);
        RNews n;
        // 99 is a marker. After a rejected load the test expects NewsID 0 and a record equal to
        // RNews(), so LoadFrom must reset the record, not merely leave it unchanged.
        n.NewsID = 99;
        const bool ok = n.LoadFrom(file);
        EXPECT_TRUE(ok == c.Ok && n.NewsID == c.NewsID) << c.Name << ": " << ok << " id " << n.NewsID;
        if (!c.Ok) { EXPECT_EQ(n, RNews()) << c.Name << ": the record keeps its defaults"; }
    }
}

// On reading, "|" in NewsBody becomes CR LF. On saving, both CR LF and a lone LF become "|", and
// every other field must survive the round trip.
TEST(NewsRecord, BodyLineBreaksAndDefaultsBothWays)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("n.ini"));
    // Read: one "|" gives two lines; missing keys take their read defaults.
    WriteFile(file, NewsFile(3, "NewsBody=first|second\nNewsHeadline=Hi\n"));
    RNews read;
    ASSERT_TRUE(read.LoadFrom(file));
    RNews expected;
    expected.NewsID = 3;
    expected.NewsHeadline = QStringLiteral("Hi");
    expected.NewsBody = QStringLiteral("first\r\nsecond");
    EXPECT_EQ(read, expected) << "AppVersion \"?\" and ShowCounter 1 when missing";

    struct Case {
        const char* Name;
        QString Body;
        QString Stored;  // the NewsBody line of the file
        QString ReadBack;
    } cases[] = {
        // CR LF becomes "|" and reads back as CR LF.
        {"crlf", QStringLiteral("a\r\nb\r\nc"), QStringLiteral("NewsBody=a|b|c"), QStringLiteral("a\r\nb\r\nc")},
        // A lone LF (a memo's break) cannot stay in a value either.
        {"lone lf", QStringLiteral("a\nb"), QStringLiteral("NewsBody=a|b"), QStringLiteral("a\r\nb")},
    };
    for (const Case& c : cases) {
        RNews n;
        n.Comment = QStringLiteral("internal");
        n.NewsHeadline = QStringLiteral("Headline");
        n.NewsBody = c.Body;
        n.NewsID = 42;
        n.TargetUser = 2;
        n.ShowCounter = 5;
        n.AppVersion = QStringLiteral("14.4.0");
        n.CriticalUpd = true;
        n.IsBetaVers = true;
        n.SaveTo(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        RNews back;
        ASSERT_TRUE(back.LoadFrom(file)) << c.Name;
        RNews want = n;
        want.NewsBody = c.ReadBack;
        // Three checks in one: the stored body line, [Header] written before [News], and the
        // record read back equal to the one saved, except for the normalised body.
        EXPECT_TRUE(text.contains(c.Stored) && text.indexOf(QStringLiteral("[Header]")) < text.indexOf(QStringLiteral("[News]")) &&
                    back == want)
            << c.Name << ":\n" << qPrintable(text);
    }
}

// NewVersionFound compares NewsRec.AppVersion with the running version part by part, as numbers.
// "14.10" against "14.9.9" is newer, because 10 > 9 decides at the second part.
TEST(NewsRecord, VersionComparison)
{
    struct Case {
        const char* Online;
        const char* Running;
        bool Newer;
    } cases[] = {
        {"?", "0.0.1", false},        // nothing announced is never newer
        {"14.4", "14.4.0", false},    // a missing part counts as 0
        {"14.4.1", "14.4", true},     // the first unequal part decides
        {"14.10", "14.9.9", true},    // parts compare as numbers, not text
        {"13.99", "14.0", false},     // an older major version
        {"14.x.5", "14.0.4", true},   // a non-numeric part counts as 0
    };
    TestAppData();
    for (const Case& c : cases) {
        // The URL is never fetched here; only NewsRec and NewVersionFound are used.
        TUpdater u(QStringLiteral("http://127.0.0.1:1/n"));
        u.NewsRec.AppVersion = QString::fromLatin1(c.Online);
        EXPECT_EQ(u.NewVersionFound(QString::fromLatin1(c.Running)), c.Newer) << c.Online << " vs " << c.Running;
    }
    // Equal apart from a missing trailing part compares as 0, matching the "14.4" row above.
    EXPECT_EQ(CompareVersions(QStringLiteral("14.4"), QStringLiteral("14.4.0")), 0);
}

// CheckForNews arms Timer only when a check is due. With cwHours and CheckEvery 12 it is due once
// 12 hours, or 0.5 day, have passed since LastUpdate; 11 h 59 min is not enough. cwNever still
// checks after 180 days or when LastUpdate is 0. cwStartUp and ForceNewsFound check regardless of
// LastUpdate.
TEST_F(UpdaterTest, ScheduleDecidesWhetherACheckStarts)
{
    // TDateTime counts days, so one minute is 1/1440 of a day.
    const double minute = 1.0 / 1440;
    struct Case {
        const char* Name;
        TCheckWhen When;
        double AgoDays;  // LastUpdate before the clock; < 0: LastUpdate 0
        bool Force;
        bool Due;
    } cases[] = {
        {"11 h 59 min of 12 h", cwHours, 12 * 60 * minute - minute, false, false},
        {"12 h of 12 h", cwHours, 12 * 60 * minute, false, true},
        {"forced news", cwHours, minute, true, true},
        {"never, 179 days", cwNever, 179, false, false},
        {"never, 180 days", cwNever, 180, false, true},
        {"never, never checked", cwNever, -1, false, true},
        {"at start-up, just checked", cwStartUp, minute, false, true},
    };
    for (const Case& c : cases) {
        // The timer is stopped before each case, so isActive reflects only this case's
        // CheckForNews.
        U->Timer->stop();
        U->When = c.When;
        U->CheckEvery = 12;
        U->Delay = 30;
        U->ForceNewsFound = c.Force;
        U->LastUpdate = c.AgoDays < 0 ? 0 : ClockNow - c.AgoDays;
        U->CheckForNews();
        EXPECT_EQ(U->Timer->isActive(), c.Due) << c.Name;
        // The timer's interval is Delay in milliseconds: 30 s gives 30000.
        if (c.Due) { EXPECT_EQ(U->Timer->interval(), 30000) << c.Name; }
    }
    U->Timer->stop();
    // 7 is outside the TCheckWhen values the schedule handles, and CheckForNews raises an error
    // whose message ErrorOf captures.
    U->When = TCheckWhen(7);
    EXPECT_EQ(ErrorOf([&] { U->CheckForNews(); }), QStringLiteral("Unknown type in TCheckWhen"));
}

// LocalNewsID remembers the last announced number. The same number again gives "none" and a higher
// one gives "news". A successful download stamps LastUpdate and leaves ConnectionError clear.
TEST_F(UpdaterTest, EachNewsNumberIsAnnouncedOnce)
{
    Srv.SetOk(QStringLiteral("/news.ini"), NewsFile(5, "AppVersion=14.5\n"));
    struct Step {
        const char* Name;
        int NewsID;
        const char* Event;
    } steps[] = {
        {"first download", 5, "news"},
        {"same file again", 5, "none"},
        {"higher number", 6, "news"},
    };
    for (const Step& s : steps) {
        Srv.SetOk(QStringLiteral("/news.ini"), NewsFile(s.NewsID, "AppVersion=14.5\n"));
        // The clock moves one day before each step, so LastUpdate == ClockNow shows that this
        // download, not an earlier one, set it.
        ClockNow += 1;
        const QStringList events = Check();
        const QStringList want{QStringLiteral("start"), QString::fromLatin1(s.Event), QStringLiteral("end")};
        EXPECT_TRUE(events == want && U->LocalNewsID == s.NewsID && U->LastUpdate == ClockNow && !U->ConnectionError)
            << s.Name << ": " << qPrintable(events.join(QLatin1Char(',')));
    }
    // NewsRec holds the fields of the last file downloaded.
    EXPECT_EQ(U->NewsRec.AppVersion, QStringLiteral("14.5"));
}

// Each cause must give exactly start, error, end. It must also set ConnectionError, leave
// LastUpdate as it was and leave HasNews false.
TEST_F(UpdaterTest, FailuresReportTheirCauseAndAlwaysEnd)
{
    struct Case {
        const char* Name;
        std::function<void()> Serve;
        QString Message;  // empty: only the prefix is checked
        QString Prefix;
    } cases[] = {
        // A long HTML reply: only its size is looked at.
        {"30000 bytes of HTML", [&] { Srv.SetHtml(QStringLiteral("/news.ini"), HtmlPage(30000)); }, kFormatMsg, {}},
        // A short HTML reply: the wrong address.
        {"2000 bytes of HTML", [&] { Srv.SetHtml(QStringLiteral("/news.ini"), HtmlPage(2000)); }, kHtmlMsg, {}},
        // A meta tag alone marks HTML too, in any case.
        {"meta tag", [&] { Srv.SetOk(QStringLiteral("/news.ini"), "<META NAME=\"x\">"); }, kHtmlMsg, {}},
        // Text that is neither news nor HTML.
        {"plain text", [&] { Srv.SetOk(QStringLiteral("/news.ini"), "hello"); }, kFormatMsg, {}},
        // A wrong header.
        {"version 3", [&] { Srv.SetOk(QStringLiteral("/news.ini"), NewsFile(9, {}, "Signature=QuillUpdater\nVersion=3\n")); }, kFormatMsg, {}},
        // No file on the server.
        {"404", [&] { Srv.SetStatus(QStringLiteral("/news.ini"), 404); }, {}, QStringLiteral("HTTP error 404")},
        // More than the news file may weigh.
        {"over 1 MiB", [&] { Srv.SetOk(QStringLiteral("/news.ini"), QByteArray(MaxNewsFileSize + 10, 'x')); }, {}, QStringLiteral("Download error: ")},
    };
    for (const Case& c : cases) {
        c.Serve();
        const TDateTime before = U->LastUpdate;
        const QStringList events = Check();
        // Any count other than three leaves error empty, so an extra or missing callback also
        // fails the message check.
        const QString error = events.size() == 3 ? events[1] : QString();
        // The 404 and oversize cases carry text from the transfer after their prefix, so only the
        // start of the message is compared.
        const bool messageOk = c.Message.isEmpty() ? error.startsWith(QStringLiteral("error: ") + c.Prefix)
                                                   : error == QStringLiteral("error: ") + c.Message;
        EXPECT_TRUE(messageOk && events.first() == QStringLiteral("start") && events.last() == QStringLiteral("end") &&
                    U->ConnectionError && U->LastUpdate == before && !U->HasNews)
            << c.Name << ": " << qPrintable(events.join(QLatin1Char(',')));
    }
}

TEST_F(UpdaterTest, OnlyAFailedCheckTheUserAskedForOpensTheLogWindow)
{
    // Counts PopUpWindow calls, which show whether the log window was asked to open; Populate is
    // ignored.
    struct TRecordingObserver final : ILogObserver {
        int Pops = 0;
        void Populate() override {}
        void PopUpWindow() override { ++Pops; }
    };
    auto observer = std::make_shared<TRecordingObserver>();
    AppData->RamLog->RegisterLogObserver(observer);
    AppData->RamLog->ShowOnError = true;
    Srv.SetStatus(QStringLiteral("/news.ini"), 404);
    struct Case {
        const char* Name;
        std::function<void()> Start;
        int Pops;  // the log window opened
    } cases[] = {
        // The schedule's checks run in the background: a log line only.
        {"due at once", [&] { U->When = cwStartUp; U->Delay = 0; U->CheckForNews(); }, 0},
        {"due after its delay", [&] { U->When = cwStartUp; U->Delay = 1; U->CheckForNews(); }, 0},
        // The user asked (the news window's "Check now").
        {"asked by the user", [&] { U->GetNews(); }, 1},
    };
    for (const Case& c : cases) {
        Events.clear();
        observer->Pops = 0;
        // Counting before each case shows that each failure adds exactly one "HTTP error 404"
        // line, opened window or not.
        const qsizetype logged = AppData->RamLog->GetAsText().count(QStringLiteral("HTTP error 404"));
        c.Start();
        ASSERT_TRUE(WaitFor([this] { return Events.contains(QStringLiteral("end")); }, kEventLimitMs)) << c.Name;
        // Lets any queued pop-up request run before the count is read.
        Pump(50);
        EXPECT_EQ(observer->Pops, c.Pops) << c.Name;
        EXPECT_EQ(AppData->RamLog->GetAsText().count(QStringLiteral("HTTP error 404")), logged + 1) << c.Name;
        EXPECT_TRUE(U->ConnectionError) << c.Name;
    }
    // Restores the shared log settings, so later tests see neither ShowOnError nor this observer.
    AppData->RamLog->ShowOnError = false;
    AppData->RamLog->UnregisterLogObserver();
}

// The server holds the answer for 6 s. A call queued on the main thread must still run in that
// time, with the updater Busy and no "end" yet. A second GetNews must be refused until the first
// download ends.
TEST_F(UpdaterTest, SlowAnswerLeavesTheEventLoopFree)
{
    Srv.SetSlow(QStringLiteral("/news.ini"), 6000, NewsFile(1));
    QElapsedTimer t;
    t.start();
    Events.clear();
    ASSERT_TRUE(U->GetNews());
    bool ran = false;
    QueueOnMainThread([&] { ran = true; });
    ASSERT_TRUE(WaitFor([&] { return ran; }, kEventLimitMs));
    EXPECT_TRUE(U->Busy() && !Events.contains(QStringLiteral("end")) && t.elapsed() < 6000)
        << "the queued call ran while the server held the answer: " << t.elapsed() << " ms";
    EXPECT_FALSE(U->GetNews()) << "a second download does not start while one runs";
    ASSERT_TRUE(WaitFor([&] { return Events.contains(QStringLiteral("end")); }, kEventLimitMs));
    EXPECT_EQ(Events.join(QLatin1Char(',')), QStringLiteral("start,news,end"));
}

TEST_F(UpdaterTest, DestructionDuringADownloadCancelsIt)
{
    Srv.SetSlow(QStringLiteral("/news.ini"), 15000, NewsFile(1));
    ASSERT_TRUE(U->GetNews());
    // Lets the request reach the server, so the reset below happens while the transfer is in
    // flight.
    Pump(200);
    QElapsedTimer t;
    t.start();
    // Destroying the updater must return well before the server's 15 s. No callback may fire
    // afterwards, so Events keeps only "start".
    U.reset();
    EXPECT_LT(t.elapsed(), 5000) << "the download was cancelled, not waited for";
    Pump(100);  // a late queued result finds no updater
    EXPECT_TRUE(Events.size() == 1 && Events[0] == QStringLiteral("start")) << qPrintable(Events.join(QLatin1Char(',')));
}

// SaveTo writes the updater's state to the [Updater] section, LocalNewsID under the key
// "LocalCounter", and LoadFrom reads it back.
TEST_F(UpdaterTest, StateRoundTripsThroughTheIniSection)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("p.ini"));
    U->LastUpdate = ClockNow;
    U->LocalNewsID = 17;
    U->When = cwStartUp;
    U->CheckEvery = 48;
    U->ForceNewsFound = true;
    U->ShowConnectFail = false;
    U->SaveTo(ini);
    TMemIniFile f(ini);
    EXPECT_EQ(f.ReadInteger(QStringLiteral("Updater"), QStringLiteral("LocalCounter"), 0), 17);
    EXPECT_TRUE(f.ValueExists(QStringLiteral("Updater"), QStringLiteral("LastUpdate__")));
    // Every field is changed before loading, so each one must be restored by LoadFrom rather than
    // left over.
    U->LastUpdate = 0;
    U->LocalNewsID = 0;
    U->When = cwHours;
    U->CheckEvery = 1;
    U->ForceNewsFound = false;
    U->ShowConnectFail = true;
    U->LoadFrom(ini);
    // LastUpdate is compared within 1e-6 day rather than exactly.
    EXPECT_TRUE(std::abs(U->LastUpdate - ClockNow) < 1e-6 && U->LocalNewsID == 17 && U->When == cwStartUp &&
                U->CheckEvery == 48 && U->ForceNewsFound && !U->ShowConnectFail);
    // A missing section gives the read defaults.
    U->LoadFrom(dir.filePath(QStringLiteral("missing.ini")));
    // The read defaults when the section is missing: no last update, news number 0, cwHours every
    // 12 hours, no forced news, connection failures shown.
    EXPECT_TRUE(U->LastUpdate == 0 && U->LocalNewsID == 0 && U->When == cwHours && U->CheckEvery == 12 &&
                !U->ForceNewsFound && U->ShowConnectFail);
}
