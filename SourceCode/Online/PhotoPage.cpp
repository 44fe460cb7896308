/*
 * Recognises links to the photo service's pages, turns such a page into its picture file, and
 * tells a dropped byte buffer's picture type from its first bytes. GetUnsplashImage reads the
 * page, takes the og:image address from its meta tag, and downloads that picture with the page as
 * Referer. Both downloads share one options value, so the cancel callback and the page's
 * public-address flag reach the picture download.
 */
#include "PhotoPage.h"

#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/Download.h"
#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"


namespace {

void Warn(const QString& Msg)
{
    if (AppData) AppData->LogWarn(Msg);
}

}  // namespace

bool IsPhotoPageUrl(const QString& Url)
{
    return IsHttpUrl(Url) && ExtractDomain(Url).compare(QLatin1String("unsplash.com"), Qt::CaseInsensitive) == 0;
}

bool GetUnsplashImage(const QString& PageUrl, const QString& DestFile, const std::function<bool()>& Cancelled)
{
    RHttpOptions options;
    options.Cancelled = Cancelled;
    QString error, page;
    bool fromPublic = false;
    if (!HttpGetString(PageUrl, error, {}, page, options, &fromPublic) || page.isEmpty()) {
        Warn(QStringLiteral("GetUnsplashImage: cannot read the page ") + PageUrl + QStringLiteral(" -- ") + error);
        return false;
    }
    const QString tag =
        ExtractTag(page, QStringLiteral("<meta data-react-helmet=\"true\" property=\"og:image\""));
    const QString value = ExtractAttributeValue(tag, QStringLiteral("content"));
    const qsizetype q = value.indexOf(QLatin1Char('?'));
    if (q <= 0) return false;
    const QString imageUrl = value.left(q);
    // The address is the page's word: only the web is asked.
    if (!IsHttpUrl(imageUrl)) {
        Warn(QStringLiteral("GetUnsplashImage: not a web address: ") + imageUrl);
        return false;
    }
    // Carries the page answer's public-address flag over to the picture request.
    options.FromPublicAnswer = fromPublic;
    // Streamed beside DestFile and kept only when it is a picture (the
    // download logs why not).
    qint64 size = -1;
    if (!DownloadImageFile(imageUrl, DestFile, size, options, {{QStringLiteral("Referer"), PageUrl}})) {
        Warn(QStringLiteral("GetUnsplashImage: download failed for ") + imageUrl);
        return false;
    }
    return true;
}

QString DraggedPictureExt(const QByteArray& Data)
{
    // Twelve bytes are the most any check reads, since the webp test looks at index 11. A shorter
    // buffer is never matched, even a short one that starts with "BM".
    if (Data.size() < 12) return {};
    const auto b = [&](int i) { return static_cast<unsigned char>(Data[i]); };
    if (b(0) == 0xFF && b(1) == 0xD8 && b(2) == 0xFF) return QStringLiteral(".jpg");
    if (b(0) == 0x89 && Data.mid(1, 3) == "PNG") return QStringLiteral(".png");
    if (Data.startsWith("GIF")) return QStringLiteral(".gif");
    if (Data.startsWith("BM")) return QStringLiteral(".bmp");
    // This checks the RIFF prefix only as "RI" and tests single bytes at offsets 8 and 11.
    if (Data.startsWith("RI") && Data[8] == 'W' && Data[11] == 'P') return QStringLiteral(".webp");
    return {};
}
