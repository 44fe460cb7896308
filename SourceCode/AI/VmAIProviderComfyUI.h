#pragma once
// The provider of a ComfyUI server the user runs (the settings' ServerURL):
// uploads the canvas and the mask, submits an inpainting workflow built
// here (checkpoint chosen or found, optional AI upscaling), polls the
// history until the result exists and downloads it. Also lists the server's
// checkpoint and upscale models and tells whether the server is busy.
//
// Redirects are never followed and answers are capped; the result's PNG is
// decoded only when its header gives sides near the canvas'. The history's
// file name, subfolder and type go back to the same server only, URL-encoded.
// Cancel aborts the running transfer and the poll pause.
//
// Main thread: construction, SubmitOutpaint, Cancel. TestConnection,
// IsGPUBusy and the model lists run on the calling thread.

#include "VmAIProvider.h"
#include "VmAIProviderLocal.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

class TJsonWriter;

class TVmAIProviderComfyUI : public TVmAIProvider {
public:
    explicit TVmAIProviderComfyUI(const RAISettings& aSettings, const TLocalAIEndpoint& Endpoint = {});

    bool IsAvailable() override { return !Settings().ServerURL.isEmpty(); }
    bool SupportsOutpainting() override { return true; }
    QSize MaxResolution() override { return QSize(2048, 2048); }
    double EstimatedCostUSD() override { return 0; }
    QString ProviderName() override { return QStringLiteral("ComfyUI"); }

    void SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                        const QString& Prompt, const QString& NegPrompt, int Quality,
                        TAIResultCallback OnComplete) override;
    // "" when the server answers; "Server URL is empty", "HTTP <code>" or
    // "Connection failed: <reason>". Cancel ends the transfer early.
    QString TestConnection() override;
    // True while the server's queue runs a job.
    bool IsGPUBusy() override;

    // The server's model names in its order; empty on any failure. The
    // transfer ends early once Cancelled (any thread) returns true.
    static QStringList QueryCheckpoints(const QString& ServerURL, const TLocalAIEndpoint& Endpoint = {},
                                        const std::function<bool()>& Cancelled = {});
    static QStringList QueryUpscaleModels(const QString& ServerURL, const TLocalAIEndpoint& Endpoint = {},
                                          const std::function<bool()>& Cancelled = {});

    // ---- the readers and writers, public for tests
    // Text parsed as JSON when it is an object.
    static std::optional<QJsonObject> ParseJSONObject(const QByteArray& Text);
    // [NodeID, Index] into W.
    static void MakeNodeLink(TJsonWriter& W, const char* NodeID, int Index);
    // The workflow graph; upscaling nodes exactly when UpscaleModel is not
    // empty.
    static QByteArray BuildWorkflow(const QString& PaddedName, const QString& MaskName, const QString& Checkpoint,
                                    const QString& Prompt, const QString& NegPrompt, int Steps,
                                    const QString& UpscaleModel, qint64 Seed);

    struct TModelChoice {
        QString Name;  // empty on failure
        QString Error;
    };
    // The checkpoint or upscale model to use from an object-info answer.
    static TModelChoice ResolveCheckpointFrom(int Status, const QByteArray& Body);
    static TModelChoice ResolveUpscaleModelFrom(int Status, const QByteArray& Body);
    // All names in an object-info answer; raises for wrong member kinds.
    static QStringList ModelNamesFrom(const QByteArray& Body, bool Upscale);

    struct THistoryImage {
        bool Ready = false; // false: poll again
        QString Filename, Subfolder, Type;
    };
    // The result image of a history answer; raises for wrong member kinds.
    static THistoryImage ReadHistory(const QByteArray& Body, const QString& PromptID);
    // The prompt ID of a submission answer, or the error text.
    static QString ReadPromptID(const QByteArray& Body, QString& Error);
    // The stored name of an upload answer ("" when missing).
    static QString ReadUploadName(const QByteArray& Body);
    // "/view?filename=...&subfolder=...&type=..." with the values URL-encoded.
    static QString ViewPath(const QString& Filename, const QString& Subfolder, const QString& Type);

private:
    TLocalAIEndpoint FEndpoint;
};

// Registers the provider for ptComfyUI with that endpoint.
void RegisterComfyUIProvider(const TLocalAIEndpoint& Endpoint = {});
