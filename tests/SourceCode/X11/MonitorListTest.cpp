// The monitor list and the monitors' wallpaper state on the test X server
// (three monitors: 1920x1080 primary, 1920x1440, 1920x1200 side by side):
// span styles with the pixels read back from the desktop window and the
// root pixmap, plug-in switching by item kind, panic, start-up from the
// INI file, the AI border fill's late results and display changes. The
// slideshow and the animated players are recording plug-ins.
#include "Animations/EffectClasses.h"
#include "Animations/pluginNull.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Visual/CountDown.h"
#include "TestAppData.h"
#include "VmDrawingForm.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "VmSharedDecode.h"
#include "VmWallpaper.h"
#include "Platform/AudioOut.h"
#include "Platform/Dialogs.h"
#include "Platform/MainThread.h"
#include "Items/pluginAnimAvi.h"
#include "pluginPhotoPile.h"
#include "pluginSlideshow.h"
#include "support/AllocWatch.h"
#include "support/AnimFiles.h"
#include "support/EnvGuard.h"
#include "support/FittingSlideShow.h"
#include "support/ErrorOf.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Drives the monitor list on a three-monitor test display and checks what reaches the desktop
// window and the root pixmap. Recording plug-ins note what the list asked of them in a shared
// Recorder, and an AI engine keeps its requests in its own members. Each test compares these
// records, the list's change counters and the logged text with what it expects. The MonitorList
// fixture starts a fresh INI section, writes three generated JPEG items and wires a list as the
// monitors panel does. Tests call Build before touching List, and usually ApplyNextItem and
// HandedOver before grabbing pixels; TearDown brings back any deleted monitors and clears the
// plug-in registry.
struct Recorder {
    QStringList Applied;  // "<monitor ID>|<file name>|<panic>"
    // Bumped by the fitting slideshow's OnMade hook set in SetUp, so a test can count how many
    // slideshows a plug-in switch created.
    int SlideShowsMade = 0;
    QStringList Opened;   // "<effect type>|<file name>"
    // Counts every Start of a recording player, whatever its effect type; the fail-later loop
    // stops once a turn of queued calls adds none.
    int PlayerStarts = 0;
    // Read by Open and Start of every RecordingPlayer; tests set these to false to make the player
    // fail at once instead of later.
    bool OpenResult = true;
    bool StartResult = true;
    // Start succeeds, and the item's failure reaches the monitor later
    // through the main thread's queue (a video the player cannot open).
    bool FailLater = false;
};
// One record for the whole process; SetUp assigns a fresh Recorder so nothing carries over from an
// earlier test, and some tests reset it again between rows.
Recorder& Rec()
{
    static Recorder r;
    return r;
}

// A player plug-in for effect type T that plays nothing and only records its Open and Start calls;
// each instantiation registers as its own class, named after the type's integer.
template <TEffectType T>
class RecordingPlayer : public TPluginBaseAnim, public IOpensItem {
public:
    static constexpr TEffectType kEffectType = T;
    static QString ClassName() { return QStringLiteral("Player %1").arg(int(T)); }
    static bool ClassNeedsPlaylist() { return true; }
    explicit RecordingPlayer(TVmMonitor* m) : TPluginBaseAnim(m, T) {}
    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return true; }
    void ShowEditorModal() override {}
    void DrawNextFrame(QObject*) override {}
    bool Start() override
    {
        ++Rec().PlayerStarts;
        // The status follows StartResult, so a refused start leaves the plug-in stopped as well as
        // returning false.
        FStatus = Rec().StartResult ? asRunning : asStopped;
        if (Rec().FailLater) {
            // The QPointer turns null if the player is deleted before the queued call runs, and
            // the late report is then dropped instead of touching a destroyed object.
            QPointer<RecordingPlayer> self(this);
            QueueOnMainThread([self] {
                // The failure is reported only while the player is still attached to a monitor
                // state.
                if (self && self->MonitorState())
                    self->MonitorState()->ItemFailed(self);
            });
        }
        return Rec().StartResult;
    }
    void Stop() override { FStatus = asStopped; }
    bool Open(TWallpaper* w) override
    {
        // Records the effect type as an integer, a bar and the bare file name, so the tests
        // compare entries without the temporary folder in them.
        Rec().Opened.append(QStringLiteral("%1|").arg(int(T)) + QFileInfo(w->FilePath()).fileName());
        return Rec().OpenResult;
    }
};

// Rebuilds the registry from nothing: the effect classes, the fitting slideshow and one recording
// player for each animated kind; without WebP a test sees how the list treats an item that no
// class can play.
void RegisterTestPlugins(bool WithWebP = true)
{
    ClearPluginClasses();
    RegisterEffectClasses();
    RegisterPluginClass<TFittingSlideShow>();
    RegisterPluginClass<RecordingPlayer<efAnimGif>>();
    RegisterPluginClass<RecordingPlayer<efAnimAvi>>();
    RegisterPluginClass<RecordingPlayer<efAnimFrames>>();
    if (WithWebP)
        RegisterPluginClass<RecordingPlayer<efAnimWebP>>();
    else
        UnregisterPluginClass(efAnimWebP);
}

// An AI engine that keeps what it was asked.
class RecordingAIEngine : public IVmAIEngine {
public:
    const RAISettings& Settings() const override { return S; }
    void SetSettings(const RAISettings& Value) override { S = Value; }
    void LoadSettings(TIniFileEx*) override {}
    void SaveSettings(TIniFileEx*) override {}
    // Never produces a result itself: each request is logged as the ID and the size WxH and kept
    // as a job, whose resolver and replacement callback the test runs later, after it has changed
    // the display.
    void TryExtendWallpaper(const QString& MonitorID, TWallpaper*, int MonW, int MonH,
                            const TAIViewportResolver& Resolver, const std::function<void()>& OnReplacement) override
    {
        Asked.append(QStringLiteral("%1 %2x%3").arg(MonitorID).arg(MonW).arg(MonH));
        Jobs.append({MonitorID, Resolver, OnReplacement});
    }
    // Keeps only the latest batch, so a test sees how many monitor sizes and which paths the last
    // start handed over.
    void StartBatchProcessing(const QList<TAIMonitorSize>& Sizes, const QStringList& Paths) override
    {
        BatchSizes = Sizes;
        BatchPaths = Paths;
    }
    // Counted so a test can tell how many times the settings changes stopped the batch.
    void StopBatchProcessing() override { ++Stops; }

    // One pending request: the monitor ID it was for, the resolver that finds that monitor's
    // viewport and still at the time it is called, and the callback that applies the result.
    struct Job {
        QString ID;
        TAIViewportResolver Resolver;
        std::function<void()> Replace;
    };
    RAISettings S;
    QStringList Asked;
    QList<Job> Jobs;
    QList<TAIMonitorSize> BatchSizes;
    QStringList BatchPaths;
    int Stops = 0;
};

// A picture of W x H with a diagonal gradient in the hue and a bright
// frame, so a wrong fit or place shows.
void WritePicture(const QString& Path, int W, int H, int Hue)
{
    // The value runs from 60 at the top-left to just under 240 at the bottom-right; e.g. for
    // 1600x900 the last pixel gets 60 + 2498*180/2500 = 60 + 179 = 239.
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixelColor(x, y, QColor::fromHsv(Hue, 200, 60 + (x + y) * 180 / (W + H)));
    // An 8-pixel white frame inset by 4 marks the picture's edges, so a crop or shift during the
    // fit shows up.
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 8));
    p.drawRect(4, 4, W - 9, H - 9);
    p.end();
    // Saved as JPEG at quality 95; an ASSERT inside a void helper ends only this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(img.save(Path, "JPG", 95)) << Path.toStdString();
}

// Mean absolute difference per channel; 255 when the sizes differ.
double MeanDiff(const QImage& A, const QImage& B)
{
    // A null A or a size mismatch yields the maximum 255, so a missing or wrongly sized grab can
    // never pass the checks below 1.0.
    if (A.size() != B.size() || A.isNull())
        return 255;
    // Both are converted to RGB32 so that the scan lines can be read as QRgb whatever format the
    // grab has; alpha is not compared.
    const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    // Divides by three channels times the pixel count: e.g. 2x1 images that differ only by 30 in
    // one red value give 30 / (3*2) = 5.
    return sum / (3.0 * a.width() * a.height());
}

// The item's picture as the slideshow puts it on a W x H viewport.
QImage Fitted(TWallpaper* Item, int W, int H)
{
    // Loads the item scaled for W x H; an unreadable file gives a null image, which ExpectShows
    // asserts against.
    std::unique_ptr<TBitmap> f = Item->LoadFromFile(W, H);
    if (!f)
        return QImage();
    TBitmap vp(W, H);
    // FadeBorderAuto places the loaded picture on a viewport of exactly W x H, given the item's
    // BkgClrParams; this is the picture the monitors are compared with.
    FadeBorderAuto(f.get(), &vp, *Item->BkgClrParams);
    return vp.Image();
}

