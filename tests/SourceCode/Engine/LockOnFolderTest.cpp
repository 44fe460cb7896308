#include <gtest/gtest.h>

#include "Platform/Dialogs.h"
#include "Platform/MainThread.h"
#include "VmLockOnFolder.h"
#include "VmRecentStack.h"
#include "support/ErrorOf.h"
#include "support/QtBoxes.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestAppData.h"
#include "support/TestPictures.h"
#include "support/WaitFor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

class LockOnFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        TAppDataCore::EndInitialization();
        RecordingDialogs::Instance().Clear();
        ASSERT_TRUE(Dir.isValid());
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Watched = Dir.path() + QStringLiteral("/watched");
        Outside = Dir.path() + QStringLiteral("/outside");
        QDir().mkpath(Watched);
        QDir().mkpath(Outside);
        List = std::make_unique<TWallpaperListIO>();
        Lock = std::make_unique<TLockOnFolder>(List.get());
        Lock->QuietMs = 400;
        Lock->SetMonitoredFolder(Watched);
        ASSERT_TRUE(Lock->StartLockOnFolder());
    }
    void TearDown() override
    {
        Lock.reset();
        List.reset();
        TWallpaperBase::DownloadFolder.clear();
    }
    QStringList Names() const
    {
        QStringList n;
        for (int i = 0; i < List->Count(); ++i)
            n << QFileInfo(List->Items(i)->FilePath()).fileName();
        return n;
    }
    QString In(const QString& name) const { return Watched + QLatin1Char('/') + name; }
    static void Write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir Dir;
    QString Watched, Outside;
    std::unique_ptr<TWallpaperListIO> List;
    std::unique_ptr<TLockOnFolder> Lock;
};

TEST_F(LockOnFolder, LargeCopiedFileIsAppendedOnceAfterItCloses)
{
    // A large picture: 3000 x 2000 noise.
    QImage img(3000, 2000, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    for (int y = 0; y < img.height(); y += 3)
        img.setPixel(y % 3000, y, 0xFF123456u);
    const QString src = Outside + QStringLiteral("/big.bmp");
    ASSERT_TRUE(img.save(src, "BMP"));
    const qint64 size = QFileInfo(src).size();
    ASSERT_GT(size, 16 * 1024 * 1024);
    ASSERT_TRUE(QFile::copy(src, In(QStringLiteral("big.bmp"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() > 0; }));
    Pump(800);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("big.bmp")});
    EXPECT_EQ(List->Items(0)->FileSize(), size);
}

TEST_F(LockOnFolder, FileWrittenSlowlyIsNotAppendedBeforeItCloses)
{
    const QByteArray png = NoisePngBytes(220, 220, 1u * 7919u + 1u);
    std::atomic<bool> closed{false};
    std::thread writer([&] {
        QFile f(In(QStringLiteral("slow.png")));
        if (!f.open(QIODevice::WriteOnly))
            return;
        const int chunks = 10;
        const int step = int(png.size() / chunks) + 1;
        for (int i = 0; i < chunks; ++i) {
            f.write(png.mid(i * step, step));
            f.flush();
            QThread::msleep(i == 4 ? 600 : 150);  // one pause longer than the quiet time
        }
        closed = true;  // from here on the file may be appended
        f.close();
    });
    bool early = false;
    while (!closed) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        early = early || List->Count() > 0;
        QThread::msleep(5);
    }
    writer.join();
    EXPECT_FALSE(early);
    ASSERT_TRUE(WaitFor([&] { return List->Count() > 0; }));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("slow.png")});
    EXPECT_EQ(List->Items(0)->FileSize(), png.size());
}

