#include "QuillCore/SecretText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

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
        QStringLiteral("^(?:api[_-]?key|apikey|key|access[_-]?token|refresh[_-]?token|token|auth|password|passwd|pwd|"
                       "pass|secret|client[_-]?secret|signature|sig)$"),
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

RUrlPassword SplitUrlPassword(const QString& Url)
{
    QUrl u(Url, QUrl::StrictMode);
    if (!u.isValid() || u.password().isEmpty())
        return {Url, {}};
    const QString password = u.password(QUrl::FullyDecoded);
    u.setPassword(QString());
    return {u.toString(), password};
}

QString JoinUrlPassword(const QString& Url, const QString& Password)
{
    QUrl u(Url, QUrl::StrictMode);
    if (Password.isEmpty() || !u.isValid() || u.userName().isEmpty() || !u.password().isEmpty())
        return Url;
    u.setPassword(Password, QUrl::DecodedMode);
    return u.toString();
}

bool UrlHasUser(const QString& Url)
{
    const QUrl u(Url, QUrl::StrictMode);
    return u.isValid() && !u.userName().isEmpty();
}

RUrlSecrets SplitUrlSecrets(const QString& Url)
{
    const RUrlPassword split = SplitUrlPassword(Url);
    RUrlSecrets out{split.Url, split.Password, {}};
    QUrl u(out.Url, QUrl::StrictMode);
    if (!u.isValid() || !u.hasQuery())
        return out;
    QStringList kept;
    QStringList secrets;
    for (const QString& pair : u.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? pair : pair.left(eq);
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        if (!value.isEmpty() && IsSecretQueryName(QUrl::fromPercentEncoding(name.toUtf8()))) {
            secrets << pair;
            kept << name + QLatin1Char('=');
        } else {
            kept << pair;
        }
    }
    if (secrets.isEmpty())
        return out;
    u.setQuery(kept.join(QLatin1Char('&')), QUrl::StrictMode);
    out.Url = u.toString();
    out.Query = secrets.join(QLatin1Char('&'));
    return out;
}

QString JoinUrlSecrets(const QString& Url, const QString& Password, const QString& Query)
{
    const QString withPassword = JoinUrlPassword(Url, Password);
    if (Query.isEmpty())
        return withPassword;
    QUrl u(withPassword, QUrl::StrictMode);
    if (!u.isValid())
        return withPassword;
    QStringList pairs = u.hasQuery() ? u.query(QUrl::FullyEncoded).split(QLatin1Char('&')) : QStringList();
    for (const QString& secret : Query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = secret.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString empty = secret.left(eq + 1);
        const qsizetype at = pairs.indexOf(empty);
        if (at >= 0)
            pairs[at] = secret;
        else
            pairs << secret;
    }
    u.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    return u.toString();
}

bool UrlLacksQuerySecrets(const QString& Url)
{
    const QUrl u(Url, QUrl::StrictMode);
    if (!u.isValid() || !u.hasQuery())
        return false;
    for (const QString& pair : u.query(QUrl::FullyEncoded).split(QLatin1Char('&')))
        if (pair.endsWith(QLatin1Char('=')) && pair.indexOf(QLatin1Char('=')) == pair.size() - 1
            && IsSecretQueryName(QUrl::fromPercentEncoding(pair.left(pair.size() - 1).toUtf8())))
            return true;
    return false;
}
