// The X server ends under a process whose worker thread has a display of
// its own: the main thread's save runs to its end and one thread ends the
// process (the worker that met the loss too does not call exit() while the
// save runs), the save after the loss as well as the one an ordered close
// makes first (SaveBeforeClosing) that the loss meets while it runs; the
// end comes before exit() destroys static objects. The
// process is this test program again, in a child, on an X server of its own
// that it stops itself.
#include <gtest/gtest.h>

#include "Platform/SessionEnd.h"
#include "support/EventLimit.h"
#include "support/TestXServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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
const char* kEarly = "VELORA_DISPLAY_LOST_EARLY";  // set: the save before the close, the X server ending inside it

}  // namespace

// The child: a save longer than the worker's wait for it.
TEST(DisplayLostEnd, Child)
{
    const QString out = qEnvironmentVariable(kChild);
    if (out.isEmpty()) GTEST_SKIP() << "run by DisplayLostEnd.TheSaveEndsBeforeAWorkerEndsTheProcess";
    const bool early = !qEnvironmentVariable(kEarly).isEmpty();
    SetDisplayLostHandler([out, early] {
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("begun\n");
        f.flush();
        if (early) TestXServer::Shared().Stop();
        QThread::sleep(7);
        f.write("done\n");
    });
    // Made after the handler: exit() would destroy it before its own end.
    struct TMark {
        QString Path;
        ~TMark()
        {
            QFile f(Path);
            if (f.open(QIODevice::WriteOnly)) f.write("destroyed\n");
        }
    };
    static const TMark mark{out + QStringLiteral(".static")};
    std::thread([] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        for (;;) {
            XSync(d, False);
            ::usleep(5000);
        }
    }).detach();
    QTimer::singleShot(500, [early] {
        if (early) SaveBeforeClosing();
        else TestXServer::Shared().Stop();
    });
    QEventLoop loop;
    loop.exec();
    ADD_FAILURE() << "the loss of the display did not end the process";
}

TEST(DisplayLostEnd, TheSaveEndsBeforeAWorkerEndsTheProcess)
{
    if (!qEnvironmentVariable(kChild).isEmpty()) GTEST_SKIP();
    const struct {
        const char* name;
        bool early;
    } cases[] = {
        {"the save after the loss", false},
        {"the save before the close, the loss inside it", true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("save.txt"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), out);
        if (c.early) env.insert(QString::fromLatin1(kEarly), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DisplayLostEnd.Child")});
        ASSERT_TRUE(child.waitForStarted(kEventLimitMs)) << c.name;
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished(10000);
            ADD_FAILURE() << c.name << ": the child hung";
            continue;
        }
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(child.exitCode(), 0) << c.name << ": the worker ended the process while the save ran";
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(f.readAll(), QByteArray("begun\ndone\n")) << c.name;
        // Threads still running may use them: the end comes before exit() frees any.
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".static"))) << c.name << ": a static object was destroyed first";
    }
}
