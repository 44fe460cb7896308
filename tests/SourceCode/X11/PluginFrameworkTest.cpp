// The plug-in framework over the real monitor model and desktop window of
// the test X server: construction checks, status, the registry, the static
// plug-in's count-down rules, the animated plug-in's buttons, FPS counters
// and error handling of timer slots.
#include "Animations/EffectClasses.h"
#include "Animations/pluginNull.h"
#include "PluginRegistry.h"
#include "QuillCore/LogRam.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/ActivityIndicator.h"
#include "QuillVcl/Visual/CountDown.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmWallpaperList.h"
#include "support/ErrorOf.h"
#include "support/QtBoxes.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Static plug-in double whose successful item changes are counted in Changes. The registry test
// registers this class and then looks up efSlideShow, expecting a class that needs a playlist and
// has a CreateStatic.
class TestStatic : public TPluginBaseStatic {
public:
    static constexpr TEffectType kEffectType = efSlideShow;
    static QString ClassName() { return QStringLiteral("Test still"); }
    static bool ClassNeedsPlaylist() { return true; }
    TestStatic(TVmMonitor* m, bool start, TPowerSettings* power) : TPluginBaseStatic(m, start, power, kEffectType) {}
    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return true; }
    void ShowEditorModal() override {}
    // Adds the base's bool result to Changes, so only a change the base reports as done counts
    // (true adds 1, false adds 0). A throw from the base skips the addition, which the
    // still-initializing test relies on for Changes staying 0.
    bool ApplyNextItem() override
    {
        const bool ok = TPluginBaseStatic::ApplyNextItem();
        Changes += ok;
        return ok;
    }
    // Reports success without reading any picture, so changes from the playlist's single item go
    // through in these tests.
    bool ApplyWallpaper(TWallpaper*, bool, bool) override { return true; }
    int Changes = 0;
};

// Animated double that counts frames in the inherited FrameCount. Fail makes every frame throw,
// which the timer-slot error test uses.
class TestAnim : public TPluginBaseAnim {
public:
    TestAnim(TVmMonitor* m, TEffectType t = efGravity) : TPluginBaseAnim(m, t) {}
    QString Name() const override { return QStringLiteral("Test animation"); }
    bool NeedsPlaylist() const override { return false; }
    void ShowEditorModal() override {}
    void DrawNextFrame(QObject*) override
    {
        // Counted before the throw, so a failing frame still shows up in FrameCount.
        ++FrameCount;
        if (Fail)
            throw Exception(QStringLiteral("frame failed"));
    }
    bool Fail = false;
};

// A plug-in that takes any viewport rectangle and effect type.
class RawPlugin : public TPluginBase {
public:
    // Hands any rectangle and type straight to the base constructor, so the construction test can
    // reach the viewport and effect-type checks.
    RawPlugin(TVmMonitor* m, const QRect& r, TEffectType t) : TPluginBase(m, r, t) {}
    // The monitor-only form takes the viewport from the monitor; the construction test checks that
    // rectangle, bitmap and state match Mon[1].
    explicit RawPlugin(TVmMonitor* m, TEffectType t = efClockOnD) : TPluginBase(m, t) {}
    QString Name() const override { return QString(); }
    bool NeedsPlaylist() const override { return false; }
    void ShowEditorModal() override {}
    // Runs the base start for its effects, then reports StartResult. The status test sets it false
    // to see SetStatus(asRunning) end stopped.
    bool Start() override
    {
        TPluginBase::Start();
        return StartResult;
    }
    bool StartResult = true;
};

// Frame server double: Stop is counted, and every frame throws. This lets the test see OnTimer's
// error path stop the server once, hide its controls and pass the message to the handler.
class TestServer : public TFrameServer {
public:
    using TFrameServer::TFrameServer;
    void Close() override {}
    void Stop() override { ++Stops; }
    void DrawNextFrame() override { throw Exception(QStringLiteral("server frame failed")); }
    int Stops = 0;
};

// Sends only a left-button release at (5, 5) to the count-down ring, with no press before it.
// sendEvent delivers it synchronously, so the toggle has happened when this returns.
void ClickRing(TPluginBaseStatic& p)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(p.aciCountDown, &release);
}

