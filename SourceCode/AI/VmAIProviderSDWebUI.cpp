/*
 * Sends one masked image-to-image request to an SD WebUI or Forge server and turns its JSON answer
 * into a bitmap. SubmitOutpaint takes shallow copies of both pictures on the caller's thread. The
 * worker then encodes them to base64 PNG, BuildRequestBody wraps them in the JSON body, and
 * ParseReply reads back the first entry of "images", through RawFirstImage's scan of the raw bytes
 * when that text is plain. TestConnection and IsGPUBusy each make one bounded GET on the calling
 * thread, to the model list and to the progress report. Every request's limits come from the
 * TLocalAIEndpoint copied into the provider at construction.
 */
#include "VmAIProviderSDWebUI.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "QuillCore/JsonWriter.h"
#include "VmLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <future>

namespace {

// Paths joined to the user's ServerURL by LocalAIUrl; the progress path's own query comes ahead of
// any query of ServerURL.
const char kImg2Img[] = "/sdapi/v1/img2img";
const char kModels[] = "/sdapi/v1/sd-models";
const char kProgress[] = "/sdapi/v1/progress?skip_current_image=true";

// The four whitespace characters JSON allows between tokens.
bool JsonSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

// In a document the JSON parser accepted: the text of the first element of
// the one top-level "images" array, when it is a string without escapes
// (base64 as servers send it). False otherwise: the caller then takes the
// parsed value.
bool RawFirstImage(const QByteArray& Body, const char*& Begin, qsizetype& Size)
{
    // A single forward pass: depth counts brackets outside strings, prev is the last non-space
    // character outside a string (or '"' right after one), and found tells whether a top-level
    // "images" text has already been taken.
    const char* s = Body.constData();
    const char* const e = s + Body.size();
    int depth = 0;
    char prev = 0;
    bool found = false;
    const auto skipSpace = [&] {
        while (s < e && JsonSpace(*s))
            ++s;
    };
    while (s < e) {
        const char c = *s;
        // Outside a string only brackets and the last significant character matter; colons, commas
        // and literals just move prev.
        if (c != '"') {
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            if (!JsonSpace(c))
                prev = c;
            ++s;
            continue;
        }
        // b marks the first character inside the quotes; the loop finds the closing quote, and
        // escaped records whether any backslash occurs in the string.
        const char* b = ++s;
        bool escaped = false;
        for (;;) {
            const char* q = static_cast<const char*>(std::memchr(s, '"', size_t(e - s)));
            if (!q)
                return false;
            // A quote after an odd run of backslashes is part of the text.
            const char* k = q;
            while (k > b && k[-1] == '\\')
                --k;
            escaped = escaped || std::memchr(b, '\\', size_t(q - b)) != nullptr;
            s = q + 1;
            // Example: in "a\\" the run before the last quote is two backslashes, an even count,
            // so the string ends there; in "a\"b" the first quote follows one backslash and the
            // search goes on.
            if ((q - k) % 2 == 0)
                break;
        }
        // A string counts as a member name only directly inside the top-level object and right
        // after '{' or ','; after ':' it is a value, and strings inside arrays or nested objects
        // sit deeper than depth 1.
        const bool key = depth == 1 && (prev == '{' || prev == ',');
        prev = '"';
        // Only an unescaped name of exactly the six characters images matches; s - b - 1 is the
        // length between the quotes.
        if (!key || escaped || s - b - 1 != 6 || std::memcmp(b, "images", 6) != 0)
            continue;
        if (found)
            return false; // a second "images": leave it to the parser's choice
        skipSpace();
        if (s == e || *s != ':')
            return false;
        ++s;
        skipSpace();
        // When "images" is no array, or its first element no string, the scan goes on without
        // taking a value.
        if (s == e || *s != '[')
            continue;
        ++s;
        skipSpace();
        if (s == e || *s != '"')
            continue;
        const char* text = ++s;
        const char* q = static_cast<const char*>(std::memchr(s, '"', size_t(e - s)));
        // The picture text must hold no backslash at all, because the first quote found is taken
        // as its end, which is only right without escapes.
        if (!q || std::memchr(text, '\\', size_t(q - text)))
            return false;
        Begin = text;
        Size = q - text;
        found = true;
        s = q + 1;
        prev = '"';
        // The '[' was consumed here without passing the bracket counting above, so depth is raised
        // by hand to stay balanced with the array's closing ']'.
        ++depth; // inside the array
    }
    return found;
}

} // namespace

TVmAIProviderSDWebUI::TVmAIProviderSDWebUI(const RAISettings& aSettings, const TLocalAIEndpoint& Endpoint)
    : TVmAIProvider(aSettings), FEndpoint(Endpoint)
{
}

