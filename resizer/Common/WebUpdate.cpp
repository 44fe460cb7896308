/*
 * Checks an update page and downloads the file it offers. Check fetches the page on the long-work
 * pool, follows at most one BrixRedirection hop and parses its brix meta tags, then passes the
 * result to CheckDone on the main thread, which emits UpdateAvailable, NoUpdateFound or
 * DownloadError. Download works only after a check found a download address; it streams the file
 * into the per-user Updates folder and reports through DownloadDone. FBusy keeps one run at a
 * time, and Cancel and the destructor set the current run's own cancel flag.
 */
#include "WebUpdate.h"

#include "BrixTPU.h"
#include "cInetDownload.h"
#include "Platform/CheckedSave.h"
#include "Platform/LongWorkPool.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/Internet.h"
#include "QuillCore/ShownUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QUrl>

namespace Scalora {

namespace {

// Attributes of one tag ("<meta name=a content='b'>"), names lower-cased.
QList<QPair<QString, QString>> TagAttributes(const QString& Tag)
{
    QList<QPair<QString, QString>> out;
    // A tag shorter than "<meta" starts at its end and yields no attributes.
    qsizetype i = qMin<qsizetype>(5, Tag.size());  // after "<meta"
    const qsizetype n = Tag.size();
    // Each pass reads one name and an optional "=value". A quoted value runs to the matching
    // quote, or to the tag's end when unclosed; an unquoted one runs to whitespace or '>'.
    // Example: "<meta name=brixversion content='2.1'>" gives (name, brixversion) and (content,
    // 2.1).
    while (i >= 0 && i < n) {
        while (i < n && (Tag[i].isSpace() || Tag[i] == u'/')) ++i;
        const qsizetype nameStart = i;
        while (i < n && !Tag[i].isSpace() && Tag[i] != u'=' && Tag[i] != u'>' && Tag[i] != u'/') ++i;
        const QString name = Tag.mid(nameStart, i - nameStart).toLower();
        while (i < n && Tag[i].isSpace()) ++i;
        QString value;
        if (i < n && Tag[i] == u'=') {
            ++i;
            while (i < n && Tag[i].isSpace()) ++i;
            if (i < n && (Tag[i] == u'"' || Tag[i] == u'\'')) {
                const QChar quote = Tag[i];
                const qsizetype close = Tag.indexOf(quote, i + 1);
                const qsizetype end = close < 0 ? n : close;
                value = Tag.mid(i + 1, end - i - 1);
                i = end + 1;
            } else {
                const qsizetype start = i;
                while (i < n && !Tag[i].isSpace() && Tag[i] != u'>') ++i;
                value = Tag.mid(start, i - start);
            }
        }
        if (name.isEmpty()) {
            // A character that cannot start a name, such as the closing '>', is stepped over so
            // the loop always advances.
            if (i == nameStart) ++i;  // a stray character
            continue;
        }
        out.append({name, value});
    }
    return out;
}

// Only these five entities are turned back, with "&amp;" first; any other stays as written, and
// outer spaces are trimmed.
QString Decode(const QString& Value)
{
    QString v = Value.trimmed();
    v.replace(QLatin1String("&amp;"), QLatin1String("&"));
    v.replace(QLatin1String("&quot;"), QLatin1String("\""));
    v.replace(QLatin1String("&#39;"), QLatin1String("'"));
    v.replace(QLatin1String("&lt;"), QLatin1String("<"));
    v.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return v;
}

QList<qint64> VersionParts(const QString& V)
{
    QList<qint64> parts;
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    auto it = digits.globalMatch(V);
    while (it.hasNext()) parts.append(it.next().captured().left(15).toLongLong());
    return parts;
}

Brix::RFetchOptions Options(qint64 MaxSize, int TimeoutMs, int DeadlineMs,
                            const std::shared_ptr<std::atomic<bool>>& Cancelled)
{
    Brix::RFetchOptions o;
    o.MaxSize = MaxSize;
    o.TimeoutMs = TimeoutMs;
    o.DeadlineMs = DeadlineMs;
    // The cancel test holds its own share of the run's flag, so it stays valid on the worker after
    // TWebUpdate is gone.
    o.Cancelled = [Cancelled] { return Cancelled->load(); };
    return o;
}

bool IsHttp(const QUrl& Url)
{
    return Url.isValid() && (Url.scheme() == QLatin1String("http") || Url.scheme() == QLatin1String("https"));
}

}  // namespace

// Only the first name and the first content of each meta tag count. For a known name, only the
// first such tag fills the field, and later duplicates are ignored. Names compare lower-cased, so
// "BrixVersion" matches.
RUpdateInfo ParseUpdatePage(const QByteArray& Html)
{
    RUpdateInfo info;
    const QString text = QString::fromUtf8(Html);
    const std::pair<const char*, QString RUpdateInfo::*> keys[] = {
        {"brixauthor", &RUpdateInfo::Author},
        {"brixemail", &RUpdateInfo::Email},
        {"brixclientsidename", &RUpdateInfo::ClientSideName},
        {"brixdownload", &RUpdateInfo::Download},
        {"brixproduct", &RUpdateInfo::Product},
        {"brixredirection", &RUpdateInfo::Redirection},
        {"brixrunparameters", &RUpdateInfo::RunParameters},
        {"brixversion", &RUpdateInfo::Version},
    };
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1String("<meta"), at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype end = text.indexOf(QLatin1Char('>'), at);
        // Without a closing '>' the tag runs to the end of the text.
        const QString tag = text.mid(at, (end < 0 ? text.size() : end + 1) - at);
        at += 5;
        QString name, content;
        bool hasContent = false;
        for (const auto& [attr, value] : TagAttributes(tag)) {
            if (attr == QLatin1String("name") && name.isEmpty()) name = value.trimmed().toLower();
            if (attr == QLatin1String("content") && !hasContent) {
                content = Decode(value);
                hasContent = true;
            }
        }
        for (const auto& [key, field] : keys)
            if (name == QLatin1String(key) && (info.*field).isEmpty()) info.*field = content;
    }
    return info;
}

