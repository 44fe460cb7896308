/*
 * Holds a parallax scene's layers and turns them into frames. A scene comes from a folder, where
 * an ini config names PNG pictures; each file is read once and, when a drawn area is set, only the
 * part its layers can reach. A scene also comes from a .plx2lr stream, which SaveToData writes
 * with validation padding after the header and after each layer. NextFrame snapshots the layers
 * into a shared vector together with the mouse, time and clock values. The static Compose, which
 * the composer calls on its own thread, lays each run of picture layers row by row in parallel and
 * draws clock layers between runs.
 */
#include "ParallaxEngine.h"

#include "Items/AnimSource.h"
#include "ParallaxPicture.h"
#include "ParallaxScene.h"
#include "Platform/CheckedSave.h"
#include "Platform/DateFormat.h"
#include "Platform/Errors.h"
#include "Platform/Resample.h"
#include "QuillCore/IniEngine.h"
#include "QuillCore/StreamMem.h"
#include "Vcl/Imaging/Png.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

const QByteArray kSignature = QByteArrayLiteral("PLX2LR");
// Written by WriteHeader and required by ReadHeader; a stream of another version is refused.
constexpr uint16_t kVersion = 1;
constexpr int kValidation = 64;
// Longest clock format or font name accepted when reading a stream.
constexpr uint32_t kStringLimit = 1024;
// The smallest layer block: kind, five Singles, an empty PNG count, validation.
constexpr int64_t kMinLayerBlock = 1 + 5 * 4 + 4 + kValidation;

// The validation block; a stream that ends first is a read error, not an assertion.
void ReadValidation(TBrixMemStream& S)
{
    // Checked first, so a stream cut short throws EReadError instead of failing an assertion
    // inside the stream.
    if (S.Remaining() < kValidation)
        throw EReadError(QStringLiteral("Stream read error"));
    S.ReadPaddingValidation(kValidation);
}

[[noreturn]] void Refuse()
{
    throw Exception(QStringLiteral("Invalid or unsupported .plx2lr file"));
}

}  // namespace

int TParallaxEngine::Nearest(double V)
{
    // NaN and infinities become 0.
    if (!std::isfinite(V))
        return 0;
    // Rounds in the current rounding mode (half to even by default, so 2.5 gives 2), then clamps
    // before the conversion; for example, 1e12 becomes 2147483647.
    return int(std::clamp(std::nearbyint(V), -2147483648.0, 2147483647.0));
}

TParallaxEngine::TParallaxEngine()
{
    // Elapsed time counts from here until a load, Clear or TakeScene restarts it.
    FStartTick = Now();
}

TParallaxEngine::~TParallaxEngine() = default;

