/*
 * Implements the folder watcher. Start checks the folder and bumps the run number FRun. It then
 * builds a TDirWatchThread with a change mask from the options and two callbacks; each callback
 * queues a call onto FWndHandle's thread. A queued call runs only if its run number still equals
 * FRun, so Stop and every restart silence older calls. The setters store a value, restart a
 * running watch and fire OnChange. WaitForFileUnlock polls a file until its size and time stay
 * unchanged and no writer holds it.
 */
#include "DirectoryWatch.h"

#include "Platform/Errors.h"
#include "QuillCore/IO.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

namespace {

// Trailing slashes are stripped but a lone "/" is kept: "/data//" becomes "/data", and "/" stays
// "/".
QString WithoutTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

}  // namespace

TDirectoryWatch::TDirectoryWatch() : FWndHandle(std::make_unique<QObject>())
{
    // By default every option and every action is included.
    for (int i = woFileName; i <= woSecurity; ++i)
        FWatchOptions.Include(TWatchOption(i));
    for (int i = waAdded; i <= waRenamedNew; ++i)
        FWatchActions.Include(TWatchAction(i));
}

TDirectoryWatch::~TDirectoryWatch()
{
    Stop();
}

uint32_t TDirectoryWatch::Filter() const
{
    // The table is indexed by TWatchOption value, so its order must follow the enumeration.
    static const uint32_t bits[] = {FILE_NOTIFY_CHANGE_FILE_NAME,  FILE_NOTIFY_CHANGE_DIR_NAME,
                                    FILE_NOTIFY_CHANGE_ATTRIBUTES, FILE_NOTIFY_CHANGE_SIZE,
                                    FILE_NOTIFY_CHANGE_LAST_WRITE, FILE_NOTIFY_CHANGE_LAST_ACCESS,
                                    FILE_NOTIFY_CHANGE_CREATION,   FILE_NOTIFY_CHANGE_SECURITY};
    uint32_t f = 0;
    for (int i = woFileName; i <= woSecurity; ++i)
        if (FWatchOptions.Contains(TWatchOption(i)))
            f |= bits[i];
    return f;
}

void TDirectoryWatch::Start()
{
    if (FDirectory.isEmpty())
        throw Exception(QStringLiteral("Please specify a directory to watch"));
    if (!DirectoryExistsStrict(FDirectory))
        throw Exception(QStringLiteral("Directory does not exist: \"%1\"").arg(FDirectory));
    if (Running())
        return;
    // The run number is raised before the callbacks capture it, so only this run's calls match
    // FRun.
    const uint64_t run = ++FRun;
    // Stop joins the thread before the receiver goes; calls still queued
    // then are dropped with the receiver.
    QObject* receiver = FWndHandle.get();
    auto onChange = [this, receiver, run](int Action, const QString& Name) {
        QMetaObject::invokeMethod(
            receiver,
            [this, run, Action, Name] {
                // This check runs on the receiver's thread at delivery time, so a call queued just
                // before Stop is dropped.
                if (run == FRun && Running())
                    Notify(Action, Name);
            },
            Qt::QueuedConnection);
    };
    auto onError = [this, receiver, run](int Code, const QString& Msg) {
        QMetaObject::invokeMethod(
            receiver,
            [this, run, Code, Msg] {
                if (run == FRun && Running() && OnError)
                    OnError(this, Code, Msg);
            },
            Qt::QueuedConnection);
    };
    // The buffer size is given in records; the default of 32 records gives 32 × 532 = 17024 bytes.
    FWatchThread = std::make_unique<TDirWatchThread>(FDirectory, Filter(), FWatchSubTree, FBufferSize * RecordBytes,
                                                     onChange, onError);
    Change();
}

void TDirectoryWatch::Stop()
{
    if (!Running())
        return;
    FWatchThread->Stop();
    FWatchThread.reset();
    // Bumping the run number after the thread is gone drops calls it queued but that were not yet
    // delivered.
    ++FRun;
    Change();
}

void TDirectoryWatch::Restart()
{
    // A stopped watcher only stores the new setting. If Start throws here, for example because the
    // new folder is missing, the watcher stays stopped and the exception reaches the setter's
    // caller.
    if (Running()) {
        Stop();
        Start();
    }
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions Value)
{
    if (Value == FWatchOptions)
        return;
    FWatchOptions = Value;
    Restart();
    // On a running watcher, OnChange fires three times: once from Stop, once from Start and once
    // here. On a stopped watcher it fires once.
    Change();
}

void TDirectoryWatch::SetWatchActions(TWatchActions Value)
{
    if (Value == FWatchActions)
        return;
    FWatchActions = Value;
    Restart();
    Change();
}

void TDirectoryWatch::SetWatchSubTree(bool Value)
{
    if (Value == FWatchSubTree)
        return;
    FWatchSubTree = Value;
    Restart();
    Change();
}

void TDirectoryWatch::SetDirectory(const QString& Value)
{
    const QString dir = Value.trimmed();
    // "/data/" and "/data" compare equal, so the stored spelling is kept and nothing restarts.
    if (WithoutTrailingSlash(dir) == WithoutTrailingSlash(FDirectory))
        return;
    FDirectory = dir;
    Restart();
    Change();
}

void TDirectoryWatch::Change()
{
    if (OnChange)
        OnChange(this);
}

void TDirectoryWatch::Notify(int Action, const QString& FileName)
{
    // The platform action codes 1 to 5 map to the enumeration by subtracting 1. For example, code
    // 3 becomes waModified.
    if (Action < FILE_ACTION_ADDED || Action > FILE_ACTION_RENAMED_NEW_NAME || !OnNotify)
        return;
    const TWatchAction a = TWatchAction(Action - 1);
    if (FWatchActions.Contains(a))
        OnNotify(this, a, FileName);
}

bool WaitForFileUnlock(const QString& FileName, int TimeOut, int QuietMs)
{
    QElapsedTimer since;
    since.start();
    QElapsedTimer stable;
    // -2 matches no real size, so the first poll always counts as a change and starts the quiet
    // timer.
    qint64 lastSize = -2;
    QDateTime lastTime;
    for (;;) {
        const QFileInfo fi(FileName);
        // A file that disappears ends the wait at once with false.
        if (!fi.exists())
            return false;
        const qint64 size = fi.size();
        const QDateTime time = fi.lastModified();
        if (size != lastSize || time != lastTime) {
            lastSize = size;
            lastTime = time;
            stable.start();
        } else if (stable.elapsed() >= QuietMs && !FileHasWriters(FileName))
            return true;
        // The time-out is tested after the stability test, so a file that is free on the last poll
        // still yields true. With QuietMs 200 and 50 ms polls, true comes at the earliest about
        // 200 ms after the first poll.
        if (TimeOut != 0 && since.elapsed() >= TimeOut)
            return false;
        QThread::msleep(50);
    }
}
