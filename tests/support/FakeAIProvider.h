#pragma once
// A scripted outpainting provider for tests of the AI border fill: each
// submit takes the next step of its script (answer late, fail, hang until
// cancelled, fetch a URL, throw) and runs it on the base's worker, so the
// real request machinery (one worker, cancel, completion queue) is tested.
// Header only: include it from tests that link the engine.
//
//   auto fake = std::make_unique<TFakeAIProvider>(settings);
//   fake->Script.push_back({TFakeAIStep::Answer, 200});
//   fake->SubmitOutpaint(padded, mask, w, h, prompt, neg, 75, callback);

#include "VmAIProvider.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"

#include <QImage>
#include <atomic>
#include <deque>

struct TFakeAIStep {
    enum TKind { Answer, Fail, Hang, Fetch, Throw };
    TKind Kind = Answer;
    int DelayMs = 0;      // pause before the outcome (cancel ends it early)
    QString Text;         // Fail: the error; Throw: the exception's message; Fetch: the URL
};

class TFakeAIProvider : public TVmAIProvider {
public:
    explicit TFakeAIProvider(const RAISettings& aSettings) : TVmAIProvider(aSettings) {}

    std::deque<TFakeAIStep> Script;  // an empty script answers at once
    bool Available = true;
    std::atomic<bool> GPUBusy{false};
    QSize MaxRes{2048, 2048};
    int Submits = 0;
    QString LastPrompt, LastNegPrompt;
    int LastSteps = 0;

    bool IsAvailable() override { return Available; }
    bool SupportsOutpainting() override { return true; }
    QSize MaxResolution() override { return MaxRes; }
    double EstimatedCostUSD() override { return 0; }
    QString ProviderName() override { return QStringLiteral("Fake"); }
    QString TestConnection() override { return Available ? QString() : QStringLiteral("Fake is unavailable"); }
    bool IsGPUBusy() override { return GPUBusy.load(); }

    // Answers: the padded picture with the mask's white part painted in a
    // colour per submit (red, green, blue, ...), at TargetW x TargetH.
    void SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                        const QString& Prompt, const QString& NegPrompt, int Quality,
                        TAIResultCallback OnComplete) override
    {
        Assert(PaddedImage != nullptr, QStringLiteral("SubmitOutpaint: PaddedImage cannot be nil"));
        Assert(Mask != nullptr, QStringLiteral("SubmitOutpaint: Mask cannot be nil"));
        Assert(bool(OnComplete), QStringLiteral("SubmitOutpaint: OnComplete callback required"));
        ++Submits;
        LastPrompt = Prompt;
        LastNegPrompt = NegPrompt;
        LastSteps = QualityToSteps(Quality);
        TFakeAIStep step;
        if (!Script.empty()) {
            step = Script.front();
            Script.pop_front();
        }
        static const QRgb kFill[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
        const QRgb fill = kFill[(Submits - 1) % 4];
        // Copies made here, on the caller's thread.
        const QImage padded = PaddedImage->Image().copy();
        const QImage mask = Mask->Image().copy();
        StartRequest(
            [step, padded, mask, fill, TargetW, TargetH](const TAIWorkerContext& ctx) -> TAIWorkResult {
                TAIWorkResult r;
                if (step.Kind == TFakeAIStep::Hang) {
                    while (ctx.Sleep(1000)) {}
                    return r;
                }
                if (step.DelayMs > 0 && !ctx.Sleep(step.DelayMs))
                    return r;
                switch (step.Kind) {
                case TFakeAIStep::Fail: r.Error = step.Text; return r;
                case TFakeAIStep::Throw: throw Exception(step.Text);
                case TFakeAIStep::Fetch: {
                    HttpRequest req;
                    req.Url = step.Text;
                    req.ResponseTimeoutMs = 120000;
                    ctx.Bind(req);
                    const HttpResponse resp = HttpGet(req);
                    if (!resp.Error.isEmpty()) {
                        r.Error = resp.Error;
                        return r;
                    }
                    break;
                }
                default: break;
                }
                QImage out = padded.convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < out.height() && y < mask.height(); ++y)
                    for (int x = 0; x < out.width() && x < mask.width(); ++x)
                        if (qRed(mask.pixel(x, y)) > 127)
                            out.setPixel(x, y, fill);
                if (out.width() != TargetW || out.height() != TargetH)
                    out = out.scaled(TargetW, TargetH);
                r.Bitmap = std::make_unique<TBitmap>(out);
                return r;
            },
            std::move(OnComplete), QStringLiteral("Fake exception: "));
    }
};
