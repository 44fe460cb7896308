// The checked save: a save on a full file system fails with the system's
// reason and keeps the old file; a good save replaces it; no temporary file
// is left behind either way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/CheckedSave.h"
#include "support/FullFolder.h"

namespace {

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(CheckedSave, FullDiskKeepsTheOldFileAndNamesTheReason)
{
    TFullFolder full;
    const QString target = full.Path() + QStringLiteral("/list.Velora");
    const QByteArray old = "old contents";
    QString error;
    ASSERT_TRUE(SaveFileChecked(target, old, &error)) << error.toStdString();
    full.Fill();
    struct Case {
        const char* what;
        QByteArray data;
    };
    const Case cases[] = {
        // one byte more than nothing
        {"small", QByteArray(1, 'x')},
        // larger than any buffer in between
        {"large", QByteArray(3 * 1024 * 1024, 'y')},
    };
    for (const Case& c : cases) {
        error.clear();
        const bool saved = SaveFileChecked(target, c.data, &error);
        EXPECT_TRUE(!saved && error == full.Reason() && ReadAll(target) == old &&
                    QDir(full.Path()).entryList(QDir::Files | QDir::Hidden) ==
                        QStringList({QStringLiteral(".filler"), QStringLiteral("list.Velora")}).mid(full.IsTmpfs() ? 0 : 1))
            << c.what << " saved=" << saved << " error=" << error.toStdString()
            << " files=" << QDir(full.Path()).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
    }
    full.Unfill();
    EXPECT_TRUE(SaveFileChecked(target, "new", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(target), QByteArray("new"));
}

TEST(CheckedSave, ErrorsOfNamesAndFolders)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    QDir().mkpath(base + "/folder");
    struct Case {
        const char* what;
        QString name;
        bool ok;
    };
    const Case cases[] = {
        // a plain new file
        {"new file", base + "/a b#%?.txt", true},
        // the folder is missing
        {"no folder", base + "/missing/a.txt", false},
        // the target is a folder
        {"folder", base + "/folder", false},
        // no name at all
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        QString error;
        const bool ok = SaveFileChecked(c.name, "data", &error);
        EXPECT_TRUE(ok == c.ok && error.isEmpty() == c.ok)
            << c.what << " ok=" << ok << " error=" << error.toStdString();
    }
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("a b#%?.txt"), QStringLiteral("folder")}));
}

TEST(CheckedSave, AnUncommittedSaveLeavesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/x";
    ASSERT_TRUE(SaveFileChecked(target, "old"));
    {
        TCheckedSave f(target);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("new and longer"));
    }  // dropped without Commit
    EXPECT_EQ(ReadAll(target), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("x")}));
}

}  // namespace
