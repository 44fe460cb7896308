// Scalora's window showing the preview of a 20000 x 20000 PNG: the longest
// stall of the window thread (a 1 ms timer's largest gap) from the folder
// being opened until the preview shows, the process's peak memory, and the
// bitmap the window keeps afterwards.
//   bench_scalora_preview

#include "FormMain.h"

#include "Platform/Bitmap.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <png.h>
#include <sys/resource.h>
#include <vector>

namespace {

const QString kFolder = QStringLiteral("/tmp/scalora-bench-preview");
constexpr int kSide = 20000;

// Written row by row (a gradient), so making it never holds the picture.
bool MakePng(const QString& Name)
{
    if (QFileInfo(Name).size() > 0) return true;
    FILE* f = std::fopen(Name.toLocal8Bit().constData(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(kSide) * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            row[size_t(x) * 3] = png_byte(x >> 7);
            row[size_t(x) * 3 + 1] = png_byte(y >> 7);
            row[size_t(x) * 3 + 2] = png_byte((x ^ y) & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

long PeakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir().mkpath(kFolder);
    if (!MakePng(kFolder + QStringLiteral("/huge.png"))) {
        std::printf("cannot write the picture\n");
        return 1;
    }
    SetDecodeBudgetBytes(int64_t(4) << 30);  // room for the whole picture, as on a large machine
    const long startKb = PeakKb();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    tick.start(1);
    TMainForm form;
    form.resize(900, 640);
    form.show();
    last = clock.elapsed();
    form.LateInitialize({kFolder});
    longest = qMax(longest, clock.elapsed() - last);  // a decode inside the call counts too
    const QString shown = QStringLiteral("Image resolution: %1x%1").arg(kSide);
    const auto done = [&] {
        return form.StatusText().startsWith(shown) || form.StatusText().startsWith(QStringLiteral("Error loading image"));
    };
    while (!done() && clock.elapsed() < 600000) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("status: %s\n", qPrintable(form.StatusText()));
    const qint64 total = clock.elapsed();
    const TBitmap* kept = form.CurrentBitmap();
    std::printf("preview shown after   %8lld ms\n", static_cast<long long>(total));
    std::printf("longest window stall  %8lld ms\n", static_cast<long long>(longest));
    std::printf("peak memory           %8ld MB (%ld MB before the window)\n", PeakKb() / 1024, startKb / 1024);
    std::printf("bitmap kept           %8lld MB\n",
                kept ? static_cast<long long>(qint64(kept->Width()) * kept->Height() * 4 / (1 << 20)) : 0LL);
    return 0;
}