// Gives both monitors of TwoMonitorDesk one shared monitor list, a one-item playlist and a power
// gate whose clock stands still. Application errors are collected in Errors.
class PluginFramework : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        // Forgetting each section keeps stored values from earlier tests out of start values, so
        // the 50000 ms default shows. Pointing Monitors at List lets a Style set on List reach
        // both monitors.
        for (auto& m : Mon) {
            m->ForgetSection();
            m->Monitors = &List;
            List.Items.append(m.get());
        }
        // DownloadFolder is set through the class, a static member, so it stays set beyond this
        // test.
        TWallpaperBase::DownloadFolder = QDir::tempPath() + QStringLiteral("/velora-plugin-tests/");
        Playlist = std::make_unique<TWallpaperList>();
        Playlist->Add(TWallpaper::MakeWallpaper(QStringLiteral("/nonexistent/picture.jpg"), false));
        Power.CheckBatteries = false;
        // A still clock: after this sample the ticks take no new one, so a
        // load a test sets stands.
        Power.Clock = [] { return qint64(0); };
        // Takes the one sample at clock 0. With the clock fixed at 0 no later tick finds a sample
        // due, so LastCpuUsage keeps whatever a test writes.
        Power.SampleIfDue();
        // The sample just taken may hold the machine's real load. Zero puts every change below any
        // threshold unless a test raises it.
        Power.LastCpuUsage = 0;
        // Recorded boxes are process-wide, so the counts of a test start from an empty list.
        RecordingDialogs::Instance().Clear();
        SetApplicationErrorHandler([this](const QString& m) { Errors.append(m); });
    }
    void TearDown() override
    {
        // The handler captures this, so it is removed before the fixture is destroyed.
        SetApplicationErrorHandler(nullptr);
        // OnCountDownTick is static. A test's lambda that captures locals must not be called after
        // that test ends.
        TPluginBaseStatic::OnCountDownTick = nullptr;
    }

    // Both monitors' list. Its Style switches the clone behaviour, and its Applied and
    // StillsApplied counters show changes made through the list.
    TestMonitorList List;
    std::unique_ptr<TWallpaperList> Playlist;
    TPowerSettings Power;
    QStringList Errors;
};

}  // namespace

TEST_F(PluginFramework, ConstructionRefusesBadViewportsAndMissingEffectType)
{
    // The message gives width and height only, so the kNotComputed case still reads 1920 and 1080
    // although its left coordinate is what is rejected.
    const QString invalid = QStringLiteral("Invalid viewport size. Width: %1 Height: %2");
    struct Case {
        QRect rect;
        TEffectType type;
        QString message;
    } cases[] = {
        // The monitor model's marker for a coordinate not computed yet.
        {QRect(kNotComputed, 0, 1920, 1080), efClockOnD, invalid.arg(1920).arg(1080)},
        {QRect(0, 0, 0, 1080), efClockOnD, invalid.arg(0).arg(1080)},
        {QRect(0, 0, 1920, 0), efClockOnD, invalid.arg(1920).arg(0)},
        {QRect(10, 10, -5, 20), efClockOnD, invalid.arg(-5).arg(20)},
        // A class that sets no effect type (after the viewport check).
        {QRect(0, 0, 1920, 1080), efUnknown,
         QStringLiteral("The child will have to set this BEFORE it calls inherited Create")},
        {QRect(0, 0, 1920, 1080), efClockOnD, QStringLiteral("<no exception>")},
    };
    // Streaming x identifies the failing row, since several rows share the same message pattern.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { RawPlugin p(Mon[0].get(), c.rect, c.type); }), c.message) << c.rect.x();
    EXPECT_EQ(ErrorOf([&] { RawPlugin p(nullptr); }), QStringLiteral("TPluginBase.Create: aMonitor cannot be nil"));

    // The default effect type is efClockOnD, and a new plug-in starts stopped.
    RawPlugin p(Mon[1].get());
    EXPECT_EQ(p.ViewPortRect(), Mon[1]->ViewPortRect());
    EXPECT_EQ(p.ViewportBMP(), Mon[1]->ViewportBMP);
    EXPECT_EQ(p.MonitorState(), static_cast<IMonitorState*>(Mon[1].get()));
    EXPECT_EQ(p.EffectType(), efClockOnD);
    EXPECT_TRUE(p.Stopped());
}

