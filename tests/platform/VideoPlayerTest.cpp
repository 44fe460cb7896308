// The video player over FFmpeg with clips made by the ffmpeg command: the
// pictures equal ffmpeg's own decoding, the clip loops with its sound
// reaching the null sink at the real rate, pause, resume and volume act,
// the aspect modes place the picture, and broken or lying files are refused,
// whether opened on the caller's thread or on the player's own.
#include "Platform/AudioOut.h"
#include "Platform/VideoPlayer.h"
#include "support/AnimFiles.h"
#include "support/WaitFor.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSet>
#include <mutex>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

int MaxDiff(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return 1000;
    int m = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb p = A.pixel(x, y), q = B.pixel(x, y);
            m = std::max({m, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
        }
    return m;
}

template <class Pred>
bool Within(Pred P, int Ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms) {
        if (P())
            return true;
        QThread::msleep(5);
    }
    return P();
}

class VideoClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ForceNullAudioSink(true);
        Dir = new QTemporaryDir;
        Mp4 = Dir->filePath("clip.mp4");
        WebM = Dir->filePath("clip.webm");
        ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.5", "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags",
                                       "+faststart", Mp4}));
        ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", Mp4, "-c:v", "libvpx", "-b:v", "1M", "-c:a", "libvorbis", WebM}));
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static inline QTemporaryDir* Dir = nullptr;
    static inline QString Mp4, WebM;
};

}  // namespace

TEST_F(VideoClips, FramesEqualFfmpegsDecoding)
{
    const QString out = Dir->filePath("ref");
    QDir().mkpath(out);
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", Mp4, "-sws_flags", "bicubic", "-pix_fmt", "rgba", "-fps_mode", "passthrough",
                                   out + "/f%03d.png"}));
    const QList<QImage> want = AnimFiles::ReadPngs(out);
    ASSERT_GE(want.size(), 11);
    TVideoPlayer p;
    ASSERT_TRUE(p.Open(Mp4)) << p.LastError().toStdString();
    EXPECT_EQ(p.FrameSize(), QSize(320, 240));
    EXPECT_TRUE(p.HasAudio());
    p.SetOutput(QSize(320, 240), 0xFF000000);
    p.SetPaced(false);
    ASSERT_TRUE(p.Play());
    QMap<int, QImage> got;
    ASSERT_TRUE(Within(
        [&] {
            QImage f;
            int n = -1;
            if (p.TakeFrame(f, &n) && !got.contains(n))
                got.insert(n, f);
            return got.contains(0) && got.contains(1) && got.contains(10);
        },
        kEventLimitMs));
    p.Stop();
    for (int n : {0, 1, 10})
        EXPECT_LE(MaxDiff(got[n], want[n]), 2) << "frame " << n;
}

TEST_F(VideoClips, LoopsWithSoundAtTheRealRate)
{
    for (const QString& clip : {Mp4, WebM}) {
        TVideoPlayer p;
        ASSERT_TRUE(p.Open(clip)) << p.LastError().toStdString();
        p.SetOutput(QSize(640, 360), 0xFF000000);
        const int64_t sinkBefore = TNullAudioSink::TotalFrames();
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(p.Play());
        QList<int64_t> perLoop;
        int seen = 0;
        ASSERT_TRUE(Within(
            [&] {
                QImage f;
                p.TakeFrame(f);
                if (p.Loops.load() > seen) {
                    seen = p.Loops.load();
                    perLoop.append(p.AudioFramesLastLoop.load());
                }
                return seen >= 3;
            },
            kEventLimitMs))
            << clip.toStdString();
        const qint64 elapsed = t.elapsed();
        p.Stop();
        // Each loop sends half a second of sound.
        for (int64_t n : perLoop)
            EXPECT_NEAR(double(n), 24000.0, 1200.0) << clip.toStdString();
        // The sink took sound all along, at the real rate.
        const double took = double(TNullAudioSink::TotalFrames() - sinkBefore);
        EXPECT_GT(took, 0.8 * 48000 * 1.0) << clip.toStdString();
        EXPECT_LT(took, 48.0 * double(elapsed) * 1.1) << clip.toStdString();
        // A loaded machine drops late frames; some still arrive in every loop.
        EXPECT_GT(p.FramesDelivered.load(), 6) << clip.toStdString();
    }
}

