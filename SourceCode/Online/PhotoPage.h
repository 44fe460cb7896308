#pragma once
// The picture behind a photo page of the Unsplash photo service: the page
// names it in its og:image meta tag. The main window's drop uses it for
// dropped photo-page links. Blocking network work: call it off the main
// thread.

#include <QByteArray>
#include <QString>
#include <functional>

// The extension that the first bytes of Data announce (".jpg", ".png",
// ".gif", ".bmp", ".webp"); empty below 12 bytes or without a picture signature.
QString DraggedPictureExt(const QByteArray& Data);

// True when Url lies on the photo service's domain.
bool IsPhotoPageUrl(const QString& Url);

// Downloads the page, takes the og:image address before its "?" (a value
// without one gives False), fetches that picture with the page as
// "Referer" and saves it as DestFile (folder created, replaced whole).
// Only http and https addresses are fetched and only a picture is kept
// (DownloadImageFile's checks). False (with a logged warning) on any failure; never
// raises. Cancelled (when set) is polled during both downloads.
bool GetUnsplashImage(const QString& PageUrl, const QString& DestFile, const std::function<bool()>& Cancelled = {});
