// Requests for one file while it decodes: the same picture asked again (a
// second monitor's still, the playlist's thumbnail, a monitor's fill that
// resamples only a WebP while it decodes) shares the running decode and its
// pixels; another picture of the file waits for it to end.
// The first decode is held at its start by the test hook until the others
// have come.
#include "QuillVcl/Graph/Loader.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "VmSharedDecode.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/DecodeGate.h"
#include "support/TestPictures.h"

#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

template <class Pred>
bool WaitFor(Pred Done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

struct RRequest {
    const char* What;
    // The picture asked for while the first (a PNG, or a WebP, at 1/8, as a
    // 1280 x 720 monitor's fill asks for it) decodes.
    std::function<TBitmap*(const QString&)> Ask;
    bool Shared;  // the first decode's pixels, else a decode of its own after it
    int Width;    // of the second picture
    bool WebP = false;
};

// LoadPictureShared's bitmap.
TBitmap* SharedBitmap(const QString& File, const TPictureRequest& Request)
{
    return LoadPictureShared(File, Request).Bitmap.release();
}

}  // namespace

TEST(SharedDecode, ASecondRequestWhileTheFileDecodesSharesOrWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.path() + QStringLiteral("/big picture.png");
    ASSERT_TRUE(GrainImage(1600, 1200, QColor(40, 120, 200)).save(png, "PNG"));
    const QString webp = dir.path() + QStringLiteral("/big picture.webp");
    ASSERT_TRUE(PictureFiles::WriteFile(webp, PictureFiles::WebPLossless(GrainImage(1600, 1200, QColor(200, 120, 40)))));

    const std::vector<RRequest> rows{
        // Another monitor of the same size: the same reduced picture.
        {"the same picture", [](const QString& p) { return SharedBitmap(p, TPictureRequest::Stretch({200, 150})); }, true, 200},
        // EXIF turns only a JPEG: a PNG's still not turned by it is the same.
        {"the same picture, EXIF left",
         [](const QString& p) { return SharedBitmap(p, TPictureRequest::Stretch({200, 150}, false)); }, true, 200},
        // A check decodes at the eighth too.
        {"the check", [](const QString& p) { return SharedBitmap(p, TPictureRequest::Check()); }, true, 200},
        // The playlist's thumbnail comes from the same 1/8 decode.
        {"the thumbnail",
         [](const QString& p) {
             int w = 0, h = 0, frames = 0;
             return LoadThumbnailShared(p, 150, w, h, frames);
         },
         true, 150},
        // A monitor's fill asks for its size, which only a WebP's decode
        // resamples to: a PNG's is the same 1/8 picture (the thumbnail, as
        // the first request, is of it too).
        {"a fill's picture", [](const QString& p) { return SharedBitmap(p, TPictureRequest::Stretch({180, 135})); }, true, 200},
        // A WebP's fill is resampled while it decodes: another picture.
        {"a WebP's fill's picture",
         [](const QString& p) { return SharedBitmap(p, TPictureRequest::Stretch({180, 135})); }, false, 180, true},
        // The whole picture: decoded after the reduced one, never beside it.
        {"the whole picture", [](const QString& p) { return SharedBitmap(p, TPictureRequest::Whole()); }, false, 1600},
    };
    for (const RRequest& row : rows) {
        SCOPED_TRACE(row.What);
        const QString& path = row.WebP ? webp : png;
        const int started = SharedDecodesStarted();
        std::unique_ptr<TBitmap> first, second;
        {
            TDecodeGate gate;
            std::thread a([&] { first.reset(SharedBitmap(path, TPictureRequest::Stretch({200, 150}))); });
            ASSERT_TRUE(gate.WaitHeld(1));
            const int waiting = SharedDecodeWaiters();
            std::thread b([&] { second.reset(row.Ask(path)); });
            // The second request waits for the first decode, held at its start.
            const bool waited = WaitFor([&] { return SharedDecodeWaiters() > waiting; });
            gate.Release();
            a.join();
            b.join();
            ASSERT_TRUE(waited);
            EXPECT_EQ(gate.Before, 1) << "one decode of the file at a time";
            EXPECT_EQ(gate.OnMain, 0);
            EXPECT_EQ(gate.After, row.Shared ? 0 : 1);
        }
        EXPECT_EQ(SharedDecodesStarted() - started, row.Shared ? 1 : 2);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->Width(), 200);
        if (row.Shared && row.What != std::string("the thumbnail"))
            // Its pixels held once.
            EXPECT_EQ(first->Image().constBits(), second->Image().constBits());
        if (row.What == std::string("the thumbnail")) {
            // The same thumbnail as the loader's own.
            std::unique_ptr<TBitmap> own(LoadThumbnail(path, 150));
            ASSERT_TRUE(own);
            EXPECT_EQ(second->Image().convertToFormat(QImage::Format_RGB32),
                      own->Image().convertToFormat(QImage::Format_RGB32));
        }
        EXPECT_EQ(second->Width(), row.Width);
    }
}

