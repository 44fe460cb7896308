#include "VmDesktop.h"

#include "Platform/CheckedSave.h"
#include "Platform/DesktopWallpaper.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Dialogs.h"
#include "Platform/FileMoves.h"
#include "Platform/MainThread.h"
#include "Platform/Monitors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Registry.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "VmDrawingForm.h"
#include "Platform/LongWorkPool.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

const QString kDesktopKey = QStringLiteral("Control Panel\\Desktop");

struct RHanded {
    QString File;  // the copy the desktop was given last
    TWallpaperStyleWin Style = wsFill;
};
// Guards the record below and the hand-over worker's state.
std::mutex& HandedLock()
{
    static std::mutex m;
    return m;
}
RHanded& LastHandedUnlocked()
{
    static RHanded last;
    return last;
}
RHanded LastHanded()
{
    std::lock_guard<std::mutex> lock(HandedLock());
    return LastHandedUnlocked();
}
void SetLastHanded(const RHanded& Value)
{
    std::lock_guard<std::mutex> lock(HandedLock());
    LastHandedUnlocked() = Value;
}

// The environment's part of a still hand-over, for the worker.
struct RStillJob {
    QImage Picture;
    TScreenInfo Screen;
};
struct RHandover {
    std::optional<RStillJob> Pending;
    bool Running = false;
    std::condition_variable Idle;
};
RHandover& Handover()
{
    static RHandover h;
    return h;
}

void LogWarn(const QString& Msg)
{
    if (AppData)
        AppData->LogWarn(Msg);
}

TWallpaperFit FitOf(TWallpaperStyleWin Style)
{
    static const TWallpaperFit fits[] = {TWallpaperFit::Stretch, TWallpaperFit::Center, TWallpaperFit::Tile,
                                         TWallpaperFit::Fit,     TWallpaperFit::Fill,   TWallpaperFit::Span};
    return fits[Style];
}

QList<QRect> MonitorRects(const TScreenInfo& s)
{
    QList<QRect> rects;
    for (const TMonitor& m : s.Monitors)
        rects.append(m.BoundsRect);
    return rects;
}

QStringList Connectors(const TScreenInfo& s)
{
    QStringList out;
    for (const TMonitor& m : s.Monitors)
        out.append(m.Connector.isEmpty() ? m.Name : m.Connector);
    return out;
}

// Removes the published pictures of earlier hand-overs (the other name of
// the pair, its monitors' parts, other extensions) after the hand-over of
// Current: it stays, and so do the files the environment took last (Current
// when Taken, else the files of an earlier hand-over it still shows). Files
// being written (a temporary name after the extension) are not touched.
// Any thread.
void RemoveOldPublished(const QStringList& Current, bool Taken)
{
    static std::mutex lock;
    static QStringList shown;  // the files the environment took last
    QStringList keep = Current;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (Taken)
            shown = Current;
        keep += shown;
    }
    static const QRegularExpression published(QStringLiteral("^Desktop picture [12](-\\d+)?\\.[^.]+$"));
    QDir dir(TAppDataCore::AppDataFolder(true));
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("Desktop picture *")}, QDir::Files))
        if (published.match(f.fileName()).hasMatch() && !keep.contains(f.absoluteFilePath()))
            QFile::remove(f.absoluteFilePath());
}

// Of the two names "Desktop picture 1/2.<Ext>" the one not written last.
QString NextPublishedPath(const QString& Ext)
{
    const QString dir = TAppDataCore::AppDataFolder(true);
    const QString a = dir + QStringLiteral("Desktop picture 1.") + Ext;
    const QString b = dir + QStringLiteral("Desktop picture 2.") + Ext;
    const QString last = LastHanded().File;
    if (last == a)
        return b;
    if (last == b)
        return a;
    const QFileInfo fa(a), fb(b);
    if (!fa.exists())
        return a;
    if (!fb.exists())
        return b;
    return fa.lastModified() <= fb.lastModified() ? a : b;
}

