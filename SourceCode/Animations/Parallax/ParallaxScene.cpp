/*
 * Reads and writes a scene folder's "parallax.cfg" through TMemIniFile and builds a demo scene
 * beside it. A [Parallax] section holds LayerCount and MaxShift, and sections Layer1..LayerN hold
 * each layer's keys. ReadSceneHeader and ReadSceneLayerKeys parse those keys with defaults, and
 * callers clamp or check them; LoadSceneConfig turns them into TLayerConfig records.
 * SaveSceneConfig writes the same keys back. SceneFilePath keeps a layer's file name inside its
 * folder. GenerateDemoScene writes two PNG layers and a clock layer only when the folder has no
 * config yet.
 */
#include "ParallaxScene.h"

#include "Platform/CheckedSave.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IniEngine.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const QString kParallax = QStringLiteral("Parallax");

QString LayerSection(int N)
{
    // Sections are numbered from 1: layer 1 is "Layer1".
    return QStringLiteral("Layer") + QString::number(N);
}

// A float key; unreadable or not-a-number text gives Default.
float ReadFloatKey(TCustomIniFile& Ini, const QString& Section, const QString& Key, float Default)
{
    const double v = Ini.ReadFloat(Section, Key, Default);
    // The NaN test keeps "nan" text from passing through the clamps that follow; std::clamp on NaN
    // would return NaN.
    return std::isnan(v) ? Default : float(v);
}

float Clamp(float V, float Lo, float Hi)
{
    return std::clamp(V, Lo, Hi);
}

}  // namespace