TEST_F(LockOnFolder, FileClosedBetweenChunksIsAppendedOnlyWhenQuiet)
{
    // The writer opens, appends one chunk and closes, again and again (as
    // `dd conv=notrunc` once per block does), pausing less than the quiet time.
    const QByteArray png = NoisePngBytes(220, 220, 5u * 7919u + 1u);
    Lock->QuietMs = 1500;  // far above the pauses
    std::atomic<bool> done{false};
    // The longest time between two writes, as the writer saw it: a busy
    // machine may stall the writer past the quiet time, and then the file
    // was quiet indeed.
    std::atomic<qint64> longestGap{0};
    std::thread writer([&] {
        const int chunks = 8;
        const int step = int(png.size() / chunks) + 1;
        QElapsedTimer sinceWrite;
        for (int i = 0; i < chunks; ++i) {
            if (sinceWrite.isValid())
                longestGap = std::max(longestGap.load(), sinceWrite.elapsed());
            QFile f(In(QStringLiteral("chunks.png")));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
                return;
            f.write(png.mid(i * step, step));
            f.close();
            sinceWrite.start();
            QThread::msleep(100);
        }
        done = true;
    });
    bool early = false;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        early = early || List->Count() > 0;
        QThread::msleep(5);
    }
    writer.join();
    if (longestGap.load() < Lock->QuietMs)
        EXPECT_FALSE(early) << "appended after a close between chunks";
    ASSERT_TRUE(WaitFor([&] { return List->Count() > 0; }));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("chunks.png")});
    EXPECT_EQ(List->Items(0)->FileSize(), png.size());
    EXPECT_FALSE(List->Items(0)->IsInvalid());
}

TEST_F(LockOnFolder, TwoInterleavedFilesAreBothAppended)
{
    const QByteArray a = NoisePngBytes(220, 220, 2u * 7919u + 1u), b = NoisePngBytes(220, 220, 3u * 7919u + 1u);
    {
        QFile fa(In(QStringLiteral("a.png"))), fb(In(QStringLiteral("b.png")));
        ASSERT_TRUE(fa.open(QIODevice::WriteOnly));
        ASSERT_TRUE(fb.open(QIODevice::WriteOnly));
        const int half = int(a.size() / 2);
        fa.write(a.left(half));
        fa.flush();
        Pump(100);
        fb.write(b.left(half));
        fb.flush();
        Pump(100);
        fa.write(a.mid(half));
        fb.write(b.mid(half));
    }
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 2; }));
    Pump(300);
    QStringList names = Names();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
}

TEST_F(LockOnFolder, MoveInRenameDeleteAndSubFolders)
{
    Write(Outside + QStringLiteral("/moved.png"), NoisePngBytes(220, 220, 4u * 7919u + 1u));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/moved.png"), In(QStringLiteral("moved.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 1; }));

    ASSERT_TRUE(QFile::rename(In(QStringLiteral("moved.png")), In(QStringLiteral("renamed.png"))));
    ASSERT_TRUE(WaitFor([&] { return Names() == QStringList{QStringLiteral("renamed.png")}; }));

    // A file in a sub-folder is not the lock's business.
    QDir().mkpath(In(QStringLiteral("sub")));
    Write(In(QStringLiteral("sub/deep.png")), NoisePngBytes(220, 220, 5u * 7919u + 1u));
    Pump(900);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("renamed.png")});

    // Removing a file the list does not hold does nothing (its quiet time
    // never ends here, however slow the machine).
    Lock->QuietMs = 3600 * 1000;
    Write(Outside + QStringLiteral("/small.png"), "tiny");
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/small.png"), In(QStringLiteral("small.png"))));
    ASSERT_TRUE(WaitFor([&] { return Lock->PendingCount() == 1; }));
    ASSERT_TRUE(QFile::remove(In(QStringLiteral("small.png"))));
    ASSERT_TRUE(WaitFor([&] { return Lock->PendingCount() == 0; }));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("renamed.png")});
    Lock->QuietMs = 400;

    ASSERT_TRUE(QFile::remove(In(QStringLiteral("renamed.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 0; }));
    // Removals on an empty list are harmless.
    Write(Outside + QStringLiteral("/x.png"), "x");
    QFile::rename(Outside + QStringLiteral("/x.png"), In(QStringLiteral("x.png")));
    QFile::remove(In(QStringLiteral("x.png")));
    Pump(300);
    EXPECT_TRUE(Lock->Active());
}

// While a box is open its caller may hold the list's items: the folder's
// changes (a removal, an arrival) wait for the box, then come in their order.
TEST_F(LockOnFolder, ChangesWaitWhileABoxIsOpen)
{
    Write(Outside + QStringLiteral("/kept.png"), NoisePngBytes(220, 220, 11u * 7919u + 1u));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/kept.png"), In(QStringLiteral("kept.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 1; }));

    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    QStringList inBox;
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
        QFile::remove(In(QStringLiteral("kept.png")));
        Write(Outside + QStringLiteral("/new.png"), NoisePngBytes(220, 220, 12u * 7919u + 1u));
        QFile::rename(Outside + QStringLiteral("/new.png"), In(QStringLiteral("new.png")));
        // Long enough for both to be seen and the arrival to settle.
        Pump(Lock->QuietMs + 1200);
        inBox = Names();
    });
    RejectDialogLater(&scope, 10000);
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    EXPECT_EQ(inBox, QStringList{QStringLiteral("kept.png")});
    EXPECT_TRUE(WaitFor([&] { return Names() == QStringList{QStringLiteral("new.png")}; }))
        << Names().join(u',').toStdString();
}

