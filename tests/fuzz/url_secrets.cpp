// Fuzzes the reader of addresses' secrets with outside addresses and
// texts: no crash; the address comes back exactly as written, what it
// keeps splits no further, and a kept part of any form is put back without
// a crash; the mask of a text is masked already. What libcurl itself reads
// in an address (the user part, the password, the values of key-holding
// parameters of its query and fragment) the split takes, and the shown
// form and the mask hide: changing it changes none of the three.
#include "Platform/UrlParts.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/ShownUrl.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Text with characters beyond printable ASCII as \uXXXX.
QByteArray Escaped(const QString& Text)
{
    QByteArray shown;
    for (const QChar c : Text)
        shown += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QByteArray(1, char(c.unicode()))
                                                           : QByteArray("\\u") + QByteArray::number(c.unicode(), 16);
    return shown;
}

// Stops with what was seen.
[[noreturn]] void Fail(const char* Why, const QString& Text, const QString& Seen = QString())
{
    std::fprintf(stderr, "%s: %s\n", Why, Escaped(Text).constData());
    if (!Seen.isEmpty())
        std::fprintf(stderr, "seen: %s\n", Escaped(Seen).constData());
    std::abort();
}

using TRanges = std::vector<std::pair<qsizetype, qsizetype>>;

// The places in Url of what libcurl reads as its secrets: the password
// after its user, or the user without one; the values of the key-holding
// parameters of the query and the fragment ("&" or ";" between them, a
// name without "?").
TRanges LibcurlSecrets(const QString& Url, const RUrlParts& P)
{
    TRanges out;
    if (P.User) {
        // The user part ends at the text's first "@" (no scheme holds one).
        const qsizetype at = Url.indexOf(QLatin1Char('@'));
        const qsizetype pass = P.Password ? P.Password->size() : -1;
        if (at >= 0 && pass >= 0)
            out.push_back({at - pass, at});
        else if (at >= 0)
            out.push_back({at - P.User->size(), at});
    }
    // A fragment's "?" starts its route's parameters ("#/cb?access_token=T").
    const auto params = [&](const std::optional<QString>& Part, qsizetype From, bool Route) {
        if (!Part || From < 0 || QStringView(Url).mid(From, Part->size()) != *Part)
            return;
        qsizetype from = 0;
        for (qsizetype i = 0; i <= Part->size(); ++i) {
            if (i < Part->size() && (*Part)[i] != u'&' && (*Part)[i] != u';' && (!Route || (*Part)[i] != u'?'))
                continue;
            const QStringView piece = QStringView(*Part).mid(from, i - from);
            const qsizetype eq = piece.indexOf(u'=');
            if (eq > 0 && !piece.left(eq).contains(u'?') && IsSecretQueryName(piece.left(eq).toString()))
                out.push_back({From + from + eq + 1, From + i});
            from = i + 1;
        }
    };
    const qsizetype fragment = P.Fragment ? Url.size() - P.Fragment->size() : Url.size() + 1;
    params(P.Fragment, P.Fragment ? fragment : -1, true);
    params(P.Query, P.Query ? fragment - 1 - P.Query->size() : -1, false);
    return out;
}

// Text with the letters and digits of [From, To) changed, the rest as it is.
QString Changed(QString Text, qsizetype From, qsizetype To)
{
    for (qsizetype i = From; i < To; ++i) {
        const char16_t c = Text[i].unicode();
        if (c >= u'a' && c <= u'z')
            Text[i] = QChar(c == u'z' ? u'a' : char16_t(c + 1));
        else if (c >= u'A' && c <= u'Z')
            Text[i] = QChar(c == u'Z' ? u'A' : char16_t(c + 1));
        else if (c >= u'0' && c <= u'9')
            Text[i] = QChar(c == u'9' ? u'0' : char16_t(c + 1));
    }
    return Text;
}

// True when the mask reads Url, alone in a text, as one address: nothing
// in it ends an address, and it has a scheme or shows a host (a password,
// a port, a host with a dot before a path, a query or a fragment); a mail
// address ("x@h.example", "mailto:x@h") or a word without a host
// ("a/b?token=T") stays as written.
bool MaskReadsAsOne(const QString& Url, const RUrlParts& P)
{
    for (const QChar c : Url)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace())
            return false;
    qsizetype i = 0;
    while (i < Url.size() && (Url[i].isLetterOrNumber() || Url[i] == u'+' || Url[i] == u'-' || Url[i] == u'.'))
        ++i;
    if (i > 0 && Url[0].isLetter() && Url.mid(i, 2) == QLatin1String(":/"))
        return true;
    qsizetype authEnd = 0;
    while (authEnd < Url.size() && Url[authEnd] != u'/' && Url[authEnd] != u'?' && Url[authEnd] != u'#')
        ++authEnd;
    const QStringView auth = QStringView(Url).left(authEnd);
    const qsizetype at = auth.indexOf(u'@');
    const QStringView host = auth.mid(at + 1);
    const bool mailto = auth.startsWith(u"mailto:", Qt::CaseInsensitive);
    const bool password = P.Password.has_value() && !mailto;
    const bool port = host.startsWith(u'[') ? host.mid(host.indexOf(u']') + 1).startsWith(u':') : host.contains(u':');
    const QStringView name = host.left(host.indexOf(u':'));   // as written ("192" is libcurl's "0.0.0.192")
    const bool dotted = host.startsWith(u'[') || name.contains(u'.') || name.compare(u"localhost", Qt::CaseInsensitive) == 0;
    return password || port || (dotted && authEnd < Url.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString masked = MaskUrlPasswords(text);
    if (MaskUrlPasswords(masked) != masked)
        Fail("masked twice", masked, MaskUrlPasswords(masked));
    IsSecretQueryName(text);
    // An address, then (after a line break) a kept part as a store may hold it.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString url = cut < 0 ? text : text.left(cut);
    const RUrlSecrets s = SplitUrlSecrets(url);
    const QString joined = JoinUrlSecrets(s.Url, s.Password, s.Query);
    // As written.
    const RUrlSecrets again = SplitUrlSecrets(joined);
    if (joined != url || again.Url != s.Url || again.Password != s.Password || again.Query != s.Query)
        Fail("not as written", url);
    if (!s.IsEmpty() && !SplitUrlSecrets(s.Url).IsEmpty())
        Fail("kept address splits further", url);
    // libcurl's secrets: with each changed, the split keeps the same
    // address, the shown form and the mask (of a text the mask reads as one
    // address) show the same.
    // (libcurl reads a text up to a NUL.)
    if (const std::optional<RUrlParts> p = url.contains(QChar(0)) ? std::nullopt : ReadUrlParts(url)) {
        const QString shown = ShownUrl(url);
        const bool mask = MaskReadsAsOne(url, *p);
        const QString maskedUrl = mask ? MaskUrlPasswords(url) : QString();
        for (const auto& [from, to] : LibcurlSecrets(url, *p)) {
            const QStringView secret = QStringView(url).mid(from, to - from);
            // None, or one masked already.
            if (from < 0 || to <= from || secret.count(u'*') == secret.size())
                continue;
            const QString other = Changed(url, from, to);
            if (other == url)
                continue;
            if (SplitUrlSecrets(other).Url != s.Url)
                Fail("not taken by the split", url, s.Url);
            if (ShownUrl(other) != shown)
                Fail("shown", url, shown);
            if (mask && MaskUrlPasswords(other) != maskedUrl)
                Fail("not masked", url, maskedUrl);
        }
    }
    if (cut >= 0)
        JoinUrlSecrets(url, QString(), text.mid(cut + 1));
    return 0;
}
