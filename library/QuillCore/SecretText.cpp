#include "QuillCore/SecretText.h"

#include "Platform/UrlParts.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <numeric>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The words of a parameter's name that make it a secret, and the harmless
// ones that go with them in names written in one piece ("apikey",
// "jsessionid", "awsaccesskeyid").
const QStringList& SecretWords()
{
    static const QStringList words{
        QStringLiteral("token"),     QStringLiteral("key"),        QStringLiteral("secret"),
        QStringLiteral("pass"),      QStringLiteral("password"),   QStringLiteral("passwd"),
        QStringLiteral("passphrase"), QStringLiteral("pwd"),       QStringLiteral("pw"),
        QStringLiteral("session"),   QStringLiteral("sessid"),     QStringLiteral("sid"),
        QStringLiteral("signature"), QStringLiteral("sig"),        QStringLiteral("hmac"),
        QStringLiteral("auth"),      QStringLiteral("authorization"), QStringLiteral("code"),
        QStringLiteral("jwt"),       QStringLiteral("bearer"),     QStringLiteral("credential"),
        QStringLiteral("credentials"), QStringLiteral("assertion"), QStringLiteral("cookie"),
        QStringLiteral("otp"),       QStringLiteral("ticket")};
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
// ("token_type", "code_challenge_method"). Not "hint": "id_token_hint"
// holds the token.
bool IsDescriptorWord(QStringView Word)
{
    static const QStringList words{QStringLiteral("type"),   QStringLiteral("kind"),    QStringLiteral("format"),
                                   QStringLiteral("mode"),   QStringLiteral("method"),  QStringLiteral("length"),
                                   QStringLiteral("expires"), QStringLiteral("expiry")};
    return words.contains(Word);
}

// The words of both lists by their first letter ("a" to "z").
struct RWord {
    QString Text;
    bool Secret = false;
};

const std::array<QList<RWord>, 26>& WordsByLetter()
{
    static const std::array<QList<RWord>, 26> table = [] {
        std::array<QList<RWord>, 26> t;
        for (const QStringList* list : {&SecretWords(), &CompanionWords()})
            for (const QString& w : *list)
                t[size_t(w[0].unicode() - u'a')].append({w, list == &SecretWords()});
        return t;
    }();
    return table;
}

// True when Part (lower case) is made of known words, one of them a
// secret's, digits on its end aside: "key", "apikey", "jsessionid",
// "token1"; not "monkey", "keys", "side".
bool IsSecretPart(QStringView Part)
{
    while (!Part.isEmpty() && Part.back().isDigit())
        Part.chop(1);
    // Reach[i]: 0 the first i letters are no run of words, 1 they are, 2
    // they are and hold a secret's word.
    QVarLengthArray<char, 64> reach(Part.size() + 1, 0);
    reach[0] = 1;
    const std::array<QList<RWord>, 26>& words = WordsByLetter();
    for (qsizetype i = 0; i < Part.size(); ++i) {
        const char16_t c = Part[i].unicode();
        if (!reach[i] || c < u'a' || c > u'z')
            continue;
        const QStringView rest = Part.mid(i);
        for (const RWord& w : words[size_t(c - u'a')])
            if (rest.size() >= w.Text.size() && std::equal(w.Text.cbegin(), w.Text.cend(), rest.cbegin())) {
                char& to = reach[i + w.Text.size()];
                to = std::max<char>(to, w.Secret ? 2 : reach[i]);
            }
    }
    return reach.back() == 2;
}

// Calls Fn with each word of Name (not percent-decoded) in lower case, as
// SecretNameParts cuts them.
template <typename F> void ForEachNamePart(QStringView Name, F&& Fn)
{
    QVarLengthArray<QChar, 64> part;
    const auto cut = [&] {
        if (!part.isEmpty())
            Fn(QStringView(part.constData(), part.size()));
        part.clear();
    };
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const QChar c = Name[i];
        if (!c.isLetterOrNumber()) {
            cut();
            continue;
        }
        // camelCase ("apiKey") and an acronym before a word ("AWSAccess").
        if (c.isUpper() && i > 0
            && (Name[i - 1].isLower() || Name[i - 1].isDigit()
                || (Name[i - 1].isUpper() && i + 1 < Name.size() && Name[i + 1].isLower())))
            cut();
        part.append(c.unicode() < 0x80 ? QChar(QLatin1Char(char(std::tolower(c.unicode())))) : c.toLower());
    }
    cut();
}

bool HasSecretWords(QStringView Name)
{
    bool secret = false, descriptor = false;   // descriptor: of the last word, once a secret's is seen
    ForEachNamePart(Name, [&](QStringView Part) {
        secret = secret || IsSecretPart(Part);
        descriptor = secret && IsDescriptorWord(Part);
    });
    return secret && !descriptor;
}

// IsSecretQueryName without a copy of a name that holds no "%".
bool IsSecretName(QStringView Name)
{
    return Name.contains(u'%') ? HasSecretWords(QUrl::fromPercentEncoding(Name.toUtf8())) : HasSecretWords(Name);
}

} // namespace

QStringList SecretNameParts(const QString& Name)
{
    QStringList parts;
    ForEachNamePart(QUrl::fromPercentEncoding(Name.toUtf8()), [&parts](QStringView Part) { parts << Part.toString(); });
    return parts;
}

