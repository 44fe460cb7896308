#pragma once
// Animations made at test time: GIFs written frame by frame (position,
// delay, disposal, transparency) and clips made by the ffmpeg command.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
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
// A GIF of Size whose frames are each filled with one of Colours.
QByteArray FlatGif(const QSize& Size, const QList<QColor>& Colours);

// A GIF written from colour indexes, LZW-compressed as encoders do (the
// code table grows to 4096 entries, then a clear code).
struct GifRawFrame {
    QRect Rect;               // on the screen; may reach past it
    QByteArray Indexes;       // Rect's pixels row by row (top to bottom)
    QList<QRgb> Local;        // a local colour table when not empty
    int Transparent = -1;     // index, or -1
    int Disposal = 0;
    int DelayCs = 10;
    bool Interlaced = false;  // Indexes are written in the four passes' order
    int CodeSize = 8;         // LZW minimum code size
};
struct GifRawFile {
    QSize Screen;
    QList<QRgb> Global;       // none when empty
    int Background = 0;       // background colour index
    int Loops = 0;            // NETSCAPE2.0 loop count; -1: no extension
    QList<GifRawFrame> Frames;
};
QByteArray GifRaw(const GifRawFile& File);
// LZW codes of Indexes at the minimum code size, in sub-blocks.
QByteArray GifLzw(const QByteArray& Indexes, int CodeSize);

// Runs ffmpeg with Args (quiet, overwriting); True when it exited with 0.
bool Ffmpeg(const QStringList& Args, int TimeoutMs = 60000);
// The PNG files of Folder by name.
QList<QImage> ReadPngs(const QString& Folder);

}  // namespace AnimFiles
