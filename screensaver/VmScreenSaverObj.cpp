/*
 * Holds the screen saver's state and its drawing. ParseScreenSaverSwitches turns the command line
 * and $XSCREENSAVER_WINDOW into a mode and a host window. TScreenSaver loads the playlist and its
 * settings from the SSaverObj section of the INI file. In a show, each timer tick or click runs
 * DrawAllMonitors: one playlist item per surface is decoded on a detached thread, then composed on
 * the main thread into each surface's Screen picture with its texts, and presented. FDrawing
 * allows one pass at a time, FAlive lets late decodes drop their results, and a global thread
 * count lets WaitForPassDecodes hold the exit until decodes end.
 */
#include "VmScreenSaverObj.h"

#include "Platform/PixelOps.h"

#include "Platform/Bitmap.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/PixelOps.h"
#include "Platform/SaverScreen.h"
#include "Platform/WorkPool.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/StreamBuff.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Text.h"
#include "Vcl/Imaging/Graphic.h"
#include "VmMainIni.h"
#include "VmWallpaper.h"
#include "VmWallpaperListIO.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Set by the starter before it calls anything here; cleared after the object is deleted.
TScreenSaver* ScreenSaverObj = nullptr;

namespace {

const QString kSection = QStringLiteral("SSaverObj");
const QString kNoImages = QStringLiteral("No valid images found in current playlist!");

// The app name when one is set, otherwise the suite's fallback title; shown on the first pass and
// in the preview.
QString AppNameText() { return HasAppName() ? GetAppName() : QStringLiteral("Velora ScreenSaver"); }

// The passes' decoding threads still running. Never destroyed: a thread may
// outlive main's static objects, and this is what main waits on.
struct RPassThreads {
    std::mutex Lock;
    std::condition_variable Ended;
    // Decoding threads started but not yet past PassEnded; guarded by Lock.
    int Running = 0;
};
RPassThreads& PassThreads()
{
    static auto* threads = new RPassThreads;
    return *threads;
}

// Called last by each decoding thread. Waking every waiter lets WaitForPassDecodes recheck Running
// under the lock.
void PassEnded()
{
    RPassThreads& threads = PassThreads();
    std::lock_guard lock(threads.Lock);
    --threads.Running;
    threads.Ended.notify_all();
}

// The window of a handle, read as every window id is (decimal or 0x
// hexadecimal; 0 when it is none); -1 for a negative number.
qint64 HandleNumber(const QString& Text)
{
    const QString t = Text.trimmed();
    // Examples: "-0" gives 0 and "-12" gives -1.
    if (t.startsWith(QLatin1Char('-')))
        return ParseWindowId(t.mid(1)) != 0 ? -1 : 0;
    return qint64(ParseWindowId(t));
}

}  // namespace

// ------------------------------------------------------------ switches

QString ScreenSaverUsage()
{
    return QStringLiteral(
        "usage: velorass [-s | -c | --root | --window-id WINDOW | /p WINDOW]\n"
        "  (no argument, -s  full screen on every monitor; -c  settings;\n"
        "   --root  into the screen-saver host's window ($XSCREENSAVER_WINDOW) or the root window;\n"
        "   --window-id WINDOW  into that window, decimal or 0x hexadecimal; /p WINDOW  preview)");
}