// An arrival that began before the box opened is not taken in while the box
// is open, though its quiet period ends there; it comes once the box closed.
TEST_F(LockOnFolder, AnArrivalCheckWaitsWhileABoxIsOpen)
{
    // The quiet period cannot end before the box opens, however slow the
    // machine; inside the box it is over at once.
    Lock->QuietMs = 3600 * 1000;
    Write(In(QStringLiteral("late.png")), NoisePngBytes(220, 220, 13u * 7919u + 1u));
    ASSERT_TRUE(WaitFor([&] { return Lock->PendingCount() == 1; }));

    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    QStringList inBox;
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
        Lock->QuietMs = 0;
        Pump(1500);
        inBox = Names();
    });
    RejectDialogLater(&scope, 20000);
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    EXPECT_EQ(inBox, QStringList());
    EXPECT_TRUE(WaitFor([&] { return Names() == QStringList{QStringLiteral("late.png")}; })) << Names().join(u',').toStdString();
}

// The changes that waited for a box run in the order they came: a file
// renamed away and back is listed again (the other way round it would be
// gone); the file moved in last tells they all ran.
TEST_F(LockOnFolder, WaitingChangesRunInTheirOrder)
{
    Write(Outside + QStringLiteral("/kept.png"), NoisePngBytes(220, 220, 14u * 7919u + 1u));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/kept.png"), In(QStringLiteral("kept.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 1; }));

    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    QStringList inBox;
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
        ASSERT_TRUE(QFile::rename(In(QStringLiteral("kept.png")), In(QStringLiteral("away.png"))));
        Pump(200);
        ASSERT_TRUE(QFile::rename(In(QStringLiteral("away.png")), In(QStringLiteral("kept.png"))));
        Pump(200);
        Write(Outside + QStringLiteral("/last.png"), NoisePngBytes(220, 220, 15u * 7919u + 1u));
        ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/last.png"), In(QStringLiteral("last.png"))));
        Pump(500);
        inBox = Names();
    });
    RejectDialogLater(&scope, 20000);
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    EXPECT_EQ(inBox, QStringList{QStringLiteral("kept.png")});
    ASSERT_TRUE(WaitFor([&] { return Names().contains(QStringLiteral("last.png")); })) << Names().join(u',').toStdString();
    // The renamed file's arrival settles like the last one's.
    EXPECT_TRUE(WaitFor([&] { return Names().contains(QStringLiteral("kept.png")); })) << Names().join(u',').toStdString();
    EXPECT_FALSE(Names().contains(QStringLiteral("away.png")));
}