QString WithTrailingSlash(const QString& Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

QString SceneFloatText(double Value)
{
    char buf[64];
    // std::to_chars writes the shortest text that reads back as the same float, with a '.'
    // whatever the locale. The value is narrowed to float first, so a double's extra digits are
    // not written.
    const auto r = std::to_chars(buf, buf + sizeof(buf), float(Value));
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString SceneFilePath(const QString& Folder, const QString& Name)
{
    // Empty, absolute and NUL-containing names are refused before any path is built.
    if (Name.isEmpty() || QDir::isAbsolutePath(Name) || Name.contains(QChar(0)))
        return {};
    const QString base = QDir::cleanPath(Folder);
    const QString full = QDir::cleanPath(WithTrailingSlash(Folder) + Name);
    // cleanPath resolves ".." without touching the disk, so "../x.png" in folder "/s" becomes
    // "/x.png" and fails the prefix test. The length test refuses names that clean to the folder
    // itself, such as ".". An empty result means the name is refused.
    if (!full.startsWith(WithTrailingSlash(base)) || full.size() <= base.size() + 1)
        return {};
    return full;
}

RSceneHeader ReadSceneHeader(TCustomIniFile& Ini, int DefaultMaxShift)
{
    RSceneHeader h;
    // No clamping here: a negative LayerCount or an out-of-range MaxShift reaches the caller as
    // written.
    h.LayerCount = Ini.ReadInteger(kParallax, QStringLiteral("LayerCount"), 0);
    h.MaxShift = Ini.ReadInteger(kParallax, QStringLiteral("MaxShift"), DefaultMaxShift);
    return h;
}

RSceneLayerKeys ReadSceneLayerKeys(TCustomIniFile& Ini, int N, const RSceneLayerDefaults& D)
{
    const QString sec = LayerSection(N);
    RSceneLayerKeys k;
    // A section with MotionX uses the per-axis keys. If only MotionX is there, MotionY still falls
    // back to 0.5.
    if (Ini.ValueExists(sec, QStringLiteral("MotionX"))) {
        k.MotionX = Clamp(ReadFloatKey(Ini, sec, QStringLiteral("MotionX"), 0.5f), -2, 2);
        k.MotionY = Clamp(ReadFloatKey(Ini, sec, QStringLiteral("MotionY"), 0.5f), -2, 2);
        k.TimeSpeedX = Clamp(ReadFloatKey(Ini, sec, QStringLiteral("TimeSpeedX"), 0), -50, 50);
        k.TimeSpeedY = Clamp(ReadFloatKey(Ini, sec, QStringLiteral("TimeSpeedY"), 0), -50, 50);
    } else {
        // Without MotionX, the single Depth key drives both axes, clamped to 0..2 so it cannot be
        // negative, and the layer has no drift. Example: Depth=3 gives MotionX = MotionY = 2.
        k.MotionX = k.MotionY = Clamp(ReadFloatKey(Ini, sec, QStringLiteral("Depth"), 0.5f), 0, 2);
        k.TimeSpeedX = k.TimeSpeedY = 0;
    }
    k.Oscillation = ReadFloatKey(Ini, sec, QStringLiteral("Oscillation"), 0);
    if (D.OscillationNotNegative && k.Oscillation < 0)
        k.Oscillation = 0;
    // Only "clock", in any case, makes a clock layer; any other Type, or none, means a picture.
    k.Clock = Ini.ReadString(sec, QStringLiteral("Type"), QStringLiteral("static")).compare(
                  QLatin1String("clock"), Qt::CaseInsensitive) == 0;
    // With NumberedFile set, layer 3 without a File key falls back to "layer3.png"; otherwise the
    // fallback is empty.
    const QString defFile = D.NumberedFile ? QStringLiteral("layer%1.png").arg(N) : QString();
    k.File = Ini.ReadString(sec, QStringLiteral("File"), defFile);
    k.ClockFormat = Ini.ReadString(sec, QStringLiteral("ClockFormat"), QStringLiteral("hh:nn:ss"));
    k.ClockFont = Ini.ReadString(sec, QStringLiteral("ClockFontName"), QStringLiteral("Segoe UI"));
    k.ClockFontSize = Ini.ReadInteger(sec, QStringLiteral("ClockFontSize"), D.ClockFontSize);
    k.ClockColor = TColor(Ini.ReadInteger(sec, QStringLiteral("ClockFontColor"), int(clWhite)));
    k.ClockX = Ini.ReadInteger(sec, QStringLiteral("ClockX"), D.ClockX);
    k.ClockY = Ini.ReadInteger(sec, QStringLiteral("ClockY"), D.ClockY);
    k.ClockWidth = Ini.ReadInteger(sec, QStringLiteral("ClockWidth"), 500);
    k.ClockHeight = Ini.ReadInteger(sec, QStringLiteral("ClockHeight"), 150);
    return k;
}

void LoadSceneConfig(const QString& Folder, std::vector<TLayerConfig>& Layers, int& MaxShift)
{
    Layers.clear();
    // A folder without a config file leaves an empty scene with MaxShift 40 and raises nothing.
    MaxShift = 40;
    const QString cfg = WithTrailingSlash(Folder) + QLatin1String(TParallaxEngine::ConfigName);
    if (!QFileInfo(cfg).isFile())
        return;
    TMemIniFile ini(cfg);
    const RSceneHeader h = ReadSceneHeader(ini, 40);
    MaxShift = std::clamp(h.MaxShift, 5, 200);
    // Counts of 0 or below give no layers, because the loop does not run; only counts above the
    // limit raise.
    if (h.LayerCount > kParallaxMaxLayers)
        throw Exception(QStringLiteral("Parallax config: LayerCount must be <= %1").arg(kParallaxMaxLayers));
    for (int n = 1; n <= h.LayerCount; ++n) {
        const RSceneLayerKeys k = ReadSceneLayerKeys(ini, n, RSceneLayerDefaults::Editor());
        TLayerConfig c;
        c.Kind = k.Clock ? plkClock : plkStatic;
        // Clock layers drop any File key, so a clock never names a picture.
        c.FileName = k.Clock ? QString() : k.File;
        c.MotionX = k.MotionX;
        c.MotionY = k.MotionY;
        c.TimeSpeedX = k.TimeSpeedX;
        c.TimeSpeedY = k.TimeSpeedY;
        c.Oscillation = k.Oscillation;
        c.ClockFormat = k.ClockFormat;
        c.ClockFont = k.ClockFont;
        c.ClockFontSize = k.ClockFontSize;
        c.ClockColor = k.ClockColor;
        c.ClockX = k.ClockX;
        c.ClockY = k.ClockY;
        c.ClockWidth = k.ClockWidth;
        c.ClockHeight = k.ClockHeight;
        Layers.push_back(c);
    }
}

void SaveSceneConfig(const QString& Folder, const std::vector<TLayerConfig>& Layers, int MaxShift)
{
    if (!QDir().mkpath(Folder))
        throw EFCreateError(QStringLiteral("Cannot create folder %1").arg(Folder));
    TMemIniFile ini(WithTrailingSlash(Folder) + QLatin1String(TParallaxEngine::ConfigName));
    // Clear drops every key of the old file, so sections of layers that have been removed do not
    // stay behind.
    ini.Clear();
    ini.WriteInteger(kParallax, QStringLiteral("LayerCount"), int(Layers.size()));
    ini.WriteInteger(kParallax, QStringLiteral("MaxShift"), MaxShift);
    for (size_t i = 0; i < Layers.size(); ++i) {
        const TLayerConfig& c = Layers[i];
        const QString sec = LayerSection(int(i) + 1);
        // Depth carries MotionX's value next to the per-axis keys, so a reader that only knows
        // Depth still gets a motion.
        ini.WriteString(sec, QStringLiteral("Depth"), SceneFloatText(c.MotionX));
        ini.WriteString(sec, QStringLiteral("MotionX"), SceneFloatText(c.MotionX));
        ini.WriteString(sec, QStringLiteral("MotionY"), SceneFloatText(c.MotionY));
        ini.WriteString(sec, QStringLiteral("TimeSpeedX"), SceneFloatText(c.TimeSpeedX));
        ini.WriteString(sec, QStringLiteral("TimeSpeedY"), SceneFloatText(c.TimeSpeedY));
        // Only a positive swing is written; a missing key reads back as 0, which means no swing.
        if (c.Oscillation > 0)
            ini.WriteString(sec, QStringLiteral("Oscillation"), SceneFloatText(c.Oscillation));
        // Picture layers write no Type key; it reads back as "static" by default.
        if (c.Kind == plkStatic) {
            ini.WriteString(sec, QStringLiteral("File"), c.FileName);
            continue;
        }
        ini.WriteString(sec, QStringLiteral("Type"), QStringLiteral("clock"));
        ini.WriteString(sec, QStringLiteral("ClockFormat"), c.ClockFormat);
        ini.WriteString(sec, QStringLiteral("ClockFontName"), c.ClockFont);
        ini.WriteInteger(sec, QStringLiteral("ClockFontSize"), c.ClockFontSize);
        ini.WriteInteger(sec, QStringLiteral("ClockFontColor"), int(c.ClockColor));
        ini.WriteInteger(sec, QStringLiteral("ClockX"), c.ClockX);
        ini.WriteInteger(sec, QStringLiteral("ClockY"), c.ClockY);
        ini.WriteInteger(sec, QStringLiteral("ClockWidth"), c.ClockWidth);
        ini.WriteInteger(sec, QStringLiteral("ClockHeight"), c.ClockHeight);
    }
    ini.UpdateFile();
}

// ------------------------------------------------------------------- demo

QImage DemoSkyPicture(int W, int H)
{
    // The sky is 1.2 times the viewport on each axis. Nearest rounds halves to even.
    const int pw = TParallaxEngine::Nearest(W * 1.2), ph = TParallaxEngine::Nearest(H * 1.2);
    QImage img(pw, ph, QImage::Format_RGB32);
    for (int y = 0; y < ph; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < pw; ++x) {
            // t runs along the diagonal from 0 toward 1. At t = 0 the colour is red 30, green 50
            // and blue 80.
            const double t = double(x + y) / double(pw + ph);
            const int r = TParallaxEngine::Nearest(t * 120 + 30);
            const int g = TParallaxEngine::Nearest((1 - t) * 40 + 10);
            const int b = TParallaxEngine::Nearest(t * 100 + 80);
            p[x] = 0xFF000000u | uint32_t(r << 16) | uint32_t(g << 8) | uint32_t(b);
        }
    }
    TDemoRandom rnd(42);
    // A hundred 3 x 3 white squares laid over the gradient.
    for (int i = 0; i < 100; ++i) {
        const int sx = int(rnd.Random(uint32_t(pw - 4)));
        const int sy = int(rnd.Random(uint32_t(ph - 4)));
        for (int y = sy; y < sy + 3; ++y)
            for (int x = sx; x < sx + 3; ++x)
                reinterpret_cast<uint32_t*>(img.scanLine(y))[x] = 0xFFFFFFFFu;
    }
    return img;
}

QImage DemoHillsPicture(int W, int H)
{
    const int fw = TParallaxEngine::Nearest(W * 1.1), fh = TParallaxEngine::Nearest(H * 1.1);
    QImage img(fw, fh, QImage::Format_ARGB32);
    // ARGB32 without premultiplication, filled with 0 so that everything above the hill line stays
    // transparent.
    img.fill(0u);
    for (int x = 0; x < fw; ++x) {
        // The hill line sits about 35% of the height above the bottom and is moved by two sine
        // waves. Rows from that line down are filled; max keeps the start inside the picture.
        const int hx = fh - TParallaxEngine::Nearest(fh * 0.35) + TParallaxEngine::Nearest(std::sin(x * 0.008) * fh * 0.08)
                       + TParallaxEngine::Nearest(std::sin(x * 0.003 + 1.5) * fh * 0.12);
        for (int y = std::max(hx, 0); y < fh; ++y) {
            // The green shade starts at 40 on the hill line and grows by 1.5 a row: 20 rows down
            // gives 70. From 34 rows down it is clamped at 90. Red is a quarter of it and blue a
            // third.
            const int v = std::clamp(TParallaxEngine::Nearest((y - hx) * 1.5 + 40), 30, 90);
            reinterpret_cast<uint32_t*>(img.scanLine(y))[x] =
                0xFF000000u | uint32_t((v / 4) << 16) | uint32_t(v << 8) | uint32_t(v / 3);
        }
    }
    return img;
}

void SavePngFile(const QImage& Img, const QString& FileName)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failed encode leaves no file behind.
    if (!Img.save(&buf, "PNG"))
        throw EWriteError(QStringLiteral("Cannot encode %1").arg(FileName));
    TCheckedSave f(FileName);
    // Each step's failure raises with TCheckedSave's error text.
    if (!f.Open() || !f.Write(bytes) || !f.Commit())
        throw EWriteError(QStringLiteral("Cannot write %1: %2").arg(FileName, f.Error()));
}

