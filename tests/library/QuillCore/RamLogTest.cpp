// The in-memory log: line flattening, observer refresh on the main thread
// with coalescing, logging from several threads, and the echo to a file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "support/PendingEvents.h"
#include "QuillCore/AppData.h"
#include "QuillCore/LogEcho.h"
#include "QuillCore/LogRam.h"

namespace {

class CountingObserver : public ILogObserver {
public:
    void Populate() override
    {
        EXPECT_TRUE(IsMainThread());
        ++Populates;
        if (OnPopulate) OnPopulate();
    }
    void PopUpWindow() override
    {
        EXPECT_TRUE(IsMainThread());
        ++PopUps;
    }
    std::atomic<int> Populates{0};
    std::atomic<int> PopUps{0};
    std::function<void()> OnPopulate;
};

void DrainEvents()
{
    for (int i = 0; i < 5; ++i) ProcessPendingEvents();
}

TEST(RamLog, FlattensLineBreaksAndFormats)
{
    TRamLog log(false, nullptr, false);
    log.AddInfo("two\r\nwords");
    log.AddInfo("three\rlone\nbreaks");
    log.AddMsgInt("Count: ", 42);
    log.AddBold("bold");
    log.AddEmptyRow();
    log.AddDebug("d");
    log.AddError("e\n");
    ASSERT_EQ(log.Count(false, lvDebug), 7);
    TAbstractLogLines& l = *log.Lines();
    EXPECT_EQ(l[0]->Msg, "two words");
    EXPECT_EQ(l[1]->Msg, "three lone breaks");
    EXPECT_EQ(l[2]->Msg, "Count: 42");
    EXPECT_EQ(l[2]->Level, lvInfos);
    EXPECT_TRUE(l[3]->Bold);
    EXPECT_EQ(l[3]->Level, lvInfos);
    EXPECT_EQ(l[4]->Msg, "");
    EXPECT_EQ(l[5]->Level, lvDebug);
    EXPECT_EQ(l[6]->Msg, "e ");
    EXPECT_EQ(l[6]->Indent, 0);
    EXPECT_NEAR(l[6]->Time, Now(), 1.0 / 86400 * 5);
    EXPECT_EQ(log.Count(true, lvErrors), 1);
    EXPECT_EQ(log.GetAsText(), "two words\r\nthree lone breaks\r\nCount: 42\r\nbold\r\n\r\nd\r\ne ");
    log.Clear();
    EXPECT_EQ(log.Count(false, lvDebug), 0);
    EXPECT_EQ(log.GetAsText(), "");
}

TEST(RamLog, LevelNamesAndSettersAssert)
{
    const char* names[] = {"Debug", "Verbose", "Hints", "Info", "Important", "Warnings", "Errors"};
    for (int i = 0; i <= lvErrors; ++i) EXPECT_EQ(Verbosity2String(TLogVerbLvl(i)), names[i]);
    TRamLog log(false, nullptr, true);
    EXPECT_EQ(log.MaxEntries(), 1000000);
    EXPECT_EQ(log.SaveInterval(), 60);
    try { log.SetMaxEntries(0); ADD_FAILURE(); } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "TRamLog.MaxEntries must be > 0. A non-positive value would trigger an overflow save on every Add.");
    }
    try { log.SetSaveInterval(-1); ADD_FAILURE(); } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "TRamLog.SaveInterval must be > 0 (seconds). A non-positive value would trigger a periodic save on every Add.");
    }
}

TEST(RamLog, ObserverRegistration)
{
    auto a = std::make_shared<CountingObserver>();
    auto b = std::make_shared<CountingObserver>();
    TRamLog log(false, a, true);
    log.RegisterLogObserver(a);  // the same one again is fine
    try { log.RegisterLogObserver(b); ADD_FAILURE(); } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "RegisterLogObserver: an observer is already registered. Call UnregisterLogObserver on the previous one first.");
    }
    try { log.RegisterLogObserver(nullptr); ADD_FAILURE(); } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "RegisterLogObserver: Observer cannot be nil. Call UnregisterLogObserver to detach.");
    }
    log.UnregisterLogObserver();
    log.RegisterLogObserver(b);
    log.AddInfo("x");
    EXPECT_EQ(a->Populates, 0);
    EXPECT_EQ(b->Populates, 1);
}

