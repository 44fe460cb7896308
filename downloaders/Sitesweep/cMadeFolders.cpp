/*
 * Records the folders a project made, each as an RMadeFolder, both in memory and in a journal file
 * that several processes may share. TMadeFolders keeps them in the order added with a hash set for
 * the duplicate test; MadeFolderText and MadeFolderFromText give the one-line form and accept only
 * an exact round trip. NoteMadeFolder appends a "project<TAB>record" line under an exclusive
 * flock, JournalMadeFolders reads one project's lines or every project's, and ForgetMadeFolders
 * rewrites the journal without a project's saved folders while it holds the lock on the old file.
 * OpenJournal refuses anything that is not a regular file.
 */
#include "cMadeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls Line(key, record text, whole line) for each line of the open
// journal. The file is read whole: what it takes is what the file holds.
template <typename F>
void ForEachLine(QFile& Journal, F Line)
{
    const QByteArray text = Journal.readAll();
    qsizetype at = 0;
    while (at < text.size()) {
        // A last line without '\n' is still passed on; a trailing newline brings no empty call,
        // because the loop ends when at reaches the size.
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView line(text.constData() + at, end - at);
        at = end + 1;
        const qsizetype tab = line.indexOf('\t');
        // A line without a tab passes an empty key, which every caller drops.
        if (tab < 0)
            Line(QString(), QString(), line);
        else
            Line(QString::fromUtf8(line.first(tab)), QString::fromUtf8(line.sliced(tab + 1)), line);
    }
}

}  // namespace

bool TMadeFolders::Add(const RMadeFolder& Folder)
{
    // An empty Path is what a failed MadeFolderFromText gives, so such results never enter the
    // list.
    if (Folder.Path.isEmpty() || FSet.contains(Folder))
        return false;
    FSet.insert(Folder);
    FItems << Folder;
    return true;
}

void TMadeFolders::Clear()
{
    FItems.clear();
    FSet.clear();
}

QStringList TMadeFolders::Texts() const
{
    QStringList out;
    out.reserve(FItems.size());
    for (const RMadeFolder& f : FItems)
        out << MadeFolderText(f);
    return out;
}

void TMadeFolders::AddTexts(const QStringList& Texts)
{
    FItems.reserve(FItems.size() + Texts.size());
    FSet.reserve(FSet.size() + Texts.size());
    for (const QString& t : Texts)
        Add(MadeFolderFromText(t));
}

QString MadeFolderText(const RMadeFolder& Folder)
{
    // Only "/" is left unencoded, so a tab or newline in a path becomes %09 or %0A and cannot
    // split the journal line.
    return QString::fromLatin1(QUrl::toPercentEncoding(Folder.Path, "/")) + QLatin1Char('\t')
           + QString::number(Folder.Device) + QLatin1Char('\t') + QString::number(Folder.Inode) + QLatin1Char('\t')
           + QString::number(Folder.BornNs);
}

RMadeFolder MadeFolderFromText(QStringView Text)
{
    const auto parts = Text.split(QLatin1Char('\t'));
    if (parts.size() != 4)
        return {};
    bool dev = false, ino = false, born = false;
    RMadeFolder f;
    f.Path = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[0].toLatin1()));
    f.Device = parts[1].toULongLong(&dev);
    f.Inode = parts[2].toULongLong(&ino);
    f.BornNs = parts[3].toLongLong(&born);
    // Only the form this program writes: one spelling of each record.
    if (!dev || !ino || !born || f.Inode == 0 || f.BornNs < 0 || !f.Path.startsWith(QLatin1Char('/'))
        || f.Path.size() < 2 || QDir::cleanPath(f.Path) != f.Path || MadeFolderText(f) != Text)
        return {};
    return f;
}

namespace {

// The journal opened as a regular file only: a link, a FIFO or a device at
// its name is refused, never followed nor waited on; -1 then.
int OpenJournal(const QByteArray& Name, int Flags)
{
    // O_NOFOLLOW refuses a final symlink and O_NONBLOCK keeps the open on a FIFO from waiting;
    // fstat then refuses any non-regular file.
    const int fd = ::open(Name.constData(), Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void NoteMadeFolder(const QString& Journal, const QString& Project, const RMadeFolder& Folder)
{
    if (Journal.isEmpty() || Project.isEmpty() || Folder.Path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(Journal).absolutePath());
    const QByteArray line = (Project + QLatin1Char('\t') + MadeFolderText(Folder) + QLatin1Char('\n')).toUtf8();
    const QByteArray name = QFile::encodeName(Journal);
    // A rewrite renames a new file into place: the lock taken must be on the
    // file that is there.
    for (int tries = 0; tries < 16; ++tries) {
        const int fd = OpenJournal(name, O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0)
            return;
        struct stat held {}, now {};
        const bool current = ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && ::stat(name.constData(), &now) == 0
                             && held.st_dev == now.st_dev && held.st_ino == now.st_ino;
        if (current && ::write(fd, line.constData(), size_t(line.size())) != line.size())
            ::ftruncate(fd, held.st_size);   // no half line
        ::close(fd);
        if (current)
            return;
    }
}

QList<RMadeFolder> JournalMadeFolders(const QString& Journal, const QString& Project)
{
    QList<RMadeFolder> out;
    if (Journal.isEmpty())
        return out;
    // Read without the lock: a rewrite replaces the file by a rename, so this sees either the old
    // text or the new.
    const int fd = OpenJournal(QFile::encodeName(Journal), O_RDONLY);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    ForEachLine(f, [&](const QString& Key, const QString& Record, QByteArrayView) {
        if (Key.isEmpty() || (!Project.isEmpty() && Key != Project))
            return;
        const RMadeFolder made = MadeFolderFromText(Record);
        if (!made.Path.isEmpty())
            out << made;
    });
    return out;
}

void ForgetMadeFolders(const QString& Journal, const QString& Project, const TMadeFolders& Saved)
{
    // Nothing is done without a project key, so an empty key can never drop every project's lines.
    if (Journal.isEmpty() || Project.isEmpty())
        return;
    const int fd = OpenJournal(QFile::encodeName(Journal), O_RDONLY);
    if (fd < 0)
        return;
    // Held until the new text is in place: appends wait for it.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return;
    }
    QByteArray kept;
    bool dropped = false;
    {
        QFile f;
        // DontCloseHandle keeps fd, and with it the lock, open until the final close, after the
        // commit.
        if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            ForEachLine(f, [&](const QString& Key, const QString& Record, QByteArrayView Line) {
                const RMadeFolder made = MadeFolderFromText(Record);
                // Lines that are not valid records are dropped too and count as a change.
                if (Key.isEmpty() || made.Path.isEmpty() || (Key == Project && Saved.Contains(made))) {
                    dropped = true;
                    return;
                }
                kept.append(Line).append('\n');
            });
    }
    // The journal is rewritten only when a line was dropped; if the open or the write fails, there
    // is no commit and the old file stays.
    if (dropped) {
        QSaveFile out(Journal);
        if (out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size())
            out.commit();
    }
    ::close(fd);
}