// A change that comes once the box closed, before the waiting ones ran,
// queues behind them: the removal that waited, then the file's coming back
// (the other way round it would be gone); the file moved in last tells they
// all ran.
TEST_F(LockOnFolder, AChangeAfterTheBoxQueuesBehindTheWaitingOnes)
{
    Write(Outside + QStringLiteral("/kept.png"), NoisePngBytes(220, 220, 16u * 7919u + 1u));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/kept.png"), In(QStringLiteral("kept.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 1; }));
    Write(Outside + QStringLiteral("/last.png"), NoisePngBytes(220, 220, 17u * 7919u + 1u));

    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    TDirectoryWatch& watch = Lock->Watcher();
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] { watch.OnNotify(&watch, waRemoved, QStringLiteral("kept.png")); });
    RejectDialogLater(&scope, 20000);
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    // The box is closed; the removal that waited has not run yet.
    watch.OnNotify(&watch, waRenamedNew, QStringLiteral("kept.png"));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/last.png"), In(QStringLiteral("last.png"))));
    ASSERT_TRUE(WaitFor([&] { return Names().contains(QStringLiteral("last.png")); })) << Names().join(u',').toStdString();
    EXPECT_TRUE(WaitFor([&] { return Lock->PendingCount() == 0 && Names().contains(QStringLiteral("kept.png")); }))
        << Names().join(u',').toStdString();
}

TEST_F(LockOnFolder, CaseDifferentNamesAreTwoFiles)
{
    Write(Outside + QStringLiteral("/p.png"), NoisePngBytes(220, 220, 6u * 7919u + 1u));
    Write(Outside + QStringLiteral("/P.png"), NoisePngBytes(220, 220, 7u * 7919u + 1u));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/p.png"), In(QStringLiteral("p.png"))));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/P.png"), In(QStringLiteral("P.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 2; }));
    ASSERT_TRUE(QFile::remove(In(QStringLiteral("P.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 1; }));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("p.png")});
}

TEST_F(LockOnFolder, LostChangesMakeTheLockReadTheFolderAgain)
{
    Write(Outside + QStringLiteral("/kept.png"), NoisePngBytes(220, 220, 9u * 7919u + 1u));
    Write(Outside + QStringLiteral("/leaves.png"), NoisePngBytes(220, 220, 10u * 7919u + 1u));
    QFile::rename(Outside + QStringLiteral("/kept.png"), In(QStringLiteral("kept.png")));
    QFile::rename(Outside + QStringLiteral("/leaves.png"), In(QStringLiteral("leaves.png")));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 2; }));
    // Changes the lock never hears of, then the watcher's overflow error.
    const TFileChangeNotifyEvent notify = Lock->Watcher().OnNotify;
    Lock->Watcher().OnNotify = nullptr;
    QFile::remove(In(QStringLiteral("leaves.png")));
    Write(Outside + QStringLiteral("/arrives.png"), NoisePngBytes(220, 220, 11u * 7919u + 1u));
    QFile::rename(Outside + QStringLiteral("/arrives.png"), In(QStringLiteral("arrives.png")));
    Pump(200);
    Lock->Watcher().OnNotify = notify;
    Lock->Watcher().OnError(&Lock->Watcher(), 1022, QStringLiteral("lost"));
    ASSERT_TRUE(WaitFor([&] { return Names().contains(QStringLiteral("arrives.png")); }));
    QStringList names = Names();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("arrives.png"), QStringLiteral("kept.png")}));
    EXPECT_TRUE(Lock->Active());
}

