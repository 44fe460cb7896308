// The players of animated playlist items (GIF, WebP, frames folders) on the
// desktop window of the test X server: which frame shows when and for how
// long, the refused items with their log lines, the memory budget's choice
// between decoding up front and streaming, one decode for a GIF on two
// monitors, and the frames dialog's save errors.
#include "Items/AnimDecoders.h"
#include "Items/AnimSource.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Platform/DesktopWindow.h"
#include "Items/FormAnimFramesEditor.h"
#include "Platform/SystemInfo.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Graph/Resize.h"
#include "TestMonitor.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "Vcl/Spin.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Items/pluginAnimFrames.h"
#include "Items/pluginAnimGIF.h"
#include "Items/pluginAnimWebP.h"
#include "support/AnimFiles.h"
#include "support/RecordingDialogs.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QDateTime>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Frame i of every generated file gets colour i mod 6, so IndexOfColor can tell which frame is on
// screen from a single pixel.
constexpr QRgb kColors[] = {0xFFE01010, 0xFF10E010, 0xFF1010E0, 0xFFE0E010, 0xFF10E0E0, 0xFFE010E0};

QImage Flat(int W, int H, QRgb C)
{
    // RGB32 has no alpha of its own, so pixels read back are opaque and compare directly against
    // kColors.
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(C);
    return img;
}

// Delays are in hundredths of a second, one frame per entry; every frame covers the whole W x H
// canvas from (0, 0) and takes its colour from its index.
QByteArray GifOf(const QList<int>& DelaysCs, int W = 40, int H = 30)
{
    QList<AnimFiles::GifFrame> frames;
    for (int i = 0; i < DelaysCs.size(); ++i)
        frames.append({Flat(W, H, kColors[i % 6]), QPoint(0, 0), DelaysCs[i], 1});
    return AnimFiles::Gif(QSize(W, H), frames);
}

// Delays here are in milliseconds, unlike GifOf; frame i again gets colour i mod 6.
QByteArray WebPOf(const QList<int>& DelaysMs, int W = 40, int H = 30)
{
    QList<QImage> frames;
    for (int i = 0; i < DelaysMs.size(); ++i)
        frames.append(Flat(W, H, kColors[i % 6]));
    return PictureFiles::WebPTimed(frames, DelaysMs);
}

// Shows the next frame: draws until the player moves on (a streamed frame
// may still be on its way).
bool Step(TAnimItemPlayer& P)
{
    // The frame index before drawing is the reference: the loop polls up to 2000 times with 5 ms
    // sleeps, about ten seconds, before it reports failure. A player with one frame or none counts
    // as stepped, since its index can never change.
    const unsigned before = P.iCurFrame;
    for (int i = 0; i < 2000; ++i) {
        P.DrawNextFrame(nullptr);
        if (P.iCurFrame != before || P.FrameCount <= 1)
            return true;
        QThread::msleep(5);
    }
    return false;
}

// What the desktop window shows at the middle of the player's viewport.
QRgb CentreOf(TAnimItemPlayer& P)
{
    TDesktopWindow::FinishAll();  // a frame over a part still being read waits for it
    // Forcing the alpha byte to 0xFF makes the read pixel comparable with kColors whatever alpha
    // the window image holds.
    return P.DrawingForm()->Window()->Image().pixel(P.ViewPortRect().center()) | 0xFF000000;
}

// The monitor's own picture (the tile's still) at the middle.
QRgb StillCentreOf(TAnimItemPlayer& P)
{
    // Unlike CentreOf, this reads the monitor's own bitmap in viewport-local coordinates, so the
    // centre is half the width and height rather than the rect's centre on the window.
    return P.ViewportBMP()->Image().pixel(P.ViewPortRect().width() / 2, P.ViewPortRect().height() / 2) | 0xFF000000;
}

int IndexOfColor(QRgb C)
{
    // A tolerance of 2 per channel absorbs small rounding from encoding and scaling; a pixel that
    // matches none of the six colours gives -1.
    for (int i = 0; i < 6; ++i)
        if (qAbs(qRed(C) - qRed(kColors[i])) <= 2 && qAbs(qGreen(C) - qGreen(kColors[i])) <= 2 &&
            qAbs(qBlue(C) - qBlue(kColors[i])) <= 2)
            return i;
    return -1;
}

// The colours of the next N frames shown, stepped by hand (-2: no step).
QList<int> StepColours(TAnimItemPlayer& P, int N)
{
    QList<int> shown;
    // -2 marks a step that timed out, kept apart from -1, a step that showed an unknown colour.
    for (int i = 0; i < N; ++i)
        shown.append(Step(P) ? IndexOfColor(CentreOf(P)) : -2);
    return shown;
}

void KeepScreenshot(const QImage& Img, const QString& Name)
{
    // Screenshots are written only when this variable names a folder; otherwise nothing is saved.
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        Img.save(QDir(dir).filePath(Name));
}

