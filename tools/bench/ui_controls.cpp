// Speed of the list box's and memo's clean-up on long lists, beside awk doing
// the same on a file, and of saving and loading a form of 100 controls.
//   bench_ui_controls [--compare]
#include "BenchCompare.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int kLines = 200000;

// 200,000 lines: words repeating in mixed case, one line in ten empty or a space.
QStringList Lines()
{
    QStringList l;
    l.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        if (i % 10 == 3) l.append(i % 20 == 3 ? QString() : QStringLiteral(" "));
        else if (i % 2) l.append(QStringLiteral("Wallpaper %1.jpg").arg(i % 50000));
        else l.append(QStringLiteral("WALLPAPER %1.JPG").arg(i % 70000));
    }
    return l;
}

QTemporaryDir& Dir()
{
    static QTemporaryDir d;
    return d;
}

void EnsureCore()
{
    if (AppData) return;
    qputenv("XDG_DATA_HOME", QFile::encodeName(Dir().path()));
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), false);
}

// A form with 100 named controls of the common kinds.
QWidget* Form100()
{
    auto* f = new QWidget;
    f->setObjectName(QStringLiteral("frmBench"));
    for (int i = 0; i < 25; ++i) {
        auto* c = new QCheckBox(f);
        c->setObjectName(QStringLiteral("chk%1").arg(i));
        auto* e = new QLineEdit(QStringLiteral("text %1").arg(i), f);
        e->setObjectName(QStringLiteral("edt%1").arg(i));
        auto* s = new TBrixSpinEdit(f);
        s->setObjectName(QStringLiteral("spn%1").arg(i));
        auto* b = new QComboBox(f);
        b->addItems({"a", "b", "c"});
        b->setObjectName(QStringLiteral("cmb%1").arg(i));
    }
    return f;
}

template <class Op>
double TimeOnce(Op op)
{
    QElapsedTimer t;
    t.start();
    op();
    return double(t.nsecsElapsed()) / 1e6;
}

// One clean-up step on a freshly filled control of 200,000 lines.
template <class Control>
void Cleanup(benchmark::State& state, void (Control::*fill)(const QStringList&), void (*op)(Control&))
{
    const QStringList lines = Lines();
    Control c;
    for (auto _ : state) {
        state.PauseTiming();
        (c.*fill)(lines);
        state.ResumeTiming();
        op(c);
    }
}
void ListBox(benchmark::State& state, void (*op)(TBrixListBox&)) { Cleanup(state, &TBrixListBox::SetItems, op); }
void Memo(benchmark::State& state, void (*op)(TQuillMemo&)) { Cleanup(state, &TQuillMemo::SetLines, op); }

BENCHMARK_CAPTURE(ListBox, RemoveDuplicates, [](TBrixListBox& c) { benchmark::DoNotOptimize(c.RemoveDuplicates()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memo, RemoveDuplicates, [](TQuillMemo& c) { benchmark::DoNotOptimize(c.RemoveDuplicates()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListBox, RemoveEmptyLines, [](TBrixListBox& c) { benchmark::DoNotOptimize(c.RemoveEmptyLines()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memo, RemoveEmptyLines, [](TQuillMemo& c) { c.RemoveEmptyLines(); })->Unit(benchmark::kMillisecond);

void BM_SaveForm100(benchmark::State& state)
{
    EnsureCore();
    QWidget* f = Form100();
    const QString ini = Dir().filePath(QStringLiteral("form.ini"));
    for (auto _ : state) TIniFileVCL(QStringLiteral("frmBench"), ini).SaveForm(f, asFull);
    delete f;
}
BENCHMARK(BM_SaveForm100)->Unit(benchmark::kMillisecond);

void BM_LoadForm100(benchmark::State& state)
{
    EnsureCore();
    QWidget* f = Form100();
    const QString ini = Dir().filePath(QStringLiteral("form.ini"));
    TIniFileVCL(QStringLiteral("frmBench"), ini).SaveForm(f, asFull);
    for (auto _ : state) TIniFileVCL(QStringLiteral("frmBench"), ini).LoadForm(f, asFull);
    delete f;
}
BENCHMARK(BM_LoadForm100)->Unit(benchmark::kMillisecond);

void Compare()
{
    const QStringList lines = Lines();
    const QString file = Dir().filePath(QStringLiteral("lines.txt"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(lines.join(QLatin1Char('\n')).toUtf8() + "\n");
    f.close();
    const double awkDup = TimeCommand(QStringLiteral("awk"), {QStringLiteral("!seen[tolower($0)]++"), file});
    const double awkEmpty = TimeCommand(QStringLiteral("awk"), {QStringLiteral("$0 != \"\" && $0 != \" \""), file});
    auto best = [](auto op) {
        double b = -1;
        for (int i = 0; i < 3; ++i) {
            const double t = op();
            if (b < 0 || t < b) b = t;
        }
        return b;
    };
    TBrixListBox list;
    TQuillMemo memo;
    const double listDup = best([&] { list.SetItems(lines); return TimeOnce([&] { list.RemoveDuplicates(); }); });
    const double memoDup = best([&] { memo.SetLines(lines); return TimeOnce([&] { memo.RemoveDuplicates(); }); });
    const double listEmpty = best([&] { list.SetItems(lines); return TimeOnce([&] { list.RemoveEmptyLines(); }); });
    const double memoEmpty = best([&] { memo.SetLines(lines); return TimeOnce([&] { memo.RemoveEmptyLines(); }); });
    std::printf("\n%-34s %10s %10s %7s\n", "200,000 lines", "ours ms", "awk ms", "ratio");
    auto row = [](const char* what, double ours, double peer) {
        std::printf("%-34s %10.1f %10.1f %7.2f\n", what, ours, peer, peer > 0 ? ours / peer : 0.0);
    };
    row("list box RemoveDuplicates", listDup, awkDup);
    row("memo RemoveDuplicates", memoDup, awkDup);
    row("list box RemoveEmptyLines", listEmpty, awkEmpty);
    row("memo RemoveEmptyLines", memoEmpty, awkEmpty);
}

}  // namespace

int main(int argc, char** argv)
{
    const int r = RunBenchmarks(argc, argv, Compare, true);
    delete AppData;
    AppData = nullptr;
    return r;
}