// Parts compare in order with missing ones taken as 0, so "2.1" equals "2.1.0" and "2.10" is newer
// than "2.9". A remote string without digits never counts as newer.
bool IsNewerVersion(const QString& Remote, const QString& Local)
{
    const QList<qint64> r = VersionParts(Remote), l = VersionParts(Local);
    if (r.isEmpty()) return false;
    for (qsizetype i = 0; i < qMax(r.size(), l.size()); ++i) {
        const qint64 a = r.value(i, 0), b = l.value(i, 0);
        if (a != b) return a > b;
    }
    return false;
}

// The name is ClientSideName's last path part, with backslashes treated as slashes. Every
// character other than ASCII letters, digits, '.', '-', '_', '+' and space becomes '_'. Leading
// dots and spaces are dropped and the result is capped at 120 characters; "../x?.exe" gives
// "x_.exe". An empty result or one made only of underscores falls back to "ScaloraUpdate".
QString SafeUpdateFileName(const QString& ClientSideName, const QString& DownloadUrl)
{
    auto lastPart = [](QString s) {
        s.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
    };
    QString name = lastPart(ClientSideName.trimmed());
    // Else the address's path names it, without its query or parameters.
    if (name.isEmpty()) name = QUrl::fromPercentEncoding(UrlNameFile(DownloadUrl).toUtf8());
    QString safe;
    for (const QChar c : name) {
        const bool ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'.' || c == u'-' || c == u'_' ||
                        c == u'+' || c == u' ';
        safe += ok ? c : QLatin1Char('_');
    }
    while (safe.startsWith(QLatin1Char('.')) || safe.startsWith(QLatin1Char(' '))) safe.remove(0, 1);
    safe = safe.left(120).trimmed();
    if (safe.isEmpty() || safe.count(QLatin1Char('_')) == safe.size()) safe = QStringLiteral("ScaloraUpdate");
    return safe;
}

QString UpdatesFolder()
{
    return Brix::AppDataFolder(true) + QStringLiteral("Updates/");
}

TWebUpdate::TWebUpdate(QObject* Parent) : QObject(Parent), FCancelled(std::make_shared<std::atomic<bool>>(false)) {}

TWebUpdate::~TWebUpdate()
{
    // A running transfer ends at its next poll; its result finds no receiver.
    FCancelled->store(true);
}

void TWebUpdate::Cancel()
{
    FCancelled->store(true);
}

std::shared_ptr<std::atomic<bool>> TWebUpdate::Begin()
{
    // Each run has its own flag: cancelling one never touches the next.
    FBusy = true;
    FCancelled = std::make_shared<std::atomic<bool>>(false);
    return FCancelled;
}