// Reads only the first argument and, for some switches, the second. Examples: ("/p", "1234") is a
// preview into window 1234; ("/c:5") opens the settings with handle text "5"; "--window-id" with
// no window is a usage error; no argument with the variable set runs in the host's window.
RSaverSwitches ParseScreenSaverSwitches(const QStringList& Args, const QString& XScreenSaverWindow)
{
    RSaverSwitches r;
    const QString envWindow = XScreenSaverWindow.trimmed();
    // Any run into a host goes through here; a Window host without a window number is a usage
    // error.
    auto module = [&](TSaverHost host, quint64 window) {
        r.Mode = ssRun;
        r.Host = host;
        r.HostWindow = window;
        if (host == TSaverHost::Window && window == 0)
            r.UsageError = true;
    };
    auto hostFromEnv = [&] {
        if (envWindow.isEmpty())
            module(TSaverHost::Root, 0);
        else
            module(TSaverHost::Window, ParseWindowId(envWindow));
    };
    // No argument and no host variable keeps the defaults of RSaverSwitches.
    if (Args.isEmpty()) {
        if (!envWindow.isEmpty())
            hostFromEnv();
        return r;
    }
    const QString first = Args.at(0);
    if (first.isEmpty()) {
        r.UsageError = true;
        return r;
    }
    const QString lower = first.toLower();
    // --root draws into $XSCREENSAVER_WINDOW when it is set, otherwise into the root window.
    if (lower == QLatin1String("--root") || lower == QLatin1String("-root")) {
        hostFromEnv();
        return r;
    }
    if (lower == QLatin1String("--window-id") || lower == QLatin1String("-window-id")) {
        module(TSaverHost::Window, Args.size() > 1 ? ParseWindowId(Args.at(1)) : 0);
        return r;
    }
    if (lower == QLatin1String("--configure")) {
        r.Mode = ssConfigure;
        return r;
    }

    // The screen-saver switches: /s, /c[:N], /p N, /l N, /p:N, /a.
    QString s = lower;
    // One leading / or - is dropped, but never the only character: "/" stays as it is and falls to
    // the run case below.
    if (s.size() > 1) {
        if (s.startsWith(QLatin1Char('/')))
            s.remove(0, 1);
        else if (s.startsWith(QLatin1Char('-')))
            s.remove(0, 1);
    }
    switch (s.isEmpty() ? char16_t(0) : s.at(0).unicode()) {
    // Only the first letter counts, so "/config" and "-c" both open the settings, and any unknown
    // letter runs the show.
    case 'a': r.Mode = ssPassword; break;
    case 'c': r.Mode = ssConfigure; break;
    case 'p':
    case 'l': r.Mode = ssPreview; break;
    default: r.Mode = ssRun; break;
    }
    // The handle comes from ":N", else from the next argument, else from the switch text itself
    // ("s" for "/s").
    if (s.size() > 2 && s.at(1) == QLatin1Char(':'))
        r.HandleText = s.mid(2);
    else if (Args.size() > 1)
        r.HandleText = Args.at(1);
    else
        r.HandleText = s;
    const qint64 handle = HandleNumber(r.HandleText);
    // A preview needs the window to draw into, as --window-id does.
    if (handle < 0 || (r.Mode == ssPreview && handle == 0)) {
        r.UsageError = true;
        return r;
    }
    r.PreviewHandle = quint64(handle);
    // A bare run switch under a screen-saver host draws into the host's window.
    if (r.Mode == ssRun && !envWindow.isEmpty())
        hostFromEnv();
    return r;
}

// ------------------------------------------------------------ surfaces

namespace {

// Leaves Img alone when it already matches. Otherwise it makes a new opaque-black RGB32 image of
// at least 1x1 and copies the old pixels to its top-left corner, so growing pads with black and
// shrinking crops the right and bottom.
void FitImage(QImage& Img, const QSize& Size)
{
    if (Img.size() == Size && Img.format() == QImage::Format_RGB32)
        return;
    QImage fitted = AllocImage(qMax(1, Size.width()), qMax(1, Size.height()), QImage::Format_RGB32);
    fitted.fill(0xFF000000);
    if (!Img.isNull())
        CopyOpaque(fitted, QPoint(0, 0), Img.format() == QImage::Format_RGB32 ? Img : Img.convertToFormat(QImage::Format_RGB32));
    Img = fitted;
}

// Img at At of Target: copied, or blended over what Target holds there
// when it has alpha (premultiplied).
void DrawPicture(QImage& Target, const QPoint& At, const QImage& Img)
{
    // Premultiplied pictures are blended and any other format is copied as opaque; DecodeOnWorker
    // delivers only RGB32 or ARGB32_Premultiplied.
    if (Img.format() == QImage::Format_ARGB32_Premultiplied)
        BlendPremultiplied(Target, At.x(), At.y(), Img);
    else
        CopyOpaque(Target, At, Img);
}

}  // namespace