QString LogText()
{
    return AppData->RamLog->GetAsText();
}

class AnimPlayers : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        // If building the two-monitor desk fails, SetUp stops here instead of running on a
        // half-made desk.
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        ASSERT_TRUE(Dir.isValid());
        // Downloads go under the temporary folder, so nothing outside it is touched.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Playlist = std::make_unique<TWallpaperList>();
        // The override is reset to 0 here and in TearDown, so a budget set by one test never
        // carries into the next.
        SetAnimRamBudgetOverride(0);
        SetAnimRamBudgetPct(20);
    }
    void TearDown() override { SetAnimRamBudgetOverride(0); }

    QString Write(const QString& Name, const QByteArray& Data)
    {
        // Relative names go under the temporary folder; an absolute path, such as an ini inside a
        // frames folder, is used as it is. The parent folder is made first, so nested names can be
        // written.
        const QString path = QFileInfo(Name).isAbsolute() ? Name : Dir.filePath(Name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(PictureFiles::WriteFile(path, Data));
        return path;
    }
    TWallpaper* Item(const QString& Path)
    {
        // Add returns the new item's index, and Items turns it into the pointer the playlist
        // keeps.
        return Playlist->Items(Playlist->Add(TWallpaper::MakeWallpaper(Path, false)));
    }
    // A frames folder with one flat picture a frame.
    QString Frames(const QString& Name, const QStringList& Files, const QSize& Size = QSize(40, 30))
    {
        const QString folder = Dir.filePath(Name);
        QDir().mkpath(folder);
        // Colours follow the order of Files as passed, not the order the player sorts them into,
        // so a test can see the playing order from the colours.
        for (int i = 0; i < Files.size(); ++i)
            EXPECT_TRUE(PictureFiles::WriteFile(QDir(folder).filePath(Files[i]),
                                                PictureFiles::Png(Flat(Size.width(), Size.height(), kColors[i % 6]))));
        return folder;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperList> Playlist;
};

}  // namespace

TEST_F(AnimPlayers, EachFrameShowsForItsDelayOrTheItemsDelay)
{
    // The GIF's 0, 4, 2, 25 hundredths are 0, 40, 20 and 250 ms; the WebP's 5, 40, 20, 250 ms give
    // the same timings except that the first frame is 5 ms rather than 0.
    const QString gif = Write("d.gif", GifOf({0, 4, 2, 25}));
    const QString webp = Write("d.webp", WebPOf({5, 40, 20, 250}));
    struct Case {
        const char* What;
        QString File;
        bool User;
        QList<int> Want;  // the timer's interval after each of five frames
    };
    // Frame 0's 0 ms (GIF) and 5 ms (WebP) are both under 10 ms, so each plays 100 ms; the fifth
    // step wraps back to frame 0 and shows 100 again.
    const Case cases[] = {
        // Own delays; under 10 ms shows 100 ms.
        {"gif auto", gif, false, {100, 40, 20, 250, 100}},
        {"webp auto", webp, false, {100, 40, 20, 250, 100}},
        // The item's 40 ms whatever the file says.
        {"gif user 40", gif, true, {40, 40, 40, 40, 40}},
        {"webp user 40", webp, true, {40, 40, 40, 40, 40}},
    };
    for (const Case& c : cases) {
        TWallpaper* w = Item(c.File);
        w->AnimParams->DelayType = c.User ? fdUser : fdAuto;
        // DelayValue is set on every case but only counts when DelayType is fdUser.
        w->AnimParams->DelayValue = 40;
        std::unique_ptr<TAnimItemPlayer> p;
        if (c.File.endsWith(QLatin1String(".gif")))
            p = std::make_unique<TPlgAnimGif>(Mon[0].get());
        else
            p = std::make_unique<TPlgAnimWebP>(Mon[0].get());
        ASSERT_TRUE(p->Open(w)) << c.What;
        ASSERT_TRUE(p->Start()) << c.What;
        // With the timer stopped, frames advance only through Step, while the interval the player
        // chose can still be read.
        p->FrameTimer->stop();
        QList<int> got;
        QList<int> shown;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(Step(*p)) << c.What;
            got.append(p->FrameTimer->interval());
            shown.append(IndexOfColor(CentreOf(*p)));
        }
        EXPECT_EQ(got, c.Want) << c.What;
        // After the fourth frame the player wraps to frame 0, so five steps show 0, 1, 2, 3, 0.
        EXPECT_EQ(shown, QList<int>({0, 1, 2, 3, 0})) << c.What;
        // Frames go to the desktop window only: the monitor keeps frame 0 as its still.
        ASSERT_TRUE(Step(*p)) << c.What;
        EXPECT_EQ(IndexOfColor(CentreOf(*p)), 1) << c.What;
        EXPECT_EQ(IndexOfColor(StillCentreOf(*p)), 0) << c.What;
        KeepScreenshot(p->DrawingForm()->Window()->Image(), QStringLiteral("anim-%1.png").arg(QString::fromLatin1(c.What).replace(u' ', u'-')));
        // The frame reached the desktop window.
        XClient x;
        // The X server may show the frame later than the window image does, so the grab is polled
        // until the colour arrives or the limit runs out.
        EXPECT_TRUE(WaitUntil(
            [&] {
                const QImage g = x.Grab(Form->Handle(), QRect(Mon[0]->ViewPortRect().center(), QSize(1, 1)));
                return !g.isNull() && IndexOfColor(g.pixel(0, 0)) == 1;
            },
            kEventLimitMs))
            << c.What;
    }
}