// Apart from the two pictures, the size, the steps and the prompts, every member is a fixed value
// written in this order.
QByteArray TVmAIProviderSDWebUI::BuildRequestBody(const QByteArray& PaddedBase64, const QByteArray& MaskBase64,
                                                  int TargetW, int TargetH, int Steps, const QString& Prompt,
                                                  const QString& NegPrompt)
{
    TJsonWriter w;
    // Each CR LF of the base64 grows by two characters when escaped.
    const qsizetype pictures = PaddedBase64.size() + MaskBase64.size();
    w.Reserve(pictures + pictures / 38 + 6 * (Prompt.size() + NegPrompt.size()) + 1024);
    w.BeginObject();
    w.Key("init_images").BeginArray().Latin1String(PaddedBase64).EndArray();
    w.Key("mask").Latin1String(MaskBase64);
    w.Key("inpainting_fill").Int(2);
    w.Key("inpaint_full_res").Bool(false);
    w.Key("inpainting_mask_invert").Int(0);
    w.Key("mask_blur").Int(6);
    w.Key("denoising_strength").Double(0.85);
    w.Key("width").Int(TargetW);
    w.Key("height").Int(TargetH);
    w.Key("steps").Int(Steps);
    w.Key("cfg_scale").Int(7);
    w.Key("sampler_name").String("DPM++ 2M Karras");
    w.Key("prompt").String(Prompt);
    w.Key("negative_prompt").String(NegPrompt);
    w.Key("seed").Int(-1);
    w.Key("resize_mode").Int(0);
    w.EndObject();
    return w.Text();
}

// Body is taken by value so a caller can move the answer in and have it released early. Bad JSON
// and an absent, null or empty "images" come back as error texts, while JSON of any other wrong
// shape raises.
TAIWorkResult TVmAIProviderSDWebUI::ParseReply(QByteArray Body, int TargetW, int TargetH)
{
    TAIWorkResult result;
    QByteArray png;
    {
        QJsonParseError err{};
        // A parse error and a null document both count as invalid JSON; an empty body lands here.
        const QJsonDocument doc = QJsonDocument::fromJson(Body, &err);
        if (err.error != QJsonParseError::NoError || doc.isNull()) {
            result.Error = QStringLiteral("SD WebUI returned invalid JSON");
            return result;
        }
        if (!doc.isObject())
            throw Exception(QStringLiteral("the answer is no JSON object"));
        const QJsonValue images = doc.object().value(QStringLiteral("images"));
        if (images.isUndefined() || images.isNull() || (images.isArray() && images.toArray().isEmpty())) {
            result.Error = QStringLiteral("SD WebUI returned no images");
            return result;
        }
        if (!images.isArray())
            throw Exception(QStringLiteral("\"images\" is no array"));
        const QJsonValue first = images.toArray().at(0);
        if (!first.isString())
            throw Exception(QStringLiteral("the first image is no text"));
        // The base64 straight from the answer's bytes where it stands plain,
        // without the UTF-16 copy of the parsed value.
        const char* text = nullptr;
        qsizetype size = 0;
        // When the raw scan fails (escapes, a second "images", or no plain string), the parsed
        // value is converted to Latin-1 and decoded instead; both paths pass over non-base64
        // characters such as the CR LF of line breaks.
        png = RawFirstImage(Body, text, size) ? Base64Decode(text, size)
                                              : QByteArray::fromBase64(first.toString().toLatin1());
    } // the parsed copy of the answer goes before the picture is decoded
    Body = QByteArray(); // and the answer too, when the caller handed it over
    // A text that decodes to nothing, such as "" or only non-base64 characters, ends here rather
    // than reaching the picture decoder.
    if (png.isEmpty()) {
        result.Error = QStringLiteral("SD WebUI returned an empty image");
        return result;
    }
    result.Bitmap = DecodeAIPicture(png, TargetW, TargetH);
    return result;
}

