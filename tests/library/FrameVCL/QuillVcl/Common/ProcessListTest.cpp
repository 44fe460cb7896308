// The process monitor over a fake proc tree (names, shares, smoothing,
// exclusion) and once over the real /proc with a busy child.
#include "Platform/ProcessList.h"
#include "QuillVcl/Common/ProcessList.h"
#include "support/ErrorOf.h"
#include "support/EventLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A proc folder of our own: one folder per process with stat and cmdline.
class FakeProc {
public:
    // Dir removes its folder when the FakeProc is destroyed, so every fixture starts from an empty
    // tree.
    FakeProc() { EXPECT_TRUE(Dir.isValid()); }
    QString Root() const { return Dir.path(); }

    // CpuMs of processor time so far, Rss in pages.
    void Set(quint32 Pid, const QString& Comm, const QByteArray& CmdLine, qint64 CpuMs, qint64 RssPages)
    {
        const QString folder = Dir.filePath(QString::number(Pid));
        QDir().mkpath(folder);
        // The stat file holds times in clock ticks; at 100 ticks a second, for example, 500 ms is
        // 50 ticks. Integer division drops any remainder.
        const qint64 ticks = CpuMs * ClockTicksPerSecond() / 1000;
        // The fields follow the proc stat layout. The CPU time goes into the user-time field (the
        // 14th) with system time 0, and RssPages goes into the resident-set field (the 24th).
        const QByteArray stat = QByteArray::number(Pid) + " (" + Comm.toUtf8() + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
                                QByteArray::number(ticks) + " 0 0 0 20 0 1 0 100 1000000 " +
                                QByteArray::number(RssPages) + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0\n";
        Write(folder + QStringLiteral("/stat"), stat);
        Write(folder + QStringLiteral("/cmdline"), CmdLine);
    }
    // Removing the folder makes the process vanish from the next sample.
    void Remove(quint32 Pid) { QDir(Dir.filePath(QString::number(Pid))).removeRecursively(); }

private:
    static void Write(const QString& Path, const QByteArray& Bytes)
    {
        QFile f(Path);
        // An ASSERT in a void helper only returns from Write, so a failed open is reported while
        // the test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
    }
    QTemporaryDir Dir;
};

// The page size the expected byte counts assume: RSS pages times 4096.
const qint64 kPage = 4096;

// A command line: the arguments, each ended by a NUL.
QByteArray Cmd(std::initializer_list<const char*> Args)
{
    QByteArray r;
    for (const char* a : Args) {
        r += a;
        r += '\0';
    }
    return r;
}

struct Fixture {
    FakeProc Proc;
    quint64 Now = 1000;
    // Proc is declared before Mon, so its folder exists when Mon is built. Mon reads time through
    // Now and, going by the expected shares below, treats the machine as having 4 processors.
    TProcessListMonitor Mon{Proc.Root(), [this] { return Now; }, 4};
};

// Returns -1 when the name is not in the top list; the rows use this to show that a program is
// left out. RamOf below does the same for memory.
float CpuOf(const TProcessListMonitor& M, const QString& Name)
{
    for (int i = 0; i < M.TopCpuCount(); ++i)
        if (M.GetTopCpu(i).Name == Name)
            return M.GetTopCpu(i).CpuPercent;
    return -1;
}

qint64 RamOf(const TProcessListMonitor& M, const QString& Name)
{
    for (int i = 0; i < M.TopRamCount(); ++i)
        if (M.GetTopRam(i).Name == Name)
            return M.GetTopRam(i).WorkingSetBytes;
    return -1;
}

}  // namespace