// Each test gets its own temporary folder, a playlist Grid of three pictures, and a List that
// stays null until Build or the test itself creates it.
class MonitorList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The app data is set up and its initialization ended before the RAM log and the INI file
        // are used.
        TestAppData();
        TAppDataCore::EndInitialization();
        AppData->RamLog->Clear();
        // EnvGuard restores the variable when the test ends, so the tests run the same whichever
        // desktop the runner uses.
        Env.Unset("XDG_CURRENT_DESKTOP");
        // The cached screen is read again; the assertion stops a test from running on a display
        // that was left with fewer monitors.
        RefreshScreen();
        ASSERT_EQ(CurrentScreen().Monitors.size(), 3);
        {
            // Every test starts from a fresh INI file: no monitor keeps the
            // plug-in or item an earlier test left, the count and the style
            // are the defaults.
            QFile::remove(TAppDataCore::IniFile());
            // Both counters are written as 0; the list reads TotalWallChanged and SpanStyle back
            // in its constructor, as SettingsSurviveARestart shows.
            TIniFileEx ini(QStringLiteral("Monitors"), TAppDataCore::IniFile());
            ini.Write(QStringLiteral("TotalWallChanged"), 0);
            ini.Write(QStringLiteral("SpanStyle"), 0);
        }
        RegisterTestPlugins();
        Rec() = Recorder();
        // The slideshow hooks feed the Recorder; TearDown sets them back to null because they are
        // statics that outlive the test.
        TFittingSlideShow::OnMade = [] { ++Rec().SlideShowsMade; };
        TFittingSlideShow::OnApply = [](TVmMonitorEx* m, TWallpaper* w, bool Panic) {
            Rec().Applied.append(m->ID() + QLatin1Char('|') + QFileInfo(w->FilePath()).fileName() + QLatin1Char('|') +
                                 (Panic ? QStringLiteral("panic") : QStringLiteral("-")));
        };
        // Downloads go into the test's temporary folder, which is removed with the fixture.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Grid = std::make_unique<TPlayList>();
        // With AutoSave off the playlist does not save itself while the tests change it.
        Grid->AutoSave = false;
        // Three shapes, none of a monitor's size: wide, tall and square, with hues 0, 110 and 220,
        // so each fit and each item can be told apart.
        const int sizes[][2] = {{1600, 900}, {900, 1200}, {1000, 1000}};
        for (int i = 0; i < 3; ++i) {
            const QString path = Dir.path() + QStringLiteral("/pic%1.jpg").arg(i);
            ASSERT_NO_FATAL_FAILURE(WritePicture(path, sizes[i][0], sizes[i][1], i * 110));
            Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));
        }
    }
    void TearDown() override
    {
        // The list is destroyed before the server's monitors are touched, so it sees none of the
        // changes below.
        List.reset();
        // Monitors a test removed come back, in the server's first order,
        // for the tests after it.
        const auto names = [] {
            // Each call reads the screen again, so the names follow the server's current layout in
            // the order the screen reports them.
            RefreshScreen();
            QStringList n;
            for (const TMonitor& m : CurrentScreen().Monitors)
                n.append(m.Name);
            return n;
        };
        QStringList want;
        for (const TestXServer::Monitor& m : TestXServer::DefaultMonitors())
            want.append(m.Name);
        QStringList now = names();
        // Only when the names differ: every default monitor after the first that still exists is
        // deleted, then all of them are added back, so the set and the order both match again;
        // e.g. with the first and third left, the third is deleted and then the second and third
        // are added in that order.
        if (now != want) {
            for (const TestXServer::Monitor& m : TestXServer::DefaultMonitors().mid(1)) {
                if (now.contains(m.Name)) {
                    EXPECT_EQ(TestXServer::Shared().DeleteMonitor(m.Name), QString()) << m.Name.toStdString();
                }
            }
            for (const TestXServer::Monitor& m : TestXServer::DefaultMonitors().mid(1))
                EXPECT_EQ(TestXServer::Shared().AddMonitor(m), QString()) << m.Name.toStdString();
            // The refreshed screen may take a while to report the new layout, so the test waits
            // for the default names.
            EXPECT_TRUE(WaitUntil([&] { return names() == want; }));
        }
        ClearPluginClasses();
        TFittingSlideShow::OnMade = nullptr;
        TFittingSlideShow::OnApply = nullptr;
    }

    TWallpaper* Item(int i) { return Grid->Wallpapers()->Items(i); }
    // An item for a file of that name (contents irrelevant) with a frame count.
    TWallpaper* AddFakeItem(const QString& Name, int Frames)
    {
        const QString path = Dir.path() + QLatin1Char('/') + Name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        const int i = Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));
        // FrameCount is set directly, so a test can make an item count as animated or still
        // without a real animation in the file.
        Item(i)->FrameCount = Frames;
        return Item(i);
    }

    // What the monitors panel does: the list, its monitors, their plug-ins.
    void Build(std::optional<TSpanStyle> Style = std::nullopt)
    {
        // A new list replaces any earlier one, which is destroyed here.
        List = std::make_unique<TMonitorsEx>();
        List->SetPlaylist(Grid.get());
        // The style is set before CreateMonitors so the monitors are made for it; without a Style
        // the one the constructor read from the INI file stays.
        if (Style)
            List->SetSpanStyle(*Style);
        List->CreateMonitors(&Panel);
        // Every item is initialized, including the expanded monitor that follows the three real
        // ones.
        for (int i = 0; i < List->Count(); ++i)
            List->Items(i)->Initialize(false);
        // The counters are hooked in last, so building counts no changes.
        Counted();
    }
    void Counted()
    {
        // Each BeforeChange must come from the list itself; Before and After are not reset here,
        // so tests that build again reset them themselves.
        List->BeforeChange = [this](QObject* s) {
            EXPECT_EQ(s, List.get());
            ++Before;
        };
        List->AfterChange = [this](QObject*) { ++After; };
    }
    // Waits until the list has handed its still on; only after that are the grabbed pixels of the
    // root expected to be final.
    void HandedOver() { ASSERT_TRUE(WaitUntil([&] { return !List->StillPending(); })); }
    // Something else on the window (a red square): the still changes.
    void DrawOnTheWindow()
    {
        // Paints a 40x40 red square at (100,100) straight onto the drawing form and tells the list
        // its still has changed, so the window no longer shows the composed still alone.
        TDrawingForm* form = List->DrawingForm();
        form->Canvas().Brush.Color = clRed;
        form->Canvas().Brush.Style = bsSolid;
        form->Canvas().FillRect(QRect(100, 100, 40, 40));
        form->Invalidate(QRect(100, 100, 40, 40));
        List->StillChanged();
    }

    // The monitor's part of the desktop window and of the root pixmap
    // against the item fitted to it.
    void ExpectShows(TVmMonitorEx* M, TWallpaper* W)
    {
        // The expected picture is the item fitted to the monitor's own size; both the window
        // region and the root pixmap region must be within a mean difference of 1 per channel.
        const QImage want = Fitted(W, M->Width, M->Height);
        ASSERT_FALSE(want.isNull());
        EXPECT_LT(MeanDiff(X.Grab(List->DrawingForm()->Handle(), M->ViewPortRect()), want), 1.0)
            << "window, monitor " << M->ID().toStdString();
        // A root pixmap of 0 means no pixmap is set on the root window, and there is nothing to
        // compare.
        const quint64 root = X.RootPixmap();
        ASSERT_NE(root, 0u);
        EXPECT_LT(MeanDiff(X.Grab(root, M->ViewPortRect()), want), 1.0) << "root, monitor " << M->ID().toStdString();
    }

    EnvGuard Env;
    QTemporaryDir Dir;
    QWidget Panel;
    std::unique_ptr<TPlayList> Grid;
    std::unique_ptr<TMonitorsEx> List;
    // The test's own connection to the X server, used to grab pixels from windows and from the
    // root pixmap.
    XClient X;
    // Counts of BeforeChange and AfterChange calls since Build or since the test last reset them.
    int Before = 0;
    int After = 0;
};

}  // namespace

TEST_F(MonitorList, CloneFitsOneItemToEachMonitor)
{
    Build(ssClone);
    // Clone on three monitors gives four list items: the three real ones and the expanded monitor,
    // which is expanded but hidden.
    ASSERT_EQ(List->Count(), 4);
    ASSERT_EQ(List->RealMonCount(), 3);
    EXPECT_TRUE(List->GetExpanded()->Expanded());
    EXPECT_FALSE(List->GetExpanded()->Visible());
    EXPECT_EQ(List->GetPrimary(), List->Items(0));

    // ApplyNextItem returns before the still has reached the root; HandedOver waits for it before
    // any pixel is compared.
    EXPECT_TRUE(List->ApplyNextItem());
    EXPECT_TRUE(List->StillPending());  // three monitors, one hand-over
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    TWallpaper* shown = List->Items(0)->Wallpaper();
    ASSERT_NE(shown, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(List->Items(i)->Wallpaper(), shown) << i;
        ExpectShows(List->Items(i), shown);
    }
    // TotalWallChanged counts per monitor, so one clone change adds three.
    EXPECT_EQ(List->TotalWallChanged, 3);
    EXPECT_EQ(Before, 3);
    EXPECT_EQ(After, 4);  // one per monitor and one at the end
    // The part of the desktop that no monitor covers stays black.
    EXPECT_EQ(X.Grab(X.RootPixmap(), QRect(10, 1300, 1, 1)).pixel(0, 0), 0xFF000000u);
}

