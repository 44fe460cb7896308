/*
 * Writes the per-user freedesktop files that make the program known to the desktop: launcher and
 * autostart .desktop entries, a shared-mime-info package, the default-application line of
 * mimeapps.list and an entry in recently-used.xbel. Paths follow the XDG base directories, falling
 * back under $HOME. Each file is built fully in memory and then replaced through SaveAtomically,
 * so a failed write leaves the old file as it was. RegisterFileType makes its three writes in
 * order, and RefreshDesktopDatabases then runs the system cache tools over the folders written.
 */
#include "Platform/DesktopIntegration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString HomeDir()
{
    // $HOME, when set, wins over Qt's own idea of the home folder.
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString XdgDir(const char* var, const char* fallback)
{
    const QString v = qEnvironmentVariable(var);
    // Relative values are ignored, so XDG_DATA_HOME=data falls back to $HOME/.local/share.
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return QDir::cleanPath(v);
    return HomeDir() + QLatin1Char('/') + QLatin1String(fallback);
}

QString DataHome() { return XdgDir("XDG_DATA_HOME", ".local/share"); }
QString ConfigHome() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

// True for any character below 32 or DEL, which DesktopExecArg refuses because it cannot quote
// them.
bool HasControlChar(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

bool SaveAtomically(const QString& fileName, const QByteArray& data, QFileDevice::Permissions perms = {})
{
    // Creates any missing parent folders first; QSaveFile does not create them itself.
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write cancels the save, so the target keeps its old content.
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    // Permissions are set only when asked for; desktop entries ask for executable bits.
    if (perms)
        f.setPermissions(perms);
    return f.commit();
}

QString XmlEscape(const QString& s)
{
    // toHtmlEscaped escapes &, <, > and the double quote, which covers the element text and the
    // double-quoted attribute below.
    return s.toHtmlEscaped();
}

} // namespace

QString UserApplicationsFolder() { return DataHome() + QStringLiteral("/applications"); }
QString UserAutostartFolder() { return ConfigHome() + QStringLiteral("/autostart"); }
QString UserMimeFolder() { return DataHome() + QStringLiteral("/mime"); }

QString UserDesktopFolder()
{
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return d.isEmpty() ? HomeDir() + QStringLiteral("/Desktop") : d;
}

// Quotes one argument for an Exec line. It wraps the argument in double quotes, puts a backslash
// before each ", `, $ and \, then doubles % so it is not read as a field code. For example, /opt/a
// b/run$1 becomes "/opt/a b/run\$1". WriteDesktopEntry later applies value escaping on top, which
// doubles each backslash added here.
QString DesktopExecArg(const QString& arg)
{
    if (HasControlChar(arg))
        return {};
    QString q = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    q += QLatin1Char('"');
    q.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return q;
}

// Escapes backslash, newline, tab and carriage return so the value stays on its single key line;
// other characters pass through.
QString DesktopEscapeValue(const QString& value)
{
    QString r;
    r.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': r += QStringLiteral("\\\\"); break;
        case '\n': r += QStringLiteral("\\n"); break;
        case '\t': r += QStringLiteral("\\t"); break;
        case '\r': r += QStringLiteral("\\r"); break;
        default: r += c;
        }
    }
    return r;
}

bool WriteDesktopEntry(const QString& fileName, const DesktopEntry& e)
{
    QString t = QStringLiteral("[Desktop Entry]\nVersion=1.0\n");
    // A non-empty Url decides the entry type; Exec and Path are then left out even when set.
    t += e.Url.isEmpty() ? QStringLiteral("Type=Application\n") : QStringLiteral("Type=Link\n");
    t += QStringLiteral("Name=") + DesktopEscapeValue(e.Name) + QLatin1Char('\n');
    if (!e.Comment.isEmpty())
        t += QStringLiteral("Comment=") + DesktopEscapeValue(e.Comment) + QLatin1Char('\n');
    if (!e.Url.isEmpty()) {
        t += QStringLiteral("URL=") + DesktopEscapeValue(e.Url) + QLatin1Char('\n');
    } else {
        // An application entry needs Exec; without one nothing is written and false is returned.
        if (e.Exec.isEmpty())
            return false;
        t += QStringLiteral("Exec=") + DesktopEscapeValue(e.Exec) + QLatin1Char('\n');
        if (!e.Path.isEmpty())
            t += QStringLiteral("Path=") + DesktopEscapeValue(e.Path) + QLatin1Char('\n');
        t += QStringLiteral("Terminal=false\n");
    }
    if (!e.Icon.isEmpty())
        t += QStringLiteral("Icon=") + DesktopEscapeValue(e.Icon) + QLatin1Char('\n');
    if (!e.MimeTypes.isEmpty())
        t += QStringLiteral("MimeType=") + e.MimeTypes.join(QLatin1Char(';')) + QStringLiteral(";\n");
    if (!e.Categories.isEmpty())
        t += QStringLiteral("Categories=") + e.Categories.join(QLatin1Char(';')) + QStringLiteral(";\n");
    if (!e.TryExec.isEmpty())
        t += QStringLiteral("TryExec=") + DesktopEscapeValue(e.TryExec) + QLatin1Char('\n');
    if (e.NoDisplay)
        t += QStringLiteral("NoDisplay=true\n");
    // rwxr-xr-x, so the desktop can treat the entry as a trusted launcher.
    const QFileDevice::Permissions exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther;
    return SaveAtomically(fileName, t.toUtf8(), exec);
}

