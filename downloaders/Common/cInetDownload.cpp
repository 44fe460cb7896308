/*
 * Turns page bytes into text through an ordered chain of guesses, and runs one blocking GET
 * through the platform HTTP layer with a program's fixed header set. HttpFetch builds the request
 * from RFetchOptions, sends it through HttpGet and keeps the body only for a 2xx answer.
 * HttpRequest and HttpGetString wrap HttpFetch, refusing POST data and keeping just the body;
 * HttpGetString decodes it with FromAnsi, not PageText.
 */
#include "cInetDownload.h"

#include "Platform/CodePage.h"
#include "Platform/Http.h"
#include "QuillCore/ShownUrl.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Brix {

namespace {

// The charset a page's first 1024 bytes name in a meta tag, lower case.
QString MetaCharset(const QByteArray& Data)
{
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?\\s*([a-z0-9_.:-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The bytes are widened as Latin-1 so the ASCII pattern works on any ASCII-based encoding; no
    // match gives an empty capture, which Decoded turns into none. Example: content="text/html;
    // charset=UTF-8" gives "utf-8".
    return meta.match(QString::fromLatin1(Data.left(1024))).captured(1).toLower();
}

// Data read as the charset Label names; none for a label this system does
// not know.
std::optional<QString> Decoded(const QByteArray& Data, const QString& Label)
{
    const QString cs = Label.trimmed().toLower();
    if (cs.isEmpty())
        return std::nullopt;
    // Pages labelled Latin-1 or ASCII are Windows-1252 in practice.
    if (cs == QLatin1String("windows-1252") || cs == QLatin1String("cp1252") || cs == QLatin1String("iso-8859-1")
        || cs == QLatin1String("latin1") || cs == QLatin1String("us-ascii"))
        return FromAnsi(Data);
    QStringDecoder dec(cs.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!dec.isValid())
        return std::nullopt;
    // Bytes that do not fit the charset still yield text here; only an empty or unknown label
    // returns none, so PageText reaches its UTF-8 check only when there is no byte order mark and
    // both labels are empty or unknown.
    return dec.decode(Data);
}

} // namespace

QString PageText(const QByteArray& Data, const QString& Charset)
{
    if (const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(Data)) {
        QStringDecoder dec(*bom, QStringDecoder::Flag::Stateless);
        return dec.decode(Data);   // the mark itself is dropped
    }
    if (const std::optional<QString> text = Decoded(Data, Charset))
        return *text;
    QString meta = MetaCharset(Data);
    if (meta.startsWith(QLatin1String("utf-16")))
        meta = QStringLiteral("utf-8");   // a page that could be read for its tag is no UTF-16
    if (const std::optional<QString> text = Decoded(Data, meta))
        return *text;
    // Strict UTF-8 check: any invalid sequence sets hasError, and then the whole page is read with
    // the 1252 table instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(Data);
    if (!utf8.hasError())
        return text;
    return FromAnsi(Data);
}

QStringList RequestHeaderLines(THeaderSet Set, const QString& Referer)
{
    QStringList lines;
    if (!Referer.isEmpty())
        lines << QStringLiteral("Referer: ") + Referer;
    if (Set == THeaderSet::Sitesweep) {
        lines << QStringLiteral("User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.0.10) Gecko/2009042316 Firefox/3.0.10")
              << QStringLiteral("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8")
              << QStringLiteral("Accept-Language: en-us,en;q=0.5")
              << QStringLiteral("Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7")
              << QStringLiteral("Keep-Alive: 300")
              << QStringLiteral("Connection: keep-alive");
    } else {
        lines << QStringLiteral("User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:47.0) Gecko/20100101 Firefox/47.0")
              << QStringLiteral("Accept: *.*")
              << QStringLiteral("Accept-Language: en-us,en;q=0.5")
              << QStringLiteral("Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7")
              << QStringLiteral("Keep-Alive: 70")
              << QStringLiteral("Connection: keep-alive");
    }
    return lines;
}

RFetchResult HttpFetch(const QString& URL, const QString& Referer, const RFetchOptions& Options)
{
    RFetchResult r;
    // Spaces and characters beyond ASCII go out percent-encoded.
    const QString url = QString::fromLatin1(QUrl(URL, QUrl::TolerantMode).toEncoded());
    // The check runs on the encoded form, while the error shows the caller's URL through ShownUrl.
    if (!IsSupportedHttpUrl(url)) {
        r.Error = QStringLiteral("Not an http or https address: ") + ShownUrl(URL);
        return r;
    }
    ::HttpRequest req;
    req.Url = url;
    for (const QString& line : RequestHeaderLines(Options.Headers, Referer)) {
        // Splits at the first colon and skips the colon and one space: "Keep-Alive: 300" gives
        // name "Keep-Alive" and value "300"; a Referer holding "https:" still splits right, since
        // the first colon follows "Referer".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        req.Headers.append({line.left(colon), line.mid(colon + 2)});
    }
    req.FollowRedirects = true;
    req.MaxRedirects = Options.MaxRedirects;
    req.ConnectTimeoutMs = Options.TimeoutMs;
    req.ResponseTimeoutMs = Options.TimeoutMs;
    req.MaxBodySize = Options.MaxSize;
    req.Cancelled = Options.Cancelled;
    req.TotalTimeoutMs = Options.DeadlineMs;
    req.LowSpeedBytes = Options.LowSpeedBytes;
    req.LowSpeedMs = Options.LowSpeedMs;
    req.BodySink = Options.BodySink;
    req.FromPublicAnswer = Options.FromPublicAnswer;
    const HttpResponse a = HttpGet(req);
    r.Status = a.StatusCode;
    // Status and FinalUrl are filled on every path after the request, so a failed answer still
    // reports them; when no final address is reported, the caller's URL, not the encoded one, is
    // used.
    r.FinalUrl = a.EffectiveUrl.isEmpty() ? URL : a.EffectiveUrl;
    // A transport error takes precedence over the status code; only without one is a non-2xx
    // answer turned into "HTTP error N: text".
    if (!a.Error.isEmpty()) {
        r.Error = a.Error;
        return r;
    }
    if (a.StatusCode < 200 || a.StatusCode > 299) {
        r.Error = QStringLiteral("HTTP error %1: %2").arg(a.StatusCode).arg(a.StatusText);
        return r;
    }
    // Body, charset and the public-address flag are kept only for a 2xx answer.
    r.Ok = true;
    r.Data = a.Body;
    r.Charset = a.Charset;
    r.FromPublicAddress = a.FromPublicAddress;
    return r;
}

bool HttpRequest(const QString& URL, const QString& Referer, QByteArray& Data, bool Secure, const QString& PostData,
                 const RFetchOptions& Options)
{
    Q_UNUSED(Secure);   // the scheme decides
    // Cleared first so Data is empty on every failure, including refused PostData, which returns
    // before any request is made.
    Data.clear();
    if (!PostData.isEmpty())
        return false;
    RFetchResult r = HttpFetch(URL, Referer, Options);
    if (r.Ok)
        Data = std::move(r.Data);
    return r.Ok;
}

QString HttpGetString(const QString& URL, const QString& Referer, const RFetchOptions& Options)
{
    QByteArray data;
    if (!HttpRequest(URL, Referer, data, false, QString(), Options))
        return {};
    // Decodes with the 1252 table whatever charset the answer named.
    return FromAnsi(data);
}

}  // namespace Brix
