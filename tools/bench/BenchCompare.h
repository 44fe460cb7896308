#pragma once
// Shared by the benchmarks that also time outside tools on the same files.

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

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
