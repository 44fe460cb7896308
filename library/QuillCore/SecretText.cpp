#include "QuillCore/SecretText.h"

#include "Platform/UrlParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace {

// The text between "scheme://" and an "@" is user information when no "/",
// "?", "#" or blank comes before it, or when a ":" comes before the first
// of them and what follows that ":" is no port ("host:8080/a@b" is a path).
bool IsUserInfo(QStringView Info)
{
    qsizetype delim = -1;
    for (qsizetype i = 0; i < Info.size() && delim < 0; ++i)
        if (Info[i] == u'/' || Info[i] == u'?' || Info[i] == u'#' || Info[i].isSpace())
            delim = i;
    if (delim < 0)
        return true;
    const qsizetype colon = Info.indexOf(u':');
    if (colon < 0 || colon > delim)
        return false;
    const QStringView port = Info.mid(colon + 1, delim - colon - 1);
    return port.isEmpty() || !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

bool IsSecretQueryName(const QString& Name)
{
    static const QRegularExpression secret(
        QStringLiteral("^(?:(?:api|access|secret|private)[_-]?key|apikey|key|"
                       "(?:access|refresh|private|session|auth|api)[_-]?token|token|auth|password|passwd|pwd|pass|"
                       "(?:client|api|app)[_-]?secret|secret|signature|sig|"
                       "x-(?:amz|goog)-(?:signature|security-token))$"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(Name).hasMatch();
}

QString MaskUrlPasswords(const QString& Text)
{
    static const QRegularExpression scheme(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    QString out;
    out.reserve(Text.size());
    qsizetype from = 0;
    qsizetype pos = 0;
    for (;;) {
        const QRegularExpressionMatch m = scheme.match(Text, pos);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedEnd(0);
        pos = start;
        // The user information ends at the first "@" of the line, before a
        // quote, an angle bracket or the next address; a password may hold
        // "/", "?", "#" or a blank.
        qsizetype at = start;
        while (at < Text.size() && Text[at] != u'@' && Text[at] != u'\n' && Text[at] != u'\r' && Text[at] != u'"'
               && Text[at] != u'\'' && Text[at] != u'<' && Text[at] != u'>'
               && !QStringView(Text).mid(at, 3).startsWith(u"://"))
            ++at;
        if (at >= Text.size() || Text[at] != u'@' || !IsUserInfo(QStringView(Text).mid(start, at - start)))
            continue;
        const QString info = Text.mid(start, at - start);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        out += QStringView(Text).mid(from, start - from);
        out += colon >= 0 ? info.left(colon + 1) + QStringLiteral("*****") : QStringLiteral("*****");
        out += QLatin1Char('@');
        from = pos = at + 1;
    }
    out += QStringView(Text).mid(from);
    // The values of an address's key-holding parameters ("?api_key=...").
    static const QRegularExpression query(QStringLiteral("([?&;]([A-Za-z_-]+)=)([^&#;\\s\"'<>]+)"));
    QString masked;
    masked.reserve(out.size());
    from = 0;
    QRegularExpressionMatchIterator it = query.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch q = it.next();
        const QString value = q.captured(3);
        if (!IsSecretQueryName(q.captured(2)) || value.count(QLatin1Char('*')) == value.size())
            continue;   // no key, or one masked already
        masked += QStringView(out).mid(from, q.capturedStart(3) - from);
        masked += QStringLiteral("*****");
        from = q.capturedEnd(3);
    }
    masked += QStringView(out).mid(from);
    return masked;
}

QString MaskSecrets(const QString& Text, const QStringList& Secrets)
{
    QString out = Text;
    // Longest first: a secret that contains another is masked whole.
    QStringList secrets;
    static const QRegularExpression hex(QStringLiteral("%[0-9A-F]{2}"));
    for (const QString& s : Secrets) {
        const QString t = s.trimmed();
        if (t.isEmpty()) continue;
        secrets << t;
        // Percent-encoded with either case of hexadecimal digits.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(t));
        secrets << encoded;
        QString lower = encoded;
        QRegularExpressionMatchIterator it = hex.globalMatch(encoded);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            lower.replace(m.capturedStart(0), 3, m.captured(0).toLower());
        }
        secrets << lower;
        // As a JSON string holds it, with "/" escaped or not.
        const QByteArray json = QJsonDocument(QJsonArray{t}).toJson(QJsonDocument::Compact);
        const QString inJson = QString::fromUtf8(json.mid(2, json.size() - 4));
        secrets << inJson;
        secrets << QString(inJson).replace(QLatin1Char('/'), QStringLiteral("\\/"));
    }
    secrets.removeDuplicates();
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : secrets) out.replace(s, QStringLiteral("***"));
    static const QRegularExpression credentials(QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]{4,}"),
                                                QRegularExpression::CaseInsensitiveOption);
    out.replace(credentials, QStringLiteral("\\1 ***"));
    return MaskUrlPasswords(out);
}