TEST_F(PluginFramework, StatusSetterFiresOnlyOnChange)
{
    RawPlugin p(Mon[0].get());
    QList<TAnimationStatus> seen;
    p.OnStatusChanged = [&](QObject* s) { seen.append(static_cast<TPluginBase*>(s)->Status()); };
    struct Step {
        TAnimationStatus set;
        bool startResult;
        QList<TAnimationStatus> want;
    } steps[] = {
        {asStopped, true, {}},                                           // current value: nothing
        {asRunning, true, {asRunning}},                                  // Start succeeds
        {asRunning, true, {asRunning}},                                  // again: nothing
        {asPaused, true, {asRunning, asPaused}},
        {asStopped, true, {asRunning, asPaused, asStopped}},
        {asRunning, false, {asRunning, asPaused, asStopped, asStopped}},  // a failed Start ends stopped
    };
    // seen accumulates across steps, so each want lists every notification so far. The last step
    // adds exactly one entry, and its handler reads asStopped: after a failed Start the status
    // seen is already stopped.
    for (const Step& s : steps) {
        p.StartResult = s.startResult;
        p.SetStatus(s.set);
        EXPECT_EQ(seen, s.want) << int(s.set);
    }
    EXPECT_EQ(p.Status(), asStopped);
}

TEST_F(PluginFramework, RegistryNamesTypesAndRefusesUnknownOnes)
{
    // With the registry emptied, efNone is a known type with no class, giving the "No plug-in
    // class registered" message (type 1) instead of the unknown-type one.
    ClearPluginClasses();
    const QString unknown = QStringLiteral("PluginTypeToClass - Unknown plugin type!");
    EXPECT_EQ(ErrorOf([] { PluginTypeToClass(efUnknown); }), unknown);
    // -1, 24 and 255 all fall outside the known types and share the unknown-type message.
    for (int t : {-1, 24, 255})
        EXPECT_EQ(ErrorOf([t] { PluginTypeToClass(t); }), unknown) << t;
    EXPECT_EQ(ErrorOf([] { PluginTypeToClass(efNone); }),
              QStringLiteral("PluginTypeToClass - No plug-in class registered for effect type 1"));

    RegisterEffectClasses();
    RegisterPluginClass<TestStatic>();
    // The null plug-in's class has Create but no CreateStatic. The still class checked next has
    // CreateStatic.
    TPluginClass null = PluginTypeToClass(efNone);
    EXPECT_EQ(null->Name, QStringLiteral("Null plugin"));
    EXPECT_FALSE(null->NeedsPlaylist);
    ASSERT_TRUE(null->Create);
    EXPECT_FALSE(null->CreateStatic);
    std::unique_ptr<TPluginBase> p(null->Create(Mon[0].get()));
    EXPECT_EQ(p->EffectType(), efNone);
    EXPECT_EQ(p->Name(), QStringLiteral("Null plugin"));
    EXPECT_NE(dynamic_cast<TPlgNull*>(p.get()), nullptr);

    TPluginClass still = PluginTypeToClass(efSlideShow);
    EXPECT_TRUE(still->NeedsPlaylist);
    ASSERT_TRUE(still->CreateStatic);
    std::unique_ptr<TPluginBaseStatic> s(still->CreateStatic(Mon[1].get(), false, &Power));
    EXPECT_EQ(s->EffectType(), efSlideShow);
    // A default-constructed info carries type 0, which registration refuses.
    EXPECT_EQ(ErrorOf([] { RegisterPluginClass(TPluginClassInfo{}); }),
              QStringLiteral("RegisterPluginClass: invalid effect type 0"));
}

