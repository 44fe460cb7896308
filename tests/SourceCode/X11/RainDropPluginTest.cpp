// The rain-drop effect as a plug-in over the real monitor model, the test
// INI file and the desktop window of the test X server: started from the
// registry on its item, the picture centred in the viewport and nothing
// drawn beside it; a new still picture swapped in without a restart; tiny,
// damaged and oversized pictures; a document's settings and mask; drops at
// the pointer; the dialog's intervals and saving on close; a load waiting
// for the decode budget while the window thread goes on.
#include "Animations/EffectClasses.h"
#include "Animations/Scenes/RainDropParamEditorForm.h"
#include "Animations/Scenes/pluginRainDrop.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Pointer.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/TestPictures.h"
#include "support/WaitUntil.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QSlider>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

constexpr QRgb kFill = 0xFF123456;

struct TFixedPointer : IPointerService {
    QPoint At;
    bool CursorPos(QPoint& Pos) override
    {
        Pos = At;
        return true;
    }
};

QImage Ramp(int W, int H)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.setPixel(x, y, qRgb(40 + x % 200, 40 + y % 200, 90));
    return img;
}

// The picture Start or ChangeBackground asked for is there (or refused).
bool Loaded(const TPlgRainDrop& P)
{
    return WaitUntil([&] { return !P.Loading(); }, 60000);
}

class RainDropPlugin : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        ASSERT_TRUE(Dir.isValid());
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        // Items are made in the context of a list.
        Playlist = std::make_unique<TWallpaperList>();
        Form->Window()->Restack();
        RegisterEffectClasses();
        for (auto& m : Mon) m->ForgetSection();
        RecordingDialogs::Instance().Clear();
    }
    void TearDown() override
    {
        for (auto& m : Mon) m->ForgetSection();
    }
    QString Png(const char* Name, const QImage& Img)
    {
        const QString path = Dir.filePath(QString::fromUtf8(Name));
        EXPECT_TRUE(Img.save(path, "PNG")) << Name;
        return path;
    }
    // A document of W x H with its settings and the mask's set cells.
    QString Doc(const char* Name, int W, int H, const RRaindropParams& P, const QList<QPoint>& Cells)
    {
        TRainShelter doc;
        doc.OrigImage = new TBitmap(Ramp(W, H));
        doc.Params = P;
        TBitmap mask(W, H);
        mask.Image().fill(Qt::white);
        for (const QPoint& c : Cells) mask.Image().setPixel(c, qRgb(255, 0, 255));
        const QString path = Dir.filePath(QString::fromUtf8(Name));
        doc.SaveToFile(path, &mask);
        return path;
    }
    std::unique_ptr<TPlgRainDrop> Create(int Monitor, const QString& File)
    {
        TPluginBase* p = PluginTypeToClass(efRainDrop)->Create(Mon[Monitor].get());
        auto* rain = dynamic_cast<TPlgRainDrop*>(p);
        if (!rain) delete p;
        Item = TWallpaper::MakeWallpaper(File, false);
        if (rain) rain->Wallpaper = Item.get();
        return std::unique_ptr<TPlgRainDrop>(rain);
    }
    // Two frames of 1600 x 1400: the first frame's decode holds two
    // canvases' worth (18 MB), above the uncounted size; with grain enough
    // that the file's bytes justify the canvas. Empty when it was not
    // written.
    QString GrainyAnimatedWebP()
    {
        std::mt19937 rng(7);
        QList<QImage> frames;
        for (int i = 0; i < 2; ++i) {
            QImage f = Ramp(1600, 1400);
            for (int y = 0; y < f.height(); ++y)
                for (int x = 0; x < f.width(); ++x) f.setPixel(x, y, f.pixel(x, y) ^ (rng() & 3u));
            frames.append(f);
        }
        const QString webp = Dir.filePath(QStringLiteral("moving.webp"));
        return PictureFiles::WriteFile(webp, PictureFiles::WebPAnimated(frames, 100)) ? webp : QString();
    }
    void FillWindow()
    {
        Form->Window()->Image().fill(kFill);
        Form->Window()->UpdateAll();
    }
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperList> Playlist;
    std::unique_ptr<TWallpaper> Item;
};

}  // namespace

