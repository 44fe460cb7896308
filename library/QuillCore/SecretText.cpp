#include "QuillCore/SecretText.h"

#include "Platform/UrlParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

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

namespace {

// The words of a parameter's name that make it a secret, and the harmless
// ones that go with them in names written in one piece ("apikey",
// "jsessionid", "awsaccesskeyid").
const QStringList& SecretWords()
{
    static const QStringList words{
        QStringLiteral("token"),     QStringLiteral("key"),        QStringLiteral("secret"),
        QStringLiteral("pass"),      QStringLiteral("password"),   QStringLiteral("passwd"),
        QStringLiteral("passphrase"), QStringLiteral("pwd"),       QStringLiteral("session"),
        QStringLiteral("sessid"),    QStringLiteral("sid"),        QStringLiteral("signature"),
        QStringLiteral("sig"),       QStringLiteral("auth"),       QStringLiteral("authorization"),
        QStringLiteral("code"),      QStringLiteral("jwt"),        QStringLiteral("bearer"),
        QStringLiteral("credential"), QStringLiteral("credentials"), QStringLiteral("assertion"),
        QStringLiteral("cookie"),    QStringLiteral("otp")};
    return words;
}

const QStringList& CompanionWords()
{
    static const QStringList words{
        QStringLiteral("api"),      QStringLiteral("access"),  QStringLiteral("refresh"), QStringLiteral("private"),
        QStringLiteral("client"),   QStringLiteral("app"),     QStringLiteral("oauth"),   QStringLiteral("oauth2"),
        QStringLiteral("id"),       QStringLiteral("hf"),      QStringLiteral("csrf"),    QStringLiteral("xsrf"),
        QStringLiteral("j"),        QStringLiteral("php"),     QStringLiteral("asp"),     QStringLiteral("aspnet"),
        QStringLiteral("license"),  QStringLiteral("subscription"), QStringLiteral("x"), QStringLiteral("amz"),
        QStringLiteral("goog"),     QStringLiteral("aws"),     QStringLiteral("user"),    QStringLiteral("consumer"),
        QStringLiteral("personal"), QStringLiteral("security"), QStringLiteral("master"), QStringLiteral("shared"),
        QStringLiteral("signing"),  QStringLiteral("ocp"),     QStringLiteral("apim")};
    return words;
}

// A last word that names a property of the secret, not the secret
// ("token_type", "code_challenge_method").
bool IsDescriptorWord(QStringView Word)
{
    static const QStringList words{QStringLiteral("type"),   QStringLiteral("kind"),    QStringLiteral("format"),
                                   QStringLiteral("mode"),   QStringLiteral("method"),  QStringLiteral("length"),
                                   QStringLiteral("hint"),   QStringLiteral("expires"), QStringLiteral("expiry")};
    return words.contains(Word);
}

// True when Part (lower case) is made of known words, one of them a
// secret's: "key", "apikey", "jsessionid"; not "monkey", "keys", "side".
bool IsSecretPart(QStringView Part)
{
    // Reach[i]: 0 the first i letters are no run of words, 1 they are, 2
    // they are and hold a secret's word.
    std::vector<char> reach(size_t(Part.size()) + 1, 0);
    reach[0] = 1;
    for (qsizetype i = 0; i < Part.size(); ++i) {
        if (!reach[size_t(i)])
            continue;
        for (const QStringList* list : {&SecretWords(), &CompanionWords()})
            for (const QString& w : *list)
                if (Part.mid(i).startsWith(w)) {
                    char& to = reach[size_t(i + w.size())];
                    to = std::max<char>(to, list == &SecretWords() ? 2 : reach[size_t(i)]);
                }
    }
    return reach.back() == 2;
}

} // namespace

QStringList SecretNameParts(const QString& Name)
{
    const QString name = QUrl::fromPercentEncoding(Name.toUtf8());
    QStringList parts;
    QString part;
    const auto cut = [&] {
        if (!part.isEmpty())
            parts << part.toLower();
        part.clear();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!c.isLetterOrNumber()) {
            cut();
            continue;
        }
        // camelCase ("apiKey") and an acronym before a word ("AWSAccess").
        if (c.isUpper() && i > 0
            && (name[i - 1].isLower() || name[i - 1].isDigit()
                || (name[i - 1].isUpper() && i + 1 < name.size() && name[i + 1].isLower())))
            cut();
        part += c;
    }
    cut();
    return parts;
}

