// Main of the X test executables: starts the shared test X server, then a
// QApplication on the xcb platform against it, with the tests' own font set.
// Listing the tests (ctest's discovery) needs no server.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/RecordingDialogs.h"
#include "support/TestFonts.h"
#include "support/TestXServer.h"

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    const QString fonts = UseTestFonts();
    if (!fonts.isEmpty()) {
        std::fprintf(stderr, "Test fonts: %s\n", qPrintable(fonts));
        return 1;
    }
    if (listing) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        TestXServer& x = TestXServer::Shared();
        if (!x.Running()) {
            const QString err = x.Start();
            if (!err.isEmpty()) {
                std::fprintf(stderr, "Test X server: %s\n", qPrintable(err));
                return 1;
            }
        }
        setenv("DISPLAY", x.DisplayName().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeloraTests"));
    RecordingDialogs::Install();
    const int rc = RUN_ALL_TESTS();
    TestXServer::Shared().Stop();
    return rc;
}
