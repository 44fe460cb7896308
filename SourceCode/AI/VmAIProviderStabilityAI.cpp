/*
 * Sends a picture to the Stability AI outpainting endpoint with the padding the mask asks for, and
 * checks the API key against the account endpoint. SubmitOutpaint finds the source rectangle with
 * FindBlackRect and turns its distance from each canvas edge into four padding values. Through
 * OnComplete it refuses at once a mask with no dark pixel, a side over kMaxPadding, or an address
 * that StabilityAddressError rejects. Only then is the crop queued; the worker encodes it, posts a
 * multipart form with KeyedRequest's bearer header, and decodes a 200 answer. TestConnection makes
 * the same address check before the key is sent.
 */
#include "VmAIProviderStabilityAI.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

namespace {

// The largest padding, in pixels, accepted on any one side.
constexpr int kMaxPadding = 2000;
const char kAccountPath[] = "/v1/user/account";
const char kOutpaintPath[] = "/v2beta/stable-image/edit/outpaint";

QString JoinUrl(const QString& Base, const char* Path)
{
    QString b = Base;
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b + QLatin1String(Path);
}

// A request to the service with the key: no redirects, capped, bounded in
// time.
HttpRequest KeyedRequest(const QString& Url, const QString& Key, int ConnectMs, int ResponseMs, qint64 MaxBytes)
{
    HttpRequest req = AIRequest(Url, ConnectMs, ResponseMs, MaxBytes);
    // The key travels only in this header, added on top of AIRequest's settings.
    req.Headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Key});
    return req;
}

// "localhost", "::1" or an IPv4 address 127.x.y.z.
bool IsLoopbackHost(const QString& Host)
{
    // Names are compared exactly; the IPv6 form comes without brackets, as QUrl::host gives it.
    if (Host == QLatin1String("localhost") || Host == QLatin1String("::1"))
        return true;
    const QStringList parts = Host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || v > 255 || p.isEmpty() || p.size() > 3)
            return false;
    }
    return true;
}

} // namespace

QString StabilityAddressError(const QString& BaseUrl)
{
    const QUrl url(BaseUrl);
    const QString scheme = url.scheme().toLower();
    // https to any non-empty host is accepted, plain http only to a loopback host; invalid URLs,
    // other schemes and http to other hosts get the reason text.
    if (url.isValid() && scheme == QLatin1String("https") && !url.host().isEmpty())
        return {};
    if (url.isValid() && scheme == QLatin1String("http")) {
        if (IsLoopbackHost(url.host()))
            return {};
    }
    // The address in the text keeps no user info, path or query.
    return QStringLiteral("Stability AI: the API key is sent only over https (or http to this computer), not to ")
           + url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery);
}

QRect FindBlackRect(const TBitmap* Mask)
{
    Assert(Mask != nullptr, QStringLiteral("FindBlackRect: Mask cannot be nil"));
    // Converted to kWorkFormat unless already in it, so each scan line is read as QRgb values;
    // only the red channel is tested.
    const QImage img = Mask->Image().format() == kWorkFormat ? Mask->Image()
                                                              : Mask->Image().convertToFormat(kWorkFormat);
    // left and top start past the picture and right and bottom at -1, so right < 0 after the loop
    // means no dark pixel was seen.
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        // The first and last dark pixel of each row widen the bounds, and rows without one are
        // skipped. Example: dark pixels in columns 2 to 5 of rows 3 to 6 give the rectangle from
        // (2,3) to (5,6), 4 by 4.
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (qRed(line[x]) < 128) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    // QRect(0,0,0,0) is empty, which SubmitOutpaint reports as a missing rectangle.
    if (right < 0)
        return QRect(0, 0, 0, 0);
    return QRect(QPoint(left, top), QPoint(right, bottom)); // right, bottom inclusive in QRect
}

TVmAIProviderStabilityAI::TVmAIProviderStabilityAI(const RAISettings& aSettings, const TStabilityEndpoint& Endpoint)
    : TVmAIProvider(aSettings), FEndpoint(Endpoint)
{
}

