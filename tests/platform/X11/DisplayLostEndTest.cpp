// The X server ends under a process whose worker thread has a display of
// its own: the main thread's save runs to its end and one thread ends the
// process (the worker that met the loss too does not call exit() while the
// save runs), the save after the loss as well as the one an ordered close
// makes first (SaveBeforeClosing) that the loss meets while it runs; the
// end comes before exit() destroys static objects. The
// process is this test program again, in a child, on an X server of its own
// that it stops itself. The renderer probe's child it runs meanwhile, and
// that child's own child, end with it.
#include <gtest/gtest.h>

#include "Platform/GlesShader.h"
#include "Platform/SessionEnd.h"
#include "support/EventLimit.h"
#include "support/ProbeChild.h"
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
const char* kBusy = "VELORA_DISPLAY_LOST_BUSY";    // seconds the main thread is busy elsewhere after the X server ended
const char* kProbe = "VELORA_DISPLAY_LOST_PROBE";  // the file of the probe's child's pids

}  // namespace

// The child: a save longer than the worker's wait for it.
TEST(DisplayLostEnd, Child)
{
    const QString out = qEnvironmentVariable(kChild);
    if (out.isEmpty()) GTEST_SKIP() << "run by DisplayLostEnd.TheSaveEndsBeforeAWorkerEndsTheProcess";
    const bool early = !qEnvironmentVariable(kEarly).isEmpty();
    // A probe's child that would wait ten minutes, with a grandchild.
    const QString probePids = qEnvironmentVariable(kProbe);
    GlesShader::SetRendererProbeProgram(QStringLiteral("/bin/sh"),
                                        ProbeChildWithGrandchild(probePids, QStringLiteral("exec sleep 600")));
    GlesShader::RendererProbeNow();
    ASSERT_TRUE(WaitUntil([&] { return !ProbePids(probePids).isEmpty(); })) << "the probe's child wrote no pids";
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
    const int busy = qEnvironmentVariableIntValue(kBusy);
    QTimer::singleShot(500, [early, busy, out] {
        if (early) SaveBeforeClosing();
        else TestXServer::Shared().Stop();
        if (busy <= 0) return;
        // Busy without a look at the display (a long computation).
        QThread::sleep(busy);
        QFile f(out + QStringLiteral(".back"));
        if (f.open(QIODevice::WriteOnly)) f.write("back\n");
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
        int busy;           // seconds the main thread is busy elsewhere
        int code;
        const char* saved;  // what the save wrote
    } cases[] = {
        {"the save after the loss", false, 0, 0, "begun\ndone\n"},
        {"the save before the close, the loss inside it", true, 0, 0, "begun\ndone\n"},
        // The worker's first wait ends: it asks the main thread for the end.
        {"a main thread busy past the worker's wait", false, 8, 0, "begun\ndone\n"},
        // The worker ends the process, without the save and without exit().
        {"a main thread that does not come back", false, 40, 1, ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("save.txt"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), out);
        const QString probePids = dir.filePath(QStringLiteral("probe.pid"));
        env.insert(QString::fromLatin1(kProbe), probePids);
        if (c.early) env.insert(QString::fromLatin1(kEarly), QStringLiteral("1"));
        if (c.busy > 0) env.insert(QString::fromLatin1(kBusy), QString::number(c.busy));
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
        EXPECT_EQ(child.exitCode(), c.code) << c.name << ": the worker ended the process while the save ran";
        QFile f(out);
        EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), QByteArray(c.saved)) << c.name;
        if (c.code != 0)
            EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".back"))) << c.name << ": the main thread came back first";
        // Threads still running may use them: the end comes before exit() frees any.
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".static"))) << c.name << ": a static object was destroyed first";
        const QList<int> pids = ProbePids(probePids);
        const QList<int> left = StillRunning(pids);
        EXPECT_TRUE(pids.size() == 2 && left.isEmpty())
            << c.name << ": the probe's child and grandchild (" << pids.size() << " pids) left running: " << left.size();
    }
}