QString SecretNameKey(const QString& Name)
{
    return QUrl::fromPercentEncoding(Name.toUtf8()).toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool IsSecretQueryName(const QString& Name)
{
    return IsSecretName(Name);
}

namespace {

// Percent-encoded addresses inside a value are looked into this deep
// ("%3F", "%253F", "%25253F", "%2525253F").
constexpr int kMaxEncodedDepth = 4;

int HexValue(QChar C)
{
    const char16_t c = C.unicode();
    return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
}

// The character at I of a value: plain (depth 0, one long) or
// percent-encoded, either case of hexadecimal digits (depth 1 for "%3F",
// 2 for "%253F").
struct RCharAt {
    char16_t Char = 0;
    int Depth = 0;
    qsizetype Length = 1;
};

RCharAt CharAt(QStringView Text, qsizetype I)
{
    if (Text[I] != u'%')
        return {Text[I].unicode(), 0, 1};
    int depth = 1;
    qsizetype at = I + 1;
    while (depth < kMaxEncodedDepth && at + 3 < Text.size() && Text[at] == u'2' && Text[at + 1] == u'5'
           && HexValue(Text[at + 2]) >= 0 && HexValue(Text[at + 3]) >= 0) {
        ++depth;
        at += 2;
    }
    const int hi = at + 1 < Text.size() ? HexValue(Text[at]) : -1;
    const int lo = hi >= 0 ? HexValue(Text[at + 1]) : -1;
    if (lo < 0)
        return {u'%', 0, 1};
    return {char16_t(hi * 16 + lo), depth, at + 2 - I};
}

// The separator ("?", "&", ";", "#" or "=") percent-encoded at I: its
// depth (1 for "%3F", 2 for "%253F") and length; depth 0 for none.
struct REncodedSep {
    int Depth = 0;
    qsizetype Length = 0;
    bool IsEquals = false;
};

REncodedSep EncodedSepAt(QStringView Text, qsizetype I)
{
    const RCharAt c = CharAt(Text, I);
    if (c.Depth == 0 || (c.Char != u'?' && c.Char != u'&' && c.Char != u';' && c.Char != u'#' && c.Char != u'='))
        return {};
    return {c.Depth, c.Length, c.Char == u'='};
}

// A secret inside a parameter's value: a key-holding parameter of an
// address or a query percent-encoded in it, its name from NameFrom, its
// value [ValueFrom, ValueTo); or the user part of an address in it
// (IsUser), "user:" from NameFrom and the password from ValueFrom, or the
// user itself (NameFrom == ValueFrom) when it has no password.
struct REncodedPair {
    qsizetype NameFrom = 0, ValueFrom = 0, ValueTo = 0;
    bool IsUser = false;
    qsizetype AddressFrom = 0;   // of a user part: where its address's "://" starts
};

// The key-holding parameters of the percent-encoded addresses and queries
// in Value, a parameter's value ("https%3A%2F%2Fh%2Fd%3Fapi_key%3DK",
// "api_key%253DK"), with or without a value, left to right. A parameter
// starts at the value's start, after an encoded "?", "&", ";" or "#", and
// at the value of a harmless one; its name ends at the next encoded
// separator, an "=" of some depth; its value at an encoded "?", "&", ";"
// or "#" as deep or less, or an "=" less deep. A secret's value is not
// looked into. Linear in Value's length.
void EncodedSecretPairs(QStringView Value, QList<REncodedPair>& Pairs)
{
    if (!Value.contains(u'%'))
        return;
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
        if (!IsSecretName(name)) {
            i = next;
            continue;
        }
        qsizetype end = next;
        for (; end < n; ++end) {
            const REncodedSep e = EncodedSepAt(Value, end);
            if (e.Depth > 0 && (e.IsEquals ? e.Depth < sep.Depth : e.Depth <= sep.Depth))
                break;
        }
        Pairs.append({i, next, end});
        i = end;
    }
}

// The user parts of the addresses in Value, plain ("http://u:PW@h") or
// percent-encoded ("http%3A%2F%2Fu%3APW%40h"), with or without a secret,
// left to right: after "://", up to the first "@" of the address's own
// depth before its host ends (a "/", "?", "#", "&" or ";" as deep or
// less). Linear in Value's length.
void NestedUserParts(QStringView Value, QList<REncodedPair>& Parts)
{
    const qsizetype n = Value.size();
    for (qsizetype i = 0; i < n;) {
        const RCharAt c = CharAt(Value, i);
        qsizetype from = i + c.Length;
        if (c.Char != u':') {
            i = from;
            continue;
        }
        const RCharAt s1 = from < n ? CharAt(Value, from) : RCharAt{};
        const RCharAt s2 = from + s1.Length < n ? CharAt(Value, from + s1.Length) : RCharAt{};
        if (s1.Char != u'/' || s2.Char != u'/' || s1.Depth != c.Depth || s2.Depth != c.Depth) {
            i = from;
            continue;
        }
        from += s1.Length + s2.Length;
        qsizetype colon = -1, j = from;
        qsizetype last = -1;   // a ":" just before j: another address's "://" may start there
        bool found = false;
        while (j < n) {
            const RCharAt e = CharAt(Value, j);
            if (e.Depth <= c.Depth
                && (e.Char == u'/' || e.Char == u'?' || e.Char == u'#' || e.Char == u'&' || e.Char == u';'))
                break;
            if (e.Depth == c.Depth && e.Char == u'@') {
                Parts.append({from, colon < 0 ? from : colon, j, true, i});
                j += e.Length;
                found = true;
                break;
            }
            if (e.Depth == c.Depth && e.Char == u':' && colon < 0)
                colon = j + e.Length;
            last = e.Char == u':' ? j : -1;
            j += e.Length;
        }
        i = !found && last >= 0 ? last : j;
    }
}

// The secrets a harmless parameter's value may hold, with or without a
// value: the encoded parameters first, then the user parts that meet none
// of them, each run left to right (a kept place counts them so).
QList<REncodedPair> NestedSecrets(QStringView Value)
{
    QList<REncodedPair> out;
    if (std::none_of(Value.begin(), Value.end(), [](QChar c) { return c == u'%' || c == u':'; }))
        return out;
    EncodedSecretPairs(Value, out);
    QList<REncodedPair> users;
    NestedUserParts(Value, users);
    const qsizetype pairs = out.size();
    qsizetype p = 0;   // both runs ascend
    for (const REncodedPair& u : users) {
        while (p < pairs && out[p].ValueTo < u.NameFrom)
            ++p;
        if (p == pairs || out[p].NameFrom > u.ValueTo)
            out.append(u);
    }
    return out;
}

inline bool IsAsciiLetter(QChar C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

inline bool IsSchemeChar(QChar C)
{
    return IsAsciiLetter(C) || (C >= u'0' && C <= u'9') || C == u'+' || C == u'-' || C == u'.';
}

// libcurl's longest scheme.
constexpr qsizetype kMaxSchemeLength = 40;

// Where "scheme:" ends at the start of Url as libcurl reads an address
// whose scheme it may guess: a letter, scheme characters, a ":" and a "/"
// after it; 0 without ("host:8080/a" and "user:pw@host" have none).
qsizetype SchemeColonEnd(QStringView Url)
{
    if (Url.isEmpty() || !IsAsciiLetter(Url[0]))
        return 0;
    qsizetype i = 1;
    while (i < Url.size() && i < kMaxSchemeLength && IsSchemeChar(Url[i]))
        ++i;
    return i + 1 < Url.size() && Url[i] == u':' && Url[i + 1] == u'/' ? i + 1 : 0;
}

// Where the authority of Url starts as libcurl reads it: after "scheme:"
// and one to three "/" ("http:/h", "http:///h"); 0 without a scheme.
qsizetype SchemeEnd(QStringView Url)
{
    qsizetype i = SchemeColonEnd(Url);
    for (int k = 0; i > 0 && k < 3 && i < Url.size() && Url[i] == u'/'; ++k)
        ++i;
    return i;
}

// The schemes libcurl knows: written with one or three "/" ("http:/h"),
// only these start an address in a text.
bool IsCurlScheme(QStringView Scheme)
{
    static const QStringList schemes{
        QStringLiteral("dict"),   QStringLiteral("file"),   QStringLiteral("ftp"),    QStringLiteral("ftps"),
        QStringLiteral("gopher"), QStringLiteral("gophers"), QStringLiteral("http"),  QStringLiteral("https"),
        QStringLiteral("imap"),   QStringLiteral("imaps"),  QStringLiteral("ldap"),   QStringLiteral("ldaps"),
        QStringLiteral("mqtt"),   QStringLiteral("pop3"),   QStringLiteral("pop3s"),  QStringLiteral("rtmp"),
        QStringLiteral("rtmpe"),  QStringLiteral("rtmps"),  QStringLiteral("rtmpt"),  QStringLiteral("rtmpte"),
        QStringLiteral("rtmpts"), QStringLiteral("rtsp"),   QStringLiteral("scp"),    QStringLiteral("sftp"),
        QStringLiteral("smb"),    QStringLiteral("smbs"),   QStringLiteral("smtp"),   QStringLiteral("smtps"),
        QStringLiteral("telnet"), QStringLiteral("tftp"),   QStringLiteral("ws"),     QStringLiteral("wss")};
    return Scheme.size() <= 7 && schemes.contains(Scheme, Qt::CaseInsensitive);
}

// An address's parts as written, by their places in its text: the user
// part [AuthFrom, At) ("user:password", the password after Colon), the
// host and port up to PathFrom, the path, "?" and the query from QueryFrom,
// "#" and the fragment from FragmentFrom, up to End; -1 for a part it has
// not.
struct RUrlLayout {
    qsizetype AuthFrom = 0;
    qsizetype At = -1, Colon = -1;
    qsizetype PathFrom = 0, QueryFrom = -1, FragmentFrom = -1, End = 0;
    qsizetype PathEnd() const { return QueryFrom >= 0 ? QueryFrom - 1 : FragmentFrom >= 0 ? FragmentFrom - 1 : End; }
    qsizetype QueryEnd() const { return FragmentFrom >= 0 ? FragmentFrom - 1 : End; }
    qsizetype UserEnd() const { return Colon >= 0 ? Colon : At; }
};

// The layout of the address T[.., End) whose authority starts at
// AuthFrom, its user part ending at At (-1: none).
RUrlLayout LayoutOf(QStringView T, qsizetype AuthFrom, qsizetype At, qsizetype End)
{
    RUrlLayout l;
    l.AuthFrom = AuthFrom;
    l.At = At;
    l.End = End;
    if (At >= 0) {
        const qsizetype colon = T.mid(AuthFrom, At - AuthFrom).indexOf(u':');
        l.Colon = colon < 0 ? -1 : AuthFrom + colon;
    }
    qsizetype i = At >= 0 ? At + 1 : AuthFrom;
    while (i < End && T[i] != u'/' && T[i] != u'?' && T[i] != u'#')
        ++i;
    l.PathFrom = i;
    while (i < End && T[i] != u'?' && T[i] != u'#')
        ++i;
    if (i < End && T[i] == u'?') {
        l.QueryFrom = ++i;
        while (i < End && T[i] != u'#')
            ++i;
    }
    if (i < End)
        l.FragmentFrom = i + 1;
    return l;
}

// Url as a request reads it: the user part ends at the first "@" before
// the host's end (a "/", "?" or "#").
RUrlLayout RequestLayout(QStringView Url)
{
    const qsizetype from = SchemeEnd(Url);
    qsizetype at = -1;
    for (qsizetype i = from; i < Url.size() && at < 0 && Url[i] != u'/' && Url[i] != u'?' && Url[i] != u'#'; ++i)
        if (Url[i] == u'@')
            at = i;
    return LayoutOf(Url, from, at, Url.size());
}

// A parameter T[From, To) as read: where its value starts (-1: no "="
// after a name), whether its name holds a key, and where the secrets
// nested in it are looked for (Nested): a harmless value, or the whole of
// a piece without a name ("?http://u:PW@o/", "#http%3A%2F%2Fu%3APW%40o");
// -1 for a key's value, taken whole.
struct RParam {
    qsizetype Value = -1;
    bool Secret = false;
    qsizetype Nested = -1;
};

RParam ReadParam(QStringView T, qsizetype From, qsizetype To)
{
    const qsizetype eq = T.mid(From, To - From).indexOf(u'=');
    if (eq <= 0)
        return {-1, false, From};
    const bool secret = IsSecretName(T.mid(From, eq));
    return {From + eq + 1, secret, secret ? -1 : From + eq + 1};
}

// The pieces of an address's path, query and fragment, in their order:
// the path's cut at "/" and ";" (a parameter after ";": ";jsessionid=..."),
// the query's and the fragment's at "&", ";" and "?" (each a parameter;
// "?" stands before those of an address in a value:
// "?url=https://h/data?api_key=K", though not in the value of a key of
// the query, "?token=a?b"; a fragment's route: "#/cb?access_token=T").
// Fn(part, from, to, is a parameter).
enum class TUrlPart { Path, Query, Fragment };

template <typename F> void ForEachPiece(QStringView T, const RUrlLayout& L, F&& Fn)
{
    const auto cut = [&](TUrlPart Part, qsizetype From, qsizetype To) {
        const bool path = Part == TUrlPart::Path;
        bool param = !path;
        qsizetype from = From;
        qsizetype eq = -1;   // the piece's first "="
        int secret = -1;     // its name holds a key (-1: not judged yet)
        for (qsizetype i = From; i <= To; ++i) {
            if (i < To && T[i] == u'=' && eq < 0)
                eq = i;
            if (i < To && T[i] == u'?' && Part == TUrlPart::Query && eq > from) {
                if (secret < 0)
                    secret = IsSecretName(T.mid(from, eq - from)) ? 1 : 0;
                if (secret)
                    continue;
            }
            if (i == To || T[i] == u';' || (path ? T[i] == u'/' : T[i] == u'&' || T[i] == u'?')) {
                Fn(Part, from, i, param);
                if (i < To)
                    param = Part != TUrlPart::Path || T[i] == u';';
                from = i + 1;
                eq = -1;
                secret = -1;
            }
        }
    };
    cut(TUrlPart::Path, L.PathFrom, L.PathEnd());
    if (L.QueryFrom >= 0)
        cut(TUrlPart::Query, L.QueryFrom, L.QueryEnd());
    if (L.FragmentFrom >= 0)
        cut(TUrlPart::Fragment, L.FragmentFrom, L.End);
}

// A set of ASCII characters, tested in one step.
class TAsciiSet {
public:
    constexpr explicit TAsciiSet(const char* Chars)
    {
        for (; *Chars; ++Chars)
            FBits[static_cast<unsigned char>(*Chars) >> 6] |= uint64_t(1) << (static_cast<unsigned char>(*Chars) & 63);
    }
    constexpr bool Has(QChar C) const
    {
        const char16_t c = C.unicode();
        return c < 128 && ((FBits[c >> 6] >> (c & 63)) & 1);
    }

private:
    uint64_t FBits[2] = {0, 0};
};

// A blank or a control: the end of a word, and of an address in a text.
inline bool IsBlank(QChar C)
{
    const char16_t c = C.unicode();
    return c <= u' ' || c == 0x7F || (c > 0x7F && C.isSpace());
}

// The character that closes an address opened by Before: a double quote
// by a double quote, an angle bracket by "<"; 0 for none (a quote or a
// bracket is part of an address that no such character opens).
inline char16_t CloserOf(QStringView Text, qsizetype Start)
{
    const char16_t c = Start > 0 ? Text[Start - 1].unicode() : 0;
    return c == u'"' ? u'"' : c == u'<' ? u'>' : 0;
}

// True when the character before "www." lets a scheme-less address start
// there (not inside a word, a path or a host).
bool MayStartAddress(QChar Before)
{
    static constexpr TAsciiSet inWord("._~%/\\@:+-");
    return !Before.isLetterOrNumber() && !inWord.Has(Before);
}

// The user parts of the addresses nested in the host and the path of the
// address L lays out in Text ("/web/2020/http://u:PW@o/"), as
// NestedUserParts finds them from the host on (an address's "://" may
// start in the host: "http://u:p@x:http://v:PW@y/").
QList<REncodedPair> PathUserParts(QStringView Text, const RUrlLayout& L, qsizetype& From)
{
    From = L.At >= 0 ? L.At + 1 : L.AuthFrom;
    QList<REncodedPair> parts;
    NestedUserParts(Text.mid(From, L.PathEnd() - From), parts);
    return parts;
}

// The secrets of the address Text[.., L.End): the user part's, the values
// of its key-holding parameters and what the values of the others and the
// pieces without a name hold (the split's reading), and the user parts of
// addresses in its host and path.
template <typename F> void ForEachSecret(QStringView Text, const RUrlLayout& L, F&& Hide)
{
    if (L.At >= 0)
        Hide(L.Colon >= 0 ? L.Colon + 1 : L.AuthFrom, L.At);
    ForEachPiece(Text, L, [&](TUrlPart, qsizetype From, qsizetype To, bool IsParam) {
        if (!IsParam)
            return;
        const RParam p = ReadParam(Text, From, To);
        if (p.Secret)
            Hide(p.Value, To);
        else
            for (const REncodedPair& e : NestedSecrets(Text.mid(p.Nested, To - p.Nested)))
                Hide(p.Nested + e.ValueFrom, p.Nested + e.ValueTo);
    });
    qsizetype host = 0;
    for (const REncodedPair& e : PathUserParts(Text, L, host))
        Hide(host + e.ValueFrom, host + e.ValueTo);
}

// True when the "@" at At ends a mail address: nothing after the host
// but the word's end ("x@y.example"), no port, path, query or fragment.
// (What comes before the "@" is no matter: it is what the mask hides.)
bool IsMailAt(QStringView Text, qsizetype At)
{
    for (qsizetype i = At + 1; i < Text.size() && !IsBlank(Text[i]); ++i)
        if (Text[i] == u':' || Text[i] == u'/' || Text[i] == u'?' || Text[i] == u'#')
            return false;
    return true;
}

// The address starting at Start in Text (its scheme, "www." or its host),
// its authority at AuthFrom: its end, its secrets' places added to Hidden.
// Its user part ends at At (-1: none), or (FindUser) at the first "@" of
// the line before a line break, the next address or the character that
// closes it (CloserOf), when it is user information (IsUserInfo: a
// password may hold "/", "?", "#" or a blank, though a blank not before a
// mail address's "@"); the address ends at the
// next blank or control after it, or at its closer. Twice: read both with
// and without its user part (the hidden places of each may join across
// the other's separators: "u:?@h/a;sid=J?q=1"), or its user part sought
// across a blank or up to a "://" that may be hidden: the masked text is
// read again.
using THidden = QVarLengthArray<QPair<qsizetype, qsizetype>, 16>;

qsizetype ReadAddress(QStringView Text, qsizetype Start, qsizetype AuthFrom, qsizetype At, bool FindUser,
                      THidden& Hidden, bool& Twice)
{
    const qsizetype n = Text.size();
    const char16_t closer = CloserOf(Text, Start);
    const auto ends = [closer](QChar C) { return IsBlank(C) || (closer && C == closer); };
    qsizetype at = At;
    if (FindUser) {
        qsizetype u = AuthFrom;
        bool blank = false;
        while (u < n && Text[u] != u'@' && Text[u] != u'\n' && Text[u] != u'\r' && (!closer || Text[u] != closer)
               && Text.mid(u, 3) != u"://") {
            blank = blank || IsBlank(Text[u]);
            ++u;
        }
        if (u < n && Text[u] == u'@' && IsUserInfo(Text.mid(AuthFrom, u - AuthFrom)) && (!blank || !IsMailAt(Text, u)))
            at = u;
        // A "://" or a blank the scan met may be in what is hidden.
        Twice = Twice || blank || (u < n && Text[u] == u':');
    }
    qsizetype end = at >= 0 ? at + 1 : AuthFrom;
    while (end < n && !ends(Text[end]))
        ++end;
    const auto hide = [&](qsizetype From, qsizetype To) {
        const QStringView value = Text.mid(From, To - From);
        // No value, or one masked already.
        if (!value.isEmpty() && value.count(u'*') != value.size())
            Hidden.append({From, To});
    };
    ForEachSecret(Text, LayoutOf(Text, AuthFrom, at, end), hide);
    // A user part holding "/", "?" or "#" may be none to a request
    // ("h:/a?b=1@c" is a host with an empty port): that reading's secrets
    // are hidden too.
    qsizetype host = AuthFrom;
    while (host < at && Text[host] != u'/' && Text[host] != u'?' && Text[host] != u'#')
        ++host;
    if (host < at) {
        qsizetype strictEnd = AuthFrom;
        while (strictEnd < end && !ends(Text[strictEnd]))
            ++strictEnd;
        ForEachSecret(Text, LayoutOf(Text, AuthFrom, -1, strictEnd), hide);
        Twice = true;
    }
    return end;
}

// A character libcurl takes in a host name (a "%" too: it decodes one),
// or "*" (a masked text reads as the text did: "http%3A%2F%2Fu%3A*****%40h").
inline bool IsHostChar(QChar C)
{
    const char16_t c = C.unicode();
    static constexpr TAsciiSet notInHost("/:#?!@{}[]\\$'\"^`<>=;,+&()");
    return c > u' ' && c != 0x7F && !notInHost.Has(C);
}

// Where an address without a scheme may start in a word: at its start and
// after a quote, a bracket, "," or "=" ("(192.0.2.2:7860/...", "url=h/...").
inline bool MayStartBare(QStringView Text, qsizetype I)
{
    static constexpr TAsciiSet openers("\"'([{<,=");
    return I == 0 || IsBlank(Text[I - 1]) || openers.Has(Text[I - 1]);
}

// Reads the addresses without a scheme of a text, as libcurl reads them
// with a guessed scheme, where the text shows a host: "user:pw@host...",
// "host:port...", or a host with a dot (or "localhost" or "[...]") before
// a path, a query or a fragment ("h.example/feed?token=T"); not a mail
// address ("user@h.example", "mailto:..."), nor a word without a host
// ("a/b;sid=1", "name=value"). Starts come in ascending order; a start
// inside what an earlier one read in vain is not read again (the same
// user part and host), so a text costs linear time.
class TBareReader {
public:
    explicit TBareReader(QStringView Text)
        : FText(Text)
    {
    }
    // The end of the user part (-1: none) of the address starting at
    // Start, or -2 when none starts there.
    qsizetype UserEnd(qsizetype Start)
    {
        if (Start < FSkip)
            return -2;
        const QStringView t = FText;
        const qsizetype n = t.size();
        const char16_t closer = CloserOf(t, Start);
        // The authority's end and its first "@", kept for the starts inside it.
        if (Start >= FAuthEnd || closer != FCloser) {
            FCloser = closer;
            FAuthEnd = Start;
            while (FAuthEnd < n && t[FAuthEnd] != u'/' && t[FAuthEnd] != u'?' && t[FAuthEnd] != u'#'
                   && !IsBlank(t[FAuthEnd]) && t[FAuthEnd] != closer)
                ++FAuthEnd;
            FAt = -1;
        }
        if (FAt < Start) {
            FAt = Start;
            while (FAt < FAuthEnd && t[FAt] != u'@')
                ++FAt;
        }
        const qsizetype authEnd = FAuthEnd;
        const qsizetype at = FAt < authEnd ? FAt : -1;
        // The host: "[...]" or a name, then a port of digits.
        qsizetype i = at >= 0 ? at + 1 : Start;
        const qsizetype hostFrom = i;
        bool dotted = false;
        if (i < authEnd && t[i] == u'[') {
            while (i < authEnd && t[i] != u']')
                ++i;
            dotted = i < authEnd;
            i += dotted ? 1 : 0;
        } else {
            for (; i < authEnd && IsHostChar(t[i]); ++i)
                dotted = dotted || t[i] == u'.';
            dotted = dotted || t.mid(hostFrom, i - hostFrom).compare(u"localhost", Qt::CaseInsensitive) == 0;
        }
        const qsizetype hostEnd = i;
        bool port = false;
        if (i < authEnd && t[i] == u':') {
            const qsizetype digits = ++i;
            while (i < authEnd && t[i] >= u'0' && t[i] <= u'9')
                ++i;
            port = i > digits && i - digits <= 5;
        }
        const qsizetype colon = at >= 0 ? t.mid(Start, at - Start).indexOf(u':') : -1;
        const bool password = colon >= 0 && t.mid(Start, colon).compare(u"mailto", Qt::CaseInsensitive) != 0;
        const bool more = authEnd < n && (t[authEnd] == u'/' || t[authEnd] == u'?' || t[authEnd] == u'#');
        const bool read = i == authEnd && hostEnd > hostFrom && (hostEnd == i || port);
        if (read && (password || port || (dotted && more)))
            return at;
        FSkip = read ? authEnd : std::max(i, hostFrom) + 1;
        return -2;
    }

private:
    QStringView FText;
    qsizetype FSkip = 0;
    qsizetype FAuthEnd = -1, FAt = -1;
    char16_t FCloser = 0;
};

// The next character at or after From that an address holding a secret
// holds: ":", "@", "=" or "%" (a scheme, a user part, a parameter's value,
// a nested address); a word without one holds none. Eight characters at a
// time.
qsizetype NextMaybeSecret(QStringView Text, qsizetype From)
{
    const char16_t* p = Text.utf16();
    const qsizetype n = Text.size();
    qsizetype i = From;
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi16(':'), at = _mm_set1_epi16('@'), eq = _mm_set1_epi16('='),
                  percent = _mm_set1_epi16('%');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, colon), _mm_cmpeq_epi16(v, at)),
                                       _mm_or_si128(_mm_cmpeq_epi16(v, eq), _mm_cmpeq_epi16(v, percent)));
        if (const int bits = _mm_movemask_epi8(m))
            return i + std::countr_zero(unsigned(bits)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == u':' || p[i] == u'@' || p[i] == u'=' || p[i] == u'%')
            return i;
    return n;
}

