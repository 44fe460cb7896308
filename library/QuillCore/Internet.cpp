/*
 * Takes URL strings apart by plain text search, builds one local file name from an address, reads
 * the machine and user names, and switches the application's override cursor. The host helpers
 * build on each other. ExtractSchemeAndHost cuts at the first slash after the scheme. ExtractHost
 * then strips the scheme and the port, and ExtractHostNoWww and ExtractDomain trim the host
 * further. UrlToLocalFileName joins ExtractDomain with UrlNamePath, which relies on ReadUrlParts,
 * and FitNameMax bounds the joined name in bytes.
 */
#include "QuillCore/Internet.h"

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/SystemInfo.h"
#include "QuillCore.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "Platform/UrlParts.h"

#include <QHostAddress>
#include <QCursor>
#include <QGuiApplication>

namespace {

// The byte limit of one file name component, which FitNameMax measures in UTF-8.
constexpr int kMaxNameBytes = 255; // NAME_MAX

bool Has(const QString& s, const char* what)
{
    return s.contains(QLatin1String(what), Qt::CaseInsensitive);
}

// Keeps Head + Tail within NAME_MAX bytes of UTF-8, shortening Head.
QString FitNameMax(QString head, const QString& tail)
{
    const int tailBytes = static_cast<int>(tail.toUtf8().size());
    // A QString length counts UTF-16 units, and each unit takes at least one UTF-8 byte, so a head
    // of over 255 units cannot fit; cutting it here keeps the loop below from re-encoding a huge
    // string hundreds of times.
    if (head.size() > kMaxNameBytes) {
        head.truncate(kMaxNameBytes); // every character takes a byte at least
        // A trailing high surrogate is half of a pair that the cut split, so it goes too.
        if (head.back().isHighSurrogate())
            head.chop(1);
    }
    // Each pass re-encodes the head and drops one unit, or two when that exposes a split pair.
    // Example: with the 9-byte tail "_ab12.jpg" the head may keep 246 bytes, so a head of 'é'
    // characters (2 bytes each) keeps 123 of them.
    while (!head.isEmpty() && head.toUtf8().size() + tailBytes > kMaxNameBytes) {
        head.chop(1);
        if (!head.isEmpty() && head.back().isHighSurrogate())
            head.chop(1);
    }
    // The tail is never shortened.
    return head + tail;
}

} // namespace