TEST(ProcStat, NamesAndFieldsParse)
{
    struct Case {
        const char* Why;
        QByteArray Text;
        bool Ok;
        QString Comm;
        qint64 UTime, STime, Rss;
    } cases[] = {
        {"plain", "12 (bash) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23", true, "bash", 11, 12, 21},
        {"blanks and a closing parenthesis in the name", "7 (my (odd) prog) R 1 2 3 4 5 6 7 8 9 10 300 40 13 14 15 16 17 18 19 20 55 22",
         true, "my (odd) prog", 300, 40, 55},
        {"name that is only a parenthesis", "7 ()) R 1 2 3 4 5 6 7 8 9 10 1 2 13 14 15 16 17 18 19 20 3 22", true, ")", 1, 2, 3},
        {"too few fields", "7 (x) R 1 2 3", false, "", 0, 0, 0},
        {"no name", "7 x R 1 2 3 4 5 6 7 8 9 10 1 2 13 14 15 16 17 18 19 20 3 22", false, "", 0, 0, 0},
        {"times not numbers", "7 (x) R 1 2 3 4 5 6 7 8 9 10 a b 13 14 15 16 17 18 19 20 3 22", false, "", 0, 0, 0},
        {"empty", "", false, "", 0, 0, 0},
    };
    // The name runs from the first "(" to the last ")", so blanks and parentheses inside it
    // survive, as "())" giving ")" shows. Fields are counted from after that last ")".
    for (const Case& c : cases) {
        RProcStat s;
        ASSERT_EQ(ParseProcStat(c.Text, s), c.Ok) << c.Why;
        if (!c.Ok)
            continue;
        EXPECT_EQ(s.Comm, c.Comm) << c.Why;
        EXPECT_EQ(s.UTimeTicks, c.UTime) << c.Why;
        EXPECT_EQ(s.STimeTicks, c.STime) << c.Why;
        EXPECT_EQ(s.RssPages, c.Rss) << c.Why;
    }
    // The display name is the last path part of the first NUL-ended argument; an empty command
    // line gives an empty name.
    EXPECT_EQ(CommandName(Cmd({"/usr/bin/python3", "-c", "x"})), QStringLiteral("python3"));
    EXPECT_EQ(CommandName(Cmd({"worker with blanks"})), QStringLiteral("worker with blanks"));
    EXPECT_EQ(CommandName(QByteArray()), QString());
}

TEST(ProcessListMonitor, FirstSampleListsMemoryOnly)
{
    Fixture f;
    f.Proc.Set(10, "a", Cmd({"/bin/a"}), 500, 100);
    f.Proc.Set(11, "kworker/0:1", QByteArray(), 900, 0);  // kernel thread: no command line, no memory
    f.Mon.Sample();
    // There are no CPU shares yet, because no earlier sample exists to measure against; the kernel
    // thread is also left out of the memory list.
    EXPECT_EQ(f.Mon.TopCpuCount(), 0);
    ASSERT_EQ(f.Mon.TopRamCount(), 1);
    EXPECT_EQ(f.Mon.GetTopRam(0).Name, QStringLiteral("a"));
    EXPECT_EQ(f.Mon.GetTopRam(0).WorkingSetBytes, 100 * kPage);
    // An index past the end raises an error instead of reading outside the list.
    EXPECT_EQ(ErrorOf([&] { f.Mon.GetTopCpu(0); }), QStringLiteral("TopCpu index out of range"));
    EXPECT_EQ(ErrorOf([&] { f.Mon.GetTopRam(1); }), QStringLiteral("TopRam index out of range"));
}