// Reads the addresses of the word starting at From: "scheme://..." (any
// scheme), "scheme:/..." and "scheme:///..." (libcurl's), "www...." and
// those without a scheme (TBareReader). Returns where the word, or the
// last address read, ends.
qsizetype ReadWord(QStringView t, qsizetype From, TBareReader& Bare, THidden& Hidden, bool& Twice)
{
    const qsizetype n = t.size();
    qsizetype letter = -1;   // the first letter of the run of a scheme's characters before i
    qsizetype i = From;
    while (i < n && !IsBlank(t[i])) {
        const QChar c = t[i];
        if (c == u':' && letter >= 0 && i + 1 < n && t[i + 1] == u'/') {
            qsizetype slashes = 1;
            while (slashes < 4 && i + 1 + slashes < n && t[i + 1 + slashes] == u'/')
                ++slashes;
            qsizetype auth = -1;
            if ((slashes == 1 || slashes == 3) && IsCurlScheme(t.mid(letter, i - letter)))
                auth = i + 1 + slashes;
            else if (slashes >= 2)
                auth = i + 3;
            if (auth >= 0) {
                i = ReadAddress(t, letter, auth, -1, true, Hidden, Twice);
                letter = -1;
                continue;
            }
        }
        if ((c == u'w' || c == u'W') && (i == 0 || MayStartAddress(t[i - 1]))
            && t.mid(i, 4).compare(u"www.", Qt::CaseInsensitive) == 0) {
            i = ReadAddress(t, i, i, -1, false, Hidden, Twice);
            letter = -1;
            continue;
        }
        if (MayStartBare(t, i)) {
            if (const qsizetype at = Bare.UserEnd(i); at > -2) {
                // Where it starts and ends may lie in what another hides.
                Twice = true;
                i = ReadAddress(t, i, i, at, false, Hidden, Twice);
                letter = -1;
                continue;
            }
        }
        letter = IsAsciiLetter(c) ? (letter < 0 ? i : letter) : IsSchemeChar(c) ? letter : -1;
        ++i;
    }
    return i;
}

} // namespace