bool SaveBmp(const QImage& Picture, const QString& Path, QString* Error)
{
    QString reason;
    if (SaveImageChecked(Path, Picture, "BMP", &reason))
        return true;
    if (Error)
        *Error = QStringLiteral("Cannot write ") + Path + QStringLiteral(": ") + reason;
    return false;
}

// The monitors' parts of the spanned picture, saved beside Published as
// "<name>-<index>.bmp" (alternating with Published's name).
QList<TScreenPicture> SaveScreenParts(const QImage& Picture, const QString& Published, const TScreenInfo& s)
{
    const QImage desk = Picture.size() == s.DesktopRect.size()
                            ? Picture
                            : RenderDesktopPicture(Picture, s.DesktopRect.size(), {}, TWallpaperFit::Span, 0xFF000000);
    const QString base = Published.left(Published.lastIndexOf(QLatin1Char('.')));
    QList<TScreenPicture> parts;
    for (int i = 0; i < s.Monitors.size(); ++i) {
        const QRect r = s.Monitors[i].BoundsRect.translated(-s.DesktopRect.topLeft());
        const QString file = base + QStringLiteral("-%1.bmp").arg(i);
        QString error;
        if (!SaveBmp(desk.copy(r), file, &error)) {
            LogWarn(error);
            return {};
        }
        const TMonitor& m = s.Monitors[i];
        parts.append({m.BoundsRect, file, m.Connector.isEmpty() ? m.Name : m.Connector});
    }
    return parts;
}

// What the desktop draws of a picture in Style: on each monitor (the
// largest decides), or over the whole desktop when spanned.
TPictureRequest DesktopRequest(TWallpaperStyleWin Style, bool ExifRotate, const TScreenInfo& s)
{
    QSize box = s.DesktopRect.size();
    if (Style != wsSpan)
        for (const TMonitor& m : s.Monitors)
            if (!m.BoundsRect.isEmpty() && (box == s.DesktopRect.size() || qint64(m.BoundsRect.width()) * m.BoundsRect.height() > qint64(box.width()) * box.height()))
                box = m.BoundsRect.size();
    if (!s.Valid || box.isEmpty())
        return TPictureRequest::Whole(ExifRotate);
    switch (Style) {
    case wsStretch: return TPictureRequest::Stretch(box, ExifRotate);
    case wsCenter: return TPictureRequest::Centre(box, ExifRotate);
    case wsTile: return TPictureRequest::Part(QRect(QPoint(0, 0), box), ExifRotate);
    case wsFit: return TPictureRequest::Fit(box, ExifRotate);
    case wsFill:
    case wsSpan: return TPictureRequest::Fill(box, ExifRotate);
    }
    return TPictureRequest::Whole(ExifRotate);
}

// The picture of FileName as the desktop draws it in Style on the screen
// Screen. Any thread.
std::unique_ptr<TBitmap> LoadForDesktop(const QString& FileName, bool ExifRotate, TWallpaperStyleWin Style,
                                        const TScreenInfo& Screen)
{
    return LoadPicture(FileName, DesktopRequest(Style, ExifRotate, Screen)).Bitmap;
}

// The desktop's requests in their order: a later one wins over any still
// decoding or composing.
std::atomic<uint64_t> gDesktopGen{0};
std::atomic<int> gDesktopJobs{0};

// Runs Fn on the main thread once no box is open, unless a later request
// took over meanwhile.
void QueueForDesktop(uint64_t Gen, std::function<void()> Fn)
{
    QueueOnMainThread([Gen, Fn = std::move(Fn)] {
        const auto run = [Gen, Fn] {
            if (Gen == gDesktopGen)
                Fn();
        };
        // Inside a box's own loop the hand-over waits until its caller returned.
        AfterDialogBoxes(run);
    });
}

bool HandToDesktop(const QImage& Picture, const QString& Published, TWallpaperStyleWin Style);