TEST(ProcessListMonitor, SharesSumsExclusionAndSmoothing)
{
    Fixture f;
    const QByteArray self = Cmd({"/opt/velora/VeloraWallpaper", "--tray"});
    // Two processes of one program, the program itself, and one whose
    // command line names a ".exe" of the excluded name.
    f.Proc.Set(10, "worker", Cmd({"/usr/bin/worker"}), 0, 10);
    f.Proc.Set(11, "worker", Cmd({"/usr/lib/worker"}), 0, 20);
    // The stat name is cut short, so exclusion has to go by the command line, where the full name
    // appears.
    f.Proc.Set(12, "VeloraWallpape", self, 0, 5000);
    f.Proc.Set(13, "wine", Cmd({"/home/u/.wine/VeloraWallpaper.exe"}), 0, 7000);
    f.Proc.Set(14, "solo", Cmd({"solo"}), 0, 30);
    f.Mon.ExcludeName = QStringLiteral("VeloraWallpaper");
    f.Mon.Sample();

    // One second later: worker 10 used half a core, worker 11 a quarter, solo half.
    f.Now += 1000;
    f.Proc.Set(10, "worker", Cmd({"/usr/bin/worker"}), 500, 10);
    f.Proc.Set(11, "worker", Cmd({"/usr/lib/worker"}), 250, 20);
    f.Proc.Set(12, "VeloraWallpape", self, 1000, 5000);
    f.Proc.Set(14, "solo", Cmd({"solo"}), 500, 30);
    // The first sample with an earlier one to compare against gives shares directly. For worker,
    // 500 + 250 ms in 1000 ms is 75 % of one core, which over 4 processors is 18.75.
    f.Mon.Sample();
    struct Row {
        const char* Why;
        QString Name;
        float Cpu;
        qint64 Ram;
    } rows[] = {
        {"50 % of one core on 4 processors", QStringLiteral("solo"), 12.5f, 30 * kPage},
        {"two processes of one name add up", QStringLiteral("worker"), 18.75f, 30 * kPage},
        {"the program itself is left out", QStringLiteral("VeloraWallpaper"), -1, -1},
        {"and so is its .exe form", QStringLiteral("VeloraWallpaper.exe"), -1, -1},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(CpuOf(f.Mon, r.Name), r.Cpu) << r.Why;
        EXPECT_EQ(RamOf(f.Mon, r.Name), r.Ram) << r.Why;
    }
    ASSERT_EQ(f.Mon.TopCpuCount(), 2);
    EXPECT_EQ(f.Mon.GetTopCpu(0).Name, QStringLiteral("worker"));  // descending

    // Next second: solo is idle, worker runs a full core: 0.75 old + 0.25 new.
    f.Now += 1000;
    // Only worker 10 is updated; the others keep their old times and so show no use this second.
    f.Proc.Set(10, "worker", Cmd({"/usr/bin/worker"}), 1500, 10);
    f.Mon.Sample();
    EXPECT_FLOAT_EQ(CpuOf(f.Mon, QStringLiteral("worker")), 0.75f * 18.75f + 0.25f * 25.0f);
    // Solo's new share is 0, so only 0.75 of its old value remains.
    EXPECT_FLOAT_EQ(CpuOf(f.Mon, QStringLiteral("solo")), 0.75f * 12.5f);

    // Solo ends: it decays by 0.75 a sample and goes below 0.01.
    f.Proc.Remove(14);
    float expect = 0.75f * 12.5f;
    int samples = 0;
    for (;;) {
        f.Now += 1000;
        f.Mon.Sample();
        ++samples;
        expect *= 0.75f;
        bool held = false;
        // The loop ends at the first sample where Smoothed no longer holds solo.
        for (const auto& s : f.Mon.Smoothed())
            if (s.Name == QStringLiteral("solo")) {
                EXPECT_FLOAT_EQ(s.SmoothedCpu, expect) << samples;
                held = true;
            }
        if (!held)
            break;
        // Stops the loop if the value never drops out.
        ASSERT_LT(samples, 100);
    }
    // Solo is dropped at the first value below 0.01 and not before: the value one sample earlier
    // was still at or above it.
    EXPECT_LT(expect, 0.01f);
    EXPECT_GE(expect / 0.75f, 0.01f);
}

TEST(ProcessListMonitor, MissingTreeChangesNothing)
{
    Fixture f;
    f.Proc.Set(10, "a", Cmd({"a"}), 0, 10);
    f.Mon.Sample();
    // A monitor over a missing folder yields empty lists and leaves another monitor's results
    // untouched.
    TProcessListMonitor gone(f.Proc.Root() + QStringLiteral("/nothing"), [] { return quint64(5); }, 1);
    gone.Sample();
    EXPECT_EQ(gone.TopRamCount(), 0);
    EXPECT_EQ(f.Mon.TopRamCount(), 1);
}

TEST(ProcessListMonitor, RealProcShowsABusyChild)
{
    // A shell that spins for a few seconds.
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    ASSERT_TRUE(child.waitForStarted());
    // The default monitor reads the real /proc with the real clock.
    TProcessListMonitor mon;
    mon.Sample();
    bool found = false;
    QElapsedTimer t;
    t.start();
    while (!found && t.elapsed() < kEventLimitMs) {
        // The pause between samples lets the shell's ticks move.
        QThread::msleep(300);
        mon.Sample();
        // A loaded machine may hold five busier programs: look at every name.
        for (const auto& s : mon.Smoothed())
            if (s.Name == QStringLiteral("sh") && s.SmoothedCpu > 0)
                found = true;
    }
    // The shell is killed and reaped before the checks, so it never outlives the test.
    child.kill();
    child.waitForFinished();
    EXPECT_TRUE(found) << "the busy shell never showed processor use";
    EXPECT_GT(mon.TopRamCount(), 0);
}