namespace {

// The text masked once; Twice when an address was read two ways.
QString MaskOnce(const QString& Text, bool& Twice)
{
    // The addresses of the text, each read as an address; what is not in
    // one stays as it is. Only the words holding a character a secret needs
    // are read.
    const QStringView t(Text);
    const qsizetype n = t.size();
    THidden hidden;
    TBareReader bare(t);
    qsizetype done = 0;   // read up to here
    for (qsizetype i = 0; i < n;) {
        const qsizetype c = NextMaybeSecret(t, i);
        if (c >= n)
            break;
        // A ":" matters before a "/" only ("http://", "http:/"): a word
        // without "@", "=" or "%" holds no user part, no value and no
        // encoded address ("Error:", "12:30", "host:8080/a").
        if (t[c] == u':' && (c + 1 == n || t[c + 1] != u'/')) {
            i = c + 1;
            continue;
        }
        qsizetype word = c;
        while (word > done && !IsBlank(t[word - 1]))
            --word;
        done = i = std::max(ReadWord(t, word, bare, hidden, Twice), c + 1);
    }
    if (hidden.isEmpty())
        return Text;
    std::sort(hidden.begin(), hidden.end());
    QString masked;
    masked.reserve(n);
    qsizetype from = 0;
    for (qsizetype i = 0; i < hidden.size();) {
        // Overlapping places (a nested address read twice) are hidden once.
        const qsizetype start = hidden[i].first;
        qsizetype end = hidden[i].second;
        for (++i; i < hidden.size() && hidden[i].first < end; ++i)
            end = std::max(end, hidden[i].second);
        masked += t.mid(from, start - from);
        masked += QStringLiteral("*****");
        from = end;
    }
    masked += t.mid(from);
    return masked;
}

} // namespace