// Clone: an effect chosen for one monitor stays through the automatic
// changes; the other monitors take the next item.
TEST_F(MonitorList, CloneKeepsAnEffectChosenForOneMonitor)
{
    Build(ssClone);
    // Monitor 1 gets an effect of its own; in clone the next change must leave it alone and feed
    // only the slideshows on the other monitors.
    List->Items(1)->CreatePlugin(efMatrix, true);
    ASSERT_EQ(List->Items(1)->PluginObj()->EffectType(), efMatrix);
    EXPECT_TRUE(List->ApplyNextItem());
    // Whether a still is pending here is not fixed by the test, so it waits only when one is.
    if (List->StillPending())
        ASSERT_NO_FATAL_FAILURE(HandedOver());
    EXPECT_EQ(List->Items(1)->PluginObj()->EffectType(), efMatrix) << "the chosen effect stays";
    TWallpaper* shown = List->Items(0)->Wallpaper();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(List->Items(2)->Wallpaper(), shown);
    // Every monitor with an effect of its own: nothing to change.
    for (int i = 0; i < 3; ++i)
        List->Items(i)->CreatePlugin(efMatrix, true);
    // With no slideshow left to take an item, the change reports false.
    EXPECT_FALSE(List->ApplyNextItem());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(List->Items(i)->PluginObj()->EffectType(), efMatrix) << i;
}

// Clone: the count-down's change shows still items only; an animated GIF,
// an animated WebP and a video are passed over for the next still, a GIF of
// one frame is a still. The next-wallpaper command plays what comes next.
TEST_F(MonitorList, TheCountDownPassesOverAnimatedItemsToTheNextStill)
{
    // The playlist becomes pic0, pic1, pic2, anim.gif, anim.webp, clip.mp4 and then still.gif; the
    // frame counts 4, 12 and 250 mark the first three as animated.
    AddFakeItem(QStringLiteral("anim.gif"), 4);
    AddFakeItem(QStringLiteral("anim.webp"), 12);
    AddFakeItem(QStringLiteral("clip.mp4"), 250);
    const QString stillGif = Dir.path() + QStringLiteral("/still.gif");
    {
        QImage img(160, 90, QImage::Format_RGB32);
        img.fill(QColor(200, 180, 30));
        QFile f(stillGif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A real GIF of one frame; unlike the fake items its frame count is not set by the test.
        f.write(AnimFiles::Gif(QSize(160, 90), {{img.convertToFormat(QImage::Format_Indexed8), QPoint(), 10}}));
    }
    Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(stillGif, false));
    Build(ssClone);
    // From pic2, five expiries give still.gif (past the three animated items), then pic0, pic1,
    // pic2 and still.gif again, which is the list expected below.
    Grid->SetCursorPosition(2);  // pic2: the animated items come next

    QStringList shown;
    for (int n = 0; n < 5; ++n) {
        auto* still = dynamic_cast<TPluginBaseStatic*>(List->Items(0)->PluginObj());
        ASSERT_NE(still, nullptr) << "expiry " << n;
        // Only monitor 0's count-down is fired; in clone the change reaches all three monitors.
        still->CountDownTimesUp();
        shown.append(List->Items(0)->Wallpaper() ? QFileInfo(List->Items(0)->Wallpaper()->FilePath()).fileName()
                                                 : QStringLiteral("(none)"));
        for (int i = 0; i < 3; ++i) {
            auto* s = dynamic_cast<TPluginBaseStatic*>(List->Items(i)->PluginObj());
            ASSERT_NE(s, nullptr) << "expiry " << n << ", monitor " << i << " left the slideshow";
            EXPECT_EQ(s->EffectType(), efSlideShow) << "expiry " << n << ", monitor " << i;
            EXPECT_TRUE(s->CntDown->Enabled()) << "expiry " << n << ", monitor " << i;
            EXPECT_EQ(List->Items(i)->Wallpaper(), List->Items(0)->Wallpaper()) << "expiry " << n << ", monitor " << i;
        }
    }
    EXPECT_EQ(shown, QStringList({"still.gif", "pic0.jpg", "pic1.jpg", "pic2.jpg", "still.gif"}));
    // No player was opened during the five expiries.
    EXPECT_TRUE(Rec().Opened.isEmpty()) << Rec().Opened.join(u' ').toStdString();

    // The command is the user's: the GIF after pic2 plays.
    Grid->SetCursorPosition(2);
    // ApplyNextItem, unlike the count-down, takes anim.gif, and its player records the GIF effect
    // type with the file name.
    EXPECT_TRUE(List->ApplyNextItem());
    EXPECT_EQ(Rec().Opened.value(0), QStringLiteral("7|anim.gif"));
}

// Clone: while a box is open every monitor's count-down runs out and waits;
// once the box is answered the slideshow moves on once, to the next item on
// every monitor, as the first expiry outside a box does.
TEST_F(MonitorList, CloneExpiriesThatWaitedForABoxMakeOneChange)
{
    Build(ssClone);
    EXPECT_TRUE(List->ApplyNextItem());
    TWallpaper* first = List->Items(0)->Wallpaper();
    ASSERT_NE(first, nullptr);
    // With three items the expected next item wraps round: if the first change showed pic2 at
    // index 2, the next one is pic0.
    const int from = Grid->Wallpapers()->FindWallpaper(first);
    TWallpaper* next = Item((from + 1) % 3);
    const int changed = List->TotalWallChanged;

    // ServiceSwap replaces the dialog service for this test and puts the old one back when it goes
    // out of scope.
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    int changedInBox = -1;
    // 100 ms after the box opens, the callback fires every monitor's count-down and notes how many
    // changes happened while still inside the box; the box is then answered Ok.
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
        for (int i = 0; i < 3; ++i) {
            auto* still = dynamic_cast<TPluginBaseStatic*>(List->Items(i)->PluginObj());
            ASSERT_NE(still, nullptr) << i;
            still->CntDown->OnTimesUp(still->CntDown);
        }
        changedInBox = List->TotalWallChanged - changed;
    });
    // Rejects the box after 5 seconds if it is still open, so a box that is never answered does
    // not hang the test.
    RejectDialogLater(&scope, 5000);
    // Blocks in the box's event loop until the box is answered.
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    EXPECT_EQ(changedInBox, 0) << "changed under the box";
    // After the box closes, the expiries that waited must bring the three changes, one per
    // monitor, within the event limit.
    ASSERT_TRUE(WaitUntil([&] { return List->TotalWallChanged - changed >= 3; }, kEventLimitMs))
        << "the expiries were lost: " << List->TotalWallChanged - changed << " changes";
    Pump(300);  // a further change would come now
    EXPECT_EQ(List->TotalWallChanged - changed, 3) << "one change, on each of the three monitors";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(List->Items(i)->Wallpaper(), next)
            << "monitor " << i << " shows " << (List->Items(i)->Wallpaper() ? qPrintable(List->Items(i)->Wallpaper()->FilePath()) : "nothing");
}

TEST_F(MonitorList, ExpandStretchesOneItemOverTheExpandedMonitor)
{
    Build(ssExpand);
    TVmMonitorEx* ex = List->GetExpanded();
    ASSERT_TRUE(ex->Visible());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(List->Items(i)->Visible()) << i;
    // The expanded monitor spans the three side by side: 3 x 1920 = 5760 wide and as tall as the
    // tallest one, 1440.
    EXPECT_EQ(ex->ViewPortRect(), QRect(0, 0, 5760, 1440));

    EXPECT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    ASSERT_NE(ex->Wallpaper(), nullptr);
    ExpectShows(ex, ex->Wallpaper());
    // One monitor receives one application and one counted change.
    EXPECT_EQ(Rec().Applied.size(), 1);
    EXPECT_EQ(List->TotalWallChanged, 1);
}

TEST_F(MonitorList, IndividualGivesEachMonitorTheNextItem)
{
    Build(ssIndiv);
    EXPECT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    TWallpaperList* items = Grid->Wallpapers();
    // The first monitor's item fixes the start and the others follow it; e.g. first = 1 gives the
    // items 1, 2 and 0.
    const int first = items->FindWallpaper(List->Items(0)->Wallpaper());
    ASSERT_GE(first, 0);
    for (int i = 0; i < 3; ++i) {
        TWallpaper* w = List->Items(i)->Wallpaper();
        // Each monitor takes the item after the previous monitor's.
        EXPECT_EQ(items->FindWallpaper(w), (first + i) % 3) << i;
        ExpectShows(List->Items(i), w);
    }
    // The same event counts as in clone: a BeforeChange per monitor and one more AfterChange at
    // the end.
    EXPECT_EQ(Before, 3);
    EXPECT_EQ(After, 4);
}

TEST_F(MonitorList, OneMonitorRunsIndividualAndBadStoredStylesReadAsClone)
{
    {
        TIniFileEx ini(QStringLiteral("Monitors"), TAppDataCore::IniFile());
        // A stored style value the list does not accept; the constructor must read it as clone.
        ini.Write(QStringLiteral("SpanStyle"), 7);
    }
    List = std::make_unique<TMonitorsEx>();
    EXPECT_EQ(List->SpanStyle(), ssClone);
    List.reset();

    // Two of the three monitors are deleted; TearDown brings them back.
    for (const char* name : {"VelB", "VelC"})
        ASSERT_EQ(TestXServer::Shared().DeleteMonitor(QString::fromLatin1(name)), QString());
    ASSERT_TRUE(WaitUntil([] {
        RefreshScreen();
        return CurrentScreen().Monitors.size() == 1;
    }));
    // Expand is asked for, yet with one monitor the list runs individual, with the real monitor
    // shown and the expanded one hidden.
    Build(ssExpand);
    EXPECT_EQ(List->RealMonCount(), 1);
    EXPECT_EQ(List->SpanStyle(), ssIndiv);
    EXPECT_TRUE(List->Items(0)->Visible());
    EXPECT_FALSE(List->GetExpanded()->Visible());
}

