/*
 * Sends one mail through libcurl's SMTP support. TCurlSmtp::Send checks every input first, then
 * builds the URL, TLS and time options, the envelope, the header fields and a MIME body, and runs
 * one blocking transfer. During that transfer, libcurl's debug and progress hooks feed a TExchange
 * on Send's stack, which reports status, recipient failures, progress, cancel and the deadline to
 * the caller's RSmtpEvents while keeping every form of the password out of what it passes on.
 * Smtp() hands out a replaceable service that falls back to the curl one, and the free helpers
 * encode header text, extract addresses and check host names.
 */
#include "Platform/Smtp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include "Platform/CurlLibrary.h"
#include "Platform/Http.h"

namespace {

// Guards gCaBundle, which SetSmtpCaBundle writes and Send copies under the lock before it uses it.
QMutex gCaLock;
QString gCaBundle;

// What a send learns from the exchange with the server.
struct TExchange {
    const RSmtpEvents* Events = nullptr;
    // The raw password, its base64 form and both SASL PLAIN forms (without and with the user as
    // authorization id), so a logged AUTH exchange is caught in any of them.
    QList<QByteArray> Secrets;  // the password and its base64 forms
    bool Greeted = false;
    bool MailStarted = false;
    // Set when an AUTH command goes out and cleared by the next final reply other than 334, so
    // challenge and response lines in between never reach Status.
    bool InAuth = false;
    bool WorkBegun = false;
    bool Cancelled = false;
    QElapsedTimer Clock;
    qint64 DeadlineMs = 0;
    bool DeadlinePassed = false;
    // Starts at -1 so the first positive upload count is always reported.
    qint64 LastBytes = -1;
    // The address of the last RCPT TO still waiting for its reply.
    QByteArray PendingRcpt;
    QByteArray ReplyText;  // text of the reply being read (multi-line replies)

    // Empty entries are skipped because an empty array is contained in every line.
    bool HasSecret(const QByteArray& Line) const
    {
        for (const QByteArray& s : Secrets)
            if (!s.isEmpty() && Line.contains(s)) return true;
        return false;
    }
    // Line with every form of the password replaced by "***".
    QByteArray Masked(QByteArray Line) const
    {
        for (const QByteArray& s : Secrets)
            if (!s.isEmpty()) Line.replace(s, "***");
        return Line;
    }
    // Drops empty lines, everything during AUTH, anything holding a secret and any line naming
    // AUTH, such as a "250-AUTH PLAIN LOGIN" capability line.
    void Status(const QByteArray& Line)
    {
        const QByteArray t = Line.trimmed();
        if (t.isEmpty() || InAuth || HasSecret(t) || t.toUpper().contains("AUTH")) return;
        if (Events->Status) Events->Status(QString::fromUtf8(t));
    }
    void Incoming(const QByteArray& Line)
    {
        const QByteArray t = Line.trimmed();
        if (t.size() < 3) return;
        bool ok = false;
        const int code = t.left(3).toInt(&ok);
        if (!ok) return;
        const bool last = t.size() == 3 || t.at(3) == ' ';
        if (!ReplyText.isEmpty()) ReplyText += ' ';
        ReplyText += t.mid(4).trimmed();
        // Connected fires once, on the final line of the 220 greeting.
        if (!Greeted && code == 220 && last) {
            Greeted = true;
            if (Events->Connected) Events->Connected();
        }
        // 334 lines carry base64 AUTH challenges and are never shown.
        if (code != 334) Status(t);
        if (!last) return;
        // Only the final line settles the recipient; a reply below 400 just clears it.
        if (!PendingRcpt.isEmpty()) {
            if (code >= 400 && Events->FailedRecipient)
                Events->FailedRecipient(QString::fromUtf8(PendingRcpt), code, QString::fromUtf8(Masked(ReplyText)));
            PendingRcpt.clear();
        }
        if (code != 334) InAuth = false;
        ReplyText.clear();
    }
    // Only the first ten characters are upper-cased, which is enough for the command names.
    // MailStarted later decides between SendFailed and ConnectFailed.
    void Outgoing(const QByteArray& Line)
    {
        const QByteArray up = Line.left(10).toUpper();
        if (up.startsWith("AUTH")) InAuth = true;
        if (up.startsWith("MAIL FROM")) MailStarted = true;
        if (up.startsWith("RCPT TO")) {
            const int a = Line.indexOf('<'), b = Line.lastIndexOf('>');
            // Takes the text between the first '<' and the last '>'; without brackets, it takes
            // what follows the eight characters of "RCPT TO:".
            PendingRcpt = (a >= 0 && b > a) ? Line.mid(a + 1, b - a - 1) : Line.mid(8).trimmed();
        }
    }
};

// libcurl's verbose hook. A header chunk may hold several protocol lines, so it is split at '\n';
// the trailing '\r' of each line is removed by trimmed() in Incoming. It must return 0.
int OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User)
{
    auto* x = static_cast<TExchange*>(User);
    const QByteArray bytes(Data, qsizetype(Size));
    switch (Type) {
    case CURLINFO_TEXT: x->Status(bytes); break;
    case CURLINFO_HEADER_IN:
        for (const QByteArray& line : bytes.split('\n')) x->Incoming(line);
        break;
    case CURLINFO_HEADER_OUT:
        for (const QByteArray& line : bytes.split('\n')) x->Outgoing(line);
        break;
    default: break;
    }
    return 0;
}

