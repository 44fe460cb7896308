// Fuzz target of the WB1 reader: any bytes give a picture, False or the
// suite's exceptions, within the allocations their size justifies.
#include "AllocLimit.h"

#include "Platform/Errors.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Graph/Loader/WB1.h"
#include "Vcl/Imaging/Jpeg.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TWb1Obj wb1;
    AllocLimit limit((1u << 20) + size * 64 * 64 * 4);
    try {
        if (wb1.LoadFromData(bytes)) {
            if (wb1.JpgStream->Size() != int64_t(size) - 8) std::abort();
            const QByteArray head = wb1.JpgStream->ToByteArray().left(3);
            if (head != QByteArray("\xFF\xD8\xFF", 3)) std::abort();
            if (!wb1.InternalJPG->Empty() && (wb1.InternalJPG->Image().width() != wb1.InternalJPG->Width()))
                std::abort();
        }
    } catch (const Exception&) {
        // Short files and damaged JPEG data raise.
    }
    return 0;
}