TEST_F(RainDropPlugin, StartsOnItsItemCentredInTheViewportAndStops)
{
    const QString pic = Png("lake.png", Ramp(800, 600));
    std::unique_ptr<TPlgRainDrop> p = Create(1, pic);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name(), QStringLiteral("RainDrop"));
    EXPECT_FALSE(PluginTypeToClass(efRainDrop)->NeedsPlaylist);
    EXPECT_EQ(p->FrameTimer->interval(), 1000 / 24);
    FillWindow();
    const int previews = Mon[1]->Previews;
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(Loaded(*p));
    EXPECT_EQ(Mon[1]->Previews, previews + 1);
    EXPECT_TRUE(p->FrameTimer->isActive());
    EXPECT_TRUE(p->DropTimer->isActive());
    EXPECT_FALSE(p->MouseDropTimer->isActive()) << "mouse drops are off by default";
    const QRect vp = Mon[1]->ViewPortRect();
    const QRect picRect(vp.left() + (vp.width() - 800) / 2, vp.top() + (vp.height() - 600) / 2, 800, 600);
    EXPECT_EQ(QPoint(p->DrawPosX, p->DrawPosY), picRect.topLeft());
    for (int i = 0; i < 5; ++i) {
        p->RainTick();
        p->DrawNextFrame(nullptr);
    }
    const QImage& kept = Form->Window()->Image();
    int inFill = 0, borderNotFill = 0, otherNotFill = 0;
    for (int y = 0; y < kept.height(); y += 9)
        for (int x = 0; x < kept.width(); x += 9) {
            const bool fill = (kept.pixel(x, y) | 0xFF000000u) == kFill;
            if (picRect.contains(x, y)) inFill += fill;
            else if (vp.contains(x, y)) borderNotFill += !fill;
            else otherNotFill += !fill;
        }
    EXPECT_EQ(inFill, 0) << "the picture covers its rectangle";
    EXPECT_EQ(borderNotFill, 0) << "the border around a smaller picture keeps what was there";
    EXPECT_EQ(otherNotFill, 0) << "nothing beside the viewport";
    // The picture shows through the water: most pixels as in the source.
    int same = 0, n = 0;
    const QImage src = Ramp(800, 600);
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 7, ++n)
            same += (kept.pixel(picRect.left() + x, picRect.top() + y) & 0xFFFFFF) == (src.pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(same, n * 9 / 10);
    p->Stop();
    EXPECT_EQ(p->Status(), asStopped);
    EXPECT_FALSE(p->FrameTimer->isActive());
    EXPECT_FALSE(p->DropTimer->isActive());
}

// Frames show only the parts where the water moves; the window must hold
// every whole frame all the same: while it rains, after another painter
// drew over the picture, and with the frame-rate label switched on and off.
TEST_F(RainDropPlugin, FramesShowOnlyMovingWaterYetTheWindowHoldsEachWholeFrame)
{
    const QString pic = Png("lake.png", Ramp(1000, 700));
    std::unique_ptr<TPlgRainDrop> p = Create(1, pic);
    ASSERT_NE(p, nullptr);
    FillWindow();
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(Loaded(*p));
    p->Stop();  // frames and drops by hand from here
    const QRect picRect(p->DrawPosX, p->DrawPosY, 1000, 700);
    QImage whole(1000, 700, QImage::Format_RGB32);
    double leastLive = 1;
    for (int f = 1; f <= 60; ++f) {
        if (f % 4 == 1)
            p->Water.AddDrop(-1, -1, 600, 2, p->Rng);
        if (f == 20) {
            const QRect over(picRect.left() + 10, picRect.top() + 10, 250, 80);
            TCanvas& c = Form->Canvas();
            c.Brush.Style = bsSolid;
            c.Brush.Color = clWhite;
            c.FillRect(over);
            Form->Invalidate(over);
        }
        TPluginBaseAnim::ShowFPS = f >= 30 && f < 35;
        p->DrawNextFrame(nullptr);
        p->Water.Refract(p->SrcImage->Image(), whole);
        TDesktopWindow::FinishAll();
        if (!TPluginBaseAnim::ShowFPS)
            ASSERT_EQ(PixelsDiffering(Form->Window()->Image(), picRect, whole), 0) << "frame " << f;
        leastLive = std::min(leastLive, p->Water.LiveShare());
    }
    TPluginBaseAnim::ShowFPS = false;
    EXPECT_LT(leastLive, 0.5) << "calm water was left alone";
}