// Decodes FileName for the desktop on a worker, then hands it over on the
// main thread: Publish gives the file the environment is given (called
// there, after the decode). Done hears there whether the desktop took it;
// a request that a later one replaced is dropped, Done uncalled.
void HandFileLater(const QString& FileName, bool ExifRotate, TWallpaperStyleWin Style,
                   std::function<QString()> Publish, std::function<void(bool Taken)> Done)
{
    const uint64_t gen = ++gDesktopGen;
    ++gDesktopJobs;
    LongWorkPool().start([FileName, ExifRotate, Style, Screen = CurrentScreen(), gen,
                                          Publish = std::move(Publish), Done = std::move(Done)] {
        std::shared_ptr<TBitmap> bmp;
        try {
            bmp = LoadForDesktop(FileName, ExifRotate, Style, Screen);
        } catch (const std::exception& e) {
            LogWarn(QStringLiteral("Cannot load ") + FileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        QueueForDesktop(gen, [bmp, Style, Publish, Done] {
            const bool taken = bmp && !bmp->Empty() && HandToDesktop(bmp->Image(), Publish(), Style);
            if (Done)
                Done(taken);
        });
        --gDesktopJobs;
    });
}

bool HandToRoot(const QImage& Picture, TWallpaperStyleWin Style, const TScreenInfo& s)
{
    if (!s.Valid)
        return false;
    const QSize screen = s.DesktopRect.size();
    const QString err = (Style == wsSpan && Picture.size() == screen)
                            ? SetRootPicture(Picture)
                            : SetRootPicture(RenderDesktopPicture(Picture, screen, MonitorRects(s), FitOf(Style),
                                                                  0xFF000000));
    if (!err.isEmpty())
        LogWarn(QStringLiteral("Root window picture not set: ") + err);
    return err.isEmpty();
}

// The environment's setting for a picture already in a file the desktop may
// keep (Published). Runs on any thread.
bool HandToEnvironment(const QImage& Picture, const QString& Published, TWallpaperStyleWin Style,
                       const TScreenInfo& s)
{
    bool envOk = false;
    const TDesktopKind kind = CurrentDesktopKind();
    if (!Published.isEmpty() && kind != TDesktopKind::Unknown) {
        // KDE has no span option and XFCE shows a spanned picture badly
        // across monitors: each screen gets its part of the picture.
        QList<TScreenPicture> parts;
        if ((kind == TDesktopKind::Kde || kind == TDesktopKind::Xfce) && Style == wsSpan && s.Valid && s.Monitors.size() > 1)
            parts = SaveScreenParts(Picture, Published, s);
        envOk = SetEnvironmentWallpaper(Published, FitOf(Style), Connectors(s), parts);
        if (!envOk)
            LogWarn(QStringLiteral("Desktop environment did not take the wallpaper: ") + Published);
        QStringList current{QFileInfo(Published).absoluteFilePath()};
        for (const TScreenPicture& p : parts)
            current += QFileInfo(p.File).absoluteFilePath();
        RemoveOldPublished(current, envOk);
    } else if (!Published.isEmpty()) {
        RemoveOldPublished({QFileInfo(Published).absoluteFilePath()}, true);  // no environment holds one
    }
    if (!Published.isEmpty())
        SetLastHanded({Published, Style});
    return envOk;
}

// Root picture and environment setting for a picture already in a file
// the desktop may keep (Published).
bool HandToDesktop(const QImage& Picture, const QString& Published, TWallpaperStyleWin Style)
{
    const TScreenInfo& s = CurrentScreen();
    const bool rootOk = HandToRoot(Picture, Style, s);
    const bool envOk = HandToEnvironment(Picture, Published, Style, s);
    return rootOk || envOk;
}

// The hand-over worker: the environment's setting for the newest waiting
// picture, until none waits.
void RunHandoverJobs()
{
    for (;;) {
        RStillJob job;
        {
            std::lock_guard<std::mutex> lock(HandedLock());
            RHandover& h = Handover();
            if (!h.Pending) {
                h.Running = false;
                h.Idle.notify_all();
                return;
            }
            job = std::move(*h.Pending);
            h.Pending.reset();
        }
        const QString path = NextPublishedPath(QStringLiteral("bmp"));
        QString error;
        if (SaveBmp(job.Picture, path, &error))
            HandToEnvironment(job.Picture, path, wsSpan, job.Screen);
        else
            LogWarn(error);
    }
}

}  // namespace

void SetWallpaperStyle(TWallpaperStyleWin Style, bool LazyWrite)
{
    static const char* const tile[] = {"0", "0", "1", "0", "0", "0"};
    static const char* const style[] = {"2", "0", "0", "6", "10", "22"};
    RegWriteString(HKEY_CURRENT_USER, kDesktopKey, QStringLiteral("TileWallpaper"), QLatin1String(tile[Style]), LazyWrite);
    RegWriteString(HKEY_CURRENT_USER, kDesktopKey, QStringLiteral("WallpaperStyle"), QLatin1String(style[Style]),
                   LazyWrite);
}

TWallpaperStyleWin GetWallpaperStyle()
{
    if (RegReadString(HKEY_CURRENT_USER, kDesktopKey, QStringLiteral("TileWallpaper"), QString()) == QLatin1String("1"))
        return wsTile;
    const QString v = RegReadString(HKEY_CURRENT_USER, kDesktopKey, QStringLiteral("WallpaperStyle"), QString());
    if (v == QLatin1String("2"))
        return wsStretch;
    if (v == QLatin1String("0"))
        return wsCenter;
    if (v == QLatin1String("6"))
        return wsFit;
    if (v == QLatin1String("22"))
        return wsSpan;
    return wsFill;
}

namespace {

// PublishDesktopPicture; with Link, a second name of FileName where the
// file system has hard links.
QString Publish(const QString& FileName, bool Link)
{
    QString ext = QFileInfo(FileName).suffix();
    if (ext.isEmpty())
        ext = QStringLiteral("img");
    const QString target = NextPublishedPath(ext);
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    if (!(Link && LinkFile(FileName, temp)) && !QFile::copy(FileName, temp)) {
        LogWarn(QStringLiteral("Cannot copy the wallpaper for the desktop: ") + FileName);
        return QString();
    }
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        LogWarn(QStringLiteral("Cannot copy the wallpaper for the desktop: ") + target);
        return QString();
    }
    return target;
}

}  // namespace

