// Shared test main: a QApplication on the offscreen platform and a dialog
// service that records boxes instead of showing them.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

#include "support/RecordingDialogs.h"

int main(int argc, char** argv)
{
    // Test discovery runs the binary without the ctest environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeloraTests"));
    RecordingDialogs::Install();
    return RUN_ALL_TESTS();
}
