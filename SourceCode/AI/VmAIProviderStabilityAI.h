#pragma once
// The provider of the hosted outpainting service Stability AI. It sends the
// picture alone with four padding widths, read back from the mask, and the
// service grows the picture by them. Needs the user's API key.
//
// The key goes only over https, or plain http to a loopback address (a
// local test server); redirects are never followed, so the key never
// reaches another host. Answers are capped in size and in time, a picture
// is decoded only when its PNG header gives sides within 4x of the canvas
// (and at least a quarter of it), and error texts quote at most 1000
// characters of an answer and never a request header.
//
// Main thread: construction, SubmitOutpaint, Cancel. TestConnection runs
// on the calling thread (the settings page's worker).

#include "VmAIProvider.h"

#include <QRect>
#include <QString>

// Where and how long the provider talks to the service. The address is not
// a user setting: the program uses the default, tests a local server.
struct TStabilityEndpoint {
    QString BaseUrl = QStringLiteral("https://api.stability.ai");
    int ConnectTimeoutMs = 30000;
    int ResponseTimeoutMs = 120000;          // the whole answer, a trickle too
    int TestConnectTimeoutMs = 10000;
    int TestResponseTimeoutMs = 15000;
    qint64 MaxAnswerBytes = 64 * 1024 * 1024; // an outpainted picture
    qint64 MaxTestAnswerBytes = 1024 * 1024;  // the account answer
};

class TVmAIProviderStabilityAI : public TVmAIProvider {
public:
    explicit TVmAIProviderStabilityAI(const RAISettings& aSettings, const TStabilityEndpoint& Endpoint = {});

    bool IsAvailable() override { return !Settings().APIKey.isEmpty(); }
    bool SupportsOutpainting() override { return true; }
    QSize MaxResolution() override { return QSize(1536, 1536); }
    double EstimatedCostUSD() override { return 0.04; }
    QString ProviderName() override { return QStringLiteral("Stability AI"); }

    // NegPrompt and Quality are not used by this service. A mask without a
    // black pixel, a padding above 2000, or an address the key must not go
    // to is reported at once, inside the call.
    void SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                        const QString& Prompt, const QString& NegPrompt, int Quality,
                        TAIResultCallback OnComplete) override;
    // "" when the key is accepted; "API key is empty", "Invalid API key",
    // "HTTP <code>: <answer>" or "Connection failed: <reason>".
    QString TestConnection() override;

private:
    TStabilityEndpoint FEndpoint;
};

// The rectangle of the mask's pixels whose red is below 128 (right and
// bottom exclusive); empty when there is none. Asserts Mask.
QRect FindBlackRect(const TBitmap* Mask);

// Empty when the key may be sent to BaseUrl (https, or http to a loopback
// address), else the reason.
QString StabilityAddressError(const QString& BaseUrl);

// Registers the provider for ptStabilityAI with that endpoint.
void RegisterStabilityAIProvider(const TStabilityEndpoint& Endpoint = {});