// Reservations asked for on this thread (every decode asks before it reads).
thread_local int tReservations = 0;

// A caller that waited for a decode that failed fails with it, without a
// decode of its own (which would fail the same way, or wait its time for
// the budget again); a refusal of the budget counts on its thread as well.
TEST(SharedDecode, ACallerThatWaitedForAFailedDecodeFailsWithIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray whole = PictureFiles::Png(GrainImage(3000, 3000, QColor(40, 120, 200)));
    const QString cut = dir.path() + QStringLiteral("/cut.png");
    ASSERT_TRUE(PictureFiles::WriteFile(cut, whole.left(whole.size() / 3)));
    const QString big = dir.path() + QStringLiteral("/big.png");
    ASSERT_TRUE(PictureFiles::WriteFile(big, whole));
    const struct {
        const char* what;
        QString file;
        int64_t budget;  // 0: the usual one
        bool refused;
    } cases[] = {
        {"a picture cut short", cut, 0, false},
        // 36 MB whole against 20 MB.
        {"a picture over the budget", big, int64_t(20) << 20, true},
    };
    SetDecodeReserveHook([](int64_t) { ++tReservations; });
    struct HookGuard {
        ~HookGuard() { SetDecodeReserveHook(nullptr); }
    } hookGuard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetDecodeBudgetBytes(c.budget);
        int secondReservations = -1;
        const int started = SharedDecodesStarted();
        std::unique_ptr<TBitmap> first, second;
        int64_t firstRefusals = 0, secondRefusals = 0;
        {
            TDecodeGate gate;
            std::thread a([&] {
                const int64_t before = DecodeRefusalsOnThisThread();
                first.reset(SharedBitmap(c.file, TPictureRequest::Whole()));
                firstRefusals = DecodeRefusalsOnThisThread() - before;
            });
            ASSERT_TRUE(gate.WaitHeld(1));
            const int waiting = SharedDecodeWaiters();
            std::thread b([&] {
                const int64_t before = DecodeRefusalsOnThisThread();
                const int reservations = tReservations;
                second.reset(SharedBitmap(c.file, TPictureRequest::Whole()));
                secondRefusals = DecodeRefusalsOnThisThread() - before;
                secondReservations = tReservations - reservations;
            });
            const bool waited = WaitFor([&] { return SharedDecodeWaiters() > waiting; });
            gate.Release();
            a.join();
            b.join();
            ASSERT_TRUE(waited);
            EXPECT_EQ(gate.After, 0) << "the waiting caller decoded again";
        }
        SetDecodeBudgetBytes(0);
        EXPECT_EQ(SharedDecodesStarted() - started, 1);
        EXPECT_EQ(secondReservations, 0) << "the waiting caller read the file again";
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_EQ(firstRefusals, c.refused ? 1 : 0);
        EXPECT_EQ(secondRefusals, c.refused ? 1 : 0);
    }
}