// Called before each draw, so that Screen (and DesktopBitmap, when the draw type uses it) follows
// the surface's current size.
void FitSurfaceBitmaps(TSaverSurface* Surface, bool WithDesktopBitmap)
{
    const QSize size = Surface->SurfaceSize();
    FitImage(Surface->Screen, size);
    if (WithDesktopBitmap)
        FitImage(Surface->DesktopBitmap, size);
}

// ------------------------------------------------------------ object

TScreenSaver::TScreenSaver()
{
    // The registry store names the playlist; when it was lost, VeloraWallpaper's INI file.
    PathPlaylist = ReadLastPlaylistPath();
    // The INI path replaces the stored one when it names a file, or when nothing was stored.
    // Otherwise the missing stored path is kept, so the load reports it.
    if (!QFileInfo(PathPlaylist).isFile()) {
        const QString fromIni = ReadIniLastPlaylistPath();
        if (QFileInfo(fromIni).isFile() || PathPlaylist.isEmpty())
            PathPlaylist = fromIni;
    }
    Timer.setSingleShot(false);
    // RefreshTime is in seconds; LoadINIFile sets the interval again after clamping it.
    Timer.setInterval(RefreshTime * 1000);
    connect(&Timer, &QTimer::timeout, this, &TScreenSaver::TimerTimer);
}

TScreenSaver::~TScreenSaver()
{
    Timer.stop();
    // Only the settings dialog writes, because a show's INI file is read-only. Exceptions are
    // logged and never leave the destructor.
    if (Mode == ssConfigure) {
        try {
            SaveINIFile();
        } catch (const std::exception& e) {
            if (AppData)
                AppData->LogError(QStringLiteral("Cannot save the screen saver's settings: ") + QString::fromUtf8(e.what()));
        }
    }
}

// Keeps Text for the show to draw and logs it as a warning or as an error.
void TScreenSaver::LogLoadFailure(const QString& Text, bool Warning)
{
    LoadError = Text;
    if (!AppData)
        return;
    if (Warning)
        AppData->LogWarn(Text);
    else
        AppData->LogError(Text);
}

// Checks the file step by step: existence, size, signature, version, then contents. Each failure
// leaves its text in LoadError and returns false; only a full read sets PlaylistLoaded.
bool TScreenSaver::LoadPlaylist()
{
    LoadError.clear();
    const QString path = PathPlaylist;
    const QString crlf = QStringLiteral("\r\n");
    if (path.isEmpty()) {
        // A first start: no fault, only told (the show draws it too).
        LoadError = QStringLiteral("No playlist path stored in the settings.\r\nOpen the Velora main app at least "
                                   "once so it can store a playlist.");
        if (AppData)
            AppData->LogQuiet(LoadError, lvInfos);
        return false;
    }
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        LogLoadFailure(QStringLiteral("Playlist file not found:\r\n") + path, true);
        return false;
    }
    std::unique_ptr<TQuillStream> stream;
    try {
        stream = std::make_unique<TQuillStream>(path, TQuillStream::fmOpenRead, 32768);
    } catch (const std::exception& e) {
        LogLoadFailure(QStringLiteral("Cannot open playlist file (") + ExceptionClassName(e) + QStringLiteral("): ") +
                           QString::fromUtf8(e.what()) + crlf + path,
                       false);
        return false;
    }
    const int64_t size = stream->Size();
    if (size < TWallpaperListIO::MinFileSize) {
        LogLoadFailure(QStringLiteral("Playlist file is corrupted (size only ") + QString::number(size) +
                           QStringLiteral(" bytes):") + crlf + path,
                       false);
        return false;
    }
    uint16_t version = 0;
    try {
        stream->SetPosition(0);
        version = stream->ReadHeader(QByteArray(TWallpaperListIO::Signature));
    } catch (const std::exception& e) {
        LogLoadFailure(QStringLiteral("Not a Velora playlist (") + ExceptionClassName(e) + QStringLiteral("): ") +
                           QString::fromUtf8(e.what()) + crlf + path,
                       false);
        return false;
    }
    // A header read that does not throw but gives version 0 is treated as a foreign signature.
    if (version == 0) {
        LogLoadFailure(QStringLiteral("Invalid playlist signature (not a Velora playlist):\r\n") + path, true);
        return false;
    }
    if (version != TWallpaperListIO::Version) {
        LogLoadFailure(QStringLiteral("Playlist version mismatch.\r\nExpected: ") +
                           QString::number(TWallpaperListIO::Version) + QStringLiteral("   Found: ") +
                           QString::number(version) + crlf + QStringLiteral("Please re-save the playlist from Velora main app.") +
                           crlf + path,
                       true);
        return false;
    }
    try {
        // Both values are read only to reach the list; the show keeps its own position in
        // CurentImage.
        stream->ReadInteger();  // the playlist's cursor
        stream->ReadInteger();  // its last-used index
        Wallpapers.LoadCurrent(stream.get(), path);
        // The list must be followed by the 64 padding bytes; fewer raise the same error a short
        // read would.
        if (stream->Remaining() < 64)
            throw EReadError(QStringLiteral("Stream read error"));
        stream->ReadPaddingValidation(64);
    } catch (const std::exception& e) {
        // A half-read list is dropped, so nothing partial is shown.
        Wallpapers.Clear();
        LogLoadFailure(QStringLiteral("Failed to read playlist contents (") + ExceptionClassName(e) +
                           QStringLiteral("): ") + QString::fromUtf8(e.what()) + crlf +
                           QStringLiteral("The screensaver binary may be out of sync with the main app. "
                                          "Rebuild/reinstall the screensaver.") +
                           crlf + path,
                       false);
        return false;
    }
    PlaylistLoaded = true;
    return true;
}