TEST_F(AnimPlayers, RefusedItemsLogTheirLineAndForgetTheItem)
{
    const QByteArray webp3 = WebPOf({50, 50, 50});
    // These are the byte offsets where frames 1 and 2 end; each cut keeps 10 bytes past one of
    // them, so the file breaks inside the frame that follows.
    const qsizetype one = PictureFiles::EndOfWebPFrame(webp3, 1), two = PictureFiles::EndOfWebPFrame(webp3, 2);
    ASSERT_GT(two, one);
    ASSERT_GT(one, 0);
    struct Case {
        const char* What;
        QString Path;
        int Kind;           // 0 GIF, 1 WebP, 2 frames
        QString WantLine;   // empty: opens
        int WantFrames;
    };
    const QString one1 = Frames("VMAnimate_one", {"only.png"});
    // A WebP cut after two whole frames still opens with its two frames, while one cut after a
    // single frame is refused, as is every other case here.
    const Case cases[] = {
        {"one-frame GIF", Write("one.gif", GifOf({10})), 0, "This is not an animated GIF: ", 0},
        {"garbage GIF", Write("bad.gif", "GIF89a garbage"), 0, "Cannot load GIF: ", 0},
        {"one-frame WebP", Write("one.webp", PictureFiles::WebPLossless(Flat(8, 8, kColors[0]))), 1,
         "This is not an animated WebP (single frame): ", 0},
        {"WebP cut after one frame", Write("cut1.webp", webp3.left(one + 10)), 1, "WebP decoded fewer than 2 frames: ",
         0},
        {"WebP cut after two frames", Write("cut2.webp", webp3.left(two + 10)), 1, QString(), 2},
        {"empty WebP", Write("empty.webp", QByteArray()), 1, "Empty WebP file: ", 0},
        {"missing folder", Dir.filePath("VMAnimate_gone"), 2, "AnimFrames: folder not found: ", 0},
        {"folder with one picture", one1, 2, "AnimFrames: need at least 2 image files in: ", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TAnimItemPlayer> p;
        if (c.Kind == 0)
            p = std::make_unique<TPlgAnimGif>(Mon[0].get());
        else if (c.Kind == 1)
            p = std::make_unique<TPlgAnimWebP>(Mon[0].get());
        else
            p = std::make_unique<TPlgAnimFrames>(Mon[0].get());
        const bool opened = p->Open(Item(c.Path));
        EXPECT_EQ(opened, c.WantLine.isEmpty()) << c.What;
        if (c.WantLine.isEmpty()) {
            EXPECT_EQ(int(p->FrameCount), c.WantFrames) << c.What;
            continue;
        }
        // Each refusal logs its fixed prefix followed by the item's full path.
        EXPECT_TRUE(LogText().contains(c.WantLine + c.Path)) << c.What;
        // A refused player keeps neither the item nor a decoded source.
        EXPECT_EQ(p->Wallpaper, nullptr) << c.What;
        EXPECT_EQ(p->Source(), nullptr) << c.What;
    }
}

TEST_F(AnimPlayers, FramesFolderOrderDelayAndPendulum)
{
    struct Case {
        const char* What;
        QStringList Files;  // frame i has colour i
        QString Ini;        // "VMAnimate.ini" content
        bool User;
        int WantInterval;
        QList<int> WantShown;  // colours of the frames shown, by file
    };
    // Files given as f1, f10, f2 get colours 0, 1, 2; played in natural order f1, f2, f10 they
    // show 0, 2, 1. Without an ini the delay is 300 ms; Delay=3 rises to 10 and 9000 falls to
    // 5000. A pendulum of four runs 0 1 2 3 2 1 0 1, never showing an end frame twice in a row.
    const Case cases[] = {
        // Natural order: f1 f2 f10 (colours 0, 2, 1).
        {"natural order", {"f1.png", "f10.png", "f2.png"}, "", false, 300, {0, 2, 1, 0}},
        // Masks match without case.
        {"upper-case names", {"A1.PNG", "a2.Png"}, "", false, 300, {0, 1, 0}},
        {"delay 3 plays 10 ms", {"a.png", "b.png"}, "[Animation]\nDelay=3\n", false, 10, {0, 1}},
        {"delay 9000 plays 5000 ms", {"a.png", "b.png"}, "[Animation]\nDelay=9000\n", false, 5000, {0, 1}},
        {"item's 40 ms wins", {"a.png", "b.png"}, "[Animation]\nDelay=700\n", true, 40, {0, 1}},
        {"pendulum of four", {"p0.png", "p1.png", "p2.png", "p3.png"}, "[Animation]\nPendulum=1\n", false, 300,
         {0, 1, 2, 3, 2, 1, 0, 1}},
        {"pendulum of two", {"q0.png", "q1.png"}, "[Animation]\nPendulum=1\n", false, 300, {0, 1, 0, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own numbered folder, so ini files and frames never mix between cases.
        const QString folder = Frames(QStringLiteral("VMAnimate_%1").arg(n++), c.Files);
        if (!c.Ini.isEmpty())
            Write(QDir(folder).filePath("VMAnimate.ini"), c.Ini.toUtf8());
        TWallpaper* w = Item(folder);
        w->AnimParams->DelayType = c.User ? fdUser : fdAuto;
        w->AnimParams->DelayValue = 40;
        TPlgAnimFrames p(Mon[0].get());
        ASSERT_TRUE(p.Open(w)) << c.What;
        ASSERT_TRUE(p.Start()) << c.What;
        p.FrameTimer->stop();
        // The interval is checked before and after stepping: frames of a folder all share one
        // delay.
        EXPECT_EQ(p.FrameTimer->interval(), c.WantInterval) << c.What;
        QList<int> shown;
        for (int i = 0; i < c.WantShown.size(); ++i) {
            ASSERT_TRUE(Step(p)) << c.What;
            shown.append(IndexOfColor(CentreOf(p)));
        }
        EXPECT_EQ(shown, c.WantShown) << c.What;
        EXPECT_EQ(p.FrameTimer->interval(), c.WantInterval) << c.What;
    }
}

TEST_F(AnimPlayers, BudgetChoosesPreloadOrStreamByTheBytesFramesTake)
{
    // Five 4:3 frames and one 2:1 frame, each fitted to the viewport and
    // counted at 4 bytes a pixel.
    const QString folder = Dir.filePath("VMAnimate_budget");
    QDir().mkpath(folder);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(PictureFiles::WriteFile(QDir(folder).filePath(QStringLiteral("f%1.png").arg(i)),
                                            PictureFiles::Png(Flat(64, i == 5 ? 32 : 48, kColors[i]))));
    const QSize vp = Mon[0]->ViewPortRect().size();
    const QSize a = FitProportional(QSize(64, 48), vp), b = FitProportional(QSize(64, 32), vp);
    // The exact byte count of all six fitted frames at 4 bytes a pixel: a budget of exactly this
    // preloads, one byte less streams.
    const int64_t need = 5 * int64_t(a.width()) * a.height() * 4 + int64_t(b.width()) * b.height() * 4;
    struct Case {
        const char* What;
        int64_t Budget;
        bool WantRam;
    };
    const Case cases[] = {
        {"fits exactly", need, true},
        {"one byte short", need - 1, false},
    };
    for (const Case& c : cases) {
        // The override stands until SetUp or TearDown resets it to 0.
        SetAnimRamBudgetOverride(c.Budget);
        TPlgAnimFrames p(Mon[0].get());
        ASSERT_TRUE(p.Open(Item(folder))) << c.What;
        EXPECT_EQ(p.RamMode(), c.WantRam) << c.What;
        ASSERT_TRUE(p.Start());
        p.FrameTimer->stop();
        QList<int> shown;
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(Step(p)) << c.What;
            shown.append(IndexOfColor(CentreOf(p)));
        }
        // Both modes show all six frames in order and then wrap to frame 0.
        EXPECT_EQ(shown, QList<int>({0, 1, 2, 3, 4, 5, 0})) << c.What;
        if (!c.WantRam) {
            // Streaming may hold at most six frames of the larger 4:3 size at once.
            EXPECT_LE(p.Source()->BytesHeld(), 6 * int64_t(a.width()) * a.height() * 4) << c.What;
        }
    }
}

TEST_F(AnimPlayers, LongWebPStreamsUnderA64MiBBudget)
{
    // 200 frames of 1280 x 720 take 737 MB decoded.
    QList<QImage> frames;
    QList<int> delays;
    for (int i = 0; i < 200; ++i) {
        frames.append(Flat(1280, 720, kColors[i % 6]));
        delays.append(40);
    }
    const QString path = Write("long.webp", PictureFiles::WebPTimed(frames, delays));
    // The source images are freed before the memory baseline is read, so they do not hide growth.
    frames.clear();
    // 64 MiB is 67,108,864 bytes, well below the 737 MB of all frames.
    SetAnimRamBudgetOverride(64 * 1048576);
    const qint64 before = ReadProcessMemory().Private;
    TPlgAnimWebP p(Mon[0].get());
    ASSERT_TRUE(p.Open(Item(path)));
    ASSERT_TRUE(p.Source()->Streamed());
    ASSERT_TRUE(p.Start());
    p.FrameTimer->stop();
    qint64 peak = before;
    for (int i = 0; i < 200; ++i) {
        // Every frame must be ready in turn; stepping all 200 frames wraps back to frame 0.
        ASSERT_TRUE(Step(p)) << i;
        ASSERT_EQ(IndexOfColor(CentreOf(p)), i % 6) << i;
        peak = std::max(peak, ReadProcessMemory().Private);
    }
    EXPECT_EQ(p.iCurFrame, 0u);
    // The growth of private memory across all 200 frames must stay below the 64 MiB budget.
    EXPECT_LT(peak - before, 64 * 1048576) << "grew by " << (peak - before) / 1048576 << " MiB";
}

// A WebP the player refuses by its chunk headers (a still picture, an
// animation without a frame) is refused without reading its pictures: while
// the decode budget is held full the window thread neither waits for it
// nor gets its refusal instead of the file's own.
TEST_F(AnimPlayers, WebPsRefusedByTheirHeadersDoNotWaitForTheDecodeBudget)
{
    // Two frames (one would be written as a still), both taken out.
    QByteArray frameless = PictureFiles::WebPAnimated({Flat(2400, 2000, kColors[1]), Flat(2400, 2000, kColors[2])}, 100);
    // Everything from the first ANMF chunk up to the end of frame 2 is removed, so the animation
    // keeps its headers but loses both frames.
    const qsizetype anmf = frameless.indexOf("ANMF"), end = PictureFiles::EndOfWebPFrame(frameless, 2);
    ASSERT_GT(anmf, 0);
    ASSERT_GT(end, anmf);
    frameless.remove(anmf, end - anmf);
    // The RIFF size field holds the file size minus its 8-byte header, stored little-endian in
    // bytes 4 to 7; it is rewritten to match the shortened file.
    const uint32_t riff = uint32_t(frameless.size() - 8);
    for (int i = 0; i < 4; ++i)
        frameless[4 + i] = char((riff >> (8 * i)) & 0xFF);
    // Grain enough that the file's bytes justify its size.
    QImage grain(1600, 1000, QImage::Format_RGB32);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x) {
            const uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u);
            // x % 200 plus up to 7 from the hash keeps red and green below 256, and blue stays at
            // 90.
            grain.setPixel(x, y, qRgb(x % 200 + int(h >> 29), y % 200 + int((h >> 26) & 7), 90));
        }
    struct Case {
        const char* What;
        QString Path;
        QString WantLine;
    };
    const Case cases[] = {
        // Three canvases of 1600 x 1000 (19 MB) would be reserved to decode it.
        {"a still WebP", Write("still.webp", PictureFiles::WebPLossless(grain)),
         "This is not an animated WebP (single frame): "},
        {"an animation without a frame", Write("frameless.webp", frameless), "Cannot play animated WebP: "},
    };
    // Holding 190 of 200 MiB leaves about 10 MiB, less than the 19 MB that decoding the still
    // would reserve, so a player that reserved before refusing would wait or log a budget error.
    SetDecodeBudgetBytes(int64_t(200) << 20);
    TDecodeReservation held;
    QString error;
    ASSERT_TRUE(held.Reserve(int64_t(190) << 20, error, 0)) << error.toStdString();
    for (const Case& c : cases) {
        TPlgAnimWebP p(Mon[0].get());
        EXPECT_FALSE(p.Open(Item(c.Path))) << c.What;
        EXPECT_TRUE(LogText().contains(c.WantLine + c.Path)) << c.What << ": " << LogText().right(400).toStdString();
        // Reserved bytes equal to the held reservation show that Open reserved nothing for either
        // refused file.
        EXPECT_EQ(DecodeBytesReserved(), held.Bytes()) << c.What;
    }
    // Releasing the reservation and resetting the budget to 0 keeps this test's budget state out
    // of later tests.
    held.Release();
    SetDecodeBudgetBytes(0);
}

