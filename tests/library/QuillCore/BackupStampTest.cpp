/*
 * Checks BackupFileStamped on a temporary file whose name holds an inner dot and spaces. A missing
 * source fails. A stamped copy puts two spaces and a date and time before the last extension. The
 * fixed " - backup" copy is refused once it exists, and the next call with both flags false
 * succeeds over it.
 */
#include <gtest/gtest.h>

#include "QuillCore/IO.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

TEST(BackupFileStamped, CopiesBesideTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("My project.v2.SWP"));
    EXPECT_FALSE(BackupFileStamped(file));   // missing
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("first");
    f.close();

    ASSERT_TRUE(BackupFileStamped(file, false, true));
    // The pattern keeps the name up to the last dot, so ".v2" stays in the stem and only ".SWP"
    // counts as the extension.
    const QStringList stamped = QDir(dir.path()).entryList({QStringLiteral("My project.v2  *.SWP")}, QDir::Files);
    ASSERT_EQ(stamped.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^My project\\.v2  \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.SWP$"))
                    .match(stamped.first()).hasMatch())
        << stamped.first().toStdString();

    ASSERT_TRUE(BackupFileStamped(file, true, false));
    QFile b(dir.filePath(QStringLiteral("My project.v2 - backup.SWP")));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray("first"));
    b.close();
    EXPECT_FALSE(BackupFileStamped(file, true, false));   // exists already
    EXPECT_TRUE(BackupFileStamped(file, false, false));   // replaced
}
