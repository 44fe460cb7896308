// Fuzz target of the ".plx2lr" reader: any bytes load or raise one of the
// suite's exceptions, never an assertion; the layer count stays within 256
// and what loads saves and loads again to the same layers. No allocation
// beyond what the bytes justify (a PNG of n bytes inflates to at most
// 1032 n raw bytes, 8 pixels a byte at 1 bit, 4 bytes a pixel).
#include "AllocLimit.h"

#include "Animations/ParallaxEngine.h"
#include "Platform/Errors.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TParallaxEngine e;
    bool loaded = false;
    {
        AllocLimit limit((1u << 20) + size * 1032 * 8 * 4 * 2);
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
    again.LoadFromData(e.SaveToData());
    if (again.LayerCount() != e.LayerCount() || again.MaxShift != e.MaxShift) std::abort();
    for (int i = 0; i < e.LayerCount(); ++i)
        if (again.GetLayer(i).PngData != e.GetLayer(i).PngData || again.GetLayer(i).Kind != e.GetLayer(i).Kind)
            std::abort();
    return 0;
}