TEST_F(MonitorList, VideoGoesToThePrimaryMonitorOnly)
{
    // The playlist's thumbnail maker busy with the item: no frame count yet.
    class BusyThumbs final : public IThumbnailService {
    public:
        // Generates nothing and reports no thumbnail, so the playlist cannot count a newly added
        // item's frames.
        bool GenerateThumbnail(TWallpaperThumb&, bool) override { return false; }
        bool ThumbExists(TWallpaperThumb&) override { return false; }
        QString ThumbFullName(TWallpaperThumb&) override { return QString(); }
        void DeleteThumb(TWallpaperThumb&) override {}
    } busy;
    struct Case {
        const char* What;
        int Frames;
        bool Busy;
    };
    // The video must be placed the same way whether its 250 frames are known or its count is still
    // 0 while the thumbnails are busy.
    const Case cases[] = {
        {"frame count known", 250, false},
        {"just added, its frames not counted yet", 0, true},
    };
    IThumbnailService* const thumbs = &ThumbnailService();
    // Puts the original thumbnail service back when the test ends, even if an ASSERT returns
    // early.
    struct Restore {
        IThumbnailService* T;
        ~Restore() { SetThumbnailService(T); }
    } restore{thumbs};
    for (const Case& c : cases) {
        SetThumbnailService(c.Busy ? &busy : thumbs);
        // Each row starts from a newly built list with cleared records and counters.
        List.reset();
        Build(ssClone);
        Rec() = Recorder();
        Before = After = 0;
        TWallpaper* video = AddFakeItem(QStringLiteral("clip%1.mp4").arg(c.Frames), c.Frames);
        // A video applied to all monitors goes to the primary only; the other two keep their
        // slideshows.
        List->ApplyWallpaperToAllMonitors(video);
        EXPECT_EQ(After, 2) << c.What;  // the single application, then the end
        EXPECT_EQ(Before, 1) << c.What;
        EXPECT_EQ(List->GetPrimary()->PluginObj()->EffectType(), efAnimAvi) << c.What;
        EXPECT_EQ(List->GetPrimary()->Wallpaper(), video) << c.What;
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(List->Items(i)->PluginObj()->EffectType(), efSlideShow) << c.What << ", monitor " << i;
        // The AVI player opened the clip exactly once, named clip250.mp4 or clip0.mp4 according to
        // the row.
        EXPECT_EQ(Rec().Opened, QStringList{QStringLiteral("8|clip%1.mp4").arg(c.Frames)}) << c.What;
        EXPECT_EQ(Rec().PlayerStarts, 1) << c.What;
    }
    SetThumbnailService(thumbs);

    // A second video elsewhere turns the first one back to a slideshow.
    TWallpaper* video2 = AddFakeItem(QStringLiteral("other.mkv"), 90);
    EXPECT_TRUE(List->ApplyWallpaperToMonitor(video2, 2));
    EXPECT_EQ(List->Items(2)->PluginObj()->EffectType(), efAnimAvi);
    EXPECT_EQ(List->Items(0)->PluginObj()->EffectType(), efSlideShow);
    EXPECT_EQ(List->Items(1)->PluginObj()->EffectType(), efSlideShow);
}

TEST_F(MonitorList, EndingAVideoRedrawsTheOtherMonitorsAndTheStillComesBack)
{
    // The real AVI player class is registered for this test, with audio sent to a null sink.
    RegisterPluginClass<TPlgAnimAvi>();
    ForceNullAudioSink(true);
    const QString clip = Dir.path() + QStringLiteral("/clip.mp4");
    // Half a second of the generated test pattern at 25 fps, about 12 frames, encoded as H.264.
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.5", "-c:v",
                                   "libx264", "-pix_fmt", "yuv420p", clip}));
    Build(ssIndiv);
    EXPECT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    TVmMonitorEx* primary = List->GetPrimary();
    TWallpaper* video = Grid->Wallpapers()->Items(Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(clip, false)));
    ASSERT_TRUE(List->ApplyWallpaperToMonitor(video, primary));
    auto* player = dynamic_cast<TPlgAnimAvi*>(primary->PluginObj());
    ASSERT_NE(player, nullptr);
    // Waits until more than five frames have been shown before grabbing the window.
    ASSERT_TRUE(WaitUntil([&] { return player->FramesShown > 5; }, kEventLimitMs));
    // The clip's test pattern plays on the primary monitor's part of the window.
    const QImage playing = X.Grab(List->DrawingForm()->Handle(), primary->ViewPortRect());
    // Samples every 37th pixel in both directions; more than 8 distinct colours shows the pattern
    // is playing rather than a flat fill.
    QSet<QRgb> colours;
    for (int y = 0; y < playing.height(); y += 37)
        for (int x = 0; x < playing.width(); x += 37)
            colours.insert(playing.pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(colours.size(), 8);

    // Something painted over the other monitors meanwhile (their pixels
    // lost); then a still replaces the video on the primary.
    TDrawingForm* form = List->DrawingForm();
    // Magenta goes over every visible monitor except the primary, drawn on the form and
    // invalidated, so only a redraw by the list brings their pictures back.
    for (int i = 0; i < List->Count(); ++i) {
        TVmMonitorEx* m = List->Items(i);
        if (m == primary || !m->Visible())
            continue;
        form->Canvas().Brush.Color = RGBToColor(255, 0, 255);
        form->Canvas().FillRect(m->ViewPortRect());
        form->Invalidate(m->ViewPortRect());
    }
    TWallpaper* still = Item(2);
    // Replacing the video with a still switches the primary back to a slideshow at once.
    ASSERT_TRUE(List->ApplyWallpaperToMonitor(still, primary));
    EXPECT_EQ(primary->PluginObj()->EffectType(), efSlideShow);
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    // Late frames of the ended video must not come back either.
    Pump(300);
    // Every visible monitor must show its own item again, the still on the primary and the earlier
    // items elsewhere, with no magenta left.
    for (int i = 0; i < List->Count(); ++i) {
        TVmMonitorEx* m = List->Items(i);
        if (m->Visible())
            ExpectShows(m, m == primary ? still : m->Wallpaper());
    }
}

TEST_F(MonitorList, PluginFollowsTheItemKind)
{
    Build(ssIndiv);
    TVmMonitorEx* m = List->Items(1);
    // The baseline count, since Build has already made slideshows.
    const int slideshows = Rec().SlideShowsMade;

    // An animated GIF switches to its player, opened and started.
    TWallpaper* gif = AddFakeItem(QStringLiteral("anim.gif"), 4);
    EXPECT_TRUE(List->ApplyWallpaperToMonitor(gif, m));
    EXPECT_EQ(m->PluginObj()->EffectType(), efAnimGif);
    EXPECT_EQ(m->PluginObj()->Wallpaper, gif);
    EXPECT_EQ(Rec().Opened, QStringList{QStringLiteral("7|anim.gif")});
    EXPECT_EQ(m->PluginObj()->Status(), asRunning);
    // The GIF becomes the playlist's last used item once its player runs.
    EXPECT_EQ(Grid->LastUsedWall(), gif);

    // A JPEG afterwards brings a new slideshow back.
    EXPECT_TRUE(List->ApplyWallpaperToMonitor(Item(0), m));
    EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow);
    EXPECT_EQ(Rec().SlideShowsMade, slideshows + 1);
    // Applied records the monitor ID, the file name and a dash for a change without panic.
    EXPECT_EQ(Rec().Applied.last(), m->ID() + QStringLiteral("|pic0.jpg|-"));

    // A GIF of one frame is a still: the slideshow gets it.
    TWallpaper* still = AddFakeItem(QStringLiteral("still.gif"), 1);
    List->ApplyWallpaperToMonitor(still, m);
    EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow);
    EXPECT_EQ(Rec().Applied.last(), m->ID() + QStringLiteral("|still.gif|-"));

    // A frames folder goes to the frames player.
    const QString frames = Dir.path() + QStringLiteral("/VMAnimate_walk");
    // The folder is empty; the test only checks which plug-in takes an item made from it.
    ASSERT_TRUE(QDir().mkpath(frames));
    Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(frames, false));
    EXPECT_TRUE(List->ApplyWallpaperToMonitor(Grid->Wallpapers()->Items(Grid->Count() - 1), m));
    EXPECT_EQ(m->PluginObj()->EffectType(), efAnimFrames);

    // A player whose Open fails gives way to the slideshow, and the error
    // is logged in plain text.
    Rec().OpenResult = false;
    TWallpaper* gif2 = AddFakeItem(QStringLiteral("broken.gif"), 3);
    EXPECT_FALSE(List->ApplyWallpaperToMonitor(gif2, m));
    EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow);
    // The log line names the item's full path and says that Start was skipped.
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains(QStringLiteral("createAnimPlugin: Open failed for ") +
                                                      gif2->FilePath() + QStringLiteral(" - Start skipped")));
}

TEST_F(MonitorList, ItemWithoutARegisteredPlayerIsSkipped)
{
    // Registered again without the WebP player, so an animated WebP has no class that can play it.
    RegisterTestPlugins(false);
    Build(ssIndiv);
    TVmMonitorEx* m = List->Items(0);
    TWallpaper* webp = AddFakeItem(QStringLiteral("anim.webp"), 12);
    const int applied = Rec().Applied.size();
    // The item is refused outright: no slideshow application, no counted change, and the monitor
    // keeps its previous item.
    EXPECT_FALSE(List->ApplyWallpaperToMonitor(webp, m));
    EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow);
    EXPECT_EQ(Rec().Applied.size(), applied);  // never handed to the slideshow
    EXPECT_EQ(List->TotalWallChanged, 0);
    EXPECT_NE(m->Wallpaper(), webp);
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains(QStringLiteral("no plug-in can show ") + webp->FilePath()));
}

