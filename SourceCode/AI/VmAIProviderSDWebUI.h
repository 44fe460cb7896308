#pragma once
// The provider of a Stable Diffusion WebUI or Forge server the user runs
// (the settings' ServerURL): one masked image-to-image call, the canvas and
// the mask as base64 PNG inside a JSON body, the result the same way. Also
// tells whether the server is busy with another job.
//
// Redirects are never followed and answers are capped; the answer's PNG is
// decoded only when its header gives sides near the canvas'. Cancel aborts
// the running transfer.
//
// Main thread: construction, SubmitOutpaint, Cancel. TestConnection and
// IsGPUBusy run on the calling thread.

#include "VmAIProvider.h"
#include "VmAIProviderLocal.h"

class TVmAIProviderSDWebUI : public TVmAIProvider {
public:
    explicit TVmAIProviderSDWebUI(const RAISettings& aSettings, const TLocalAIEndpoint& Endpoint = {});

    bool IsAvailable() override { return !Settings().ServerURL.isEmpty(); }
    bool SupportsOutpainting() override { return true; }
    QSize MaxResolution() override { return QSize(2048, 2048); }
    double EstimatedCostUSD() override { return 0; }
    QString ProviderName() override { return QStringLiteral("SD WebUI / Forge"); }

    void SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                        const QString& Prompt, const QString& NegPrompt, int Quality,
                        TAIResultCallback OnComplete) override;
    // "" when the API answers; "Server URL is empty", "API not enabled.
    // Launch SD WebUI with --api flag.", "HTTP <code>" or "Connection
    // failed: <reason>".
    QString TestConnection() override;
    // True while the server reports a job between 1 % and 99 %.
    bool IsGPUBusy() override;

    // The image-to-image body for these values (members in a fixed order,
    // plain ASCII).
    static QByteArray BuildRequestBody(const QByteArray& PaddedBase64, const QByteArray& MaskBase64, int TargetW,
                                       int TargetH, int Steps, const QString& Prompt, const QString& NegPrompt);
    // The result of a 200 answer: a bitmap, or one of the texts "SD WebUI
    // returned invalid JSON", "SD WebUI returned no images", "SD WebUI
    // returned an empty image"; raises for other wrong shapes. Body is let
    // go before the picture is decoded.
    static TAIWorkResult ParseReply(QByteArray Body, int TargetW, int TargetH);

private:
    TLocalAIEndpoint FEndpoint;
};

// Registers the provider for ptSDWebUI with that endpoint.
void RegisterSDWebUIProvider(const TLocalAIEndpoint& Endpoint = {});