QString PublishDesktopPicture(const QString& FileName) { return Publish(FileName, false); }

void SetDesktopWallpaper(const QString& FileName, std::function<void(bool Taken)> Done)
{
    HandFileLater(FileName, true, GetWallpaperStyle(), [FileName] { return PublishDesktopPicture(FileName); },
                  std::move(Done));
}

int DesktopDecodesRunning()
{
    return gDesktopJobs;
}

bool HandSavedPictureToDesktop(const QImage& Picture, const QString& FileName, TWallpaperStyleWin Style)
{
    if (Picture.isNull())
        return false;
    return HandToDesktop(Picture, Publish(FileName, true), Style);
}

bool PersistDesktopPicture(const QSize& Size, const std::function<void(QImage& Desktop)>& Compose,
                           TDesktopWindow* Window, const QString& FileName, QString* Error)
{
    const TScreenInfo& s = CurrentScreen();
    const TDesktopKind kind = CurrentDesktopKind();
    // Only the monitors' parts for KDE and XFCE read the picture after the save.
    const bool keep = (kind == TDesktopKind::Kde || kind == TDesktopKind::Xfce) && s.Valid && s.Monitors.size() > 1;
    QString reason;
    bool tried = false, saved = false;
    QImage kept;
    const auto save = [&](const QImage& Picture) {
        tried = true;
        saved = SaveBmp(Picture, FileName, &reason);
        if (saved && keep)
            kept = Picture.copy();
    };
    QImage apart;  // composed apart when the root's size differs from Size
    if (Window && Window->Valid() && Window->Image().size() == Size) {
        const QString err = SetRootPictureFromWindow(*Window);
        if (!err.isEmpty())
            LogWarn(QStringLiteral("Root window picture not set: ") + err);
        save(Window->Image());
    } else {
        const QString err = SetRootPictureDrawn(
            [&](QImage& canvas) {
                if (canvas.size() == Size) {
                    Compose(canvas);
                    return;
                }
                apart = QImage(Size, QImage::Format_RGB32);
                Compose(apart);
                CopyOpaque(canvas, QPoint(0, 0),
                           apart.scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32));
            },
            [&](const QImage& canvas) { save(apart.isNull() ? canvas : apart); });
        if (!err.isEmpty())
            LogWarn(QStringLiteral("Root window picture not set: ") + err);
    }
    if (!tried) {
        if (apart.isNull()) {
            apart = QImage(Size, QImage::Format_RGB32);
            Compose(apart);
        }
        save(apart);
    }
    if (!saved) {
        if (Error)
            *Error = reason;
        return false;
    }
    HandToEnvironment(kept, Publish(FileName, true), wsSpan, s);
    return true;
}

