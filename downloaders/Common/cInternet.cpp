#include "cInternet.h"

#include "BrixTPU.h"
#include "cInetDownload.h"

#include "Platform/DebugOutput.h"
#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "Platform/Network.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillCore/ShownUrl.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

namespace Brix {

namespace {
constexpr int kNameMax = 255;
// Of a longer segment a name reads this many characters (each byte of a
// name may take an escape of 3, a character 4 bytes: 12) and its tail,
// which holds a short extension whole.
constexpr qsizetype kLongSegment = 12 * kNameMax + 16;
constexpr qsizetype kSegmentTail = 12 * 16 + 16;

bool Has(const QString& s, const char* what) { return s.contains(QLatin1String(what), Qt::CaseInsensitive); }

QElapsedTimer& SpeedTimer()
{
    static QElapsedTimer t;
    return t;
}
}  // namespace

bool IsHttp(const QString& URL) { return IsHttpUrl(URL); }
bool IsWww(const QString& URL)
{
    const int p = Brix::PosInsensitive(QStringLiteral("www."), URL);
    return p >= 1 && p <= 9;
}
bool IsUrl(const QString& URL) { return ::IsUrl(URL); }
QString AddHttpPrefix(const QString& URL) { return ::AddHttpPrefix(URL); }

QString FixProtocolRelative(const QString& URL)
{
    return URL.startsWith(QLatin1String("//")) ? QStringLiteral("http:") + URL : URL;
}

QString ExtractSiteRoot(const QString& URL) { return ExtractSchemeAndHost(URL); }

QString RemoveScheme(const QString& URL)
{
    if (Has(URL, "http://"))
        return URL.mid(7);
    if (Has(URL, "https://"))
        return URL.mid(8);
    return URL;
}

QString RemovePort(const QString& Host) { return ::RemovePort(Host); }
QString ExtractHost(const QString& URL) { return ::ExtractHost(URL); }
QString ExtractHostNoWww(const QString& URL) { return ::ExtractHostNoWww(URL); }
QString ExtractDomain(const QString& URL) { return ::ExtractDomain(URL); }

int ExtractUrlPort(const QString& URL)
{
    const QString root = RemoveScheme(ExtractSiteRoot(URL));
    const qsizetype colon = root.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    bool ok = false;
    const int port = root.mid(colon + 1).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : 0;
}

QString ExtractUrlObject(const QString& URL) { return URL.mid(ExtractSiteRoot(URL).size()); }
QString ExtractUrlPathNoQuery(const QString& URL) { return ::ExtractUrlPath(URL); }

QString ExtractUrlPath(const QString& URL)
{
    const qsizetype slash = URL.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? URL : URL.left(slash + 1);
}

QString ExtractUrlFileName(const QString& URL, bool CutQuery) { return ::ExtractUrlFileName(URL, CutQuery); }
QString RemoveUrlParams(const QString& URL) { return ::RemoveUrlParams(URL); }
QString UrlNameFile(const QString& URL) { return ::UrlNameFile(URL); }

QString ExtractParentFolderName(const QString& URL)
{
    const qsizetype last = URL.lastIndexOf(QLatin1Char('/'));
    if (last < 0)
        return {};
    const qsizetype prev = URL.lastIndexOf(QLatin1Char('/'), last - 1);
    return last == 0 ? QString() : URL.mid(prev + 1, last - prev - 1);
}

QString ExtractGrandParentFolderName(const QString& URL)
{
    const qsizetype last = URL.lastIndexOf(QLatin1Char('/'));
    if (last <= 0)
        return {};
    const qsizetype prev = URL.lastIndexOf(QLatin1Char('/'), last - 1);
    if (prev <= 0)
        return {};
    const qsizetype prev2 = URL.lastIndexOf(QLatin1Char('/'), prev - 1);
    return URL.mid(prev2 + 1, prev - prev2 - 1);
}

bool SameDomain(const QString& A, const QString& B)
{
    return Brix::ExtractDomain(A).compare(Brix::ExtractDomain(B), Qt::CaseInsensitive) == 0;
}

bool SameHost(const QString& A, const QString& B)
{
    return Brix::ExtractHostNoWww(A).compare(Brix::ExtractHostNoWww(B), Qt::CaseInsensitive) == 0;
}

bool UrlInFolder(const QString& Folder, const QString& URL)
{
    return Brix::ExtractUrlPath(URL).left(Folder.size()) == Folder;
}

bool IsWebPageLink(const QString& Link)
{
    if (Link == QLatin1String("#") || Link.endsWith(QLatin1Char('/')))
        return true;
    // A bare site address ("http://host") is a page; a bare file name is judged below.
    if (IsHttp(Link) && Link == ExtractSiteRoot(Link))
        return true;
    const QString last = Link.mid(Link.lastIndexOf(QLatin1Char('/')) + 1);
    if (!last.contains(QLatin1Char('.')))
        return true;
    for (const char* ext : {".htm", ".asp", ".php"}) {
        const qsizetype at = last.indexOf(QLatin1String(ext), 1, Qt::CaseInsensitive);
        if (at >= 1)
            return true;
    }
    return false;
}

QString ExpandURL(const QString& ShortUrl, const QString& BaseUrl)
{
    Assert(!ShortUrl.isEmpty(), QStringLiteral("ExpandURL.ShortUrl is empty!"));
    if (IsHttp(ShortUrl))
        return ShortUrl;
    const QString root = ExtractSiteRoot(BaseUrl);
    if (ShortUrl.startsWith(QLatin1Char('/')))
        return root + ShortUrl;
    return root.endsWith(QLatin1Char('/')) ? root + ShortUrl : root + QLatin1Char('/') + ShortUrl;
}

QString SafePathSegment(const QString& Segment)
{
    QString s;
    s.reserve(Segment.size());
    for (QChar c : Segment)
        s.append(c.unicode() < 32 || c == u'\\' || c == u'/' || c.unicode() == 127 ? QChar(u'_') : c);
    bool onlyDots = true;
    for (QChar c : s)
        onlyDots = onlyDots && c == u'.';
    if (onlyDots)   // "", ".", ".." and longer runs
        return QStringLiteral("_");
    if (s.toUtf8().size() <= kNameMax)
        return s;
    // Too long: the stem is shortened, a short extension is kept.
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 && s.size() - dot <= 16 ? s.mid(dot) : QString();
    // A character takes a byte at least: a longer stem is cut first, so the
    // chopping below costs no more than a name's length.
    QString stem = s.left(qMin(s.size() - ext.size(), qsizetype(kNameMax)));
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    const qsizetype extBytes = ext.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() + extBytes > kNameMax) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + ext;
}

