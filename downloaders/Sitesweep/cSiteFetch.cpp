/*
 * Turns page links into cleaned http or https addresses, keeps local file paths inside the output
 * folder, and writes downloads through a temporary file that is renamed over the target. The three
 * functions share no state and can be called in any order.
 */
#include "cSiteFetch.h"

#include "cInternet.h"

#include "Platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Brix {

namespace {
// 255 minus 6 for the one-byte "." and five-byte ".part", so the stem keeps at most 249 bytes.
constexpr qsizetype kTempStemBytes = 255 - 6;   // NAME_MAX less "." and ".part"
}

QString ResolveLink(const QString& Link, const QString& BaseUrl)
{
    const QString link = FixProtocolRelative(Link.trimmed());
    if (link.isEmpty())
        return {};
    QUrl target(link, QUrl::TolerantMode);
    if (target.scheme().isEmpty()) {
        if (BaseUrl.isEmpty())
            return {};
        // A link without a scheme needs a base, and resolving against it also clears its "." and
        // ".." segments.
        target = QUrl(BaseUrl, QUrl::TolerantMode).resolved(target);
    } else {
        target = target.adjusted(QUrl::NormalizePathSegments);
    }
    target = target.adjusted(QUrl::RemoveFragment);
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    const QString scheme = target.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty())
        return {};
    // Resolve leftover dot segments above the root ("/../x" -> "/x"). The
    // path stays encoded: "%2F" is part of a name, never a separator.
    QString path = target.path(QUrl::FullyEncoded);
    // Each pass drops three characters, so "/../../a" becomes "/../a" and then "/a".
    while (path.startsWith(QLatin1String("/../")))
        path.remove(0, 3);
    if (path == QLatin1String("/.."))
        path = QStringLiteral("/");
    target.setPath(path, QUrl::StrictMode);
    return target.toString(QUrl::PrettyDecoded);
}

QString PathInside(const QString& OutputFolder, const QString& Folder, const QString& Name)
{
    if (OutputFolder.isEmpty() || Name.isEmpty())
        return {};
    const QString root = QDir::cleanPath(OutputFolder);
    const QString full = QDir::cleanPath(Folder + QLatin1Char('/') + Name);
    // The trailing "/" stops "/outer/x" from matching root "/out", and the size check rejects
    // "/out/" itself.
    if (!full.startsWith(root + QLatin1Char('/')) || full.size() <= root.size() + 1)
        return {};
    return full;
}

bool WriteFileReplacing(const QString& FileName, const QByteArray& Data, QString& Error)
{
    const QFileInfo fi(FileName);
    // "." + name + ".part" fits NAME_MAX: the name is cut by bytes, whole
    // characters only.
    QString stem = fi.fileName();
    // Chopping one UTF-16 unit can leave half a surrogate pair, so the high half goes too and the
    // name stays valid UTF-8.
    while (!stem.isEmpty() && stem.toUtf8().size() > kTempStemBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    const QString temp = fi.absolutePath() + QStringLiteral("/.") + stem + QStringLiteral(".part");
    QFile f(temp);
    // A short write counts as a failure, and the partial temp file is removed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Data) != Data.size()) {
        Error = f.errorString();
        f.remove();
        return false;
    }
    f.close();
    // The temp file sits in the same folder as the target, so the rename replaces it in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(FileName).constData()) != 0) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        return false;
    }
    return true;
}

}  // namespace Brix
