#include <gtest/gtest.h>

#include "QuillVcl/Visual/ActivityIndicator.h"
#include "QuillVcl/Visual/CountDown.h"
#include "support/ErrorOf.h"
#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <memory>

namespace {

class RecordingTaskbar final : public ITaskbarProgress {
public:
    void SetProgressMaxValue(int v) override { Max.append(v); }
    void SetProgressValue(int v) override { Values.append(v); }
    QList<int> Max, Values;
};

// Saves a picture of a widget where VELORA_SCREENSHOT_DIR asks for one.
void KeepScreenshot(const QImage& img, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) img.save(QDir(dir).filePath(name));
}

// The widget's picture over white, as it shows on a light tile.
QImage OnWhite(QWidget& w)
{
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter(&img).drawPixmap(0, 0, w.grab());
    return img;
}

}  // namespace

TEST(CountDown, TicksDownAndStartsOverAtZero)
{
    TQuillCountDown cd;
    cd.SetStartValue(2500);
    cd.SetResolution(1000);
    QList<quint32> ticks, timesUp;
    cd.OnTick = [&](QObject* s) { ticks.append(static_cast<TQuillCountDown*>(s)->TimeLeft()); };
    cd.OnTimesUp = [&](QObject* s) { timesUp.append(static_cast<TQuillCountDown*>(s)->TimeLeft()); };
    cd.Tick();  // stopped: nothing happens
    EXPECT_EQ(cd.TimeLeft(), 2500u);
    cd.Start();
    cd.Tick();
    cd.Tick();
    EXPECT_EQ(ticks, (QList<quint32>{1500, 500}));
    EXPECT_TRUE(timesUp.isEmpty());
    cd.Tick();
    // The last tick reports 0; the expiry handler sees the next cycle's full value.
    EXPECT_EQ(ticks, (QList<quint32>{1500, 500, 0}));
    EXPECT_EQ(timesUp, QList<quint32>{2500});
    EXPECT_EQ(cd.TimeLeft(), 2500u);
    EXPECT_TRUE(cd.Enabled());
}

TEST(CountDown, StopAndResume)
{
    TActivityIndicatorC ring;
    TQuillCountDown cd;
    cd.SetActivityIndicator(&ring);
    cd.SetStartValue(5000);
    cd.Start();
    EXPECT_TRUE(ring.Animate());
    cd.Tick();
    cd.Tick();
    cd.Stop();
    EXPECT_FALSE(cd.Enabled());
    EXPECT_FALSE(ring.Animate());
    // A running count-down resumes with the time left at the stop.
    EXPECT_TRUE(cd.Resume());
    EXPECT_TRUE(cd.Enabled());
    EXPECT_TRUE(ring.Animate());
    EXPECT_EQ(cd.TimeLeft(), 3000u);

    // Stopped twice: the second Stop remembers that it was not running.
    cd.Stop();
    cd.Stop();
    ring.SetAnimate(true);
    EXPECT_FALSE(cd.Resume());
    EXPECT_FALSE(cd.Enabled());
    EXPECT_FALSE(ring.Animate());

    // Started again after that: Resume (a postponed change) keeps it running
    // and its ring turning, whatever the last Stop remembered.
    cd.Start();
    EXPECT_TRUE(cd.Resume());
    EXPECT_TRUE(cd.Enabled());
    EXPECT_TRUE(ring.Animate());
}

TEST(CountDown, ResetKeepsTheStateRestartRuns)
{
    TQuillCountDown cd;
    cd.SetStartValue(3000);
    cd.Start();
    cd.Tick();
    cd.Stop();
    cd.Reset();
    EXPECT_EQ(cd.TimeLeft(), 3000u);
    EXPECT_FALSE(cd.Enabled());
    cd.Tick();
    cd.Restart();
    EXPECT_TRUE(cd.Enabled());
    cd.Tick();
    EXPECT_EQ(cd.TimeLeft(), 2000u);
    cd.Reset();
    EXPECT_TRUE(cd.Enabled());
    EXPECT_EQ(cd.TimeLeft(), 3000u);
}

TEST(CountDown, StartValueSetter)
{
    TActivityIndicatorC ring;
    RecordingTaskbar bar;
    TQuillCountDown cd;
    cd.SetActivityIndicator(&ring);
    cd.SetTaskbar(&bar);
    QList<quint32> changes;
    cd.OnIntervalChg = [&](QObject*, quint32 v) { changes.append(v); };
    cd.SetStartValue(10000);  // the default: no change
    EXPECT_TRUE(changes.isEmpty());
    cd.Start();
    cd.Tick();
    cd.SetStartValue(90000);
    EXPECT_EQ(changes, QList<quint32>{90000});
    EXPECT_EQ(cd.TimeLeft(), 90000u);
    EXPECT_TRUE(cd.Enabled());
    EXPECT_EQ(ring.FrameDelay(), 1000);
    EXPECT_EQ(bar.Max, QList<int>{90});
    EXPECT_EQ(bar.Values.last(), 0);

    EXPECT_EQ(ErrorOf([&] { cd.SetStartValue(0); }),
              QStringLiteral("TQuillCountDown.setStartValue: StartValue cannot be zero"));
    EXPECT_EQ(ErrorOf([&] { cd.SetResolution(0); }),
              QStringLiteral("TQuillCountDown.setResolution: Resolution cannot be zero"));
    EXPECT_EQ(cd.StartValue(), 90000u);
}