TEST_F(MonitorList, AnItemWhosePlayerFailsIsPassedOverAndTheCountDownGoesOn)
{
    struct Case {
        const char* What;
        bool OpenResult, StartResult, FailLater;
        TSpanStyle Style;
    };
    // Four rows: failures that Open or Start report at once, and a failure the player reports on
    // the next main-thread turn, once in clone and once in individual.
    const Case cases[] = {
        {"Open fails", false, true, false, ssClone},
        {"Start fails (an unplayable video)", true, false, false, ssClone},
        // Known on the player's thread only: the monitor moves on when told.
        {"the player fails later", true, true, true, ssClone},
        {"the player fails later, each monitor on its own", true, true, true, ssIndiv},
    };
    for (const Case& c : cases) {
        Build(c.Style);
        Rec().OpenResult = c.OpenResult;
        Rec().StartResult = c.StartResult;
        Rec().FailLater = c.FailLater;
        TVmMonitorEx* m = List->GetPrimary();
        // The video is appended last, at Count - 1, and the cursor is set one before it; e.g. with
        // three pictures the cursor stands at 2 and the next pick is index 3.
        TWallpaper* video = AddFakeItem(QStringLiteral("bad.mp4"), 250);
        // The cursor stands before the video: the next change reaches it first.
        Grid->SetCursorPosition(Grid->Wallpapers()->Count() - 2);
        const int changed = List->TotalWallChanged;
        const int applied = Rec().Applied.size();
        if (c.Style == ssClone) {
            EXPECT_TRUE(List->ApplyNextItem()) << c.What;
        } else {
            // The primary monitor alone takes the video.
            EXPECT_TRUE(List->ApplyWallpaperToMonitor(Grid->NextWallpaperTry(true), m)) << c.What;
            ASSERT_EQ(m->Wallpaper(), video) << c.What;
        }
        // Until the queue runs, the monitor still holds the video; RunQueuedCalls delivers the
        // player's ItemFailed.
        if (c.FailLater) {
            // Told on the next turn of the main thread, not within the change.
            EXPECT_EQ(m->Wallpaper(), video) << c.What;
            RunQueuedCalls();
        }
        EXPECT_TRUE(Rec().Opened.contains(QStringLiteral("8|bad.mp4"))) << c.What;
        EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow) << c.What;
        EXPECT_NE(m->Wallpaper(), video) << c.What;
        ASSERT_NE(m->Wallpaper(), nullptr) << c.What;
        // The fallback picture is applied within the same change, and only it counts: three
        // changes in clone, one in individual.
        EXPECT_GT(Rec().Applied.size(), applied) << c.What << ": a picture is shown in the same change";
        EXPECT_EQ(List->TotalWallChanged - changed, c.Style == ssClone ? 3 : 1)
            << c.What << ": only the shown picture counts";
        // The playlist's last used item is the picture shown, not the failed video.
        EXPECT_EQ(Grid->LastUsedWall(), m->Wallpaper()) << c.What << ": the video is not the last item";
        auto* still = dynamic_cast<TPluginBaseStatic*>(m->PluginObj());
        ASSERT_NE(still, nullptr) << c.What;
        EXPECT_TRUE(still->CntDown->Enabled()) << c.What;
        if (!c.FailLater) {
            // Applied alone it is refused and leaves the monitor's item.
            TWallpaper* before = m->Wallpaper();
            EXPECT_FALSE(List->ApplyWallpaperToMonitor(video, m)) << c.What;
            EXPECT_EQ(m->Wallpaper(), before) << c.What;
            EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow) << c.What;
        }
        // The list is destroyed and then the queue is run, so that a late failure report from this
        // row cannot reach the next one; the player's QPointer lets the report drop out.
        List.reset();
        // Nothing of this row waits in the queue for the next.
        RunQueuedCalls();
        Rec() = Recorder();
    }
}

// A playlist of nothing but videos that fail later: each failure tries the
// next item, but the tries end; the slideshow keeps the count-down running.
TEST_F(MonitorList, VideosThatAllFailLaterDoNotGoRoundForEver)
{
    // A playlist of two failing videos and no still at all.
    Grid.reset();
    Grid = std::make_unique<TPlayList>();
    Grid->AutoSave = false;
    AddFakeItem(QStringLiteral("bad1.mp4"), 250);
    AddFakeItem(QStringLiteral("bad2.mp4"), 250);
    Build(ssClone);
    Rec().FailLater = true;
    // The first change starts a player; each failure queued by the player makes the monitor try
    // the next item.
    List->ApplyNextItem();
    int rounds = 0;
    // Starts at -1 so the loop runs at least once; it ends when a turn of queued calls starts no
    // new player, or after 50 turns.
    int starts = -1;
    // Each failure queues the next try for the next turn.
    while (Rec().PlayerStarts != starts && rounds < 50) {
        starts = Rec().PlayerStarts;
        RunQueuedCalls();
        ++rounds;
    }
    EXPECT_LT(rounds, 50) << "tries went on: " << Rec().PlayerStarts;
    // At most 12 starts in all: the tries come to an end instead of cycling through the two
    // videos.
    EXPECT_LE(Rec().PlayerStarts, 12);
    TVmMonitorEx* m = List->GetPrimary();
    auto* still = dynamic_cast<TPluginBaseStatic*>(m->PluginObj());
    ASSERT_NE(still, nullptr);
    EXPECT_TRUE(still->CntDown->Enabled());
    // Nothing was shown and nothing counted; the slideshow has no item and its count-down keeps
    // running.
    EXPECT_EQ(m->Wallpaper(), nullptr);
    EXPECT_EQ(List->TotalWallChanged, 0);
    // The next change from outside tries again.
    const int before = Rec().PlayerStarts;
    // A later change from outside starts the tries again.
    List->ApplyNextItem();
    RunQueuedCalls();
    EXPECT_GT(Rec().PlayerStarts, before);
}

TEST_F(MonitorList, NilOrVanishedItemsChangeNothing)
{
    Build(ssClone);
    // A null item changes nothing and fires neither BeforeChange nor AfterChange.
    EXPECT_FALSE(List->ApplyWallpaperToMonitor(nullptr, List->Items(0)));
    EXPECT_EQ(Before, 0);
    EXPECT_EQ(After, 0);
    // ErrorOf gives the message of the error the call raised: an unknown monitor index and a null
    // monitor pointer each raise one.
    EXPECT_EQ(ErrorOf([&] { List->ApplyWallpaperToMonitor(Item(0), 9); }), QStringLiteral("Monitor 9 not found!"));
    EXPECT_EQ(ErrorOf([&] { List->ApplyWallpaperToMonitor(Item(0), static_cast<TVmMonitor*>(nullptr)); }),
              QStringLiteral("ApplyWallpaperToMonitor: VmMonitor cannot be NIL"));

    // The file went away between the pick and the apply: skipped, logged.
    const QString path = Item(2)->FilePath();
    const QString aside = path + QStringLiteral(".aside");
    // Renaming the file away leaves the item in the playlist with no file behind it until it is
    // renamed back.
    ASSERT_TRUE(QFile::rename(path, aside));
    EXPECT_FALSE(List->ApplyWallpaperToMonitor(Item(2), 0));
    EXPECT_EQ(Before, 0);
    EXPECT_EQ(List->TotalWallChanged, 0);
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains(QStringLiteral("item does not exist on disk, skipped: ") + path));
    // Back again: the next try works.
    ASSERT_TRUE(QFile::rename(aside, path));
    // After the rename back, the same call succeeds and counts one BeforeChange.
    EXPECT_TRUE(List->ApplyWallpaperToMonitor(Item(2), 0));
    EXPECT_EQ(Before, 1);
}

TEST_F(MonitorList, EmptyPlaylistStopsTheCountDowns)
{
    // With no items the slideshows are still made, but they have nothing to show.
    Grid->Wallpapers()->Clear();
    Build(ssClone);
    int running = 0;
    for (int i = 0; i < 3; ++i) {
        auto* still = dynamic_cast<TPluginBaseStatic*>(List->Items(i)->PluginObj());
        ASSERT_NE(still, nullptr) << i;
        // Every count-down is started first, so the test can see ApplyNextItem stop them.
        still->StarTQuillCountDown();
        running += still->CntDown->Enabled();
    }
    EXPECT_EQ(running, 3);
    EXPECT_FALSE(List->ApplyNextItem());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(static_cast<TPluginBaseStatic*>(List->Items(i)->PluginObj())->CntDown->Enabled()) << i;
    // Neither event fires when the change is skipped.
    EXPECT_EQ(Before + After, 0);
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains(QStringLiteral("ApplyNextItem skipped: playlist is empty.")));
}