TEST_F(VideoClips, PauseResumeAndVolumeActAtOnce)
{
    TVideoPlayer p;
    ASSERT_TRUE(p.Open(Mp4));
    p.SetVolume(128);
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(Within([&] { return p.LastLevel.load() > 1000; }, kEventLimitMs));
    p.SetVolume(0);
    ASSERT_TRUE(Within([&] { return p.LastLevel.load() == 0; }, kEventLimitMs));
    p.Pause();
    // What the threads had in hand as the pause came may still go out (one
    // picture, one 10 ms chunk of sound, however late a busy machine lets
    // them finish); nothing after it.
    const int64_t frames = p.FramesDelivered.load(), sound = TNullAudioSink::TotalFrames();
    QThread::msleep(500);
    EXPECT_LE(p.FramesDelivered.load() - frames, 1);
    EXPECT_LE(TNullAudioSink::TotalFrames() - sound, 480);
    const int64_t pausedFrames = p.FramesDelivered.load(), pausedSound = TNullAudioSink::TotalFrames();
    p.Resume();
    EXPECT_TRUE(Within([&] { return p.FramesDelivered.load() > pausedFrames + 3; }, kEventLimitMs));
    EXPECT_TRUE(Within([&] { return TNullAudioSink::TotalFrames() > pausedSound; }, kEventLimitMs));
}

TEST(VideoPlayer, AspectModesPlaceThePicture)
{
    struct Case {
        const char* What;
        QSize Out;
        int W, H, SarNum, SarDen;
        double Ratio;
        QRect Want;
    };
    const Case cases[] = {
        {"keep 4:3 in 16:9: bars left and right", {1920, 1080}, 320, 240, 1, 1, 0, {240, 0, 1440, 1080}},
        {"keep with wide pixels (3:1)", {1920, 1080}, 360, 240, 2, 1, 0, {0, 220, 1920, 640}},
        {"fill", {1920, 1080}, 320, 240, 1, 1, -1, {0, 0, 1920, 1080}},
        {"forced 2.35:1: bars above and below", {1920, 1080}, 320, 240, 1, 1, 2.35, {0, 131, 1920, 817}},
        {"forced 4:3", {1920, 1080}, 640, 360, 1, 1, 4.0 / 3, {240, 0, 1440, 1080}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVideoPlayer::PictureRect(c.Out, c.W, c.H, c.SarNum, c.SarDen, c.Ratio), c.Want) << c.What;
}

// Pictures are reused once let go of: the bars of every one of them still
// show the background, and a picture held meanwhile keeps what it showed.
TEST_F(VideoClips, ReusedPicturesKeepTheirBarsAndHeldPicturesStay)
{
    const QRgb back = 0xFF2040A0;
    struct Case {
        const char* What;
        QSize Out;
        QRect Picture;  // where the 320x240 picture lies
    };
    const Case cases[] = {
        {"bars left and right", {480, 240}, {80, 0, 320, 240}},
        {"bars above and below", {320, 360}, {0, 60, 320, 240}},
        {"no bars", {320, 240}, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        TVideoPlayer p;
        ASSERT_TRUE(p.Open(Mp4)) << c.What;
        p.SetOutput(c.Out, back);
        p.SetPaced(false);
        ASSERT_TRUE(p.Play()) << c.What;
        QImage held, heldCopy;
        int taken = 0;
        ASSERT_TRUE(Within(
            [&] {
                QImage f;
                if (!p.TakeFrame(f))
                    return false;
                ++taken;
                EXPECT_EQ(f.size(), c.Out) << c.What;
                for (const QPoint& at : {QPoint(0, 0), QPoint(c.Out.width() - 1, c.Out.height() - 1)})
                    if (!c.Picture.contains(at))
                        EXPECT_EQ(f.pixel(at) | 0xFF000000, back) << c.What << " frame " << taken;
                if (taken == 2) {
                    held = f;
                    heldCopy = f.copy();
                }
                return taken >= 30;
            },
            kEventLimitMs))
            << c.What;
        p.Stop();
        EXPECT_EQ(held, heldCopy) << c.What;
        // The queue holds the decoder's pictures: output pictures are only
        // the one held, the one taken and one being written.
        EXPECT_LE(p.PicturesMade.load(), 3) << c.What;
    }
}

TEST_F(VideoClips, SoundShorterOrLongerThanThePicturesHoldsLittleAndPlaysOn)
{
    struct Case {
        const char* What;
        QStringList Args;   // ffmpeg's inputs
        int WantPastFrame;  // a picture numbered at least this arrives
    };
    const Case cases[] = {
        // The clock runs on by the pictures' timestamps after the sound ends.
        {"6 s of pictures, 0.3 s of sound",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=6", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=48000:duration=0.3"},
         40},
        // The sound is read as it plays, not all at once.
        {"one picture, 20 s of sound",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.04", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=48000:duration=20"},
         0},
    };
    for (const Case& c : cases) {
        const QString file = Dir->filePath(QString::fromLatin1(c.What).replace(u' ', u'_').replace(u',', u'_') + ".mp4");
        ASSERT_TRUE(AnimFiles::Ffmpeg(c.Args + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                                            file}))
            << c.What;
        TVideoPlayer p;
        ASSERT_TRUE(p.Open(file)) << c.What;
        p.SetOutput(QSize(64, 48), 0xFF000000);
        ASSERT_TRUE(p.Play());
        // Plays for 2.5 s at least, and until the picture is reached (a busy
        // machine may be slow to start).
        int last = -1;
        QElapsedTimer played;
        played.start();
        Within(
            [&] {
                QImage f;
                int n = -1;
                if (p.TakeFrame(f, &n))
                    last = std::max(last, n);
                return last >= c.WantPastFrame && played.elapsed() >= 2500;
            },
            kEventLimitMs);
        p.Stop();
        EXPECT_GE(last, c.WantPastFrame) << c.What;
        EXPECT_LE(p.PeakQueued.load(), 6) << c.What;
        EXPECT_LE(p.PeakRingFrames.load(), 48000 * 6 / 5) << c.What;
    }
}