void TVmAIProviderSDWebUI::SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                                          const QString& Prompt, const QString& NegPrompt, int Quality,
                                          TAIResultCallback OnComplete)
{
    // The argument checks run on the caller's thread, before any work is queued.
    AssertSubmitArguments(PaddedImage, Mask, OnComplete);

    // The URL, the step count and the endpoint copy are fixed now, on the caller's thread, so
    // later changes to the settings do not reach a running request.
    const QString url = LocalAIUrl(Settings().ServerURL, QString::fromLatin1(kImg2Img));
    const int steps = QualityToSteps(Quality);
    // Shallow copies: the worker encodes them, the caller may change its
    // bitmaps meanwhile (they then detach).
    const QImage paddedImg = PaddedImage->Image();
    const QImage maskImg = Mask->Image();
    const TLocalAIEndpoint ep = FEndpoint;
    StartRequest(
        [=](const TAIWorkerContext& ctx) -> TAIWorkResult {
            TAIWorkResult result;
            // A cancel before the worker started skips both encodings and the upload.
            if (ctx.Cancelled()) {
                result.Error = QStringLiteral("Cancelled");
                return result;
            }
            HttpRequest req = AIRequest(url, ep.ConnectTimeoutMs, ep.ResponseTimeoutMs, ep.MaxAnswerBytes);
            // Binding the request lets Cancel abort its transfer.
            ctx.Bind(req);
            // The two encodings side by side: most of the request's own time.
            auto maskText = std::async(std::launch::async, [&maskImg] { return Base64Lines(ImageToPNG(maskImg)); });
            QByteArray body;
            {
                // padded lives only inside this block, so its copy is freed once it is in the
                // body.
                const QByteArray padded = Base64Lines(ImageToPNG(paddedImg));
                body = BuildRequestBody(padded, maskText.get(), TargetW, TargetH, steps, Prompt, NegPrompt);
            }
            HttpResponse resp = HttpPost(req, body, "application/json");
            // The body holds both pictures in base64, so it is freed before the answer is parsed.
            body = QByteArray();
            // After a cancel the transfer was aborted, so whatever came back is ignored.
            if (ctx.Cancelled()) {
                result.Error = QStringLiteral("Cancelled");
                return result;
            }
            // A transport failure raises, while a non-200 status becomes an error text quoting the
            // answer.
            if (!resp.Error.isEmpty())
                throw Exception(resp.Error);
            if (resp.StatusCode != 200) {
                result.Error = QStringLiteral("SD WebUI error %1: ").arg(resp.StatusCode) + AIQuoted(resp.Body);
                return result;
            }
            // The answer is moved in, so ParseReply can release it before decoding.
            return ParseReply(std::move(resp.Body), TargetW, TargetH);
        },
        std::move(OnComplete), QStringLiteral("SD WebUI exception: "));
}

QString TVmAIProviderSDWebUI::TestConnection()
{
    if (Settings().ServerURL.isEmpty())
        return QStringLiteral("Server URL is empty");
    // The model list only has to answer; the lambda words a failing status, with a hint when the
    // path is missing (404).
    return TestConnectionGet(AIRequest(LocalAIUrl(Settings().ServerURL, QString::fromLatin1(kModels)),
                                       FEndpoint.TestConnectTimeoutMs, FEndpoint.TestResponseTimeoutMs,
                                       FEndpoint.MaxSmallAnswerBytes),
                             [](const HttpResponse& R) {
                                 return R.StatusCode == 404
                                            ? QStringLiteral("API not enabled. Launch SD WebUI with --api flag.")
                                            : QStringLiteral("HTTP %1").arg(R.StatusCode);
                             });
}

bool TVmAIProviderSDWebUI::IsGPUBusy()
{
    if (Settings().ServerURL.isEmpty())
        return false;
    // One BusyTimeoutMs bounds both the connection and the answer, so a busy check holds its
    // thread only briefly.
    const HttpRequest req = AIRequest(LocalAIUrl(Settings().ServerURL, QString::fromLatin1(kProgress)),
                                      FEndpoint.BusyTimeoutMs, FEndpoint.BusyTimeoutMs,
                                      FEndpoint.MaxSmallAnswerBytes);
    const HttpResponse resp = HttpGet(req);
    if (!resp.Error.isEmpty() || resp.StatusCode != 200)
        return false; // no server, or not the API: silently not busy
    const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
    if (!doc.isObject()) {
        EngineLogWarn(QStringLiteral("SDWebUI.IsGPUBusy unexpected error: the progress answer is no JSON object"));
        return false;
    }
    // A missing or non-number progress counts as 0. Examples: 0.5 is busy, while 0, 0.01, 0.99 and
    // 1.0 are not, so an idle server or a job just finishing reads as free.
    const double progress = doc.object().value(QStringLiteral("progress")).toDouble(0);
    return progress > 0.01 && progress < 0.99;
}

void RegisterSDWebUIProvider(const TLocalAIEndpoint& Endpoint)
{
    // The factory keeps its own copy of Endpoint and hands it to each provider it makes.
    RegisterAIProvider(ptSDWebUI, [Endpoint](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> {
        return std::make_unique<TVmAIProviderSDWebUI>(s, Endpoint);
    });
}