TEST(RamLog, MainThreadRefreshesAtOnceAndPopsUpOnErrors)
{
    auto obs = std::make_shared<CountingObserver>();
    TRamLog log(false, obs, true);
    log.AddInfo("i");
    EXPECT_EQ(obs->Populates, 1);
    log.AddWarn("w");
    EXPECT_EQ(obs->Populates, 2);
    EXPECT_EQ(obs->PopUps, 0);  // ShowOnError off
    log.ShowOnError = true;
    log.AddError("e");
    EXPECT_EQ(obs->PopUps, 1);
    log.AddImpo("not a warning");
    EXPECT_EQ(obs->PopUps, 1);
}

// Acceptance: two worker threads add 1000 lines each while the main thread is
// busy; all 2000 lines arrive in each thread's order and exactly one refresh
// is queued, which runs on the main thread once events are processed.
TEST(RamLog, TwoThreadsThousandLinesEachOneRefresh)
{
    auto obs = std::make_shared<CountingObserver>();
    TRamLog log(true, obs, true);
    auto worker = [&](int t) {
        for (int i = 0; i < 1000; ++i) {
            if (i % 100 == 99) log.AddWarn(QStringLiteral("%1:%2").arg(t).arg(i));
            else log.AddVerb(QStringLiteral("%1:%2").arg(t).arg(i));
        }
    };
    std::thread t1(worker, 1), t2(worker, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(obs->Populates, 0);  // nothing runs before the main thread is free
    DrainEvents();
    EXPECT_EQ(obs->Populates, 1);
    EXPECT_EQ(obs->PopUps, 20);    // pop-ups are not coalesced
    ASSERT_EQ(log.Count(false, lvDebug), 2000);
    int next[3] = {0, 0, 0};
    log.Lines()->ForEachLocked([&](PLogLine l) {
        const QStringList p = l->Msg.split(':');
        EXPECT_EQ(p[1].toInt(), next[p[0].toInt()]++);
    });
    EXPECT_EQ(next[1], 1000);
    EXPECT_EQ(next[2], 1000);
    // The flag is free again: a new line from a worker queues a new refresh.
    std::thread([&] { log.AddInfo("later"); }).join();
    DrainEvents();
    EXPECT_EQ(obs->Populates, 2);
}

TEST(RamLog, LinesAddedDuringRefreshQueueAnother)
{
    auto obs = std::make_shared<CountingObserver>();
    TRamLog log(false, obs, true);
    bool once = true;
    obs->OnPopulate = [&] {
        if (!once) return;
        once = false;
        std::thread([&] { log.AddInfo("during populate"); }).join();
    };
    std::thread([&] { log.AddInfo("first"); }).join();
    DrainEvents();
    EXPECT_EQ(obs->Populates, 2);
}

// A refresh that logs while it walks the lines must not hang; the line lands
// after the walk and a further refresh is queued for it.
TEST(RamLog, ObserverThatLogsInsideWalkDoesNotHang)
{
    auto obs = std::make_shared<CountingObserver>();
    TRamLog log(false, nullptr, true);
    int walks = 0;
    obs->OnPopulate = [&] {
        if (++walks > 1) return;
        log.Lines()->ForEachLocked([&](PLogLine) { log.AddError("logged inside the walk"); });
    };
    log.RegisterLogObserver(obs);
    log.AddInfo("start");
    EXPECT_EQ(log.Count(false, lvDebug), 2);
    DrainEvents();
    EXPECT_EQ(obs->Populates, 2);
}

TEST(RamLog, ObserverExceptionsDoNotReachTheLogger)
{
    auto obs = std::make_shared<CountingObserver>();
    obs->OnPopulate = [] { throw Exception("viewer broke"); };
    TRamLog log(false, obs, true);
    EXPECT_NO_THROW(log.AddInfo("x"));
    std::thread([&] { log.AddInfo("y"); }).join();
    EXPECT_NO_THROW(DrainEvents());
    EXPECT_EQ(obs->Populates, 2);
}

}  // namespace

