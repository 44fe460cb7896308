// Fitting parameter records read from damaged bytes: only the readers'
// exceptions, and a record that reads without error sizes pictures without
// an assertion.
#include "QuillVcl/Graph/BkgColorParams.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/FX/Rotate.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillCore/StreamFormat.h"

#include <cstdint>
#include <cstdlib>

namespace {
class TMemQuill : public TQuillFormat<TMemQuill, TMemoryStream> {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemQuill s;
    s.Write(data, int64_t(size));
    s.SetPosition(0);
    try {
        RResizeParams rp;
        rp.ReadFromStream(&s);
        for (auto [w, h] : {std::pair{1, 1}, {4000, 1000}, {12000, 2000}, {1920, 1200}, {7, 90000}}) {
            try {
                rp.ComputeOutputSize(w, h);
            } catch (const EAssertionFailed&) {
                std::abort(); // data must never reach a programming-error check
            } catch (const Exception&) {
            }
        }
        RTileParams tp;
        tp.ReadFromStream(&s);
        REnhanceParams ep;
        ep.ReadFromStream(&s);
        RSpatialParams sp;
        sp.ReadFromStream(&s);
        RBkgColorParams bp;
        bp.ReadFromStream(&s);
    } catch (const Exception&) {
    }
    return 0;
}
