/*
 * Tests the Linux system-information helpers: first the /proc text parsers on fixed input,
 * including old kernels and malformed lines, then the live readings of this machine and process.
 * Counting usable CPUs is checked for both the cgroup quota text and a thread bound by affinity to
 * one CPU. The last test reads another thread's CPU time by its kernel id while it runs and after
 * it has ended. Values that can't be read come back as -1.
 */
#include <gtest/gtest.h>

#include "Platform/Resample.h"
#include "Platform/SystemInfo.h"
#include "Platform/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include <vector>

TEST(SystemInfo, ParsesProcFilesAndToleratesMissingFields)
{
    // Figures in kB are converted to bytes by multiplying by 1024.
    const MemoryFigures m = ParseMemInfo("MemTotal:       16314792 kB\nMemFree:  1000 kB\n"
                                         "MemAvailable:   8157396 kB\nSwapTotal: 2097148 kB\nSwapFree: 0 kB\n");
    EXPECT_EQ(m.TotalRam, Q_INT64_C(16314792) * 1024);
    EXPECT_EQ(m.AvailableRam, Q_INT64_C(8157396) * 1024);
    EXPECT_EQ(m.TotalSwap, Q_INT64_C(2097148) * 1024);
    EXPECT_EQ(m.FreeSwap, 0);
    // Without MemAvailable, available memory is MemFree + Buffers + Cached: 10 + 5 + 20 = 35 kB.
    const MemoryFigures old = ParseMemInfo("MemTotal: 100 kB\nMemFree: 10 kB\nBuffers: 5 kB\nCached: 20 kB\n");
    EXPECT_EQ(old.AvailableRam, 35 * 1024);
    EXPECT_EQ(ParseMemInfo("garbage\n:::\nMemTotal: x kB").TotalRam, -1);

    // The command name contains ") (" and a space, so the stat fields must be counted from its
    // last closing parenthesis. Private is RssAnon plus VmSwap: 30 + 2 = 32 kB.
    const ProcessMemory p = ParseProcessStatus(
        "VmPeak:  300 kB\nVmSize:  200 kB\nVmHWM:  50 kB\nVmRSS:  40 kB\nRssAnon: 30 kB\nVmPTE: 8 kB\nVmSwap: 2 kB\n",
        "123 (a) (b c) S 1 2 3 4 5 6 111 0 222 0 9 9");
    EXPECT_EQ(p.Resident, 40 * 1024);
    EXPECT_EQ(p.PeakResident, 50 * 1024);
    EXPECT_EQ(p.VirtualSize, 200 * 1024);
    EXPECT_EQ(p.Private, 32 * 1024);
    EXPECT_EQ(p.PageTables, 8 * 1024);
    // The minor faults plus the major faults in the stat line: 111 + 222 = 333.
    EXPECT_EQ(p.PageFaults, 333);
    // A stat line cut short inside the command name yields no fault count.
    EXPECT_EQ(ParseProcessStatus({}, "1 (x").PageFaults, -1);

    const QByteArray cpu = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                           "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n"
                           "cpu MHz\t\t: 3191.9996\n\nprocessor\t: 1\ncpu MHz\t\t: 800.0\n";
    const CpuInfo c = ParseCpuInfo(cpu);
    EXPECT_EQ(c.VendorId, QStringLiteral("GenuineIntel"));
    // Taken from the first processor block and rounded: 3191.9996 becomes 3192, and the second
    // block's 800 is ignored.
    EXPECT_EQ(c.MHz, 3192);
    EXPECT_EQ(CpuIdentifierText(c, QStringLiteral("x86_64")), QStringLiteral("Intel64 Family 6 Model 158 Stepping 10"));
    CpuInfo amd = c;
    amd.VendorId = QStringLiteral("AuthenticAMD");
    EXPECT_TRUE(CpuIdentifierText(amd, QStringLiteral("x86_64")).startsWith(QStringLiteral("AMD64 Family 6")));
    // No processor description (e.g. some ARM kernels): nothing to report.
    const CpuInfo arm = ParseCpuInfo("processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\n");
    EXPECT_EQ(arm.MHz, -1);
    EXPECT_TRUE(CpuIdentifierText(arm, QStringLiteral("aarch64")).isEmpty());
}

