// The photo-pile plug-in on the desktop window of the test X server (first
// monitor, 1920x1080), read back by a second X client: the exact grid, the
// turned photos, the pile rules, the asynchronous build of an expiry, the
// cancelling of a growing pile, and the "Photo Pile" dialog with the
// scripted dialog service.
#include "Platform/DesktopWindow.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Spin.h"
#include "pluginPhotoPile.h"
#include "pluginPhotoPileEditor.h"
#include "support/AlphaPictures.h"
#include "support/DecodeReserves.h"
#include "support/RecordingDialogs.h"
#include "support/TestFiles.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

constexpr QRgb kCleared = 0xFF203040;  // the test monitor's cleared viewport
// The frame probes read it back as 0xFFFFFF00.
constexpr TColor kFrame = 0x00FFFF;    // yellow
// Seven photo colours; tests index them modulo the number of items.
const QRgb kPhotoColors[] = {0xFFC00000, 0xFF00A000, 0xFF0000B0, 0xFF808000, 0xFF008080, 0xFF800080, 0xFF404040};

// The test monitor with the pile's side of the wallpaper state.
class PileMonitor : public TestMonitor, public IPhotoPileMonitor {
public:
    using TestMonitor::TestMonitor;
    // The playlist cursor lives in Cursor, so tests set it before a build and read it afterwards.
    int PlaylistCursor() override { return Cursor; }
    void SetPlaylistCursor(int Index) override { Cursor = Index; }
    void ClearViewport() override
    {
        // The cleared viewport gets a recognisable colour, and each call is counted in Clears.
        ViewportBMP->Image().fill(kCleared);
        ++Clears;
    }
    // Counted only; the tests check that a finished pile asks for overlays once.
    void DrawOverlays() override { ++Overlays; }
    // Particles are switched off for the pile: the monitor reports none configured or active, and
    // the start and stop calls do nothing.
    bool ParticlesConfigured() override { return false; }
    bool ParticlesActive() override { return false; }
    void StopParticles() override {}
    void StartParticles() override {}
    // Counts each still; with HandOver set it also passes the viewport to the desktop, which the
    // expiry test needs to watch the root pixmap.
    void StillShown() override
    {
        ++Stills;
        if (HandOver)
            DrawingForm()->HandStillToDesktop();
    }

    // Counters that the pile's calls advance and that tests compare before and after a build.
    int Cursor = 0;
    int Clears = 0;
    int Overlays = 0;
    int Stills = 0;
    bool HandOver = false;
};