TEST_F(PluginFramework, StaticPluginPutsItsControlsOnTheStripAndKeepsItsStartValue)
{
    {
        // start = true on a visible monitor enables the count-down at once.
        TestStatic p(Mon[0].get(), true, &Power);
        // A new monitor starts at 50000 ms, running because it is visible.
        EXPECT_EQ(p.CntDown->StartValue(), 50000u);
        EXPECT_TRUE(p.CntDown->Enabled());
        EXPECT_EQ(p.CntDown->objectName(), QStringLiteral("CntDown"));
        QWidget* strip = Mon[0]->VisMonitor()->Strip();
        for (const char* name : {"btnNextItem", "btnShowTimeEdt", "aciCountDown"})
            EXPECT_NE(strip->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
        EXPECT_EQ(p.btnNextItem->toolTip(), QStringLiteral("Next item"));
        EXPECT_EQ(p.btnShowTimeEdt->toolTip(), QStringLiteral("Set countdown"));
        EXPECT_EQ(p.CntDown->ActivityIndicator(), p.aciCountDown.data());
        // The next-item button goes through the monitor, whose Applied counter rises to 1.
        p.btnNextItem->click();
        EXPECT_EQ(Mon[0]->Applied, 1);
        // Destruction at the closing brace writes this value into the monitor's section.
        p.CntDown->SetStartValue(20000);
    }
    // Destruction wrote the value; a known monitor reads it back.
    EXPECT_TRUE(Mon[0]->MonitorIsKnown());
    EXPECT_EQ(Mon[0]->OpenIni()->Read(QStringLiteral("CntDown.StartValue"), 0), 20000);
    // The strip's controls leave with the plug-in.
    EXPECT_EQ(Mon[0]->VisMonitor()->Strip()->findChild<QWidget*>(QStringLiteral("btnNextItem")), nullptr);
    {
        // start = false reads the stored 20000 but leaves the count-down disabled.
        TestStatic p(Mon[0].get(), false, &Power);
        EXPECT_EQ(p.CntDown->StartValue(), 20000u);
        EXPECT_FALSE(p.CntDown->Enabled());
    }
    // A damaged value does not stop the plug-in: the default takes its place.
    for (int stored : {0, -5}) {
        Mon[0]->OpenIni()->Write(QStringLiteral("CntDown.StartValue"), stored);
        TestStatic p(Mon[0].get(), false, &Power);
        EXPECT_EQ(p.CntDown->StartValue(), 50000u) << stored;
    }
    // A hidden monitor does not start its count-down.
    Mon[1]->SetVisible(false);
    TestStatic hidden(Mon[1].get(), true, &Power);
    EXPECT_FALSE(hidden.CntDown->Enabled());
}

TEST_F(PluginFramework, TicksSampleTheLoadOnlyWhileTheGateIsOn)
{
    qint64 now = 0;
    // Replaces the fixture's still clock with one this test moves.
    Power.Clock = [&] { return now; };
    TestStatic p(Mon[0].get(), true, &Power);
    ASSERT_TRUE(p.CntDown->Enabled());
    constexpr int kUntouched = 555;  // no sample gives this load
    // A threshold of 101 keeps the gate off, since no load can reach it. With the gate on, the
    // sample at 10000 is followed by none at 11000 and another at 12000, so samples come 2000 ms
    // apart.
    struct Case { int Threshold; qint64 At; bool Sampled; const char* What; } cases[] = {
        {101, 10000, false, "gate off: a tick leaves the load alone"},
        {80, 10000, true, "gate on: the tick samples"},
        {80, 11000, false, "a second later: not due yet"},
        {80, 12000, true, "two seconds after the last sample"},
    };
    for (const Case& c : cases) {
        now = c.At;
        Power.HighCpuThreshold = c.Threshold;
        // Resetting to the marker before each tick makes any changed value mean the tick took a
        // sample.
        Power.LastCpuUsage = kUntouched;
        p.CntDown->Tick();
        EXPECT_EQ(Power.LastCpuUsage != kUntouched, c.Sampled) << c.What;
    }
}

TEST_F(PluginFramework, ExpiryAsksThePowerGateAndThePlaylist)
{
    TestStatic p(Mon[0].get(), true, &Power);
    Mon[0]->List = Playlist.get();
    // PowerSettings is the fixture's Power, so this threshold is the one the ticks and expiries
    // read.
    p.PowerSettings->HighCpuThreshold = 60;

    AppData->RamLog->Clear();
    // Counts occurrences in the RAM log, cleared just above.
    const auto told = [](const QString& What) { return AppData->RamLog->GetAsText().count(What); };
    const QString postponed = QStringLiteral(" postpones its wallpaper change: the CPU load is ");

    // CPU at the threshold: nothing changes, the cycle goes on, its ring
    // turning; the log says why once, the ring's hint at every expiry.
    // Stopped twice before (a panic picture), then started: still so.
    p.CntDown->Stop();
    p.CntDown->Stop();
    p.CntDown->Start();
    // Loads 60 and 97 are both at or above the threshold of 60, so each expiry postpones. Each
    // Tick comes first so the power gate reads the load just set.
    for (const int load : {60, 97}) {
        Power.LastCpuUsage = load;
        p.CntDown->Tick();
        p.CountDownTimesUp();
        EXPECT_EQ(p.Changes, 0);
        EXPECT_TRUE(p.CntDown->Enabled());
        EXPECT_TRUE(p.aciCountDown->Animate()) << "a running count-down shows its ring turning, not the play sign";
        EXPECT_EQ(p.aciCountDown->IndicatorColor(), clGray);
        EXPECT_TRUE(p.aciCountDown->toolTip().startsWith(
            QStringLiteral("Wallpaper change postponed: the CPU load is %1 %, at or above the 60 %").arg(load)))
            << p.aciCountDown->toolTip().toStdString();
    }
    EXPECT_EQ(p.PostponedChanges(), 2);
    // Two postponements give one log line, while the ring's tooltip is set at each one.
    EXPECT_EQ(told(postponed), 1);
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());

    // Below it: the change happens and the count-down starts over.
    Power.LastCpuUsage = 59;
    p.CntDown->Tick();
    p.CountDownTimesUp();
    EXPECT_EQ(p.Changes, 1);
    EXPECT_EQ(p.CntDown->TimeLeft(), 50000u);
    EXPECT_TRUE(p.CntDown->Enabled());
    EXPECT_EQ(told(QStringLiteral(" changes its wallpaper again, after 2 postponed change(s).")), 1);
    EXPECT_EQ(p.PostponedChanges(), 0);
    EXPECT_EQ(p.aciCountDown->IndicatorColor(), clRed);
    EXPECT_EQ(p.aciCountDown->toolTip(), QStringLiteral("Click to toggle the countdown"));

    // An empty playlist stops the count-down and shows the box once.
    Mon[0]->List = nullptr;
    p.CountDownTimesUp();
    EXPECT_EQ(p.Changes, 1);
    EXPECT_FALSE(p.CntDown->Enabled());
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.contains(QStringLiteral("The playlist is empty!")));
    EXPECT_TRUE(Errors.isEmpty());
}