TEST_F(AnimPlayers, HostileFilesAreRefusedOrPlayWithNothingDecodedUpFront)
{
    // Canvases far beyond their frames, within a 4 GiB budget.
    QByteArray webp = WebPOf({50, 50, 50}, 1, 1);
    for (int i = 0; i < 3; ++i) {
        // Bytes 24 to 26 and 27 to 29 each get 11999 as three little-endian bytes, which the case
        // name counts as a 12000 x 12000 canvas over 1x1 frames.
        webp[24 + i] = char(((12000 - 1) >> (8 * i)) & 0xFF);
        webp[27 + i] = char(((12000 - 1) >> (8 * i)) & 0xFF);
    }
    QByteArray gif = GifOf({10, 10, 10}, 8, 8);
    // Bytes 6 to 9 get 16000 twice as two little-endian 16-bit values, the 16000-squared screen
    // over 8x8 images.
    gif[6] = char(16000 & 0xFF);
    gif[7] = char(16000 >> 8);
    gif[8] = char(16000 & 0xFF);
    gif[9] = char(16000 >> 8);
    // 40 frames of 1280 x 720: 147 MB decoded, within the budget.
    QList<int> delays;
    // 40 frames at 40 ms; at 1280 x 720 x 4 bytes they take 147,456,000 bytes decoded.
    for (int i = 0; i < 40; ++i)
        delays.append(40);
    struct Case {
        const char* What;
        QString Path;
        bool Gif;
        QString WantLine;  // empty: plays
    };
    // Either hostile canvas would need 576 MB or more at 4 bytes a pixel, and both are refused;
    // the two long files play instead.
    const Case cases[] = {
        {"WebP canvas 12000 squared over 1x1 frames", Write("canvas.webp", webp), false, "Cannot play animated WebP: "},
        {"GIF screen 16000 squared over 8x8 images", Write("screen.gif", gif), true, "Cannot load GIF: "},
        {"40 frames of 1280x720 WebP", Write("long.webp", WebPOf(delays, 1280, 720)), false, QString()},
        {"40 frames of 1280x720 GIF", Write("long.gif", GifOf(QList<int>(40, 4), 1280, 720)), true, QString()},
    };
    // A 4 GiB budget, so the refusals come from the canvases' mismatch with their frames and not
    // from the budget itself.
    SetAnimRamBudgetOverride(int64_t(4096) << 20);
    // One 1280 x 720 frame at 4 bytes a pixel is 3,686,400 bytes, the most a source may hold right
    // after Open.
    const int64_t frame = int64_t(1280) * 720 * 4;
    for (const Case& c : cases) {
        std::unique_ptr<TAnimItemPlayer> p;
        if (c.Gif)
            p = std::make_unique<TPlgAnimGif>(Mon[0].get());
        else
            p = std::make_unique<TPlgAnimWebP>(Mon[0].get());
        const qint64 before = ReadProcessMemory().Private;
        const bool opened = p->Open(Item(c.Path));
        EXPECT_EQ(opened, c.WantLine.isEmpty()) << c.What;
        if (!opened) {
            EXPECT_TRUE(LogText().contains(c.WantLine + c.Path)) << c.What;
            // A refusal must come before any large buffer: memory may grow by less than 64 MiB.
            EXPECT_LT(ReadProcessMemory().Private - before, 64 * 1048576) << c.What;
            continue;
        }
        // The window thread decoded frame 0 only; the rest come from the
        // worker, prepared at the output size.
        EXPECT_LE(p->Source()->BytesHeld(), frame) << c.What;
        EXPECT_TRUE(p->Source()->Streamed()) << c.What << ": above the fixed budget frames are streamed";
        ASSERT_TRUE(p->Start()) << c.What;
        p->FrameTimer->stop();
        qint64 peak = before;
        // 45 steps wrap past the 40th frame, so streaming carries on through the restart.
        for (int i = 0; i < 45; ++i) {
            ASSERT_TRUE(Step(*p)) << c.What << " " << i;
            peak = std::max(peak, ReadProcessMemory().Private);
        }
        EXPECT_LT(peak - before, 64 * 1048576) << c.What << ": grew by " << (peak - before) / 1048576 << " MiB";
    }
}