QString SecretNameKey(const QString& Name)
{
    return QUrl::fromPercentEncoding(Name.toUtf8()).toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool IsSecretQueryName(const QString& Name)
{
    const QStringList parts = SecretNameParts(Name);
    if (parts.isEmpty() || IsDescriptorWord(parts.last()))
        return false;
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString& p) { return IsSecretPart(p); });
}

namespace {

// Percent-encoded addresses inside a value are looked into this deep
// ("%3F", "%253F", "%25253F", "%2525253F").
constexpr int kMaxEncodedDepth = 4;

// The separator ("?", "&", ";", "#" or "=") percent-encoded at I, either
// case of hexadecimal digits: its depth (1 for "%3F", 2 for "%253F") and
// length; depth 0 for none.
struct REncodedSep {
    int Depth = 0;
    qsizetype Length = 0;
    bool IsEquals = false;
};

REncodedSep EncodedSepAt(QStringView Text, qsizetype I)
{
    if (Text[I] != u'%')
        return {};
    int depth = 1;
    qsizetype at = I + 1;
    while (depth < kMaxEncodedDepth && at + 1 < Text.size() && Text[at] == u'2' && Text[at + 1] == u'5') {
        ++depth;
        at += 2;
    }
    if (at + 1 >= Text.size())
        return {};
    const QChar hi = Text[at];
    const QChar lo = Text[at + 1].toUpper();
    const bool sep = (hi == u'3' && (lo == u'F' || lo == u'B' || lo == u'D')) || (hi == u'2' && (lo == u'6' || lo == u'3'));
    if (!sep)
        return {};
    return {depth, at + 2 - I, hi == u'3' && lo == u'D'};
}

// A key-holding parameter found inside a percent-encoded address or query
// of a value: its name from NameFrom, its value [ValueFrom, ValueTo).
struct REncodedPair {
    qsizetype NameFrom = 0, ValueFrom = 0, ValueTo = 0;
};

// The key-holding parameters of the percent-encoded addresses and queries
// in Value, a parameter's value ("https%3A%2F%2Fh%2Fd%3Fapi_key%3DK",
// "api_key%253DK"), with or without a value, left to right. A parameter
// starts at the value's start, after an encoded "?", "&", ";" or "#", and
// at the value of a harmless one; its name ends at the next encoded
// separator, an "=" of some depth; its value at an encoded "?", "&", ";"
// or "#" as deep or less, or an "=" less deep. A secret's value is not
// looked into. Linear in Value's length.
QList<REncodedPair> EncodedSecretPairs(QStringView Value)
{
    QList<REncodedPair> pairs;
    if (!Value.contains(u'%'))
        return pairs;
    const qsizetype n = Value.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        REncodedSep sep;
        for (; j < n; ++j)
            if ((sep = EncodedSepAt(Value, j)).Depth > 0)
                break;
        if (j >= n)
            break;
        const qsizetype next = j + sep.Length;
        if (!sep.IsEquals || j == i) {
            i = next;
            continue;
        }
        // The name as the parameter's own address writes it.
        QString name = Value.mid(i, j - i).toString();
        for (int d = 1; d < sep.Depth; ++d)
            name = QUrl::fromPercentEncoding(name.toUtf8());
        if (!IsSecretQueryName(name)) {
            i = next;
            continue;
        }
        qsizetype end = next;
        for (; end < n; ++end) {
            const REncodedSep e = EncodedSepAt(Value, end);
            if (e.Depth > 0 && (e.IsEquals ? e.Depth < sep.Depth : e.Depth <= sep.Depth))
                break;
        }
        pairs.append({i, next, end});
        i = end;
    }
    return pairs;
}

} // namespace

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
        // Nothing to hide: "//@host", "//alice:@host" (kept elsewhere).
        if (colon < 0 ? info.isEmpty() : colon == info.size() - 1)
            continue;
        out += QStringView(Text).mid(from, start - from);
        out += colon >= 0 ? info.left(colon + 1) + QStringLiteral("*****") : QStringLiteral("*****");
        out += QLatin1Char('@');
        from = pos = at + 1;
    }
    out += QStringView(Text).mid(from);
    // The values of an address's key-holding parameters ("?api_key=..."),
    // also those of an address inside another's value, written plainly
    // ("?url=https://api.example/data?api_key=K") or percent-encoded
    // ("?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3DK").
    static const QRegularExpression query(QStringLiteral("[?&;#]([A-Za-z0-9_.%-]+)="));
    QList<QPair<qsizetype, qsizetype>> hidden;
    const auto hide = [&](qsizetype From, qsizetype To) {
        const QStringView value = QStringView(out).mid(From, To - From);
        if (!value.isEmpty() && value.count(u'*') != value.size())   // no value, or one masked already
            hidden.append({From, To});
    };
    for (qsizetype at = 0;;) {
        const QRegularExpressionMatch q = query.match(out, at);
        if (!q.hasMatch())
            break;
        at = q.capturedEnd(0);
        const bool secret = IsSecretQueryName(q.captured(1));
        // A path's parameter (";jsessionid=X&Y/b") ends at the path's next
        // part; the query's and the fragment's at the next parameter.
        bool inPath = out[q.capturedStart(0)] == u';';
        for (qsizetype b = q.capturedStart(0) - 1; inPath && b >= 0; --b) {
            const QChar c = out[b];
            if (c == u'?' || c == u'#')
                inPath = false;
            else if (c.isSpace() || c == u'"' || c == u'\'' || c == u'<' || c == u'>')
                break;
        }
        const QStringView ends = inPath ? u"/?#;\"'<>" : u"&#;\"'<>";
        qsizetype end = at;
        while (end < out.size() && !ends.contains(out[end]) && !out[end].isSpace())
            ++end;
        if (!secret) {
            for (const REncodedPair& e : EncodedSecretPairs(QStringView(out).mid(at, end - at)))
                hide(at + e.ValueFrom, at + e.ValueTo);
            continue;
        }
        hide(at, end);
        at = end;
    }
    std::sort(hidden.begin(), hidden.end());
    QString masked;
    masked.reserve(out.size());
    from = 0;
    for (qsizetype i = 0; i < hidden.size();) {
        // Overlapping values (a nested address read twice) are hidden once.
        const qsizetype start = hidden[i].first;
        qsizetype end = hidden[i].second;
        for (++i; i < hidden.size() && hidden[i].first < end; ++i)
            end = std::max(end, hidden[i].second);
        masked += QStringView(out).mid(from, start - from);
        masked += QStringLiteral("*****");
        from = end;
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
// (";jsessionid=..."), the query's ("&" or ";" between them, "?" before
// those of an address in a value: "?url=https://h/data?api_key=K") and the
// fragment's ("#access_token=...&...").
struct TParams {
    TPieces Path, Query, Fragment;
    bool HasQuery = false, HasFragment = false;

    explicit TParams(const RUrlParts& P)
        : Path(Cut(P.Path, u"/;", QStringLiteral(";"), false)),
          Query(Cut(P.Query.value_or(QString()), u"&;?", QStringLiteral("&;?"), true)),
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
// user part with a secret (any text before an "@" but "" or "user:"), no
// key-holding parameter with a value (read more widely than libcurl reads
// them). Settings read at the start do not open libcurl for an address
// whose secrets are stored.
bool MayHoldSecrets(const QString& Url)
{
    const qsizetype scheme = Url.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    const qsizetype at = Url.lastIndexOf(QLatin1Char('@'));
    if (at >= from) {
        const QStringView info = QStringView(Url).mid(from, at - from);
        const qsizetype colon = info.indexOf(u':');
        if (!info.isEmpty() && !(colon == info.size() - 1 && colon > 0))
            return true;
    }
    static const QRegularExpression pair(QStringLiteral("[?&;#]([^&;=#?/]*)=(?=[^&;#?])"));
    QRegularExpressionMatchIterator it = pair.globalMatch(Url);
    while (it.hasNext())
        if (IsSecretQueryName(it.next().captured(1)))
            return true;
    // A key inside a percent-encoded address in a value.
    if (!Url.contains(QLatin1Char('%')))
        return false;
    for (qsizetype from = 0; from < Url.size();) {
        qsizetype end = from;
        while (end < Url.size() && !QStringView(u"?&;#").contains(Url[end]))
            ++end;
        const QStringView piece = QStringView(Url).mid(from, end - from);
        const qsizetype eq = piece.indexOf(u'=');
        if (eq > 0)
            for (const REncodedPair& e : EncodedSecretPairs(piece.mid(eq + 1)))
                if (e.ValueTo > e.ValueFrom)
                    return true;
        from = end + 1;
    }
    return false;
}

// The user part's secret: its password, or the user itself when it has
// none (a token: "https://ghp_x@host/"). The address keeps "user:@" or
// "@" in its place.
enum class TUserSecret { None, Password, User };

TUserSecret UserSecretOf(const RUrlParts& P)
{
    if (!P.User)
        return TUserSecret::None;
    if (P.Password)
        return P.Password->isEmpty() ? TUserSecret::None : TUserSecret::Password;
    return P.User->isEmpty() ? TUserSecret::None : TUserSecret::User;
}

// The parameters' values as kept: [[index, "name=value"], ...], the index
// counting the address's parameters (TParams::ForEach) from 0. One found
// inside a percent-encoded address in a parameter's value is kept as
// [index, "api_key%3DK", n, at]: the n-th of EncodedSecretPairs in that
// value, its value from "at" on. An earlier version kept "name=value&..."
// (cut at "&", put into the first empty parameter of the name).
struct RKeptParam {
    int Index = -1;
    QString Pair;
    int Nested = -1;   // none: the parameter itself
    int ValueAt = 0;
};

QString KeptParams(const QList<RKeptParam>& Params)
{
    QJsonArray list;
    for (const RKeptParam& p : Params)
        list.append(p.Nested < 0 ? QJsonArray{p.Index, p.Pair} : QJsonArray{p.Index, p.Pair, p.Nested, p.ValueAt});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QList<RKeptParam> ReadKeptParams(const QString& Query)
{
    QList<RKeptParam> out;
    if (Query.startsWith(QLatin1Char('['))) {
        const QJsonDocument doc = QJsonDocument::fromJson(Query.toUtf8());
        if (doc.isArray()) {
            for (const QJsonValue v : doc.array()) {
                const QJsonArray e = v.toArray();
                if (e.size() == 2 && e[0].isDouble() && e[1].isString())
                    out.append({e[0].toInt(-1), e[1].toString()});
                else if (e.size() == 4 && e[0].isDouble() && e[1].isString() && e[2].isDouble() && e[3].isDouble()
                         && e[3].toInt(-1) > 0 && e[3].toInt(-1) <= e[1].toString().size())
                    out.append({e[0].toInt(-1), e[1].toString(), e[2].toInt(-1), e[3].toInt(-1)});
            }
            return out;
        }
    }
    for (const QString& pair : Query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        out.append({-1, pair});
    return out;
}

} // namespace

bool UrlHasUser(const QString& Url)
{
    const std::optional<RUrlParts> p = SecretParts(Url);
    return p && p->User;
}

bool UrlLacksUserSecret(const QString& Url)
{
    const std::optional<RUrlParts> p = SecretParts(Url);
    return p && p->User && (p->User->isEmpty() || !p->Password || p->Password->isEmpty());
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
    QList<RKeptParam> secrets;
    int index = 0;
    params.ForEach([&](QString& Pair) {
        const qsizetype eq = Pair.indexOf(QLatin1Char('='));
        if (eq > 0 && eq < Pair.size() - 1 && IsSecretPair(Pair)) {
            secrets.append({index, Pair});
            Pair.truncate(eq + 1);
        } else if (eq > 0) {
            // Keys inside a percent-encoded address in the value, the
            // encoding kept: "url=https%3A...%3Fapi_key%3D%26x%3D1".
            const QList<REncodedPair> nested = EncodedSecretPairs(QStringView(Pair).mid(eq + 1));
            QString kept = Pair.left(eq + 1);
            qsizetype from = eq + 1;
            for (qsizetype n = 0; n < nested.size(); ++n) {
                const REncodedPair& e = nested[n];
                if (e.ValueTo == e.ValueFrom)
                    continue;
                const qsizetype name = eq + 1 + e.NameFrom, value = eq + 1 + e.ValueFrom;
                secrets.append({index, Pair.mid(name, e.ValueTo - e.NameFrom), int(n), int(value - name)});
                kept += QStringView(Pair).mid(from, value - from);
                from = eq + 1 + e.ValueTo;
            }
            if (from > eq + 1) {
                kept += QStringView(Pair).mid(from);
                Pair = kept;
            }
        }
        ++index;
    });
    const TUserSecret user = UserSecretOf(*p);
    if (user == TUserSecret::None && secrets.isEmpty())
        return out;
    const QString rest = RewriteUrlParts(Url, user == TUserSecret::Password ? std::optional<QString>(QString()) : p->Password,
                                         params.QueryText(), params.Path.Join(), params.FragmentText(),
                                         user == TUserSecret::User ? std::optional<QString>(QString()) : std::nullopt);
    if (rest.isEmpty())
        return out;
    out.Url = rest;
    out.Password = user == TUserSecret::Password ? *p->Password : user == TUserSecret::User ? *p->User : QString();
    out.Query = secrets.isEmpty() ? QString() : KeptParams(secrets);
    return out;
}

QString JoinUrlSecrets(const QString& Url, const QString& Password, const QString& Query)
{
    if (Password.isEmpty() && Query.isEmpty())
        return Url;
    const std::optional<RUrlParts> p = SecretParts(Url);
    if (!p)
        return Url;
    // "@host": the user goes back; "user:@host" or "user@host" (an earlier
    // version's): the password.
    std::optional<QString> password = p->Password;
    std::optional<QString> user;
    if (p->User && !Password.isEmpty()) {
        if (p->User->isEmpty() && !p->Password)
            user = Password;
        else if (!p->Password || p->Password->isEmpty())
            password = Password;
    }
    TParams params(*p);
    QList<QString*> pieces;
    params.ForEach([&pieces](QString& Pair) { pieces.append(&Pair); });
    QList<bool> filled(pieces.size(), false);
    QStringList appended;
    // Keys inside a percent-encoded address in a value go back into it,
    // each value's right ones first; the parameter's place is checked.
    QMap<int, QList<RKeptParam>> nested;
    for (const RKeptParam& k : ReadKeptParams(Query))
        if (k.Nested >= 0)
            nested[k.Index].append(k);
    for (auto it = nested.begin(); it != nested.end(); ++it) {
        QList<RKeptParam>& list = it.value();
        std::sort(list.begin(), list.end(), [](const RKeptParam& a, const RKeptParam& b) { return a.Nested > b.Nested; });
        QString* piece = it.key() >= 0 && it.key() < pieces.size() ? pieces[it.key()] : nullptr;
        const qsizetype eq = piece ? piece->indexOf(QLatin1Char('=')) : -1;
        const QList<REncodedPair> found =
            eq > 0 && !IsSecretPair(*piece) ? EncodedSecretPairs(QStringView(*piece).mid(eq + 1)) : QList<REncodedPair>();
        int last = int(found.size());
        for (const RKeptParam& k : list) {
            const REncodedPair* e = k.Nested < last ? &found[k.Nested] : nullptr;
            if (e && e->ValueFrom == e->ValueTo
                && QStringView(*piece).mid(eq + 1 + e->NameFrom, e->ValueFrom - e->NameFrom) == QStringView(k.Pair).left(k.ValueAt)) {
                piece->insert(eq + 1 + e->ValueFrom, QStringView(k.Pair).mid(k.ValueAt));
                last = k.Nested;
            } else {
                // Its parameter is gone: to the query's end, as its own
                // address writes it.
                QString pair = k.Pair;
                int depth = 0;
                for (qsizetype at = k.ValueAt - 3; at >= 0 && !depth; --at) {
                    const REncodedSep m = EncodedSepAt(pair, at);
                    depth = m.IsEquals && at + m.Length == k.ValueAt ? m.Depth : 0;
                }
                for (int d = 0; d < depth; ++d)
                    pair = QUrl::fromPercentEncoding(pair.toUtf8());
                appended << pair;
            }
        }
    }
    for (const auto& [index, secret, inner, valueAt] : ReadKeptParams(Query)) {
        if (inner >= 0)
            continue;
        const qsizetype eq = secret.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = secret.left(eq + 1);
        // Where it was taken from; else the first empty parameter of that
        // name in any spelling of it ("api%5Fkey=", "API_KEY=").
        qsizetype at = index >= 0 && index < pieces.size() && !filled[index] && *pieces[index] == name ? index : -1;
        for (qsizetype i = 0; at < 0 && i < pieces.size(); ++i)
            if (!filled[i] && pieces[i]->size() > 1 && pieces[i]->indexOf(QLatin1Char('=')) == pieces[i]->size() - 1
                && SecretNameKey(pieces[i]->chopped(1)) == SecretNameKey(secret.left(eq)))
                at = i;
        if (at >= 0) {
            *pieces[at] = secret;
            filled[at] = true;
        } else {
            appended << secret;
        }
    }
    // A value whose parameter is gone goes to the query's end.
    for (const QString& secret : appended) {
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
        RewriteUrlParts(Url, password, params.QueryText(), params.Path.Join(), params.FragmentText(), user);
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
        const qsizetype eq = Pair.indexOf(QLatin1Char('='));
        lacks = lacks || (eq == Pair.size() - 1 && IsSecretPair(Pair));
        // Inside a percent-encoded address in a value ("%3Fapi_key%3D%26").
        if (!lacks && eq > 0 && !IsSecretPair(Pair))
            for (const REncodedPair& e : EncodedSecretPairs(QStringView(Pair).mid(eq + 1)))
                lacks = lacks || e.ValueFrom == e.ValueTo;
    });
    return lacks;
}