QString MaskUrlPasswords(const QString& Text)
{
    // Each pass hides more; one without doubt is the last.
    QString out = Text;
    for (int pass = 0; pass < 8; ++pass) {
        bool twice = false;
        QString next = MaskOnce(out, twice);
        if (!twice || next == out)
            return next;
        out = std::move(next);
    }
    return out;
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

// A part of an address cut into its pieces (ForEachPiece).
struct TPieces {
    QStringList Text;
    QString Seps;        // Seps[i] stands before Text[i + 1]
    QList<bool> Param;   // Text[i] is a parameter ("name=value" or not)
    QString Join() const
    {
        QString out = Text.value(0);
        for (qsizetype i = 1; i < Text.size(); ++i)
            out += Seps[i - 1] + Text[i];
        return out;
    }
};

// An address's text cut at its parameters, as written: the text before
// its path (scheme, user part, host and port), the path's pieces, the
// query's and the fragment's (ForEachPiece).
struct TParams {
    QString Before;
    TPieces Path, Query, Fragment;
    bool HasQuery = false, HasFragment = false;

    TParams(const QString& Url, const RUrlLayout& L)
        : Before(Url.left(L.PathFrom)), HasQuery(L.QueryFrom >= 0), HasFragment(L.FragmentFrom >= 0)
    {
        ForEachPiece(Url, L, [&](TUrlPart Part, qsizetype From, qsizetype To, bool IsParam) {
            TPieces& p = Part == TUrlPart::Path ? Path : Part == TUrlPart::Query ? Query : Fragment;
            if (!p.Text.isEmpty())
                p.Seps += Url[From - 1];
            p.Text << Url.mid(From, To - From);
            p.Param << IsParam;
        });
    }
    template <typename F> void ForEach(F&& Fn)
    {
        for (TPieces* p : {&Path, &Query, &Fragment})
            for (qsizetype i = 0; i < p->Text.size(); ++i)
                if (p->Param[i])
                    Fn(p->Text[i]);
    }
    // The address put together again.
    QString Join() const
    {
        QString out = Before + Path.Join();
        if (HasQuery)
            out += QLatin1Char('?') + Query.Join();
        if (HasFragment)
            out += QLatin1Char('#') + Fragment.Join();
        return out;
    }
};

bool IsSecretPair(const QString& Pair)
{
    return ReadParam(Pair, 0, Pair.size()).Secret;
}

// True when libcurl reads Url with the user part, the query and the
// fragment where L has them: its secrets are what a request sends.
bool ReadsAsLaidOut(const QString& Url, const RUrlLayout& L)
{
    const std::optional<RUrlParts> p = ReadUrlParts(Url);
    if (!p)
        return false;
    const auto same = [&Url](const std::optional<QString>& Part, qsizetype From, qsizetype To) {
        return Part ? From >= 0 && QStringView(Url).mid(From, To - From) == *Part : From < 0 || From == To;
    };
    return p->User.has_value() == (L.At >= 0) && (L.At < 0 || same(p->User, L.AuthFrom, L.UserEnd()))
           && (L.At < 0 || same(p->Password, L.Colon < 0 ? -1 : L.Colon + 1, L.At))
           && same(p->Query, L.QueryFrom, L.QueryEnd()) && same(p->Fragment, L.FragmentFrom, L.End);
}

// The parameters' values as kept: [[index, "name=value"], ...], the index
// counting the address's parameters (TParams::ForEach) from 0. One found
// inside a parameter's value (NestedSecrets) is kept as
// [index, "api_key%3DK", n, at]: the n-th of NestedSecrets of that value,
// its value from "at" on ("u:PW", 2 for a nested address's password). The
// user part of an address in the path is kept as ["path", n, "u:PW", at]:
// the n-th of PathUserParts. An earlier version kept "name=value&..." (cut
// at "&", put into the first empty parameter of the name).
struct RKeptParam {
    int Index = -1;
    QString Pair;
    int Nested = -1;   // none: the parameter itself
    int ValueAt = 0;
    bool InPath = false;
};

const QString kInPath = QStringLiteral("path");

QString KeptParams(const QList<RKeptParam>& Params)
{
    QJsonArray list;
    for (const RKeptParam& p : Params)
        list.append(p.InPath         ? QJsonArray{kInPath, p.Nested, p.Pair, p.ValueAt}
                    : p.Nested < 0 ? QJsonArray{p.Index, p.Pair}
                                   : QJsonArray{p.Index, p.Pair, p.Nested, p.ValueAt});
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
                         && e[3].toInt(-1) >= 0 && e[3].toInt(-1) <= e[1].toString().size())
                    out.append({e[0].toInt(-1), e[1].toString(), e[2].toInt(-1), e[3].toInt(-1)});
                else if (e.size() == 4 && e[0] == kInPath && e[1].isDouble() && e[2].isString() && e[3].isDouble()
                         && e[1].toInt(-1) >= 0 && e[3].toInt(-1) >= 0 && e[3].toInt(-1) <= e[2].toString().size())
                    out.append({-1, e[2].toString(), e[1].toInt(-1), e[3].toInt(-1), true});
            }
            return out;
        }
    }
    for (const QString& pair : Query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        out.append({-1, pair});
    return out;
}

