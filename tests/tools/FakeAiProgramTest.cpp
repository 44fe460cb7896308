// The fake-ai program: started on a free port, both providers reach their
// fake on it (connection check and one whole border fill, whose area comes
// back in the fake's colour), and SIGTERM ends it with status 0.
#include "Platform/Bitmap.h"
#include "VmAIProviderComfyUI.h"
#include "VmAIProviderSDWebUI.h"
#include "support/FakeComfyUI.h"
#include "support/FakeSDWebUI.h"
#include "support/WaitUntil.h"

#include <QPainter>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct TOutcome {
    bool Done = false;
    std::unique_ptr<TBitmap> Bmp;
    QString Error;
};

// A 64 x 48 canvas: the picture in the middle, the mask white around it.
std::shared_ptr<TOutcome> Fill(TVmAIProvider& P)
{
    TBitmap padded(64, 48), mask(64, 48);
    padded.Image().fill(Qt::black);
    mask.Image().fill(Qt::white);
    QPainter(&padded.Image()).fillRect(16, 0, 32, 48, QColor(30, 120, 60));
    QPainter(&mask.Image()).fillRect(16, 0, 32, 48, Qt::black);
    auto o = std::make_shared<TOutcome>();
    P.SubmitOutpaint(&padded, &mask, 64, 48, QStringLiteral("hills"), QStringLiteral("blurry"), 50,
                     [o](std::unique_ptr<TBitmap> B, const QString& E) {
                         o->Done = true;
                         o->Bmp = std::move(B);
                         o->Error = E;
                     });
    WaitUntil([&] { return o->Done; }, 60000);
    return o;
}

}  // namespace

TEST(FakeAiProgram, ServesBothApisOnOnePortAndEndsOnSigterm)
{
    QProcess prog;
    prog.start(QStringLiteral(FAKE_AI_PROGRAM), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(prog.waitForStarted(kEventLimitMs));
    QByteArray line;
    while (!line.contains('\n') && prog.waitForReadyRead(20000)) line += prog.readAllStandardOutput();
    const QString url = QString::fromUtf8(line.trimmed()).section(QLatin1Char(' '), -1);
    ASSERT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:"))) << line.constData();

    RAISettings s;
    s.ServerURL = url;
    struct TCase {
        const char* Api;
        std::function<std::unique_ptr<TVmAIProvider>()> Make;
        QRgb Fill;
    };
    const TCase cases[] = {
        {"ComfyUI", [&] { return std::make_unique<TVmAIProviderComfyUI>(s); }, FakeComfyUI::kFill},
        {"SD WebUI", [&] { return std::make_unique<TVmAIProviderSDWebUI>(s); }, FakeSDWebUI::kFill},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TVmAIProvider> p = c.Make();
        EXPECT_EQ(p->TestConnection(), QString()) << c.Api;
        const std::shared_ptr<TOutcome> o = Fill(*p);
        ASSERT_TRUE(o->Done) << c.Api;
        ASSERT_TRUE(o->Bmp) << c.Api << ": " << qPrintable(o->Error);
        // Left of the picture the fake's colour, inside it the picture.
        EXPECT_EQ(o->Bmp->Image().pixel(4, 24) & 0xFFFFFFu, c.Fill & 0xFFFFFFu) << c.Api;
        EXPECT_EQ(o->Bmp->Image().pixel(32, 24) & 0xFFFFFFu, qRgb(30, 120, 60) & 0xFFFFFFu) << c.Api;
    }
    EXPECT_EQ(TVmAIProviderComfyUI::QueryCheckpoints(url),
              QStringList({QStringLiteral("v1-5-pruned.safetensors"), QStringLiteral("sd-v1-5-Inpainting.ckpt")}));

    prog.terminate();
    ASSERT_TRUE(prog.waitForFinished(kEventLimitMs));
    EXPECT_EQ(prog.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(prog.exitCode(), 0);
}