// A box's nested loop runs the count-down's timer: the change (which may
// free the plug-in whose code waits for the box) comes once the box is
// answered and its caller returned, and two expiries meanwhile make one.
// Every later box is the same: the expiry's waiting mark is cleared.
TEST_F(PluginFramework, AnExpiryUnderAnOpenBoxWaitsForTheBoxAndItsCaller)
{
    TestStatic p(Mon[0].get(), true, &Power);
    Mon[0]->List = Playlist.get();
    Power.LastCpuUsage = 0;
    // The dialog service is swapped to nullptr for this scope, so ShowMessageBox runs a box with a
    // nested event loop instead of the recording service.
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    for (int box = 1; box <= 3; ++box) {
        QObject scope;
        int changesInBox = -1;
        // After 100 ms the box is answered Ok. Before that, two expiries are fired inside the
        // nested loop and Changes is recorded there; the check below expects no change yet.
        AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
            p.CntDown->OnTimesUp(p.CntDown);
            p.CntDown->OnTimesUp(p.CntDown);
            changesInBox = p.Changes;
        });
        // A fallback reject after 5000 ms keeps a missed answer from blocking the test.
        RejectDialogLater(&scope, 5000);
        ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
        EXPECT_EQ(changesInBox, box - 1) << "box " << box;
        // Even after ShowMessageBox has returned, the change has not run: it waits until control
        // is back in the outer event loop.
        EXPECT_EQ(p.Changes, box - 1) << "box " << box << ": the box's caller still runs";
        // WaitUntil pumps events until the deferred change lands.
        EXPECT_TRUE(WaitUntil([&] { return p.Changes >= box; }, kEventLimitMs)) << "box " << box << ": the expiry was lost";
        // Another 100 ms of events, then exactly one more change: the two expiries merged into
        // one. Three rounds show the waiting mark is cleared after each box.
        Pump(100);
        EXPECT_EQ(p.Changes, box) << "box " << box;
    }
    EXPECT_TRUE(Errors.isEmpty());
}