TEST_F(LockOnFolder, DeletedFolderEmptiesTheListAndStopsTheLock)
{
    Write(Outside + QStringLiteral("/one.png"), NoisePngBytes(220, 220, 8u * 7919u + 1u));
    ASSERT_TRUE(QFile::rename(Outside + QStringLiteral("/one.png"), In(QStringLiteral("one.png"))));
    ASSERT_TRUE(WaitFor([&] { return List->Count() == 1; }));
    ASSERT_TRUE(QDir(Watched).removeRecursively());
    ASSERT_TRUE(WaitFor([&] { return !Lock->Active(); }));
    EXPECT_EQ(List->Count(), 0);
    const QString log = AppData->RamLog->GetAsText();
    EXPECT_EQ(log.count(QStringLiteral("DirectoryWatch error")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Locked folder was deleted: ")));
}

TEST_F(LockOnFolder, SameFolderSpelledDifferentlyKeepsTheLockRunning)
{
    Lock->SetMonitoredFolder(QStringLiteral("  ") + Watched + QStringLiteral("/ "));
    EXPECT_TRUE(Lock->Active());
    Lock->SetMonitoredFolder(Outside);
    EXPECT_FALSE(Lock->Active());
    EXPECT_EQ(Lock->MonitoredFolder(), Outside);
    // A folder that is gone: an error box, the lock stays off.
    Lock->SetMonitoredFolder(Dir.path() + QStringLiteral("/nowhere"));
    EXPECT_FALSE(Lock->StartLockOnFolder());
    EXPECT_FALSE(RecordingDialogs::Instance().Boxes.isEmpty());

    // While the program still starts, the lock is not stopped by a folder
    // change; a folder that is gone then ends the watch without raising.
    ASSERT_TRUE((Lock->SetMonitoredFolder(Watched), Lock->StartLockOnFolder()));
    Initializing = true;
    Lock->SetMonitoredFolder(Outside);
    EXPECT_TRUE(Lock->Active());
    EXPECT_EQ(ErrorOf([&] { Lock->SetMonitoredFolder(Dir.path() + QStringLiteral("/nowhere")); }),
              QStringLiteral("<no exception>"));
    EXPECT_FALSE(Lock->Active());
    Initializing = false;
}

// ---- recent-wallpapers stack

TEST(RecentStack, TwoPreviousStepsWalkBackTwoItems)
{
    TWallpaperBase::DownloadFolder = QStringLiteral("/tmp/");
    TWallpaperListIO list;
    TWallpaper* items[4];
    for (int i = 0; i < 4; ++i) {
        auto w = std::make_unique<TWallpaper>(false);
        w->ChangeName(QStringLiteral("/p/%1.jpg").arg(i));
        items[i] = w.get();
        list.Add(std::move(w));
    }
    TRecentStack stack;
    int changes = 0;
    stack.OnChange = [&](void* Sender) {
        EXPECT_EQ(Sender, &stack);
        ++changes;
    };
    // Shown: 0, 1, 2, 3 (3 is on screen).
    for (TWallpaper* w : items)
        stack.AddWall(w);
    EXPECT_EQ(changes, 4);
    // "Previous": pop the current one, then the one to show; the slideshow
    // shows it and pushes it back.
    stack.ExtractPrevWall();
    TWallpaper* shown = stack.ExtractPrevWall();
    EXPECT_EQ(shown, items[2]);
    stack.AddWall(shown);          // the mark swallows it
    EXPECT_EQ(stack.Count(), 2);
    shown = stack.ExtractPrevWall();
    EXPECT_EQ(shown, items[1]);
    stack.AddWall(shown);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.Items(0), items[0]);

    // Another item is pushed and keeps the mark for the popped one.
    TWallpaper* popped = stack.ExtractPrevWall();
    stack.AddWall(items[3]);
    EXPECT_EQ(stack.Count(), 1);
    stack.AddWall(popped);
    EXPECT_EQ(stack.Count(), 1);

    stack.AddWall(items[3]);
    stack.AddWall(items[1]);
    stack.AddWall(items[3]);
    stack.DeleteItem(items[3]);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.Items(0), items[1]);
    stack.ExtractPrevWall();
    EXPECT_NE(ErrorOf([&] { stack.ExtractPrevWall(); }).indexOf(QStringLiteral("stack is empty")), -1);
    TWallpaperBase::DownloadFolder.clear();
}

}  // namespace