TEST_F(RainDropPlugin, ANewStillPictureIsSwappedInWithoutARestart)
{
    std::unique_ptr<TPlgRainDrop> p = Create(0, Png("a.png", Ramp(800, 600)));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(Loaded(*p));
    TPlgRainDrop* same = p.get();
    struct TCase {
        const char* Comment;
        QString File;
        QSize Size;    // the picture afterwards
        bool Running;
    };
    QFile bad(Dir.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG\r\n\x1a\n not really");
    bad.close();
    const TCase cases[] = {
        {"a smaller PNG", Png("b.png", Ramp(400, 300)), QSize(400, 300), true},
        {"not a picture: ignored", Dir.filePath(QStringLiteral("notes.txt")), QSize(400, 300), true},
        {"a JPEG", [&] {
             const QString f = Dir.filePath(QStringLiteral("c.jpg"));
             Ramp(640, 480).save(f, "JPEG");
             return f;
         }(), QSize(640, 480), true},
        {"an unreadable picture: the timers stay off", bad.fileName(), QSize(640, 480), false},
        {"a good one starts it again", Png("d.png", Ramp(300, 200)), QSize(300, 200), true},
    };
    for (const TCase& c : cases) {
        p->ChangeBackground(c.File);
        ASSERT_TRUE(Loaded(*p)) << c.Comment;
        EXPECT_EQ(p.get(), same);
        ASSERT_TRUE(p->SrcImage) << c.Comment;
        EXPECT_EQ(QSize(p->SrcImage->Width(), p->SrcImage->Height()), c.Size) << c.Comment;
        EXPECT_EQ(p->FrameTimer->isActive(), c.Running) << c.Comment;
        EXPECT_EQ(p->DropTimer->isActive(), c.Running) << c.Comment;
        EXPECT_EQ(p->Status() == asRunning, c.Running) << c.Comment;
    }
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
}

TEST_F(RainDropPlugin, PicturesUnderThreeByThreeAreRefusedSmallOnesRainLargeOnesShrink)
{
    struct TCase {
        const char* Comment;
        QSize Pic;
        bool Starts;
        QSize Shown;
    };
    const TCase cases[] = {
        {"1 x 1", {1, 1}, false, {}},
        {"1 x 200", {1, 200}, false, {}},
        {"200 x 1", {200, 1}, false, {}},
        {"2 x 2", {2, 2}, false, {}},
        {"3 x 3: a drop without radius", {3, 3}, true, {3, 3}},
        {"4 x 4 with radius 5: the radius shrinks", {4, 4}, true, {4, 4}},
        {"wider than the monitor: fitted", {3840, 1000}, true, {1920, 500}},
        {"a strip that fits to under 3 rows is refused", {9000, 10}, false, {}},
    };
    for (const TCase& c : cases) {
        Mon[0]->ForgetSection();
        {
            TIniFileEx ini(Mon[0]->ID(), TAppDataCore::IniFile());
            ini.Write(QStringLiteral("RainDropParams.WaveAplitude"), 5);
        }
        const QString file = Png("tiny.png", Ramp(c.Pic.width(), c.Pic.height()));
        std::unique_ptr<TPlgRainDrop> p = Create(0, file);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Parameters.WaveAplitude, 5);
        const int errors = AppData->RamLog->Lines()->CountFiltered(lvErrors);
        // The picture is judged once loaded: a refused one stops the rain.
        EXPECT_TRUE(p->Start()) << c.Comment;
        ASSERT_TRUE(Loaded(*p)) << c.Comment;
        EXPECT_EQ(p->Status() == asRunning, c.Starts) << c.Comment;
        if (!c.Starts) {
            EXPECT_GT(AppData->RamLog->Lines()->CountFiltered(lvErrors), errors) << c.Comment;
            EXPECT_FALSE(p->FrameTimer->isActive()) << c.Comment;
            continue;
        }
        EXPECT_EQ(QSize(p->SrcImage->Width(), p->SrcImage->Height()), c.Shown) << c.Comment;
        for (int i = 0; i < 200; ++i) {
            p->RainTick();
            if (i % 10 == 0) p->DrawNextFrame(nullptr);
        }
        p->Stop();
    }
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
}