uint64_t TParallaxEngine::Now() const
{
    // When set, TickClock supplies the milliseconds in place of the steady clock.
    if (TickClock)
        return TickClock();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void TParallaxEngine::FreeLayers()
{
    FLayers.clear();
    // Dropping the snapshot makes the next NextFrame build a new one; frames already handed out
    // keep the old one through their own shared_ptr.
    FShared.reset();
}

void TParallaxEngine::Clear()
{
    FreeLayers();
    FSmoothedX = FSmoothedY = 0;
    FFrameCount = 0;
    FFolderPath.clear();
    FStartTick = Now();
}

void TParallaxEngine::AddLayer(const TParallaxLayer& ALayer)
{
    Assert(int(FLayers.size()) < kParallaxMaxLayers, QStringLiteral("AddLayer: too many layers"));
    FLayers.push_back(ALayer);
    FShared.reset();
}

const TParallaxLayer& TParallaxEngine::GetLayer(int Index) const
{
    Assert(Index >= 0 && Index < int(FLayers.size()), QStringLiteral("GetLayer: index out of range"));
    return FLayers[size_t(Index)];
}

void TParallaxEngine::SetViewportSize(int W, int H)
{
    // Sizes below 1 become 1.
    FViewportW = std::max(W, 1);
    FViewportH = std::max(H, 1);
}

// ------------------------------------------------------------------ pictures

void TParallaxEngine::PremultiplyAlpha(QImage& Img)
{
    Assert(Img.depth() == 32, QStringLiteral("Assertion failure"));
    for (int y = 0; y < Img.height(); ++y)
        PremultiplyRow(reinterpret_cast<uint32_t*>(Img.scanLine(y)), Img.width());
}

namespace {

// The width from the header, before any pixel is decoded.
void CheckLayerWidth(const QByteArray& Png)
{
    // A PNG's IHDR chunk type sits at byte 12 and its big-endian width at bytes 16 to 19; bytes 00
    // 00 10 00 give 4096. Without that layout the width is left to the header reader or the
    // decoder.
    if (Png.size() >= 24 && std::memcmp(Png.constData() + 12, "IHDR", 4) == 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(Png.constData()) + 16;
        const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (w > uint32_t(kParallaxMaxLayerWidth))
            throw Exception(QStringLiteral("Layer picture too wide: %1 pixels (at most %2)")
                                .arg(w)
                                .arg(kParallaxMaxLayerWidth));
    }
}

// A layer kept as bytes: a PNG by its header, of a width a layer may have.
void CheckLayerPngHeader(const QByteArray& Png)
{
    CheckLayerWidth(Png);
    RPngHeader h;
    // 29 bytes cover the PNG signature, the IHDR length and type, and its 13 data bytes. Pictures
    // with zero width or height are refused.
    if (!ReadPngHeader(Png.left(29), h) || h.Width < 1 || h.Height < 1)
        throw Exception(QStringLiteral("PNG error: the layer is no PNG picture"));
}

}  // namespace

QImage TParallaxEngine::PngToLayerBitmap(const QByteArray& Png)
{
    // Checked before decoding, so a picture that is too wide is refused before any pixel memory is
    // taken.
    CheckLayerWidth(Png);
    TPngImage png;
    png.LoadFromData(Png);
    if (png.Empty())
        throw Exception(QStringLiteral("PNG error: picture of %1 x %2 pixels refused").arg(png.Width()).arg(png.Height()));
    // The decoder gives B, G, R, A (or B, G, R, unused without alpha).
    QImage img = png.Image();
    if (img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    else
        img.detach();
    PremultiplyAlpha(img);
    // Relabels the pixels, now premultiplied, without converting them again.
    img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

// --------------------------------------------------------------- scene folder

// A picture file of the scene and the layers that name it.
struct TParallaxEngine::TLayerFile {
    QString Path;
    RPngHeader Header;
    // Grows by the union of ReachOf over every layer that names the file; it stays empty when none
    // of them reaches the viewport.
    QRect Keep;  // the part any of its layers can show
    // Indices into FLayers, filled in the order the layers are read.
    std::vector<size_t> Layers;
};

int64_t TParallaxEngine::Budget() const
{
    // A positive MemoryBudget overrides the application's budget.
    return MemoryBudget > 0 ? MemoryBudget : AnimRamBudgetBytes();
}

void TParallaxEngine::CheckBudget(int64_t Bytes, int64_t Held) const
{
    const int64_t budget = Budget();
    // Written as a subtraction so Bytes + Held is never formed; with a 256 MiB budget and 200 MiB
    // held, 60 MiB more is refused.
    if (Bytes > budget - Held)
        throw Exception(QStringLiteral("Parallax scene: the layer pictures take more than the memory budget of %1 MiB")
                            .arg(budget >> 20));
}

void TParallaxEngine::CheckCancelled() const
{
    // Polled between picture files and handed to the part reader, so a load can stop midway.
    if (Cancelled && Cancelled())
        throw Exception(QStringLiteral("Parallax scene load cancelled"));
}

QRect TParallaxEngine::ReachOf(const TParallaxLayer& L, int64_t W, int64_t H) const
{
    // With no drawn area set, the whole picture is kept.
    if (DrawnArea.Width <= 0 || DrawnArea.Height <= 0)
        return QRect(0, 0, int(W), int(H));
    // Along one axis: the picture is centred, then moved by at most the
    // mouse shift and the swing (each rounded to whole pixels); a drift
    // brings every column or row in sooner or later.
    const auto axis = [](double Motion, double Drift, double Swing, int64_t View, int64_t Size, int MaxShift,
                         int64_t& From, int64_t& To) {
        From = 0;
        To = Size;
        // Rounding is monotonic: a shift never rounds past the rounded
        // largest shift. One pixel more for safety.
        const double reach = double(Nearest(std::abs(double(MaxShift) * Motion)))
            + (Swing > 0 ? double(Nearest(Swing)) : 0.0) + 1;
        // With a drift, a non-finite reach, or a reach that spans the picture plus the view, the
        // whole axis is kept.
        if (Drift != 0 || !std::isfinite(reach) || reach >= double(Size + View))
            return;
        // Picture column p lands at c + p + shift with shift in [-r, r]. View 800, Size 1200 and r
        // 31 give c = -200, From = 169 and To = 1031.
        const int64_t r = int64_t(reach), c = (View - Size) / 2;
        From = std::clamp<int64_t>(-c - r, 0, Size);
        To = std::clamp<int64_t>(-c + r + View, 0, Size);
    };
    int64_t x0, x1, y0, y1;
    axis(L.MotionX, L.TimeSpeedX, L.Oscillation, DrawnArea.Width, W, DrawnArea.MaxShift, x0, x1);
    // No swing is passed vertically, because Compose adds the swing to X only.
    axis(L.MotionY, L.TimeSpeedY, 0, DrawnArea.Height, H, DrawnArea.MaxShift, y0, y1);
    // An empty rectangle means this layer never shows any of the picture.
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

void TParallaxEngine::ReadLayerSection(TCustomIniFile& Ini, int N, TParallaxLayer& L,
                                       std::map<QString, TLayerFile>& Files, std::vector<QString>& Order)
{
    const RSceneLayerKeys k = ReadSceneLayerKeys(Ini, N, RSceneLayerDefaults::Engine());
    L.MotionX = k.MotionX;
    L.MotionY = k.MotionY;
    L.TimeSpeedX = k.TimeSpeedX;
    L.TimeSpeedY = k.TimeSpeedY;
    L.Oscillation = k.Oscillation;
    L.Kind = k.Clock ? plkClock : plkStatic;
    if (k.Clock) {
        L.ClockFormat = k.ClockFormat;
        L.ClockFont = k.ClockFont;
        L.ClockFontSize = k.ClockFontSize;
        L.ClockColor = k.ClockColor;
        // Right and bottom are X + Width and Y + Height, summed in 64 bits before being narrowed
        // to 32.
        L.ClockRect = {k.ClockX, k.ClockY, int32_t(int64_t(k.ClockX) + k.ClockWidth),
                       int32_t(int64_t(k.ClockY) + k.ClockHeight)};
        return;
    }
    const QString path = SceneFilePath(FFolderPath, k.File);
    // An empty path from SceneFilePath means the name leads out of the folder.
    if (path.isEmpty())
        throw Exception(QStringLiteral("Layer file outside the scene folder: %1").arg(k.File));
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("Layer file not found: %1").arg(path));
    // Links followed, the file must still lie in the folder.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(FFolderPath).canonicalFilePath();
    // The trailing slash keeps a sibling folder whose name starts with the scene folder's name
    // from passing the test.
    if (real.isEmpty() || base.isEmpty() || !real.startsWith(base + QLatin1Char('/')))
        throw Exception(QStringLiteral("Layer file outside the scene folder: %1").arg(k.File));
    L.FileName = k.File;
    // Files are keyed by their canonical path, so two names or links for one file share one decode
    // and one budget charge.
    auto it = Files.find(real);
    if (it == Files.end()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Layer file not found: %1").arg(path));
        RPngHeader h;
        // Only the header is read here; the pixels are read once per file in LoadLayerFile, after
        // every section is known.
        if (!ReadPngHeader(f.read(29), h))
            throw Exception(QStringLiteral("PNG error: Not a PNG file"));
        if (h.Width > kParallaxMaxLayerWidth)
            throw Exception(QStringLiteral("Layer picture too wide: %1 pixels (at most %2)")
                                .arg(h.Width)
                                .arg(kParallaxMaxLayerWidth));
        // The largest PNG of W x H: 8 bytes a pixel and a filter byte a row
        // stored uncompressed, with room for chunks around them.
        const int64_t most = (int64_t(2) << 20) + h.Height * (1 + 8 * h.Width) * 102 / 100;
        if (f.size() > most)
            throw Exception(QStringLiteral("Layer file far larger than its %1 x %2 picture: %3")
                                .arg(h.Width)
                                .arg(h.Height)
                                .arg(path));
        // Keep starts empty and grows below by union with each layer's reach.
        it = Files.emplace(real, TLayerFile{path, h, QRect(), {}}).first;
        Order.push_back(real);
    }
    TLayerFile& file = it->second;
    file.Keep = file.Keep.united(ReachOf(L, file.Header.Width, file.Header.Height));
    // Section N fills FLayers[N - 1].
    file.Layers.push_back(size_t(N - 1));
}

void TParallaxEngine::LoadLayerFile(TLayerFile& F, int64_t& Held)
{
    CheckCancelled();
    const int64_t full = F.Header.Width * F.Header.Height * 4;
    QImage bitmap;
    QByteArray png;
    QPoint origin;
    const bool part = DrawnArea.Width > 0 && DrawnArea.Height > 0;
    // Nothing is loaded here; the layers keep a null Bitmap, which Compose skips.
    if (part && F.Keep.isEmpty()) {
        // No layer naming it ever reaches the viewport.
    } else if (part && PngRowsReadable(F.Header)) {
        CheckBudget(int64_t(F.Keep.width()) * F.Keep.height() * 4, Held);
        QFile f(F.Path);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Layer file not found: %1").arg(F.Path));
        bitmap = ReadPngPart(f, F.Header, F.Keep, Cancelled);
        origin = F.Keep.topLeft();
    }
    // A null result from the part reader falls through to decoding the whole picture.
    if (bitmap.isNull() && !(part && F.Keep.isEmpty())) {
        // The whole picture, decoded at once.
        CheckBudget(full, Held);
        QFile f(F.Path);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Layer file not found: %1").arg(F.Path));
        png = f.readAll();
        bitmap = PngToLayerBitmap(png);
        if (part) {
            // Only Keep is held. PngData is dropped for part-kept pictures, so only whole pictures
            // keep their bytes.
            bitmap = bitmap.copy(F.Keep);
            origin = F.Keep.topLeft();
            png.clear();
        }
    }
    // Held grows by the bytes actually kept, not by the estimate checked above.
    Held += int64_t(bitmap.bytesPerLine()) * bitmap.height();
    // One opacity table is shared by every layer that shows this file.
    const auto opaque = std::make_shared<const std::vector<uint8_t>>(OpaqueRowsOf(bitmap));
    for (size_t i : F.Layers) {
        TParallaxLayer& l = FLayers[i];
        l.Bitmap = bitmap;
        l.OpaqueRows = opaque;
        l.BitmapOrigin = origin;
        // The full picture size, so Compose centres by the whole picture even when only a part is
        // held.
        l.PictureSize = QSize(int(F.Header.Width), int(F.Header.Height));
        l.PngData = png;
    }
}

void TParallaxEngine::LoadFromFolder(const QString& FolderPath)
{
    FreeLayers();
    FFolderPath = FolderPath;
    // The trailing slash lets the config and layer names be appended directly.
    if (!FFolderPath.endsWith(QLatin1Char('/')))
        FFolderPath += QLatin1Char('/');
    const QString cfg = FFolderPath + QLatin1String(ConfigName);
    if (!QFileInfo(cfg).isFile())
        throw Exception(QStringLiteral("Parallax config not found: %1").arg(cfg));
    TMemIniFile ini(cfg);
    const RSceneHeader h = ReadSceneHeader(ini, MaxShift);
    if (h.LayerCount < 1)
        throw Exception(QStringLiteral("Parallax config: LayerCount must be >= 1"));
    if (h.LayerCount > kParallaxMaxLayers)
        throw Exception(QStringLiteral("Parallax config: LayerCount must be <= %1").arg(kParallaxMaxLayers));
    MaxShift = h.MaxShift;
    // Sized first, so ReadLayerSection and LoadLayerFile can fill the layers by index.
    FLayers.resize(size_t(h.LayerCount));
    // Every layer's keys and file header first, then each file once.
    std::map<QString, TLayerFile> files;
    std::vector<QString> order;
    for (int n = 1; n <= h.LayerCount; ++n)
        ReadLayerSection(ini, n, FLayers[size_t(n - 1)], files, order);
    int64_t held = 0;
    for (const QString& real : order)
        LoadLayerFile(files.at(real), held);
    FShared.reset();
    FStartTick = Now();
}

void TParallaxEngine::TakeScene(TParallaxEngine& Other)
{
    FreeLayers();
    // Other is left with no layers; the folder path and MaxShift are copied, while smoothing,
    // viewport and frame count stay this engine's own.
    FLayers = std::move(Other.FLayers);
    Other.FreeLayers();
    FFolderPath = Other.FFolderPath;
    MaxShift = Other.MaxShift;
    FStartTick = Now();
}

// ----------------------------------------------------------------- .plx2lr

QByteArray TParallaxEngine::SaveToData() const
{
    TBrixMemStream s;
    s.WriteHeader(kSignature, kVersion);
    s.WriteInteger(MaxShift);
    // Stored as hundredths, so 0.15 is written as 15; LoadFromData divides by 100.
    s.WriteInteger(Nearest(double(SmoothFactor) * 100.0));
    s.WriteInteger(TargetFPS);
    s.WritePaddingValidation(kValidation);
    s.WriteInteger(int32_t(FLayers.size()));
    for (const TParallaxLayer& l : FLayers) {
        // Kind byte: 0 for a picture, 1 for a clock.
        s.WriteByte(l.Kind == plkStatic ? 0 : 1);
        s.WriteSingle(l.MotionX);
        s.WriteSingle(l.MotionY);
        s.WriteSingle(l.TimeSpeedX);
        s.WriteSingle(l.TimeSpeedY);
        s.WriteSingle(l.Oscillation);
        if (l.Kind == plkStatic) {
            Assert(!l.PngData.isEmpty(), QStringLiteral("SaveToFile: Layer PNG data is empty"));
            // The PNG bytes are written after their 32-bit length.
            s.WriteCardinal(uint32_t(l.PngData.size()));
            s.Put(l.PngData.constData(), l.PngData.size());
        } else {
            s.WriteString(l.ClockFormat);
            s.WriteString(l.ClockFont);
            s.WriteInteger(l.ClockFontSize);
            s.WriteInteger(int32_t(l.ClockColor));
            // The clock rectangle is stored as its four edges.
            s.WriteInteger(l.ClockRect.Left);
            s.WriteInteger(l.ClockRect.Top);
            s.WriteInteger(l.ClockRect.Right);
            s.WriteInteger(l.ClockRect.Bottom);
        }
        s.WritePaddingValidation(kValidation);
    }
    return s.AsBytes();
}

void TParallaxEngine::SaveToFile(const QString& FilePath) const
{
    const QByteArray data = SaveToData();
    TCheckedSave f(FilePath);
    // Each step must succeed in turn; the first failure throws EWriteError carrying f.Error().
    if (!f.Open() || !f.Write(data) || !f.Commit())
        throw EWriteError(QStringLiteral("Cannot write %1: %2").arg(FilePath, f.Error()));
}

void TParallaxEngine::LoadFromFile(const QString& FilePath, bool Decode)
{
    QFile f(FilePath);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FilePath, f.errorString()));
    LoadFromData(f.readAll(), Decode);
}

void TParallaxEngine::LoadFromData(const QByteArray& Data, bool Decode)
{
    FreeLayers();
    // A scene read from a stream has no folder.
    FFolderPath.clear();
    TBrixMemStream s;
    s.PushData(Data);
    s.SetPosition(0);
    if (!s.ReadHeader(kSignature, kVersion))
        Refuse();
    const int32_t maxShift = s.ReadInteger();
    const int32_t smooth = s.ReadInteger();
    s.ReadInteger();  // the frame rate: stored, not used
    ReadValidation(s);
    MaxShift = maxShift;
    SmoothFactor = float(smooth) / 100.0f;
    const int32_t count = s.ReadInteger();
    // Each layer takes at least kMinLayerBlock, 89 bytes, so 10 layers need 890 bytes left; a
    // larger count is refused before any memory is sized.
    if (count < 0 || count > kParallaxMaxLayers || int64_t(count) * kMinLayerBlock > s.Remaining())
        Refuse();
    FLayers.resize(size_t(count));
    int64_t held = 0;
    for (TParallaxLayer& l : FLayers) {
        // Any kind byte other than 0 reads as a clock.
        l.Kind = s.ReadByte() == 0 ? plkStatic : plkClock;
        l.MotionX = s.ReadSingle();
        l.MotionY = s.ReadSingle();
        l.TimeSpeedX = s.ReadSingle();
        l.TimeSpeedY = s.ReadSingle();
        l.Oscillation = s.ReadSingle();
        if (l.Kind == plkStatic) {
            l.PngData = s.ReadByteChunk();  // the count is checked against the bytes that remain
            // The budget is charged from the header when it can be read; headers that fail are
            // refused by the decode or check below.
            if (RPngHeader h; ReadPngHeader(l.PngData.left(29), h) && h.Width <= kParallaxMaxLayerWidth) {
                CheckBudget(h.Width * h.Height * 4, held);
                held += h.Width * h.Height * 4;
            }
            if (Decode)
                l.Bitmap = PngToLayerBitmap(l.PngData);
            else
                CheckLayerPngHeader(l.PngData);
        } else {
            l.ClockFormat = s.ReadString(kStringLimit);
            l.ClockFont = s.ReadString(kStringLimit);
            l.ClockFontSize = s.ReadInteger();
            l.ClockColor = TColor(s.ReadInteger());
            l.ClockRect.Left = s.ReadInteger();
            l.ClockRect.Top = s.ReadInteger();
            l.ClockRect.Right = s.ReadInteger();
            l.ClockRect.Bottom = s.ReadInteger();
        }
        ReadValidation(s);
    }
    FShared.reset();
    FStartTick = Now();
}

// ------------------------------------------------------------------- frames

void TParallaxEngine::UpdateMouse(int ScreenMouseX, int ScreenMouseY, int ViewportLeft, int ViewportTop)
{
    // Viewports below 2 pixels leave the smoothed position unchanged.
    if (FViewportW < 2 || FViewportH < 2)
        return;
    // Maps the viewport to -1..1; at left 100 in an 800-wide viewport, mouse X 500 gives 400 / 800
    // * 2 - 1 = 0.
    const double nx = std::clamp((double(ScreenMouseX) - ViewportLeft) / FViewportW * 2 - 1, -1.0, 1.0);
    const double ny = std::clamp((double(ScreenMouseY) - ViewportTop) / FViewportH * 2 - 1, -1.0, 1.0);
    // Each call moves SmoothFactor of the way to the target: with factor 0.1 from 0 to 1, the
    // position goes 0.1, 0.19, 0.271 and so on.
    FSmoothedX = float(FSmoothedX + (nx - FSmoothedX) * SmoothFactor);
    FSmoothedY = float(FSmoothedY + (ny - FSmoothedY) * SmoothFactor);
}

void BlendPremultiplied(QImage& Dest, int DstX, int DstY, const QImage& Src, int SrcX, int SrcY, int W, int H)
{
    // The caller keeps the W x H rectangle inside both pictures.
    for (int y = 0; y < H; ++y)
        BlendRow(reinterpret_cast<uint32_t*>(Dest.scanLine(DstY + y)) + DstX,
                 reinterpret_cast<const uint32_t*>(Src.constScanLine(SrcY + y)) + SrcX, W);
}

void TParallaxEngine::DrawClockLayer(const TParallaxLayer& L, TBitmap& Dest, int X, int Y, TDateTime When)
{
    const QString text = FormatDateTime(L.ClockFormat, When);
    TCanvas& c = Dest.Canvas();
    c.Font.Name = L.ClockFont;
    // Font size is held to 1..2000.
    c.Font.Size = std::clamp(L.ClockFontSize, 1, 2000);
    c.Font.Color = L.ClockColor;
    c.Font.Style = TFontStyles();
    c.Brush.Style = bsClear;
    const QSize ext = c.TextExtent(text);
    const int64_t bw = int64_t(L.ClockRect.Right) - L.ClockRect.Left;
    const int64_t bh = int64_t(L.ClockRect.Bottom) - L.ClockRect.Top;
    // Centres the text in the rectangle; a 200-pixel box and 120-pixel text put it at X + 40.
    const int64_t tx = int64_t(X) + (bw - ext.width()) / 2;
    const int64_t ty = int64_t(Y) + (bh - ext.height()) / 2;
    // Text more than a million pixels away is not drawn.
    if (std::abs(tx) > 1000000 || std::abs(ty) > 1000000)
        return;
    c.TextOut(int(tx), int(ty), text);
}

TParallaxFrame TParallaxEngine::NextFrame()
{
    TParallaxFrame f;
    if (FLayers.empty() || FViewportW <= 0 || FViewportH <= 0)
        return f;
    if (!FShared) {
        // Pictures given without their rows' opacity (added or read from a
        // file) get it now, once for each picture.
        std::map<qint64, std::shared_ptr<const std::vector<uint8_t>>> known;
        for (TParallaxLayer& l : FLayers) {
            if (l.Bitmap.isNull() || (l.OpaqueRows && l.OpaqueRows->size() == size_t(l.Bitmap.height())))
                continue;
            // Layers sharing one QImage have one cacheKey, so each picture's opacity is computed
            // once.
            auto& rows = known[l.Bitmap.cacheKey()];
            if (!rows)
                rows = std::make_shared<const std::vector<uint8_t>>(OpaqueRowsOf(l.Bitmap));
            l.OpaqueRows = rows;
        }
        // The snapshot is a copy; AddLayer and the loads reset FShared, and frames still in flight
        // keep the old copy.
        FShared = std::make_shared<const std::vector<TParallaxLayer>>(FLayers);
    }
    ++FFrameCount;
    // Cast to a signed value first, so a tick clock that runs backwards gives a negative time, not
    // a huge one.
    FElapsedSec = double(int64_t(Now() - FStartTick)) / 1000.0;
    f.Layers = FShared;
    f.ViewportW = FViewportW;
    f.ViewportH = FViewportH;
    f.MaxShift = MaxShift;
    f.SmoothedX = FSmoothedX;
    f.SmoothedY = FSmoothedY;
    f.FrameCount = FFrameCount;
    f.ElapsedSec = FElapsedSec;
    for (const TParallaxLayer& l : FLayers)
        if (l.Kind == plkClock) {
            // The clock is read only when some layer is a clock.
            f.ClockTime = DateClock ? DateClock() : ::Now();
            break;
        }
    return f;
}

void TParallaxEngine::Render(TBitmap& Dest)
{
    Compose(NextFrame(), Dest);
}

void TParallaxEngine::Compose(const TParallaxFrame& F, TBitmap& Dest)
{
    if (!F.Layers || F.Layers->empty() || F.ViewportW <= 0 || F.ViewportH <= 0)
        return;
    const std::vector<TParallaxLayer>& layers = *F.Layers;
    const int vw = F.ViewportW, vh = F.ViewportH;
    // A Dest of the viewport's size in a four-byte format is reused as is; otherwise it is reset
    // to pf24bit at the viewport size.
    if (Dest.Width() != vw || Dest.Height() != vh || !IsFourByteFormat(Dest.Image().format())) {
        Dest.SetPixelFormat(pf24bit);
        Dest.SetSize(vw, vh);
    }
    QImage& dst = Dest.Image();
    // Nothing else clears the viewport when the back layer is no picture.
    if (layers[0].Kind != plkStatic || layers[0].Bitmap.isNull())
        dst.fill(0xFF000000u);
    // Where each layer's stored picture lies in the viewport this frame.
    struct TPlace {
        int X = 0, Y = 0;
    };
    std::vector<TPlace> at(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const TParallaxLayer& l = layers[i];
        const int shiftX = Nearest(double(F.MaxShift) * F.SmoothedX * l.MotionX + F.ElapsedSec * l.TimeSpeedX);
        const int shiftY = Nearest(double(F.MaxShift) * F.SmoothedY * l.MotionY + F.ElapsedSec * l.TimeSpeedY);
        // The swing follows the frame count, not time: one period is about 314 frames, and
        // Oscillation 10 at frame 78 gives sin(1.56) * 10, or 10.
        const int swing = l.Oscillation > 0 ? Nearest(std::sin(F.FrameCount * 0.02) * l.Oscillation) : 0;
        if (l.Kind == plkClock) {
            at[i] = {Nearest(double(l.ClockRect.Left) + shiftX + swing), Nearest(double(l.ClockRect.Top) + shiftY)};
            continue;
        }
        const QSize whole = l.PictureSize.isEmpty() ? l.Bitmap.size() : l.PictureSize;
        // Swing, shift, the centring offset and the kept part's origin; viewport 800, picture
        // 1200, origin 169 and no shift give -200 + 169 = -31.
        const int64_t x = int64_t(swing) + shiftX + (vw - whole.width()) / 2 + l.BitmapOrigin.x();
        const int64_t y = int64_t(shiftY) + (vh - whole.height()) / 2 + l.BitmapOrigin.y();
        // Clamped so the row and column arithmetic below stays within int.
        at[i] = {int(std::clamp<int64_t>(x, -1000000000, 1000000000)),
                 int(std::clamp<int64_t>(y, -1000000000, 1000000000))};
    }
    uchar* bits = dst.bits();
    const qsizetype bpl = dst.bytesPerLine();
    // Runs of picture layers go row by row (a row stays in the cache while
    // every layer of the run is laid on it); a clock is drawn between runs.
    size_t i = 0;
    while (i < layers.size()) {
        if (layers[i].Kind == plkClock) {
            DrawClockLayer(layers[i], Dest, at[i].X, at[i].Y, F.ClockTime);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < layers.size() && layers[end].Kind == plkStatic)
            ++end;
        // Splits rows 0..vh into ranges run in parallel; each row is written by one range only, so
        // the ranges share no pixels.
        Resample::ParallelRanges(vh, 32, [&, first = i, end](int Y0, int Y1) {
            for (int y = Y0; y < Y1; ++y) {
                auto* d = reinterpret_cast<uint32_t*>(bits + bpl * y);
                // The topmost layer whose row is opaque across the whole
                // viewport hides every layer below it on this row.
                size_t from = first;
                // Searches from the top of the run down; with no layer covering the row, drawing
                // starts at the run's first layer.
                for (size_t k = end; k-- > first;) {
                    const TParallaxLayer& l = layers[k];
                    const int sy = y - at[k].Y;
                    // A layer qualifies only where its row is opaque and spans the whole row: X at
                    // most 0 and X + width at least vw.
                    if (l.Bitmap.isNull() || !l.OpaqueRows || sy < 0 || sy >= l.Bitmap.height()
                        || size_t(sy) >= l.OpaqueRows->size() || !(*l.OpaqueRows)[size_t(sy)] || at[k].X > 0
                        || int64_t(at[k].X) + l.Bitmap.width() < vw)
                        continue;
                    from = k;
                    break;
                }
                for (size_t k = from; k < end; ++k) {
                    const QImage& pic = layers[k].Bitmap;
                    if (pic.isNull())
                        continue;
                    const int sy = y - at[k].Y;
                    const auto* s = sy >= 0 && sy < pic.height()
                                        ? reinterpret_cast<const uint32_t*>(pic.constScanLine(sy))
                                        : nullptr;
                    const int x = at[k].X;
                    // Only the scene's first layer is index 0, so only the first run copies
                    // instead of blending. When a covering layer above it starts the row, this
                    // layer is skipped.
                    if (k == 0) {
                        // The back layer: copied opaque; what it does not cover is black.
                        if (!s) {
                            std::fill(d, d + vw, 0xFF000000u);
                            continue;
                        }
                        const int x0 = std::clamp(x, 0, vw);
                        const int x1 = int(std::clamp(int64_t(x) + pic.width(), int64_t(0), int64_t(vw)));
                        std::fill(d, d + x0, 0xFF000000u);
                        if (x1 > x0)
                            CopyOpaqueRow(d + x0, s + (x0 - x), x1 - x0);
                        // Starting at the larger of x0 and x1 also handles a picture that ends
                        // left of the viewport.
                        std::fill(d + std::max(x0, x1), d + vw, 0xFF000000u);
                        continue;
                    }
                    if (!s)
                        continue;
                    const int srcX = std::max(0, -x), dstX = std::max(0, x);
                    // With x = -31 and a 1200-pixel picture, srcX = 31, dstX = 0 and w = min(1169,
                    // 800) = 800.
                    const int w = std::min(pic.width() - srcX, vw - dstX);
                    if (w > 0)
                        BlendRow(d + dstX, s + srcX, w);
                }
            }
        });
        // The next layer is a clock, or end is past the last layer.
        i = end;
    }
}
