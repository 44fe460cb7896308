#pragma once
// Shared by the benchmarks that also time outside tools on the same files.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Best of `runs` wall-clock times of one command, in ms; -1 when it fails.
inline double TimeCommand(const QString& program, const QStringList& args, int runs = 3)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

// One run of a command: its wall-clock time in ms and its peak resident
// memory in MiB, as the kernel counted it at its end; false when it fails.
inline bool MeasureCommand(const QString& program, const QStringList& args, double& Ms, double& PeakMiB)
{
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    rusage use{};
    while (wait4(pid, &status, 0, &use) < 0)
        if (errno != EINTR) return false;
    Ms = double(t.nsecsElapsed()) / 1e6;
    PeakMiB = double(use.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Best of `runs` wall-clock times of f() in ms; -1 when f returns false.
template <class F> double TimeOurs(F f, int runs = 3)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!f()) return -1;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

// Wall-clock time of one call of f in ms; -1 when it returns false.
template <class F> double TimeMs(F&& f)
{
    QElapsedTimer t;
    t.start();
    if (!f()) return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Binds this process (and the programs it starts) to the first Count CPUs
// it may use, so that ours and the peer run on the same ones.
inline void PinToCpus(int Count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < Count; ++c)
        if (CPU_ISSET(c, &set)) {
            CPU_SET(c, &some);
            ++n;
        }
    sched_setaffinity(0, sizeof(some), &some);
}

// A value of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when absent.
inline long SelfStatusKb(const char* Key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(Key))
            return line.mid(int(qstrlen(Key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts VmHWM ("peak RSS") again from the present RSS.
inline void ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Removes Flag from the command line; true when it was there.
inline bool TakeFlag(int& argc, char** argv, const char* Flag)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], Flag) == 0) {
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return true;
        }
    return false;
}

// Runs the registered benchmarks; with "--compare" on the command line also
// runs compare() afterwards. Widgets: a QApplication instead of a QGuiApplication.
inline int RunBenchmarks(int argc, char** argv, void (*compare)(), bool Widgets = false)
{
    const bool doCompare = TakeFlag(argc, argv, "--compare");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QGuiApplication> app(Widgets ? new QApplication(argc, argv) : new QGuiApplication(argc, argv));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (doCompare) compare();
    return 0;
}