TEST_F(AnimPlayers, OneGifOnTwoMonitorsIsDecodedOnce)
{
    const QString gif = Write("clone.gif", GifOf({10, 10, 10}));
    TWallpaper* w = Item(gif);
    // The running count of sources made gives the baseline for this test.
    const int before = TAnimSource::Made();
    TPlgAnimGif a(Mon[0].get()), b(Mon[1].get());
    ASSERT_TRUE(a.Open(w));
    ASSERT_TRUE(b.Open(w));
    // The second Open on the same item reuses the first source rather than decoding again.
    EXPECT_EQ(TAnimSource::Made() - before, 1);
    EXPECT_EQ(a.Source(), b.Source());
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    a.FrameTimer->stop();
    b.FrameTimer->stop();
    ASSERT_TRUE(Step(a));
    ASSERT_TRUE(Step(b));
    EXPECT_EQ(IndexOfColor(CentreOf(a)), 0);
    EXPECT_EQ(IndexOfColor(CentreOf(b)), 0);
    // A changed file is a new source.
    ASSERT_TRUE(PictureFiles::WriteFile(gif, GifOf({10, 10, 10, 10})));
    QFile(gif).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    TPlgAnimGif c(Mon[0].get());
    ASSERT_TRUE(c.Open(w));
    EXPECT_NE(c.Source(), a.Source());
    // The new source has the new file's four frames.
    EXPECT_EQ(c.FrameCount, 4u);
}