class PhotoPile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets up the test application data and ends its initialisation before any monitor is
        // built.
        TestAppData();
        TAppDataCore::EndInitialization();
        // Downloads go into the temporary folder.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        // The screen is refreshed before CurrentScreen is read.
        RefreshScreen();
        Form = std::make_unique<TDrawingForm>();
        ASSERT_TRUE(Form->HandleAllocated());
        Form->Window()->Restack();
        const TScreenInfo& s = CurrentScreen();
        ASSERT_GE(s.Monitors.size(), 1);
        // A monitor on the first screen monitor, drawing through Form.
        Mon = std::make_unique<PileMonitor>(&s.Monitors[0], Form.get(), &Panel);
        // A section stored by an earlier test would change the plug-in's parameters, so it is
        // forgotten.
        Mon->ForgetSection();
        Playlist = std::make_unique<TWallpaperList>();
        // The monitor reaches the fixture-owned playlist through List; every teardown path clears
        // List before the playlist is destroyed.
        Mon->List = Playlist.get();
        RecordingDialogs::Instance().Clear();
    }
    void TearDown() override
    {
        // The plug-in goes first, as it refers to the monitor and the playlist.
        Plug.reset();
        Mon->List = nullptr;
        Playlist.reset();
    }

    // A 590 x 332 picture of one colour: its thumbnail is 295 x 166.
    TWallpaper* AddPhoto(QRgb Color, const char* Ext = "png")
    {
        // The file name comes from the playlist count, so each photo gets a new file, e.g. the
        // third is photo2.png.
        const QString path = Dir.filePath(QStringLiteral("photo%1.%2").arg(Playlist->Count()).arg(QLatin1String(Ext)));
        QImage img(590, 332, QImage::Format_RGB32);
        img.fill(Color);
        EXPECT_TRUE(img.save(path));
        return Playlist->Items(Playlist->Add(TWallpaper::MakeWallpaper(path, false)));
    }
    TWallpaper* AddFile(const QString& Name, const QByteArray& Bytes, bool Write = true)
    {
        const QString path = Dir.filePath(Name);
        // With Write false, the playlist gets an entry for a file that does not exist.
        if (Write)
            WriteTestFile(path, Bytes);
        return Playlist->Items(Playlist->Add(TWallpaper::MakeWallpaper(path, false)));
    }
    void MakePlugin()
    {
        // Photo width 295 with spacing 6 gives 301 px columns. With both random spreads at 0,
        // every photo lands on the exact grid.
        Plug = std::make_unique<TPlgPhotoPile>(Mon.get(), false, &Power);
        Mon->Plug = Plug.get();
        Plug->Parameters.BackgroundType = btNone;
        Plug->Parameters.PhotoWidth = 295;
        Plug->Parameters.PhotoSpacing = 6;
        Plug->Parameters.SpacingRand = 0;
        Plug->Parameters.RotationRnd = 0;
        Plug->Parameters.FrameSize = 6;
        Plug->Parameters.FrameColor = kFrame;
        // Each finished pile increments Completes and each placed photo is recorded, in order.
        Plug->OnPileComplete = [this] { ++Completes; };
        Plug->OnPhotoPlaced = [this](int Cell, const QRect& Where) { Placed.append({Cell, Where}); };
    }
    // An empty playlist in place of the one there, without the plug-in.
    void NewPlaylist()
    {
        // The plug-in is destroyed before the old playlist it refers to, and List is null in
        // between.
        Plug.reset();
        Mon->List = nullptr;
        Playlist.reset();
        Playlist = std::make_unique<TWallpaperList>();
        Mon->List = Playlist.get();
    }
    // Completes accumulates, so Done counts piles from the last reset of Completes.
    bool WaitComplete(int Done = 1) { return WaitUntil([&] { return Completes >= Done; }, kEventLimitMs); }
    QImage OnWindow()
    {
        XClient x;
        // A fresh X client reads the monitor's viewport from the window, converted to RGB32 to
        // compare with Viewport().
        return x.Grab(Form->Handle(), Mon->ViewPortRect()).convertToFormat(QImage::Format_RGB32);
    }
    QImage Viewport() { return Mon->ViewportBMP->Image().convertToFormat(QImage::Format_RGB32); }

    struct RPlaced {
        int Cell;
        QRect Where;
    };
    QTemporaryDir Dir;
    QWidget Panel;
    std::unique_ptr<TDrawingForm> Form;
    std::unique_ptr<PileMonitor> Mon;
    std::unique_ptr<TWallpaperList> Playlist;
    TPowerSettings Power;
    std::unique_ptr<TPlgPhotoPile> Plug;
    int Completes = 0;
    QList<RPlaced> Placed;
};

void KeepScreenshot(const QImage& Img, const QString& Name)
{
    if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty())
        Img.save(QDir(dir).filePath(Name));
}

}  // namespace

