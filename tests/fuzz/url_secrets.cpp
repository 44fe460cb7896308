// Fuzzes the split of an address's secrets with outside addresses: no
// crash, the address comes back exactly as written, what it keeps splits no
// further, and a kept part of any form is put back without a crash.
#include "QuillCore/SecretText.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    MaskUrlPasswords(text);
    IsSecretQueryName(text);
    // An address, then (after a line break) a kept part as a store may hold it.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString url = cut < 0 ? text : text.left(cut);
    const RUrlSecrets s = SplitUrlSecrets(url);
    const QString joined = JoinUrlSecrets(s.Url, s.Password, s.Query);
    // As written; libcurl's own spelling only of the scheme and an empty path.
    const RUrlSecrets again = SplitUrlSecrets(joined);
    if ((s.IsEmpty() && joined != url) || again.Url != s.Url || again.Password != s.Password || again.Query != s.Query)
        std::abort();
    if (!s.IsEmpty() && !SplitUrlSecrets(s.Url).IsEmpty())
        std::abort();
    if (cut >= 0)
        JoinUrlSecrets(url, QString(), text.mid(cut + 1));
    return 0;
}