TEST_F(MonitorList, PanicLeavesNoTemporaryItemBehind)
{
    Build(ssClone);
    List->ApplyNextItem();
    TVmMonitorEx* hidden = List->GetExpanded();
    // The hidden expanded monitor's viewport is filled white, so black afterwards shows that panic
    // blackened it.
    FillBitmap(hidden->ViewportBMP, clWhite);
    Before = After = 0;
    // Panic is one change: a single BeforeChange and a single AfterChange for all monitors.
    List->ApplyPanicWallpaper();
    EXPECT_EQ(Before, 1);
    EXPECT_EQ(After, 1);
    // The hidden monitor only blackens its viewport.
    EXPECT_EQ(hidden->ViewportBMP->Image().pixelColor(hidden->Width / 2, hidden->Height / 2), QColor(Qt::black));
    EXPECT_EQ(hidden->PluginObj()->EffectType(), efNone);
    for (int i = 0; i < 3; ++i) {
        // Each real monitor's slideshow was handed the panic picture with the panic flag, yet no
        // monitor or plug-in keeps it as its item afterwards.
        EXPECT_TRUE(Rec().Applied.contains(List->Items(i)->ID() + QStringLiteral("|Panic.png|panic"))) << i;
        EXPECT_EQ(List->Items(i)->Wallpaper(), nullptr) << i;
        EXPECT_EQ(List->Items(i)->PluginObj()->Wallpaper, nullptr) << i;
    }
    EXPECT_EQ(Grid->LastUsedWall(), nullptr);
    for (int i = 0; i < List->RecentStack()->Count(); ++i)
        EXPECT_FALSE(List->RecentStack()->Items(i)->FilePath().endsWith(QStringLiteral("Panic.png")));
    // The panic picture reaches the desktop.
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    // A separate item made for the panic picture, used only to compute what monitor 1 should show.
    std::unique_ptr<TWallpaper> panic =
        TWallpaper::MakeWallpaper(TAppDataCore::AppSysDir() + QStringLiteral("Panic.png"), false);
    ExpectShows(List->Items(1), panic.get());
}

TEST_F(MonitorList, StartUpTakesTheStoredPluginOrFallsBackToTheSlideshow)
{
    Build(ssIndiv);
    // A monitor seen for the first time starts with the slideshow.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(List->Items(i)->PluginObj()->EffectType(), efSlideShow) << i;
    // The hidden expanded monitor runs the null plug-in.
    EXPECT_EQ(List->GetExpanded()->PluginObj()->EffectType(), efNone);
    // The ID names the INI section that holds this monitor's settings.
    const QString id = List->Items(0)->ID();
    List.reset();

    TWallpaper* gif = AddFakeItem(QStringLiteral("anim.gif"), 5);
    // Only the kinds the cases use: the matrix stands for a kind nobody registered.
    ClearPluginClasses();
    RegisterPluginClass<TFittingSlideShow>();
    RegisterPluginClass<TPlgNull>();
    RegisterPluginClass<RecordingPlayer<efAnimGif>>();
    // stored is written as LastPlugin for the monitor; warned tells whether the log must say that
    // the slideshow runs instead.
    struct Case {
        int stored;
        TEffectType want;
        bool warned;
    } cases[] = {
        {0, efSlideShow, true},             // undefined
        {99, efSlideShow, true},            // beyond the last kind
        {int(efMatrix), efSlideShow, true}, // valid, no class registered
        {int(efNone), efNone, false},
        {int(efAnimGif), efAnimGif, false}, // opened with the last item
    };
    for (const Case& c : cases) {
        {
            // The stored plug-in and the last item are written into the monitor's section before
            // each build.
            TIniFileEx ini(id, TAppDataCore::IniFile());
            ini.Write(QStringLiteral("LastPlugin"), c.stored);
            ini.Write(QStringLiteral("LastWallpaperPath"), gif->FilePath());
        }
        AppData->RamLog->Clear();
        Rec().Opened.clear();
        Build(ssIndiv);
        // The lookup is given the ID in lower case and must still find the monitor.
        TVmMonitorEx* m = List->FindMonitorByID(id.toLower());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->PluginObj()->EffectType(), c.want) << c.stored;
        // Whichever plug-in starts, the monitor comes back with the stored item.
        EXPECT_EQ(m->Wallpaper(), gif) << c.stored;
        EXPECT_EQ(AppData->RamLog->GetAsText().contains(QStringLiteral("slideshow runs instead")), c.warned)
            << c.stored;
        if (c.want == efAnimGif) {
            EXPECT_EQ(Rec().Opened, QStringList{QStringLiteral("7|anim.gif")});
        }
        List.reset();
    }
}

TEST_F(MonitorList, SettingsSurviveARestart)
{
    Build(ssIndiv);
    List->ApplyNextItem();
    const int changes = List->TotalWallChanged;
    TVmMonitorEx* m = List->Items(2);
    const QString id = m->ID();
    TWallpaper* shown = m->Wallpaper();
    ASSERT_NE(shown, nullptr);
    // Monitor 2 switches to the null plug-in, which the restart must bring back.
    m->CreatePlugin(efNone, false);
    // Keys of the overlays that this build does not draw yet.
    const QStringList overlayKeys = {QStringLiteral("Calendar.Show"), QStringLiteral("HardwSpecs.Distance"),
                                     QStringLiteral("OverlayText CustomText"), QStringLiteral("Particles.Kind")};
    {
        // Written straight into the monitor's section; they must still be there after the list has
        // saved that section on its destruction.
        TIniFileEx ini(id, TAppDataCore::IniFile());
        for (const QString& k : overlayKeys)
            ini.Write(k, k + QStringLiteral(" value"));
    }
    // Expand is set just before the list is destroyed, so it is the stored style at the next
    // start.
    List->SetSpanStyle(ssExpand);
    List.reset();

    // A new list reads the counter and the style in its constructor, before any monitor exists.
    List = std::make_unique<TMonitorsEx>();
    EXPECT_EQ(List->TotalWallChanged, changes);
    EXPECT_EQ(List->SpanStyle(), ssExpand);
    List->SetPlaylist(Grid.get());
    // Individual again, so monitor 2 is visible and gets its stored item and plug-in back.
    List->SetSpanStyle(ssIndiv);
    List->CreateMonitors(&Panel);
    for (int i = 0; i < List->Count(); ++i)
        List->Items(i)->Initialize(false);
    m = List->FindMonitorByID(id);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->MonitorIsKnown());
    EXPECT_EQ(m->Wallpaper(), shown);
    EXPECT_EQ(m->PluginObj()->EffectType(), efNone);
    List.reset();
    // The INI file is read after the list is destroyed, so the checks see what the list left in
    // the file.
    TIniFileEx ini(id, TAppDataCore::IniFile());
    for (const QString& k : overlayKeys)
        EXPECT_EQ(ini.Read(k, QString()), k + QStringLiteral(" value")) << k.toStdString();
    EXPECT_EQ(ini.Read(QStringLiteral("LastWallpaperPath"), QString()), shown->FilePath());
}

TEST_F(MonitorList, LateAIResultsReachOnlyTheLiveMonitorWithThatID)
{
    Build(ssClone);
    // The list takes ownership of the engine; ai keeps a raw pointer to inspect it while the list
    // holds it.
    auto engine = std::make_unique<RecordingAIEngine>();
    RecordingAIEngine* ai = engine.get();
    List->SetAIEngine(std::move(engine));
    List->ApplyNextItem();
    // One job per real monitor in clone; the second one asks for monitor 1's size, 1920x1440.
    ASSERT_EQ(ai->Jobs.size(), 3);
    EXPECT_EQ(ai->Asked[1], List->Items(1)->ID() + QStringLiteral(" 1920x1440"));

    // The display is rebuilt before the results come.
    List->CreateMonitors(&Panel);
    for (int i = 0; i < List->Count(); ++i)
        List->Items(i)->Initialize(false);
    // Each job resolves its ID against the rebuilt list: the bitmap must be the live monitor's
    // viewport and the still path must be the item it shows now; the viewport is painted red
    // before the callback applies it.
    for (const auto& job : ai->Jobs) {
        TBitmap* bmp = job.Resolver(job.ID).Bitmap;
        TVmMonitorEx* live = List->FindMonitorByID(job.ID);
        ASSERT_NE(live, nullptr);
        ASSERT_EQ(bmp, live->ViewportBMP);
        EXPECT_EQ(job.Resolver(job.ID).StillPath, live->Wallpaper()->FilePath()) << "the still it shows now";
        FillBitmap(bmp, clRed);
        job.Replace();
    }
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    // After the hand-over, the pixel 50 in from each monitor's left edge and 50 down must be red
    // on the window.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(X.Grab(List->DrawingForm()->Handle(), QRect(List->Items(i)->sLeft + 50, 50, 1, 1)).pixel(0, 0),
                  0xFFFF0000u)
            << i;

    // A monitor that is gone gets nothing.
    const RecordingAIEngine::Job gone = ai->Jobs[2];
    // Deleting the third monitor and building again leaves the saved job pointing at an ID that no
    // monitor has.
    ASSERT_EQ(TestXServer::Shared().DeleteMonitor(QStringLiteral("VelC")), QString());
    ASSERT_TRUE(WaitUntil([] {
        RefreshScreen();
        return CurrentScreen().Monitors.size() == 2;
    }));
    List->CreateMonitors(&Panel);
    // The resolver finds no bitmap for it, and the callback then runs with nothing to change.
    EXPECT_EQ(gone.Resolver(gone.ID).Bitmap, nullptr);
    gone.Replace();  // nothing to act on
    EXPECT_EQ(List->RealMonCount(), 2);
}

