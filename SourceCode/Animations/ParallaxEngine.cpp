/*
 * Keeps a parallax scene of up to kParallaxMaxLayers layers, each either a PNG picture or a clock,
 * and draws it into a viewport bitmap. Scenes come from a folder's "parallax.cfg", from the binary
 * .plx2lr stream written by SaveToData, or from another engine through TakeScene. While loading,
 * each picture's size is read from its header first, then checked against the width limit, the
 * file size and a shared memory budget before any pixel is decoded. Pictures are kept
 * premultiplied. UpdateMouse smooths the pointer into FSmoothedX/Y, and Render uses those values,
 * the time since FStartTick and the frame count to place each layer, back layer first.
 */
#include "ParallaxEngine.h"

#include "AnimSource.h"
#include "ParallaxScene.h"
#include "Platform/CheckedSave.h"
#include "Platform/DateFormat.h"
#include "Platform/Errors.h"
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

// Header signature and version that SaveToData writes and LoadFromData requires.
const QByteArray kSignature = QByteArrayLiteral("PLX2LR");
constexpr uint16_t kVersion = 1;
constexpr int kValidation = 64;
constexpr uint32_t kStringLimit = 1024;
// The smallest layer block: kind, five Singles, an empty PNG count, validation.
constexpr int64_t kMinLayerBlock = 1 + 5 * 4 + 4 + kValidation;