// A nonzero return makes libcurl abort the transfer. Cancel is checked before the deadline, so a
// cancel wins when both hold. Work is reported only when the upload count changes.
int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t UlNow)
{
    auto* x = static_cast<TExchange*>(User);
    if (x->Events->Cancelled && x->Events->Cancelled()) {
        x->Cancelled = true;
        return 1;
    }
    if (x->Clock.elapsed() > x->DeadlineMs) {
        x->DeadlinePassed = true;
        return 1;
    }
    if (UlNow > 0 && UlNow != x->LastBytes) {
        if (!x->WorkBegun) {
            x->WorkBegun = true;
            if (x->Events->WorkBegin) x->Events->WorkBegin();
        }
        x->LastBytes = UlNow;
        if (x->Events->Work) x->Events->Work(qint64(UlNow));
    }
    return 0;
}

// Turns every line ending into CRLF: "a\r\nb\rc\nd" becomes "a\nb\nc\nd" and then
// "a\r\nb\r\nc\r\nd". CRLF is folded first so it does not become two breaks.
QByteArray CrLf(const QString& Text)
{
    QString t = Text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t.toUtf8();
}

// The filename parameter of a Content-Disposition: quoted when plain ASCII,
// RFC 2231 otherwise (which also keeps line breaks out of the header).
QByteArray FileNameParam(const QString& Name)
{
    // An empty name counts as not plain and takes the filename* form.
    bool plain = !Name.isEmpty();
    for (QChar c : Name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('"') || c == QLatin1Char('\\')) plain = false;
    if (plain) return "filename=\"" + Name.toLatin1() + '"';
    // Besides the unreserved characters, the listed ones stay unencoded, so "résumé.pdf" becomes
    // filename*=UTF-8''r%C3%A9sum%C3%A9.pdf.
    return "filename*=UTF-8''" + QUrl::toPercentEncoding(Name, "!#$&+^`|~");
}

QByteArray MimeTypeOf(const QString& Path)
{
    // Matches by extension only, without reading the file.
    return QMimeDatabase().mimeTypeForFile(Path, QMimeDatabase::MatchExtension).name().toLatin1();
}

// Returns the new list head; passing nullptr starts a new list.
curl_slist* Append(curl_slist* List, const QByteArray& Line) { return curl_late::curl_slist_append(List, Line.constData()); }

// A file part (base64); nullptr when the file cannot be read.
curl_mimepart* AddFilePart(curl_mime* Mime, const QString& Path, const QByteArray& Disposition, const QByteArray& ContentId)
{
    curl_mimepart* part = curl_late::curl_mime_addpart(Mime);
    if (curl_late::curl_mime_filedata(part, QFile::encodeName(Path).constData()) != CURLE_OK) return nullptr;
    // Clears the file name that curl_mime_filedata sets, so the only file name sent is the one in
    // the Content-Disposition built below.
    curl_late::curl_mime_filename(part, nullptr);
    curl_late::curl_mime_type(part, MimeTypeOf(Path).constData());
    curl_late::curl_mime_encoder(part, "base64");
    curl_slist* h = Append(nullptr, "Content-Disposition: " + Disposition + "; " + FileNameParam(QFileInfo(Path).fileName()));
    if (!ContentId.isEmpty()) h = Append(h, "Content-ID: <" + ContentId + '>');
    // With the last argument 1, the part takes ownership of the header list and frees it.
    curl_late::curl_mime_headers(part, h, 1);
    return part;
}

