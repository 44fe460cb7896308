/*
 * Drives inpainting jobs on a ComfyUI server over HTTP and reads the server's JSON answers.
 * SubmitOutpaint runs its steps on a worker in order: it uploads the padded image and the mask as
 * PNG, takes or looks up a checkpoint and an optional upscale model, posts the graph from
 * BuildWorkflow, polls the history until an output image is listed, and downloads that image. The
 * JSON readers share Member, which treats a missing or null member as absent but raises for a
 * member of the wrong kind. The checkpoint and upscale lookups differ only in their TModelTexts
 * table, which feeds one walker and one chooser.
 */
#include "VmAIProviderComfyUI.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "QuillCore/JsonWriter.h"
#include "VmLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

namespace {

// The JSON kinds Member can demand; numbers and booleans are never accepted.
enum class TKind { Object, Array, String };

// Obj's member Name: null when missing or null; raises when of another kind.
QJsonValue Member(const QJsonObject& Obj, const QString& Name, TKind Kind)
{
    // A missing key gives Undefined, and both Undefined and JSON null become a default QJsonValue,
    // so callers test only isNull. For example, {} and {"a":null} both give null for "a", while
    // {"a":5} asked for as String raises.
    const QJsonValue v = Obj.value(Name);
    if (v.isUndefined() || v.isNull())
        return QJsonValue();
    const bool ok = (Kind == TKind::Object && v.isObject()) || (Kind == TKind::Array && v.isArray())
                    || (Kind == TKind::String && v.isString());
    if (!ok)
        throw Exception(QStringLiteral("\"%1\" has an unexpected type").arg(Name));
    return v;
}

// The texts of one object-info query.
struct TModelTexts {
    // The request path, appended to the server URL.
    const char* Path;
    // The top-level key of the answer, which names the loader node.
    const char* Node;
    // The key under input.required whose first element lists the model names.
    const char* Input;
    // ChooseModel picks the first name whose lower-case form contains this text.
    const char* Preferred; // lower case
    // ChooseModel appends the status and ")" to this prefix.
    const char* HttpError; // + code + ")"
    // The remaining texts name the stage of WalkModels at which the answer fell short.
    const char* Invalid;
    const char* NoNode;
    const char* NoInput;
    const char* NoRequired;
    const char* NoList;
    const char* BadFormat;
    const char* Empty;
};

// With checkpoints, ChooseModel favours a name containing "inpaint".
const TModelTexts kCheckpointTexts{
    "/object_info/CheckpointLoaderSimple", "CheckpointLoaderSimple", "ckpt_name", "inpaint",
    "Cannot query checkpoints (HTTP ", "Invalid checkpoint info response", "CheckpointLoaderSimple not found",
    "No input info for checkpoint loader", "No required inputs for checkpoint loader",
    "No checkpoints available in ComfyUI", "Unexpected checkpoint info format", "No checkpoint models installed in ComfyUI"};
// With upscale models, ChooseModel favours a name containing "esrgan".
const TModelTexts kUpscaleTexts{
    "/object_info/UpscaleModelLoader", "UpscaleModelLoader", "model_name", "esrgan",
    "Cannot query upscale models (HTTP ", "Invalid upscale model info", "UpscaleModelLoader not found",
    "No input info for upscale loader", "No required inputs for upscale loader", "No upscale models available",
    "Unexpected upscale model info format", "No upscale models installed in ComfyUI"};

// Walks an object-info answer: the names, or the error text. Raises for
// members of a wrong kind.
QStringList WalkModels(const QByteArray& Body, const TModelTexts& T, QString& Error)
{
    // A body that is not JSON, or that is JSON but not an object, ends with the Invalid text and
    // does not raise.
    const std::optional<QJsonObject> root = TVmAIProviderComfyUI::ParseJSONObject(Body);
    if (!root) {
        Error = QLatin1String(T.Invalid);
        return {};
    }
    // The expected shape is {Node: {"input": {"required": {Input: [[names...], ...]}}}}, and each
    // missing level sets its own text.
    const QJsonValue node = Member(*root, QLatin1String(T.Node), TKind::Object);
    if (node.isNull()) {
        Error = QLatin1String(T.NoNode);
        return {};
    }
    const QJsonValue input = Member(node.toObject(), QStringLiteral("input"), TKind::Object);
    if (input.isNull()) {
        Error = QLatin1String(T.NoInput);
        return {};
    }
    const QJsonValue required = Member(input.toObject(), QStringLiteral("required"), TKind::Object);
    if (required.isNull()) {
        Error = QLatin1String(T.NoRequired);
        return {};
    }
    const QJsonValue list = Member(required.toObject(), QLatin1String(T.Input), TKind::Array);
    if (list.isNull() || list.toArray().isEmpty()) {
        Error = QLatin1String(T.NoList);
        return {};
    }
    // Only the first element is read, and it must itself be an array of names; any later elements
    // are ignored.
    const QJsonValue first = list.toArray().at(0);
    if (!first.isArray()) {
        Error = QLatin1String(T.BadFormat);
        return {};
    }
    QStringList names;
    // Whitespace-only names are dropped but counted, so the error can tell an empty list from a
    // list of blanks. For example, ["", " "] gives no names, blank 2, and the Empty text with the
    // note added. Names that are kept stay untrimmed.
    int blank = 0;
    for (const QJsonValue& v : first.toArray()) {
        if (!v.isString())
            throw Exception(QStringLiteral("a model name is no text"));
        // An empty name names no model file.
        if (v.toString().trimmed().isEmpty())
            ++blank;
        else
            names.append(v.toString());
    }
    // Error is set only on failure and is left untouched when names are found, so callers that
    // pass an empty string take an empty Error as success.
    if (names.isEmpty())
        Error = QLatin1String(T.Empty) + (blank > 0 ? QStringLiteral(" (the server listed only empty names)") : QString());
    return names;
}

// A non-200 status gives, for example, "Cannot query checkpoints (HTTP 404)" with no name.
// Otherwise the first listed name wins unless a later one contains Preferred: ["sd15.safetensors",
// "SD-Inpainting.ckpt"] gives the second. Exceptions from WalkModels pass through to the caller.
TVmAIProviderComfyUI::TModelChoice ChooseModel(int Status, const QByteArray& Body, const TModelTexts& T)
{
    TVmAIProviderComfyUI::TModelChoice c;
    if (Status != 200) {
        c.Error = QLatin1String(T.HttpError) + QString::number(Status) + QLatin1Char(')');
        return c;
    }
    const QStringList names = WalkModels(Body, T, c.Error);
    if (names.isEmpty())
        return c;
    c.Name = names.first();
    for (const QString& n : names)
        if (n.toLower().contains(QLatin1String(T.Preferred))) {
            c.Name = n;
            break;
        }
    return c;
}

// An empty URL returns at once without a request. Transport errors, non-200 answers and walk
// errors all give an empty list. Exceptions are logged as warnings and swallowed, so callers see
// only the empty list.
QStringList QueryModels(const QString& ServerURL, const TLocalAIEndpoint& Ep, const TModelTexts& T,
                        const std::function<bool()>& Cancelled)
{
    if (ServerURL.isEmpty())
        return {};
    try {
        HttpRequest req = AIRequest(LocalAIUrl(ServerURL, QLatin1String(T.Path)), Ep.QueryConnectTimeoutMs,
                                    Ep.QueryResponseTimeoutMs, Ep.MaxSmallAnswerBytes);
        req.Cancelled = Cancelled;
        const HttpResponse resp = HttpGet(req);
        if (!resp.Error.isEmpty() || resp.StatusCode != 200)
            return {};
        QString error;
        const QStringList names = WalkModels(resp.Body, T, error);
        return error.isEmpty() ? names : QStringList();
    } catch (const Exception& e) {
        EngineLogWarn(QStringLiteral("QueryModels: ") + e.Message());
    } catch (const std::exception& e) {
        EngineLogWarn(QStringLiteral("QueryModels: ") + QString::fromUtf8(e.what()));
    }
    return {};
}

// Milliseconds of the endpoint's clock.
qint64 Now(const TLocalAIEndpoint& Ep, const QElapsedTimer& Steady)
{
    // An injected Clock on the endpoint replaces the steady timer, so the poll deadline follows
    // that clock when one is set.
    return Ep.Clock ? Ep.Clock() : Steady.elapsed();
}

} // namespace