// The user part's secret: its password, or the user itself when it has
// none (a token: "https://ghp_x@host/"). The address keeps "user:@" or
// "@" in its place.
enum class TUserSecret { None, Password, User };

TUserSecret UserSecretOf(const RUrlLayout& L)
{
    if (L.At < 0)
        return TUserSecret::None;
    if (L.Colon >= 0)
        return L.Colon + 1 < L.At ? TUserSecret::Password : TUserSecret::None;
    return L.AuthFrom < L.At ? TUserSecret::User : TUserSecret::None;
}

} // namespace

bool UrlHasUser(const QString& Url)
{
    return RequestLayout(Url).At >= 0 && ReadUrlParts(Url).value_or(RUrlParts()).User.has_value();
}

bool UrlLacksUserSecret(const QString& Url)
{
    const RUrlLayout l = RequestLayout(Url);
    return l.At >= 0 && UserSecretOf(l) != TUserSecret::Password && ReadsAsLaidOut(Url, l);
}

RUrlSecrets SplitUrlSecrets(const QString& Url)
{
    RUrlSecrets out{Url, {}, {}};
    const RUrlLayout l = RequestLayout(Url);
    const TUserSecret user = UserSecretOf(l);
    QList<RKeptParam> secrets;
    QList<QPair<qsizetype, qsizetype>> taken;   // ascending
    if (user != TUserSecret::None)
        taken.append({user == TUserSecret::Password ? l.Colon + 1 : l.AuthFrom, l.At});
    int index = 0;
    ForEachPiece(Url, l, [&](TUrlPart, qsizetype From, qsizetype To, bool IsParam) {
        if (!IsParam)
            return;
        const RParam p = ReadParam(Url, From, To);
        if (p.Secret && p.Value < To) {
            secrets.append({index, Url.mid(From, To - From)});
            taken.append({p.Value, To});
        } else if (p.Nested >= 0) {
            // Inside an address or a query in the value (or the piece),
            // its encoding kept: "url=https%3A...%3Fapi_key%3D%26x%3D1",
            // "http://u:@h".
            const qsizetype v = p.Nested;
            const QList<REncodedPair> nested = NestedSecrets(QStringView(Url).mid(v, To - v));
            QList<int> order(nested.size());
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](int a, int b) { return nested[a].ValueFrom < nested[b].ValueFrom; });
            for (const int n : order) {
                const REncodedPair& e = nested[n];
                if (e.ValueTo == e.ValueFrom)
                    continue;
                secrets.append({index, Url.mid(v + e.NameFrom, e.ValueTo - e.NameFrom), n, int(e.ValueFrom - e.NameFrom)});
                taken.append({v + e.ValueFrom, v + e.ValueTo});
            }
        }
        ++index;
    });
    // The user parts of addresses in the path ("/web/2020/http://u:PW@o/"),
    // but for those a parameter's value holds (taken above).
    struct RInPath {
        qsizetype Name, From, To;
    };
    QList<RInPath> inPath;
    {
        qsizetype host = 0;
        const QList<REncodedPair> parts = PathUserParts(Url, l, host);
        qsizetype p = 0;   // both runs ascend
        for (const REncodedPair& e : parts) {
            const qsizetype from = host + e.ValueFrom, to = host + e.ValueTo;
            // Its address from its "://" on: what else is taken keeps it whole.
            while (p < taken.size() && taken[p].second <= host + e.AddressFrom)
                ++p;
            if (from < to && (p == taken.size() || taken[p].first >= to))
                inPath.append({host + e.NameFrom, from, to});
        }
    }
    // Only what a request reads is taken: libcurl finds the parts where the
    // text has them.
    if ((taken.isEmpty() && inPath.isEmpty()) || !ReadsAsLaidOut(Url, l))
        return out;
    // The kept address; each password of the path is found again in it at
    // its place (what is taken around it may break its "://"), else it
    // stays where it is.
    QList<int> inKept;
    for (;;) {
        QList<QPair<qsizetype, qsizetype>> all = taken;
        for (const RInPath& e : inPath)
            all.append({e.From, e.To});
        std::sort(all.begin(), all.end());
        out.Url.clear();
        out.Url.reserve(Url.size());
        qsizetype from = 0;
        for (const auto& [start, end] : all) {
            out.Url += QStringView(Url).mid(from, start - from);
            from = end;
        }
        out.Url += QStringView(Url).mid(from);
        if (inPath.isEmpty())
            break;
        qsizetype host = 0;
        const QList<REncodedPair> again = PathUserParts(out.Url, RequestLayout(out.Url), host);
        inKept.clear();
        QList<RInPath> found;
        qsizetype removed = 0, r = 0, q = 0;   // taken before, its run's place, again's
        for (const RInPath& e : inPath) {
            while (r < all.size() && all[r].second <= e.From)
                removed += all[r].second - all[r].first, ++r;
            const qsizetype at = e.From - removed;
            while (q < again.size() && host + again[q].ValueFrom < at)
                ++q;
            if (q < again.size() && host + again[q].ValueFrom == at && again[q].ValueTo == again[q].ValueFrom
                && QStringView(out.Url).mid(host + again[q].NameFrom, again[q].ValueFrom - again[q].NameFrom)
                       == QStringView(Url).mid(e.Name, e.From - e.Name)) {
                found.append(e);
                inKept.append(int(q));
            }
        }
        if (found.size() == inPath.size())
            break;
        inPath = found;
    }
    for (qsizetype i = 0; i < inPath.size(); ++i)
        secrets.append({-1, Url.mid(inPath[i].Name, inPath[i].To - inPath[i].Name), inKept[i],
                        int(inPath[i].From - inPath[i].Name), true});
    if (user != TUserSecret::None) {
        const qsizetype from = user == TUserSecret::Password ? l.Colon + 1 : l.AuthFrom;
        out.Password = Url.mid(from, l.At - from);
    }
    out.Query = secrets.isEmpty() ? QString() : KeptParams(secrets);
    return out;
}

