// Fuzz target of the ".plx2lr" reader, on inputs of real layer sizes: any
// bytes load or raise one of the suite's exceptions, never an assertion;
// the layer count stays within 256 and what loads saves and loads again to
// the same layers. The reader's rule: the decoded pictures of a scene
// together stay within its memory budget, and the bytes are held about
// twice (the stream and the layers' copies); no allocation goes beyond.
#include "AllocLimit.h"

#include "Animations/Parallax/ParallaxEngine.h"
#include "Platform/Errors.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    constexpr int64_t kBudget = int64_t(16) << 20;
    TParallaxEngine e;
    e.MemoryBudget = kBudget;
    bool loaded = false;
    {
        AllocLimit limit((1u << 20) + size_t(kBudget) + size * 2);
        try {
            e.LoadFromData(bytes);
            loaded = true;
        } catch (const EAssertionFailed& ex) {
            std::fprintf(stderr, "assertion: %s\n", ex.Message().toUtf8().constData());
            std::abort();
        } catch (const Exception&) {
        }
    }
    if (e.LayerCount() > kParallaxMaxLayers) std::abort();
    if (!loaded) return 0;
    TParallaxEngine again;
    again.MemoryBudget = kBudget;
    again.LoadFromData(e.SaveToData());
    if (again.LayerCount() != e.LayerCount() || again.MaxShift != e.MaxShift) std::abort();
    for (int i = 0; i < e.LayerCount(); ++i)
        if (again.GetLayer(i).PngData != e.GetLayer(i).PngData || again.GetLayer(i).Kind != e.GetLayer(i).Kind)
            std::abort();
    return 0;
}