// The endpoint is copied; its timeouts, answer caps and poll settings are read by SubmitOutpaint,
// TestConnection and IsGPUBusy.
TVmAIProviderComfyUI::TVmAIProviderComfyUI(const RAISettings& aSettings, const TLocalAIEndpoint& Endpoint)
    : TVmAIProvider(aSettings), FEndpoint(Endpoint)
{
}

std::optional<QJsonObject> TVmAIProviderComfyUI::ParseJSONObject(const QByteArray& Text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(Text, &err);
    // Both syntax errors and valid JSON that is not an object, such as an array or a number, give
    // nullopt.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

void TVmAIProviderComfyUI::MakeNodeLink(TJsonWriter& W, const char* NodeID, int Index)
{
    // Writes a ComfyUI input link: MakeNodeLink(w, "1", 2) writes ["1",2], which is output 2 of
    // node "1".
    W.BeginArray().String(NodeID).Int(Index).EndArray();
}

QByteArray TVmAIProviderComfyUI::BuildWorkflow(const QString& PaddedName, const QString& MaskName,
                                               const QString& Checkpoint, const QString& Prompt,
                                               const QString& NegPrompt, int Steps, const QString& UpscaleModel,
                                               qint64 Seed)
{
    // The graph is an object keyed by node ID. The links take node 1's outputs 0, 1 and 2 as
    // model, clip and vae, and they chain load, mask, encode, sample, decode and save.
    const bool upscale = !UpscaleModel.isEmpty();
    TJsonWriter w;
    const auto node = [&w](const char* id, const char* type) {
        w.Key(id).BeginObject().Key("class_type").String(type).Key("inputs").BeginObject();
    };
    const auto end = [&w] { w.EndObject().EndObject(); };
    w.BeginObject();
    node("1", "CheckpointLoaderSimple");
    w.Key("ckpt_name").String(Checkpoint);
    end();
    node("2", "LoadImage");
    w.Key("image").String(PaddedName);
    end();
    node("3", "LoadImage");
    w.Key("image").String(MaskName);
    end();
    // The mask image becomes a mask through its red channel.
    node("4", "ImageToMask");
    w.Key("image");
    MakeNodeLink(w, "3", 0);
    w.Key("channel").String("red");
    end();
    node("5", "VAEEncodeForInpaint");
    w.Key("pixels");
    MakeNodeLink(w, "2", 0);
    w.Key("vae");
    MakeNodeLink(w, "1", 2);
    w.Key("mask");
    MakeNodeLink(w, "4", 0);
    w.Key("grow_mask_by").Int(6);
    end();
    node("6", "CLIPTextEncode");
    w.Key("text").String(Prompt).Key("clip");
    MakeNodeLink(w, "1", 1);
    end();
    node("7", "CLIPTextEncode");
    w.Key("text").String(NegPrompt).Key("clip");
    MakeNodeLink(w, "1", 1);
    end();
    node("8", "KSampler");
    w.Key("model");
    MakeNodeLink(w, "1", 0);
    w.Key("positive");
    MakeNodeLink(w, "6", 0);
    w.Key("negative");
    MakeNodeLink(w, "7", 0);
    w.Key("latent_image");
    MakeNodeLink(w, "5", 0);
    w.Key("seed").Int(Seed).Key("steps").Int(Steps).Key("cfg").Double(7.0);
    w.Key("sampler_name").String("dpmpp_2m").Key("scheduler").String("karras").Key("denoise").Double(1.0);
    end();
    node("9", "VAEDecode");
    w.Key("samples");
    MakeNodeLink(w, "8", 0);
    w.Key("vae");
    MakeNodeLink(w, "1", 2);
    end();
    // The upscale nodes sit between decode (9) and save. The save node is "13" with upscaling and
    // "10" without, and ReadHistory looks for exactly these two IDs, so the IDs must stay in step.
    if (upscale) {
        node("11", "UpscaleModelLoader");
        w.Key("model_name").String(UpscaleModel);
        end();
        node("12", "ImageUpscaleWithModel");
        w.Key("upscale_model");
        MakeNodeLink(w, "11", 0);
        w.Key("image");
        MakeNodeLink(w, "9", 0);
        end();
    }
    node(upscale ? "13" : "10", "SaveImage");
    w.Key("images");
    MakeNodeLink(w, upscale ? "12" : "9", 0);
    w.Key("filename_prefix").String("velora_outpaint");
    end();
    w.EndObject();
    return w.Text();
}

TVmAIProviderComfyUI::TModelChoice TVmAIProviderComfyUI::ResolveCheckpointFrom(int Status, const QByteArray& Body)
{
    return ChooseModel(Status, Body, kCheckpointTexts);
}

TVmAIProviderComfyUI::TModelChoice TVmAIProviderComfyUI::ResolveUpscaleModelFrom(int Status, const QByteArray& Body)
{
    return ChooseModel(Status, Body, kUpscaleTexts);
}

// Gives an empty list whenever the walk sets an error text; member kind errors still raise.
QStringList TVmAIProviderComfyUI::ModelNamesFrom(const QByteArray& Body, bool Upscale)
{
    QString error;
    const QStringList names = WalkModels(Body, Upscale ? kUpscaleTexts : kCheckpointTexts, error);
    return error.isEmpty() ? names : QStringList();
}

TVmAIProviderComfyUI::THistoryImage TVmAIProviderComfyUI::ReadHistory(const QByteArray& Body, const QString& PromptID)
{
    THistoryImage r;
    const std::optional<QJsonObject> root = ParseJSONObject(Body);
    // An empty object means the prompt is not in the history yet, so the answer counts as not
    // ready.
    if (!root || root->isEmpty())
        return r;
    // The expected shape is {PromptID: {"outputs": {"13" or "10": {"images": [{filename,
    // subfolder, type}]}}}}, and any missing level leaves Ready false so the poll goes on.
    const QJsonValue entry = Member(*root, PromptID, TKind::Object);
    if (entry.isNull())
        return r;
    const QJsonValue outputs = Member(entry.toObject(), QStringLiteral("outputs"), TKind::Object);
    if (outputs.isNull())
        return r;
    // Node "13" is tried before "10", matching the save node IDs that BuildWorkflow writes.
    QJsonValue node = Member(outputs.toObject(), QStringLiteral("13"), TKind::Object);
    if (node.isNull())
        node = Member(outputs.toObject(), QStringLiteral("10"), TKind::Object);
    if (node.isNull())
        return r;
    const QJsonValue images = Member(node.toObject(), QStringLiteral("images"), TKind::Array);
    if (images.isNull() || images.toArray().isEmpty() || !images.toArray().at(0).isObject())
        return r;
    const QJsonObject first = images.toArray().at(0).toObject();
    // Ready turns true once a first image object exists, even when it has no filename;
    // SubmitOutpaint treats an empty filename as a failure.
    r.Ready = true;
    r.Filename = Member(first, QStringLiteral("filename"), TKind::String).toString();
    r.Subfolder = Member(first, QStringLiteral("subfolder"), TKind::String).toString();
    const QJsonValue type = Member(first, QStringLiteral("type"), TKind::String);
    // A missing type defaults to "output".
    r.Type = type.isNull() ? QStringLiteral("output") : type.toString();
    return r;
}

QString TVmAIProviderComfyUI::ReadPromptID(const QByteArray& Body, QString& Error)
{
    const std::optional<QJsonObject> root = ParseJSONObject(Body);
    if (!root) {
        Error = QStringLiteral("Invalid submission response");
        return {};
    }
    // A missing prompt_id reads as empty and sets the error text; a prompt_id that is not a string
    // raises.
    const QString id = Member(*root, QStringLiteral("prompt_id"), TKind::String).toString();
    if (id.isEmpty())
        Error = QStringLiteral("No prompt_id in submission response");
    return id;
}

QString TVmAIProviderComfyUI::ReadUploadName(const QByteArray& Body)
{
    const std::optional<QJsonObject> root = ParseJSONObject(Body);
    if (!root)
        return {};
    // Gives "" both when the body is not a JSON object and when the name is missing.
    return Member(*root, QStringLiteral("name"), TKind::String).toString();
}

QString TVmAIProviderComfyUI::ViewPath(const QString& Filename, const QString& Subfolder, const QString& Type)
{
    // Each value is percent-encoded on its own, so "&", "/" or spaces stay inside one parameter.
    // For example, "a b.png" becomes "a%20b.png", and an empty subfolder gives "&subfolder=".
    const auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    return QStringLiteral("/view?filename=") + enc(Filename) + QStringLiteral("&subfolder=") + enc(Subfolder)
           + QStringLiteral("&type=") + enc(Type);
}

void TVmAIProviderComfyUI::SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int, int,
                                          const QString& Prompt, const QString& NegPrompt, int Quality,
                                          TAIResultCallback OnComplete)
{
    AssertSubmitArguments(PaddedImage, Mask, OnComplete);

    // Settings and image data are read on the calling thread and captured by value, so the worker
    // does not read the settings again.
    const QString server = Settings().ServerURL;
    const QString checkpoint = Settings().CheckpointName;
    const bool upscaling = Settings().EnableUpscaling;
    const QString upscaleName = Settings().UpscaleModelName;
    const int steps = QualityToSteps(Quality);
    const int canvasW = PaddedImage->Width(), canvasH = PaddedImage->Height();
    // Shallow copies: the worker encodes them off the caller's thread.
    const QImage paddedImg = PaddedImage->Image();
    const QImage maskImg = Mask->Image();
    const TLocalAIEndpoint ep = FEndpoint;
    StartRequest(
        [=](const TAIWorkerContext& ctx) -> TAIWorkResult {
            TAIWorkResult result;
            // Stores the text and moves the result out; every early return of the worker goes
            // through it.
            const auto fail = [&result](const QString& Text) {
                result.Error = Text;
                return std::move(result);
            };
            // Each step builds its URL on the same server with the step timeouts and the given
            // cap, and binds the request to the worker context before the call.
            const auto request = [&](const QString& Path, qint64 Cap) {
                HttpRequest req = AIRequest(LocalAIUrl(server, Path), ep.StepConnectTimeoutMs,
                                            ep.StepResponseTimeoutMs, Cap);
                ctx.Bind(req);
                return req;
            };
            const auto cancelled = [&] { return ctx.Cancelled(); };
            // Cancellation is checked after each transfer too, so a cancel during a transfer ends
            // with "Cancelled" instead of that transfer's error.
            if (cancelled())
                return fail(QStringLiteral("Cancelled"));
            const QByteArray paddedPng = ImageToPNG(paddedImg);
            const QByteArray maskPng = ImageToPNG(maskImg);

            // One millisecond timestamp names both uploads, so the two files of one submission
            // share it and "overwrite" replaces only a same-named earlier file.
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
            QString storedNames[2];
            const std::pair<QString, const QByteArray*> uploads[] = {
                {QStringLiteral("velora_padded_") + stamp + QStringLiteral(".png"), &paddedPng},
                {QStringLiteral("velora_mask_") + stamp + QStringLiteral(".png"), &maskPng}};
            for (int i = 0; i < 2; ++i) {
                const QList<HttpFormPart> parts{{"image", *uploads[i].second, uploads[i].first.toUtf8(), "image/png"},
                                                {"overwrite", "true", {}, {}}};
                const HttpResponse resp =
                    HttpPostMultipart(request(QStringLiteral("/upload/image"), ep.MaxSmallAnswerBytes), parts);
                if (cancelled())
                    return fail(QStringLiteral("Cancelled"));
                // Transport errors raise and leave the worker, while HTTP status errors end with a
                // failure text.
                if (!resp.Error.isEmpty())
                    throw Exception(resp.Error);
                if (resp.StatusCode != 200)
                    return fail(QStringLiteral("Upload failed (HTTP %1)").arg(resp.StatusCode));
                // The workflow uses the name the server reports back, not the name that was sent.
                storedNames[i] = ReadUploadName(resp.Body);
                if (storedNames[i].isEmpty())
                    return fail(QStringLiteral("Upload response missing filename"));
            }

            QString ckpt = checkpoint;
            // A checkpoint lookup that fails is fatal, unlike the upscale lookup below.
            if (ckpt.isEmpty()) {
                const HttpResponse resp = HttpGet(
                    request(QString::fromLatin1(kCheckpointTexts.Path), ep.MaxSmallAnswerBytes));
                if (cancelled())
                    return fail(QStringLiteral("Cancelled"));
                if (!resp.Error.isEmpty())
                    throw Exception(resp.Error);
                const TModelChoice c = ResolveCheckpointFrom(resp.StatusCode, resp.Body);
                if (c.Name.isEmpty())
                    return fail(c.Error);
                ckpt = c.Name;
            }

            QString upscaleModel;
            // Any failure to find an upscale model, whether transport, status or a malformed
            // answer, is logged and the job goes on. The empty upscaleModel then makes
            // BuildWorkflow leave out the upscale nodes.
            if (upscaling) {
                upscaleModel = upscaleName;
                if (upscaleModel.isEmpty()) {
                    const HttpResponse resp =
                        HttpGet(request(QString::fromLatin1(kUpscaleTexts.Path), ep.MaxSmallAnswerBytes));
                    if (cancelled())
                        return fail(QStringLiteral("Cancelled"));
                    TModelChoice c;
                    if (!resp.Error.isEmpty())
                        c.Error = QStringLiteral("Cannot query upscale models: ") + resp.Error;
                    else {
                        try {
                            c = ResolveUpscaleModelFrom(resp.StatusCode, resp.Body);
                        } catch (const Exception& e) {
                            c.Error = QStringLiteral("Cannot query upscale models: ") + e.Message();
                        }
                    }
                    upscaleModel = c.Name;
                    if (upscaleModel.isEmpty())
                        EngineLogVerb(QStringLiteral("AI upscale model: ") + c.Error
                                      + QStringLiteral(" - falling back to no upscaling"));
                }
            }

            // The seed lies in [0, 2147483647).
            const qint64 seed = QRandomGenerator::global()->bounded(2147483647);
            TJsonWriter body;
            // Raw inserts the workflow text as is, giving {"prompt": {...graph...}}.
            body.BeginObject().Key("prompt").Raw(BuildWorkflow(storedNames[0], storedNames[1], ckpt, Prompt,
                                                               NegPrompt, steps, upscaleModel, seed));
            body.EndObject();
            QString promptId;
            {
                const HttpResponse resp =
                    HttpPost(request(QStringLiteral("/prompt"), ep.MaxSmallAnswerBytes), body.Text(), "application/json");
                if (cancelled())
                    return fail(QStringLiteral("Cancelled"));
                if (!resp.Error.isEmpty())
                    throw Exception(resp.Error);
                // The server's answer body is quoted into the failure text.
                if (resp.StatusCode != 200)
                    return fail(QStringLiteral("Workflow submission failed (HTTP %1): ").arg(resp.StatusCode)
                                + AIQuoted(resp.Body));
                QString error;
                promptId = ReadPromptID(resp.Body, error);
                if (!error.isEmpty())
                    return fail(error);
            }

            QElapsedTimer steady;
            steady.start();
            const qint64 start = Now(ep, steady);
            // The prompt ID is percent-encoded into the path.
            const QString historyPath = QStringLiteral("/history/") + QString::fromLatin1(QUrl::toPercentEncoding(promptId));
            // Each round checks cancel, then the deadline, then sleeps and polls. Non-200 answers
            // and not-ready histories loop, while a transport error ends the job. For example, a
            // PollLimitMs of 300000 reports "timed out after 300s".
            for (;;) {
                if (cancelled())
                    return fail(QStringLiteral("Cancelled"));
                if (Now(ep, steady) - start > ep.PollLimitMs)
                    return fail(QStringLiteral("Generation timed out after %1s").arg(ep.PollLimitMs / 1000));
                if (!ctx.Sleep(ep.PollIntervalMs))
                    return fail(QStringLiteral("Cancelled"));
                const HttpResponse resp = HttpGet(request(historyPath, ep.MaxSmallAnswerBytes));
                if (cancelled())
                    return fail(QStringLiteral("Cancelled"));
                if (!resp.Error.isEmpty())
                    return fail(QStringLiteral("Poll failed: ") + resp.Error);
                if (resp.StatusCode != 200)
                    continue;
                const THistoryImage img = ReadHistory(resp.Body, promptId);
                if (!img.Ready)
                    continue;
                if (img.Filename.isEmpty())
                    return fail(QStringLiteral("No output image found in ComfyUI history"));
                const HttpResponse view =
                    HttpGet(request(ViewPath(img.Filename, img.Subfolder, img.Type), ep.MaxAnswerBytes));
                if (cancelled())
                    return fail(QStringLiteral("Cancelled"));
                if (!view.Error.isEmpty())
                    throw Exception(view.Error);
                if (view.StatusCode != 200)
                    return fail(QStringLiteral("Failed to download result (HTTP %1)").arg(view.StatusCode));
                // The download is decoded with the canvas sides captured before the job started.
                result.Bitmap = DecodeAIPicture(view.Body, canvasW, canvasH);
                return std::move(result);
            }
        },
        std::move(OnComplete), QStringLiteral("ComfyUI exception: "));
}