// A frames folder opens with its frame size read from the first file's
// header: every frame decodes on the source's worker, framed by its own size.
TEST_F(AnimPlayers, FramesFolderDecodesNoFrameOnTheWindowThread)
{
    // An odd 41 x 29 size shows that the frame size comes from this file rather than from a
    // default.
    const QString folder = Frames("VMAnimate_worker", {"a.png", "b.png", "c.png"}, QSize(41, 29));
    const int64_t before = WindowThreadDecodes();
    TPlgAnimFrames p(Mon[0].get());
    ASSERT_TRUE(p.Open(Item(folder)));
    const QSize vp = Mon[0]->ViewPortRect().size();
    const QSize frame = FitProportSize(41, 29, vp.width(), vp.height());
    // The fitted frame size is known right after Open, taken from the header before any frame has
    // been decoded.
    EXPECT_EQ(QSize(int(p.FrameWidth), int(p.FrameHeight)), frame);
    ASSERT_TRUE(p.Start());
    p.FrameTimer->stop();
    // Four steps wrap past the third frame, and the window thread's decode count must stay
    // unchanged meanwhile.
    EXPECT_EQ(StepColours(p, 4), QList<int>({0, 1, 2, 0}));
    EXPECT_EQ(WindowThreadDecodes(), before);
    // A big frame, decoded reduced, comes out at the size its header gave.
    const QString big = Frames("VMAnimate_big", {"a.png", "b.png"}, QSize(3100, 1507));
    // The decoder is used directly on one big file, with the viewport as its target size.
    TFolderFrameDecoder d({QDir(big).filePath("a.png")}, vp);
    TAnimFrame f;
    QString error;
    ASSERT_TRUE(d.Decode(0, f, error)) << error.toStdString();
    // The decoded image and ShownSize both equal the size fitted from the header's 3100 x 1507.
    EXPECT_EQ(f.Image.size(), FitProportSize(3100, 1507, vp.width(), vp.height()));
    EXPECT_EQ(d.ShownSize(0), f.Image.size());
}

