// The video wallpaper on the desktop window of the test X server: a clip
// made by ffmpeg plays and loops, pause, resume and volume act on the
// running player, failures log their lines (a file the player cannot open
// is told later, to the monitor, unless the plug-in moved on first), and
// the settings with the dialog's ratio list; the frames on the window
// equal the test's own decoding of the clip.
#include "Items/FormVideoEditor.h"
#include "Platform/AudioOut.h"
#include "Platform/DesktopWindow.h"
#include "Platform/VideoPlayer.h"
#include "VmVideoPanel.h"
#include "QuillCore/INIFile.h"
#include "TestMonitor.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "Items/pluginAnimAvi.h"
#include "support/AnimFiles.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class VideoPlugin : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        ForceNullAudioSink(true);
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Playlist = std::make_unique<TWallpaperList>();
        Mon[0]->List = Playlist.get();
        Clip = Dir.filePath("clip.mp4");
        ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.5", "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", Clip}));
        TIniFileEx ini(QStringLiteral("Monitors"), TAppDataCore::IniFile());
        ini.DeleteKey(QStringLiteral("Monitors"), QStringLiteral("VideoVolume"));
        ini.DeleteKey(QStringLiteral("Monitors"), QStringLiteral("AspectRatio"));
    }
    void TearDown() override { Mon[0]->List = nullptr; }
    TWallpaper* Item(const QString& Path) { return Playlist->Items(Playlist->Add(TWallpaper::MakeWallpaper(Path, false))); }

    QTemporaryDir Dir;
    QString Clip;
    std::unique_ptr<TWallpaperList> Playlist;
};

QString LogText()
{
    return AppData->RamLog->GetAsText();
}

// Distinct colours of a grid of samples (the test pattern has many).
int Colours(const QImage& Img)
{
    QSet<QRgb> colours;
    for (int y = 0; y < Img.height(); y += 37)
        for (int x = 0; x < Img.width(); x += 37)
            colours.insert(Img.pixel(x, y) & 0xFFFFFF);
    return int(colours.size());
}

// True when every pixel of Img is Rgb.
bool AllOf(const QImage& Img, QRgb Rgb)
{
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if ((Img.pixel(x, y) & 0xFFFFFF) != (Rgb & 0xFFFFFF))
                return false;
    return !Img.isNull();
}

}  // namespace

TEST_F(VideoPlugin, PlaysLoopsPausesAndTakesTheVolumeLive)
{
    TPlgAnimAvi p(Mon[0].get());
    EXPECT_EQ(p.Volume(), 60);  // no "VideoVolume" stored
    ASSERT_TRUE(p.Open(Item(Clip)));
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Player());
    ASSERT_TRUE(WaitUntil([&] { return p.Player()->Loops.load() >= 2 && p.FramesShown > 10; }, kEventLimitMs));
    EXPECT_EQ(p.FrameWidth, 320);
    // The test pattern's many colours fill the viewport on the window.
    XClient x;
    EXPECT_GT(Colours(x.Grab(Form->Handle(), p.ViewPortRect())), 8);
    p.SetVolume(17);
    EXPECT_EQ(p.Player()->Volume(), 17);
    p.Pause();
    // Paused, the player delivers nothing more; the picture it delivered
    // before may still wait for the window: shown now.
    p.DrawNextFrame(nullptr);
    const int64_t shown = p.FramesShown;
    Pump(400);
    EXPECT_EQ(p.FramesShown, shown);
    p.Resume();
    EXPECT_TRUE(WaitUntil([&] { return p.FramesShown > shown + 3; }, kEventLimitMs));
    p.Stop();
    EXPECT_EQ(p.Player(), nullptr);
}