TEST_F(MonitorList, BatchProcessingFollowsTheEngineSettings)
{
    Build(ssClone);
    auto engine = std::make_unique<RecordingAIEngine>();
    RecordingAIEngine* ai = engine.get();
    List->SetAIEngine(std::move(engine));
    AddFakeItem(QStringLiteral("anim.gif"), 6);
    struct Case {
        bool enabled;
        TAIProcessMode mode;
        int stops;
        int sizes;
    } cases[] = {
        {false, pmBackground, 1, 0},
        {true, pmOnDemand, 2, 0},
        {true, pmBackground, 2, 3},
    };
    // Each row sets fresh settings and fires OnSettingsChanged; Stops adds up across rows:
    // disabled stops (1), on demand stops again (2), and background starts a batch with three
    // monitor sizes and no further stop.
    for (const Case& c : cases) {
        ai->S = RAISettings();
        ai->S.Enabled = c.enabled;
        ai->S.ProcessingMode = c.mode;
        ai->OnSettingsChanged();
        EXPECT_EQ(ai->Stops, c.stops) << c.enabled << c.mode;
        EXPECT_EQ(ai->BatchSizes.size(), c.sizes) << c.enabled << c.mode;
    }
    // The sizes come in monitor order, so the second is 1920x1440.
    EXPECT_EQ(ai->BatchSizes[1], (TAIMonitorSize{1920, 1440}));
    // The animated item is left out.
    EXPECT_EQ(ai->BatchPaths, (QStringList{Item(0)->FilePath(), Item(1)->FilePath(), Item(2)->FilePath()}));
}

TEST_F(MonitorList, DisplayChangesSignalARebuild)
{
    Build(ssClone);
    int signalled = 0;
    // Counts DisplaysChanged emissions; after the signal the test builds the monitors again, as a
    // listener would.
    QObject::connect(List.get(), &TMonitors::DisplaysChanged, [&] { ++signalled; });
    ASSERT_EQ(TestXServer::Shared().DeleteMonitor(QStringLiteral("VelB")), QString());
    ASSERT_TRUE(WaitUntil([&] { return signalled > 0; }, kEventLimitMs));
    List->CreateMonitors(&Panel);
    ASSERT_EQ(List->RealMonCount(), 2);
    // The shifted coordinates come from the new layout.
    EXPECT_EQ(List->Items(1)->ViewPortRect(), CurrentScreen().Monitors[1].BoundsRect);
}

TEST_F(MonitorList, RemovedItemsLeaveMonitorsAndTheStack)
{
    Build(ssClone);
    List->ApplyNextItem();
    TWallpaper* shown = List->Items(0)->Wallpaper();
    ASSERT_NE(shown, nullptr);
    ASSERT_GT(List->RecentStack()->Count(), 0);
    // Deleting the item from the playlist must clear it from every monitor, from every plug-in and
    // from the recent stack, which held only that item in clone.
    Grid->Wallpapers()->DeleteItem(shown, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(List->Items(i)->Wallpaper(), nullptr) << i;
        EXPECT_EQ(List->Items(i)->PluginObj()->Wallpaper, nullptr) << i;
    }
    EXPECT_EQ(List->RecentStack()->Count(), 0);
}

TEST_F(MonitorList, IdentifyFramesEachVisibleMonitorInItsColour)
{
    Build(ssClone);
    // Each visible monitor is framed in its identify colour; a pixel 20 in from the left edge and
    // a third of the way down must show it.
    List->IdentifyMonitors();
    for (int i = 0; i < 3; ++i) {
        TVmMonitorEx* m = List->Items(i);
        // ColorToPixel gives the pixel value, and the alpha byte is added because grabbed pixels
        // are opaque.
        const QRgb want = ColorToPixel(IdentifyColor(i)) | 0xFF000000u;
        EXPECT_EQ(X.Grab(List->DrawingForm()->Handle(), QRect(m->sLeft + 20, m->sTop + m->Height / 3, 1, 1)).pixel(0, 0),
                  want)
            << i;
    }
    // The colour table: six distinct colours, then white for the seventh index onward.
    const TColor colors[] = {clBlue, clGreen, clRed, clYellow, 0xF255FF, 0x00DDDD, clWhite, clWhite, clWhite};
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(IdentifyColor(n), colors[n]) << n;
}

TEST_F(MonitorList, PersistToDesktopWritesTheComposedPictureWithoutACopyOfIt)
{
    Build(ssIndiv);
    ASSERT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    const QString file = TMonitorsEx::TranscodedWallpaper();
    EXPECT_TRUE(file.endsWith(QStringLiteral("/VeloraWallpaper.bmp")));
    // Size of the composed picture in RGB32: 5760 x 1440 x 4 = 33,177,600 bytes; one eighth of it,
    // 4,147,200 bytes, bounds the largest single allocation allowed.
    const qint64 pictureBytes = qint64(5760) * 1440 * 4;
    struct Case {
        const char* What;
        std::function<void()> Prepare;
        bool FromWindow;  // the window shows the composed still
    };
    // Both ways of getting the desktop picture: taken from the window, or composed apart after a
    // drawing made the window differ from the still.
    const Case cases[] = {
        // The root and the file take the window's picture.
        {"the window shows the still", [] {}, true},
        // Something else on the window: composed straight into the root's picture.
        {"a drawing on the window",
         [&] {
             DrawOnTheWindow();
             HandedOver();
         },
         false},
    };
    for (const Case& c : cases) {
        // Prepare runs first, so LastStillFromWindow shows the row's state before the picture is
        // composed.
        c.Prepare();
        EXPECT_EQ(List->LastStillFromWindow(), c.FromWindow) << c.What;
        const QImage composed = List->ComposeDesktopPicture();
        QFile::remove(file);
        size_t largest = 0;
        {
            // AllocWatch records the largest single allocation made while PersistToDesktop runs.
            AllocWatch watch;
            List->PersistToDesktop();
            largest = watch.Largest();
        }
        // Neither a composed copy nor the encoded file is held in memory.
        EXPECT_LT(qint64(largest), pictureBytes / 8) << c.What;
        // The file holds the composed picture's BMP, byte for byte.
        QByteArray want;
        QBuffer buffer(&want);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        // The expected bytes are what QImage writes as BMP for the composed picture.
        ASSERT_TRUE(composed.save(&buffer, "BMP"));
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << c.What;
        const QByteArray got = saved.readAll();
        EXPECT_EQ(got.size(), want.size()) << c.What;
        EXPECT_TRUE(got == want) << c.What << ": the file differs from the composed picture's BMP";
        EXPECT_EQ(QImage::fromData(got).size(), QSize(5760, 1440)) << c.What;
        for (int i = 0; i < 3; ++i) {
            TVmMonitorEx* m = List->Items(i);
            EXPECT_LT(MeanDiff(composed.copy(m->ViewPortRect()), Fitted(m->Wallpaper(), m->Width, m->Height)), 1.0)
                << c.What << ", " << i;
        }
        // The root pixmap must equal the composed picture exactly.
        EXPECT_EQ(MeanDiff(X.Grab(X.RootPixmap(), QRect(0, 0, 5760, 1440)), composed), 0.0) << c.What;
    }
}