bool TWebUpdate::Check(const QString& PageUrl, const QString& CurrentVersion)
{
    // A check or download already running makes this return false without starting anything.
    if (FBusy) return false;
    const auto cancelled = Begin();
    FPageUrl = PageUrl;
    FCurrentVersion = CurrentVersion;
    // The QPointer lets the queued result be dropped when the object was deleted meanwhile. The
    // limits are copied so the worker never reads the object.
    QPointer<TWebUpdate> self(this);
    const qint64 max = MaxPageSize;
    const int timeout = TimeoutMs;
    const int deadline = CheckDeadlineMs;
    LongWorkPool().start([self, PageUrl, max, timeout, deadline, cancelled] {
        QDeadlineTimer until(deadline > 0 ? deadline : -1);
        QString error, url = PageUrl;
        RUpdateInfo info;
        bool fromPublic = false;   // the last page came from a public address
        // One hop of BrixRedirection: the page moved to another address.
        for (int hop = 0; hop < 2; ++hop) {
            if (!IsHttp(QUrl(url))) {
                error = QStringLiteral("Not an http or https address: ") + ShownUrl(url);
                break;
            }
            // A non-positive CheckDeadlineMs means no overall deadline. Otherwise each fetch gets
            // what is left of it, at least 1 ms.
            const int left = deadline > 0 ? int(qMax<qint64>(1, until.remainingTime())) : 0;
            Brix::RFetchOptions o = Options(max, timeout, left, cancelled);
            // The page's new address is the page's word, judged as a redirect.
            o.FromPublicAnswer = fromPublic;
            const Brix::RFetchResult r = Brix::HttpFetch(url, QString(), o);
            if (!r.Ok) {
                error = MaskUrlPasswords(r.Error);
                break;
            }
            fromPublic = r.FromPublicAddress;
            info = ParseUpdatePage(r.Data);
            // Relative Redirection and, later, Download addresses resolve against the address the
            // fetch ended at.
            url = r.FinalUrl;
            if (!info.Version.isEmpty() || info.Redirection.isEmpty() || hop == 1) break;
            url = QUrl(url).resolved(QUrl(info.Redirection)).toString();
        }
        // A page that loaded but had no brixversion, after the hop as well, is reported as an
        // error.
        if (error.isEmpty() && info.Version.isEmpty()) error = QStringLiteral("The update page has no version.");
        QMetaObject::invokeMethod(
            qApp, [self, error, info, url, fromPublic] { if (self) self->CheckDone(error, info, url, fromPublic); },
            Qt::QueuedConnection);
    });
    return true;
}

void TWebUpdate::CheckDone(const QString& Error, const RUpdateInfo& Info, const QString& PageUrl, bool PageFromPublic)
{
    // FBusy clears before any signal, so a handler may start Download. On an error, the previous
    // FInfo and page address stay.
    FBusy = false;
    if (!Error.isEmpty()) {
        emit DownloadError(Error);
        return;
    }
    FInfo = Info;
    FPageUrl = PageUrl;
    FPageFromPublic = PageFromPublic;
    if (IsNewerVersion(Info.Version, FCurrentVersion))
        emit UpdateAvailable(FCurrentVersion, Info.Version);
    else
        emit NoUpdateFound();
}

bool TWebUpdate::Download()
{
    if (FBusy || FInfo.Download.isEmpty()) return false;
    // The target is worked out on the main thread from the last successful check. A relative
    // Download link resolves against the page address.
    const QUrl url = QUrl(FPageUrl).resolved(QUrl(FInfo.Download));
    const QString target = UpdatesFolder() + SafeUpdateFileName(FInfo.ClientSideName, url.toString());
    const auto cancelled = Begin();
    QPointer<TWebUpdate> self(this);
    const qint64 max = MaxDownloadSize;
    const int timeout = TimeoutMs;
    const int deadline = DownloadDeadlineMs;
    const bool fromPublic = FPageFromPublic;
    LongWorkPool().start([self, url, target, max, timeout, deadline, cancelled, fromPublic] {
        QString error;
        if (!IsHttp(url)) {
            error = QStringLiteral("Not an http or https address: ") + ShownUrl(url.toString());
        } else {
            // The folder is made before the file is opened in it.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // Streamed into a temporary file renamed into place; readable, never executable.
            TCheckedSave f(target);
            Brix::RFetchOptions o = Options(max, timeout, deadline, cancelled);
            o.BodySink = [&f](const char* Data, qint64 Size) { return f.Write(Data, Size); };
            o.FromPublicAnswer = fromPublic;
            const bool opened = f.Open();
            const Brix::RFetchResult r = opened ? Brix::HttpFetch(url.toString(), QString(), o) : Brix::RFetchResult();
            // A failed fetch while the file reports an error counts as a save failure. Other fetch
            // failures keep the fetch's own error with passwords masked.
            if (!opened || (!r.Ok && !f.Error().isEmpty()))
                error = QStringLiteral("Cannot save the update as ") + target + QStringLiteral(": ") + f.Error();
            else if (!r.Ok)
                error = MaskUrlPasswords(r.Error);
            else if (!f.Commit())
                error = QStringLiteral("Cannot save the update as ") + target + QStringLiteral(": ") + f.Error();
            else
                QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::ReadOther);
        }
        QMetaObject::invokeMethod(
            qApp, [self, error, target] { if (self) self->DownloadDone(error, target); }, Qt::QueuedConnection);
    });
    return true;
}

void TWebUpdate::DownloadDone(const QString& Error, const QString& FileName)
{
    // FBusy clears before the signals, so a new check may start from their handlers.
    FBusy = false;
    if (!Error.isEmpty())
        emit DownloadError(Error);
    else
        emit AfterDownload(FileName);
}

}  // namespace Scalora
