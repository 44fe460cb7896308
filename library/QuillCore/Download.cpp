/*
 * Runs each download as one GET through HttpGet and turns the response into a result and an error
 * text. Get copies the options into the request. ErrorOf builds the error text that every public
 * function here reports. DownloadToSink is the streaming path; DownloadToFile and
 * DownloadImageFile each feed it a sink of their own. DownloadToFile writes through a QSaveFile
 * opened on the first bytes, while DownloadImageFile uses the first bytes to choose between
 * writing a picture through TPictureFile and keeping a short non-picture answer in memory for its
 * log line.
 */
#include "QuillCore/Download.h"

#include "Platform/Http.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <memory>

// The in-memory functions pass MaxDownloadSize as the body cap, so the build stops if it ever
// differs from the HTTP layer's cap for bodies held in memory.
static_assert(MaxDownloadSize == HttpMaxMemoryBody, "one cap for answers kept in memory");

namespace {

// Each call builds a fresh request from the options. An empty Sink leaves the body in the
// response; a set one receives it in pieces, and its false ends the transfer.
HttpResponse Get(const QString& URL, const THttpHeaders& Headers, const RHttpOptions& Options,
                 qint64 MaxSize = MaxDownloadSize, const std::function<bool(const char*, qint64)>& Sink = {})
{
    HttpRequest req;
    req.Url = URL;
    req.Headers = Headers;
    req.UserAgent = Options.UserAgent;
    req.FollowRedirects = Options.HandleRedirects;
    req.MaxRedirects = Options.MaxRedirects;
    req.AllowCookies = Options.AllowCookies;
    req.ResponseTimeoutMs = Options.ResponseTimeout;
    req.ConnectTimeoutMs = Options.ConnectionTimeout;
    req.MaxBodySize = MaxSize;
    req.Cancelled = Options.Cancelled;
    req.FromPublicAnswer = Options.FromPublicAnswer;
    req.BodySink = Sink;
    return HttpGet(req);
}

// ErrorMsg of a failed request; empty for status 200.
QString ErrorOf(const HttpResponse& r)
{
    // A transport error is reported before the status. Any status other than 200, a 204 or an
    // unfollowed redirect included, counts as a failure.
    if (!r.Error.isEmpty())
        return QStringLiteral("Download error: ") + r.Error;
    if (r.StatusCode != 200)
        return QStringLiteral("HTTP error ") + QString::number(r.StatusCode) + QStringLiteral(": ") + r.StatusText;
    return {};
}

} // namespace

QString PictureExtOfHead(const QByteArray& Head)
{
    // Compares only when Head holds the whole signature, so a short head gives an empty result
    // instead of a read past its end.
    const auto starts = [&](const char* Magic, int Len) {
        return Head.size() >= Len && std::memcmp(Head.constData(), Magic, size_t(Len)) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3)) return QStringLiteral(".jpg");
    if (starts("\x89PNG", 4)) return QStringLiteral(".png");
    if (starts("GIF8", 4)) return QStringLiteral(".gif");
    if (starts("BM", 2)) return QStringLiteral(".bmp");
    // This test reads bytes 8 to 11, which is why PictureHeadSize is 12.
    if (starts("RIFF", 4) && Head.size() >= 12 && Head.mid(8, 4) == "WEBP") return QStringLiteral(".webp");
    if (starts("II\x2A\0", 4) || starts("MM\0\x2A", 4)) return QStringLiteral(".tif");
    if (starts("\xFF\x4F\xFF\x51", 4) || starts("\0\0\0\x0CjP  ", 8)) return QStringLiteral(".jp2");
    return {};
}

void RHttpOptions::Reset()
{
    UserAgent = QStringLiteral("Mozilla/5.0 (compatible; GenericApp/1.0; Downloader)");
    HandleRedirects = true;
    MaxRedirects = 10;
    AllowCookies = false;
    ResponseTimeout = 60000;
    ConnectionTimeout = 60000;
    MaxFileSize = MaxPictureDownloadSize;
    FromPublicAnswer = false;
}

std::optional<QByteArray> DownloadToStream(const QString& URL, QString& ErrorMsg, const THttpHeaders& Headers,
                                           const RHttpOptions& Options)
{
    // The whole body is kept in memory, up to MaxDownloadSize; a 200 with an empty body gives an
    // empty array, not nullopt.
    const HttpResponse r = Get(URL, Headers, Options);
    ErrorMsg = ErrorOf(r);
    if (!ErrorMsg.isEmpty())
        return std::nullopt;
    return r.Body;
}