namespace {

// The parts of Url as a request reads them; none for a text that cannot
// hold a user or a query (libcurl is not opened for it).
std::optional<RUrlParts> SecretParts(const QString& Url)
{
    if (!Url.contains(QLatin1Char('@')) && !Url.contains(QLatin1Char('?')))
        return std::nullopt;
    return ReadUrlParts(Url);
}

bool IsSecretPair(const QString& Pair)
{
    const qsizetype eq = Pair.indexOf(QLatin1Char('='));
    return eq > 0 && IsSecretQueryName(QUrl::fromPercentEncoding(Pair.left(eq).toUtf8()));
}

// False when the text alone shows that libcurl finds no secret in Url: no
// ":" after the scheme's before an "@", no key-holding parameter with a
// value (read more widely than libcurl reads them). Settings read at the
// start do not open libcurl for an address whose secrets are stored.
bool MayHoldSecrets(const QString& Url)
{
    const qsizetype at = Url.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && QStringView(Url).left(at).count(QLatin1Char(':')) >= 2)
        return true;
    static const QRegularExpression pair(QStringLiteral("[?&]([^&=#]*)=(?=[^&#])"));
    QRegularExpressionMatchIterator it = pair.globalMatch(Url);
    while (it.hasNext())
        if (IsSecretQueryName(QUrl::fromPercentEncoding(it.next().captured(1).toUtf8())))
            return true;
    return false;
}

} // namespace

bool UrlHasUser(const QString& Url)
{
    const std::optional<RUrlParts> p = SecretParts(Url);
    return p && p->User;
}

RUrlSecrets SplitUrlSecrets(const QString& Url)
{
    RUrlSecrets out{Url, {}, {}};
    if (!MayHoldSecrets(Url))
        return out;
    const std::optional<RUrlParts> p = SecretParts(Url);
    if (!p)
        return out;
    std::optional<QString> query = p->Query;
    QStringList secrets;
    if (query) {
        QStringList kept;
        for (const QString& pair : query->split(QLatin1Char('&'))) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq > 0 && eq < pair.size() - 1 && IsSecretPair(pair)) {
                secrets << pair;
                kept << pair.left(eq + 1);
            } else {
                kept << pair;
            }
        }
        query = kept.join(QLatin1Char('&'));
    }
    const bool password = p->Password && !p->Password->isEmpty();
    if (!password && secrets.isEmpty())
        return out;
    const QString rest = RewriteUrlParts(Url, std::nullopt, query);
    if (rest.isEmpty())
        return out;
    out.Url = rest;
    out.Password = password ? *p->Password : QString();
    out.Query = secrets.join(QLatin1Char('&'));
    return out;
}

QString JoinUrlSecrets(const QString& Url, const QString& Password, const QString& Query)
{
    if (Password.isEmpty() && Query.isEmpty())
        return Url;
    const std::optional<RUrlParts> p = SecretParts(Url);
    if (!p)
        return Url;
    const bool hasUser = p->User.has_value();
    const std::optional<QString> password = hasUser && !Password.isEmpty() && (!p->Password || p->Password->isEmpty())
                                                ? std::optional<QString>(Password)
                                                : p->Password;
    std::optional<QString> query = p->Query;
    if (!Query.isEmpty()) {
        QStringList pairs = query && !query->isEmpty() ? query->split(QLatin1Char('&')) : QStringList();
        for (const QString& secret : Query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype eq = secret.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            // The empty parameter of that name, in any spelling of its
            // encoding ("api%5Fkey=", "api%5fkey=").
            const QString name = QUrl::fromPercentEncoding(secret.left(eq).toUtf8());
            qsizetype at = -1;
            for (qsizetype i = 0; i < pairs.size() && at < 0; ++i)
                if (pairs[i].endsWith(QLatin1Char('=')) && pairs[i].indexOf(QLatin1Char('=')) == pairs[i].size() - 1
                    && QUrl::fromPercentEncoding(pairs[i].chopped(1).toUtf8()) == name)
                    at = i;
            if (at >= 0)
                pairs[at] = secret;
            else
                pairs << secret;
        }
        query = pairs.join(QLatin1Char('&'));
    }
    const QString joined = RewriteUrlParts(Url, password, query);
    return joined.isEmpty() ? Url : joined;
}

bool UrlLacksQuerySecrets(const QString& Url)
{
    const std::optional<RUrlParts> p = SecretParts(Url);
    if (!p || !p->Query)
        return false;
    for (const QString& pair : p->Query->split(QLatin1Char('&')))
        if (pair.indexOf(QLatin1Char('=')) == pair.size() - 1 && IsSecretPair(pair))
            return true;
    return false;
}