uint32_t Div255(uint32_t x)  // round(x / 255) for x <= 255 * 255
{
    // Adding 128 rounds instead of truncating, and x + (x >> 8) stands in for the division: 255 *
    // 255 = 65025 gives (65153 + 254) >> 8 = 255.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The validation block; a stream that ends first is a read error, not an assertion.
void ReadValidation(TBrixMemStream& S)
{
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
    // NaN and infinities become 0, and the clamp keeps the conversion to int within range.
    if (!std::isfinite(V))
        return 0;
    return int(std::clamp(std::nearbyint(V), -2147483648.0, 2147483647.0));
}

TParallaxEngine::TParallaxEngine()
{
    FStartTick = Now();
}

TParallaxEngine::~TParallaxEngine() = default;

uint64_t TParallaxEngine::Now() const
{
    // A TickClock, when set, replaces the steady clock, e.g. to give fixed times.
    if (TickClock)
        return TickClock();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void TParallaxEngine::FreeLayers()
{
    FLayers.clear();
}

void TParallaxEngine::Clear()
{
    FreeLayers();
    FSmoothedX = FSmoothedY = 0;
    FFrameCount = 0;
    FFolderPath.clear();
    // The time-driven shifts start again from zero.
    FStartTick = Now();
}

void TParallaxEngine::AddLayer(const TParallaxLayer& ALayer)
{
    Assert(int(FLayers.size()) < kParallaxMaxLayers, QStringLiteral("AddLayer: too many layers"));
    FLayers.push_back(ALayer);
}

const TParallaxLayer& TParallaxEngine::GetLayer(int Index) const
{
    Assert(Index >= 0 && Index < int(FLayers.size()), QStringLiteral("GetLayer: index out of range"));
    return FLayers[size_t(Index)];
}

void TParallaxEngine::SetViewportSize(int W, int H)
{
    // A size below 1 is stored as 1, so later divisions by the viewport size never see zero.
    FViewportW = std::max(W, 1);
    FViewportH = std::max(H, 1);
}

// ------------------------------------------------------------------ pictures

void TParallaxEngine::PremultiplyAlpha(QImage& Img)
{
    Assert(Img.depth() == 32, QStringLiteral("Assertion failure"));
    for (int y = 0; y < Img.height(); ++y) {
        auto* p = reinterpret_cast<uint32_t*>(Img.scanLine(y));
        for (int x = 0; x < Img.width(); ++x) {
            const uint32_t px = p[x];
            const uint32_t a = px >> 24;
            // Opaque pixels stay as they are, and fully transparent ones become all zero, colour
            // included.
            if (a == 255)
                continue;
            if (a == 0) {
                p[x] = 0;
                continue;
            }
            // Each channel is scaled by alpha / 255, e.g. red 255 at alpha 128 becomes
            // Div255(32640) = 128.
            const uint32_t b = Div255((px & 0xFF) * a), g = Div255(((px >> 8) & 0xFF) * a),
                           r = Div255(((px >> 16) & 0xFF) * a);
            p[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

QImage TParallaxEngine::PngToLayerBitmap(const QByteArray& Png)
{
    // The width from the header, before any pixel is decoded.
    if (Png.size() >= 24 && std::memcmp(Png.constData() + 12, "IHDR", 4) == 0) {
        // Bytes 16..19 hold the big-endian IHDR width; this check does not look at the signature,
        // and the decoder deals with that.
        const auto* p = reinterpret_cast<const uint8_t*>(Png.constData()) + 16;
        const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (w > uint32_t(kParallaxMaxLayerWidth))
            throw Exception(QStringLiteral("Layer picture too wide: %1 pixels (at most %2)")
                                .arg(w)
                                .arg(kParallaxMaxLayerWidth));
    }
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
    // The pixels are already premultiplied, so only the format tag changes and no conversion runs.
    img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

// --------------------------------------------------------------- scene folder

namespace {

// Width and height from a PNG's signature and IHDR (the first 24 bytes);
// false when the bytes are no PNG.
bool PngHeaderSize(const QByteArray& Head, int64_t& W, int64_t& H)
{
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    // Eight signature bytes, then the first chunk's length (bytes 8..11) and its type "IHDR" at
    // 12; width and height follow big-endian at 16 and 20.
    if (Head.size() < 24 || std::memcmp(Head.constData(), kPng, 8) != 0 ||
        std::memcmp(Head.constData() + 12, "IHDR", 4) != 0)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(Head.constData());
    W = (int64_t(p[16]) << 24) | (int64_t(p[17]) << 16) | (int64_t(p[18]) << 8) | p[19];
    H = (int64_t(p[20]) << 24) | (int64_t(p[21]) << 16) | (int64_t(p[22]) << 8) | p[23];
    return true;
}

}  // namespace

void TParallaxEngine::CheckBudget(int64_t W, int64_t H, int64_t& Held) const
{
    // A budget of zero or less on the engine falls back to the animation RAM budget.
    const int64_t budget = MemoryBudget > 0 ? MemoryBudget : AnimRamBudgetBytes();
    const int64_t bytes = W * H * 4;
    // Comparing against budget - Held cannot overflow the way Held + bytes could; e.g. with 256
    // MiB and 200 MiB held, a 4000 x 4000 picture (64,000,000 bytes) is over the 58,720,256 bytes
    // left, and the message names 256 MiB.
    if (bytes > budget - Held)
        throw Exception(QStringLiteral("Parallax scene: the layer pictures take more than the memory budget of %1 MiB")
                            .arg(budget >> 20));
    Held += bytes;
}

void TParallaxEngine::ReadLayerSection(TCustomIniFile& Ini, int N, TParallaxLayer& L,
                                       std::map<QString, TLoadedFile>& Files, int64_t& Held)
{
    // The engine's defaults apply to missing keys: numbered "layerN.png" file names and a 96-point
    // clock at 0, 0.
    const RSceneLayerKeys k = ReadSceneLayerKeys(Ini, N, RSceneLayerDefaults::Engine());
    L.MotionX = k.MotionX;
    L.MotionY = k.MotionY;
    L.TimeSpeedX = k.TimeSpeedX;
    L.TimeSpeedY = k.TimeSpeedY;
    L.Oscillation = k.Oscillation;
    L.Kind = k.Clock ? plkClock : plkStatic;
    if (!k.Clock) {
        const QString path = SceneFilePath(FFolderPath, k.File);
        // SceneFilePath refuses absolute names and names that climb out by text alone; the
        // canonical check below also resolves links.
        if (path.isEmpty())
            throw Exception(QStringLiteral("Layer file outside the scene folder: %1").arg(k.File));
        if (!QFileInfo(path).isFile())
            throw Exception(QStringLiteral("Layer file not found: %1").arg(path));
        // Links followed, the file must still lie in the folder.
        const QString real = QFileInfo(path).canonicalFilePath();
        const QString base = QFileInfo(FFolderPath).canonicalFilePath();
        if (real.isEmpty() || base.isEmpty() || !real.startsWith(base + QLatin1Char('/')))
            throw Exception(QStringLiteral("Layer file outside the scene folder: %1").arg(k.File));
        L.FileName = k.File;
        // A file already read for an earlier layer, found by its real path, shares that layer's
        // bytes and picture and is not counted against the budget again.
        if (auto it = Files.find(real); it != Files.end()) {
            L.PngData = it->second.Png;
            L.Bitmap = it->second.Bitmap;
            return;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Layer file not found: %1").arg(path));
        int64_t w = 0, h = 0;
        if (!PngHeaderSize(f.read(24), w, h))
            throw Exception(QStringLiteral("PNG error: Not a PNG file"));
        if (w > kParallaxMaxLayerWidth)
            throw Exception(QStringLiteral("Layer picture too wide: %1 pixels (at most %2)")
                                .arg(w)
                                .arg(kParallaxMaxLayerWidth));
        // The largest PNG of W x H: 8 bytes a pixel and a filter byte a row
        // stored uncompressed, with room for chunks around them.
        const int64_t most = (int64_t(2) << 20) + h * (1 + 8 * w) * 102 / 100;
        if (f.size() > most)
            throw Exception(QStringLiteral("Layer file far larger than its %1 x %2 picture: %3").arg(w).arg(h).arg(path));
        // The budget is checked from the header's size before the whole file is read and decoded.
        CheckBudget(w, h, Held);
        // The 24 header bytes were read already, so reading again from the start keeps the PNG
        // whole.
        f.seek(0);
        L.PngData = f.readAll();
        L.Bitmap = PngToLayerBitmap(L.PngData);
        Files[real] = {L.PngData, L.Bitmap};
    } else {
        L.ClockFormat = k.ClockFormat;
        L.ClockFont = k.ClockFont;
        L.ClockFontSize = k.ClockFontSize;
        L.ClockColor = k.ClockColor;
        // The right and bottom edges are summed in 64 bits from the box's position and size.
        L.ClockRect = {k.ClockX, k.ClockY, int32_t(int64_t(k.ClockX) + k.ClockWidth),
                       int32_t(int64_t(k.ClockY) + k.ClockHeight)};
    }
}

void TParallaxEngine::LoadFromFolder(const QString& FolderPath)
{
    // The layers go first, so a load that throws partway leaves only the layers filled so far.
    FreeLayers();
    FFolderPath = FolderPath;
    if (!FFolderPath.endsWith(QLatin1Char('/')))
        FFolderPath += QLatin1Char('/');
    const QString cfg = FFolderPath + QLatin1String(ConfigName);
    if (!QFileInfo(cfg).isFile())
        throw Exception(QStringLiteral("Parallax config not found: %1").arg(cfg));
    TMemIniFile ini(cfg);
    // A missing "MaxShift" keeps the engine's current value.
    const RSceneHeader h = ReadSceneHeader(ini, MaxShift);
    if (h.LayerCount < 1)
        throw Exception(QStringLiteral("Parallax config: LayerCount must be >= 1"));
    if (h.LayerCount > kParallaxMaxLayers)
        throw Exception(QStringLiteral("Parallax config: LayerCount must be <= %1").arg(kParallaxMaxLayers));
    MaxShift = h.MaxShift;
    FLayers.resize(size_t(h.LayerCount));
    // The shared files and the budget count are per load, so a scene's duplicate pictures are
    // counted once.
    std::map<QString, TLoadedFile> files;
    int64_t held = 0;
    for (int n = 1; n <= h.LayerCount; ++n)
        ReadLayerSection(ini, n, FLayers[size_t(n - 1)], files, held);
    FStartTick = Now();
}

void TParallaxEngine::TakeScene(TParallaxEngine& Other)
{
    FreeLayers();
    // Only the layers, the folder and Max Shift are taken; SmoothFactor and the viewport stay this
    // engine's own, and Other is left without layers.
    FLayers = std::move(Other.FLayers);
    Other.FLayers.clear();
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
    // The smoothing factor is stored in hundredths, e.g. 0.12 as 12.
    s.WriteInteger(Nearest(double(SmoothFactor) * 100.0));
    s.WriteInteger(TargetFPS);
    s.WritePaddingValidation(kValidation);
    s.WriteInteger(int32_t(FLayers.size()));
    for (const TParallaxLayer& l : FLayers) {
        // Kind byte 0 is a picture; LoadFromData reads every other value as a clock.
        s.WriteByte(l.Kind == plkStatic ? 0 : 1);
        s.WriteSingle(l.MotionX);
        s.WriteSingle(l.MotionY);
        s.WriteSingle(l.TimeSpeedX);
        s.WriteSingle(l.TimeSpeedY);
        s.WriteSingle(l.Oscillation);
        if (l.Kind == plkStatic) {
            // A picture layer must carry its PNG bytes, which are written with their length in
            // front.
            Assert(!l.PngData.isEmpty(), QStringLiteral("SaveToFile: Layer PNG data is empty"));
            s.WriteCardinal(uint32_t(l.PngData.size()));
            s.Put(l.PngData.constData(), l.PngData.size());
        } else {
            s.WriteString(l.ClockFormat);
            s.WriteString(l.ClockFont);
            s.WriteInteger(l.ClockFontSize);
            // The colour is stored as its integer value, and the box as its four edges.
            s.WriteInteger(int32_t(l.ClockColor));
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
    // The data is fully built before the file is opened, so a failing build never touches the
    // file.
    if (!f.Open() || !f.Write(data) || !f.Commit())
        throw EWriteError(QStringLiteral("Cannot write %1: %2").arg(FilePath, f.Error()));
}

void TParallaxEngine::LoadFromFile(const QString& FilePath)
{
    QFile f(FilePath);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FilePath, f.errorString()));
    LoadFromData(f.readAll());
}

void TParallaxEngine::LoadFromData(const QByteArray& Data)
{
    FreeLayers();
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
    // Stored values are taken as they are, without the clamping the INI paths apply.
    MaxShift = maxShift;
    SmoothFactor = float(smooth) / 100.0f;
    const int32_t count = s.ReadInteger();
    // Each layer needs at least kMinLayerBlock bytes, so a count the stream cannot hold is refused
    // before any layer is sized.
    if (count < 0 || count > kParallaxMaxLayers || int64_t(count) * kMinLayerBlock > s.Remaining())
        Refuse();
    FLayers.resize(size_t(count));
    int64_t held = 0;
    for (TParallaxLayer& l : FLayers) {
        l.Kind = s.ReadByte() == 0 ? plkStatic : plkClock;
        l.MotionX = s.ReadSingle();
        l.MotionY = s.ReadSingle();
        l.TimeSpeedX = s.ReadSingle();
        l.TimeSpeedY = s.ReadSingle();
        l.Oscillation = s.ReadSingle();
        if (l.Kind == plkStatic) {
            l.PngData = s.ReadByteChunk();  // the count is checked against the bytes that remain
            // The budget is counted only when the header parses and the width is within the limit;
            // otherwise PngToLayerBitmap raises on those bytes.
            if (int64_t w = 0, h = 0; PngHeaderSize(l.PngData.left(24), w, h) && w <= kParallaxMaxLayerWidth)
                CheckBudget(w, h, held);
            l.Bitmap = PngToLayerBitmap(l.PngData);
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
    FStartTick = Now();
}

// ------------------------------------------------------------------- frames

void TParallaxEngine::UpdateMouse(int ScreenMouseX, int ScreenMouseY, int ViewportLeft, int ViewportTop)
{
    if (FViewportW < 2 || FViewportH < 2)
        return;
    // The pointer maps to -1 at the viewport's left or top edge, 0 at its centre and 1 at the far
    // edge; e.g. 1440 into 1920 pixels gives 0.5.
    const double nx = std::clamp((double(ScreenMouseX) - ViewportLeft) / FViewportW * 2 - 1, -1.0, 1.0);
    const double ny = std::clamp((double(ScreenMouseY) - ViewportTop) / FViewportH * 2 - 1, -1.0, 1.0);
    // Each call moves the smoothed value the factor's share of the way, e.g. from 0 toward 0.5
    // with 0.12 to 0.06.
    FSmoothedX = float(FSmoothedX + (nx - FSmoothedX) * SmoothFactor);
    FSmoothedY = float(FSmoothedY + (ny - FSmoothedY) * SmoothFactor);
}

void BlendPremultiplied(QImage& Dest, int DstX, int DstY, const QImage& Src, int SrcX, int SrcY, int W, int H)
{
    // The caller must give a rectangle that lies inside both pictures; nothing here clips it.
    for (int y = 0; y < H; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(Src.constScanLine(SrcY + y)) + SrcX;
        auto* d = reinterpret_cast<uint32_t*>(Dest.scanLine(DstY + y)) + DstX;
        for (int x = 0; x < W; ++x) {
            const uint32_t sp = s[x];
            const uint32_t a = sp >> 24;
            if (a == 255) {
                d[x] = sp | 0xFF000000u;
                continue;
            }
            if (a == 0)
                continue;
            // Source-over for a premultiplied source: destination × (255 − alpha) / 255 plus
            // source, capped at 255, with an opaque result.
            const uint32_t na = 255 - a, dp = d[x];
            const uint32_t b = std::min<uint32_t>(255, (sp & 0xFF) + Div255((dp & 0xFF) * na));
            const uint32_t g = std::min<uint32_t>(255, ((sp >> 8) & 0xFF) + Div255(((dp >> 8) & 0xFF) * na));
            const uint32_t r = std::min<uint32_t>(255, ((sp >> 16) & 0xFF) + Div255(((dp >> 16) & 0xFF) * na));
            d[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

namespace {

// The back layer: the viewport takes the picture's pixels from (-X, -Y),
// opaque; what the picture does not cover is black.
void CopyBackLayer(QImage& Dest, const QImage& Src, int X, int Y, int VW, int VH)
{
    for (int y = 0; y < VH; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(Dest.scanLine(y));
        const int sy = y - Y;
        if (sy < 0 || sy >= Src.height()) {
            std::fill(d, d + VW, 0xFF000000u);
            continue;
        }
        const auto* s = reinterpret_cast<const uint32_t*>(Src.constScanLine(sy));
        // The picture covers columns X to X + width within the viewport; e.g. X = −30, width 2000
        // and VW = 1920 copy source columns 30..1949.
        const int x0 = std::clamp(X, 0, VW);
        const int x1 = std::clamp(int64_t(X) + Src.width(), int64_t(0), int64_t(VW));
        std::fill(d, d + x0, 0xFF000000u);
        for (int x = x0; x < x1; ++x)
            d[x] = s[x - X] | 0xFF000000u;
        // std::max keeps the black fill from starting before x0 when the picture lies wholly left
        // of the viewport.
        std::fill(d + std::max(x0, x1), d + VW, 0xFF000000u);
    }
}

}  // namespace

void TParallaxEngine::DrawClockLayer(const TParallaxLayer& L, TBitmap& Dest, int X, int Y)
{
    // A DateClock, when set, replaces the current time.
    const TDateTime now = DateClock ? DateClock() : ::Now();
    const QString text = FormatDateTime(L.ClockFormat, now);
    TCanvas& c = Dest.Canvas();
    c.Font.Name = L.ClockFont;
    c.Font.Size = std::clamp(L.ClockFontSize, 1, 2000);
    c.Font.Color = L.ClockColor;
    c.Font.Style = TFontStyles();
    c.Brush.Style = bsClear;
    const QSize ext = c.TextExtent(text);
    const int64_t bw = int64_t(L.ClockRect.Right) - L.ClockRect.Left;
    const int64_t bh = int64_t(L.ClockRect.Bottom) - L.ClockRect.Top;
    // The text is centred in the clock box whose top-left corner is at X, Y.
    const int64_t tx = int64_t(X) + (bw - ext.width()) / 2;
    const int64_t ty = int64_t(Y) + (bh - ext.height()) / 2;
    // Text placed a million pixels or more off the viewport is not drawn.
    if (std::abs(tx) > 1000000 || std::abs(ty) > 1000000)
        return;
    c.TextOut(int(tx), int(ty), text);
}

void TParallaxEngine::Render(TBitmap& Dest)
{
    if (FLayers.empty() || FViewportW <= 0 || FViewportH <= 0)
        return;
    // The bitmap is resized and reformatted only when its size or format is off, so a bitmap
    // already in shape keeps its pixels.
    if (Dest.Width() != FViewportW || Dest.Height() != FViewportH || !IsFourByteFormat(Dest.Image().format())) {
        Dest.SetPixelFormat(pf24bit);
        Dest.SetSize(FViewportW, FViewportH);
    }
    ++FFrameCount;
    // The unsigned tick difference is read as signed, so a tick earlier than the start gives a
    // negative time.
    FElapsedSec = double(int64_t(Now() - FStartTick)) / 1000.0;
    QImage& dst = Dest.Image();
    // Nothing else clears the viewport when the back layer is no picture.
    if (FLayers[0].Kind != plkStatic || FLayers[0].Bitmap.isNull())
        dst.fill(0xFF000000u);
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const TParallaxLayer& l = FLayers[i];
        // E.g. Max Shift 40, smoothed 0.5 and motion 0.5 give 10 pixels, and 2 seconds at a time
        // speed of 15 add 30, for 40.
        const int shiftX = Nearest(double(MaxShift) * FSmoothedX * l.MotionX + FElapsedSec * l.TimeSpeedX);
        const int shiftY = Nearest(double(MaxShift) * FSmoothedY * l.MotionY + FElapsedSec * l.TimeSpeedY);
        // The swing is only horizontal and follows the frame count, not the time: one period is
        // about 314 frames.
        const int swing = l.Oscillation > 0 ? Nearest(std::sin(FFrameCount * 0.02) * l.Oscillation) : 0;
        if (l.Kind == plkClock) {
            DrawClockLayer(l, Dest, Nearest(double(l.ClockRect.Left) + shiftX + swing),
                           Nearest(double(l.ClockRect.Top) + shiftY));
            continue;
        }
        if (l.Bitmap.isNull())
            continue;
        const int w = l.Bitmap.width(), h = l.Bitmap.height();
        // A picture is centred in the viewport and then moved by its shift and swing.
        const int64_t x = int64_t(swing) + shiftX + (FViewportW - w) / 2;
        const int64_t y = int64_t(shiftY) + (FViewportH - h) / 2;
        // The clamp keeps a far-shifted position within int for the clipping below.
        const int cx = int(std::clamp<int64_t>(x, -1000000000, 1000000000));
        const int cy = int(std::clamp<int64_t>(y, -1000000000, 1000000000));
        if (i == 0) {
            // The back picture sets every viewport pixel, opaque, so the earlier clear is not
            // needed for it.
            CopyBackLayer(dst, l.Bitmap, cx, cy, FViewportW, FViewportH);
            continue;
        }
        // The picture's part that falls inside the viewport, e.g. cx = −20 starts at source column
        // 20 and destination column 0.
        const int srcX = std::max(0, -cx), srcY = std::max(0, -cy);
        const int dstX = std::max(0, cx), dstY = std::max(0, cy);
        const int bw = std::min(w - srcX, FViewportW - dstX);
        const int bh = std::min(h - srcY, FViewportH - dstY);
        if (bw > 0 && bh > 0)
            BlendPremultiplied(dst, dstX, dstY, l.Bitmap, srcX, srcY, bw, bh);
    }
}