TEST_F(MonitorList, TheRootShowsTheComposedStillFromTheWindowOrComposedAfterALayoutChange)
{
    // The root pixmap against the composed still, colour for colour.
    const auto rootIsComposed = [&](const char* When) {
        // Grabs the whole screen from the root pixmap and expects no difference at all from a
        // freshly composed picture.
        const QImage root = X.Grab(X.RootPixmap(), QRect(QPoint(0, 0), TestXServer::ScreenSize()));
        EXPECT_EQ(MeanDiff(root, List->ComposeDesktopPicture()), 0.0) << When;
    };
    Build(ssIndiv);
    ASSERT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    EXPECT_TRUE(List->LastStillFromWindow()) << "the window shows the still: its picture is handed on";
    rootIsComposed("from the window");

    // Something else on the window: the still is composed apart.
    DrawOnTheWindow();
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    EXPECT_FALSE(List->LastStillFromWindow());
    rootIsComposed("with a drawing on the window");

    // Two monitors of one size where three were: the window keeps the old
    // pictures beyond them, the root must not.
    struct RemoveAdded {
        ~RemoveAdded() { TestXServer::Shared().DeleteMonitor(QStringLiteral("VelD")); }
    } removeAdded;
    // The three monitors become two of 1920x1080, the second at x = 1920, so the screen ends at x
    // = 3840; RemoveAdded deletes the added one when the test ends.
    ASSERT_EQ(TestXServer::Shared().DeleteMonitor(QStringLiteral("VelB")), QString());
    ASSERT_EQ(TestXServer::Shared().DeleteMonitor(QStringLiteral("VelC")), QString());
    ASSERT_EQ(TestXServer::Shared().AddMonitor({QStringLiteral("VelD"), QRect(1920, 0, 1920, 1080)}), QString());
    ASSERT_TRUE(WaitUntil([&] {
        RefreshScreen();
        return CurrentScreen().Monitors.size() == 2;
    }));
    List->CreateMonitors(&Panel);
    ASSERT_EQ(List->RealMonCount(), 2);
    // Before their first picture both show one logo picture, shared until
    // one of them draws.
    TBitmap* a = List->Items(0)->ViewportBMP;
    TBitmap* b = List->Items(1)->ViewportBMP;
    ASSERT_EQ(a->Image().size(), QSize(1920, 1080));
    EXPECT_EQ(a->Image().constBits(), b->Image().constBits());
    const QImage logo = a->Image().copy();
    // The logo is black at its corner, and a 200x80 block near the middle differs from an empty
    // image.
    EXPECT_EQ(logo.pixel(0, 0), 0xFF000000u);
    EXPECT_NE(logo.copy(860, 500, 200, 80), QImage(200, 80, logo.format())) << "the logo text is there";
    // The centre of b, (960,540), must turn pure blue while a stays identical to the copy taken
    // before.
    b->Canvas().Brush.Color = clBlue;
    b->Canvas().Brush.Style = bsSolid;
    b->Canvas().FillRect(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(a->Image(), logo);
    EXPECT_EQ(b->Image().pixel(960, 540), 0xFF0000FFu);

    for (int i = 0; i < List->Count(); ++i)
        List->Items(i)->Initialize(false);
    // The monitors are initialized and get their first items on the new layout.
    ASSERT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    EXPECT_FALSE(List->LastStillFromWindow()) << "the window still shows the third monitor's picture";
    rootIsComposed("after the layout change");
    // x = 4000 lies past 2 x 1920 = 3840, outside both monitors, so the root must stay black
    // there.
    EXPECT_EQ(X.Grab(X.RootPixmap(), QRect(4000, 100, 1, 1)).pixel(0, 0), 0xFF000000u);
}

TEST_F(MonitorList, SlideshowHandsTheStillOverWhenItsTransitionEnds)
{
    RegisterPluginClass<TPlgSlideshow>();  // the real one, in place of the fitting stand-in
    Build(ssIndiv);
    TVmMonitorEx* m = List->Items(0);
    auto* show = dynamic_cast<TPlgSlideshow*>(m->Plugin());
    ASSERT_NE(show, nullptr);
    // A cross-fade is chosen so that a transition is still running when ApplyWallpaper returns,
    // which the next check relies on.
    show->Parameters.SlideDir = sdCrossfade;
    show->Parameters.SlideSpeed = 100;
    bool final = false;
    show->OnPictureFinal = [&] { final = true; };
    ASSERT_TRUE(m->ApplyWallpaper(Item(1), false));
    EXPECT_TRUE(show->PictureInProgress()) << "the change returned while the cross-fade plays";
    EXPECT_EQ(m->Wallpaper(), Item(1));
    // The item enters the recent stack when it is applied, not when the transition ends.
    EXPECT_EQ(List->RecentStack()->Count(), 1);
    // OnPictureFinal fires when the cross-fade ends; only then is the still handed on and
    // compared.
    ASSERT_TRUE(WaitUntil([&] { return final; }, kEventLimitMs));
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    ExpectShows(m, Item(1));
}

TEST_F(MonitorList, PluginRulesOfVisibleAndHiddenMonitors)
{
    Build(ssClone);
    TVmMonitorEx* hidden = List->GetExpanded();
    TVmMonitorEx* shown = List->Items(0);
    // Only the slideshow and the null plug-in: the matrix stands for a kind nobody registered.
    ClearPluginClasses();
    RegisterPluginClass<TFittingSlideShow>();
    RegisterPluginClass<TPlgNull>();
    // The expected text of the error a hidden monitor raises for any plug-in but the null one.
    const QString hiddenOnly = QStringLiteral(
        "Hidden monitor can only have efNone plugin. This monitor is hidden because we are in Expanded mode "
        "(physical monitor) or Clone/Individual mode (expanded monitor).");
    // Each row runs one call and compares the message ErrorOf reports, or its text for no error,
    // with the expected one.
    struct Case {
        const char* what;
        std::function<void()> op;
        QString error;
    } cases[] = {
        {"hidden: only the null plug-in", [&] { hidden->CreatePlugin(efSlideShow, false); }, hiddenOnly},
        {"hidden: the null plug-in", [&] { hidden->CreatePlugin(efNone, false); }, QStringLiteral("<no exception>")},
        {"hidden: no item", [&] { hidden->ApplyWallpaper(Item(0), false); },
         QStringLiteral("TVMMonitorEx: Cannot apply wallpaper to invisible monitor!")},
        {"visible: undefined kind", [&] { shown->CreatePlugin(efUnknown, false); },
         QStringLiteral("Undefined plugin for monitor \r\n") + shown->AsText()},
        {"visible: a kind nobody registered", [&] { shown->CreatePlugin(efMatrix, false); },
         QStringLiteral("PluginTypeToClass - No plug-in class registered for effect type 5")},
        {"visible: nil item", [&] { shown->ApplyWallpaper(nullptr, false); },
         QStringLiteral("NIL wallpaper in ApplyWallpaperToMonitor_No")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.op), c.error) << c.what;
    // The refused kind left the slideshow in place.
    EXPECT_EQ(shown->PluginObj()->EffectType(), efSlideShow);

    EXPECT_FALSE(hidden->CanCreatePlugin(efSlideShow));
    EXPECT_TRUE(hidden->CanCreatePlugin(efNone));
    EXPECT_TRUE(shown->CanCreatePlugin(efSlideShow));
    EXPECT_FALSE(shown->CanCreatePlugin(efMatrix));
    // With an empty playlist the slideshow can no longer be created on the shown monitor, while
    // the null plug-in still can.
    Grid->Wallpapers()->Clear();
    EXPECT_FALSE(shown->CanCreatePlugin(efSlideShow));  // needs a playlist
    EXPECT_TRUE(shown->CanCreatePlugin(efNone));
    // Every item, hidden or shown, ends up with the null plug-in.
    List->FreeAllPlaylistPlugins();
    for (int i = 0; i < List->Count(); ++i)
        EXPECT_EQ(List->Items(i)->PluginObj()->EffectType(), efNone) << i;
}

TEST_F(MonitorList, BlankDesktopsClearsEveryMonitor)
{
    Build(ssIndiv);
    List->ApplyNextItem();
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    // Reads the root pixmap 100 pixels in from each monitor's top-left corner.
    auto rootAt = [&](TVmMonitorEx* m) {
        return X.Grab(X.RootPixmap(), QRect(m->sLeft + 100, m->sTop + 100, 1, 1)).pixel(0, 0);
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(rootAt(List->Items(i)), 0xFF000000u) << i;
    // Blanking stops each plug-in and turns each monitor's part of the root black.
    List->BlankDesktops(QStringLiteral("Velora"));
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(List->Items(i)->PluginObj()->Stopped()) << i;
        EXPECT_EQ(rootAt(List->Items(i)), 0xFF000000u) << i;
    }
}

TEST_F(MonitorList, PhotoPileHandsTheStillOverWhenComplete)
{
    Build(ssIndiv);
    auto engine = std::make_unique<RecordingAIEngine>();
    RecordingAIEngine* ai = engine.get();
    List->SetAIEngine(std::move(engine));
    TVmMonitorEx* m = List->Items(0);
    // A photo pile on monitor 0 with no background, so the pile alone makes the root differ from
    // before.
    m->CreatePlugin(efPhotoPile, false);
    auto* pile = dynamic_cast<TPlgPhotoPile*>(m->Plugin());
    ASSERT_NE(pile, nullptr);
    pile->Parameters.BackgroundType = btNone;
    bool complete = false;
    pile->OnPileComplete = [&] { complete = true; };
    // The root is grabbed before the change, once the plug-in switch has been handed over.
    HandedOver();
    const QImage rootBefore = X.Grab(X.RootPixmap(), m->ViewPortRect());
    ASSERT_TRUE(m->ApplyWallpaper(Item(1), false));
    // The change returns while the pile grows: one animation runs on the form and the AI engine
    // gets no border-fill request.
    EXPECT_TRUE(pile->Growing()) << "the change returned while the pile grows";
    EXPECT_EQ(List->DrawingForm()->AnimationsRunning(), 1);
    EXPECT_TRUE(ai->Asked.isEmpty()) << "no border fill over a pile";
    Pump(50);
    // If the pile has not completed after 50 ms, no still may be pending yet and the root must be
    // unchanged.
    if (!complete) {
        EXPECT_FALSE(List->StillPending()) << "no still is handed over while the pile grows";
        EXPECT_TRUE(X.Grab(X.RootPixmap(), m->ViewPortRect()) == rootBefore);
    }
    ASSERT_TRUE(WaitUntil([&] { return complete; }, kEventLimitMs));
    EXPECT_EQ(pile->Count, 30) << "3 items fill the 30 cells of 1920x1080";
    EXPECT_EQ(List->DrawingForm()->AnimationsRunning(), 0);
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    const QImage onWindow = X.Grab(List->DrawingForm()->Handle(), m->ViewPortRect());
    // Once handed over, the root matches the window almost exactly and differs from what it showed
    // before.
    EXPECT_LT(MeanDiff(X.Grab(X.RootPixmap(), m->ViewPortRect()), onWindow), 0.01) << "the root shows the pile";
    EXPECT_GT(MeanDiff(onWindow, rootBefore), 1.0);
}

TEST_F(MonitorList, TheEffectChangeLineNamesTheEffectOnce)
{
    Build(ssClone);
    // Each step switches monitor 1's effect and checks the log line; the second step names the
    // previous effect, so the article of The Matrix must not be doubled.
    struct Step {
        TEffectType Effect;
        const char* Line;
    } steps[] = {
        {efMatrix, " changes its effect to The Matrix (was the "},  // an effect whose name has its article
        {efSlideShow, " changes its effect to the Slideshow (was The Matrix)."},
    };
    for (const Step& s : steps) {
        // The log is cleared so that only this switch's lines are searched.
        AppData->RamLog->Clear();
        List->Items(1)->CreatePlugin(s.Effect, false);
        const QString log = AppData->RamLog->GetAsText();
        EXPECT_TRUE(log.contains(QString::fromUtf8(s.Line))) << s.Line << "\n" << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("the The"), Qt::CaseInsensitive)) << log.toStdString();
    }
}
