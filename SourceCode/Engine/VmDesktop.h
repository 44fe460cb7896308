#pragma once
// The desktop functions of the program on X11: the wallpaper style and the
// desktop wallpaper (handed to the root window's picture and to the desktop
// environment's own setting, see Platform/DesktopWallpaper.h), the
// environment's desktop (icons) window, showing and hiding the icons,
// drawing a text on the desktop and the blank desktop.
//
// Main thread only. The "Control Panel\Desktop" values live in the suite's
// registry store; the style applied to a picture is read from there.
// Pictures read from files are decoded on workers and handed over later
// from the event loop (after any open box closed); the last request wins.

#include "Platform/Color.h"

#include <QImage>
#include <QString>
#include <functional>

class TBitmap;

enum TWallpaperStyleWin { wsStretch, wsCenter, wsTile, wsFit, wsFill, wsSpan };

// Writes "TileWallpaper" and "WallpaperStyle" under HKCU "Control Panel\Desktop".
void SetWallpaperStyle(TWallpaperStyleWin Style, bool LazyWrite);
// The style those values name; wsFill when they are missing or unknown.
TWallpaperStyleWin GetWallpaperStyle();

class TDesktopWindow;

// Hands the picture file to the desktop with the stored style: the root
// window's picture and the environment's wallpaper setting. The file is
// decoded on a worker; Done then hears on the main thread whether either
// took it (false for a file that cannot be read). Dropped, Done uncalled,
// when a later request of the desktop took over meanwhile.
void SetDesktopWallpaper(const QString& FileName, std::function<void(bool Taken)> Done = {});
// Desktop pictures decoding or composing on workers now (tests).
int DesktopDecodesRunning();
// Hands a picture of the whole desktop (a composed still) to the desktop.
bool HandPictureToDesktop(const QImage& Picture, TWallpaperStyleWin Style);
// The same for Picture just saved whole into FileName (a file that is only
// ever replaced by a rename, never written in place): the environment's
// copy is a second name of that file where the file system allows (else a
// copy), and the picture is not read back.
bool HandSavedPictureToDesktop(const QImage& Picture, const QString& FileName, TWallpaperStyleWin Style);
// The picture of the whole desktop (Size, RGB32) kept after the program
// ends, saved whole into FileName (BMP) and handed over spanned. Compose
// draws it straight into the root window's picture, and the file is
// encoded from there; with Window showing it already (its picture at Size
// shows what Compose draws), the root reads the window's memory and the
// file is encoded from that, Compose unused. The environment gets a second
// name of the file. False with *Error (the reason) when the file could not
// be written; the root window may show the picture all the same.
bool PersistDesktopPicture(const QSize& Size, const std::function<void(QImage& Desktop)>& Compose,
                           TDesktopWindow* Window, const QString& FileName, QString* Error);
// Hands a composed still of the whole desktop over without blocking: the
// root window's picture at once, the environment's setting after it on a
// worker; pictures handed while the worker is busy replace each other, the
// last one wins. True when the root window took it.
bool HandStillToDesktop(const QImage& Picture);
// The same for a still of the whole desktop (CurrentScreen's DesktopRect)
// that Compose draws, setting every pixel: drawn straight into the root
// window's picture; the environment's worker gets a copy only when there
// is an environment to tell, made after the root shows it.
bool HandStillToDesktop(const std::function<void(QImage& Desktop)>& Compose);
// The same for a composed still that the desktop window shows already
// (its picture shows what Compose draws): the root window's picture is read
// from the window's memory where it can be; Compose draws only the
// environment's copy.
bool HandWindowStillToDesktop(TDesktopWindow& Window, const std::function<void(QImage& Desktop)>& Compose);
// Drops a waiting environment hand-over and waits (at most TimeoutMs) for
// the running one. True when none runs any more.
bool FlushDesktopHandover(int TimeoutMs = 15000);
// Hands the last picture over again (after a desktop shell restart),
// decoded on a worker as SetDesktopWallpaper.
void RefreshDesktopWallpaper();
// The copy of FileName the environment is given: one of two names in the
// per-user data folder, never the one handed last, so an environment that
// caches by path still loads the new content. Empty on failure.
QString PublishDesktopPicture(const QString& FileName);

// The environment's desktop window (another client's desktop-type window
// that draws the icons), 0 when none. FindProgman gives the same window.
quint64 GetDesktopIconsWindow();
quint64 FindProgman();
// Unmaps or maps the environment's desktop window when its state differs.
void ShowDesktopIcons(bool Show);
// Draws the text on the program's desktop window (nothing without one).
void DrawTextOnDesktop(int X, int Y, const QString& Text, const QString& FontName, int Size, TColor Color);

// A new 24-bit bitmap filled with Color.
TBitmap* CreateSolidBitmap(int Width, int Height, TColor Color);
// A desktop-sized picture of Color with Logo centred, saved as
// "BlankDesktop.BMP" in the per-user data folder and made the wallpaper:
// composed on a worker, then set as SetDesktopWallpaper (Done likewise).
void BlankDesktop(const QString& Logo, TColor Color, std::function<void(bool Taken)> Done = {});