TEST_F(RainDropPlugin, ADocumentBringsItsSettingsAndItsMaskDecidesWhereDropsFall)
{
    RRaindropParams dp;
    dp.TargetFPS = 50;
    dp.WaveAplitude = 1;
    dp.WaveTravelDist = 100;
    dp.DropInterval = 70;
    dp.Damping = 30;
    struct TCase {
        const char* Comment;
        QList<QPoint> Cells;
    };
    const TCase cases[] = {
        {"one cell", {{10, 10}}},
        {"three cells apart", {{5, 5}, {30, 20}, {50, 35}}},
        {"no cell: no rain", {}},
    };
    for (const TCase& c : cases) {
        const QString doc = Doc("pane.RainDrop", 60, 40, dp, c.Cells);
        std::unique_ptr<TPlgRainDrop> p = Create(0, doc);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->Start()) << c.Comment;
        ASSERT_TRUE(Loaded(*p)) << c.Comment;
        EXPECT_EQ(p->CurrentFilePath, doc);
        EXPECT_EQ(p->Parameters.TargetFPS, 50);
        EXPECT_EQ(p->FrameTimer->interval(), 20) << c.Comment;
        EXPECT_EQ(p->DropTimer->interval(), 70) << c.Comment;
        // Fresh water: drops only, no wave step between them.
        p->Water.SetSize(60, 40);
        QList<int> hits(c.Cells.size(), 0);
        for (int i = 0; i < 300; ++i) p->RainTick();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                if (p->Water.Cur(x, y) == 0) continue;
                int near = -1;
                for (int k = 0; k < c.Cells.size(); ++k)
                    if (std::abs(c.Cells[k].x() - x) + std::abs(c.Cells[k].y() - y) <= 1) near = k;
                ASSERT_GE(near, 0) << c.Comment << ": a drop at " << x << "," << y;
                if (c.Cells[near] == QPoint(x, y)) hits[near] = p->Water.Cur(x, y);
            }
        for (int k = 0; k < c.Cells.size(); ++k)
            EXPECT_GT(hits[k], 100 * 300 / c.Cells.size() / 3) << c.Comment << ": cell " << k << " gets its share";
        // The mouse still rains on a mask without cells.
        TFixedPointer ptr;
        ptr.At = QPoint(p->DrawPosX + 20, p->DrawPosY + 15);
        ServiceSwap usePtr(Pointer, SetPointerService, &ptr);
        p->MouseTick();
        EXPECT_EQ(p->Water.Cur(20, 15) > 0, true) << c.Comment;
        // Paused: the ticks do nothing.
        p->Pause();
        p->Water.SetSize(60, 40);
        p->RainTick();
        p->MouseTick();
        EXPECT_EQ(p->Water.Cur(20, 15), 0) << c.Comment;
        p->Stop();
    }
}

TEST_F(RainDropPlugin, MouseDropsLandOnlyInsideThePictureBorder)
{
    std::unique_ptr<TPlgRainDrop> p = Create(1, Png("m.png", Ramp(100, 80)));
    ASSERT_NE(p, nullptr);
    p->Parameters.MouseDrops = true;
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(Loaded(*p));
    EXPECT_TRUE(p->MouseDropTimer->isActive());
    TFixedPointer ptr;
    ServiceSwap usePtr(Pointer, SetPointerService, &ptr);
    struct TCase { const char* Comment; int X, Y; bool Lands; };
    const TCase cases[] = {
        {"inside", 50, 40, true},
        {"x 1 is the border", 1, 40, false},
        {"x 98 is the last inside", 98, 40, true},
        {"y 79 is outside", 50, 79, false},
        {"off the picture", -300, 40, false},
    };
    for (const TCase& c : cases) {
        p->Water.SetSize(100, 80);
        ptr.At = QPoint(p->DrawPosX + c.X, p->DrawPosY + c.Y);
        p->MouseTick();
        int64_t sum = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) sum += p->Water.Cur(x, y);
        EXPECT_EQ(sum > 0, c.Lands) << c.Comment;
        if (c.Lands) EXPECT_EQ(p->Water.Cur(c.X, c.Y), p->Parameters.WaveTravelDist) << c.Comment;
    }
    p->Stop();
}

TEST_F(RainDropPlugin, ClosingTheDialogAppliesTheIntervalsAndSavesCreatingTheSection)
{
    ASSERT_FALSE(Mon[1]->MonitorIsKnown());
    std::unique_ptr<TPlgRainDrop> p = Create(1, Png("s.png", Ramp(200, 100)));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(Loaded(*p));
    p->ShowEditorModal();
    QPointer<TfrmRainEditor> dlg = p->Editor();
    ASSERT_NE(dlg, nullptr);
    dlg->trkIntensity->setValue(2);
    // Radius, strength and damping act at once; the intervals when it closes.
    EXPECT_EQ(p->Parameters.WaveAplitude, 3);
    EXPECT_EQ(p->Parameters.Damping, 13);
    dlg->spnFPS->setValue(50);
    dlg->chkFollowMouse->setChecked(true);
    EXPECT_EQ(p->FrameTimer->interval(), 1000 / 24);
    dlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(p->FrameTimer->interval(), 20);
    EXPECT_EQ(p->DropTimer->interval(), 50);
    EXPECT_TRUE(p->MouseDropTimer->isActive());
    EXPECT_TRUE(Mon[1]->MonitorIsKnown());
    TIniFileEx ini(Mon[1]->ID(), TAppDataCore::IniFile());
    EXPECT_EQ(ini.Read(QStringLiteral("RainDropParams.TargetFPS"), 0), 50);
    EXPECT_EQ(ini.Read(QStringLiteral("RainDropParams.Damping"), 0), 13);
    EXPECT_EQ(ini.Read(QStringLiteral("RainDropParams.WaveTravelDist"), 0), 700);
    p->Stop();
}