// A first file whose header gives no size (a WB1) is sized by its frame 0,
// decoded on the worker like the rest; one that cannot be decoded stops the
// player with one line once its turn comes.
TEST_F(AnimPlayers, FramesFolderWithAHeaderlessFirstFileIsSizedByItsFirstFrame)
{
    const QSize vp = Mon[0]->ViewPortRect().size();
    const QString folder = Frames("VMAnimate_wb1", {"b.png", "c.png"}, QSize(41, 29));
    // a.wb1 sorts before b.png and c.png, so its colour 2 comes first and the player shows 2, 0,
    // 1, 2.
    Write(QDir(folder).filePath("a.wb1"), PictureFiles::Wb1(PictureFiles::Jpeg(Flat(41, 29, kColors[2]), 100), "WWBB0000", 0x5A));
    const int64_t before = WindowThreadDecodes();
    TPlgAnimFrames p(Mon[0].get());
    ASSERT_TRUE(p.Open(Item(folder)));
    // With no size in the first file's header, the size stays 0 x 0 until frame 0 has been
    // decoded.
    EXPECT_EQ(QSize(int(p.FrameWidth), int(p.FrameHeight)), QSize(0, 0)) << "known once frame 0 comes";
    ASSERT_TRUE(p.Start());
    p.FrameTimer->stop();
    EXPECT_EQ(StepColours(p, 4), QList<int>({2, 0, 1, 2}));
    EXPECT_EQ(QSize(int(p.FrameWidth), int(p.FrameHeight)), FitProportSize(41, 29, vp.width(), vp.height()));
    EXPECT_EQ(WindowThreadDecodes(), before);

    const QString broken = Frames("VMAnimate_badwb1", {"b.png", "c.png"});
    // The same leading tag as the good file followed by 300 filler bytes, which cannot be decoded.
    Write(QDir(broken).filePath("a.wb1"), QByteArray("WWBB0000") + QByteArray(300, 7));
    TPlgAnimFrames q(Mon[0].get());
    ASSERT_TRUE(q.Open(Item(broken)));
    ASSERT_TRUE(q.Start());
    q.FrameTimer->stop();
    // Drawing is repeated until the player leaves asRunning, which happens once the broken frame's
    // turn comes.
    ASSERT_TRUE(WaitUntil([&] {
        q.DrawNextFrame(nullptr);
        return q.Status() != asRunning;
    }));
    EXPECT_TRUE(LogText().contains(QStringLiteral("AnimFrames: cannot decode first frame in: ") + broken));
    EXPECT_EQ(WindowThreadDecodes(), before);
}

