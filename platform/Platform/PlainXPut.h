#pragma once
// Plain Xlib picture upload (XPutImage of the picture's own memory, then
// XSync), with no shared memory and no window of ours: the peer the
// desktop-window benchmarks compare against. Main thread or any one thread.

#include <QByteArray>
#include <QImage>

class TPlainXPut {
public:
    explicit TPlainXPut(const QByteArray& DisplayName);
    ~TPlainXPut();
    TPlainXPut(const TPlainXPut&) = delete;
    TPlainXPut& operator=(const TPlainXPut&) = delete;

    bool IsOpen() const { return FDpy != nullptr; }
    // Maps a plain window of the given size (replacing an earlier one) and
    // puts Img on it.
    void CreateWindow(int Width, int Height);
    void PutToWindow(QImage& Img);
    // Puts Img on a new pixmap of its size, then frees the pixmap.
    void PutToNewPixmap(QImage& Img);

private:
    void Put(unsigned long Drawable, QImage& Img);
    void* FDpy = nullptr;
    unsigned long FWin = 0;
};
