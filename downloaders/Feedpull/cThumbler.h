#pragma once
// TThumbler: Feedpull's grabber. Asks a blog's random-post address for a
// post, reads the picture named in its "twitter:image" meta tag, asks for
// the 1280-pixel rendition instead of the 500-pixel one and saves it into
// its folder under the extension of its content, skipping pictures it saved
// before (the list "Downloaded images.bin" in that folder, one name a line:
// the address's name, and the kept one when it differs). One thread at a time uses
// it: the window runs DownloadImage on a worker thread (the log it is given
// must then accept calls from that thread). Every request ends by its
// overall deadline, and Cancelled ends a running one within about a second.
//
// The picture address and name come from outside: only http and https
// addresses are fetched, and the name is made one safe file name in the
// folder (separators, control characters, "." and ".." refused).

#include "QuillCore/Download.h"

#include <QString>
#include <QStringList>
#include <functional>

class ISiteLog;

class TThumbler {
public:
    static constexpr const char* ListFileName = "Downloaded images.bin";
    static constexpr int Attempts = 5;

    // Creates the folder (error box when it cannot) and reads the list.
    TThumbler(const QString& aPageURL, const QString& aSaveToFolder, ISiteLog* Log);
    ~TThumbler();   // saves the list
    TThumbler(const TThumbler&) = delete;
    TThumbler& operator=(const TThumbler&) = delete;

    QString PageURL() const { return FPageURL; }
    void SetPageURL(const QString& Value) { FPageURL = Value; }
    QString SaveToFolder() const { return FSaveToFolder; }
    QString ImgURL() const { return FImgURL; }
    // Why the last DownloadImage gave nothing: the HTTP status, no picture
    // in the page, a network error, a file that could not be written.
    QString LastError() const { return FLastError; }
    const QStringList& Downloaded() const { return FDownloaded; }
    // Longest wait for the server, per request.
    int TimeoutMs = 30000;
    // A whole request (page or picture) ends by then, however slowly the
    // server sends; <= 0: no limit.
    int DeadlineMs = 120000;
    // Largest picture kept.
    qint64 MaxPictureBytes = MaxPictureDownloadSize;
    // Polled during requests and between attempts; true ends them.
    std::function<bool()> Cancelled;

    // Written atomically; False when it could not be.
    bool SaveDownloaded() const;
    // The content of the post's twitter:image tag; empty when the page
    // cannot be had or has no tag.
    QString GetImageURL();
    // A line of the list equals FileName without regard to case.
    bool IsDuplicate(const QString& FileName) const;
    // Up to five attempts; the name of the kept picture, or empty.
    QString DownloadImage();

    // The file name a picture address gives ("_500" + extension becomes
    // "_1280" + extension in BigURL); empty when it makes no safe name.
    static QString PictureName(const QString& URL, QString& BigURL);

private:
    QString FPageURL;
    QString FSaveToFolder;
    QString FImgURL;
    bool FImgFromPublic = false;   // FImgURL was named by a page a public address served
    QString FLastError;
    QStringList FDownloaded;
    ISiteLog* FLog;
};

// GET URL with Feedpull's header lines and Referer, the body streamed into
// a temporary file beside FileName (at most MaxBytes) and kept as FileName
// only when it passes the picture check (a header size and a decode: run
// it off the window thread); with ForceFolder the folder is made first.
// A file that cannot be written gives the error box "Cannot write to ...".
// Off the main thread the box is shown by the main thread. Error, when given,
// receives why it failed. FromPublicAnswer: URL was named by a page a
// public address served, so a local address is refused.
bool DownloadUrlToFile(const QString& URL, const QString& Referer, const QString& FileName, bool ForceFolder,
                       int TimeoutMs = 30000, int DeadlineMs = 0, const std::function<bool()>& Cancelled = {},
                       QString* Error = nullptr, qint64 MaxBytes = MaxPictureDownloadSize, bool FromPublicAnswer = false);
