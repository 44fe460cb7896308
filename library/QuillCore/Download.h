#pragma once
// Downloads over HTTP(S): one GET per call on a client of its own, so any
// thread may call them. Failures come back as text, never as exceptions.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

struct RHttpOptions {
    QString UserAgent;
    bool HandleRedirects;
    int MaxRedirects;
    bool AllowCookies;
    int ResponseTimeout;     // ms
    int ConnectionTimeout;   // ms
    // Polled during the transfer; true aborts it (an error).
    std::function<bool()> Cancelled;

    RHttpOptions() { Reset(); }
    void Reset();
};

// Extra request headers: name, value.
using THttpHeaders = QList<QPair<QString, QString>>;

// Largest answer kept in memory (and so the largest file downloaded).
constexpr qint64 MaxDownloadSize = Q_INT64_C(512) * 1024 * 1024;

// Status 200: the body (possibly empty) and an empty ErrorMsg. Otherwise
// nothing, and ErrorMsg = "HTTP error <code>: <text>" or "Download error: <why>".
std::optional<QByteArray> DownloadToStream(const QString& URL, QString& ErrorMsg,
                                           const THttpHeaders& Headers = {},
                                           const RHttpOptions& Options = RHttpOptions());

// Saves the body to FileName (replacing it; its folder is created). An
// empty body writes nothing: "HTTP 200 OK, but content is empty!".
void DownloadToFile(const QString& URL, const QString& FileName, QString& ErrorMsg,
                    const RHttpOptions& Options = RHttpOptions(), const THttpHeaders& Headers = {});

// The body decoded by the answer's charset (UTF-8 without one). True on status 200.
bool HttpGetString(const QString& URL, QString& ErrorMsg, const THttpHeaders& Headers, QString& Content,
                   const RHttpOptions& Options = RHttpOptions());

// HttpGetString with the defaults; empty on failure.
QString DownloadToString(const QString& URL);

// Downloads a picture to FileName and checks it is one: a file below 500
// bytes or a small HTML page is rejected (logged, False) and deleted.
// FileSize: the downloaded size, -1 when nothing arrived.
bool DownloadImageFile(const QString& URL, const QString& FileName, qint64& FileSize,
                       const RHttpOptions& Options = RHttpOptions());
