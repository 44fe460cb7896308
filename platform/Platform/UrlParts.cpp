/*
 * Reads addresses with libcurl's URL handle and turns them into RUrlParts. Parse builds a handle
 * for one address, swapping each TAB for a private-use character that Part changes back on the way
 * out. The two-argument ReadUrlParts instead sets a base and then a location on one handle, so
 * libcurl resolves one against the other. PartsOf normalises the host so that origins compare as
 * text, and UrlOrigin and UrlWithoutUserAndFragment rebuild text from those parts.
 */
#include "Platform/UrlParts.h"

#include "Platform/CurlLibrary.h"

#include <QUrl>

#include <cstring>
#include <memory>

namespace {

struct TUrlFree {
    void operator()(CURLU* U) const { curl_late::curl_url_cleanup(U); }
};
using TUrl = std::unique_ptr<CURLU, TUrlFree>;

// A TAB stands in for libcurl as a private-use character, which it keeps
// as it is; an address that holds that character already is not read.
constexpr char16_t kTab = u'\uE009';

// Url read as a request's start reads it (blanks taken as they are).
TUrl Parse(const QString& Url)
{
    // An address already holding kTab is refused, since Part would turn that character into a TAB
    // on the way back.
    if (!CurlReady() || Url.contains(QChar(kTab)))
        return nullptr;
    const QString text = QString(Url).replace(QLatin1Char('\t'), QChar(kTab));
    TUrl u(curl_late::curl_url());
    if (!u
        || curl_late::curl_url_set(u.get(), CURLUPART_URL, text.toUtf8().constData(),
                                   CURLU_ALLOW_SPACE | CURLU_GUESS_SCHEME)
               != CURLUE_OK)
        return nullptr;
    return u;
}

std::optional<QString> Part(CURLU* U, CURLUPart Which, unsigned Flags = 0)
{
    char* text = nullptr;
    std::optional<QString> out;
    // None when libcurl reports the part as absent or fails; the returned text is freed either
    // way.
    if (curl_late::curl_url_get(U, Which, &text, Flags) == CURLUE_OK && text)
        out = QString::fromUtf8(text).replace(QChar(kTab), QLatin1Char('\t'));
    curl_late::curl_free(text);
    return out;
}

// The parts of the address U holds.
RUrlParts PartsOf(CURLU* U)
{
    RUrlParts p;
    p.Url = Part(U, CURLUPART_URL).value_or(QString());
    p.Scheme = Part(U, CURLUPART_SCHEME).value_or(QString()).toLower();
    p.User = Part(U, CURLUPART_USER);
    p.Password = Part(U, CURLUPART_PASSWORD);
    p.Query = Part(U, CURLUPART_QUERY);
    // The host as it is judged.
    QString host = Part(U, CURLUPART_HOST, CURLU_PUNYCODE).value_or(QString());
    // The fallback converts the raw host with Qt, so "bücher.de" becomes "xn--bcher-kva.de".
    if (host.isEmpty())   // a libcurl without IDN: Qt's ACE form
        host = QString::fromLatin1(QUrl::toAce(Part(U, CURLUPART_HOST).value_or(QString())));
    // "[::1]" becomes "::1"; UrlOrigin adds the brackets back.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    p.Zone = Part(U, CURLUPART_ZONEID).value_or(QString());
    // Only an IPv6 literal (it contains ':') loses its zone, so "fe80::1%eth0" becomes "fe80::1".
    if (const qsizetype zone = host.indexOf(QLatin1Char('%')); zone > 0 && host.contains(QLatin1Char(':')))
        host.truncate(zone);   // the zone is p.Zone
    host = host.toLower();
    // "Example.com." and "example.com" then compare equal.
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    p.Host = host;
    // CURLU_DEFAULT_PORT yields the scheme's port when none is written; if libcurl knows none, the
    // empty text gives 0.
    p.Port = Part(U, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or(QString()).toInt();
    p.Path = Part(U, CURLUPART_PATH).value_or(QStringLiteral("/"));
    p.Fragment = Part(U, CURLUPART_FRAGMENT);
    return p;
}

} // namespace

std::optional<RUrlParts> ReadUrlParts(const QString& Url)
{
    const TUrl u = Parse(Url);
    if (!u)
        return std::nullopt;
    return PartsOf(u.get());
}

std::optional<RUrlParts> ReadUrlParts(const QString& Location, const QString& Base)
{
    if (!CurlReady())
        return std::nullopt;
    TUrl u(curl_late::curl_url());
    // Base is set without flags, so it needs a scheme of its own; Location's TABs are not swapped
    // here.
    if (!u || curl_late::curl_url_set(u.get(), CURLUPART_URL, Base.toUtf8().constData(), 0) != CURLUE_OK
        || curl_late::curl_url_set(u.get(), CURLUPART_URL, Location.toUtf8().constData(),
                                   CURLU_ALLOW_SPACE | CURLU_URLENCODE)
               != CURLUE_OK)
        return std::nullopt;
    return PartsOf(u.get());
}

bool SameUrlOrigin(const RUrlParts& A, const RUrlParts& B)
{
    return A.Scheme == B.Scheme && A.Host == B.Host && A.Zone == B.Zone && A.Port == B.Port;
}

QString UrlOrigin(const QString& Url)
{
    const std::optional<RUrlParts> p = ReadUrlParts(Url);
    if (!p || p->Scheme.isEmpty() || p->Host.isEmpty())
        return {};
    const bool ownPort = (p->Scheme == QLatin1String("http") && p->Port == 80)
                         || (p->Scheme == QLatin1String("https") && p->Port == 443);
    const QString host = p->Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + p->Host + QLatin1Char(']') : p->Host;
    return p->Scheme + QStringLiteral("://") + host + (ownPort ? QString() : QLatin1Char(':') + QString::number(p->Port));
}

QString UrlWithoutUserAndFragment(const QString& Url)
{
    const QString origin = UrlOrigin(Url);
    const TUrl u = Parse(Url);
    if (origin.isEmpty() || !u)
        return {};
    QString rest = Part(u.get(), CURLUPART_PATH).value_or(QStringLiteral("/"));
    if (const std::optional<QString> query = Part(u.get(), CURLUPART_QUERY))
        rest += QLatin1Char('?') + *query;
    // Blanks, controls, characters beyond ASCII and those no address holds
    // unencoded; a "%" stays as written.
    QByteArray out;
    for (const char c : rest.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        // A NUL byte is caught by b <= 0x20 before strchr, which would otherwise match its
        // terminator. A space gives "%20", "é" (C3 A9) gives "%C3%A9", and a tab gives "%09" after
        // padding.
        if (b <= 0x20 || b >= 0x7F || std::strchr("\"<>\\^`{|}", c))
            out += '%' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        else
            out += c;
    }
    return origin + QString::fromLatin1(out);
}