bool IsHttpUrl(const QString& S)
{
    return S.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || S.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool IsUrl(const QString& S)
{
    if (IsHttpUrl(S))
        return true;
    for (int i = 0; i < 9; ++i)
        if (QStringView(S).mid(i).startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            return true;
    return false;
}

QString AddHttpPrefix(const QString& S)
{
    return IsHttpUrl(S) ? S : QStringLiteral("http://") + S;
}

bool IsValidUrlChars(const QString& S)
{
    // Each UTF-16 unit is checked alone: controls, space, DEL and the listed ASCII signs fail,
    // anything above 127 passes, and an empty string returns true.
    for (QChar c : S) {
        const char16_t u = c.unicode();
        if (u <= 32 || u == 127)
            return false;
        switch (u) {
        case u'"': case u'<': case u'>': case u'[': case u'\\': case u']':
        case u'^': case u'`': case u'{': case u'|': case u'}':
            return false;
        default:
            break;
        }
    }
    return true;
}

QString ExtractSchemeAndHost(const QString& URL)
{
    if (URL.isEmpty())
        throw Exception(QStringLiteral("Empty URL."));
    qsizetype from = 0;
    if (Has(URL, "http://"))
        from = 7;
    else if (Has(URL, "https://"))
        from = 8;
    const qsizetype slash = URL.indexOf(QLatin1Char('/'), from);
    return slash < 0 ? URL : URL.left(slash);
}

QString RemovePort(const QString& S)
{
    qsizetype colon = S.indexOf(QLatin1Char(':'));
    // A colon followed by '/' belongs to the scheme, so the port colon is the next one.
    if (colon >= 0 && colon + 1 < S.size() && S.at(colon + 1) == QLatin1Char('/'))
        colon = S.indexOf(QLatin1Char(':'), colon + 1);
    if (colon < 0)
        return S;
    const qsizetype slash = S.indexOf(QLatin1Char('/'), colon + 1);
    return S.left(colon) + (slash < 0 ? QString() : S.mid(slash));
}

QString ExtractHost(const QString& URL)
{
    QString s = ExtractSchemeAndHost(URL);
    if (Has(s, "http://"))
        s = s.mid(7);
    else if (Has(s, "https://"))
        s = s.mid(8);
    return RemovePort(s);
}

QString ExtractHostNoWww(const QString& URL)
{
    const QString host = ExtractHost(URL);
    return Has(host, "www.") ? host.mid(4) : host;
}

QString ExtractDomain(const QString& URL)
{
    // A numeric host is its own domain ("192.0.2.2").
    const QString s = RemovePort(ExtractHostNoWww(URL));
    // QHostAddress parses IPv4 and IPv6 text; a null address means s is a name.
    if (!QHostAddress(s).isNull())
        return s;
    // With two dots or more the first label is dropped: "b.a.com" gives "a.com", while "a.com" has
    // one dot and is kept.
    if (s.count(QLatin1Char('.')) > 1)
        return s.mid(s.indexOf(QLatin1Char('.')) + 1);
    return s;
}

QString ExtractUrlPath(const QString& URL)
{
    const QString rest = URL.mid(ExtractSchemeAndHost(URL).size());
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    return q < 0 ? rest : rest.left(q);
}

QString ExtractUrlFileName(const QString& URL, bool CutQuery)
{
    const qsizetype cut = qMax(URL.lastIndexOf(QLatin1Char('/')), URL.lastIndexOf(QLatin1Char(':')));
    QString name = URL.mid(cut + 1);
    if (CutQuery) {
        const qsizetype q = name.indexOf(QLatin1Char('?'));
        if (q >= 0)
            name.truncate(q);
    }
    return name;
}

QString RemoveUrlParams(const QString& URL)
{
    const qsizetype q = URL.indexOf(QLatin1Char('?'));
    return q < 0 ? URL : URL.left(q);
}

QString UrlNamePath(const QString& URL)
{
    const std::optional<RUrlParts> p = ReadUrlParts(URL);
    if (!p)
        return {};
    // Each segment without its parameters (";jsessionid=...").
    // Copied a run at a time: a megabyte-long path is one run.
    const QString& path = p->Path;
    // Without a ';' the path is returned as ReadUrlParts gave it.
    if (!path.contains(QLatin1Char(';')))
        return path;
    const QStringView view(path);
    QString out;
    out.reserve(path.size());
    qsizetype run = 0;   // where the run being kept began
    bool params = false;
    // A ';' appends the run kept so far and starts skipping, and the next '/' starts a new run
    // that includes the slash. Trace "/a;jsessionid=X/p.jpg;v=2": the ';' at 2 appends "/a", the
    // '/' at 15 starts a run, and the ';' at 21 appends "/p.jpg".
    for (qsizetype i = 0; i < view.size(); ++i) {
        if (view[i] == u'/' && params) {
            run = i;
            params = false;
        } else if (view[i] == u';' && !params) {
            out += view.mid(run, i - run);
            params = true;
        }
    }
    // The last run is kept only when the path does not end inside parameters.
    if (!params)
        out += view.mid(run);
    return out;
}

QString UrlNameFile(const QString& URL)
{
    const QString path = UrlNamePath(URL);
    // With no slash lastIndexOf gives -1 and the whole path is the name; a path ending in '/'
    // gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString UrlToLocalFileName(const QString& Address, int RandomLen)
{
    // Named after the host and the path, never the user part or a secret.
    const QString URL = ShownUrl(Address);
    // The ShownUrl form only feeds ExtractDomain; the path is read from Address itself.
    QString path = UrlNamePath(Address);
    path.replace(QStringLiteral("%20"), QStringLiteral(" "));
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // The leading slash goes first, so "/x/p.jpg" becomes "x_p.jpg" rather than "_x_p.jpg".
    path.replace(QLatin1Char('/'), QLatin1Char('_'));
    // Name and extension (the extension starts at the last dot).
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    QString name = dot < 0 ? path : path.left(dot);
    QString ext = dot < 0 ? QString() : path.mid(dot);
    // The random part is not passed through clean.
    const QString random = RandomLen > 0 ? QLatin1Char('_') + GenerateUniqueString(RandomLen) : QString();

    // One safe path component: nothing that separates folders or climbs up.
    auto clean = [](QString s) {
        s = ReplaceInvalidPathChars(s, QLatin1Char('_'));
        s.replace(QLatin1Char('/'), QLatin1Char('_'));
        s.replace(QLatin1Char('\\'), QLatin1Char('_'));
        return s;
    };
    if (ext.toUtf8().size() > 64) {
        // Not a real extension: keep it in the part that may be shortened.
        name += ext;
        ext.clear();
    }
    // Over-long names lose the end of the path, never the random part or the extension.
    QString result = FitNameMax(clean(ExtractDomain(URL) + QLatin1Char('_') + name), random + clean(ext));
    // "." and ".." would name the folder itself or its parent.
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String(".."))
        result = QStringLiteral("_");
    return result;
}

QString GetComputerNameStr()
{
    // The NetBIOS form of the host name: short name, upper case, 15 characters.
    QString name = HostName().section(QLatin1Char('.'), 0, 0);
    return name.left(15).toUpper();
}

QString GetUserNameUpper()
{
    const QString name = LogonUserName().trimmed();
    // A name longer than 252 characters gives an empty string, not a cut one.
    if (name.size() > 252)
        return {};
    return name.toUpper();
}

QString GetLocalHostName()
{
    const QString name = HostName();
    // The length is measured in the local 8-bit encoding; a name of over 100 bytes gives an empty
    // string.
    return name.toLocal8Bit().size() > 100 ? QString() : name;
}

QString GetUserDomain()
{
    const QString domain = qEnvironmentVariable("USERDOMAIN");
    return domain.isEmpty() ? GetComputerNameStr() : domain;
}

void SetCursorBusy()
{
    auto apply = [] {
        // Without a QGuiApplication (a console program, or no application object) there is no
        // cursor to change.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // Qt keeps override cursors on a stack; changing the top entry instead of pushing another
        // means repeated busy calls leave a single entry.
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    };
    // Qt GUI calls belong to the main thread, so other threads hand the change to
    // QueueOnMainThread.
    if (IsMainThread())
        apply();
    else
        QueueOnMainThread(apply);
}

void SetCursorDefault()
{
    auto apply = [] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // Pops every entry on the stack, including any pushed elsewhere, until the default arrow
        // shows.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    };
    if (IsMainThread())
        apply();
    else
        QueueOnMainThread(apply);
}
