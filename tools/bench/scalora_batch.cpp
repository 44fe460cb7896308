// Scalora's batch beside ImageMagick's convert and libvips' vipsthumbnail,
// each run with one process per core over the same 50 pictures (the MATE
// backgrounds and 6000 x 4000 JPEGs made once), and SmoothResize beside the
// library's ResampleImage in megapixels per second.
//   bench_scalora_batch [--compare [--width]]

#include "BenchCompare.h"
#include "BenchPictures.h"

#include "FormMain.h"
#include "cResample.h"

#include "Platform/Bitmap.h"
#include "Platform/Resample.h"
#include "QuillVcl/Visual/FileListBox.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <cstdio>

namespace {

// Every file lives under this fixed folder and is kept between runs, so the pictures are only made
// once.
const QString kRoot = QStringLiteral("/tmp/scalora-bench-photos");
// --width: only "Same width 1920" (a shorter run).
bool gWidthOnly = false;

QImage Photo(int w, int h, int seed) { return MakePicture(w, h, seed); }

// 50 pictures: every MATE background, then photographs as 6000 x 4000 JPEGs.
QString MakeSet()
{
    const QString src = kRoot + QStringLiteral("/src");
    // The set is reused once it holds 50 files; which files those are is not checked.
    if (QDir(src).entryList(QDir::Files).size() >= 50) return src;
    QDir().mkpath(src);
    int n = 0;
    QDirIterator it(QStringLiteral("/usr/share/backgrounds/mate"), {QStringLiteral("*.jpg"), QStringLiteral("*.png")},
                    QDir::Files, QDirIterator::Subdirectories);
    // At most 30 backgrounds are copied; the m00_ style prefix keeps them in order and keeps files
    // with the same name from different subfolders apart.
    while (it.hasNext() && n < 30) {
        const QString f = it.next();
        QFile::copy(f, src + QStringLiteral("/m%1_").arg(n++, 2, 10, QLatin1Char('0')) + QFileInfo(f).fileName());
    }
    TJPEGImage jpg;
    jpg.CompressionQuality = 90;
    // Fills the set up to 50: with 30 backgrounds copied this writes big00 to big19, and with none
    // installed it writes 50 large JPEGs.
    for (int i = 0; n < 50; ++i, ++n) {
        jpg.Assign(Photo(6000, 4000, i));
        jpg.SaveToFile(src + QStringLiteral("/big%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    }
    return src;
}

double TimeScalora(const QString& src, bool increase)
{
    // Clears the output of an earlier run before the window is made, so the file count and the
    // timing start from an empty folder.
    QDir(src + QStringLiteral("/Output")).removeRecursively();
    TMainForm f;
    f.LateInitialize({src});
    f.chkSounds->setChecked(false);
    f.trkQuality->setValue(90);
    if (increase) {
        f.radXIncrease->setChecked(true);
        f.spnIncFactor->setValue(25);
    } else {
        f.radSameWidth->setChecked(true);
        f.spnWH->setValue(1920);
    }
    // Selects every listed file so the batch covers the whole set.
    f.FileList->selectAll();
    QElapsedTimer t;
    t.start();
    f.actStartResizeExecute();
    while (f.BatchRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("  Scalora wrote %d files\n", f.FilesWritten());
    return ms;
}

double TimeShell(const QString& script)
{
    // Runs through sh -c so the script's pipes and && work.
    return TimeCommand(QStringLiteral("sh"), {QStringLiteral("-c"), script}, 1);
}

void Compare()
{
    const QString src = MakeSet();
    const QString out = kRoot + QStringLiteral("/out");
    const int cores = QThread::idealThreadCount();
    // Per-file sizes of "Increase 25 %" for vipsthumbnail, which takes no percentage.
    QString sizes;
    for (const QString& name : QDir(src).entryList(QDir::Files, QDir::Name)) {
        const QSize s = QImageReader(src + QLatin1Char('/') + name).size();
        // For a 6000 x 4000 file this gives 7500 x 5000; half values round to even, so a width of
        // 1366 adds 342.
        const int w = s.width() + int(std::nearbyint(s.width() * 0.25));
        const int h = s.height() + int(std::nearbyint(s.height() * 0.25));
        // Each line is the path, a space and the exact size with "!", which the vipsthumbnail
        // command later reads as its two arguments.
        sizes += src + QLatin1Char('/') + name + QLatin1Char(' ') + QStringLiteral("%1x%2!\n").arg(w).arg(h);
    }
    QFile list(kRoot + QStringLiteral("/sizes.txt"));
    list.open(QIODevice::WriteOnly);
    list.write(sizes.toUtf8());
    list.close();

    // Changing to the source folder makes ls print bare names, so outputs land in the output
    // folder as names like big00.jpg.jpg.
    const QString prep = QStringLiteral("rm -rf %1 && mkdir -p %1 && cd %2 && ").arg(out, src);
    // Runs one process per core in parallel.
    const QString px = QStringLiteral("xargs -P%1 ").arg(cores);
    // ImageMagick's own program, not whatever "convert" comes first on the PATH.
    const QString convert = QFile::exists(QStringLiteral("/usr/bin/convert")) ? QStringLiteral("/usr/bin/convert")
                                                                             : QStringLiteral("convert");
    struct Row { const char* mode; double scalora, convert, vips; };
    // Both rows start at -1; with --width only the first row stays at -1 and is skipped when
    // printing.
    Row rows[2] = {{"Increase 25 %", -1, -1, -1}, {"Same width 1920", -1, -1, -1}};
    const int first = gWidthOnly ? 1 : 0;
    if (!gWidthOnly)
        rows[0] = {"Increase 25 %", TimeScalora(src, true),
                   TimeShell(prep + QStringLiteral("ls *.jpg *.png | ") + px +
                             QStringLiteral("-I{} %2 {} -resize 125% -quality 90 %1/{}.jpg").arg(out, convert)),
                   TimeShell(prep + QStringLiteral("cat %1/sizes.txt | ").arg(kRoot) + px +
                             QStringLiteral("-L1 sh -c 'vipsthumbnail \"$0\" --size \"$1\" -o %1/%s.jpg[Q=90]'").arg(out))};
    rows[1] = {"Same width 1920", TimeScalora(src, false),
               TimeShell(prep + QStringLiteral("ls *.jpg *.png | ") + px +
                         QStringLiteral("-I{} %2 {} -resize 1920x -quality 90 %1/{}.jpg").arg(out, convert)),
               TimeShell(prep + QStringLiteral("ls *.jpg *.png | ") + px +
                         QStringLiteral("-I{} vipsthumbnail {} --size 1920x100000 -o %1/%s.jpg[Q=90]").arg(out))};
    std::printf("\n50 pictures, quality 90, %d cores (wall ms, ratio = tool / Scalora)\n", cores);
    for (int i = first; i < 2; ++i) {
        const Row& r = rows[i];
        // A ratio above 1 means the tool took longer than Scalora.
        std::printf("  %-16s Scalora %8.0f  convert %8.0f (x%.2f)  vipsthumbnail %8.0f (x%.2f)\n", r.mode, r.scalora,
                    r.convert, r.convert / r.scalora, r.vips, r.vips / r.scalora);
    }
}

TBitmap& Source()
{
    // Built once on the first call and reused by both resize benchmarks.
    static TBitmap b(QImage(Photo(4000, 3000, 1)));
    return b;
}

void BM_SmoothResize(benchmark::State& state)
{
    // The target is 1.25 times the source in each direction, 18.75 megapixels.
    TBitmap dst(5000, 3750, pf24bit);
    for (auto _ : state) SmoothResize(&Source(), &dst);
    // 18.75 megapixels per pass, multiplied by the pass count and divided by the time, gives
    // megapixels per second.
    state.counters["MP/s"] = benchmark::Counter(5000.0 * 3750 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SmoothResize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleImage(benchmark::State& state)
{
    // Unlike SmoothResize, this makes a new picture on each pass, so the allocation is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(Resample::ResampleImage(Source().Image(), 5000, 3750));
    state.counters["MP/s"] = benchmark::Counter(5000.0 * 3750 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResampleImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const bool doCompare = TakeFlag(argc, argv, "--compare");
    gWidthOnly = TakeFlag(argc, argv, "--width");
    // The offscreen platform lets the window be made without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // HOME and the data folder point under the bench folder before QApplication starts, keeping
    // Scalora's settings out of the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(kRoot + QStringLiteral("/data")));
    qputenv("HOME", QFile::encodeName(kRoot + QStringLiteral("/home")));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The comparison runs only after all the benchmarks have finished.
    if (doCompare) Compare();
    return 0;
}