TEST_F(PhotoPile, WithoutRandomnessEveryPhotoLiesOnTheExactGridInItsFrame)
{
    for (int i = 0; i < 3; ++i)
        AddPhoto(kPhotoColors[i]);
    MakePlugin();
    // With the cursor on item 1 of 3, cell c shows item (1 + c) % 3.
    Mon->Cursor = 1;
    ASSERT_TRUE(Plug->ApplyWallpaper(nullptr, false, false));
    ASSERT_TRUE(WaitComplete());
    // 1920 / 301 gives 6 whole columns and 1080 / 181 gives 5 whole rows, so there are 30 cells.
    EXPECT_EQ(Plug->Count, 30);
    ASSERT_EQ(Placed.size(), 30);
    const QImage vp = Viewport();
    // 301 x 181 cells, 6 columns, 5 rows, margins 57 and 87.
    for (int cell = 0; cell < 30; ++cell) {
        // Margins: (1920 - 6 × 301) / 2 = 57 and (1080 - 5 × 181) / 2 = 87 in integer division.
        // Cell 7, for example, sits at column 1, row 1, which is (358, 268).
        const int x0 = 57 + (cell % 6) * 301, y0 = 87 + (cell / 6) * 181;
        const QRgb photo = kPhotoColors[(1 + cell) % 3];
        struct Probe {
            const char* What;
            int Dx, Dy;
            QRgb Want;
        } probes[] = {
            {"the outermost pixel softens into the background", 0, 0, kCleared},
            {"frame, top left", 3, 3, 0xFFFFFF00},
            {"frame, inner edge", 5, 80, 0xFFFFFF00},
            {"frame, bottom right", 291, 162, 0xFFFFFF00},
            {"photo, first pixel inside the frame", 6, 6, photo},
            {"photo, middle", 147, 83, photo},
            {"photo, last pixel inside the frame", 288, 159, photo},
            {"below the photo: the cleared viewport", 147, 170, kCleared},
            {"right of the photo: the spacing", 297, 83, kCleared},
        };
        // The recorded place is the photo's 295 x 166 box at the cell origin; the 6-pixel frame
        // lies inside it. This is why the photo runs from offset 6 to 288 = 295 - 1 - 6.
        EXPECT_EQ(Placed[cell].Where, QRect(x0, y0, 295, 166)) << "cell " << cell;
        for (const Probe& p : probes)
            EXPECT_EQ(vp.pixel(x0 + p.Dx, y0 + p.Dy), p.Want) << "cell " << cell << ": " << p.What;
    }
    EXPECT_EQ(vp.pixel(56, 86), kCleared) << "the margins";
    EXPECT_TRUE(OnWindow() == vp) << "the window holds the pile";
    // One finished pile gives one still and one overlay pass, and no animation remains running.
    EXPECT_EQ(Mon->Stills, 1);
    EXPECT_EQ(Mon->Overlays, 1);
    EXPECT_EQ(Form->AnimationsRunning(), 0);
    KeepScreenshot(vp.scaled(vp.size() / 2), QStringLiteral("photo-pile-grid.png"));
}

