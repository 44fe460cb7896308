#pragma once
// Animations made at test time: GIFs written frame by frame (position,
// delay, disposal, transparency) and clips made by the ffmpeg command.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace AnimFiles {

struct GifFrame {
    QImage Image;              // at most 255 colours; the frame's own size
    QPoint Pos;                // on the canvas
    int DelayCs = 10;          // hundredths of a second
    int Disposal = 0;          // 0..3
    QRgb Transparent = 0;      // pixels of this colour are transparent
    bool UseTransparent = false;
};

// A GIF89a with a canvas of Size, a looping extension and the frames.
QByteArray Gif(const QSize& Size, const QList<GifFrame>& Frames);

// Runs ffmpeg with Args (quiet, overwriting); True when it exited with 0.
bool Ffmpeg(const QStringList& Args, int TimeoutMs = 60000);
// The PNG files of Folder by name.
QList<QImage> ReadPngs(const QString& Folder);

}  // namespace AnimFiles
