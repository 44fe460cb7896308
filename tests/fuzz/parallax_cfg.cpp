// Fuzz target of the "parallax.cfg" reader: any text in a scene folder loads
// or raises one of the suite's exceptions, never an assertion; at most 256
// layers; no layer file is opened outside the folder (a file beside the
// folder is named in the seeds); allocations stay within what the text
// justifies. The layer editor's reader of the same file is run too.
#include "AllocLimit.h"

#include "Animations/Parallax/ParallaxEngine.h"
#include "Animations/Parallax/ParallaxScene.h"
#include "Platform/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
struct TFixture {
    QTemporaryDir Dir;
    QString Scene;
    TFixture()
    {
        Scene = Dir.path() + QStringLiteral("/scene");
        QDir().mkpath(Scene);
        QImage img(3, 2, QImage::Format_ARGB32);
        img.fill(qRgba(10, 20, 30, 128));
        img.save(Scene + QStringLiteral("/layer1.png"), "PNG");
        // A picture outside the folder that no scene may reach.
        QFile out(Dir.path() + QStringLiteral("/outside.png"));
        out.open(QIODevice::WriteOnly);
        out.write("not for the scene");
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384) return 0;
    static TFixture fx;
    {
        QFile f(fx.Scene + QStringLiteral("/parallax.cfg"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AllocLimit limit((1u << 20) + size * 64);
    TParallaxEngine e;
    try {
        e.LoadFromFolder(fx.Scene);
    } catch (const EAssertionFailed& ex) {
        std::fprintf(stderr, "assertion: %s\n", ex.Message().toUtf8().constData());
        std::abort();
    } catch (const Exception& ex) {
        if (ex.Message().contains(QStringLiteral("not for the scene"))) std::abort();
    }
    if (e.LayerCount() > kParallaxMaxLayers) std::abort();
    for (int i = 0; i < e.LayerCount(); ++i)
        if (!e.GetLayer(i).PngData.isEmpty() && e.GetLayer(i).PngData.startsWith("not for")) std::abort();
    std::vector<TLayerConfig> layers;
    int maxShift = 0;
    try {
        LoadSceneConfig(fx.Scene, layers, maxShift);
    } catch (const EAssertionFailed& ex) {
        std::fprintf(stderr, "assertion: %s\n", ex.Message().toUtf8().constData());
        std::abort();
    } catch (const Exception&) {
    }
    if (layers.size() > size_t(kParallaxMaxLayers) || maxShift < 5 || maxShift > 200) std::abort();
    return 0;
}
