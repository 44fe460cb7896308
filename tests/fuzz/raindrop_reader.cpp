// Fuzz target of the ".RainDrop" reader, whole and for its picture alone:
// any bytes give a document, False or one of the suite's exceptions; no allocation beyond what the bytes can
// describe (a JPEG of n bytes holds at most 64 n blocks of 8 x 8 pixels).
#include "AllocLimit.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Graph/RainShelter.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    TBrixMemStream s;
    s.PushData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    s.SetPosition(0);
    TRainShelter doc;
    AllocLimit limit((1u << 20) + size * 64 * 64 * 4);
    try {
        if (doc.LoadFromStream(s)) {
            if (!doc.OrigImage || doc.PixelMap.size() != size_t(doc.OrigImage->Width())) std::abort();
            if (doc.Params.Damping < 1 || doc.Params.Damping > 99) std::abort();
            if (doc.Params.TargetFPS < 1 || doc.Params.TargetFPS > 100) std::abort();
        }
    } catch (const Exception&) {
        // Damaged documents raise; the loader turns that into nil.
    }
    // The picture alone (a thumbnail's read): the same answer, no mask.
    s.SetPosition(0);
    TRainShelter picture;
    try {
        if (picture.LoadFromStream(s, false) && (!picture.OrigImage || !picture.PixelMap.empty())) std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
