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
    // Largest body streamed to a file (DownloadToFile, DownloadImageFile).
    qint64 MaxFileSize;
    // Polled during the transfer; true aborts it (an error).
    std::function<bool()> Cancelled;
    // The address was named by an answer of a public address: a local one is refused.
    bool FromPublicAnswer;

    RHttpOptions() { Reset(); }
    void Reset();
};

// Extra request headers: name, value.
using THttpHeaders = QList<QPair<QString, QString>>;

// Largest answer kept in memory (DownloadToStream, HttpGetString); files
// stream to disk under MaxPictureDownloadSize instead.
constexpr qint64 MaxDownloadSize = Q_INT64_C(64) * 1024 * 1024;

// Largest picture streamed to a file (an online item, a dropped link, the
// URL checker): a picture of about 16K x 16K pixels; memory stays small.
constexpr qint64 MaxPictureDownloadSize = Q_INT64_C(160) * 1024 * 1024;
// How many first bytes PictureExtOfHead needs to tell.
constexpr int PictureHeadSize = 12;

// The extension (".jpg", ".png", ".gif", ".bmp", ".webp", ".tif", ".jp2") of
// the picture kind whose signature Head (a file's first bytes) starts with;
// empty when it starts like none of them.
QString PictureExtOfHead(const QByteArray& Head);

// A GET whose body goes to Sink in pieces, at most MaxSize bytes; Sink's
// false ends the transfer (ErrorMsg then says why, unless Sink ended it on
// purpose and StoppedOnPurpose returns true: that counts as success).
// True on status 200; else ErrorMsg as in DownloadToStream.
// FromPublicAddress, when given: the answer came from a public address.
bool DownloadToSink(const QString& URL, QString& ErrorMsg, const std::function<bool(const char*, qint64)>& Sink,
                    qint64 MaxSize, const RHttpOptions& Options = RHttpOptions(), const THttpHeaders& Headers = {},
                    const std::function<bool()>& StoppedOnPurpose = {}, bool* FromPublicAddress = nullptr);

// Status 200: the body (possibly empty) and an empty ErrorMsg. Otherwise
// nothing, and ErrorMsg = "HTTP error <code>: <text>" or "Download error: <why>".
std::optional<QByteArray> DownloadToStream(const QString& URL, QString& ErrorMsg,
                                           const THttpHeaders& Headers = {},
                                           const RHttpOptions& Options = RHttpOptions());

// Saves the body to FileName (replacing it; its folder is created),
// streamed through a temporary file beside it, at most
// Options.MaxFileSize bytes. An empty body writes nothing:
// "HTTP 200 OK, but content is empty!".
void DownloadToFile(const QString& URL, const QString& FileName, QString& ErrorMsg,
                    const RHttpOptions& Options = RHttpOptions(), const THttpHeaders& Headers = {});

// The body decoded by the answer's charset (UTF-8 without one). True on status 200.
// FromPublicAddress, when given: the answer came from a public address (the
// addresses it names are then fetched with FromPublicAnswer).
bool HttpGetString(const QString& URL, QString& ErrorMsg, const THttpHeaders& Headers, QString& Content,
                   const RHttpOptions& Options = RHttpOptions(), bool* FromPublicAddress = nullptr);

// HttpGetString with the defaults; empty on failure.
QString DownloadToString(const QString& URL);

// Downloads a picture to FileName and checks it is one: the body streams
// into a temporary file beside FileName, at most Options.MaxFileSize
// bytes; an answer whose first bytes are no picture signature is not
// written at all (at most 25600 of its bytes are read, to say what it
// was); a file below 500 bytes or a small HTML page is rejected; the
// rest must pass the picture check (TPictureFile: a header size and a
// decode) before it replaces FileName. Every refusal is logged with its
// reason and leaves nothing at FileName. FileSize: the downloaded size,
// -1 when nothing arrived.
bool DownloadImageFile(const QString& URL, const QString& FileName, qint64& FileSize,
                       const RHttpOptions& Options = RHttpOptions(), const THttpHeaders& Headers = {});
