#pragma once
// One HTTP(S) GET with the crawler's own request headers, on the caller's
// thread (blocks until the answer is complete). Any thread may call it.
//
// Only a 2xx answer counts; redirects are followed (a loop fails); https
// goes over TLS; the connection goes to the host as written; an answer
// larger than MaxSize fails without being kept.

#include <QByteArray>
#include <QString>
#include <functional>

namespace Brix {

// Which program's header lines are sent.
enum class THeaderSet { Sitesweep, Feedpull };

struct RFetchOptions {
    THeaderSet Headers = THeaderSet::Sitesweep;
    qint64 MaxSize = qint64(64) * 1024 * 1024;   // kept in memory at most this; a BodySink may take more
    int TimeoutMs = 30000;          // connect, and longest wait for the next bytes
    int DeadlineMs = 0;             // > 0: the whole request ends by then; else the suite's deadline
    qint64 LowSpeedBytes = 0;       // > 0: fewer body bytes than this in LowSpeedMs end a 2xx answer
    int LowSpeedMs = 0;
    int MaxRedirects = 10;
    std::function<bool()> Cancelled;
    // Set: the decoded body is handed here in pieces (Data stays empty); false aborts.
    std::function<bool(const char* Data, qint64 Size)> BodySink;
    // The address was taken from an answer of a public address: a local one is refused.
    bool FromPublicAnswer = false;
};

struct RFetchResult {
    bool Ok = false;
    QByteArray Data;
    QString FinalUrl;               // after redirects
    int Status = 0;
    QString Error;                  // why it failed
    QString Charset;                // the charset of the answer's Content-Type, or empty
    bool FromPublicAddress = false; // answered by a public address: the addresses it names are FromPublicAnswer
};

// The header lines of a set, "Name: value" each, Referer first when given.
QStringList RequestHeaderLines(THeaderSet Set, const QString& Referer);

// Referer names the page the address was found on; each request sends of it
// what HttpReferer (Platform/Http.h) gives for its address.
RFetchResult HttpFetch(const QString& URL, const QString& Referer, const RFetchOptions& Options = RFetchOptions());

// Data empty on failure. Secure is taken from the scheme; a non-empty
// PostData is refused (False).
bool HttpRequest(const QString& URL, const QString& Referer, QByteArray& Data, bool Secure = false,
                 const QString& PostData = QString(), const RFetchOptions& Options = RFetchOptions());
// The text of a page: by its byte order mark, else by Charset (the
// Content-Type's), else by the charset its first 1024 bytes name in a meta
// tag ("<meta charset=...>", "<meta http-equiv=Content-Type
// content='text/html; charset=...'>"); a page that names none, or one this
// system does not know, is UTF-8 when its bytes are valid UTF-8, else read
// with the 1252 table (as are pages labelled Latin-1 or ASCII).
QString PageText(const QByteArray& Data, const QString& Charset = QString());

// The answer decoded with the 1252 table; empty on failure.
QString HttpGetString(const QString& URL, const QString& Referer, const RFetchOptions& Options = RFetchOptions());

}  // namespace Brix
