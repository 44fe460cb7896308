// One SD WebUI / Forge border fill with a 2048 x 2048 canvas against a
// local server that answers at once with a filled 2048 x 2048 picture:
// the client's time from SubmitOutpaint to its result (the canvas and mask
// encoded, the request sent, the answer read and decoded) and the
// process's peak memory over it, beside curl posting the same body and
// reading the same answer. The canvas is a 2048 x 1152 photo-like picture
// in the middle with black bands, the mask white over the bands.
#include "BenchCompare.h"
#include "Platform/Bitmap.h"
#include "Platform/Http.h"
#include "VmAIProviderLocal.h"
#include "VmAIProviderSDWebUI.h"
#include "support/FakeSDWebUI.h"
#include "support/LocalHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <cstdio>
#include <algorithm>

namespace {

constexpr int kSide = 2048, kPicH = 1152, kTop = (kSide - kPicH) / 2, kRuns = 3;

// Photo-like: smooth gradients with some grain (PNG sizes as photos give).
void PaintPicture(QImage& Img, int Top, int Height)
{
    uint32_t seed = 12345;
    for (int y = Top; y < Top + Height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(Img.scanLine(y));
        for (int x = 0; x < Img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28);
            line[x] = qRgb(std::min(255, x * 200 / kSide + grain), std::min(255, y * 200 / kSide + grain),
                           std::min(255, 90 + ((x + y) >> 5) % 60 + grain));
        }
    }
}

// Resets this process's peak resident size to the present one.
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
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
    std::vector<double> ours, submits;
    long peakKb = 0, baseKb = 0;
    for (int i = 0; i < kRuns; ++i) {
        baseKb = SelfStatusKb("VmRSS:");
        ResetPeak();
        bool done = false, ok = false;
        QEventLoop loop;
        QElapsedTimer t;
        ours.push_back(TimeMs([&] {
            t.start();
            provider.SubmitOutpaint(&padded, &mask, kSide, kSide, QStringLiteral("hills"), QStringLiteral("blurry"), 75,
                                    [&](std::unique_ptr<TBitmap> B, const QString& E) {
                                        done = true;
                                        ok = B && B->Width() == kSide && E.isEmpty();
                                        if (!ok) std::fprintf(stderr, "failed: %s\n", qPrintable(E));
                                        loop.quit();
                                    });
            submits.push_back(double(t.nsecsElapsed()) / 1e6);
            // Sleeps until the result arrives (no polling beside the worker).
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            if (!done) loop.exec();
            return ok;
        }));
        peakKb = std::max(peakKb, SelfStatusKb("VmHWM:") - baseKb);
    }
    // Where the time goes: the two PNG encodings, the POST alone (the
    // platform's client on the same body) and the answer's reading.
    const double encode = TimeOurs([&] { return !BitmapToPNGBase64(&padded).isEmpty() && !BitmapToPNGBase64(&mask).isEmpty(); },
                                   kRuns);
    QByteArray body;
    {
        QMutexLocker l(&lock);
        body = lastBody;
    }
    const double post = TimeOurs(
        [&] {
            HttpRequest req = AIRequest(srv.Url(QStringLiteral("/sdapi/v1/img2img")), 30000, 300000, 128 << 20);
            return HttpPost(req, body, "application/json").StatusCode == 200;
        },
        kRuns);
    const QByteArray paddedB64 = BitmapToPNGBase64(&padded), maskB64 = BitmapToPNGBase64(&mask);
    const double build = TimeOurs(
        [&] {
            return !TVmAIProviderSDWebUI::BuildRequestBody(paddedB64, maskB64, kSide, kSide, 39, QStringLiteral("hills"),
                                                           QStringLiteral("blurry"))
                        .isEmpty();
        },
        kRuns);
    const double parse = TimeOurs([&] { return bool(TVmAIProviderSDWebUI::ParseReply(answer, kSide, kSide).Bitmap); }, kRuns);
    std::printf("2048x2048 canvas: request body %.1f MB, answer %.1f MB\n", body.size() / 1048576.0,
                answer.size() / 1048576.0);
    const double mine = Median(ours);
    std::printf("%-44s %9.1f ms  (PNG + base64 of canvas and mask: %.1f ms)\n", "SubmitOutpaint to result, median of 3",
                mine, encode);
    std::printf("%-44s %9.1f ms\n", "  of it: SubmitOutpaint's return (main thread)", Median(submits));
    std::printf("%-44s %9.1f ms\n", "  of it: BuildRequestBody (the JSON text)", build);
    std::printf("%-44s %9.1f ms\n", "  of it: HttpPost of the body alone", post);
    std::printf("%-44s %9.1f ms\n", "  of it: ParseReply of the answer alone", parse);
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
    // No 100-continue pause, as our client sends.
    const QStringList curlArgs{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                               QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                               QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("--data-binary"),
                               QStringLiteral("@") + bodyFile, srv.Url(QStringLiteral("/sdapi/v1/img2img"))};
    const double peer = TimeCommand(curl, curlArgs, kRuns);
    // Its peak resident size as /usr/bin/time reports it (the forked
    // child's copy of this process would count before exec otherwise).
    QString peerPeak = QStringLiteral("?");
    if (QFile::exists(QStringLiteral("/usr/bin/time"))) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("%M"), curl} + curlArgs);
        if (p.waitForFinished(60000))
            peerPeak = QString::number(QString::fromLatin1(p.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1).toDouble() / 1024.0, 'f', 1);
    }
    std::printf("%-44s %9.1f ms, peak %s MB resident\n", "curl posting the same body, best of 3", peer,
                qPrintable(peerPeak));
    std::printf("%-44s %9.2f\n", "ours / curl", peer > 0 ? mine / peer : -1.0);
    return 0;
}
