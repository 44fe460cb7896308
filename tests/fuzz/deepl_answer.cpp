// The reader of the translation service's answers on damaged bytes: it gives
// either translations and no error, or an error and no translations, never
// more translations than the body could hold.
#include "AllocLimit.h"
#include "QuillVcl/Common/TranslatorAPI.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray in(reinterpret_cast<const char*>(Data), qsizetype(Size));
    AllocLimit limit(64 * Size + (1 << 20));
    QStringList out;
    const QString error = TDeepLTranslator::ReadTranslations(in, out);
    if (!error.isEmpty() && !out.isEmpty())
        std::abort();
    if (qsizetype(out.size()) > in.size())
        std::abort();
    return 0;
}
