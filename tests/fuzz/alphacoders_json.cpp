// The catalogue's JSON answer on damaged bytes: the conversion either gives
// a page or reports False, never raises or crashes, and the page holds no
// more items and no longer texts than the input can carry.
#include "AllocLimit.h"

#include "Platform/Errors.h"
#include "REST/Handler.h"
#include "Wall/AlphaCoders/API.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray in(reinterpret_cast<const char*>(Data), qsizetype(Size));
    TResponse r;
    r.Success = true;
    r.StatusCode = 200;
    r.JSON = QString::fromUtf8(in);
    std::unique_ptr<TWallpapers> page;
    bool ok = false;
    {
        AllocLimit limit(Size * 64 + (1u << 20));
        ok = r.GetValue(page);
    }
    if (ok && !page && !r.JSON.isEmpty())
        std::abort();
    if (!ok && page)
        std::abort();
    if (page) {
        if (page->Wallpapers().size() > Size / 2 + 1)
            std::abort();
        for (const auto& i : page->Wallpapers()) {
            if (!i)
                std::abort();
            for (const QString* s : {&i->Id(), &i->FileType(), &i->UrlImage(), &i->UrlThumb(), &i->UrlPage()})
                if (s->size() > qsizetype(Size))
                    std::abort();
        }
    }
    return 0;
}
