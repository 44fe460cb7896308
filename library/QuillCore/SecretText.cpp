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

QString SecretNameKey(const QString& Name)
{
    return QUrl::fromPercentEncoding(Name.toUtf8()).toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool IsSecretQueryName(const QString& Name)
{
    static const QRegularExpression secret(
        QStringLiteral("^(?:(?:api|access|secret|private|subscription|x_api)_?key|apikey|key|awsaccesskeyid|"
                       "(?:access|refresh|private|session|auth|api|oauth|id|hf)_?token|token|auth|authorization|bearer|"
                       "jwt|client_assertion|password|passwd|pwd|pass|(?:client|api|app)_?secret|secret|signature|sig|"
                       "x_(?:amz|goog)_(?:signature|security_token|credential)|j?sessionid|phpsessid|sid)$"));
    return secret.match(SecretNameKey(Name)).hasMatch();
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
    static const QRegularExpression query(QStringLiteral("([?&;#]([A-Za-z0-9_.%-]+)=)([^&#;\\s\"'<>]+)"));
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
// hold a user or a parameter (libcurl is not opened for it).
std::optional<RUrlParts> SecretParts(const QString& Url)
{
    if (!Url.contains(QLatin1Char('@')) && !Url.contains(QLatin1Char('?')) && !Url.contains(QLatin1Char(';'))
        && !Url.contains(QLatin1Char('#')))
        return std::nullopt;
    return ReadUrlParts(Url);
}

// A part of an address cut at its separators; the first piece and each
// one after one of ParamAfter is a parameter ("name=value" or not).
struct TPieces {
    QStringList Text;
    QString Seps;   // Seps[i] stands before Text[i + 1]
    QString ParamAfter;
    bool FirstIsParam = true;
    bool IsParam(qsizetype I) const { return I > 0 ? ParamAfter.contains(Seps[I - 1]) : FirstIsParam; }
    QString Join() const
    {
        QString out = Text.value(0);
        for (qsizetype i = 1; i < Text.size(); ++i)
            out += Seps[i - 1] + Text[i];
        return out;
    }
};

TPieces Cut(const QString& Text, QStringView Seps, const QString& ParamAfter, bool FirstIsParam)
{
    TPieces p;
    p.ParamAfter = ParamAfter;
    p.FirstIsParam = FirstIsParam;
    qsizetype from = 0;
    for (qsizetype i = 0; i < Text.size(); ++i)
        if (Seps.contains(Text[i])) {
            p.Text << Text.mid(from, i - from);
            p.Seps += Text[i];
            from = i + 1;
        }
    p.Text << Text.mid(from);
    return p;
}

// Where an address's parameters are, in their order in it: the path's
// (";jsessionid=..."), the query's ("&" or ";" between them) and the
// fragment's ("#access_token=...&...").
struct TParams {
    TPieces Path, Query, Fragment;
    bool HasQuery = false, HasFragment = false;

    explicit TParams(const RUrlParts& P)
        : Path(Cut(P.Path, u"/;", QStringLiteral(";"), false)),
          Query(Cut(P.Query.value_or(QString()), u"&;", QStringLiteral("&;"), true)),
          Fragment(Cut(P.Fragment.value_or(QString()), u"&;?", QStringLiteral("&;?"), true)),
          HasQuery(P.Query.has_value()), HasFragment(P.Fragment.has_value())
    {
    }
    template <typename F> void ForEach(F&& Fn)
    {
        for (TPieces* p : {&Path, &Query, &Fragment})
            for (qsizetype i = 0; i < p->Text.size(); ++i)
                if (p->IsParam(i))
                    Fn(p->Text[i]);
    }
    std::optional<QString> QueryText() const
    {
        return HasQuery ? std::optional<QString>(Query.Join()) : std::nullopt;
    }
    std::optional<QString> FragmentText() const
    {
        return HasFragment ? std::optional<QString>(Fragment.Join()) : std::nullopt;
    }
};

bool IsSecretPair(const QString& Pair)
{
    const qsizetype eq = Pair.indexOf(QLatin1Char('='));
    return eq > 0 && IsSecretQueryName(Pair.left(eq));
}

// False when the text alone shows that libcurl finds no secret in Url: no
// ":" after the scheme's before an "@", no key-holding parameter with a
// value (read more widely than libcurl reads them). Settings read at the
// start do not open libcurl for an address whose secrets are stored.
bool MayHoldSecrets(const QString& Url)
{
    const qsizetype at = Url.lastIndexOf(QLatin1Char('@'));
    const qsizetype colons = Url.contains(QStringLiteral("://")) ? 2 : 1;   // the scheme's and the password's
    if (at >= 0 && QStringView(Url).left(at).count(QLatin1Char(':')) >= colons)
        return true;
    static const QRegularExpression pair(QStringLiteral("[?&;#]([^&;=#?/]*)=(?=[^&;#])"));
    QRegularExpressionMatchIterator it = pair.globalMatch(Url);
    while (it.hasNext())
        if (IsSecretQueryName(it.next().captured(1)))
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
    TParams params(*p);
    QStringList secrets;
    params.ForEach([&secrets](QString& Pair) {
        const qsizetype eq = Pair.indexOf(QLatin1Char('='));
        if (eq > 0 && eq < Pair.size() - 1 && IsSecretPair(Pair)) {
            secrets << Pair;
            Pair.truncate(eq + 1);
        }
    });
    const bool password = p->Password && !p->Password->isEmpty();
    if (!password && secrets.isEmpty())
        return out;
    const QString rest =
        RewriteUrlParts(Url, std::nullopt, params.QueryText(), params.Path.Join(), params.FragmentText());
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
    TParams params(*p);
    for (const QString& secret : Query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = secret.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // The first empty parameter of that name, in any spelling of it
        // ("api%5Fkey=", "API_KEY=").
        const QString name = SecretNameKey(secret.left(eq));
        bool placed = false;
        params.ForEach([&](QString& Pair) {
            if (!placed && Pair.indexOf(QLatin1Char('=')) == Pair.size() - 1 && SecretNameKey(Pair.chopped(1)) == name) {
                Pair = secret;
                placed = true;
            }
        });
        if (placed)
            continue;
        if (!params.HasQuery || (params.Query.Text.size() == 1 && params.Query.Text[0].isEmpty())) {
            params.Query.Text = QStringList{secret};
            params.Query.Seps.clear();
            params.HasQuery = true;
        } else {
            params.Query.Text << secret;
            params.Query.Seps += QLatin1Char('&');
        }
    }
    const QString joined =
        RewriteUrlParts(Url, password, params.QueryText(), params.Path.Join(), params.FragmentText());
    return joined.isEmpty() ? Url : joined;
}

bool UrlLacksQuerySecrets(const QString& Url)
{
    const std::optional<RUrlParts> p = SecretParts(Url);
    if (!p)
        return false;
    TParams params(*p);
    bool lacks = false;
    params.ForEach([&lacks](QString& Pair) {
        lacks = lacks || (Pair.indexOf(QLatin1Char('=')) == Pair.size() - 1 && IsSecretPair(Pair));
    });
    return lacks;
}
