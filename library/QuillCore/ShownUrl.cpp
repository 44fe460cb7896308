#include "QuillCore/ShownUrl.h"

#include "Platform/UrlParts.h"
#include "QuillCore/SecretText.h"

namespace {

// Url without the user information libcurl reads in it: the authority
// (after "://", up to the first "/", "?" or "#") loses what comes before
// its first "@". Url as it is when libcurl reads no user.
QString WithoutUser(const QString& Url)
{
    if (!Url.contains(QLatin1Char('@')))
        return Url;
    const std::optional<RUrlParts> p = ReadUrlParts(Url);
    if (!p || !p->User)
        return Url;
    const qsizetype start = Url.indexOf(QStringLiteral("://"));
    if (start < 0)
        return Url;
    qsizetype end = start + 3;
    while (end < Url.size() && Url[end] != u'/' && Url[end] != u'?' && Url[end] != u'#')
        ++end;
    const qsizetype at = QStringView(Url).mid(start + 3, end - start - 3).indexOf(u'@');
    return at < 0 ? Url : Url.left(start + 3) + Url.mid(start + 3 + at + 1);
}

} // namespace

QString ShownUrl(const QString& Url)
{
    // The mask last: it hides what a text that libcurl does not read as an
    // address holds ("*****@host").
    return MaskUrlPasswords(WithoutUser(SplitUrlSecrets(Url).Url));
}
