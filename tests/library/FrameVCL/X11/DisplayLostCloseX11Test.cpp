// The X server ends inside a window's close: what the close wrote into its
// INI batch (held until the batch ends) reaches the file through the
// display-lost end, status 0. The process is this test program again, in a
// child, on an X server of its own that it stops itself.
#include "Platform/SessionEnd.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "support/TestAppData.h"
#include "support/TestXServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace {

const char* kChild = "VELORA_CLOSE_LOST_CHILD";  // the INI file the child's close writes

}  // namespace

// The child: a close that writes a setting, then meets the X server's end.
TEST(DisplayLostClose, Child)
{
    const QString ini = qEnvironmentVariable(kChild);
    if (ini.isEmpty()) GTEST_SKIP() << "run by DisplayLostClose.WhatTheCloseHeldIsWritten";
    TestAppData();
    SetDisplayLostHandler([] {});
    auto* form = new TQuillForm();
    form->OnClose = [ini](TCloseAction&) {
        TIniFile(ini).WriteString(QStringLiteral("Close"), QStringLiteral("Written"), QStringLiteral("in the batch"));
        TestXServer::Shared().Stop();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->display()) XSync(x11->display(), False);
    };
    form->show();
    QTimer::singleShot(300, form, [form] { form->close(); });
    QEventLoop loop;
    loop.exec();
    ADD_FAILURE() << "the loss of the display did not end the process";
}

TEST(DisplayLostClose, WhatTheCloseHeldIsWritten)
{
    if (!qEnvironmentVariable(kChild).isEmpty()) GTEST_SKIP();
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("close.ini"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), ini);
    // The child ends without its clean-up: its temporary folders go with ours.
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DisplayLostClose.Child")});
    ASSERT_TRUE(child.waitForStarted(10000));
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished(10000);
        FAIL() << "the child hung";
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "nothing written";
    EXPECT_TRUE(f.readAll().contains("Written=in the batch"));
}