// The clone style under a box: each monitor's count-down runs out and
// waits; together they make one change of the list, as outside a box.
TEST_F(PluginFramework, CloneExpiriesUnderAnOpenBoxMakeOneChangeOfTheList)
{
    TestStatic a(Mon[0].get(), true, &Power);
    TestStatic b(Mon[1].get(), true, &Power);
    Mon[0]->Plug = &a;
    Mon[1]->Plug = &b;
    for (auto& m : Mon)
        m->List = Playlist.get();
    // In clone style the expiries of a and b go to the list: three expiries per box (a twice, b
    // once) give one StillsApplied each round.
    List.Style = ssClone;
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    for (int box = 1; box <= 2; ++box) {
        QObject scope;
        AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
            a.CntDown->OnTimesUp(a.CntDown);
            b.CntDown->OnTimesUp(b.CntDown);
            a.CntDown->OnTimesUp(a.CntDown);
        });
        RejectDialogLater(&scope, 5000);
        ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
        EXPECT_TRUE(WaitUntil([&] { return List.StillsApplied >= box; }, kEventLimitMs)) << "box " << box;
        Pump(100);
        EXPECT_EQ(List.StillsApplied, box) << "box " << box;
    }
    EXPECT_EQ(a.Changes + b.Changes, 0) << "the clone style changes through the list";
    // a and b are destroyed at the end of this scope while the monitors live on in the fixture, so
    // their Plug pointers are cleared here.
    Mon[0]->Plug = Mon[1]->Plug = nullptr;
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(PluginFramework, StillInitializingRefusesTheChange)
{
    TestStatic p(Mon[0].get(), false, &Power);
    Mon[0]->List = Playlist.get();
    // The check throws. Called directly, ApplyNextItem lets the exception reach ErrorOf; fired
    // from the timer through OnTimesUp, it reaches the application's handler instead.
    SetStillInitializingCheck([] { throw Exception(QStringLiteral("still initializing")); });
    EXPECT_EQ(ErrorOf([&] { p.ApplyNextItem(); }), QStringLiteral("still initializing"));
    // From the timer the error reaches the application's handler, not the event loop.
    p.CntDown->OnTimesUp(p.CntDown);
    // Cleared before the checks so a failed expectation does not leave the throwing check set for
    // later tests.
    SetStillInitializingCheck(nullptr);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("still initializing")});
    EXPECT_EQ(p.Changes, 0);
}

TEST_F(PluginFramework, CloneStyleSharesTheRingAndTheChange)
{
    TestStatic a(Mon[0].get(), true, &Power), b(Mon[1].get(), true, &Power);
    Mon[0]->Plug = &a;
    Mon[1]->Plug = &b;
    Mon[0]->List = Mon[1]->List = Playlist.get();

    // Not cloned: the ring toggles its own count-down only.
    ClickRing(a);
    EXPECT_FALSE(a.CntDown->Enabled());
    EXPECT_TRUE(b.CntDown->Enabled());
    ClickRing(a);
    EXPECT_TRUE(a.CntDown->Enabled());
    a.CountDownTimesUp();
    EXPECT_EQ(a.Changes, 1);
    EXPECT_EQ(List.Applied, 0);

    List.Style = ssClone;
    ClickRing(a);
    EXPECT_FALSE(a.CntDown->Enabled());
    EXPECT_FALSE(b.CntDown->Enabled());
    ClickRing(a);
    EXPECT_TRUE(a.CntDown->Enabled());
    EXPECT_TRUE(b.CntDown->Enabled());
    // One stopped: the clicked one decides the direction.
    b.StopCountDown();
    ClickRing(a);
    EXPECT_FALSE(a.CntDown->Enabled());
    EXPECT_FALSE(b.CntDown->Enabled());
    // The expiry goes to the list's still change, without the plug-in's own.
    a.CountDownTimesUp();
    EXPECT_EQ(List.StillsApplied, 1);
    EXPECT_EQ(List.Applied, 0);
    EXPECT_EQ(a.Changes, 1);
}