QString DemoSceneFolder()
{
    return WithTrailingSlash(TAppDataCore::AppDataFolder(true)) + QStringLiteral("ParallaxSamples");
}

void GenerateDemoScene(const QString& Folder, int ViewportW, int ViewportH)
{
    const QString dir = WithTrailingSlash(Folder);
    // An existing config is never overwritten; the scene in the folder is left as it is.
    if (QFileInfo::exists(dir + QLatin1String(TParallaxEngine::ConfigName)))
        return;
    // The pictures are made for at least 400 x 300, even for smaller viewports.
    const int w = std::max(ViewportW, 400), h = std::max(ViewportH, 300);
    if (!QDir().mkpath(dir))
        throw EFCreateError(QStringLiteral("Cannot create folder %1").arg(dir));
    SavePngFile(DemoSkyPicture(w, h), dir + QStringLiteral("layer1.png"));
    SavePngFile(DemoHillsPicture(w, h), dir + QStringLiteral("layer3.png"));

    TMemIniFile ini(dir + QLatin1String(TParallaxEngine::ConfigName));
    ini.Clear();
    ini.WriteInteger(kParallax, QStringLiteral("LayerCount"), 3);
    ini.WriteInteger(kParallax, QStringLiteral("MaxShift"), 40);
    // Writes a picture layer with the same motion under Depth, MotionX and MotionY, so both forms
    // that ReadSceneLayerKeys reads agree, and no drift.
    const auto still = [&ini](const QString& Sec, const QString& File, const QString& Motion) {
        ini.WriteString(Sec, QStringLiteral("File"), File);
        for (const char* k : {"Depth", "MotionX", "MotionY"})
            ini.WriteString(Sec, QLatin1String(k), Motion);
        ini.WriteString(Sec, QStringLiteral("TimeSpeedX"), QStringLiteral("0"));
        ini.WriteString(Sec, QStringLiteral("TimeSpeedY"), QStringLiteral("0"));
    };
    still(QStringLiteral("Layer1"), QStringLiteral("layer1.png"), QStringLiteral("1"));
    // Layer2 is the clock and has no picture, so the picture files are numbered 1 and 3.
    const QString clock = QStringLiteral("Layer2");
    ini.WriteString(clock, QStringLiteral("Type"), QStringLiteral("clock"));
    for (const char* k : {"Depth", "MotionX", "MotionY"})
        ini.WriteString(clock, QLatin1String(k), QStringLiteral("0.5"));
    ini.WriteString(clock, QStringLiteral("ClockFormat"), QStringLiteral("hh:nn:ss"));
    ini.WriteString(clock, QStringLiteral("ClockFontName"), QStringLiteral("Segoe UI"));
    ini.WriteInteger(clock, QStringLiteral("ClockFontSize"), 72);
    ini.WriteInteger(clock, QStringLiteral("ClockFontColor"), int(clWhite));
    // A 400 x 120 box centred across the viewport and placed 50 pixels below its centre. Example:
    // 1920 x 1080 gives ClockX 760 and ClockY 530.
    ini.WriteInteger(clock, QStringLiteral("ClockX"), (w - 400) / 2);
    ini.WriteInteger(clock, QStringLiteral("ClockY"), (h - 120) / 2 + 50);
    ini.WriteInteger(clock, QStringLiteral("ClockWidth"), 400);
    ini.WriteInteger(clock, QStringLiteral("ClockHeight"), 120);
    ini.WriteString(clock, QStringLiteral("Oscillation"), QStringLiteral("2"));
    still(QStringLiteral("Layer3"), QStringLiteral("layer3.png"), QStringLiteral("0.2"));
    ini.UpdateFile();
}