// A picture whose decode waits for the decode budget (an animated item: its
// first frame's canvas counts) waits on the loader thread: the window thread
// goes on with its events meanwhile, and the rain begins once the budget
// has room.
TEST_F(RainDropPlugin, ALoadWaitingForTheDecodeBudgetLeavesTheWindowThreadFree)
{
    const QString webp = GrainyAnimatedWebP();
    ASSERT_FALSE(webp.isEmpty());
    SetDecodeBudgetBytes(int64_t(200) << 20);
    TDecodeReservation held;
    QString error;
    ASSERT_TRUE(held.Reserve(int64_t(190) << 20, error, 0)) << error.toStdString();

    std::unique_ptr<TPlgRainDrop> p = Create(0, webp);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Start());
    // An event queued after the start runs while the picture still waits.
    bool ran = false, loadingThen = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        loadingThen = p->Loading();
    });
    ASSERT_TRUE(WaitUntil([&] { return ran; }, 60000));
    EXPECT_TRUE(loadingThen) << "the window thread waited for the load";
    EXPECT_FALSE(p->SrcImage);
    EXPECT_EQ(p->Status(), asRunning);

    held.Release();
    ASSERT_TRUE(Loaded(*p));
    ASSERT_TRUE(p->SrcImage) << "the load went on once the budget had room: "
                             << AppData->RamLog->GetAsText().right(600).toStdString();
    const QRect vp = Mon[0]->ViewPortRect();
    EXPECT_TRUE(p->SrcImage->Width() == vp.width() || p->SrcImage->Height() == vp.height())
        << p->SrcImage->Width() << "x" << p->SrcImage->Height() << ": fitted into the viewport";
    EXPECT_TRUE(p->DropTimer->isActive());
    p->Stop();
    SetDecodeBudgetBytes(0);
    EXPECT_TRUE(WaitUntil([] { return DecodeBytesReserved() == 0; }, 60000));
}

namespace {

// Threads of this process now.
int LiveThreads()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

}  // namespace

// Stopped while its picture waits for the decode budget, the effect drops
// that load: once the budget has room the decode runs out on its thread,
// and nothing of it reaches the stopped effect (no picture, no rain).
TEST_F(RainDropPlugin, StopCancelsALoadInFlight)
{
    const QString webp = GrainyAnimatedWebP();
    ASSERT_FALSE(webp.isEmpty());
    std::unique_ptr<TPlgRainDrop> p = Create(0, webp);
    ASSERT_NE(p, nullptr);
    // A whole load first, so that the threads the decoders keep are there.
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(Loaded(*p));
    ASSERT_TRUE(p->SrcImage);
    p->Stop();
    p->SrcImage.reset();

    SetDecodeBudgetBytes(int64_t(200) << 20);
    struct Restore {
        ~Restore() { SetDecodeBudgetBytes(0); }
    } restore;
    TDecodeReservation held;
    QString error;
    ASSERT_TRUE(held.Reserve(int64_t(190) << 20, error, 0)) << error.toStdString();
    const int threads = LiveThreads();
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(p->Loading());
    p->Stop();
    EXPECT_FALSE(p->Loading());
    held.Release();
    // The load's thread ends; whatever it queued for the window thread runs
    // before an event queued after that.
    ASSERT_TRUE(WaitUntil([&] { return LiveThreads() <= threads; }, 60000)) << LiveThreads() << " threads";
    bool after = false;
    QTimer::singleShot(0, [&] { after = true; });
    ASSERT_TRUE(WaitUntil([&] { return after; }, 60000));
    EXPECT_FALSE(p->SrcImage) << "the stopped effect took the picture";
    EXPECT_FALSE(p->DropTimer->isActive());
    EXPECT_EQ(p->Status(), asStopped);
    EXPECT_TRUE(WaitUntil([] { return DecodeBytesReserved() == 0; }, 60000));
}