void AddTextPart(curl_mime* Mime, const QByteArray& Body, bool Html)
{
    curl_mimepart* part = curl_late::curl_mime_addpart(Mime);
    curl_late::curl_mime_data(part, Body.constData(), size_t(Body.size()));
    curl_late::curl_mime_type(part, Html ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
    // Quoted-printable carries UTF-8 and long lines while keeping ASCII text readable.
    curl_late::curl_mime_encoder(part, "quoted-printable");
    curl_late::curl_mime_headers(part, Append(nullptr, "Content-Disposition: inline"), 1);
}

// An empty path means there is no image or attachment; such parts are then left out.
bool FileReadable(const QString& Path)
{
    if (Path.isEmpty()) return false;
    const QFileInfo fi(Path);
    return fi.isFile() && fi.isReadable();
}

// A second pass over the text as a QString, after Masked has worked on the bytes.
QString Redacted(QString Text, const RSmtpServer& Server)
{
    if (!Server.Password.isEmpty()) Text.replace(Server.Password, QStringLiteral("***"));
    return Text;
}

class TCurlSmtp final : public ISmtpService {
public:
    RSmtpResult Send(const RSmtpServer& Server, const RSmtpMessage& Message, const RSmtpEvents& Events) override;
};

RSmtpResult InputError(const QString& Text) { return {RSmtpResult::InputError, Text}; }

// Validation runs before CurlReady, so input errors are reported even when libcurl is not there.
RSmtpResult TCurlSmtp::Send(const RSmtpServer& Server, const RSmtpMessage& Message, const RSmtpEvents& Events)
{
    // Input first: nothing reaches a server when it is wrong.
    const QString host = Server.Host.trimmed();
    if (!SmtpHostValid(host)) return InputError(QStringLiteral("Invalid server name: ") + SmtpHeaderText(host));
    if (Server.Port < 1 || Server.Port > 65535) return InputError(QStringLiteral("Invalid server port: %1").arg(Server.Port));
    const QString from = SmtpAddress(Message.From);
    if (from.isEmpty()) return InputError(QStringLiteral("Invalid sender address: ") + SmtpHeaderText(Message.From));
    QStringList to;
    for (const QString& t : Message.To) {
        // Blank recipients are skipped, but a single invalid one rejects the whole send.
        if (t.trimmed().isEmpty()) continue;
        const QString a = SmtpAddress(t);
        if (a.isEmpty()) return InputError(QStringLiteral("Invalid recipient address: ") + SmtpHeaderText(t));
        to << a;
    }
    if (to.isEmpty()) return InputError(QStringLiteral("No recipient"));

    QString missing;
    if (!CurlReady(&missing)) return {RSmtpResult::ConnectFailed, missing};
    CURL* curl = curl_late::curl_easy_init();
    if (!curl) return {RSmtpResult::ConnectFailed, QStringLiteral("Out of memory")};

    const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QByteArray url = ((Server.Tls == TSmtpTls::Implicit ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) +
                            hostPart + QStringLiteral(":%1").arg(Server.Port)).toUtf8();
    curl_late::curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_late::curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_late::curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // "*" makes libcurl bypass any proxy for this host.
    curl_late::curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_late::curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, Server.ConnectTimeoutMs)));
    // Whole seconds with a floor of 1: 2500 ms gives 2 s and 800 ms gives 1 s.
    curl_late::curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, Server.ResponseTimeoutMs / 1000)));
    curl_late::curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte/s for that many seconds aborts the transfer.
    curl_late::curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(qMax(1, Server.ResponseTimeoutMs / 1000)));
    curl_late::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_late::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    QByteArray ca;
    {
        QMutexLocker lock(&gCaLock);
        ca = QFile::encodeName(gCaBundle);
    }
    // With no bundle set, libcurl keeps its own CA settings.
    if (!ca.isEmpty()) curl_late::curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    long useSsl = CURLUSESSL_NONE;
    // Require and Explicit both demand STARTTLS; Implicit gets TLS from the smtps scheme instead.
    if (Server.Tls == TSmtpTls::Require || Server.Tls == TSmtpTls::Explicit) useSsl = CURLUSESSL_ALL;
    curl_late::curl_easy_setopt(curl, CURLOPT_USE_SSL, useSsl);

    const QByteArray user = Server.UserName.trimmed().toUtf8(), psw = Server.Password.toUtf8();
    // Without a user name, no login is attempted and the password is not given to libcurl.
    if (!user.isEmpty()) {
        curl_late::curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_late::curl_easy_setopt(curl, CURLOPT_PASSWORD, psw.constData());
    }

    const QByteArray fromBytes = '<' + from.toUtf8() + '>';
    curl_late::curl_easy_setopt(curl, CURLOPT_MAIL_FROM, fromBytes.constData());
    curl_slist* rcpt = nullptr;
    for (const QString& a : to) rcpt = Append(rcpt, '<' + a.toUtf8() + '>');
    curl_late::curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // Lets the mail go on when some recipients are refused; each refusal reaches FailedRecipient
    // through Incoming.
    curl_late::curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);

    // Header fields.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
                         QStringLiteral(" +0000");
    // After SmtpAddress, from always holds an '@' that is neither first nor last, so the domain is
    // never empty.
    const QString domain = from.mid(from.lastIndexOf(QLatin1Char('@')) + 1);
    curl_slist* headers = nullptr;
    // The C locale keeps day and month names in English, as mail dates need.
    headers = Append(headers, "Date: " + date.toLatin1());
    headers = Append(headers, "From: " + from.toUtf8());
    headers = Append(headers, "To: " + to.join(QStringLiteral(", ")).toUtf8());
    headers = Append(headers, "Subject: " + SmtpHeaderText(Message.Subject).toUtf8());
    headers = Append(headers, "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
                                  domain.toUtf8() + '>');
    curl_late::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    // The body: text or HTML, the HTML with its related picture.
    curl_mime* mime = curl_late::curl_mime_init(curl);
    const QByteArray body = CrLf(Message.Body);
    // The HTML and its picture go into a multipart/related part; the picture's Content-ID is its
    // percent-encoded file name, so "logo 1.png" is referred to as cid:logo%201.png.
    if (Message.Html && FileReadable(Message.InlineImage)) {
        curl_mime* related = curl_late::curl_mime_init(curl);
        AddTextPart(related, body, true);
        AddFilePart(related, Message.InlineImage, "inline",
                    QUrl::toPercentEncoding(QFileInfo(Message.InlineImage).fileName(), "!#$&+^`|~@"));
        curl_mimepart* part = curl_late::curl_mime_addpart(mime);
        curl_late::curl_mime_subparts(part, related);
        curl_late::curl_mime_type(part, "multipart/related");
        curl_late::curl_mime_headers(part, Append(nullptr, "Content-Disposition: inline"), 1);
    } else {
        AddTextPart(mime, body, Message.Html);
    }
    if (FileReadable(Message.Attachment)) AddFilePart(mime, Message.Attachment, "attachment", QByteArray());
    curl_late::curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);

    // Lives on the stack; both hooks reach it through the pointers set below until
    // curl_easy_perform returns.
    TExchange x;
    x.Events = &Events;
    if (!psw.isEmpty()) {
        x.Secrets << psw << psw.toBase64();
        x.Secrets << ('\0' + user + '\0' + psw).toBase64() << (user + '\0' + user + '\0' + psw).toBase64();
    }
    // The debug hook is only called while verbose output is on.
    curl_late::curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_late::curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_late::curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &x);
    // Progress must be enabled for the progress hook to run.
    curl_late::curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_late::curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_late::curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_late::curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    // The deadline is kept by the progress hook, which says so in its own
    // words; libcurl's timer, a moment later, is only the backstop.
    const int deadline = Server.DeadlineMs > 0 ? Server.DeadlineMs : HttpDefaultDeadlineMs();
    x.DeadlineMs = deadline;
    // libcurl's own limit is a second later, so the hook normally ends the transfer first and the
    // message names the deadline.
    curl_late::curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(deadline) + 1000);
    x.Clock.start();
    const CURLcode rc = curl_late::curl_easy_perform(curl);

    RSmtpResult result;
    if (rc == CURLE_OK) {
        if (Events.WorkEnd) Events.WorkEnd();
    } else {
        // Prefers libcurl's detailed error buffer over the generic text for the code.
        QString text = QString::fromUtf8(errbuf[0] ? errbuf : curl_late::curl_easy_strerror(rc)).trimmed();
        if (rc == CURLE_USE_SSL_FAILED && Events.TlsNotAvailable) Events.TlsNotAvailable();
        // Cancel comes first, then the deadline, then the error text. A deadline of 30000 ms reads
        // "within 30 s".
        if (x.Cancelled)
            result = {RSmtpResult::Cancelled, QStringLiteral("Cancelled")};
        else if (x.DeadlinePassed || (rc == CURLE_OPERATION_TIMEDOUT && x.Clock.elapsed() >= deadline))
            result = {x.MailStarted ? RSmtpResult::SendFailed : RSmtpResult::ConnectFailed,
                      QStringLiteral("The mail was not sent within %1 s").arg(deadline / 1000.0)};
        else
            result = {x.MailStarted ? RSmtpResult::SendFailed : RSmtpResult::ConnectFailed,
                      Redacted(QString::fromUtf8(x.Masked(text.toUtf8())), Server)};
    }
    // The easy handle refers to the MIME tree and both lists, so it is cleaned up before they are
    // freed.
    curl_late::curl_easy_cleanup(curl);
    curl_late::curl_mime_free(mime);
    curl_late::curl_slist_free_all(headers);
    curl_late::curl_slist_free_all(rcpt);
    return result;
}