TEST_F(VideoPlugin, FailuresLogTheirLines)
{
    const QString garbage = Dir.filePath("garbage.mp4");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'z'));
    f.close();
    struct Case {
        const char* What;
        QString Path;
        bool WantOpen;
        QString WantLine;
    };
    const Case cases[] = {
        {"missing file", Dir.filePath("none.mp4"), false, "Video file not found: " + Dir.filePath("none.mp4")},
        // Known only on the player's thread: told to the monitor later.
        {"garbage", garbage, true, "External video player error: Cannot "},
    };
    for (const Case& c : cases) {
        Mon[0]->Failed = 0;
        TPlgAnimAvi p(Mon[0].get());
        const bool opened = p.Open(Item(c.Path));
        EXPECT_EQ(opened, c.WantOpen) << c.What;
        if (opened) {
            EXPECT_TRUE(p.Start()) << c.What;
            EXPECT_TRUE(WaitUntil([&] { return Mon[0]->Failed > 0; }, kEventLimitMs)) << c.What;
            EXPECT_EQ(Mon[0]->Failed, 1) << c.What;
            EXPECT_EQ(p.Player(), nullptr) << c.What;
            EXPECT_TRUE(p.Stopped()) << c.What;
            EXPECT_FALSE(Form->pnlVideoDisplay.Visible) << c.What;
        }
        EXPECT_TRUE(LogText().contains(c.WantLine)) << c.What;
    }
    // No playlist: nothing to take.
    Mon[0]->List = nullptr;
    TPlgAnimAvi none(Mon[0].get());
    EXPECT_FALSE(none.Start());
    EXPECT_TRUE(LogText().contains("No video files found! Please drag some video files into the playlist."));
}

// The failure of a start reaches the plug-in only through the main thread's
// queue: once the plug-in was stopped, started again on another file or
// ended, it is dropped and the monitor hears nothing.
TEST_F(VideoPlugin, ALateStartFailureIsDroppedOnceThePluginMovedOn)
{
    const QString garbage = Dir.filePath("late.mp4");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'q'));
    f.close();
    struct Case {
        const char* What;
        std::function<void(std::unique_ptr<TPlgAnimAvi>&)> MoveOn;
        bool WantPlaying;
    };
    const Case cases[] = {
        {"stopped", [](std::unique_ptr<TPlgAnimAvi>& p) { p->Stop(); }, false},
        {"started again on a good clip",
         [&](std::unique_ptr<TPlgAnimAvi>& p) {
             ASSERT_TRUE(p->Open(Item(Clip)));
             ASSERT_TRUE(p->Start());
         },
         true},
        {"ended", [](std::unique_ptr<TPlgAnimAvi>& p) { p.reset(); }, false},
    };
    for (const Case& c : cases) {
        Mon[0]->Failed = 0;
        const int lines = int(LogText().count(QStringLiteral("External video player error")));
        auto p = std::make_unique<TPlgAnimAvi>(Mon[0].get());
        ASSERT_TRUE(p->Open(Item(garbage))) << c.What;
        ASSERT_TRUE(p->Start()) << c.What;
        // The player's thread has told its failure (queued, not yet run).
        TVideoPlayer* player = p->Player();
        ASSERT_TRUE(player) << c.What;
        QElapsedTimer t;
        t.start();
        while (player->Running() && t.elapsed() < kEventLimitMs)
            QThread::msleep(5);
        ASSERT_FALSE(player->Running()) << c.What;
        ASSERT_FALSE(player->LastError().isEmpty()) << c.What;
        c.MoveOn(p);
        Pump(300);
        EXPECT_EQ(Mon[0]->Failed, 0) << c.What;
        EXPECT_EQ(int(LogText().count(QStringLiteral("External video player error"))), lines) << c.What;
        if (c.WantPlaying) {
            EXPECT_TRUE(WaitUntil([&] { return p->FramesShown > 3; }, kEventLimitMs)) << c.What;
            EXPECT_TRUE(p->Player()) << c.What;
        }
    }
}