QString JoinUrlSecrets(const QString& Url, const QString& Password, const QString& Query)
{
    if (Password.isEmpty() && Query.isEmpty())
        return Url;
    const QList<RKeptParam> kept = ReadKeptParams(Query);
    // The passwords of addresses in the path first, each into its place
    // (its user as written before it); the parameters are read after.
    QString url = Url;
    if (std::any_of(kept.begin(), kept.end(), [](const RKeptParam& k) { return k.InPath; })) {
        qsizetype host = 0;
        const QList<REncodedPair> found = PathUserParts(Url, RequestLayout(Url), host);
        QList<bool> used(found.size(), false);
        QList<QPair<qsizetype, QStringView>> inserts;   // where, what
        for (const RKeptParam& k : kept) {
            const REncodedPair* e = k.InPath && k.Nested < found.size() && !used[k.Nested] ? &found[k.Nested] : nullptr;
            if (e && e->ValueFrom == e->ValueTo
                && QStringView(Url).mid(host + e->NameFrom, e->ValueFrom - e->NameFrom) == QStringView(k.Pair).left(k.ValueAt)) {
                used[k.Nested] = true;
                inserts.append({host + e->ValueFrom, QStringView(k.Pair).mid(k.ValueAt)});
            }
        }
        std::sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        url.clear();
        qsizetype from = 0;
        for (const auto& [at, value] : inserts) {
            url += QStringView(Url).mid(from, at - from);
            url += value;
            from = at;
        }
        url += QStringView(Url).mid(from);
    }
    const RUrlLayout l = RequestLayout(url);
    if (!ReadsAsLaidOut(url, l))
        return Url;
    TParams params(url, l);
    // "@host": the user goes back; "user:@host" or "user@host" (an earlier
    // version's): the password.
    if (l.At >= 0 && !Password.isEmpty()) {
        if (l.Colon < 0 && l.At == l.AuthFrom)
            params.Before.insert(l.At, Password);
        else if (l.Colon < 0)
            params.Before.insert(l.At, QLatin1Char(':') + Password);
        else if (l.Colon + 1 == l.At)
            params.Before.insert(l.At, Password);
    }
    QList<QString*> pieces;
    params.ForEach([&pieces](QString& Pair) { pieces.append(&Pair); });
    QList<bool> filled(pieces.size(), false);
    QStringList appended;
    // Secrets inside a value go back into it, right ones first; the
    // place each was taken from is checked.
    QMap<int, QList<RKeptParam>> nested;
    for (const RKeptParam& k : kept)
        if (k.Nested >= 0 && !k.InPath)
            nested[k.Index].append(k);
    for (auto it = nested.begin(); it != nested.end(); ++it) {
        QString* piece = it.key() >= 0 && it.key() < pieces.size() ? pieces[it.key()] : nullptr;
        const RParam p = piece ? ReadParam(*piece, 0, piece->size()) : RParam();
        const qsizetype v = p.Nested;
        const QList<REncodedPair> found = v >= 0 ? NestedSecrets(QStringView(*piece).mid(v)) : QList<REncodedPair>();
        QList<bool> used(found.size(), false);
        QList<QPair<qsizetype, QStringView>> inserts;   // where, what
        for (const RKeptParam& k : it.value()) {
            const REncodedPair* e = k.Nested < found.size() && !used[k.Nested] ? &found[k.Nested] : nullptr;
            if (e && e->ValueFrom == e->ValueTo
                && QStringView(*piece).mid(v + e->NameFrom, e->ValueFrom - e->NameFrom) == QStringView(k.Pair).left(k.ValueAt)) {
                used[k.Nested] = true;
                inserts.append({v + e->ValueFrom, QStringView(k.Pair).mid(k.ValueAt)});
                continue;
            }
            // Its place is gone: a parameter goes to the query's end, as its
            // own address writes it; a user part's secret has no place.
            QString pair = k.Pair;
            int depth = 0;
            for (qsizetype at = k.ValueAt - 3; at >= 0 && !depth; --at) {
                const REncodedSep m = EncodedSepAt(pair, at);
                depth = m.IsEquals && at + m.Length == k.ValueAt ? m.Depth : 0;
            }
            for (int d = 0; d < depth; ++d)
                pair = QUrl::fromPercentEncoding(pair.toUtf8());
            if (depth > 0)
                appended << pair;
        }
        if (inserts.isEmpty())
            continue;
        // The value built once, its places in order.
        std::sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        qsizetype size = piece->size();
        for (const auto& insert : inserts)
            size += insert.second.size();
        QString rebuilt;
        rebuilt.reserve(size);
        qsizetype from = 0;
        for (const auto& [at, value] : inserts) {
            rebuilt += QStringView(*piece).mid(from, at - from);
            rebuilt += value;
            from = at;
        }
        rebuilt += QStringView(*piece).mid(from);
        *piece = rebuilt;
    }
    // The empty parameters by their name's key, in order, made once: the
    // first one not yet filled takes a value that lost its place.
    QHash<QString, std::pair<size_t, std::vector<qsizetype>>> empties;
    bool emptiesRead = false;
    for (const auto& [index, secret, inner, valueAt, inPath] : kept) {
        if (inner >= 0 || inPath)
            continue;
        const qsizetype eq = secret.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = secret.left(eq + 1);
        // Where it was taken from; else the first empty parameter of that
        // name in any spelling of it ("api%5Fkey=", "API_KEY=").
        qsizetype at = index >= 0 && index < pieces.size() && !filled[index] && *pieces[index] == name ? index : -1;
        if (at < 0) {
            if (!emptiesRead) {
                for (qsizetype i = 0; i < pieces.size(); ++i)
                    if (pieces[i]->size() > 1 && pieces[i]->indexOf(QLatin1Char('=')) == pieces[i]->size() - 1)
                        empties[SecretNameKey(pieces[i]->chopped(1))].second.push_back(i);
                emptiesRead = true;
            }
            const auto it = empties.find(SecretNameKey(secret.left(eq)));
            if (it != empties.end()) {
                auto& [next, places] = it.value();
                while (next < places.size() && filled[places[next]]) ++next;
                if (next < places.size()) at = places[next];
            }
        }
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
            params.Query.Param = QList<bool>{true};
            params.HasQuery = true;
        } else {
            params.Query.Text << secret;
            params.Query.Seps += QLatin1Char('&');
            params.Query.Param << true;
        }
    }
    const QString joined = params.Join();
    return ReadUrlParts(joined) ? joined : Url;
}