void TScreenSaver::LoadINIFile()
{
    // Without an app name or an INI file, the members keep their defaults.
    if (HasAppName() && QFileInfo::exists(TAppDataCore::IniFile())) {
        try {
            TIniFileEx ini(kSection, TAppDataCore::IniFile());
            DrawType = ini.Read(QStringLiteral("DrawType"), 0);
            BkGrndColor = ini.Read(QStringLiteral("BkGrndColor"), 0);
            ChangeImageOnClick = ini.Read(QStringLiteral("ChangeImageOnClick"), true);
            IgnoreKeyboardEvnt = ini.Read(QStringLiteral("IgnoreKeyboardEvnt"), false);
            IgnoreMouseMove = ini.Read(QStringLiteral("IgnoreMouseMove"), true);
            Minute = ini.Read(QStringLiteral("Minute"), false);
            Secunde = ini.Read(QStringLiteral("Secunde"), true);
            ShowName = ini.Read(QStringLiteral("ShowName"), true);
            ShowShortName = ini.Read(QStringLiteral("ShowShortName"), true);
            SmartTile = ini.Read(QStringLiteral("SmartTile"), true);
            RefreshTime = ini.Read(QStringLiteral("RefreshTime"), 10);
        } catch (const std::exception& e) {
            if (AppData)
                AppData->LogWarn(QStringLiteral("Cannot read the screen saver's settings: ") + QString::fromUtf8(e.what()));
        }
    }
    // 0 would never fire, huge values overflow the timer.
    const int kept = std::clamp(RefreshTime, MinRefreshTime, MaxRefreshTime);
    // The out-of-range value is logged together with the one used. The member's default is checked
    // too when no INI file was read.
    if (kept != RefreshTime) {
        if (AppData)
            AppData->LogWarn(QStringLiteral("RefreshTime %1 s is out of range (%2..%3 s); using %4 s.")
                                 .arg(RefreshTime)
                                 .arg(MinRefreshTime)
                                 .arg(MaxRefreshTime)
                                 .arg(kept));
        RefreshTime = kept;
    }
    Timer.setInterval(RefreshTime * 1000);
}