TEST(SystemInfo, LiveFiguresOfThisMachineAreSane)
{
    EXPECT_GT(SystemUptimeMs(), 0);
    const MemoryFigures m = ReadMemoryFigures();
    EXPECT_GT(m.TotalRam, 16 * 1024 * 1024);
    EXPECT_GE(m.AvailableRam, 0);
    EXPECT_LE(m.AvailableRam, m.TotalRam);

    const ProcessMemory before = ReadProcessMemory();
    EXPECT_GT(before.Resident, 0);
    EXPECT_GE(before.PeakResident, before.Resident);
    EXPECT_GT(before.PageFaults, 0);
    // Touching 64 MB of fresh memory shows up in the private figure and its peak.
    {
        // Filling the block with 1 touches every page, so they count as resident; the check asks
        // for only 48 of the 64 MB to leave some slack, and printing block[12345] keeps the vector
        // in use.
        std::vector<char> block(64 << 20, 1);
        const ProcessMemory during = ReadProcessMemory();
        EXPECT_GE(during.Private, before.Private + (48 << 20)) << block[12345];
    }
    const ProcessMemory after = ReadProcessMemory();
    // The block is freed by now, but the peak keeps the rise.
    EXPECT_GE(after.PeakPrivate, before.Private + (48 << 20));
    EXPECT_GT(AddressSpaceSize(), after.VirtualSize);

#if defined(__x86_64__) || defined(__i386__)
    QString vendor;
    ASSERT_TRUE(CpuIdVendor(vendor));
    EXPECT_EQ(vendor.size(), 12);
#endif
    EXPECT_FALSE(HostName().isEmpty());
    EXPECT_FALSE(LogonUserName().isEmpty());
    EXPECT_FALSE(MachineArchitecture().isEmpty());
}

TEST(SystemInfo, UsableCpusFollowAffinityAndQuota)
{
    const struct {
        const char* text;
        int cpus;
    } quotas[] = {
        {"max 100000", -1},        // unlimited
        {"150000 100000\n", 2},    // one and a half CPUs: two workers
        {"50000 100000", 1},       // half a CPU
        {"400000 100000", 4},
        {"garbage", -1},
        {"", -1},
    };
    // Quota divided by period, rounded up: 150000 / 100000 = 1.5 gives 2, and 50000 / 100000 gives
    // 1. A "max" quota, garbage or empty text means no limit, shown as -1.
    for (const auto& q : quotas) EXPECT_EQ(ParseCgroupCpuMax(q.text), q.cpus) << q.text;

    // A thread bound to one CPU may keep only one busy, whatever the machine has.
    int bound = 0, resample = 0;
    // Affinity is set per thread, so the thread binds itself to the first CPU in its mask and the
    // main thread's count below stays unbound.
    std::thread t([&] {
        cpu_set_t all;
        CPU_ZERO(&all);
        ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        // Both counts are taken inside the bound thread, so that they see its single-CPU mask.
        bound = UsableCpuCount();
        resample = Resample::ResampleThreads();
    });
    t.join();
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(resample, 1);
    EXPECT_GE(UsableCpuCount(), 1);
}

// Another thread's processor time through its kernel id: a thread that spins
// for 30 ms of its own time reads at least that, the calling thread's id
// reads what its own clock does, and an ended thread reads -1.
TEST(SystemInfo, ThreadCpuOfAnotherThreadByItsId)
{
    std::atomic<int> tid{0};
    std::atomic<bool> spun{false}, stop{false};
    std::thread t([&] {
        // Published for the main thread, which queries this thread by its id.
        tid = int(gettid());
        const int64_t t0 = WorkPool::ThreadCpuNs();
        // Spins until its own CPU clock has moved on by 30 ms.
        while (WorkPool::ThreadCpuNs() - t0 < 30000000) {
        }
        spun = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!spun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<int> ids = ProcessThreadIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), tid.load()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), int(gettid())), ids.end());
    EXPECT_GE(ThreadCpuNs(tid), 30000000);
    EXPECT_LT(ThreadCpuNs(tid), 2000000000);
    // Its own clock is read first and the by-id reading second, so byId can only be larger, and by
    // less than 50 ms.
    const int64_t mine = WorkPool::ThreadCpuNs(), byId = ThreadCpuNs(int(gettid()));
    EXPECT_GE(byId, mine);
    EXPECT_LT(byId - mine, 50000000);
    stop = true;
    t.join();
    // The kernel may take a moment to reap it.
    int64_t after = 0;
    // Polls at most 200 times 5 ms, one second in all, until the ended thread's id stops
    // answering.
    for (int i = 0; i < 200 && (after = ThreadCpuNs(tid)) >= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(after, -1);
    // Id 0 names no thread and also yields -1.
    EXPECT_EQ(ThreadCpuNs(0), -1);
}
