// Qt's image readers refuse what they would allocate past a limit of their
// own (128 MB unless set); every program reads pictures up to the picture
// memory limit from its start on, without setting anything itself. Run in
// a process of its own: nothing else there has set a limit.
#include "QuillVcl/Graph/Loader.h"
#include "support/ChildProcess.h"

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr const char* kChildVar = "VELORA_QT_LIMIT_CHILD";
constexpr const char* kPathVar = "VELORA_QT_LIMIT_TIFF";

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        // The loader alone, as a program's worker calls it.
        {"LoadsTheTiff", [] {
             const TPicture p = LoadPicture(qEnvironmentVariable(kPathVar), TPictureRequest::Whole());
             ASSERT_TRUE(p.Bitmap);
             EXPECT_EQ(p.Full, QSize(6000, 6000));
             EXPECT_EQ(p.Bitmap->Image().pixel(5999, 5999) & 0xFFFFFF, 0x285078u);
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("QtLimitChild", kChildVar, Scenarios);

}  // namespace

// A 6000 x 6000 RGB TIFF: 144 MB as Qt's reader allocates it.
TEST(QtReaderLimit, AFreshProgramReadsATiffOverQtsOwnLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.tif"));
    {
        QImage img(6000, 6000, QImage::Format_RGB888);
        img.fill(QColor(0x28, 0x50, 0x78));
        QImageWriter w(path, "tiff");
        w.setCompression(1);  // LZW: a small file
        ASSERT_TRUE(w.write(img)) << w.errorString().toStdString();
    }
    ChildProgram prog("QtLimitChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    const ChildRun r = prog.Run("LoadsTheTiff", {{QString::fromLatin1(kPathVar), path}});
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}