TEST_F(VideoPlugin, RatioSettingAndDialogList)
{
    struct Case {
        const char* What;
        double Stored;
        QString WantShown;
        double WantKept;
    };
    const Case cases[] = {
        {"1.85 is listed", 1.85, "1.85:1", 1.85},
        {"1.5 is not", 1.5, "Keeping original", 1.5},
        {"fill", -1, "Scaling to fit", -1},
        {"near 16:9", 1.7786, "16:9", 1.7786},
    };
    for (const Case& c : cases) {
        {
            TIniFileEx ini(QStringLiteral("Monitors"), TAppDataCore::IniFile());
            ini.Write(QStringLiteral("AspectRatio"), c.Stored);
        }
        TPlgAnimAvi p(Mon[0].get());
        EXPECT_DOUBLE_EQ(p.AspectRatio(), c.Stored) << c.What;
        QPointer<TfrmVideoEditor> f = TfrmVideoEditor::ShowEditorModal(&p);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->cmbAspectRatio->currentText(), c.WantShown) << c.What;
        f->trkVolume->setValue(90);
        EXPECT_EQ(p.Volume(), 90) << c.What;
        f->btnOK->click();
        EXPECT_TRUE(WaitUntil([&] { return !f; }, kEventLimitMs)) << "the dialog is freed";
        EXPECT_DOUBLE_EQ(p.AspectRatio(), c.WantKept) << c.What;
        TPlgAnimAvi again(Mon[0].get());
        EXPECT_EQ(again.Volume(), 90) << c.What;
        EXPECT_NEAR(again.AspectRatio(), c.WantKept, 1e-6) << c.What;
    }
}

TEST_F(VideoPlugin, PanelPresentsAtTheViewportOnlyAndStopsWithTheVideo)
{
    // The second monitor (right of the primary): frames must land at its
    // viewport, not at the window's origin.
    TestMonitor& m = *Mon[1];
    TestMonitor& other = *Mon[0];
    XClient x;
    TBitmap marker(other.Width, other.Height);
    marker.Image().fill(0xFF3366CC);
    Form->Draw(other.sLeft, other.sTop, marker);
    Form->Color = RGBToColor(0x11, 0x22, 0x33);

    auto p = std::make_unique<TPlgAnimAvi>(&m);
    ASSERT_TRUE(p->Open(Item(Clip)));
    ASSERT_TRUE(p->Start());
    EXPECT_EQ(Form->pnlVideoDisplay.Player(), p->Player());
    EXPECT_EQ(Form->pnlVideoDisplay.Bounds, m.ViewPortRect());
    ASSERT_TRUE(WaitUntil([&] { return p->FramesShown > 5; }, kEventLimitMs));
    // The picture is scaled to the viewport: its lower right quarter too
    // shows the pattern.
    const QRect pic = TVideoPlayer::PictureRect(m.ViewPortRect().size(), 320, 240, 1, 1, 0)
                          .translated(m.ViewPortRect().topLeft());
    EXPECT_GT(Colours(x.Grab(Form->Handle(), QRect(pic.center(), pic.bottomRight()))), 8);
    // The tile keeps the "Playing video" still; the frames go to the window only.
    EXPECT_LT(Colours(m.ViewportBMP->Image()), 6);
    EXPECT_TRUE(AllOf(x.Grab(Form->Handle(), other.ViewPortRect()), 0x3366CC));

    struct Case {
        const char* What;
        std::function<void()> End;
    };
    const Case cases[] = {
        {"stopped", [&] { p->Stop(); }},
        {"destroyed", [&] { p.reset(); }},
    };
    for (const Case& c : cases) {
        if (!p) {
            p = std::make_unique<TPlgAnimAvi>(&m);
            ASSERT_TRUE(p->Open(Item(Clip))) << c.What;
        }
        if (!p->Player()) {
            const int64_t before = p->FramesShown;
            ASSERT_TRUE(p->Start()) << c.What;
            ASSERT_TRUE(WaitUntil([&] { return p->FramesShown > before + 3; }, kEventLimitMs)) << c.What;
        }
        c.End();
        EXPECT_EQ(Form->pnlVideoDisplay.Player(), nullptr) << c.What;
        EXPECT_FALSE(Form->pnlVideoDisplay.Visible) << c.What;
        // The background comes back, and late frames of the gone player never reach the window.
        EXPECT_TRUE(WaitUntil([&] { return AllOf(x.Grab(Form->Handle(), m.ViewPortRect()), 0x112233); })) << c.What;
        Pump(300);
        EXPECT_TRUE(AllOf(x.Grab(Form->Handle(), m.ViewPortRect()), 0x112233)) << c.What;
        EXPECT_TRUE(AllOf(x.Grab(Form->Handle(), other.ViewPortRect()), 0x3366CC)) << c.What;
    }
}

