// Form bounds at other screen scales and on a second screen. Each case runs
// this test program again with its own offscreen screen configuration (one
// configuration per process), the child scenario named in the environment.
#include <gtest/gtest.h>

#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/INIFile.h"
#include "support/TestAppData.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// Environment keys through which the parent hands the scenario name and the shared INI path to the
// child run.
const char* kScenario = "VELORA_DPI_SCENARIO";
const char* kIni = "VELORA_DPI_INI";

// Describes one offscreen screen of 1920 by 1080 at 96 logical dpi, placed at x and scaled by dpr;
// the name is built from x, so two screens get different names.
QString Screen(int x, double dpr) {
    return QStringLiteral(R"({"name": "S%1", "x": %1, "y": 0, "width": 1920, "height": 1080,
        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %2})").arg(x).arg(dpr);
}

// Runs one child scenario; true when its test passed.
bool RunChild(const QTemporaryDir& dir, const char* scenario, const QStringList& screens)
{
    // Each scenario gets its own JSON file in the temporary folder, named after the scenario.
    const QString config = dir.filePath(QStringLiteral("%1.json").arg(QString::fromLatin1(scenario)));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QStringLiteral(R"({"screens": [%1]})").arg(screens.join(QLatin1Char(','))).toUtf8());
    f.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform takes its screen layout from the config file named after the colon.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QString::fromLatin1(kScenario), QString::fromLatin1(scenario));
    // All scenarios of one test share Dpi.ini, so the file that save144 leaves is the one that
    // load144 and load96 read.
    env.insert(QString::fromLatin1(kIni), dir.filePath(QStringLiteral("Dpi.ini")));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs only FormDpiChild.Scenario from this same executable.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FormDpiChild.Scenario")});
    if (!p.waitForFinished(60000)) return false;
    const QByteArray out = p.readAll();
    // Success needs a zero exit code and the gtest line for one passed test, so a child that
    // skipped its scenario does not count.
    const bool ok = p.exitCode() == 0 && out.contains("[  PASSED  ] 1 test");
    if (!ok) ADD_FAILURE() << scenario << ":\n" << out.constData();
    return ok;
}

QWidget* NewForm(QWidget* keep)
{
    keep->setObjectName(QStringLiteral("frmScaled"));
    keep->resize(300, 200);
    return keep;
}

}  // namespace

TEST(FormDpi, WidthIsStoredIn96DpiUnits)
{
    QTemporaryDir dir;
    // On the 1.5 screen the 640-pixel form covers 960 device pixels, yet the stored Width is 640.
    ASSERT_TRUE(RunChild(dir, "save144", {Screen(0, 1.5)}));
    TIniFile ini(dir.filePath(QStringLiteral("Dpi.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("frmScaled"), QStringLiteral("Width"), -1), 640);
    // The stored 640 loads as 640 logical pixels on either screen, and only the device width
    // differs: 960 at 1.5 and 640 at 1.0.
    EXPECT_TRUE(RunChild(dir, "load144", {Screen(0, 1.5)}));
    EXPECT_TRUE(RunChild(dir, "load96", {Screen(0, 1.0)}));
}

TEST(FormDpi, CentredOnTheMainFormsMonitor)
{
    QTemporaryDir dir;
    EXPECT_TRUE(RunChild(dir, "centre", {Screen(0, 1.0), Screen(1920, 1.0)}));
}

TEST(FormDpiChild, Scenario)
{
    const QByteArray scenario = qgetenv(kScenario);
    // Run directly, without the parent's environment, the scenario skips.
    if (scenario.isEmpty()) GTEST_SKIP() << "runs inside FormDpi only";
    TestAppData();
    const QString ini = QString::fromLocal8Bit(qgetenv(kIni));
    QWidget form;
    NewForm(&form);
    if (scenario == "save144") {
        form.resize(640, 400);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kEventLimitMs));
        EXPECT_EQ(form.devicePixelRatioF(), 1.5);
        EXPECT_EQ(form.grab().width(), 960);  // device pixels
        TIniFileVCL(form.objectName(), ini).SaveForm(&form, asPosOnly);
    } else if (scenario == "load144" || scenario == "load96") {
        TIniFileVCL(form.objectName(), ini).LoadForm(&form, asPosOnly);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kEventLimitMs));
        EXPECT_EQ(form.width(), 640);
        EXPECT_EQ(form.grab().width(), scenario == "load144" ? 960 : 640);
    } else if (scenario == "centre") {
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        QWidget main;
        main.setObjectName(QStringLiteral("frmMain"));
        main.setGeometry(1920 + 100, 100, 400, 300);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kEventLimitMs));
        // The main form counts as being on the second screen only after the window system has
        // placed it, so the test waits for that.
        ASSERT_TRUE(WaitUntil([&] { return main.screen() == screens[1]; }, kEventLimitMs));
        SetApplicationMainForm(&main);
        TIniFileVCL(form.objectName(), ini).LoadForm(&form, asPosOnly);
        const QRect area = screens[1]->availableGeometry();
        // The form is centred on the main form's screen, not the primary one: if the available
        // area is the whole 1920 by 1080 screen at x 1920, the 300 by 200 form goes to (2730,
        // 440).
        EXPECT_EQ(form.pos(), QPoint((area.width() - 300) / 2 + area.left(), (area.height() - 200) / 2 + area.top()));
        // Clears the main form so that it does not outlive the local widget.
        SetApplicationMainForm(nullptr);
    } else {
        FAIL() << "unknown scenario " << scenario.constData();
    }
}