void DownloadToFile(const QString& URL, const QString& FileName, QString& ErrorMsg, const RHttpOptions& Options,
                    const THttpHeaders& Headers)
{
    ErrorMsg.clear();
    const auto saveFailed = [&](const QString& why) {
        ErrorMsg = QStringLiteral("Download succeeded, but file save failed: ") + FileName + QStringLiteral(" - ") + why;
    };
    // Streamed into a temporary file beside FileName; the old file stays
    // until the new one is complete.
    std::unique_ptr<QSaveFile> f;
    QString saveError;
    qint64 got = 0;
    const auto sink = [&](const char* Data, qint64 Size) {
        if (!f) {
            try {
                // A failure to create the folder becomes saveError and a false return, which ends
                // the transfer instead of throwing out of the sink.
                TryForceDirectories(QFileInfo(FileName).absolutePath());
            } catch (const std::exception& e) {
                saveError = QString::fromUtf8(e.what());
                return false;
            }
            f = std::make_unique<QSaveFile>(FileName);
            if (!f->open(QIODevice::WriteOnly)) {
                saveError = f->errorString();
                return false;
            }
        }
        // got tells an empty 200 apart from a body that was written.
        got += Size;
        if (f->write(Data, Size) == Size) return true;
        saveError = f->errorString();
        return false;
    };
    QString error;
    const bool ok = DownloadToSink(URL, error, sink, Options.MaxFileSize, Options, Headers);
    // Any failure, or a body with nothing in it, discards the temporary file. A save error is
    // reported before the transfer error, because the sink's false also makes the transfer fail.
    if (!ok || got == 0) {
        if (f) f->cancelWriting();
        if (!saveError.isEmpty())
            saveFailed(saveError);
        else if (!ok)
            ErrorMsg = error;
        else
            ErrorMsg = QStringLiteral("HTTP 200 OK, but content is empty!");
        return;
    }
    // Only commit replaces FileName; if it fails, the old file stays as it was.
    if (!f->commit())
        saveFailed(f->errorString());
}

bool DownloadToSink(const QString& URL, QString& ErrorMsg, const std::function<bool(const char*, qint64)>& Sink,
                    qint64 MaxSize, const RHttpOptions& Options, const THttpHeaders& Headers,
                    const std::function<bool()>& StoppedOnPurpose, bool* FromPublicAddress)
{
    HttpResponse r = Get(URL, Headers, Options, MaxSize, Sink);
    if (FromPublicAddress)
        *FromPublicAddress = r.FromPublicAddress;
    // StoppedOnPurpose is asked only after a failed transfer. When it answers true, the status is
    // not looked at and the call succeeds with an empty ErrorMsg.
    if (!r.Error.isEmpty() && StoppedOnPurpose && StoppedOnPurpose()) {
        ErrorMsg.clear();
        return true;
    }
    ErrorMsg = ErrorOf(r);
    return ErrorMsg.isEmpty();
}

bool HttpGetString(const QString& URL, QString& ErrorMsg, const THttpHeaders& Headers, QString& Content,
                   const RHttpOptions& Options, bool* FromPublicAddress)
{
    Content.clear();
    const HttpResponse r = Get(URL, Headers, Options);
    if (FromPublicAddress)
        *FromPublicAddress = r.FromPublicAddress;
    ErrorMsg = ErrorOf(r);
    if (!ErrorMsg.isEmpty())
        return false;
    Content = HttpBodyAsText(r);
    return true;
}

QString DownloadToString(const QString& URL)
{
    // The error text is dropped, so a failure and an empty 200 body both give an empty string.
    QString error, content;
    HttpGetString(URL, error, {}, content);
    return content;
}