namespace {

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The byte of the escape "%XY" at At, or -1.
int EscapedByte(const QString& S, qsizetype At)
{
    if (At + 2 >= S.size() || S[At] != u'%')
        return -1;
    const int hi = HexDigit(S[At + 1]), lo = HexDigit(S[At + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// A byte whose escape stays as written: one the naming rule would replace,
// or a byte of 0x80 and above outside valid UTF-8.
bool RefusedByte(int Byte)
{
    return Byte >= 0x80 || Byte == 127 || !HasValidFileNameChars(QString(QChar(char16_t(Byte))));
}

// The length in bytes of the valid UTF-8 sequence escaped at At (1 to 4),
// its code point in Code; 0 when the escapes there are not valid UTF-8.
int Utf8Escapes(const QString& S, qsizetype At, char32_t& Code)
{
    const int lead = EscapedByte(S, At);
    int more = 0;
    int lowSecond = 0x80, highSecond = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        Code = char32_t(lead & 0x1F);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        Code = char32_t(lead & 0x0F);
        lowSecond = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        highSecond = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        Code = char32_t(lead & 0x07);
        lowSecond = lead == 0xF0 ? 0x90 : 0x80;
        highSecond = lead == 0xF4 ? 0x8F : 0xBF;  // up to U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i <= more; ++i) {
        const int b = EscapedByte(S, At + 3 * i);
        const int lo = i == 1 ? lowSecond : 0x80, hi = i == 1 ? highSecond : 0xBF;
        if (b < lo || b > hi)
            return 0;
        Code = (Code << 6) | char32_t(b & 0x3F);
    }
    return more + 1;
}

}  // namespace

QString DecodeNameEscapes(const QString& UrlSegment)
{
    QString r;
    r.reserve(UrlSegment.size());
    QList<qsizetype> percents;   // where "%25" was decoded
    for (qsizetype i = 0; i < UrlSegment.size();) {
        const int byte = EscapedByte(UrlSegment, i);
        if (byte < 0) {
            r.append(UrlSegment[i++]);
            continue;
        }
        char32_t code = 0;
        const int n = byte >= 0x80 ? Utf8Escapes(UrlSegment, i, code) : 0;
        if (n > 0) {
            r.append(QString::fromUcs4(&code, 1));
            i += 3 * n;
        } else if (RefusedByte(byte)) {
            r.append(QStringView(UrlSegment).mid(i, 3));
            i += 3;
        } else {
            if (byte == u'%')
                percents.append(r.size());
            r.append(QChar(char16_t(byte)));
            i += 3;
        }
    }
    // A decoded "%" stays "%25" where the name reads on as an escape kept
    // as written or another "%25": "%25FF" is not "%FF", "%2541" is "%41".
    if (percents.isEmpty())
        return r;
    QString named;
    named.reserve(r.size() + 2 * percents.size());
    qsizetype from = 0;
    for (const qsizetype at : percents) {
        named.append(QStringView(r).mid(from, at + 1 - from));
        const int after = EscapedByte(r, at);
        if (after >= 0 && (RefusedByte(after) || after == u'%'))
            named.append(QLatin1String("25"));
        from = at + 1;
    }
    return named.append(QStringView(r).mid(from));
}

QString LocalName(const QString& UrlSegment)
{
    // Names the program makes keep the portable set: "?", ":" and the other
    // Windows-invalid characters become "_". A name keeps its first
    // NAME_MAX bytes and a short extension: of a long segment only its
    // head and its tail are read.
    const QString segment = UrlSegment.size() > 2 * kLongSegment
                                ? UrlSegment.left(kLongSegment) + UrlSegment.right(kSegmentTail)
                                : UrlSegment;
    return SafePathSegment(ReplaceInvalidFileNameChars(DecodeNameEscapes(segment)));
}

QString UrlToLocalPath(const QString& URL)
{
    // The host the request goes to, as the request's parser reads it (in
    // "http://a\@b/" it is b), written as in the address (an address like
    // 127.0.0.1 stays whole).
    QString host = IsHttp(URL) ? HttpUrlHost(URL) : QString();
    if (host.isEmpty())
        host = Brix::ExtractHost(URL);
    // The path as the request's parser reads it, without the segments'
    // parameters; an address it does not read keeps its path as written.
    QString path = ::UrlNamePath(URL);
    if (path.isEmpty())
        path = ExtractUrlPathNoQuery(URL);
    path.prepend(host);
    const bool folder = path.endsWith(QLatin1Char('/'));
    QStringList parts = path.split(QLatin1Char('/'));
    if (folder)
        parts.removeLast();
    for (QString& p : parts)
        p = LocalName(p);
    return parts.join(QLatin1Char('/')) + (folder ? QStringLiteral("/") : QString());
}

bool IsInternetConnected() { return NetworkState().Connected(); }

int TestInternetAccess(const std::function<bool()>& Cancelled, int DeadlineMs)
{
    if (!IsInternetConnected())
        return -1;
    const QString url = IniFile::ReadString(QStringLiteral("InternetTestURL"), QStringLiteral("https://www.wikipedia.org/"));
    RFetchOptions options;
    options.Cancelled = Cancelled;
    options.DeadlineMs = DeadlineMs;
    options.MaxSize = 4 * 1024 * 1024;
    return Brix::HttpGetString(url, QString(), options).isEmpty() ? 0 : 1;
}

int CheckInternetMsg(bool ShowSuccess)
{
    const int r = TestInternetAccess();
    ShowInternetAccess(r, ShowSuccess);
    return r;
}

void ShowInternetAccess(int r, bool ShowSuccess)
{
    if (r == -1)
        Brix::MessageWarning(QStringLiteral("The computer cannot access the Internet. Please check your Internet connection."));
    else if (r == 0)
        Brix::MessageError(QStringLiteral("The program  cannot access the Internet. Please check your antivirus/firewall."));
    else if (ShowSuccess)
        Brix::MessageInfo(QStringLiteral("Successfully connected to Internet"));
}

QString CheckSite(const QString& URL, const std::function<bool()>& Cancelled, int TimeoutMs, int DeadlineMs)
{
    const QString root = IsHttp(URL) ? ExtractSiteRoot(URL) + QLatin1Char('/') : QString();
    RFetchOptions options;
    options.TimeoutMs = TimeoutMs;
    options.DeadlineMs = DeadlineMs;
    options.MaxSize = 1024 * 1024;
    options.Cancelled = Cancelled;
    // Whether it answers at all: the first bytes of a body end the check.
    bool answered = false;
    options.BodySink = [&answered](const char*, qint64) {
        answered = true;
        return false;
    };
    const RFetchResult r = root.isEmpty() ? RFetchResult() : HttpFetch(root, QString(), options);
    if (answered || r.Ok || r.Status > 0)
        return {};
    return QStringLiteral("Cannot reach ") + ShownUrl(root.isEmpty() ? URL : root) + QStringLiteral("\r\n") + r.Error;
}

bool CheckSiteMsg(const QString& URL, int TimeoutMs)
{
    const QString error = CheckSite(URL, {}, TimeoutMs);
    if (!error.isEmpty())
        Brix::MessageError(error);
    return error.isEmpty();
}

void StartSpeedTimer() { SpeedTimer().start(); }

QString DownloadSpeedText(qint64 ByteCount)
{
    const qint64 ms = SpeedTimer().isValid() ? SpeedTimer().elapsed() : 0;
    return DownloadSpeedText(ByteCount, ms);
}

QString DownloadSpeedText(qint64 ByteCount, qint64 ElapsedMs)
{
    const double seconds = double(qMax<qint64>(ElapsedMs, 1)) / 1000.0;
    const qint64 perSecond = qRound64(double(ByteCount) / seconds);
    return QStringLiteral("Speed ") + Brix::FormatBytes(1, perSecond) + QStringLiteral("/sec");
}

void DebugOutput(const QString& Text) { OutputDebugText(Text + QLatin1Char('\t')); }

}  // namespace Brix
