#pragma once
// A small REST layer for the online catalogue client: a client that carries
// the base URL, the Accept headers and the default query parameters; a GET
// request built from a resource path and name/value pairs; a handler that
// throttles requests to a number per second, optionally logs the address
// (with the "auth" value masked) and the answer, and hands back a plain
// response with the body text.
//
// Requests run synchronously on the caller's thread through the platform
// HTTP service (TLS verified, answers capped at Client().MaxBodySize).
// Transport failures raise Exception; an HTTP answer never raises: only a
// 2xx answer counts as Success. The throttle and the counters are safe for
// several callers; the client's settings are set before requests start.

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QJsonDocument;

using TRESTParam = QStringList;            // [name, value]; other sizes are skipped
using TRESTParams = QList<TRESTParam>;

// The base URL and what every request carries.
class TRESTClient {
public:
    TRESTClient();

    QString BaseURL;
    QString Accept;
    QString AcceptCharset;
    QString UserAgent;
    qint64 MaxBodySize;              // larger answers fail as transport errors
    int ConnectTimeoutMs;
    int ResponseTimeoutMs;
    // HTTP error answers are returned, never raised (the only behaviour here).
    bool RaiseExceptionOn500 = false;
    // Polled during a request and the throttle's wait; true aborts (raises).
    std::function<bool()> Cancelled;

    // Query parameters sent with every request; setting a name again
    // replaces its value. Safe from any thread.
    void SetDefaultParameter(const QString& Name, const QString& Value);
    QString DefaultParameter(const QString& Name) const;
    QList<QPair<QString, QString>> DefaultParameters() const;

private:
    mutable QMutex FLock;
    QList<QPair<QString, QString>> FDefaults;
};

struct TRESTResponseData {
    int StatusCode = 0;
    QString StatusText;
    QString Content;   // the body decoded by its charset
    bool FromPublicAddress = false;   // the answer came from a public address
};

// One GET: the client's base URL + "/" + Resource, with the client's
// default parameters and then its own as the query.
class TRESTRequest {
public:
    TRESTRequest(TRESTClient* Client, const QString& Resource);

    void AddParameter(const QString& Name, const QString& Value);
    const QList<QPair<QString, QString>>& Parameters() const { return FParams; }

    // The address with its query. Masked: every "auth" value is "***".
    QString FullURL(bool Masked = false) const;
    // Runs the GET; raises Exception on a transport failure or a cancel.
    void Execute();
    const TRESTResponseData& Response() const { return FResponse; }
    TRESTClient* Client() const { return FClient; }

private:
    TRESTClient* FClient;
    QString FResource;
    QList<QPair<QString, QString>> FParams;
    TRESTResponseData FResponse;
};

class TRequestConstruct {
public:
    // A new request on AClient; pairs with fewer than two elements or an
    // empty name are not sent.
    static std::unique_ptr<TRESTRequest> Request(TRESTClient* AClient, const QString& Resource,
                                                 const TRESTParams& Params);
};

struct TResponse {
    bool Success = false;   // a 2xx answer arrived
    int StatusCode = 0;
    QString JSON;           // the body
    bool FromPublicAddress = false; // the answer came from a public address: the addresses it names are judged

    // The parsed body; nothing for an empty body or one that is not JSON.
    std::optional<QJsonDocument> GetJSONValue() const;

    // False at once without Success. An empty body: Value = nil, True.
    // Otherwise the body must be a JSON object; T::FromJSON makes the
    // record. A failure logs "TResponse.GetValue: " + the reason (error
    // level) and gives False.
    template <class T>
    bool GetValue(std::unique_ptr<T>& Value) const
    {
        if (!Success)
            return false;
        Value.reset();
        if (JSON.isEmpty())
            return true;
        QJsonObject obj;
        if (!ParseObject(obj))
            return false;
        Value = T::FromJSON(obj);
        return true;
    }

private:
    // The body as an object; False after the log line.
    bool ParseObject(QJsonObject& Obj) const;
};

// Bodies larger than this are not parsed (the client's default cap too).
constexpr qint64 kMaxRESTBody = 8 * 1024 * 1024;

class TRESTHandler {
public:
    TRESTHandler();
    ~TRESTHandler();
    TRESTHandler(const TRESTHandler&) = delete;
    TRESTHandler& operator=(const TRESTHandler&) = delete;

    TRESTClient& Client() { return FClient; }
    bool Executing() const { return FExecuting.load() > 0; }
    int QueueWaits() const { return FQueueWaits.load(); }
    // Requests that had to wait in the throttle so far.
    int Waits() const { return FWaits.load(); }

    bool FullLog = false;
    // At most this many requests arrive in any second (the window keeps a
    // margin); 0 or less: no limit.
    int RequestLimitPerSecond = 3;
    std::function<void(const QString& Value)> OnLog;
    // Replaces the default response handling when set.
    std::function<TResponse(TRESTRequest& Request)> OnExecute;
    // Called on the caller's thread as a request leaves the throttle, right
    // before it is sent: when it starts.
    std::function<void()> OnStart;

    TResponse Execute(const QString& Request, const TRESTParams& Params);
    TResponse Execute(const QString& Request, const TRESTParam& Param);
    TResponse Execute(const QString& Request);
    // The common path; Request is freed at the end when FreeRequest.
    TResponse Execute(TRESTRequest* Request, bool FreeRequest);

    void Log(const QString& Text);

private:
    void Throttle();

    TRESTClient FClient;
    std::atomic<int> FExecuting{0};
    std::atomic<int> FQueueWaits{0};
    std::atomic<int> FWaits{0};
    QMutex FThrottleLock;
    std::deque<int64_t> FStarts;   // monotonic ms of the recent request starts
};