// The frames reach the window converted straight into its picture: what the
// server shows equals ffmpeg's decoding of the same frame (no filter at the
// video's own size, bicubic when scaled, bars in the background colour), at
// the panel's place, with no output picture made on the way.
TEST_F(VideoPlugin, PanelFramesEqualTheTestsOwnDecoding)
{
    const QString ref = Dir.filePath("ref");
    struct Case {
        const char* What;
        QRect Bounds;     // on the window
        QRect Picture;    // where the video lies in Bounds
        const char* Sws;  // ffmpeg's filter for the reference
    };
    const Case cases[] = {
        {"own size", {37, 41, 320, 240}, {0, 0, 320, 240}, "neighbor"},
        {"twice as large", {400, 100, 640, 480}, {0, 0, 640, 480}, "bicubic"},
        {"bars left and right", {1937, 300, 480, 240}, {80, 0, 320, 240}, "neighbor"},
    };
    const QRgb back = 0xFF2040A0;
    XClient x;
    for (const Case& c : cases) {
        QDir(ref).removeRecursively();
        QDir().mkpath(ref);
        ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", Clip, "-frames:v", "1", "-sws_flags", c.Sws, "-vf",
                                       QStringLiteral("scale=%1:%2").arg(c.Picture.width()).arg(c.Picture.height()),
                                       "-pix_fmt", "rgba", ref + "/f%03d.png"}))
            << c.What;
        const QList<QImage> want = AnimFiles::ReadPngs(ref);
        ASSERT_EQ(want.size(), 1) << c.What;

        TVideoPlayer player;
        ASSERT_TRUE(player.Open(Clip)) << c.What;
        player.SetOutput(c.Bounds.size(), back);
        player.SetPaced(false);
        TVideoPanel panel(Form->Window());
        panel.SetPlayer(&player);
        panel.Show(c.Bounds);
        ASSERT_TRUE(player.Play()) << c.What;
        // Unpaced, the first frame waits in the mailbox until it is taken;
        // no event is taken meanwhile, so no later frame is shown.
        QElapsedTimer t;
        t.start();
        while (!panel.PresentNewest() && t.elapsed() < kEventLimitMs)
            QThread::msleep(5);
        ASSERT_EQ(panel.FramesShown, 1) << c.What;
        const QImage shown = x.Grab(Form->Handle(), c.Bounds);
        panel.Hide(0);
        player.Stop();
        EXPECT_EQ(player.PicturesMade.load(), 0) << c.What;
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int xx = 0; xx < shown.width(); ++xx) {
                const QRgb got = shown.pixel(xx, y);
                const QPoint at(xx, y);
                const QRgb w = c.Picture.contains(at) ? want[0].pixel(at - c.Picture.topLeft()) : back;
                worst = std::max({worst, std::abs(qRed(got) - qRed(w)), std::abs(qGreen(got) - qGreen(w)),
                                  std::abs(qBlue(got) - qBlue(w))});
            }
        EXPECT_LE(worst, 2) << c.What;
    }
}
