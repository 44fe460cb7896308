// One SD WebUI / Forge border fill with a 2048 x 2048 canvas against a
// local server that answers at once with a filled 2048 x 2048 picture:
// the client's time from SubmitOutpaint to its result (the canvas and mask
// encoded, the request sent, the answer read and decoded) and the
// process's peak memory over it, beside curl posting the same body and
// reading the same answer. The canvas is a 2048 x 1152 photo-like picture
// in the middle with black bands, the mask white over the bands.
#include "BenchCompare.h"
#include "Platform/Bitmap.h"
#include "VmAIProviderLocal.h"
#include "VmAIProviderSDWebUI.h"
#include "support/FakeSDWebUI.h"
#include "support/LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kSide = 2048, kPicH = 1152, kTop = (kSide - kPicH) / 2, kRuns = 3;

// Photo-like: smooth gradients with fine detail (compresses as photos do).
void PaintPicture(QImage& Img, int Top, int Height)
{
    for (int y = Top; y < Top + Height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(Img.scanLine(y));
        for (int x = 0; x < Img.width(); ++x)
            line[x] = qRgb((x * 255 / kSide + ((x * y) >> 10)) & 255, (y * 255 / kSide + (x & 7)) & 255,
                           ((x ^ y) >> 3) & 255);
    }
}

// Resets this process's peak resident size to the present one.
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

long ChildrenPeakKb()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return r.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    TBitmap padded(kSide, kSide), mask(kSide, kSide);
    padded.Image().fill(Qt::black);
    PaintPicture(padded.Image(), kTop, kPicH);
    mask.Image().fill(Qt::white);
    QPainter(&mask.Image()).fillRect(0, kTop, kSide, kPicH, Qt::black);
    // The answer: the canvas with its bands filled.
    QImage filled = padded.Image().copy();
    PaintPicture(filled, 0, kTop);
    PaintPicture(filled, kTop + kPicH, kSide - kTop - kPicH);
    const QByteArray answerPng = FakeSDWebUI::Png(filled);
    const QByteArray answer = QJsonDocument(QJsonObject{{"images", QJsonArray{QString::fromLatin1(answerPng.toBase64())}},
                                                         {"info", "{}"}})
                                  .toJson(QJsonDocument::Compact);

    LocalHttpServer srv;
    QMutex lock;
    QByteArray lastBody;
    srv.SetHandler(QStringLiteral("/sdapi/v1/img2img"), [&](const LocalHttpServer::Request& r) {
        {
            QMutexLocker l(&lock);
            lastBody = r.Body;
        }
        LocalHttpServer::Response a;
        a.Body = answer;
        a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return a;
    });
    RAISettings s;
    s.ProviderType = ptSDWebUI;
    s.ServerURL = srv.BaseUrl();
    TVmAIProviderSDWebUI provider(s);

    // Ours: SubmitOutpaint to the result on the main thread.
    std::vector<double> ours;
    long peakKb = 0, baseKb = 0;
    for (int i = 0; i < kRuns; ++i) {
        baseKb = SelfStatusKb("VmRSS:");
        ResetPeak();
        bool done = false, ok = false;
        ours.push_back(TimeMs([&] {
            provider.SubmitOutpaint(&padded, &mask, kSide, kSide, QStringLiteral("hills"), QStringLiteral("blurry"), 75,
                                    [&](std::unique_ptr<TBitmap> B, const QString& E) {
                                        done = true;
                                        ok = B && B->Width() == kSide && E.isEmpty();
                                        if (!ok) std::fprintf(stderr, "failed: %s\n", qPrintable(E));
                                    });
            return WaitUntil([&] { return done; }, 120000) && ok;
        }));
        peakKb = std::max(peakKb, SelfStatusKb("VmHWM:") - baseKb);
    }
    // Where the time goes: the two PNG encodings alone.
    const double encode = TimeOurs([&] { return !BitmapToPNGBase64(&padded).isEmpty() && !BitmapToPNGBase64(&mask).isEmpty(); },
                                   kRuns);
    QByteArray body;
    {
        QMutexLocker l(&lock);
        body = lastBody;
    }
    std::printf("2048x2048 canvas: request body %.1f MB, answer %.1f MB\n", body.size() / 1048576.0,
                answer.size() / 1048576.0);
    const double mine = Median(ours);
    std::printf("%-44s %9.1f ms  (PNG + base64 of canvas and mask: %.1f ms)\n", "SubmitOutpaint to result, median of 3",
                mine, encode);
    std::printf("%-44s %9.1f MB above the %.1f MB before\n", "peak resident size over one request", peakKb / 1024.0,
                baseKb / 1024.0);

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty() || body.isEmpty()) {
        std::printf("curl: not installed, no comparison\n");
        return 0;
    }
    const QString bodyFile = dir.filePath(QStringLiteral("body.json"));
    QFile f(bodyFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size()) return 1;
    f.close();
    const double peer = TimeCommand(curl, {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                           QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                           QStringLiteral("--data-binary"), QStringLiteral("@") + bodyFile,
                                           srv.Url(QStringLiteral("/sdapi/v1/img2img"))},
                                    kRuns);
    std::printf("%-44s %9.1f ms, peak %.1f MB resident\n", "curl posting the same body, best of 3", peer,
                ChildrenPeakKb() / 1024.0);
    std::printf("%-44s %9.2f\n", "ours / curl", peer > 0 ? mine / peer : -1.0);
    return 0;
}