void TScreenSaver::SaveINIFile()
{
    // Writes every key each time; an exception propagates to the caller, and the destructor
    // catches it.
    TIniFileEx ini(kSection, TAppDataCore::IniFile());
    ini.Write(QStringLiteral("DrawType"), DrawType);
    ini.Write(QStringLiteral("BkGrndColor"), BkGrndColor);
    ini.Write(QStringLiteral("ChangeImageOnClick"), ChangeImageOnClick);
    ini.Write(QStringLiteral("IgnoreKeyboardEvnt"), IgnoreKeyboardEvnt);
    ini.Write(QStringLiteral("IgnoreMouseMove"), IgnoreMouseMove);
    ini.Write(QStringLiteral("Minute"), Minute);
    ini.Write(QStringLiteral("Secunde"), Secunde);
    ini.Write(QStringLiteral("ShowName"), ShowName);
    ini.Write(QStringLiteral("ShowShortName"), ShowShortName);
    ini.Write(QStringLiteral("SmartTile"), SmartTile);
    ini.Write(QStringLiteral("RefreshTime"), RefreshTime);
}

void TScreenSaver::SetScreenSaverMode(const RSaverSwitches& Switches)
{
    Mode = Switches.Mode;
    PreviewHandle = Switches.PreviewHandle;
}

// ------------------------------------------------------------ the show

void TScreenSaver::StartShow()
{
    // The first pictures decode while the surfaces are made ready.
    DrawAllMonitors();
    for (TSaverSurface* s : Forms)
        FitSurfaceBitmaps(s, DrawType != dtBlank);
    if (PlaylistLoaded) {
        Timer.start();
        // Cleared only after the first DrawAllMonitors took its copy, so that pass alone draws the
        // app name instead of a picture name.
        FirstImage = false;
    } else if (!Forms.isEmpty()) {
        // Without a playlist no timer runs, and the first surface keeps the load message.
        DrawMessage(LoadError.isEmpty() ? QStringLiteral("Playlist could not be loaded!\r\n") + PathPlaylist : LoadError);
    }
}

void TScreenSaver::TimerTimer()
{
    // Fires every RefreshTime seconds; a tick during a running pass is dropped by DrawAllMonitors.
    Assert(Timer.interval() > 400, QStringLiteral("Timer too low!"));
    DrawAllMonitors();
}

void TScreenSaver::DrawAllMonitors()
{
    Assert(!Forms.isEmpty(), QStringLiteral("No surfaces to draw on!"));
    // FDrawing stays set from here until the results arrive on the main thread, so a tick or click
    // in the meantime is skipped rather than queued.
    if (!PlaylistLoaded || FDrawing)
        return;
    const bool first = FirstImage;
    // The pass's items in the order of the surfaces, then their pictures.
    QStringList files;
    QList<int> items;
    QList<QSize> covers;
    // One PickNext per surface, in the order of Forms, so each pass moves the cursor once per
    // monitor.
    for (int i = 0; i < Forms.size(); ++i) {
        const auto [file, index] = PickNext();
        files.append(file);
        items.append(index);
        // Pictures are shown unscaled and centred: only the part a monitor shows is decoded.
        covers.append(Forms[i]->SurfaceSize());
    }
    FDrawing = true;
    QList<TPictureRequest> requests;
    for (const QSize& c : covers)
        requests.append(TPictureRequest::Centre(c));
    // Runs on the main thread with Forms as it is at that moment; surfaces and pictures are paired
    // by index up to the shorter of the two lists.
    DecodeOnWorker(files, requests, [this, items, first, files, covers](const QList<QImage>& pictures) {
        FDrawing = false;
        const QList<TSaverSurface*> surfaces = Forms;
        for (int i = 0; i < surfaces.size() && i < pictures.size(); ++i) {
            FitSurfaceBitmaps(surfaces[i], DrawType != dtBlank);
            surfaces[i]->LastFile = files.value(i);
            // A picture at least as wide or as tall as its surface may have been cut to fit it;
            // Redraw decodes such a picture again when the surface grows.
            surfaces[i]->LastCut = !pictures[i].isNull() && (pictures[i].width() >= covers.value(i).width()
                                                             || pictures[i].height() >= covers.value(i).height());
            DoDrawing(surfaces[i], pictures[i], items[i], first);
        }
    });
    // The name on the first pass, drawn (and its font loaded) during the decode.
    if (first)
        DrawMessage(AppNameText());
}

