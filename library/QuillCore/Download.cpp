#include "QuillCore/Download.h"

#include "Platform/Http.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

HttpResponse Get(const QString& URL, const THttpHeaders& Headers, const RHttpOptions& Options)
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
    req.MaxBodySize = MaxDownloadSize;
    req.Cancelled = Options.Cancelled;
    return HttpGet(req);
}

// ErrorMsg of a failed request; empty for status 200.
QString ErrorOf(const HttpResponse& r)
{
    if (!r.Error.isEmpty())
        return QStringLiteral("Download error: ") + r.Error;
    if (r.StatusCode != 200)
        return QStringLiteral("HTTP error ") + QString::number(r.StatusCode) + QStringLiteral(": ") + r.StatusText;
    return {};
}

} // namespace

void RHttpOptions::Reset()
{
    UserAgent = QStringLiteral("Mozilla/5.0 (compatible; GenericApp/1.0; Downloader)");
    HandleRedirects = true;
    MaxRedirects = 10;
    AllowCookies = false;
    ResponseTimeout = 60000;
    ConnectionTimeout = 60000;
}

std::optional<QByteArray> DownloadToStream(const QString& URL, QString& ErrorMsg, const THttpHeaders& Headers,
                                           const RHttpOptions& Options)
{
    const HttpResponse r = Get(URL, Headers, Options);
    ErrorMsg = ErrorOf(r);
    if (!ErrorMsg.isEmpty())
        return std::nullopt;
    return r.Body;
}

void DownloadToFile(const QString& URL, const QString& FileName, QString& ErrorMsg, const RHttpOptions& Options,
                    const THttpHeaders& Headers)
{
    const std::optional<QByteArray> body = DownloadToStream(URL, ErrorMsg, Headers, Options);
    if (!body)
        return;
    if (body->isEmpty()) {
        ErrorMsg = QStringLiteral("HTTP 200 OK, but content is empty!");
        return;
    }
    const auto saveFailed = [&](const QString& why) {
        ErrorMsg = QStringLiteral("Download succeeded, but file save failed: ") + FileName + QStringLiteral(" - ") + why;
    };
    try {
        TryForceDirectories(QFileInfo(FileName).absolutePath());
    } catch (const std::exception& e) {
        saveFailed(QString::fromUtf8(e.what()));
        return;
    }
    // The old file stays until the new one is complete.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly)) {
        saveFailed(f.errorString());
        return;
    }
    if (f.write(*body) != body->size()) {
        saveFailed(f.errorString());
        f.cancelWriting();
        return;
    }
    if (!f.commit())
        saveFailed(f.errorString());
}

bool HttpGetString(const QString& URL, QString& ErrorMsg, const THttpHeaders& Headers, QString& Content,
                   const RHttpOptions& Options)
{
    Content.clear();
    const HttpResponse r = Get(URL, Headers, Options);
    ErrorMsg = ErrorOf(r);
    if (!ErrorMsg.isEmpty())
        return false;
    Content = HttpBodyAsText(r);
    return true;
}

QString DownloadToString(const QString& URL)
{
    QString error, content;
    HttpGetString(URL, error, {}, content);
    return content;
}

bool DownloadImageFile(const QString& URL, const QString& FileName, qint64& FileSize, const RHttpOptions& Options)
{
    FileSize = -1;
    QString error;
    DownloadToFile(URL, FileName, error, Options);
    if (!error.isEmpty()) {
        if (AppData)
            AppData->LogWarn(QStringLiteral("Failed to download: ") + URL);
        return false;
    }
    FileSize = GetFileSizeSafe(FileName);
    bool result = true;
    if (FileSize < 500) {
        if (AppData)
            AppData->LogInfo(QStringLiteral("File rejected because it is too small: ") + URL);
        result = false;
    }
    if (FileSize < 25600) {
        QString text;
        try {
            text = StringFromFile(FileName);
        } catch (const std::exception&) {
            text.clear();
        }
        const auto has = [&](const char* s) { return text.contains(QLatin1String(s), Qt::CaseInsensitive); };
        if ((has("<html") && has("<body")) || has("<!doctype ") || has("<meta name")) {
            if (AppData)
                AppData->LogWarn(QStringLiteral("Received HTML file from server instead of image file: ") + URL);
            result = false;
        }
    }
    // A rejected download is no picture: do not leave it where one is expected.
    if (!result)
        QFile::remove(FileName);
    return result;
}