bool DownloadImageFile(const QString& URL, const QString& FileName, qint64& FileSize, const RHttpOptions& Options,
                       const THttpHeaders& Headers)
{
    FileSize = -1;
    // Caps both the bytes of a non-picture answer kept in memory and how much of a picture's start
    // stays in head for the HTML test below.
    constexpr qint64 kNoPictureRead = 25600;
    const auto log = [](void (TAppDataCore::*Level)(const QString&), const QString& Line) {
        if (AppData) (AppData->*Level)(Line);
    };
    const QString shown = ShownUrl(URL);
    // The head decides: a picture streams into the file, anything else is
    // kept (briefly, in memory) only to say what it was.
    TPictureFile file(FileName, Options.MaxFileSize);
    QByteArray head;
    bool decided = false, picture = false, tooMuchOther = false;
    qint64 got = 0;
    // For example, a PNG arrives in pieces of 8 and 4000 bytes. After 8 bytes head is too short;
    // after 4008 it is tested, written to the file whole and kept. Later pieces go straight to the
    // file while head tops up to 25600. A non-picture answer keeps growing head and is refused
    // once it passes 25600 bytes. A body under 12 bytes never reaches the test, so picture stays
    // false.
    const auto sink = [&](const char* Data, qint64 Size) {
        got += Size;
        if (!decided) {
            head.append(Data, qsizetype(Size));
            if (head.size() < PictureHeadSize) return true;
            decided = true;
            picture = !PictureExtOfHead(head).isEmpty();
            if (picture) {
                if (!file.Write(head.constData(), head.size())) return false;
                // One large first piece can leave head longer than kNoPictureRead; only its first
                // 25600 bytes stay.
                head.truncate(kNoPictureRead);
            }
            else if (head.size() > kNoPictureRead) {
                tooMuchOther = true;
                return false;
            }
            return true;
        }
        if (picture) {
            if (head.size() < kNoPictureRead) head.append(Data, qsizetype(qMin<qint64>(Size, kNoPictureRead - head.size())));
            return file.Write(Data, Size);
        }
        head.append(Data, qsizetype(Size));
        if (head.size() > kNoPictureRead) {
            tooMuchOther = true;
            return false;
        }
        return true;
    };
    QString error;
    const bool ok = DownloadToSink(URL, error, sink, Options.MaxFileSize, Options, Headers);
    // Refusing a non-picture answer also fails the transfer, so that case skips this branch and is
    // logged below. A write failure or an oversize file is named before the transfer error, since
    // either one ends the transfer from the sink.
    if (!ok && !tooMuchOther) {
        log(&TAppDataCore::LogWarn, QStringLiteral("Failed to download: ") + shown + QStringLiteral(" - ") +
                                        (file.WriteFailed() ? QStringLiteral("cannot write ") + FileName + QStringLiteral(": ") + file.Why()
                                         : file.TooLarge()  ? file.Why()
                                                            : error));
        return false;
    }
    if (got == 0) {
        log(&TAppDataCore::LogWarn, QStringLiteral("Failed to download: ") + shown + QStringLiteral(" - HTTP 200 OK, but content is empty!"));
        return false;
    }
    // A refused answer leaves FileSize at -1 even though bytes arrived.
    if (!tooMuchOther) FileSize = got;
    bool result = picture;
    if (FileSize >= 0 && FileSize < 500) {
        log(&TAppDataCore::LogInfo, QStringLiteral("File rejected because it is too small: ") + shown);
        result = false;
    }
    const auto has = [&](const char* s) { return head.contains(s) || head.toLower().contains(s); };
    // head is under 25600 bytes only when the whole body was, so only short answers get the HTML
    // test. A 300-byte page is logged both as too small and as HTML.
    if (head.size() < kNoPictureRead && ((has("<html") && has("<body")) || has("<!doctype ") || has("<meta name"))) {
        log(&TAppDataCore::LogWarn, QStringLiteral("Received HTML file from server instead of image file: ") + shown);
        result = false;
    }
    else if (!picture && FileSize >= 500) {
        log(&TAppDataCore::LogWarn, QStringLiteral("The answer is no picture: ") + shown);
    }
    else if (tooMuchOther) {
        log(&TAppDataCore::LogWarn, QStringLiteral("The answer is no picture (refused after %1 bytes): ").arg(kNoPictureRead) + shown);
    }
    if (!result) return false;   // the file removes its temporary file
    // Commit runs the picture check. WriteFailed tells a disk error apart from a file that failed
    // that check.
    if (!file.Commit()) {
        log(&TAppDataCore::LogWarn, file.WriteFailed()
                                        ? QStringLiteral("Failed to download: ") + shown + QStringLiteral(" - cannot write ") +
                                              FileName + QStringLiteral(": ") + file.Why()
                                        : QStringLiteral("The answer is no picture (") + file.Why() + QStringLiteral("): ") + shown);
        FileSize = -1;
        return false;
    }
    return true;
}