TCurlSmtp gCurlSmtp;
ISmtpService* gService = nullptr;

}  // namespace

// SetSmtpService(nullptr) brings back the curl service.
ISmtpService& Smtp() { return gService ? *gService : gCurlSmtp; }
void SetSmtpService(ISmtpService* Service) { gService = Service; }

void SetSmtpCaBundle(const QString& Path)
{
    QMutexLocker lock(&gCaLock);
    gCaBundle = Path;
}

// Control characters become spaces, which keeps line breaks out of header fields. Plain ASCII
// comes back unchanged; any other text becomes UTF-8 B encoded words joined by spaces.
QString SmtpHeaderText(const QString& Text)
{
    QString t = Text;
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : t)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    bool ascii = true;
    for (QChar c : t)
        if (c.unicode() > 0x7E) ascii = false;
    // "=?" would read as an encoded word: encode such a text too.
    if (ascii && !t.contains(QLatin1String("=?"))) return t;
    // Encoded words of at most 75 characters, split between characters.
    QStringList words;
    QByteArray chunk;
    for (int i = 0; i < t.size();) {
        // A surrogate pair is taken whole, so no character is split between two words.
        const int n = (t.at(i).isHighSurrogate() && i + 1 < t.size()) ? 2 : 1;
        const QByteArray c = t.mid(i, n).toUtf8();
        // The left side is the base64 length of the chunk with c added. A chunk is flushed before
        // it passes 33 bytes (44 base64 characters), which keeps each word at 56 characters.
        if (((chunk.size() + c.size() + 2) / 3) * 4 > 45) {
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
            chunk.clear();
        }
        chunk += c;
        i += n;
    }
    if (!chunk.isEmpty()) words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
    return words.join(QLatin1Char(' '));
}