TEST_F(PluginFramework, TicksReachTheProcessWideEvent)
{
    TestStatic p(Mon[0].get(), true, &Power);
    QList<quint32> left;
    TPluginBaseStatic::OnCountDownTick = [&](quint32 ms) { left.append(ms); };
    // Each tick takes 1000 ms off the 50000 start, and the hook receives the time left: 49000,
    // then 48000.
    p.CntDown->Tick();
    p.CntDown->Tick();
    EXPECT_EQ(left, (QList<quint32>{49000, 48000}));
}

TEST_F(PluginFramework, PauseButtonStartsResumesAndPauses)
{
    TestAnim p(Mon[0].get());
    QPushButton* pause = p.AnimControlGui->PauseButton();
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->objectName(), QStringLiteral("btnPause"));
    EXPECT_EQ(p.AnimControlGui->btnNextFrame->toolTip(), QStringLiteral("Next frame"));
    EXPECT_EQ(Mon[0]->VisMonitor()->AnimationPanel(), pause->parentWidget());
    struct Step {
        TAnimationStatus want;
        bool timer;
        int animations;
    } steps[] = {
        {asRunning, true, 1},   // stopped: starts
        {asPaused, false, 0},   // running: pauses
        {asRunning, true, 1},   // paused: resumes
    };
    // Each click moves stopped to running, running to paused, then paused to running. The frame
    // timer runs and Form counts one running animation only while running.
    for (const Step& s : steps) {
        pause->click();
        EXPECT_EQ(p.Status(), s.want);
        EXPECT_EQ(p.FrameTimer->isActive(), s.timer);
        EXPECT_EQ(Form->AnimationsRunning(), s.animations);
    }
    p.AnimControlGui->btnNextFrame->click();
    EXPECT_EQ(p.FrameCount, 1u);
    p.Stop();
    // Resume from stopped starts anew, not just restarting the timer.
    p.Resume();  // from stopped: a new start
    EXPECT_EQ(p.Status(), asRunning);
    p.Stop();
    EXPECT_EQ(Form->AnimationsRunning(), 0);
    EXPECT_EQ(p.FrameTimer->timerType(), Qt::PreciseTimer);

    // Hiding the controls hides the monitor's animation panel too.
    p.AnimControlGui->SetVisible(false);
    EXPECT_FALSE(p.AnimControlGui->Visible());
    EXPECT_TRUE(Mon[0]->VisMonitor()->AnimationPanel()->isHidden());
    EXPECT_EQ(ErrorOf([] { TAnimControlGui g(nullptr, nullptr, nullptr); }),
              QStringLiteral("Parent control is required"));
}

TEST_F(PluginFramework, FpsCountersFollowTheMillisecondClock)
{
    // A 32-bit millisecond clock, so the second case can cross its wrap.
    quint32 now = 0;
    TestAnim p(Mon[0].get());
    p.FpsClock = [&] { return now; };
    struct Case {
        quint32 start;
        const char* what;
    } cases[] = {{1000, "plain"}, {0xFFFFFFFFu - 400, "across the 32-bit wrap"}};
    for (const Case& c : cases) {
        now = c.start;
        p.Start();
        EXPECT_EQ(p.FpsLastTick, c.start) << c.what;
        // Two frames in one millisecond add no sample.
        p.UpdateFps();
        EXPECT_EQ(p.FpsTickIndex, 1) << c.what;
        EXPECT_EQ(p.FpsValue, 0.0) << c.what;
        // The first 60 frames read high: empty slots count as zero.
        now += 16;
        // One 16 ms interval over 60 slots averages 16 / 60 ms a frame, so the first value reads
        // 3750 fps.
        p.UpdateFps();
        EXPECT_DOUBLE_EQ(p.FpsValue, 1000.0 / (16.0 / 60)) << c.what;
        // Each further sample raises the average interval. The value stays above 62.5 until all 60
        // slots hold 16 ms, and the index then wraps back to 1.
        for (int i = 1; i < 60; ++i) {
            now += 16;
            p.UpdateFps();
            if (i < 59) {
                EXPECT_GT(p.FpsValue, 62.5 + 1e-9) << c.what << i;
            }
        }
        EXPECT_DOUBLE_EQ(p.FpsValue, 62.5) << c.what;
        EXPECT_EQ(p.FpsTickIndex, 1) << c.what;
        // A 32 ms frame replaces one 16 ms sample: (59 * 16 + 32) / 60 = 16.27 ms, about 61.5 fps.
        now += 32;
        p.UpdateFps();
        EXPECT_DOUBLE_EQ(p.FpsValue, 1000.0 / ((59 * 16 + 32) / 60.0)) << c.what;
        // The shown value follows at most once a second: last taken at the
        // start (992 ms ago), next 1000 ms after it.
        EXPECT_EQ(p.FpsDisplayValue, 0.0) << c.what;
        // 60 frames of 16 ms plus one of 32 make 992 ms since the start; 10 more reach 1002 ms,
        // past the 1000 ms step, so the shown value catches up.
        now += 10;
        p.UpdateFps();
        EXPECT_DOUBLE_EQ(p.FpsDisplayValue, p.FpsValue) << c.what;
        p.Stop();
    }
}