TEST(CountDown, FrameDelayFollowsTheStartValue)
{
    struct Case { quint32 start; int delay; } cases[] = {
        {1500, 750},
        {50000, 1000},   // capped
        {60, 50},        // floor
        {1001, 500},     // 500.5: ties to even
        {1003, 502},     // 501.5: ties to even
        {1, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountDownFrameDelay(c.start), c.delay) << c.start;
}

TEST(CountDown, TimeLeftTexts)
{
    struct Case { quint32 start; quint32 left; int nice; const char* text; } cases[] = {
        {900000, 30000, 30, "30sec"},  // up to 15 minutes: seconds
        {900001, 30000, 1, "30sec"},   // above: minutes, 0.5 rounds up
        {900001, 29999, 0, "29.999sec"},
        {50000, 1499, 1, "1.499sec"},
        {50000, 1500, 2, "1.5sec"},
        {5000, 750, 1, "750ms"},
        {3600000, 5400000 / 2, 45, "45m 0s"},
    };
    for (const Case& c : cases) {
        TQuillCountDown cd;
        cd.SetStartValue(c.start);
        cd.SetResolution(c.start - c.left);
        cd.Start();
        cd.Tick();
        EXPECT_EQ(cd.TimeLeft(), c.left);
        EXPECT_EQ(cd.TimeLeftNice(), c.nice) << c.start << " " << c.left;
        EXPECT_EQ(cd.TimeLeftS(), QLatin1String(c.text)) << c.start << " " << c.left;
    }
}

TEST(CountDown, TaskbarProgressInWholeSeconds)
{
    RecordingTaskbar bar;
    TQuillCountDown cd;
    cd.SetTaskbar(&bar);
    cd.SetStartValue(3000);
    cd.Start();
    for (int i = 0; i < 4; ++i) cd.Tick();
    // Max on the new value, 0 at the setter and at Start, one value a tick,
    // the full count then 0 at the expiry.
    EXPECT_EQ(bar.Max, QList<int>{3});
    EXPECT_EQ(bar.Values, (QList<int>{0, 0, 1, 2, 3, 0, 1}));
    cd.Stop();
    cd.Resume();
    EXPECT_EQ(bar.Values.mid(7), (QList<int>{0, 1}));
}

TEST(CountDown, RealTimerExpiresAndRunsOn)
{
    TQuillCountDown cd;
    cd.SetStartValue(30);
    cd.SetResolution(10);
    int expiries = 0;
    cd.OnTimesUp = [&](QObject*) { ++expiries; };
    cd.Start();
    QElapsedTimer t;
    t.start();
    while (expiries < 2 && t.elapsed() < kEventLimitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(expiries, 2);
    EXPECT_TRUE(cd.Enabled());
}

TEST(CountDown, HandlersMayFreeTheCountDown)
{
    auto* cd = new TQuillCountDown;
    QPointer<TQuillCountDown> watch(cd);
    cd->SetStartValue(1000);
    cd->OnTick = [](QObject* s) { delete s; };
    cd->Start();
    cd->Tick();
    EXPECT_TRUE(watch.isNull());
}

TEST(CountDown, RingMayBeFreedFirst)
{
    TQuillCountDown cd;
    auto ring = std::make_unique<TActivityIndicatorC>();
    cd.SetActivityIndicator(ring.get());
    ring.reset();
    cd.Start();
    cd.SetStartValue(4000);
    cd.Stop();
    EXPECT_EQ(cd.ActivityIndicator(), nullptr);
}

TEST(CountDown, WhileTheRingIsHiddenItWakesOnlyAtWholeMinutesAndCatchesUp)
{
    QWidget window;
    auto* ring = new TActivityIndicatorC(&window);
    window.show();
    TQuillCountDown cd;
    cd.SetActivityIndicator(ring);
    cd.SetStartValue(150000);
    int ticks = 0, expiries = 0;
    cd.OnTick = [&](QObject*) { ++ticks; };
    cd.OnTimesUp = [&](QObject*) { ++expiries; };
    cd.Start();
    window.hide();
    // Each tick while hidden lands where the whole minutes left change.
    struct Step {
        quint32 Left;
        int Expiries;
        const char* What;
    };
    const Step steps[] = {
        {149000, 0, "the step in progress is a second"},
        {120000, 0, "down to two minutes"},
        {60000, 0, "down to one minute"},
        {150000, 1, "the end, started over"},
        {120000, 1, "the next cycle, to two minutes"},
    };
    for (const Step& s : steps) {
        cd.Tick();
        EXPECT_EQ(cd.TimeLeft(), s.Left) << s.What;
        EXPECT_EQ(expiries, s.Expiries) << s.What;
    }
    // Real time: no wake-up in 2.5 s hidden; shown, the time passed counts.
    // The clock starts before the count-down's timer, so it bounds what the
    // count-down counts however slowly the lines between run.
    QElapsedTimer t;
    t.start();
    cd.Start();
    cd.Tick();  // the long step begins
    const quint32 left = cd.TimeLeft();
    ticks = 0;
    while (t.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ticks, 0) << "woke while hidden";
    window.show();
    // Read before the clock: the time passed bounds what was counted.
    const quint32 leftShown = cd.TimeLeft();
    const quint32 passed = quint32(t.elapsed());
    EXPECT_LE(leftShown, left - 2000) << "caught up";
    EXPECT_GE(leftShown, left - passed) << "caught up";
    EXPECT_EQ(cd.Resolution(), 1000);
    const int before = ticks;
    t.restart();
    while (ticks == before && t.elapsed() < kEventLimitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(ticks, before) << "shown: ticks every second again";
}

TEST(BrixTimer, ResetOnlyRestartsARunningTimer)
{
    EXPECT_EQ(ErrorOf([] { ResetTimer(nullptr); }), QStringLiteral("ResetTimer: Timer parameter cannot be nil"));
    TBrixTimer t;
    t.setInterval(60000);
    t.Reset();
    ResetTimer(&t);
    EXPECT_FALSE(t.Enabled());
    t.Restart();
    EXPECT_TRUE(t.Enabled());
    EXPECT_GT(t.remainingTime(), 59000);
    ResetTimer(&t);
    EXPECT_TRUE(t.Enabled());
    t.Stop();
    EXPECT_FALSE(t.Enabled());
}

TEST(ActivityIndicator, TurnsOnlyWhileAnimatedAndShown)
{
    TActivityIndicatorC ring;
    ring.SetAnimate(true);
    EXPECT_FALSE(ring.Turning());  // not shown yet
    ring.show();
    EXPECT_TRUE(ring.Turning());
    ring.hide();
    EXPECT_FALSE(ring.Turning());
    ring.show();
    ring.SetAnimate(false);
    EXPECT_FALSE(ring.Turning());

    ring.SetFrameDelay(10);
    EXPECT_EQ(ring.FrameDelay(), 50);
    ring.SetFrameDelay(5000);
    EXPECT_EQ(ring.FrameDelay(), 1000);

    ring.SetFrameDelay(50);
    ring.SetAnimate(true);
    const int first = ring.Frame();
    QElapsedTimer t;
    t.start();
    while (ring.Frame() == first && t.elapsed() < kEventLimitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ring.Frame(), (first + 1) % TActivityIndicatorC::kSectors);
}

TEST(ActivityIndicator, PaintsTheRingOrThePlaySign)
{
    const QRgb red = qRgb(255, 0, 0);
    TActivityIndicatorC ring;
    ring.resize(48, 48);
    ring.SetIndicatorColor(0x202020);

    const QImage still = OnWhite(ring);
    KeepScreenshot(still, QStringLiteral("ring-still.png"));
    // The triangle's outline: left edge at x = 8, tip at (40, 24).
    EXPECT_EQ(still.pixel(8, 24) & 0xFFFFFF, red & 0xFFFFFF);
    EXPECT_EQ(still.pixel(40, 24) & 0xFFFFFF, red & 0xFFFFFF);
    EXPECT_NE(still.pixel(20, 24) & 0xFFFFFF, red & 0xFFFFFF);  // clear inside

    ring.SetAnimate(true);
    const QImage turning = OnWhite(ring);
    KeepScreenshot(turning, QStringLiteral("ring-turning.png"));
    // Frame 0 leads at twelve o'clock in the full colour; the sector at six
    // o'clock is faded; the centre is empty.
    const QColor top = turning.pixelColor(24, 4);
    const QColor bottom = turning.pixelColor(24, 43);
    const QColor centre = turning.pixelColor(24, 24);
    EXPECT_LT(top.red(), 0x40) << top.name().toStdString();
    EXPECT_GT(bottom.red(), top.red() + 40) << bottom.name().toStdString();
    EXPECT_EQ(centre, turning.pixelColor(0, 0)) << centre.name().toStdString();  // the background shows
    EXPECT_NE(turning.pixel(8, 24) & 0xFFFFFF, red & 0xFFFFFF);
}

TEST(BrixTimer, WholeSecondsWakeTogether)
{
    struct Case { int ms; Qt::TimerType type; } cases[] = {
        {1000, Qt::VeryCoarseTimer},
        {2000, Qt::VeryCoarseTimer},
        {60000, Qt::VeryCoarseTimer},
        {1500, Qt::CoarseTimer},   // not whole seconds: would be rounded
        {750, Qt::CoarseTimer},
        {10, Qt::CoarseTimer},
    };
    for (const Case& c : cases) {
        QTimer t;
        t.start(5000);
        SetCoalescedInterval(&t, c.ms);
        EXPECT_EQ(t.timerType(), c.type) << c.ms;
        EXPECT_EQ(t.interval(), c.ms);
        EXPECT_TRUE(t.isActive());
    }
}
