// Feeds arbitrary bytes to Sitesweep's journal of made folders. Every
// record read comes back from its own text; forgetting a project's records
// leaves none of them and every other project's. Only the suite's
// exceptions may come out, and no allocation made while reading may exceed
// what the input justifies.
#include "cMadeFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AllocLimit.h"

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "made_folders_journal: broken invariant: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("Made folders.txt"));
    {
        QFile f(journal);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QList<RMadeFolder> all;
    {
        AllocLimit guard(65536 + size * 16);
        all = JournalMadeFolders(journal, QString());
    }
    for (const RMadeFolder& f : all)
        Check(MadeFolderFromText(MadeFolderText(f)) == f, "a record does not come back from its text");
    // The key of the first line that holds a record.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString key;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0 && !MadeFolderFromText(QString::fromUtf8(line.mid(tab + 1))).Path.isEmpty()) {
            key = QString::fromUtf8(line.left(tab));
            break;
        }
    }
    if (key.isEmpty())
        return 0;
    TMadeFolders saved;
    for (const RMadeFolder& f : JournalMadeFolders(journal, key))
        saved.Add(f);
    const qsizetype others = all.size() - JournalMadeFolders(journal, key).size();
    ForgetMadeFolders(journal, key, saved);
    Check(JournalMadeFolders(journal, key).isEmpty(), "a saved project's records stayed");
    Check(JournalMadeFolders(journal, QString()).size() == others, "another project's records went");
    return 0;
}