bool CreateLauncher(const QString& folder, const QString& name, const QString& target, const QString& workDir,
                    const QString& icon)
{
    const QFileInfo fi(target);
    DesktopEntry e;
    e.Name = name;
    e.Icon = icon;
    if (fi.isFile() && fi.isExecutable()) {
        e.Exec = DesktopExecArg(fi.absoluteFilePath());
        if (e.Exec.isEmpty())
            return false;
        e.Path = workDir;
    } else {
        e.Url = QUrl::fromLocalFile(fi.absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    // name is used unchanged as the file name, so it must be a valid file name itself.
    return WriteDesktopEntry(folder + QLatin1Char('/') + name + QStringLiteral(".desktop"), e);
}

bool SetAutostart(const QString& id, const QString& name, const QString& program, bool enabled)
{
    const QString file = UserAutostartFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop");
    // Disabling removes the entry; an entry that is already absent counts as success.
    if (!enabled)
        return !QFileInfo::exists(file) || QFile::remove(file);
    DesktopEntry e;
    e.Name = name;
    e.Exec = DesktopExecArg(program);
    if (e.Exec.isEmpty())
        return false;
    return WriteDesktopEntry(file, e);
}

bool IsAutostartEnabled(const QString& id)
{
    // Only the file's existence is checked, not its content.
    return QFileInfo::exists(UserAutostartFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop"));
}

namespace {

// Sets Key=Value in [Section] of mimeapps.list, keeping every other line.
bool SetMimeAppsDefault(const QString& mimeType, const QString& desktopFile)
{
    const QString file = ConfigHome() + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile in(file);
    if (in.exists()) {
        // A file over 4 MiB, or one that cannot be read, is left alone and the call fails instead
        // of rewriting it.
        if (!in.open(QIODevice::ReadOnly) || in.size() > 4 * 1024 * 1024)
            return false;
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        in.close();
        // Trailing empty lines are dropped; the save adds back exactly one final newline.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString section = QStringLiteral("[Default Applications]");
    // The whole line is replaced, so any other applications listed for this type are dropped.
    const QString entry = mimeType + QLatin1Char('=') + desktopFile + QLatin1Char(';');
    int sectionAt = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == section) {
            sectionAt = i;
            break;
        }
    // Without the section, it is appended at the end, after a blank line if the file has content.
    if (sectionAt < 0) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(section);
        lines.append(entry);
    } else {
        int i = sectionAt + 1;
        int insertAt = i;
        bool replaced = false;
        // The scan stops at the next section header.
        for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1Char('[')); ++i) {
            // insertAt follows the last non-blank line, so a new entry goes before the blank lines
            // that separate sections. For example, [section, "a=x;", "", "[Added Associations]"]
            // inserts at index 2.
            if (!lines[i].trimmed().isEmpty())
                insertAt = i + 1;
            // Keys are compared trimmed, using the text before the first '='.
            if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() == mimeType) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.insert(insertAt, entry);
    }
    return SaveAtomically(file, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace

FileTypeStep RegisterFileType(const FileTypeRegistration& r)
{
    // r.Extension is expected with its dot: ".abc" gives "*.abc".
    const QString glob = QLatin1Char('*') + r.Extension;
    const QString xml = QStringLiteral(
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                            "  <mime-type type=\"%1\">\n"
                            "    <comment>%2</comment>\n"
                            "    <glob pattern=\"%3\"/>\n"
                            "  </mime-type>\n"
                            "</mime-info>\n")
                            .arg(XmlEscape(r.MimeType), XmlEscape(r.Description), XmlEscape(glob));
    if (!SaveAtomically(UserMimeFolder() + QStringLiteral("/packages/") + r.DesktopId + QStringLiteral(".xml"),
                        xml.toUtf8()))
        return FileTypeStep::MimePackage;

    DesktopEntry e;
    e.Name = r.AppName;
    e.Comment = r.Description;
    const QString program = DesktopExecArg(r.Program);
    if (program.isEmpty())
        return FileTypeStep::DesktopFile;
    // %f makes the desktop pass one local file path per launch.
    e.Exec = program + QStringLiteral(" %f");
    e.Path = QFileInfo(r.Program).absolutePath();
    e.Icon = r.Icon;
    e.MimeTypes = {r.MimeType};
    // NoDisplay keeps the handler out of application menus while it still serves as the type's
    // handler.
    e.NoDisplay = true;
    const QString desktopFile = r.DesktopId + QStringLiteral(".desktop");
    if (!WriteDesktopEntry(UserApplicationsFolder() + QLatin1Char('/') + desktopFile, e))
        return FileTypeStep::DesktopFile;

    if (!SetMimeAppsDefault(r.MimeType, desktopFile))
        return FileTypeStep::DefaultApp;
    return FileTypeStep::Ok;
}

// Runs each tool synchronously over its folder. A missing tool or folder is skipped without
// counting as a failure.
bool RefreshDesktopDatabases()
{
    bool ok = true;
    const struct { const char* tool; QString folder; } jobs[] = {
        {"update-mime-database", UserMimeFolder()},
        {"update-desktop-database", UserApplicationsFolder()},
    };
    for (const auto& j : jobs) {
        const QString exe = QStandardPaths::findExecutable(QLatin1String(j.tool));
        if (exe.isEmpty() || !QFileInfo(j.folder).isDir())
            continue;
        QProcess p;
        p.setProgram(exe);
        p.setArguments({j.folder});
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start();
        // A tool still running after 30 s is killed and counts as a failure.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(1000);
            ok = false;
        } else {
            // Once ok is false it stays false; the loop goes on so the other tool still runs.
            ok = ok && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        }
    }
    return ok;
}

bool AddRecentFile(const QString& fileName, const QString& appName, const QString& appExec)
{
    const QString listFile = DataHome() + QStringLiteral("/recently-used.xbel");
    const QString href = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString(QUrl::FullyEncoded);
    // The milliseconds are followed by three literal zeros, giving the six-digit fraction the
    // format expects.
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
    const QString mime = QMimeDatabase().mimeTypeForFile(fileName).name();
    const QString nsBookmark = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
    const QString nsMime = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");

    QByteArray old;
    QFile in(listFile);
    if (in.exists()) {
        // A list over 32 MiB, or one that cannot be read, fails the call and leaves the file
        // untouched.
        if (!in.open(QIODevice::ReadOnly) || in.size() > 32 * 1024 * 1024)
            return false;
        old = in.readAll();
    }

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    auto writeBookmark = [&] {
        w.writeStartElement(QStringLiteral("bookmark"));
        w.writeAttribute(QStringLiteral("href"), href);
        w.writeAttribute(QStringLiteral("added"), now);
        w.writeAttribute(QStringLiteral("modified"), now);
        w.writeAttribute(QStringLiteral("visited"), now);
        w.writeStartElement(QStringLiteral("info"));
        w.writeStartElement(QStringLiteral("metadata"));
        w.writeAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
        w.writeEmptyElement(nsMime, QStringLiteral("mime-type"));
        w.writeAttribute(QStringLiteral("type"), mime);
        w.writeStartElement(nsBookmark, QStringLiteral("applications"));
        w.writeEmptyElement(nsBookmark, QStringLiteral("application"));
        w.writeAttribute(QStringLiteral("name"), appName);
        w.writeAttribute(QStringLiteral("exec"), appExec);
        w.writeAttribute(QStringLiteral("modified"), now);
        w.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };

    // A missing, empty or whitespace-only list is written fresh, holding just the new bookmark.
    if (old.trimmed().isEmpty()) {
        w.writeStartDocument();
        w.writeNamespace(nsBookmark, QStringLiteral("bookmark"));
        w.writeNamespace(nsMime, QStringLiteral("mime"));
        w.writeStartElement(QStringLiteral("xbel"));
        w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        writeBookmark();
        w.writeEndElement();
        w.writeEndDocument();
    } else {
        // Copy the list, dropping an older entry of the same file, and add
        // the new entry at the end of <xbel>.
        QXmlStreamReader r(old);
        // depth counts open elements, with the root at 1; skipDepth is the depth of the bookmark
        // being dropped, or -1 while copying.
        int depth = 0;
        int skipDepth = -1;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                ++depth;
                // Only direct children of the root are matched, and only by the exact href text.
                if (skipDepth < 0 && depth == 2 && r.name() == QLatin1String("bookmark")
                    && r.attributes().value(QLatin1String("href")) == href)
                    skipDepth = depth;
            }
            // The new bookmark is written just before the root's end tag is copied, so it becomes
            // the last child.
            const bool closingRoot = r.isEndElement() && depth == 1;
            if (closingRoot)
                writeBookmark();
            // Tokens inside a dropped bookmark are not copied, and neither are whitespace, which
            // auto-formatting re-creates, nor a DTD; the document start is written anew.
            if (skipDepth < 0 && !r.isStartDocument() && !r.isEndDocument() && !r.isDTD()
                && !(r.isWhitespace()))
                w.writeCurrentToken(r);
            else if (r.isStartDocument())
                w.writeStartDocument();
            if (r.isEndElement()) {
                // The dropped bookmark's own end tag was already held back above; copying resumes
                // with the next token.
                if (depth == skipDepth)
                    skipDepth = -1;
                --depth;
            }
        }
        // A malformed list fails the call and nothing is saved.
        if (r.hasError())
            return false;
        w.writeEndDocument();
    }
    return SaveAtomically(listFile, out);
}
