#pragma once
// Handing a still picture to the X11 desktop, so that it shows under the
// environment's icons and stays after the program ends:
// - the root window's picture: a pixmap named by _XROOTPMAP_ID and
//   ESETROOT_PMAP_ID (the convention desktop tools and compositors share),
//   made on a connection whose resources outlive it; the previous pixmap of
//   that convention is freed, and the program keeps one such connection at
//   most, whatever other programs (xfdesktop) put in those properties.
//   Set also where xfdesktop covers the root: readers of _XROOTPMAP_ID
//   (compositors, see-through panels) get the picture at once, and the
//   root shows it should xfdesktop end;
// - the wallpaper setting of the desktop environment named in
//   XDG_CURRENT_DESKTOP: gsettings (GNOME, Cinnamon, MATE), xfconf-query
//   per XFCE monitor, plasmashell's evaluateScript over dbus-send (KDE),
//   pcmanfm / pcmanfm-qt (LXDE, LXQt). Tools start with argument lists, no
//   shell, and are waited for at most a few seconds each.
//
// Main thread only; the root picture's calls are serialised among
// themselves.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class TDesktopWindow;

// How a picture covers the desktop (the Windows wallpaper styles).
enum class TWallpaperFit { Stretch, Center, Tile, Fit, Fill, Span };

// The picture the root window shows for Src: Span covers the whole screen
// (scaled to cover, centred); the others apply per monitor. Background fills
// what the picture leaves free.
QImage RenderDesktopPicture(const QImage& src, const QSize& screen, const QList<QRect>& monitors, TWallpaperFit fit,
                            QRgb background);

// Makes Picture (scaled to the screen when its size differs) the root
// window's pixmap. Empty on success, else the reason. The picture reaches
// the server through MIT-SHM memory kept between calls where the server
// offers it (a local display), else through the connection.
QString SetRootPicture(const QImage& picture, const QByteArray& display = QByteArray());
// The same for a picture that Paint draws: Canvas is the screen's size in
// Format_RGB32 and holds the last picture handed over (or anything); Paint
// sets every pixel. Drawn straight into the memory the server reads, so no
// copy of the whole picture is made besides Paint's own. Shown, when set,
// sees the picture once the root window shows it (valid during the call).
QString SetRootPictureDrawn(const std::function<void(QImage& canvas)>& paint,
                            const std::function<void(const QImage& canvas)>& shown = {},
                            const QByteArray& display = QByteArray());
// The same for the picture Window shows (the caller has made sure it is
// the picture to hand over): where it lies in shared memory at the screen's
// origin and size, the server reads it from there and no copy is made on
// this side; else it is copied, opaque, black where it does not reach.
QString SetRootPictureFromWindow(TDesktopWindow& window, const QByteArray& display = QByteArray());
// At the program's end (also run by QCoreApplication's destructor): frees
// what the calls above keep in the server unless _XROOTPMAP_ID names it,
// as when another program (xfdesktop) publishes a root picture of its own.
// The picture the root names stays for the next setter to free.
void ReleaseRootPicture();
// The pixmap named by _XROOTPMAP_ID, 0 when none.
quint64 RootPixmapId(const QByteArray& display = QByteArray());

enum class TDesktopKind { Unknown, Gnome, Cinnamon, Mate, Xfce, Kde, Lxde, Lxqt };
// The desktop of this session and display: XDG_CURRENT_DESKTOP (a
// colon-separated list, any case; the first known name wins); without it
// the display manager's session name (XDG_SESSION_DESKTOP, then
// DESKTOP_SESSION); a session that names no known desktop is probed
// (DesktopKindOfDisplay, again after 10 s at most). What runs on other
// displays never counts.
TDesktopKind CurrentDesktopKind();
// The environment whose program draws the desktop window on Display
// (xfdesktop's window, or a window of the desktop type of plasmashell,
// caja, nemo-desktop, pcmanfm or pcmanfm-qt), else the one of its window
// manager (xfwm4, KWin, Marco, Muffin, GNOME Shell); else Unknown.
TDesktopKind DesktopKindOfDisplay(const QByteArray& display = QByteArray());
TDesktopKind DesktopKindFromName(const QString& xdgCurrentDesktop);
// From a display manager's session name ("xfce", "plasmax11", "ubuntu",
// or the path of its .desktop file).
TDesktopKind DesktopKindFromSession(const QString& session);

struct TToolCall {
    QString Program;
    QStringList Args;
    bool operator==(const TToolCall&) const = default;
};

// A JavaScript string literal (with its quotes) that holds Text exactly.
QString ScriptStringLiteral(const QString& text);

// One screen's part of a spanned picture, for environments without a span
// option (KDE) or with one picture per monitor (XFCE): the screen's
// geometry, the file of its part and the monitor's output name.
struct TScreenPicture {
    QRect Geometry;
    QString File;
    QString Connector;
};

// The tool calls that make File the wallpaper of Kind. XfceProperties are
// the existing xfce4-desktop properties (xfconf-query -l); Connectors the
// monitors' output names, used when XFCE has no backdrop properties yet.
// ScreenParts (KDE with Span): each screen whose geometry matches gets its
// part unscaled; other screens get File scaled to fill. XFCE with parts:
// each monitor's backdrop gets its own part (stretched to the monitor it
// was cut for); a backdrop of no known monitor gets File.
QList<TToolCall> EnvironmentWallpaperCalls(TDesktopKind kind, const QString& file, TWallpaperFit fit,
                                           const QStringList& xfceProperties, const QStringList& connectors,
                                           const QList<TScreenPicture>& screenParts = {});

// How long one tool call may take before it is killed (5 s); returns the
// previous limit. Tests whose tool waits for their signal raise it.
int SetDesktopToolTimeout(int Ms);

// Runs the calls for the current environment. Unknown environments get
// nothing (the root picture is what they show). True when every call
// succeeded (also when there was none).
bool SetEnvironmentWallpaper(const QString& file, TWallpaperFit fit, const QStringList& connectors,
                             const QList<TScreenPicture>& screenParts = {});

// The calls that stop the environment's own slideshow. XFCE: every
// backdrop's cycling ("/backdrop-cycle-enable" among XfceProperties) set
// false. GNOME and Cinnamon: a picture URI (as gsettings prints it, quoted)
// that names an ".xml" slideshow is replaced by ReplacementFile; nothing
// without a replacement. Other environments have none.
QList<TToolCall> SlideshowOffCalls(TDesktopKind kind, const QStringList& xfceProperties, const QString& pictureUri,
                                   const QString& replacementFile);
// Runs them for the current environment. True when a slideshow was turned off.
bool DisableEnvironmentSlideshow(const QString& replacementFile);