bool UrlLacksQuerySecrets(const QString& Url)
{
    const RUrlLayout l = RequestLayout(Url);
    bool lacks = false;
    ForEachPiece(Url, l, [&](TUrlPart, qsizetype From, qsizetype To, bool IsParam) {
        if (lacks || !IsParam)
            return;
        const RParam p = ReadParam(Url, From, To);
        if (p.Secret && p.Value == To) {
            lacks = true;
        } else if (const qsizetype v = p.Nested; v >= 0) {
            // Inside a value ("%3Fapi_key%3D%26", "http://u:@h").
            for (const REncodedPair& e : NestedSecrets(QStringView(Url).mid(v, To - v)))
                lacks = lacks || e.ValueFrom == e.ValueTo;
        }
    });
    qsizetype host = 0;
    for (const REncodedPair& e : PathUserParts(Url, l, host))
        lacks = lacks || e.ValueFrom == e.ValueTo;
    return lacks && ReadsAsLaidOut(Url, l);
}

QString UrlWithUser(const QString& Url, const QString& User)
{
    const RUrlLayout l = RequestLayout(Url);
    if (l.At != l.AuthFrom || !ReadsAsLaidOut(Url, l))
        return Url;
    QString out = Url;
    out.insert(l.At, User + QLatin1Char(':'));
    return out;
}

QString UrlWithoutUserPart(const QString& Url)
{
    const RUrlLayout l = RequestLayout(Url);
    if (l.At < 0 || !ReadUrlParts(Url).value_or(RUrlParts()).User)
        return Url;
    return Url.left(l.AuthFrom) + Url.mid(l.At + 1);
}