// Runs one pass on a new detached thread. The files decode in parallel on the work pool, and Done
// then gets the pictures, in the order of Files, on the main thread, unless the object went first.
// Empty file names give null pictures.
void TScreenSaver::DecodeOnWorker(const QStringList& Files, const QList<TPictureRequest>& Requests,
                                  std::function<void(const QList<QImage>&)> Done)
{
    struct RJob {
        std::weak_ptr<int> Alive;
        QStringList Files;
        QList<TPictureRequest> Requests;
        std::function<void(const QList<QImage>&)> Done;
    };
    // Alive observes FAlive, so the thread can tell whether this object still exists without
    // holding it.
    auto job = std::make_unique<RJob>(RJob{FAlive, Files, Requests, std::move(Done)});
    {
        // Counted before the thread exists, so a wait that starts now cannot miss it.
        std::lock_guard lock(PassThreads().Lock);
        ++PassThreads().Running;
    }
    auto run = [taken = std::move(job)]() mutable {
        {
            // Everything the pass holds goes before the thread counts as ended.
            const std::unique_ptr<RJob> job = std::move(taken);
            const std::weak_ptr<int>& alive = job->Alive;
            // Told at both ends: the log shows a decode a show's end cut short.
            QStringList names;
            for (const QString& f : job->Files)
                names << QFileInfo(f).fileName();
            const QString what = names.join(QStringLiteral(", "));
            if (AppData && !alive.expired())
                AppData->LogVerb(QStringLiteral("Decoding ") + what);
            QElapsedTimer took;
            took.start();
            // The pass's pictures side by side on the shared workers.
            std::vector<QImage> decoded(size_t(job->Files.size()));
            WorkPool::RunSlices(int(job->Files.size()), [&](int i) {
                const QString& file = job->Files.at(i);
                if (file.isEmpty() || alive.expired())
                    return;  // the show ended: nobody wants the rest
                const TPictureRequest request = job->Requests.value(i);
                TPicture got = LoadPicture(file, request);
                try {
                    // A stretch that throws gives a null picture, which DoDrawing shows as the
                    // no-images message.
                    StretchToRequest(got, request);
                } catch (const std::exception&) {
                    got.Bitmap.reset();
                }
                // A picture with alpha keeps it, premultiplied: drawn over
                // what the screen shows under it (DrawPicture).
                QImage picture = got.Bitmap ? got.Bitmap->Image() : QImage();
                const QImage::Format format =
                    picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
                if (!picture.isNull() && picture.format() != format)
                    picture = picture.convertToFormat(format);
                decoded[size_t(i)] = picture;
            });
            // Also after the show ended: the end waits for this thread or ends the process.
            if (AppData)
                AppData->LogVerb(QStringLiteral("Decoded %1 in %2 ms").arg(what).arg(took.elapsed()));
            if (!alive.expired()) {
                const QList<QImage> pictures(decoded.begin(), decoded.end());
                // Checked again on the main thread, because the object can go between the queueing
                // and the call.
                QueueOnMainThread([alive = job->Alive, done = job->Done, pictures] {
                    if (!alive.expired())
                        done(pictures);
                });
            }
        }
        PassEnded();
    };
    try {
        // If the thread cannot start, the count is undone before the error is passed on.
        std::thread(std::move(run)).detach();
    } catch (...) {
        PassEnded();
        throw;
    }
}

// A negative Ms waits without limit. Otherwise it returns false when decodes are still running
// after Ms milliseconds.
bool WaitForPassDecodes(int Ms)
{
    RPassThreads& threads = PassThreads();
    std::unique_lock lock(threads.Lock);
    const auto ended = [&] { return threads.Running == 0; };
    if (Ms < 0) {
        threads.Ended.wait(lock, ended);
        return true;
    }
    return threads.Ended.wait_for(lock, std::chrono::milliseconds(Ms), ended);
}

TSaverSurface* TScreenSaver::FirstMonitor() const
{
    Assert(!Forms.isEmpty(), QStringLiteral("FirstMonitor"));
    return Forms.first();
}