void TVmAIProviderStabilityAI::SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW,
                                              int TargetH, const QString& Prompt, const QString&, int,
                                              TAIResultCallback OnComplete)
{
    AssertSubmitArguments(PaddedImage, Mask, OnComplete);

    const QRect r = FindBlackRect(Mask);
    if (r.isEmpty()) {
        OnComplete(nullptr, QStringLiteral("Stability AI: source placement rectangle not found in mask"));
        return;
    }
    // Padding is the distance from each side of the rectangle to the canvas edge. Example: TargetW
    // 1024 and a rectangle from column 100 to 899 give padLeft 100 and padRight 1024 - 900 = 124.
    const int padLeft = r.left();
    const int padRight = TargetW - (r.right() + 1);
    const int padUp = r.top();
    const int padDown = TargetH - (r.bottom() + 1);
    // This check and the two around it answer through OnComplete inside the call, before anything
    // is queued or sent.
    if (padLeft > kMaxPadding || padRight > kMaxPadding || padUp > kMaxPadding || padDown > kMaxPadding) {
        OnComplete(nullptr, QStringLiteral("Stability AI: required padding exceeds 2000px on one side "
                                           "(L=%1 R=%2 U=%3 D=%4). Use ComfyUI or SD WebUI for this aspect ratio.")
                                .arg(padLeft).arg(padRight).arg(padUp).arg(padDown));
        return;
    }
    const QString addressError = StabilityAddressError(FEndpoint.BaseUrl);
    if (!addressError.isEmpty()) {
        OnComplete(nullptr, addressError);
        return;
    }

    // The picture alone, copied here; the worker encodes it as PNG (the
    // slow part, kept off the caller's thread).
    const QImage crop = PaddedImage->Image().copy(r.intersected(PaddedImage->Image().rect()));
    if (crop.isNull())
        throw Exception(QStringLiteral("Stability AI: the picture cannot be copied"));

    // The key and endpoint are fixed at submission, so later setting changes do not reach this
    // request.
    const QString key = Settings().APIKey;
    const TStabilityEndpoint ep = FEndpoint;
    StartRequest(
        [=](const TAIWorkerContext& ctx) -> TAIWorkResult {
            TAIWorkResult result;
            QByteArray png;
            {
                QBuffer buffer(&png);
                // Encoded as 24-bit RGB, so any alpha is dropped.
                if (!buffer.open(QIODevice::WriteOnly)
                    || !crop.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG"))
                    throw Exception(QStringLiteral("the picture cannot be encoded as PNG"));
            }
            HttpRequest req = KeyedRequest(JoinUrl(ep.BaseUrl, kOutpaintPath), key, ep.ConnectTimeoutMs,
                                           ep.ResponseTimeoutMs, ep.MaxAnswerBytes);
            req.Headers.append({QStringLiteral("Accept"), QStringLiteral("image/png")});
            ctx.Bind(req);
            QList<HttpFormPart> parts;
            parts.append({"image", png, "image.png", "image/png"});
            const std::pair<const char*, int> pads[] = {
                {"left", padLeft}, {"right", padRight}, {"up", padUp}, {"down", padDown}};
            // A side with zero padding sends no field at all, and an empty prompt is left out too.
            for (const auto& [name, value] : pads)
                if (value > 0)
                    parts.append({name, QByteArray::number(value), {}, {}});
            if (!Prompt.isEmpty())
                parts.append({"prompt", Prompt.toUtf8(), {}, {}});
            parts.append({"output_format", "png", {}, {}});

            // Checked after the slow encoding and before the upload, so a cancel during encoding
            // sends nothing.
            if (ctx.Cancelled()) {
                result.Error = QStringLiteral("Cancelled");
                return result;
            }
            const HttpResponse resp = HttpPostMultipart(req, parts);
            // After a cancel the aborted transfer's answer is ignored.
            if (ctx.Cancelled()) {
                result.Error = QStringLiteral("Cancelled");
                return result;
            }
            // A transport failure raises; a status other than 200 becomes an error text quoting
            // the answer.
            if (!resp.Error.isEmpty())
                throw Exception(resp.Error);
            if (resp.StatusCode == 200)
                result.Bitmap = DecodeAIPicture(resp.Body, TargetW, TargetH);
            else
                result.Error = QStringLiteral("Stability AI error %1: ").arg(resp.StatusCode) + AIQuoted(resp.Body);
            return result;
        },
        std::move(OnComplete), QStringLiteral("Stability AI exception: "));
}

QString TVmAIProviderStabilityAI::TestConnection()
{
    const QString key = Settings().APIKey;
    // Both local checks come before any request, so the key goes only to an accepted address.
    if (key.isEmpty())
        return QStringLiteral("API key is empty");
    const QString addressError = StabilityAddressError(FEndpoint.BaseUrl);
    if (!addressError.isEmpty())
        return addressError;
    return TestConnectionGet(KeyedRequest(JoinUrl(FEndpoint.BaseUrl, kAccountPath), key,
                                          FEndpoint.TestConnectTimeoutMs, FEndpoint.TestResponseTimeoutMs,
                                          FEndpoint.MaxTestAnswerBytes),
                             [](const HttpResponse& R) {
                                 // 401 means the key was refused; any other failing status quotes
                                 // the answer.
                                 return R.StatusCode == 401
                                            ? QStringLiteral("Invalid API key")
                                            : QStringLiteral("HTTP %1: ").arg(R.StatusCode) + AIQuoted(R.Body);
                             });
}

void RegisterStabilityAIProvider(const TStabilityEndpoint& Endpoint)
{
    // The factory keeps a copy of Endpoint and hands it to each provider it makes.
    RegisterAIProvider(ptStabilityAI, [Endpoint](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> {
        return std::make_unique<TVmAIProviderStabilityAI>(s, Endpoint);
    });
}
