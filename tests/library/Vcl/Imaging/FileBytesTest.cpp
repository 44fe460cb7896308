// Whole-file reads for one decode: small files in a byte array, large ones
// on a huge-page block. Both sides of the switch must give the file as it is.
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Vcl/Imaging/Graphic.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>


TEST(FileBytes, GivesTheWholeFileOnEitherSideOfTheLargeBlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1 << 20) - 1, qsizetype(1 << 20),
                                 qsizetype(5 << 19) + 3}) {
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 131 + i / 4099) & 0xFF);
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), size);
        f.close();
        const TFileBytes bytes(path);
        EXPECT_TRUE(bytes.Bytes() == data) << size;
    }
}

TEST(FileBytes, RefusesMissingAndOversizedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(TFileBytes(dir.filePath(QStringLiteral("none"))), EFOpenError);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3 << 20, 'x'));
    f.close();
    EXPECT_THROW(TFileBytes(path, int64_t(2) << 20), Exception);
}