// Pictures are centred, with negative offsets when they are larger than the surface: an 800x600
// picture on 1920x1080 lands at (560, 240), a 2000x1200 one at (-40, -60). dtOverImage draws into
// DesktopBitmap, so pictures pile up on each other. An unknown DrawType leaves Screen untouched.
void TScreenSaver::Compose(TSaverSurface* Surface, const QImage& Img, const QString& /*Name*/, bool /*First*/)
{
    FitSurfaceBitmaps(Surface, DrawType != dtBlank);
    QImage& screen = Surface->Screen;
    if (Img.isNull()) {
        screen.fill(0xFF000000);
        return;
    }
    const int x = (screen.width() - Img.width()) / 2;
    const int y = (screen.height() - Img.height()) / 2;
    switch (DrawType) {
    case dtBlank:
        screen.fill(0xFF000000);
        DrawPicture(screen, QPoint(x, y), Img);
        break;
    case dtOverDesktop:
        CopyOpaque(screen, QPoint(0, 0), Surface->DesktopBitmap);
        DrawPicture(screen, QPoint(x, y), Img);
        break;
    case dtOverImage:
        DrawPicture(Surface->DesktopBitmap, QPoint(x, y), Img);
        CopyOpaque(screen, QPoint(0, 0), Surface->DesktopBitmap);
        break;
    default:
        break;
    }
}

// Keeps the picture, its name and whether it came from the first pass on the surface, so Redraw
// can rebuild the same screen after a resize.
void TScreenSaver::DoDrawing(TSaverSurface* Surface, const QImage& Img, int ItemIndex, bool First)
{
    Assert(PlaylistLoaded, QStringLiteral("Playlist not loaded in DoDrawing"));
    Assert(Surface != nullptr, QStringLiteral("DoDrawing.CurForm.Canvas is NIL!"));
    Surface->LastImage = Img;
    Surface->LastWasFirst = First;
    Surface->LastName.clear();
    if (Img.isNull()) {
        DrawNoImages(First);
        return;
    }
    Compose(Surface, Img, QString(), First);
    if (First) {
        DrawMessage(AppNameText());
    } else if (ShowName && ItemIndex >= 0 && ItemIndex < Wallpapers.Count()) {
        TWallpaper* w = Wallpapers.Items(ItemIndex);
        Surface->LastName = ShowShortName ? w->ItemNameShort() : w->ItemName();
        DrawImageName(Surface->LastName, Surface);
    }
    Surface->Present();
}

void TScreenSaver::Redraw(TSaverSurface* Surface)
{
    const QSize size = Surface->SurfaceSize();
    if (Surface->LastCut && !Surface->LastFile.isEmpty()
        && (size.width() > Surface->LastImage.width() || size.height() > Surface->LastImage.height())) {
        // A larger surface shows more of a cut picture: its part of the new
        // size follows, the part at hand is shown meanwhile.
        const QString file = Surface->LastFile;
        Surface->LastCut = false;
        // The result is dropped when the surface has gone or has moved on to another file in the
        // meantime.
        DecodeOnWorker({file}, {TPictureRequest::Centre(size)}, [this, Surface, file](const QList<QImage>& Pictures) {
            const QImage picture = Pictures.value(0);
            if (!Forms.contains(Surface) || Surface->LastFile != file || picture.isNull())
                return;
            Surface->LastImage = picture;
            Surface->LastCut = picture.width() >= Surface->SurfaceSize().width() || picture.height() >= Surface->SurfaceSize().height();
            // Redraws with the larger picture; LastCut, set from it, decides whether yet another
            // decode follows.
            Redraw(Surface);
        });
    }
    Compose(Surface, Surface->LastImage, QString(), false);
    // Messages are drawn only on the first surface, where DrawMessage puts them.
    if (Surface == Forms.value(0)) {
        if (!PlaylistLoaded)
            DrawMessage(LoadError.isEmpty() ? QStringLiteral("Playlist could not be loaded!\r\n") + PathPlaylist : LoadError);
        else if (Surface->LastImage.isNull())
            DrawNoImages(Surface->LastWasFirst);
        else if (Surface->LastWasFirst)
            DrawMessage(AppNameText());
    }
    // Each monitor carries the name of its own picture.
    if (!Surface->LastName.isEmpty())
        DrawImageName(Surface->LastName, Surface);
    Surface->Present();
}