TEST_F(PluginFramework, FpsLabelOnlyWhileSwitchedOnAndSettingPersists)
{
    TestAnim p(Mon[0].get());
    TBitmap bmp(Mon[0]->Width, Mon[0]->Height);
    bmp.Image().fill(Qt::white);
    TPluginBaseAnim::ShowFPS = false;
    p.DrawFps(bmp.Canvas());
    // With ShowFPS off, a pixel near the top right stays white.
    EXPECT_EQ(bmp.Image().pixel(Mon[0]->Width - 20, 15), qRgb(255, 255, 255));
    TPluginBaseAnim::ShowFPS = true;
    p.DrawFps(bmp.Canvas());
    // Lime on black at the top right corner, nothing elsewhere.
    int black = 0, lime = 0, white = 0;
    // Over the top 40 rows, every non-white pixel must lie in the rightmost 120 columns. More than
    // 100 black and more than 10 lime pixels show the label was drawn.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const QRgb c = bmp.Image().pixel(x, y);
            black += (c & 0xFFFFFF) == 0;
            lime += qGreen(c) > 200 && qRed(c) < 100 && qBlue(c) < 100;
            if (c == qRgb(255, 255, 255))
                ++white;
            else
                EXPECT_GE(x, bmp.Width() - 120) << x << "," << y;
        }
    EXPECT_GT(black, 100);
    EXPECT_GT(lime, 10);
    TPluginBaseAnim::SaveSettings();
    TPluginBaseAnim::ShowFPS = false;
    TPluginBaseAnim::LoadSettings();
    EXPECT_TRUE(TPluginBaseAnim::ShowFPS);
    // ShowFPS is static and saved, so it is set back to false and saved again to keep it out of
    // later tests.
    TPluginBaseAnim::ShowFPS = false;
    TPluginBaseAnim::SaveSettings();
}

TEST_F(PluginFramework, ErrorsInTimerSlotsStopAndReachTheHandler)
{
    TestAnim p(Mon[0].get());
    p.Fail = true;
    // A 5 ms interval makes the first, throwing frame come quickly. The slot stops the plug-in and
    // reports the message once.
    p.FrameTimer->setInterval(5);
    p.Start();
    ASSERT_TRUE(WaitUntil([&] { return p.Stopped(); }));
    EXPECT_EQ(p.Status(), asStopped);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("frame failed")});
    EXPECT_EQ(Form->AnimationsRunning(), 0);

    Errors.clear();
    // A null plug-in is refused before any server exists.
    EXPECT_EQ(ErrorOf([] { TestServer s(nullptr); }), QStringLiteral("TFrameServer.Create: aPlugin cannot be nil"));
    TestServer server(&p);
    // The server's controls sit on Mon[1]'s animation panel, and Start makes them visible.
    server.AnimControlGui = new TAnimControlGui(Mon[1]->VisMonitor()->AnimationPanel(), nullptr, nullptr);
    EXPECT_TRUE(server.Start());
    EXPECT_TRUE(server.AnimControlGui->Visible());
    // OnTimer draws a frame, which throws. The slot stops the server once, hides its controls and
    // passes the message to the handler.
    server.OnTimer(nullptr);
    EXPECT_EQ(server.Stops, 1);
    EXPECT_FALSE(server.AnimControlGui->Visible());
    EXPECT_EQ(Errors, QStringList{QStringLiteral("server frame failed")});
}
