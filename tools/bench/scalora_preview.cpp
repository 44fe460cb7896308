// Scalora's window showing the preview of a 20000 x 20000 PNG: the longest
// stall of the window thread (a 1 ms timer's largest gap) from the folder
// being opened until the preview shows, the process's peak memory, and the
// bitmap the window keeps afterwards. Scalora's settings and the picture go
// to a temporary home (HOME and the XDG folders point into it).
//   bench_scalora_preview

#include "FormMain.h"

#include "Platform/Bitmap.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/BigPng.h"
#include "support/TempUserDirs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kSide = 20000;

// Gradients, made row by row so making it never holds the picture.
bool MakePng(const QString& Name)
{
    return BigPng::WriteRows(Name, kSide, kSide, 1, PNG_ALL_FILTERS, [](int y, png_byte* Row) {
        for (int x = 0; x < kSide; ++x) {
            Row[size_t(x) * 3] = png_byte(x >> 7);
            Row[size_t(x) * 3 + 1] = png_byte(y >> 7);
            Row[size_t(x) * 3 + 2] = png_byte((x ^ y) & 0xFF);
        }
    });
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
    TempUserDirs home;  // Scalora's settings and the picture's folder
    QApplication app(argc, argv);
    const QString folder = home.Home() + QStringLiteral("/Pictures");
    QDir().mkpath(folder);
    if (!MakePng(folder + QStringLiteral("/huge.png"))) {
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
    form.LateInitialize({folder});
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
