// Fuzzes Scalora's reading of an update page: the Brix META tags, the
// version order and the safe name of the download, from any bytes.
#include "WebUpdate.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "update_page: broken invariant: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Scalora::RUpdateInfo info = Scalora::ParseUpdatePage(bytes);
    const QString text = QString::fromUtf8(bytes);
    for (const QString* f : {&info.Version, &info.Download, &info.ClientSideName, &info.Redirection, &info.Product})
        Check(f->size() <= text.size(), "a tag value longer than the page");
    Check(!Scalora::IsNewerVersion(info.Version, info.Version), "a version newer than itself");
    const QString name = Scalora::SafeUpdateFileName(info.ClientSideName, info.Download);
    Check(!name.isEmpty() && name.size() <= 120, "name length");
    Check(!name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.')), "name leaves the folder or hides");
    return 0;
}