// Photos and a background with alpha show the monitor's background colour
// under their transparent pixels, never the colour stored there; a half
// transparent part is shown over it.
TEST_F(PhotoPile, TransparencyShowsTheMonitorsBackgroundColour)
{
    const QRgb under = qRgb(200, 60, 20);
    // The colour that transparent pixels must show, set on the monitor.
    Mon->BkgColor = FromQColor(QColor(under));
    struct Case {
        const char* Why;
        QRgb Stored;
    } cases[] = {
        {"white under alpha 0", qRgb(255, 255, 255)},
        {"black under alpha 0", qRgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        // A new playlist per case, holding only that case's photo.
        NewPlaylist();
        // 590 x 332: a thumbnail of 295 x 166, each of its pixels two by two of the picture.
        const QImage photo = HalfTransparent(QSize(590, 332), c.Stored);
        const QString photoPath = Dir.filePath(QStringLiteral("alpha-photo-%1.png").arg(qRed(c.Stored)));
        ASSERT_TRUE(photo.save(photoPath));
        Playlist->Add(TWallpaper::MakeWallpaper(photoPath, false));
        // 800 x 600 in the middle of the 1920 x 1080 viewport, from (560, 240).
        const QImage bkg = HalfTransparent(QSize(800, 600), c.Stored);
        const QString bkgPath = Dir.filePath(QStringLiteral("alpha-bkg-%1.png").arg(qRed(c.Stored)));
        ASSERT_TRUE(bkg.save(bkgPath));
        MakePlugin();
        // Reset because WaitComplete below counts from zero for each case.
        Completes = 0;
        Plug->Parameters.BackgroundType = btExternal;
        Plug->Parameters.ExternalBkgFile = bkgPath;
        Plug->Parameters.Fuzzyness = 0;
        ASSERT_TRUE(Plug->ApplyWallpaper(nullptr, false, false));
        ASSERT_TRUE(WaitComplete());
        const QImage vp = Viewport();
        const QImage photoShown = ShownOver(photo, under), bkgShown = ShownOver(bkg, under);
        // Cell 7: column 1, row 1; its photo inside the 6-pixel frame.
        const int x0 = 57 + 301, y0 = 87 + 181;
        struct Probe {
            const char* What;
            QPoint At;
            QRgb Want;
        } probes[] = {
            {"photo, transparent half", {x0 + 70, y0 + 83}, under},
            {"photo, half transparent quarter", {x0 + 220, y0 + 40}, photoShown.pixel(440, 80)},
            {"photo, opaque quarter", {x0 + 220, y0 + 130}, photoShown.pixel(440, 260)},
            {"background, transparent half, in the spacing", {57 + 2 * 301 + 298, 87 + 181 + 170}, under},
            {"background, half transparent quarter, in the spacing", {57 + 3 * 301 + 298, 87 + 181 + 170},
             bkgShown.pixel(57 + 3 * 301 + 298 - 560, 87 + 181 + 170 - 240)},
        };
        for (const Probe& p : probes) {
            const QRgb got = vp.pixel(p.At);
            // The largest difference over the three channels; 2 leaves room for rounding in the
            // blend.
            const int off = std::max({std::abs(qRed(got) - qRed(p.Want)), std::abs(qGreen(got) - qGreen(p.Want)),
                                      std::abs(qBlue(got) - qBlue(p.Want))});
            EXPECT_LE(off, 2) << p.What << ": " << std::hex << got << ", not " << p.Want;
        }
    }
}

TEST_F(PhotoPile, WithRotationOnlyTheAngleVaries)
{
    for (int i = 0; i < 3; ++i)
        AddPhoto(kPhotoColors[i]);
    MakePlugin();
    // Angles up to 15 degrees either way.
    Plug->Parameters.RotationRnd = 15;
    ASSERT_TRUE(Plug->ApplyWallpaper(nullptr, false, false));
    ASSERT_TRUE(WaitComplete());
    ASSERT_EQ(Placed.size(), 30);
    const QImage vp = Viewport();
    int turned = 0;
    for (const RPlaced& p : Placed) {
        const int x0 = 57 + (p.Cell % 6) * 301, y0 = 87 + (p.Cell / 6) * 181;
        // A turned photo's box is larger than 295 x 166 but keeps the cell origin.
        EXPECT_EQ(p.Where.topLeft(), QPoint(x0, y0)) << "cell " << p.Cell << ": the turned photo starts on the grid";
        // The centre of each box still shows the photo, item cell % 3 with the cursor at 0.
        EXPECT_EQ(vp.pixel(p.Where.center()), kPhotoColors[p.Cell % 3]) << "cell " << p.Cell;
        if (p.Where.size() != QSize(295, 166))
            ++turned;
    }
    // 30 angles from -15 to 14: all of them 0 has a chance of 1 in 30^30.
    EXPECT_GT(turned, 0);
    KeepScreenshot(vp.scaled(vp.size() / 2), QStringLiteral("photo-pile-turned.png"));
}

TEST_F(PhotoPile, PileRules)
{
    struct Case {
        const char* Why;
        // i, v and m stand for image, video and missing picture file.
        const char* Items;  // i image, v video, m missing picture file
        TBackgroundType Background;
        QString External;   // for btExternal, relative to the test folder
        int Cursor;
        bool Result;
        int Count;
        int CursorAfter;
        // Count is the number of photos placed, Boxes the message boxes shown and Cleared whether
        // ClearViewport ran.
        int Boxes;
        bool Cleared;
    } cases[] = {
        {"a playlist of 3 images fills all 30 cells", "iii", btNone, {}, 0, true, 30, 0, 0, true},
        {"the cursor ends after the last item looked at", "iiiiiii", btNone, {}, 2, true, 30, 4, 0, true},
        {"video items leave their cells empty without a message", "ivi", btNone, {}, 0, true, 20, 0, 0, true},
        {"missing photos are skipped silently", "im", btNone, {}, 0, true, 15, 0, 0, true},
        {"the background item is never placed", "iii", btUnderCursor, {}, 0, true, 20, 0, 0, false},
        {"an external background file", "iii", btExternal, QStringLiteral("bkg.png"), 0, true, 30, 0, 0, false},
        {"a missing background leaves the cleared viewport", "iii", btExternal, QStringLiteral("nothere.png"), 0,
         true, 30, 0, 0, true},
        {"an unreadable background leaves the cleared viewport", "iii", btExternal, QStringLiteral("broken.jpg"), 0,
         true, 30, 0, 0, true},
        {"btExternal with a video: the information box, nothing drawn", "iii", btExternal,
         QStringLiteral("clip.mp4"), 1, false, 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        NewPlaylist();
        RecordingDialogs::Instance().Clear();
        int n = 0;
        for (const char* k = c.Items; *k; ++k, ++n) {
            if (*k == 'i')
                AddPhoto(kPhotoColors[n % 7]);
            else if (*k == 'v')
                AddFile(QStringLiteral("clip%1.mp4").arg(n), "not really a video");
            else
                AddFile(QStringLiteral("gone%1.png").arg(n), {}, false);
        }
        // The three background files are written again for each case.
        QImage bkg(800, 600, QImage::Format_RGB32);
        bkg.fill(0xFF5080A0);
        ASSERT_TRUE(bkg.save(Dir.filePath(QStringLiteral("bkg.png"))));
        WriteTestFile(Dir.filePath(QStringLiteral("broken.jpg")), "no JPEG");
        WriteTestFile(Dir.filePath(QStringLiteral("clip.mp4")), "no video");
        MakePlugin();
        Completes = 0;
        Placed.clear();
        Plug->Parameters.BackgroundType = c.Background;
        Plug->Parameters.ExternalBkgFile = c.External.isEmpty() ? QString() : Dir.filePath(c.External);
        Plug->Parameters.Fuzzyness = 2;
        Mon->Cursor = c.Cursor;
        // A marker fill, so a refused build can be seen to have drawn nothing.
        Mon->ViewportBMP->Image().fill(0xFF010203);
        const int clears = Mon->Clears;
        // The count of decodes on the window thread before the build; the build must not add any.
        const int64_t windowDecodes = WindowThreadDecodes();
        EXPECT_EQ(Plug->ApplyWallpaper(nullptr, false, false), c.Result);
        if (c.Result)
            ASSERT_TRUE(WaitComplete());
        else
            Pump(200);
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "the background and photos are decoded on the pool";
        EXPECT_EQ(Plug->Count, c.Count);
        EXPECT_EQ(Mon->Cursor, c.CursorAfter);
        EXPECT_EQ(RecordingDialogs::Instance().Boxes.size(), c.Boxes);
        if (c.Boxes > 0) {
            EXPECT_EQ(RecordingDialogs::Instance().Last().Text,
                      QStringLiteral("Video files not supported as Photopile background! Please choose a different file."));
        }
        EXPECT_EQ(Mon->Clears > clears, c.Cleared);
        // Pixel (2, 2) lies in the margin, outside every cell, so it shows what is under the pile.
        const QRgb corner = Viewport().pixel(2, 2);
        if (!c.Result)
            EXPECT_EQ(corner, 0xFF010203u) << "nothing drawn";
        else if (c.Cleared)
            EXPECT_EQ(corner, kCleared);
        else if (c.Background == btExternal)
            EXPECT_EQ(corner, 0xFF5080A0u) << "the background's own colour around it";
        else
            EXPECT_EQ(corner, kPhotoColors[0]) << "the item under the cursor as background";
    }
}

TEST_F(PhotoPile, NoBackgroundKeepsTheCountDownRunning)
{
    for (int i = 0; i < 3; ++i)
        AddPhoto(kPhotoColors[i]);
    MakePlugin();
    // Start builds the first pile and enables the count-down.
    EXPECT_TRUE(Plug->Start());
    ASSERT_TRUE(WaitComplete(1));
    EXPECT_TRUE(Plug->CntDown->Enabled());
    // An expiry builds the next pile; the count-down runs on after it.
    Plug->CountDownTimesUp();
    ASSERT_TRUE(WaitComplete(2));
    EXPECT_EQ(Plug->Count, 30);
    EXPECT_TRUE(Plug->CntDown->Enabled()) << "the automatic changes go on";
    EXPECT_EQ(Plug->Status(), asRunning);
    // Stop disables the count-down.
    Plug->Stop();
    EXPECT_FALSE(Plug->CntDown->Enabled());
}

TEST_F(PhotoPile, RefusalsReturnFalseWithoutAssertions)
{
    MakePlugin();
    // Empty playlist: the base gate's warning by every road.
    EXPECT_FALSE(Plug->ApplyWallpaper(nullptr, false, false));
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("The playlist is empty!"));
    EXPECT_FALSE(Plug->ApplyNextItem());
    EXPECT_EQ(RecordingDialogs::Instance().Boxes.size(), 2);
    EXPECT_FALSE(Plug->CntDown->Enabled());
    // A cell below one pixel.
    AddPhoto(kPhotoColors[0]);
    // 32 + (-100) = -68 px per cell, which is refused without starting a build.
    Plug->Parameters.PhotoWidth = 32;
    Plug->Parameters.PhotoSpacing = -100;
    EXPECT_FALSE(Plug->ApplyWallpaper(nullptr, false, false));
    EXPECT_FALSE(Plug->Growing());
    // Pumping gives a wrongly started build the chance to complete; Completes staying 0 shows none
    // did.
    Pump(100);
    EXPECT_EQ(Completes, 0);
}

TEST_F(PhotoPile, AnExpiryBuildsThePileWithoutHoldingTheMainThread)
{
    for (int i = 0; i < 5; ++i)
        AddPhoto(kPhotoColors[i]);
    MakePlugin();
    Plug->Parameters.RotationRnd = 10;
    // Each still shown is passed to the desktop, so the root pixmap follows finished piles.
    Mon->HandOver = true;
    // A known still on the desktop first.
    Mon->ViewportBMP->Image().fill(0xFF102030);
    // A known still, drawn and handed over first, is what the root must keep while the pile grows.
    Form->Draw(Mon->ViewPortRect().left(), Mon->ViewPortRect().top(), *Mon->ViewportBMP);
    ASSERT_TRUE(Form->HandStillToDesktop());
    XClient x;
    // The probe is cell 0's photo box on the screen.
    const QRect probe(Mon->ViewPortRect().topLeft() + QPoint(57, 87), QSize(295, 166));
    const QImage before = x.Grab(x.RootPixmap(), probe);
    QList<bool> rootUnchanged;
    // Each placement also checks that the root pixmap still holds the old still.
    Plug->OnPhotoPlaced = [&](int Cell, const QRect& Where) {
        Placed.append({Cell, Where});
        rootUnchanged.append(x.Grab(x.RootPixmap(), probe) == before);
    };

    DecodeReserves decodes;
    QElapsedTimer t;
    t.start();
    // The expiry only starts the build; the time it took is printed below, not asserted.
    Plug->CountDownTimesUp();
    const qint64 expiryMs = t.elapsed();
    EXPECT_TRUE(Placed.isEmpty()) << "the expiry returned before the first photo was placed";
    EXPECT_TRUE(Plug->Growing());
    // 30 cells over 5 items from cursor 0 end at 30 % 5 = 0.
    EXPECT_EQ(Mon->Cursor, 30 % 5) << "the cursor moved at once";
    EXPECT_EQ(Form->AnimationsRunning(), 1) << "the monitor animates while the pile grows";
    bool queuedRan = false, growingThen = false;
    // Queued after the expiry, this runs on a later pass of the event loop. Seeing Growing true
    // there shows the build yields to the loop.
    QTimer::singleShot(0, [&] {
        queuedRan = true;
        growingThen = Plug->Growing();
    });
    ASSERT_TRUE(WaitComplete());
    std::printf("[ measured ] the expiry returned after %lld ms\n", expiryMs);
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(growingThen) << "a call queued after the expiry ran before the pile completed";
    EXPECT_EQ(Placed.size(), 30);
    EXPECT_GT(DecodeReserves::Elsewhere().load(), 0) << "no decode was seen";
    EXPECT_EQ(DecodeReserves::OnGlobalPool().load(), 0) << "photos decoded on Qt's global pool";
    EXPECT_EQ(rootUnchanged.count(false), 0) << "the root pixmap kept the old still while the pile grew";
    // Only the completed pile reaches the root, and then the root matches the window.
    EXPECT_FALSE(x.Grab(x.RootPixmap(), probe) == before) << "the root pixmap shows the pile once complete";
    EXPECT_TRUE(x.Grab(x.RootPixmap(), Mon->ViewPortRect()).convertToFormat(QImage::Format_RGB32) == OnWindow());
    EXPECT_EQ(Mon->Stills, 1);
    EXPECT_EQ(Form->AnimationsRunning(), 0);
    // Placed in cell order.
    for (int i = 1; i < Placed.size(); ++i)
        EXPECT_LT(Placed[i - 1].Cell, Placed[i].Cell);
}

TEST_F(PhotoPile, ANewBuildOrStopCancelsAGrowingPile)
{
    for (int i = 0; i < 3; ++i)
        AddPhoto(kPhotoColors[i]);
    MakePlugin();
    ASSERT_TRUE(Plug->ApplyWallpaper(nullptr, false, false));
    ASSERT_TRUE(Plug->Growing());
    // Stopping a growing pile ends its animation and shows the photos placed so far as the still.
    Plug->Stop();
    EXPECT_FALSE(Plug->Growing());
    EXPECT_EQ(Form->AnimationsRunning(), 0);
    EXPECT_EQ(Mon->Stills, 1) << "the photos placed so far are the still";
    // Results from the cancelled pile that arrive late are given time here and must change
    // nothing.
    Pump(500);
    EXPECT_TRUE(Placed.isEmpty()) << "late results of the cancelled pile do nothing";
    EXPECT_EQ(Completes, 0);

    ASSERT_TRUE(Plug->ApplyWallpaper(nullptr, false, false));
    // The second build replaces the first while it grows, so only one pile completes.
    ASSERT_TRUE(Plug->ApplyWallpaper(nullptr, false, false));
    EXPECT_EQ(Form->AnimationsRunning(), 1);
    ASSERT_TRUE(WaitComplete());
    Pump(300);
    EXPECT_EQ(Completes, 1) << "only the second pile completed";
    EXPECT_EQ(Placed.size(), 30);
    EXPECT_EQ(Plug->Count, 30);
    EXPECT_EQ(Form->AnimationsRunning(), 0);
}

/* ---- the dialog */

namespace {

TfrmPhotoPile* OpenDialog(TPlgPhotoPile* Plug)
{
    // Reports a failed open in the calling test and returns the dialog, or null.
    TfrmPhotoPile* f = TfrmPhotoPile::ShowEditorModal(Plug, nullptr);
    EXPECT_NE(f, nullptr);
    return f;
}

void Key(QWidget* W, Qt::Key K)
{
    QTest::keyClick(W, K);
}

// A click on a radio button's circle (a click beside its caption misses it).
void Click(QRadioButton* R)
{
    QTest::mouseClick(R, Qt::LeftButton, {}, QPoint(6, R->height() / 2));
}

}  // namespace

TEST_F(PhotoPile, DialogShowsThePathOnlyForAFileFromDisk)
{
    AddPhoto(kPhotoColors[0]);
    MakePlugin();
    QPointer<TfrmPhotoPile> f = OpenDialog(Plug.get());
    struct Case {
        const char* Why;
        // A pointer to the radio member, so each case names the button to click.
        QRadioButton* TfrmPhotoPile::*Radio;
        bool PathShown;
    } cases[] = {
        {"Load image from disk", &TfrmPhotoPile::radFromDisk, true},
        {"None", &TfrmPhotoPile::radNone, false},
        {"Use image under cursor", &TfrmPhotoPile::radUnderCursor, false},
        {"Load image from disk again", &TfrmPhotoPile::radFromDisk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        Click(f->*c.Radio);
        // isVisibleTo(f) asks about visibility relative to the dialog, independent of whether the
        // dialog itself is on screen.
        EXPECT_EQ(f->edtBkgFile->isVisibleTo(f), c.PathShown);
    }
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty()) << "the playlist has an item";
    KeepScreenshot(f->grab().toImage(), QStringLiteral("photo-pile-dialog.png"));
    f->close();
    // The QPointer turns null once the dialog is deleted, so a close deletes it.
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kEventLimitMs));
}

