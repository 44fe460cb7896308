#include "VmAIProviderLocal.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"

#include <QBuffer>
#include <algorithm>
#include <QImage>
#include <QtEndian>

namespace {

constexpr int kMaxQuotedChars = 1000;

// The width and height in a PNG's header; false when Data is no PNG.
bool PngHeaderSize(const QByteArray& Data, quint32& W, quint32& H)
{
    static const char kSig[] = "\x89PNG\r\n\x1a\n";
    if (Data.size() < 24 || !Data.startsWith(QByteArray(kSig, 8)) || Data.mid(12, 4) != "IHDR")
        return false;
    W = qFromBigEndian<quint32>(Data.constData() + 16);
    H = qFromBigEndian<quint32>(Data.constData() + 20);
    return true;
}

} // namespace

QString LocalAIUrl(const QString& Base, const QString& Path)
{
    return Base + Path;
}

HttpRequest LocalAIRequest(const QString& Url, int ConnectMs, int ResponseMs, qint64 MaxBytes)
{
    HttpRequest req;
    req.Url = Url;
    req.FollowRedirects = false;
    req.MaxRedirects = 0;
    req.ConnectTimeoutMs = ConnectMs;
    req.ResponseTimeoutMs = ResponseMs;
    req.TotalTimeoutMs = ResponseMs;
    req.MaxBodySize = MaxBytes;
    return req;
}

QString LocalAIQuoted(const QByteArray& Body)
{
    QString text = QString::fromUtf8(Body.left(kMaxQuotedChars * 4));
    if (text.size() > kMaxQuotedChars)
        text.truncate(kMaxQuotedChars);
    return text;
}

std::unique_ptr<TBitmap> DecodeLocalAIPicture(const QByteArray& Png, int TargetW, int TargetH)
{
    quint32 w = 0, h = 0;
    if (!PngHeaderSize(Png, w, h))
        throw Exception(QStringLiteral("the answer is no PNG picture"));
    const auto within = [](quint32 side, int target) {
        return quint64(side) * 4 >= quint64(target) && quint64(side) <= quint64(target) * 4;
    };
    if (!within(w, TargetW) || !within(h, TargetH))
        throw Exception(QStringLiteral("the answer's picture is %1x%2 for a %3x%4 canvas")
                            .arg(w).arg(h).arg(TargetW).arg(TargetH));
    QImage img;
    if (!img.loadFromData(Png, "PNG") || img.isNull())
        throw Exception(QStringLiteral("the answer's PNG picture cannot be decoded"));
    return std::make_unique<TBitmap>(img.convertToFormat(kWorkFormat));
}

namespace {
constexpr int kFastPngQuality = 85;  // Qt's PNG quality 85: zlib level 1
}  // namespace

QByteArray BitmapToPNG(const TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("BitmapToPNG: Bmp cannot be nil"));
    QByteArray png;
    QBuffer buffer(&png);
    // Fast compression: the picture only travels to the server, and zlib's
    // default level costs most of a large request's time.
    if (!buffer.open(QIODevice::WriteOnly) ||
        !Bmp->Image().convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG", kFastPngQuality))
        throw Exception(QStringLiteral("the picture cannot be encoded as PNG"));
    return png;
}

QByteArray BitmapToPNGBase64(const TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("BitmapToPNGBase64: Bmp cannot be nil"));
    const QByteArray plain = BitmapToPNG(Bmp).toBase64();
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype at = 0; at < plain.size(); at += 76) {
        if (at > 0)
            out += "\r\n";
        out.append(plain.constData() + at, std::min<qsizetype>(76, plain.size() - at));
    }
    return out;
}
