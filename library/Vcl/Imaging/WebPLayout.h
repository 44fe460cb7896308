#pragma once
// What a WebP file's chunk headers tell without decoding: the canvas of an
// extended (VP8X) file or the picture size of a simple one (VP8, VP8L),
// and for an animation its complete frames and the area their pictures
// cover (a frame holding no picture counts for nothing). Read a few bytes a
// chunk from any device, up to bytes that name no chunk; the canvas rule
// (CanvasJustified) and the size probes use it. Any thread.

#include <QSize>
#include <cstdint>

class QIODevice;

struct RWebPLayout {
    bool Extended = false;  // a VP8X header comes first
    bool Animated = false;  // with the animation flag
    QSize Size;             // the VP8X canvas, else the picture's size
    int64_t Covered = 0;    // the area the complete frames' pictures cover (TCanvasCover)
    int Frames = 0;         // complete frames of an animation that hold a picture
    bool Cut = false;       // the file ends before its RIFF size says
};

// Reads from the device's start. False when it holds no WebP or its first
// chunk is broken.
bool ReadWebPLayout(QIODevice& Dev, RWebPLayout& L);