TEST_F(PhotoPile, DialogWarnsOfAnEmptyPlaylist)
{
    MakePlugin();
    QPointer<TfrmPhotoPile> f = OpenDialog(Plug.get());
    // With an empty playlist, picking a background already warns, and Build warns again and builds
    // nothing.
    Click(f->radNone);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("The playlist is empty!"));
    f->btnBuildClick();
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 2);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text,
              QStringLiteral("Cannot build Photo Pile. The playlist is empty! Please drag and drop some file into the "
                             "playlist."));
    EXPECT_FALSE(Plug->Growing());
    f->close();
}

TEST_F(PhotoPile, DialogEnterSavesWithoutClosingEscapeSavesNothing)
{
    AddPhoto(kPhotoColors[0]);
    MakePlugin();
    // Defaults, so the dialog opens with photo size 295, no background and a fuzzy background.
    Plug->Parameters.Reset();
    QPointer<TfrmPhotoPile> f = OpenDialog(Plug.get());
    EXPECT_EQ(f->spnPhotoSize->Value(), 295);
    EXPECT_TRUE(f->radNone->isChecked());
    EXPECT_TRUE(f->chkFuzzy->isChecked());
    // Reads PhotoPileParams.<Key> from the monitor's section, with -5 as the default so that a
    // missing key shows.
    const auto stored = [&](const char* Key, int Default) {
        return Mon->OpenIni()->Read(QStringLiteral("PhotoPileParams.") + QLatin1String(Key), Default);
    };

    f->spnPhotoSize->SetValue(200);
    QTest::mouseClick(f->chkFuzzy, Qt::LeftButton);
    ASSERT_FALSE(f->chkFuzzy->isChecked());
    // Return in the spin box saves the settings and keeps the dialog open.
    Key(f->spnPhotoSize, Qt::Key_Return);
    EXPECT_FALSE(f.isNull()) << "Enter keeps the dialog open";
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(stored("PhotoWidth", -5), 200);
    EXPECT_EQ(stored("Fuzzyness", -5), -1) << "unchecking Fuzzy background stores -1";
    EXPECT_EQ(Plug->Parameters.Fuzzyness, -1);

    f->spnPhotoSize->SetValue(400);
    // Escape closes without saving: the section and the plug-in keep 200.
    Key(f, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kEventLimitMs)) << "Escape closes";
    EXPECT_EQ(stored("PhotoWidth", -5), 200) << "Escape saved nothing";
    EXPECT_EQ(Plug->Parameters.PhotoWidth, 200);
}