namespace {

// 6000 x 6000 screen, 8x8 images at opposite corners, padded to 16 KB.
QByteArray CornerGif()
{
    AnimFiles::GifRawFrame a, b;
    a.Rect = QRect(0, 0, 8, 8);
    a.Indexes = QByteArray(64, char(0));
    b.Rect = QRect(5992, 5992, 8, 8);
    b.Indexes = QByteArray(64, char(1));
    QByteArray gif = AnimFiles::GifRaw({QSize(6000, 6000), {qRgb(255, 0, 0), qRgb(0, 0, 255)}, 0, 0, {a, b}});
    return gif + QByteArray(16384 - gif.size(), '\0');
}

QByteArray PngOf(const QSize& Size)
{
    QImage img(Size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

}  // namespace

TEST_F(VideoClips, BrokenAndLyingFilesAreRefusedOrPlayWhatTheyHave)
{
    const auto readAll = [](const QString& File) {
        QFile f(File);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray whole = readAll(Mp4);
    // A GIF's stream copied into a video container.
    const QString gif = Dir->filePath("small.gif"), nut = Dir->filePath("small.nut");
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", gif}));
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", gif, "-c", "copy", nut}));
    QByteArray jpeg;
    {
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        img.save(&buf, "JPG");
    }
    struct Case {
        const char* What;
        QByteArray Data;
        bool WantOpen;
        bool WantPictures;
    };
    const Case cases[] = {
        {"garbage", QByteArray(4096, 'x'), false, false},
        // A raw stream claiming 30000 x 30000 pictures, a few bytes long.
        {"huge pictures", QByteArray("YUV4MPEG2 W30000 H30000 F25:1 Ip A1:1 C420jpeg\nFRAME\n") + QByteArray(64, 0), false, false},
        // Within the absolute cap, but far more than 120 bytes can back.
        {"pictures the file cannot back", QByteArray("YUV4MPEG2 W8000 H8000 F25:1 Ip A1:1 C420jpeg\nFRAME\n") + QByteArray(64, 0), false, false},
        {"empty", QByteArray(), false, false},
        // Beyond 8K UHD by one column, with every byte its picture needs.
        {"pictures wider than 8K UHD", QByteArray("YUV4MPEG2 W7682 H16 F25:1 Ip A1:1 C420jpeg\nFRAME\n") + QByteArray(7682 * 24, char(0x80)), false, false},
        {"pictures of 8K UHD", QByteArray("YUV4MPEG2 W7680 H16 F25:1 Ip A1:1 C420jpeg\nFRAME\n") + QByteArray(7680 * 24, char(0x80)), true, true},
        // Pictures under a video name are no video: a GIF whose screen its
        // two 8x8 images do not fill (decoded whole, 6000 x 6000), a PNG.
        {"a GIF named as a video", CornerGif(), false, false},
        {"a PNG named as a video", PngOf(QSize(64, 48)), false, false},
        // Each refused by one check alone: a JPEG's codec (MJPEG) is a
        // video's too, its demuxer a picture's; a GIF stream in NUT, a
        // video container, is a picture's codec.
        {"a JPEG named as a video", jpeg, false, false},
        {"a GIF stream in a video container", readAll(nut), false, false},
        // The index comes first: a cut file opens and plays the part it has.
        {"index and no pictures", whole.left(2000), true, false},
        {"cut in the middle", whole.left(whole.size() / 2), true, true},
        // Garbage where pictures were: the decoder's complaint comes back on
        // every loop.
        {"damaged in the middle", whole.left(whole.size() / 2) + QByteArray(whole.size() / 16, char(0xA5)) +
                                      whole.mid(whole.size() / 2 + whole.size() / 16), true, true},
    };
    for (const Case& c : cases) {
        const QString file = Dir->filePath(QString::fromLatin1(c.What).replace(u' ', u'_') +
                                           (c.Data.startsWith("YUV4MPEG2") ? ".y4m" : ".mp4"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Data);
        f.close();
        // Opened by Open on this thread, then by Start on the player's.
        for (const bool own : {false, true}) {
            const std::string what = std::string(c.What) + (own ? " (Start)" : " (Open)");
            TVideoPlayer p;
            p.SetPaced(false);
            std::mutex lock;
            QStringList told, failed;
            std::thread::id failedOn;
            p.OnError = [&](const QString& Msg) {
                std::lock_guard<std::mutex> l(lock);
                told.append(Msg);
            };
            p.OnStartFailed = [&](const QString& Msg) {
                std::lock_guard<std::mutex> l(lock);
                failed.append(Msg);
                failedOn = std::this_thread::get_id();
            };
            bool opened;
            if (own) {
                p.Start(file);
                ASSERT_TRUE(Within([&] { return p.Opened() || !p.Running(); }, kEventLimitMs)) << what;
                opened = p.Opened();
                std::lock_guard<std::mutex> l(lock);
                // A refusal is told once, from the player's thread.
                EXPECT_EQ(failed.size(), opened ? 0 : 1) << what;
                if (!failed.isEmpty()) {
                    EXPECT_EQ(failed.front(), p.LastError()) << what;
                    EXPECT_NE(failedOn, std::this_thread::get_id()) << what;
                }
            } else {
                opened = p.Open(file);
                if (opened) {
                    ASSERT_TRUE(p.Play()) << what;
                }
            }
            EXPECT_EQ(opened, c.WantOpen) << what;
            if (!opened) {
                EXPECT_FALSE(p.LastError().isEmpty()) << what;
                continue;
            }
            const bool looped = Within(
                [&] {
                    QImage img;
                    p.TakeFrame(img);
                    return p.Loops.load() >= 2;
                },
                c.WantPictures ? kEventLimitMs : 1500);
            EXPECT_EQ(looped, c.WantPictures) << what;
            EXPECT_EQ(p.FramesDelivered.load() > 0, c.WantPictures) << what;
            p.Stop();
            // A fault met on every loop is told once.
            std::lock_guard<std::mutex> l(lock);
            EXPECT_EQ(told.size(), QSet<QString>(told.begin(), told.end()).size()) << what << ": " << told.join(" | ").toStdString();
            if (QByteArray(c.What) == "damaged in the middle") {
                EXPECT_FALSE(told.isEmpty()) << what;
            }
            EXPECT_TRUE(failed.isEmpty()) << what;
        }
    }
    // A missing file, and a pipe whose read would never end.
    const QString pipe = Dir->filePath("pipe.mp4");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& file : {Dir->filePath("none.mp4"), pipe}) {
        TVideoPlayer opened;
        EXPECT_FALSE(opened.Open(file)) << file.toStdString();
        TVideoPlayer started;
        std::atomic<int> failures{0};
        started.OnStartFailed = [&](const QString&) { ++failures; };
        started.Start(file);
        EXPECT_TRUE(Within([&] { return !started.Running(); }, kEventLimitMs)) << file.toStdString();
        EXPECT_EQ(failures.load(), 1) << file.toStdString();
    }
}

// Stop at any moment of a start (opening, probing, playing) ends the
// player's thread; a good file is never told as failed, a bad one at most once.
TEST_F(VideoClips, StopEndsAStartAtAnyMoment)
{
    const QString garbage = Dir->filePath("stop-garbage.mp4");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    for (const QString& file : {Mp4, garbage}) {
        for (int round = 0; round < 20; ++round) {
            std::atomic<int> failures{0};
            {
                TVideoPlayer p;
                p.OnStartFailed = [&](const QString&) { ++failures; };
                p.Start(file);
                if (round % 2)
                    QThread::usleep(500 * round);
                p.Stop();
                EXPECT_FALSE(p.Running()) << file.toStdString() << " round " << round;
            }
            EXPECT_LE(failures.load(), file == Mp4 ? 0 : 1) << file.toStdString() << " round " << round;
        }
    }
}
