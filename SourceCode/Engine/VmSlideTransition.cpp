/*
 * Plays one picture-change animation frame by frame. The constructor converts both pictures to
 * 32-bit RGB and picks the starting state. Each NextFrame call writes the next part of the new
 * picture, or a blend, into the caller's target at Origin and reports the changed rectangle.
 * FStep, FPass and FAlpha carry progress between calls, and once FDone is set NextFrame returns
 * false.
 */
#include "VmSlideTransition.h"

#include "Platform/PixelOps.h"

#include <algorithm>
#include <cstring>

namespace {

QImage AsRgb32(const QImage& Img)
{
    // Every copy below moves 4 bytes a pixel, so both pictures must be in this format.
    return Img.format() == QImage::Format_RGB32 ? Img : Img.convertToFormat(QImage::Format_RGB32);
}

void CopyBlock(QImage& Dst, int Dx, int Dy, const QImage& Src, const QRect& SrcRect)
{
    // Clips the source to its picture, then each row to the target; a negative target x moves the
    // source start right and shortens the run, e.g. tx -3 with n 10 copies 7 pixels to column 0.
    const QRect s = SrcRect.intersected(Src.rect());
    for (int y = s.top(); y <= s.bottom(); ++y) {
        const int ty = Dy + (y - SrcRect.top());
        if (ty < 0 || ty >= Dst.height())
            continue;
        int sx = s.left(), tx = Dx + (sx - SrcRect.left()), n = s.width();
        if (tx < 0) {
            sx -= tx;
            n += tx;
            tx = 0;
        }
        n = std::min(n, Dst.width() - tx);
        if (n <= 0)
            continue;
        std::memcpy(Dst.scanLine(ty) + tx * 4, Src.constScanLine(y) + sx * 4, size_t(n) * 4);
    }
}

}  // namespace

TSlideTransition::TSlideTransition(TSlideDirection Dir, int Speed, const QImage& Old, const QImage& New)
    : FDir(Dir), FSpeed(std::max(1, Speed)), FOld(AsRgb32(Old)), FNew(AsRgb32(New)), FW(FNew.width()),
      FH(FNew.height())
{
    // No animation for these directions or an empty new picture: the first NextFrame returns
    // false.
    if (FDir == sdNone || FDir == sdKenBurns || FW < 1 || FH < 1)
        FDone = true;
    if (FDir == sdFadeBlack)
        FAlpha = 255;
    if (FDir == sdCrossfade)
        FAlpha = 0;
    FOldUnfit = FOld.size() != FNew.size();
    // FOldUnfit is taken before this reset, since the size check needs the old picture.
    if (FDir == sdVenetian)
        FOld = QImage();  // the target itself holds the old picture
    if ((FDir == sdFadeBlack || FDir == sdCrossfade) && FOld.size() != FNew.size()) {
        // What the window showed does not fit: fade from black.
        FOld = QImage(FNew.size(), QImage::Format_RGB32);
        FOld.fill(Qt::black);
    }
}

void TSlideTransition::CopyRow(QImage& Target, const QPoint& Origin, int Row)
{
    CopyBlock(Target, Origin.x(), Origin.y() + Row, FNew, QRect(0, Row, FW, 1));
}