TEST_F(AnimPlayers, FramesPluginRestoredWithoutOpenStartsFromItsItem)
{
    const QString folder = Frames("VMAnimate_restored", {"a.png", "b.png"});
    TPlgAnimFrames none(Mon[0].get());
    // Start without an item fails and logs its own line.
    EXPECT_FALSE(none.Start());
    EXPECT_TRUE(LogText().contains(QStringLiteral("AnimFrames: no wallpaper assigned.")));
    TPlgAnimFrames p(Mon[0].get());
    // The item is set directly, as a restored plug-in would have it, without Open.
    p.Wallpaper = Item(folder);
    ASSERT_TRUE(p.Start());
    EXPECT_EQ(p.FrameCount, 2u);
    EXPECT_EQ(p.FrameFiles().size(), 2);
}

TEST_F(AnimPlayers, FramesDialogSavesChangesAndWarnsWhenItCannot)
{
    // The recorder captures message boxes instead of showing them, so the warning can be checked.
    RecordingDialogs& rec = RecordingDialogs::Instance();
    const QString ok = Frames("VMAnimate_dlg", {"a.png", "b.png"});
    // "VMAnimate.ini" as a folder: the file cannot be written there.
    const QString bad = Frames("VMAnimate_ro", {"a.png", "b.png"});
    // A folder named like the ini file blocks writing the file there.
    QDir().mkpath(QDir(bad).filePath("VMAnimate.ini"));
    struct Case {
        const char* What;
        QString Folder;
        bool WantClosed;
    };
    const Case cases[] = {
        {"writable folder", ok, true},
        {"unwritable folder", bad, false},
    };
    for (const Case& c : cases) {
        rec.Clear();
        // The QPointer turns null once the dialog is deleted, which the checks below rely on.
        QPointer<TfrmAnimFramesEditor> f = TfrmAnimFramesEditor::ShowEditorModal(c.Folder);
        ASSERT_TRUE(f);
        // A folder without an ini opens with the 300 ms default.
        EXPECT_EQ(f->spnDelay->Value(), 300) << c.What;
        f->spnDelay->SetValue(120);
        f->chkPendulum->setChecked(true);
        f->btnOK->click();
        // A shorter wait suffices for the unwritable folder, whose dialog is expected to stay
        // open; the next line checks the outcome.
        WaitUntil([&] { return !f || !f->isVisible(); }, c.WantClosed ? 3000 : 300);
        EXPECT_EQ(!f || !f->isVisible(), c.WantClosed) << c.What;
        if (c.WantClosed) {
            EXPECT_TRUE(rec.Boxes.isEmpty()) << c.What;
            int delay = 0;
            bool pendulum = false;
            // Reading the ini back shows that both the delay and the pendulum setting were saved.
            TPlgAnimFrames::ReadFolderIni(c.Folder, delay, pendulum);
            EXPECT_EQ(delay, 120) << c.What;
            EXPECT_TRUE(pendulum) << c.What;
        } else {
            ASSERT_EQ(rec.Boxes.size(), 1) << c.What;
            EXPECT_TRUE(rec.Last().Text.startsWith(QStringLiteral("Could not save per-folder settings:"))) << c.What;
            // After a failed save the dialog stays open, so it is closed here by hand.
            f->close();
        }
        // The dialog is freed after closing, in both cases.
        EXPECT_TRUE(WaitUntil([&] { return !f; }, kEventLimitMs)) << "the dialog is freed";
    }
    // A running plug-in: the item's own delay is flagged; changes act live.
    TWallpaper* w = Item(ok);
    w->AnimParams->DelayType = fdUser;
    w->AnimParams->DelayValue = 40;
    TPlgAnimFrames p(Mon[0].get());
    ASSERT_TRUE(p.Open(w));
    // Opened on a running plug-in rather than on a folder path.
    QPointer<TfrmAnimFramesEditor> f = TfrmAnimFramesEditor::ShowEditorModal(&p);
    ASSERT_TRUE(f);
    KeepScreenshot(f->grab().toImage(), QStringLiteral("frames-dialog.png"));
    // The override label shows because the item's own delay is set to fdUser.
    EXPECT_TRUE(f->lblOverride->isVisibleTo(f));
    // The folder's ini still holds the 120 saved by the first case.
    EXPECT_EQ(f->spnDelay->Value(), 120);
    f->spnDelay->SetValue(250);
    // The plug-in's delay follows the spin box at once, but the timer keeps the item's 40 ms,
    // which wins over the folder's delay.
    EXPECT_EQ(p.GetDelayMs(), 250);
    EXPECT_EQ(p.FrameTimer->interval(), 40);
    f->btnCancel->click();
    EXPECT_TRUE(WaitUntil([&] { return !f; }, kEventLimitMs)) << "the dialog is freed";
}
