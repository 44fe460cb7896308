// The X server ends under a process whose worker thread has a display of
// its own: the main thread's save runs to its end and one thread ends the
// process (the worker that met the loss too does not call exit() while the
// save runs). The process is this test program again, in a child, on an X
// server of its own that it stops itself.
#include <gtest/gtest.h>

#include "Platform/SessionEnd.h"
#include "support/TestXServer.h"
#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <thread>
#include <unistd.h>
// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace {

const char* kChild = "VELORA_DISPLAY_LOST_CHILD";  // the file the child's save writes

}  // namespace

// The child: a save longer than the worker's wait for it.
TEST(DisplayLostEnd, Child)
{
    const QString out = qEnvironmentVariable(kChild);
    if (out.isEmpty()) GTEST_SKIP() << "run by DisplayLostEnd.TheSaveEndsBeforeAWorkerEndsTheProcess";
    SetDisplayLostHandler([out] {
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("begun\n");
        f.flush();
        QThread::sleep(7);
        f.write("done\n");
    });
    std::thread([] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        for (;;) {
            XSync(d, False);
            ::usleep(5000);
        }
    }).detach();
    QTimer::singleShot(500, [] { TestXServer::Shared().Stop(); });
    QEventLoop loop;
    loop.exec();
    ADD_FAILURE() << "the loss of the display did not end the process";
}

TEST(DisplayLostEnd, TheSaveEndsBeforeAWorkerEndsTheProcess)
{
    if (!qEnvironmentVariable(kChild).isEmpty()) GTEST_SKIP();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("save.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), out);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DisplayLostEnd.Child")});
    ASSERT_TRUE(child.waitForStarted(kEventLimitMs));
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished(10000);
        FAIL() << "the child hung";
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the worker ended the process while the save ran";
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("begun\ndone\n"));
}