QString TVmAIProviderComfyUI::TestConnection()
{
    if (Settings().ServerURL.isEmpty())
        return QStringLiteral("Server URL is empty");
    // Asks the server's /queue with the test timeouts; the lambda formats an answer's status as
    // "HTTP <code>".
    return TestConnectionGet(AIRequest(LocalAIUrl(Settings().ServerURL, QStringLiteral("/queue")),
                                       FEndpoint.TestConnectTimeoutMs, FEndpoint.TestResponseTimeoutMs,
                                       FEndpoint.MaxSmallAnswerBytes),
                             [](const HttpResponse& R) { return QStringLiteral("HTTP %1").arg(R.StatusCode); });
}

bool TVmAIProviderComfyUI::IsGPUBusy()
{
    if (Settings().ServerURL.isEmpty())
        return false;
    // One BusyTimeoutMs value serves as both the connect and the response timeout.
    const HttpResponse resp = HttpGet(AIRequest(LocalAIUrl(Settings().ServerURL, QStringLiteral("/queue")),
                                                FEndpoint.BusyTimeoutMs, FEndpoint.BusyTimeoutMs,
                                                FEndpoint.MaxSmallAnswerBytes));
    if (!resp.Error.isEmpty() || resp.StatusCode != 200)
        return false;
    try {
        const std::optional<QJsonObject> root = ParseJSONObject(resp.Body);
        if (!root)
            return false;
        const QJsonValue running = Member(*root, QStringLiteral("queue_running"), TKind::Array);
        // Counts as busy only when queue_running is a non-empty array. A transport error, a
        // non-200 answer, non-JSON, a missing member or a wrong kind all give false.
        return !running.isNull() && !running.toArray().isEmpty();
    } catch (const Exception& e) {
        EngineLogWarn(QStringLiteral("IsGPUBusy: ") + e.Message());
        return false;
    }
}

QStringList TVmAIProviderComfyUI::QueryCheckpoints(const QString& ServerURL, const TLocalAIEndpoint& Endpoint,
                                                   const std::function<bool()>& Cancelled)
{
    return QueryModels(ServerURL, Endpoint, kCheckpointTexts, Cancelled);
}

QStringList TVmAIProviderComfyUI::QueryUpscaleModels(const QString& ServerURL, const TLocalAIEndpoint& Endpoint,
                                                     const std::function<bool()>& Cancelled)
{
    return QueryModels(ServerURL, Endpoint, kUpscaleTexts, Cancelled);
}

void RegisterComfyUIProvider(const TLocalAIEndpoint& Endpoint)
{
    // The factory captures Endpoint by value, so every provider it makes for ptComfyUI gets the
    // same endpoint.
    RegisterAIProvider(ptComfyUI, [Endpoint](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> {
        return std::make_unique<TVmAIProviderComfyUI>(s, Endpoint);
    });
}
