/*
 * Registers a program as a screen saver in two ways. One is a hidden .desktop theme entry, built
 * with DesktopEntry and written by WriteDesktopEntry into the user's screensavers folder. The
 * other edits the xscreensaver config file in the home folder. Those edits read the whole file
 * with ReadAll, split it into lines, find a resource line by its "name:" prefix, change or insert
 * lines, and write the result back through SaveText. Untouched lines pass through as they were,
 * and the saved text always ends with one line break.
 */
#include "Platform/ScreenSaverThemes.h"

#include "Platform/AppFolders.h"
#include "Platform/DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    // A missing or unreadable file gives an empty array, which the config edits treat as an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool SaveText(const QString& fileName, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and only commit() replaces the target, so a failed
    // open, a short write or a failed commit leaves the old file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// The lines of a file; no empty last line for its final line break.
QList<QByteArray> SplitLines(const QByteArray& text)
{
    // Empty text gives no lines rather than one empty line, so a fresh config file does not start
    // with a blank line.
    if (text.isEmpty()) return {};
    QList<QByteArray> lines = text.split('\n');
    // Example: "a\nb\n" splits into a, b and an empty tail; dropping the tail lets join plus the
    // final '\n' rebuild the same text.
    if (text.endsWith('\n')) lines.removeLast();
    return lines;
}

// Label and command line must each stay on one config line; a CR or LF inside them would break the
// list's line structure.
bool HasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

// Index of the line that starts the resource Name ("name:"), -1 when none.
int ResourceLine(const QList<QByteArray>& lines, const QByteArray& name)
{
    for (int i = 0; i < lines.size(); ++i) {
        // Leading blanks are ignored, so an indented "  timeout: 0:10:00" still matches; the colon
        // must follow the name directly, and the first match wins.
        const QByteArray t = lines[i].trimmed();
        if (t.startsWith(name + ':')) return i;
    }
    return -1;
}

}  // namespace

QString UserScreenSaverThemesFolder() { return UserApplicationsFolder() + QStringLiteral("/screensavers"); }

bool InstallScreenSaverTheme(const QString& id, const QString& name, const QString& program, const QStringList& args)
{
    DesktopEntry e;
    e.Name = name;
    // The program is quoted as the first word of Exec; each argument is quoted the same way and
    // appended after a space.
    e.Exec = DesktopExecArg(program);
    for (const QString& a : args) {
        const QString q = DesktopExecArg(a);
        // An argument that DesktopExecArg turns into an empty string aborts the install before
        // anything is written.
        if (q.isEmpty()) return false;
        e.Exec += QLatin1Char(' ') + q;
    }
    // An empty id, or one containing a slash, would name no file or a file outside the
    // screensavers folder.
    if (e.Exec.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/'))) return false;
    e.TryExec = program;
    e.Categories = {QStringLiteral("Screensaver")};
    e.NoDisplay = true;
    return WriteDesktopEntry(UserScreenSaverThemesFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop"), e);
}

bool XScreenSaverRunning()
{
    const uid_t me = getuid();
    // Each numeric directory in /proc is a process, and its comm file holds the short command
    // name; other entries are skipped.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool isNumber = false;
        pid.toInt(&isNumber);
        if (!isNumber) continue;
        const QString dir = QStringLiteral("/proc/") + pid;
        if (ReadAll(dir + QStringLiteral("/comm")).trimmed() != "xscreensaver") continue;
        // The /proc/<pid> directory belongs to the process's user, so only an xscreensaver run by
        // this user counts.
        if (QFileInfo(dir).ownerId() == me) return true;
    }
    return false;
}

QString XScreenSaverConfigFile() { return QDir::homePath() + QStringLiteral("/.xscreensaver"); }

bool AddXScreenSaverProgram(const QString& label, const QString& commandLine)
{
    if (HasLineBreak(label) || HasLineBreak(commandLine) || commandLine.trimmed().isEmpty()) return false;
    const QString fileName = XScreenSaverConfigFile();
    const QByteArray old = ReadAll(fileName);
    QList<QByteArray> lines = SplitLines(old);
    const QByteArray cmd = commandLine.toUtf8();
    QString quotedLabel = label;
    quotedLabel.remove(QLatin1Char('"'));
    // Example: label Foo and command "foo -root" give two spaces, "Foo" in quotes, two spaces, foo
    // -root, two spaces and a literal backslash followed by n. Any double quotes are stripped from
    // the label first.
    const QByteArray entry = "  \"" + quotedLabel.toUtf8() + "\"  " + cmd + "  \\n";
    const int at = ResourceLine(lines, "programs");
    if (at < 0) {
        // A list of its own; xscreensaver's defaults stay in its app-defaults.
        lines.append("programs:\t\\");
        lines.append(entry);
        lines.append(QByteArray());
    } else {
        // The list runs on while its lines end with a backslash.
        for (int i = at; i < lines.size(); ++i) {
            if (i > at && lines[i].contains(cmd)) return true;
            if (!lines[i].endsWith('\\')) break;
        }
        if (!lines[at].endsWith('\\')) {
            // "programs: one entry" on one line: continue it onto the next.
            QByteArray first = lines[at];
            const int colon = first.indexOf(':');
            const QByteArray rest = first.mid(colon + 1).trimmed();
            // Example: "programs: xyz" becomes "programs:" plus a tab and a backslash, then the
            // new entry ending in a backslash, then "  xyz" as the list's last line.
            lines[at] = first.left(colon + 1) + "\t\\";
            if (rest.isEmpty()) {
                lines.insert(at + 1, entry);
            } else {
                lines.insert(at + 1, entry + "\\");
                lines.insert(at + 2, "  " + rest);
            }
        } else {
            // The new entry is inserted right under the resource line with a trailing backslash,
            // so it comes first and the list stays continuous.
            lines.insert(at + 1, entry + "\\");
        }
    }
    return SaveText(fileName, lines.join('\n') + '\n');
}

bool SetXScreenSaverTimeout(int seconds)
{
    // Negative seconds count as zero. Example: 3725 seconds gives 1:02:05; hours are not padded
    // and can exceed 23.
    seconds = std::max(0, seconds);
    const QByteArray value = QStringLiteral("%1:%2:%3")
                                 .arg(seconds / 3600)
                                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                 .toLatin1();
    const QString fileName = XScreenSaverConfigFile();
    const QByteArray old = ReadAll(fileName);
    QList<QByteArray> lines = SplitLines(old);
    const QByteArray line = "timeout:\t\t" + value;
    const int at = ResourceLine(lines, "timeout");
    // An existing timeout line is replaced whole; a missing one goes at the top of the file.
    if (at >= 0) lines[at] = line;
    else lines.prepend(line);
    return SaveText(fileName, lines.join('\n') + '\n');
}