namespace {
// Without a core there is no data folder: the automatic saves are skipped and
// every line stays in memory (this test executable never sets an app name
// outside its child processes).
TEST(RamLog, WithoutCoreAutoSavesAreSkippedAndNothingIsLost)
{
    if (HasAppName()) GTEST_SKIP() << "a core exists in this process";
    TRamLog log(false, nullptr, true);
    log.SetMaxEntries(2);
    log.SetSaveInterval(1);
    for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(log.AddInfo(QString::number(i)));
    EXPECT_EQ(log.Count(false, lvDebug), 5);
}
}  // namespace

namespace {

QStringList EchoedLines(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

}  // namespace

// The echo: each line is in the file as soon as it is added (no save, no
// close), from any thread, with its level; another log's lines stay out;
// the echo ends with its log.
TEST(RamLog, EchoWritesEachLineAsItIsAdded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("echo.txt"));
    auto log = std::make_unique<TRamLog>(false, nullptr, true);
    TRamLog other(false, nullptr, true);
    EchoLogTo(log.get(), path);
    log->AddWarn(QStringLiteral("first\r\nline"));
    other.AddInfo(QStringLiteral("not ours"));
    const QStringList now = EchoedLines(path);
    ASSERT_EQ(now.size(), 1) << now.join(u'\n').toStdString();
    EXPECT_TRUE(now[0].endsWith(QStringLiteral(" Warnings first line"))) << now[0].toStdString();
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) log->AddVerb(QStringLiteral("worker %1").arg(i));
    });
    for (int i = 0; i < 100; ++i) log->AddVerb(QStringLiteral("main %1").arg(i));
    t.join();
    EXPECT_EQ(EchoedLines(path).size(), 201);
    log.reset();
    other.AddInfo(QStringLiteral("after"));
    EXPECT_EQ(EchoedLines(path).size(), 201) << "the echo ended with its log";
}

// The log's last guard: what is inside an address (its password, its
// keys) never lands in the log nor in its echo, whatever a caller passed;
// a line's text outside addresses (a file's path, settings) lands as it
// was written.
TEST(RamLog, LinesHoldNoAddressSecretAndKeepTheirOtherText)
{
    const struct {
        const char* What;
        const char* Line;
        const char* Logged;   // null: as written
    } cases[] = {
        {"a key and no \"@\"", "Fetching https://h.example/a.jpg?api_key=KEY1&size=2",
         "Fetching https://h.example/a.jpg?api_key=*****&size=2"},
        {"a password and no \"=\"", "Fetching ftp://u:PW2@h.example/a.jpg", "Fetching ftp://u:*****@h.example/a.jpg"},
        {"a token as the user part", "Fetching https://TOK3@h.example/a.jpg", "Fetching https://*****@h.example/a.jpg"},
        {"a data folder holding \"#sid=\"",
         "Persisted desktop wallpaper to: /home/u/d#sid=7/ Wallpaper/VeloraWallpaper.bmp", nullptr},
        {"a file name holding \";sid=\"", "Cannot open /home/u/My;sid=3.jpg", nullptr},
        {"a file name holding \"&code=\"", "Playlist saved: /home/u/a&code=1.Velora", nullptr},
        {"settings", "Settings: Hotkeys=Ctrl+Alt+P;Session=3;Tray=1", nullptr},
        {"a bracketed pair", "(ratio=0.5;key=ok)", nullptr},
        {"a file's path beside an address", "Saved http://h.example/p.jpg?sid=S4 as /home/u/p;sid=4.jpg",
         "Saved http://h.example/p.jpg?sid=***** as /home/u/p;sid=4.jpg"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("echo.txt"));
    TRamLog log(false, nullptr, true);
    EchoLogTo(&log, path);
    for (const auto& c : cases) {
        log.Clear();
        log.AddInfo(QString::fromUtf8(c.Line));
        const std::string logged = c.Logged ? c.Logged : c.Line;
        EXPECT_EQ(log.GetAsText().trimmed().toStdString(), logged) << c.What;
        const QStringList echoed = EchoedLines(path);
        ASSERT_FALSE(echoed.isEmpty()) << c.What;
        EXPECT_TRUE(echoed.last().endsWith(QStringLiteral(" Info ") + QString::fromStdString(logged)))
            << c.What << ": " << echoed.last().toStdString();
    }
    EchoLogTo(nullptr, QString());
}