TEST_F(PhotoPile, DialogRefusesACellBelowOnePixel)
{
    AddPhoto(kPhotoColors[0]);
    MakePlugin();
    QPointer<TfrmPhotoPile> f = OpenDialog(Plug.get());
    // 32 + (-100) = -68 px per cell, which the OK button refuses.
    f->spnPhotoSize->SetValue(32);
    f->spnSpacing->SetValue(-100);
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.startsWith(
        QStringLiteral("The photo size plus the photo spacing must be at least 1 pixel.")));
    EXPECT_FALSE(f.isNull()) << "the dialog stays open";
    EXPECT_EQ(Plug->Parameters.PhotoSpacing, 6) << "nothing changed";
    EXPECT_FALSE(Mon->MonitorIsKnown()) << "nothing stored";
    // 32 - 31 = 1 px, the smallest cell accepted.
    f->spnSpacing->SetValue(-31);
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kEventLimitMs)) << "OK closes";
    EXPECT_EQ(Plug->Parameters.PhotoSpacing, -31);
    EXPECT_EQ(Mon->OpenIni()->Read(QStringLiteral("PhotoPileParams.PhotoSpacing"), 0), -31);
}

TEST_F(PhotoPile, DialogBuildsANewPile)
{
    for (int i = 0; i < 3; ++i)
        AddPhoto(kPhotoColors[i]);
    MakePlugin();
    QPointer<TfrmPhotoPile> f = OpenDialog(Plug.get());
    EXPECT_TRUE(f->btnBuild->isVisibleTo(f));
    Click(f->radFromDisk);
    // A path to a file that does not exist.
    f->edtBkgFile->SetPath(Dir.filePath(QStringLiteral("none here.jpg")));
    QTest::mouseClick(f->btnBuild, Qt::LeftButton);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text,
              QStringLiteral("Cannot build Photo Pile. The user-defined background file cannot be found! Please "
                             "choose a different background file."));
    EXPECT_FALSE(Plug->Growing());
    Click(f->radNone);
    QTest::mouseClick(f->btnBuild, Qt::LeftButton);
    // No further box: the build with no background is accepted.
    EXPECT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_TRUE(Plug->Growing()) << "the pile builds at once";
    // Build stores the settings, including the chosen background type.
    EXPECT_EQ(Mon->OpenIni()->Read(QStringLiteral("PhotoPileParams.BackgroundType"), -1), int(btNone));
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(Plug->Count, 30);
    f->close();
}
