// The readers of the local image-generation servers' replies (ComfyUI's
// object_info, history, submission and upload answers, SD WebUI's
// image-to-image answer) on damaged bytes: each either gives a result or
// raises the suite's Exception with a reason, never anything else; a
// result picture comes only from a PNG near the canvas' size. The base64
// reader gives what Qt's gives.
#include "Platform/Errors.h"
#include "VmAIProviderComfyUI.h"
#include "VmAIProviderLocal.h"
#include "VmAIProviderSDWebUI.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

template <class Fn>
void Guarded(Fn fn)
{
    try {
        fn();
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray in(reinterpret_cast<const char*>(Data), qsizetype(Size));
    Guarded([&] {
        const auto c = TVmAIProviderComfyUI::ResolveCheckpointFrom(200, in);
        if (c.Name.isEmpty() == c.Error.isEmpty())
            std::abort();
    });
    Guarded([&] {
        const auto c = TVmAIProviderComfyUI::ResolveUpscaleModelFrom(200, in);
        if (c.Name.isEmpty() == c.Error.isEmpty())
            std::abort();
    });
    Guarded([&] { TVmAIProviderComfyUI::ModelNamesFrom(in, false); });
    Guarded([&] {
        const auto h = TVmAIProviderComfyUI::ReadHistory(in, QStringLiteral("p1"));
        if (h.Ready)
            TVmAIProviderComfyUI::ViewPath(h.Filename, h.Subfolder, h.Type);
    });
    Guarded([&] {
        QString error;
        const QString id = TVmAIProviderComfyUI::ReadPromptID(in, error);
        if (id.isEmpty() == error.isEmpty())
            std::abort();
    });
    Guarded([&] { TVmAIProviderComfyUI::ReadUploadName(in); });
    Guarded([&] {
        const TAIWorkResult r = TVmAIProviderSDWebUI::ParseReply(in, 64, 48);
        if (bool(r.Bitmap) == !r.Error.isEmpty())
            std::abort();
        if (r.Bitmap && (r.Bitmap->Width() > 256 || r.Bitmap->Height() > 192))
            std::abort();
    });
    if (Base64Decode(in.constData(), in.size()) != QByteArray::fromBase64(in))
        std::abort();
    return 0;
}
