// LoadPicture: every kind of request decodes no larger than what it draws,
// in every format that can be reduced, and a picture whose whole decode the
// budget refuses is still shown.
#include <gtest/gtest.h>

#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/BudgetAt.h"

#include <QTemporaryDir>
#include <algorithm>
#include <memory>

using namespace PictureFiles;

TEST(PictureRequest, EachCallerGetsAReducedDecodeAndAPictureOverTheBudgetIsShown)
{
    QTemporaryDir dir;
    // 4000 x 4000 (64 MB whole) against a 24 MiB budget: the whole decode is
    // refused, as a 13000 x 13000 picture is against the usual budget.
    constexpr int kSide = 4000;
    const QImage src = Smooth(kSide, kSide);
    const struct {
        const char* what;
        QByteArray bytes;
        bool partDecode;  // a centre or a part decodes only that part
        bool bandFits = true;  // the 4000 x 800 part fits this budget
    } formats[] = {
        {"PNG", Png(src), true},
        {"JPEG", Jpeg(src, 85), true},
        // Its part holds 16 bytes a pixel (every sample in 32 bits): 51 MB
        // for the band.
        {"JPEG 2000", Jpeg2000(src, true), true, false},
        {"WebP", WebPLossy(src, 60), true},
    };
    using R = TPictureRequest;
    const struct {
        const char* who;
        TPictureRequest request;
        bool part;  // unscaled: needs a part decode
    } callers[] = {
        // Rain Drop, the AI engine, the downloaders' previews: at most a box.
        {"fit in a monitor", R::Fit({960, 540}), false},
        // The desktop filling a monitor.
        {"fill a monitor", R::Fill({960, 540}), false},
        // The wallpaper's framed size and velorass's preview.
        {"stretch", R::Stretch({320, 200}), false},
        // A custom zoom of 5 %.
        {"zoom 5 %", R::Scaled(0.05), false},
        {"thumbnail", R::Thumbnail(160), false},
        // velorass and Photo Pile's background, shown 1:1.
        {"centre 1:1", R::Centre({960, 540}), true},
        // Matrix's glyph rows.
        {"part", R::Part({0, 0, kSide, 800}), true},
    };
    int n = 0;
    for (const auto& f : formats) {
        const QString path = dir.filePath(QStringLiteral("p%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, f.bytes)) << f.what;
        BudgetAt budget(int64_t(24) << 20);
        EXPECT_FALSE(LoadPicture(path, R::Whole()).Bitmap) << f.what << ": the whole decode is over the budget";
        for (const auto& c : callers) {
            if (c.part && (!f.partDecode || (c.request.Kind == R::prRegion && !f.bandFits))) continue;
            const TPicture got = LoadPicture(path, c.request);
            ASSERT_TRUE(got.Bitmap) << f.what << ", " << c.who << ": refused";
            EXPECT_EQ(got.Full, QSize(kSide, kSide)) << f.what << ", " << c.who;
            const QSize need = c.part ? c.request.Kind == R::prCentre ? c.request.Size : c.request.Region.size()
                                      : RequestedSize(c.request, got.Full);
            const QSize have(got.Bitmap->Width(), got.Bitmap->Height());
            EXPECT_TRUE(have.width() >= need.width() && have.height() >= need.height())
                << f.what << ", " << c.who << ": " << have.width() << "x" << have.height() << " below " << need.width()
                << "x" << need.height();
            // No more than twice what is drawn each way (a reduction step) or
            // the eighth, the last reduction; a part exactly.
            const int eighth = (kSide + 7) / 8;
            if (c.part)
                EXPECT_EQ(have, need) << f.what << ", " << c.who;
            else
                EXPECT_TRUE(have.width() <= std::max(2 * need.width() + 1, eighth)
                            && have.height() <= std::max(2 * need.height() + 1, eighth))
                    << f.what << ", " << c.who << ": " << have.width() << "x" << have.height() << " for "
                    << need.width() << "x" << need.height();
        }
    }
}

// What a caller draws, and the size it stretches a reduced decode to, come
// from the picture's own size: the same at any reduction.
TEST(PictureRequest, StretchToRequestFramesByThePicturesOwnSize)
{
    QTemporaryDir dir;
    using R = TPictureRequest;
    const struct {
        const char* what;
        int side;
        TPictureRequest request;
        QSize expected;
    } cases[] = {
        {"fit 3:2 box, whole decode", 600, R::Fit({450, 300}), {300, 300}},
        {"fit 3:2 box, half", 1300, R::Fit({450, 300}), {300, 300}},
        {"fit 3:2 box, eighth", 2500, R::Fit({450, 300}), {300, 300}},
        {"fill, quarter", 2000, R::Fill({450, 300}), {450, 450}},
        {"zoom 10 %, eighth", 2400, R::Scaled(0.1), {240, 240}},
        {"thumbnail 100, eighth", 900, R::Thumbnail(100), {100, 100}},
        // Smaller than the box: as it is, never enlarged.
        {"fit, smaller", 200, R::Fit({450, 300}), {200, 200}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("s%1.png").arg(n++));
        ASSERT_TRUE(WriteFile(path, Png(Smooth(c.side, c.side)))) << c.what;
        TPicture got = LoadPicture(path, c.request);
        ASSERT_TRUE(got.Bitmap) << c.what;
        StretchToRequest(got, c.request);
        EXPECT_EQ(QSize(got.Bitmap->Width(), got.Bitmap->Height()), c.expected) << c.what;
    }
}