std::pair<QString, int> TScreenSaver::PickNext()
{
    Assert(CurentImage >= 0, QStringLiteral("CurentImage: ") + QString::number(CurentImage));
    if (Wallpapers.IsEmpty())
        return {QString(), -1};
    // Wraps a cursor past the end: 7 with 5 items becomes 2.
    if (CurentImage >= Wallpapers.Count())
        CurentImage = CurentImage % Wallpapers.Count();
    TWallpaper* w = Wallpapers.NextStaticWallpaperTry(CurentImage, false);
    if (!w)
        return {QString(), -1};
    const QString file = w->FilePath();
    // The cursor follows the picked wallpaper; an item that is not found resets it to 0.
    CurentImage = Wallpapers.FindWallpaper(w);
    if (CurentImage < 0)
        CurentImage = 0;
    return {file, CurentImage};
}

void TScreenSaver::DrawNoImages(bool WithName)
{
    // Below the centre, where the first pass puts the name, with an empty
    // line between: the name stays on the screen after the first pass.
    if (WithName)
        DrawMessage(AppNameText());
    DrawMessage(kNoImages, 2);
}

void TScreenSaver::DrawMessage(const QString& Text, int LinesDown)
{
    if (Forms.isEmpty())
        return;
    TSaverSurface* s = Forms.first();
    FitSurfaceBitmaps(s, DrawType != dtBlank);
    TCanvas canvas(&s->Screen);
    canvas.Font.Color = clRed;
    canvas.Font.Name = QStringLiteral("Arial");
    canvas.Font.Size = 19;
    // CRLF, LF and CR each split lines.
    const QStringList lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    const int lineHeight = canvas.TextHeight(QStringLiteral("Hg"));
    const int top = (s->Screen.height() - int(lines.size()) * lineHeight) / 2 + LinesDown * lineHeight;
    for (int i = 0; i < lines.size(); ++i) {
        const int x = (s->Screen.width() - canvas.TextWidth(lines.at(i))) / 2;
        DrawTextShadow3DSoft(&canvas, lines.at(i), x, top + i * lineHeight, TColor(0x808080));
    }
    s->Present();
}

void TScreenSaver::DrawImageName(const QString& Text, TSaverSurface* Surface)
{
    if (Forms.isEmpty())
        return;
    TSaverSurface* s = Surface ? Surface : Forms.first();
    FitSurfaceBitmaps(s, DrawType != dtBlank);
    TCanvas canvas(&s->Screen);
    canvas.Font.Color = TColor(0x00FF00);
    canvas.Font.Size = 10;
    canvas.Font.Name = QStringLiteral("Arial");
    canvas.Brush.Color = clBlack;
    canvas.Brush.Style = bsSolid;
    // Centred 20 px above the bottom, on a solid black band from the brush.
    canvas.TextOut((s->Screen.width() - canvas.TextWidth(Text)) / 2, s->Screen.height() - 20, Text);
    s->Present();
}

void TScreenSaver::DecodeNext(QSize Preview, std::function<void(const QImage&)> Done)
{
    // The preview stretches the whole picture to its size.
    const TPictureRequest request = Preview.isEmpty() ? TPictureRequest::Whole() : TPictureRequest::Stretch(Preview);
    // Advances the playlist cursor as a show pass does; Done gets a null picture when the list is
    // empty.
    DecodeOnWorker({PickNext().first}, {request}, [Done = std::move(Done)](const QList<QImage>& Pictures) {
        Done(Pictures.value(0));
    });
}

void TScreenSaver::PaintPreview(QImage& Target, const QImage& Img)
{
    if (Target.isNull() || Img.isNull())
        return;
    {
        QPainter p(&Target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source mode, so the picture replaces the preview's pixels instead of blending onto them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(Target.rect(), Img);
    }
    TCanvas canvas(&Target);
    // The app name is written over the picture at a fixed spot.
    canvas.TextOut(32, 95, AppNameText());
}