QString SmtpAddress(const QString& Text)
{
    QString t = Text.trimmed();
    const int a = t.lastIndexOf(QLatin1Char('<'));
    if (a >= 0 && t.endsWith(QLatin1Char('>'))) t = t.mid(a + 1, t.size() - a - 2).trimmed();
    if (t.isEmpty() || t.size() > 320) return {};
    const int at = t.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == t.size() - 1) return {};
    for (QChar c : t)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(',') || c == QLatin1Char('"'))
            return {};
    return t;
}

bool SmtpHostValid(const QString& Host)
{
    if (Host.isEmpty() || Host.size() > 253) return false;
    QHostAddress ip;
    // IPv4 and IPv6 literals are accepted before the name pattern is tried.
    if (ip.setAddress(Host)) return true;
    // Labels of letters, digits and underscores, with inner hyphens and an optional trailing dot:
    // "mail.example.org." passes, "-mail.org" does not.
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?(\\.[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?)*\\.?$"));
    return name.match(Host).hasMatch();
}

bool SmtpHostIsLoopback(const QString& Host)
{
    const QString h = Host.trimmed().toLower();
    if (h == QLatin1String("localhost") || h == QLatin1String("localhost.") || h.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress ip;
    return ip.setAddress(h) && ip.isLoopback();
}
