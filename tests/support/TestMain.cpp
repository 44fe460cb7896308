// Shared test main: a QApplication on the offscreen platform, the tests'
// own font set and a dialog service that records boxes instead of showing
// them.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

#include "support/RecordingDialogs.h"
#include "support/TestFonts.h"

int main(int argc, char** argv)
{
    // Test discovery runs the binary without the ctest environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    const QString fonts = UseTestFonts();
    if (!fonts.isEmpty()) {
        std::fprintf(stderr, "Test fonts: %s\n", qPrintable(fonts));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeloraTests"));
    RecordingDialogs::Install();
    return RUN_ALL_TESTS();
}