bool HandPictureToDesktop(const QImage& Picture, TWallpaperStyleWin Style)
{
    if (Picture.isNull())
        return false;
    const QString path = NextPublishedPath(QStringLiteral("bmp"));
    QString error;
    if (!SaveBmp(Picture, path, &error)) {
        LogWarn(error);
        return HandToDesktop(Picture, QString(), Style);
    }
    return HandToDesktop(Picture, path, Style);
}

namespace {

// The environment's part of a still hand-over goes to the worker; pictures
// waiting there are replaced by the newest.
void QueueEnvironmentStill(const QImage& Picture, const TScreenInfo& s)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(HandedLock());
        RHandover& h = Handover();
        h.Pending = RStillJob{Picture, s};
        start = !h.Running;
        h.Running = true;
    }
    if (start)
        LongWorkPool().start(RunHandoverJobs);
}

}  // namespace

bool HandStillToDesktop(const QImage& Picture)
{
    if (Picture.isNull())
        return false;
    const TScreenInfo& s = CurrentScreen();
    const bool rootOk = HandToRoot(Picture, wsSpan, s);
    if (CurrentDesktopKind() != TDesktopKind::Unknown)
        QueueEnvironmentStill(Picture, s);
    return rootOk;
}

bool HandStillToDesktop(const std::function<void(QImage& Desktop)>& Compose)
{
    const TScreenInfo& s = CurrentScreen();
    const QSize size = s.DesktopRect.size();
    if (!s.Valid || size.isEmpty())
        return false;
    const bool environment = CurrentDesktopKind() != TDesktopKind::Unknown;
    QImage kept;
    const auto keep = [&](const QImage& shown) {
        if (environment && kept.isNull())
            kept = shown.size() == size ? shown.copy() : QImage();
    };
    const QString err = SetRootPictureDrawn([&](QImage& canvas) {
        if (canvas.size() == size) {
            Compose(canvas);
            return;
        }
        // The screen changed under the snapshot: composed apart, then fitted.
        QImage pic(size, QImage::Format_RGB32);
        Compose(pic);
        kept = pic;
        CopyOpaque(canvas, QPoint(0, 0),
                   pic.scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32));
    }, keep);
    if (!err.isEmpty())
        LogWarn(QStringLiteral("Root window picture not set: ") + err);
    if (environment) {
        if (kept.isNull()) {
            kept = QImage(size, QImage::Format_RGB32);
            Compose(kept);
        }
        QueueEnvironmentStill(kept, s);
    }
    return err.isEmpty();
}