bool TSlideTransition::NextFrame(QImage& Target, const QPoint& Origin, QRect& Dirty)
{
    if (FDone)
        return false;
    Target.bits();  // detach once
    const QRect whole(Origin, QSize(FW, FH));
    // Fade step per frame is a tenth of the speed, at least 1; e.g. speed 25 moves alpha by 2, so
    // a crossfade takes 128 frames.
    const int m = std::max(1, FSpeed / 10);
    switch (FDir) {
    case sdRightLeft: {
        // The strip moves left as it grows: all of it changes.
        ++FStep;
        // Example: width 100 and speed 30 give strips of 30, 60, 90 and 100 columns over four
        // frames.
        const int w = std::min(FStep * FSpeed, FW);
        const int x = Origin.x() + FW - w;
        CopyBlock(Target, x, Origin.y(), FNew, QRect(0, 0, w, FH));
        Dirty = QRect(x, Origin.y(), w, FH);
        FDone = w >= FW;
        break;
    }
    case sdLeftRight: {
        // The wipe's strip stays where it is: only its new columns change.
        const int from = std::min(FStep * FSpeed, FW);
        ++FStep;
        const int w = std::min(FStep * FSpeed, FW);
        CopyBlock(Target, Origin.x() + from, Origin.y(), FNew, QRect(from, 0, w - from, FH));
        Dirty = QRect(Origin.x() + from, Origin.y(), w - from, FH);
        FDone = w >= FW;
        break;
    }
    case sdDownTop: {
        const int first = FStep;
        // Copies speed+1 rows a frame from the top down; e.g. speed 9 and height 25 give rows 0-9,
        // 10-19, then 20-24.
        const int last = std::min(FH, first + FSpeed + 1);
        for (int r = first; r < last; ++r)
            CopyRow(Target, Origin, r);
        FStep = last;
        Dirty = QRect(Origin.x(), Origin.y() + first, FW, last - first);
        FDone = FStep >= FH;
        break;
    }
    case sdInterlaced: {
        // FStep counts the rows of this pass given so far.
        const int rowsInPass = FPass == 0 ? (FH + 1) / 2 : FH / 2;
        const int first = FStep;
        const int last = std::min(rowsInPass, first + FSpeed + 1);
        for (int i = first; i < last; ++i)
            CopyRow(Target, Origin, 2 * i + FPass);
        // The band runs from the first to the last row given, so it includes the other pass's rows
        // between them.
        Dirty = last > first ? QRect(Origin.x(), Origin.y() + 2 * first + FPass, FW, 2 * (last - first - 1) + 1)
                             : QRect();
        FStep = last;
        if (FStep >= rowsInPass) {
            FStep = 0;
            ++FPass;
            // A picture one row high has no odd rows, so it ends after pass 0.
            if (FPass > 1 || FH / 2 == 0)
                FDone = true;
        }
        break;
    }
    case sdVenetian: {
        // The target holds what the window shows: the band rows of this
        // frame go straight into it.
        const int band = std::max(1, FH / 20);
        const int last = std::min(band, FStep + FSpeed + 1);
        int top = FH, bottom = -1;
        if (FStep == 0 && FOldUnfit) {
            // What the window showed did not fit: black between the bands.
            const QRect clip = whole.intersected(Target.rect());
            if (!clip.isEmpty()) {
                QImage view(Target.scanLine(clip.top()) + clip.left() * 4, clip.width(), clip.height(),
                            Target.bytesPerLine(), QImage::Format_RGB32);
                view.fill(Qt::black);
            }
            top = 0;
            bottom = FH - 1;
        }
        for (int s = FStep; s < last; ++s)
            for (int r = s; r < FH; r += band) {
                CopyRow(Target, Origin, r);
                top = std::min(top, r);
                bottom = std::max(bottom, r);
            }
        FStep = last;
        Dirty = bottom >= top ? QRect(Origin.x(), Origin.y() + top, FW, bottom - top + 1) : QRect();
        // Done once every row offset within a band has been filled.
        FDone = FStep >= band;
        break;
    }
    case sdFadeBlack: {
        // One pass a frame: the picture blended onto black.
        if (FPass == 0) {
            // Pass 0 fades the old picture to black; pass 1 then fades the new one in from black.
            FAlpha = std::max(FAlpha - m, 0);
            AlphaBlendConstOnColor(Target, Origin.x(), Origin.y(), FOld, qRgb(0, 0, 0), uint8_t(FAlpha));
            if (FAlpha == 0)
                FPass = 1;
        } else {
            FAlpha = std::min(FAlpha + m, 255);
            AlphaBlendConstOnColor(Target, Origin.x(), Origin.y(), FNew, qRgb(0, 0, 0), uint8_t(FAlpha));
            FDone = FAlpha >= 255;
        }
        Dirty = whole;
        break;
    }
    case sdCrossfade: {
        FAlpha = std::min(FAlpha + m, 255);
        AlphaBlendConstOver(Target, Origin.x(), Origin.y(), FNew, FOld, uint8_t(FAlpha));
        Dirty = whole;
        FDone = FAlpha >= 255;
        break;
    }
    default:
        FDone = true;
        return false;
    }
    // Clipped to the target, since Origin may place the picture partly outside it.
    Dirty = Dirty.intersected(Target.rect());
    ++FFrames;
    return true;
}