bool HandWindowStillToDesktop(TDesktopWindow& Window, const std::function<void(QImage& Desktop)>& Compose)
{
    const TScreenInfo& s = CurrentScreen();
    const QSize size = s.DesktopRect.size();
    if (!s.Valid || size.isEmpty())
        return false;
    const QString err = SetRootPictureFromWindow(Window);
    if (!err.isEmpty())
        LogWarn(QStringLiteral("Root window picture not set: ") + err);
    if (CurrentDesktopKind() != TDesktopKind::Unknown) {
        QImage kept(size, QImage::Format_RGB32);
        Compose(kept);
        QueueEnvironmentStill(kept, s);
    }
    return err.isEmpty();
}

bool FlushDesktopHandover(int TimeoutMs)
{
    std::unique_lock<std::mutex> lock(HandedLock());
    RHandover& h = Handover();
    h.Pending.reset();
    return h.Idle.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&h] { return !h.Running; });
}

void RefreshDesktopWallpaper()
{
    const RHanded last = LastHanded();
    if (last.File.isEmpty())
        return;
    HandFileLater(last.File, false, last.Style, [File = last.File] { return File; }, {});
}

quint64 GetDesktopIconsWindow()
{
    const TDrawingForm* form = TDrawingForm::Current();
    return FindEnvironmentDesktopWindow(QByteArray(), form ? form->Handle() : 0);
}

quint64 FindProgman()
{
    return GetDesktopIconsWindow();
}

void ShowDesktopIcons(bool Show)
{
    const TDrawingForm* form = TDrawingForm::Current();
    const quint64 icons = FindEnvironmentDesktopWindow(QByteArray(), form ? form->Handle() : 0, false);
    if (icons && IsWindowMapped(icons) != Show)
        SetWindowMapped(icons, Show);
}

void DrawTextOnDesktop(int X, int Y, const QString& Text, const QString& FontName, int Size, TColor Color)
{
    TDrawingForm* form = TDrawingForm::Current();
    if (!form || !form->HandleAllocated())
        return;
    TCanvas& c = form->Canvas();
    const TFont oldFont = c.Font;
    const TBrush oldBrush = c.Brush;
    c.Font.Name = FontName;
    c.Font.Size = Size;
    c.Font.Color = Color;
    c.Brush.Style = bsClear;
    const QSize extent = c.TextExtent(Text);
    c.TextOut(X, Y, Text);
    c.Font = oldFont;
    c.Brush = oldBrush;
    form->Invalidate(QRect(QPoint(X, Y), extent));
}

TBitmap* CreateSolidBitmap(int Width, int Height, TColor Color)
{
    return CreateBitmap(Width, Height, Color, pf24bit);
}

void BlankDesktop(const QString& Logo, TColor Color, std::function<void(bool Taken)> Done)
{
    const QRect desk = CurrentScreen().DesktopRect;
    const QString file = TAppDataCore::AppDataFolder(true) + QStringLiteral("BlankDesktop.BMP");
    const uint64_t gen = ++gDesktopGen;
    ++gDesktopJobs;
    // Composed and saved on a worker; the saved picture is then set as any other.
    LongWorkPool().start([desk, Logo, Color, file, gen, Done = std::move(Done)] {
        QString error;
        try {
            std::unique_ptr<TBitmap> bmp(CreateSolidBitmap(qMax(1, desk.width()), qMax(1, desk.height()), Color));
            if (!Logo.isEmpty()) {
                std::unique_ptr<TBitmap> logo =
                    LoadPicture(Logo, TPictureRequest::Centre(bmp->Image().size(), false)).Bitmap;
                if (logo && !logo->Empty())
                    CenterBitmap(logo.get(), bmp.get());
            }
            SaveBmp(bmp->Image(), file, &error);
        } catch (const std::exception& e) {
            error = QStringLiteral("Cannot make ") + file + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
        QueueForDesktop(gen, [error, file, Done] {
            if (!error.isEmpty())
                MessageError(error + QStringLiteral(" (in BlankDesktop)") + QStringLiteral("\r\n")
                             + QStringLiteral("Please report the steps to reproduce this error."));
            SetDesktopWallpaper(file, Done);
        });
        --gDesktopJobs;
    });
}
