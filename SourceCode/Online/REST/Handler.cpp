/*
 * A synchronous REST GET layer. TRESTClient holds the settings that every request shares, with its
 * default query parameters behind a mutex. TRESTRequest joins the base URL, the resource, the
 * defaults and its own parameters into an address, runs HttpGet and keeps the status and body
 * text. TRESTHandler::Execute counts itself as executing, optionally logs the masked address,
 * waits in the per-second throttle, calls OnStart, sends, and turns the answer into a TResponse.
 * TResponse then parses the body text as JSON on demand.
 */
#include "REST/Handler.h"

#include "QuillCore/SecretText.h"
#include "QuillCore/ShownUrl.h"
#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "QuillCore/AppData.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace {

// The steady clock keeps throttle timing unaffected by changes to the wall clock.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Percent-encoding produces ASCII only, so Latin-1 decoding keeps the result exact.
QString Enc(const QString& S)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(S));
}

bool IsSecretParam(const QString& Name)
{
    return IsSecretQueryName(Name);
}

} // namespace

/* ------------------------------------------------------------- TRESTClient */

TRESTClient::TRESTClient()
    : Accept(QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,")),
      AcceptCharset(QStringLiteral("UTF-8, *;q=0.8")), UserAgent(QStringLiteral("VeloraWallpaper RESTClient/1.0")),
      MaxBodySize(kMaxRESTBody), ConnectTimeoutMs(30000), ResponseTimeoutMs(30000)
{
}

// A linear scan under the lock; a name already present keeps its place in the order and only gets
// the new value.
void TRESTClient::SetDefaultParameter(const QString& Name, const QString& Value)
{
    QMutexLocker lock(&FLock);
    for (auto& p : FDefaults)
        if (p.first == Name) {
            p.second = Value;
            return;
        }
    FDefaults.append({Name, Value});
}

QString TRESTClient::DefaultParameter(const QString& Name) const
{
    QMutexLocker lock(&FLock);
    for (const auto& p : FDefaults)
        if (p.first == Name)
            return p.second;
    return {};
}

// Returns a copy taken under the lock, so callers iterate without holding it.
QList<QPair<QString, QString>> TRESTClient::DefaultParameters() const
{
    QMutexLocker lock(&FLock);
    return FDefaults;
}

/* ------------------------------------------------------------ TRESTRequest */

TRESTRequest::TRESTRequest(TRESTClient* Client, const QString& Resource) : FClient(Client), FResource(Resource)
{
    // FullURL and Execute dereference FClient with no further check.
    Assert(Client != nullptr, QStringLiteral("TRESTRequest: Client is nil"));
}

void TRESTRequest::AddParameter(const QString& Name, const QString& Value)
{
    // Names are not deduplicated: adding "page" twice sends "page" twice.
    FParams.append({Name, Value});
}

QString TRESTRequest::FullURL(bool Masked) const
{
    // Masked, the base address is shown without its user and secrets.
    QString url = Masked ? ShownUrl(FClient->BaseURL) : FClient->BaseURL;
    if (!FResource.isEmpty()) {
        if (!url.endsWith(QLatin1Char('/')) && !FResource.startsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
        url += FResource;
    }
    // The request's own parameters win over a default of the same name.
    QList<QPair<QString, QString>> all;
    // A default is dropped when any own parameter has the same name. With the default auth=a and
    // the own parameter auth=b, only auth=b is sent. Defaults come first in the query, then the
    // own parameters in the order they were added.
    for (const auto& d : FClient->DefaultParameters()) {
        bool overridden = false;
        for (const auto& p : FParams)
            overridden = overridden || p.first == d.first;
        if (!overridden)
            all.append(d);
    }
    all += FParams;
    QString query;
    for (const auto& p : all) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        // When masked, a secret parameter's name stays visible and only its value becomes "***".
        query += Enc(p.first) + QLatin1Char('=') + (Masked && IsSecretParam(p.first) ? QStringLiteral("***") : Enc(p.second));
    }
    if (!query.isEmpty())
        url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
    return Masked ? MaskUrlPasswords(url) : url;
}

void TRESTRequest::Execute()
{
    // Checking before the request is built lets an already-cancelled caller skip the network
    // entirely.
    if (FClient->Cancelled && FClient->Cancelled())
        throw Exception(QStringLiteral("REST request failed: cancelled"));
    HttpRequest req;
    req.Url = FullURL(false);
    req.Headers = {{QStringLiteral("Accept"), FClient->Accept},
                   {QStringLiteral("Accept-Charset"), FClient->AcceptCharset}};
    req.UserAgent = FClient->UserAgent;
    req.MaxBodySize = FClient->MaxBodySize;
    req.ConnectTimeoutMs = FClient->ConnectTimeoutMs;
    req.ResponseTimeoutMs = FClient->ResponseTimeoutMs;
    req.Cancelled = FClient->Cancelled;
    const HttpResponse r = HttpGet(req);
    if (!r.Error.isEmpty()) {
        // The error text may quote the address: never with its token.
        QString why = r.Error;
        // The error text is searched for the real address, which is replaced with the masked one
        // before the message leaves this method.
        why.replace(req.Url, FullURL(true));
        throw Exception(QStringLiteral("REST request failed: ") + why);
    }
    FResponse.StatusCode = r.StatusCode;
    FResponse.StatusText = r.StatusText;
    FResponse.Content = HttpBodyAsText(r);
    FResponse.FromPublicAddress = r.FromPublicAddress;
}

// The caller owns the returned request. A pair is skipped, not rejected, when its name is empty or
// it has fewer than two entries.
std::unique_ptr<TRESTRequest> TRequestConstruct::Request(TRESTClient* AClient, const QString& Resource,
                                                         const TRESTParams& Params)
{
    auto req = std::make_unique<TRESTRequest>(AClient, Resource);
    for (const TRESTParam& p : Params)
        if (p.size() >= 2 && !p[0].isEmpty())
            req->AddParameter(p[0], p[1]);
    return req;
}

/* --------------------------------------------------------------- TResponse */

std::optional<QJsonDocument> TResponse::GetJSONValue() const
{
    // An empty body gives nothing at once, without calling the parser.
    if (JSON.isEmpty())
        return std::nullopt;
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(JSON.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

bool TResponse::ParseObject(QJsonObject& Obj) const
{
    QString why;
    const QByteArray bytes = JSON.toUtf8();
    // The size is checked on the UTF-8 bytes before parsing, so a body of 9 MiB is refused without
    // being parsed.
    if (bytes.size() > kMaxRESTBody) {
        why = QStringLiteral("the answer is larger than ") + QString::number(kMaxRESTBody) + QStringLiteral(" bytes");
    } else {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError)
            why = err.errorString() + QStringLiteral(" at offset ") + QString::number(err.offset);
        else if (!doc.isObject())
            why = QStringLiteral("the answer is not a JSON object");
        else
            Obj = doc.object();
    }
    if (why.isEmpty())
        return true;
    if (AppData)
        AppData->LogError(QStringLiteral("TResponse.GetValue: ") + why);
    return false;
}

/* ------------------------------------------------------------ TRESTHandler */

TRESTHandler::TRESTHandler() = default;
TRESTHandler::~TRESTHandler() = default;

void TRESTHandler::Log(const QString& Text)
{
    if (OnLog)
        OnLog(Text);
}

TResponse TRESTHandler::Execute(const QString& Request, const TRESTParams& Params)
{
    // Ownership passes to the common path with FreeRequest set, so that path frees the request.
    return Execute(TRequestConstruct::Request(&FClient, Request, Params).release(), true);
}

TResponse TRESTHandler::Execute(const QString& Request, const TRESTParam& Param)
{
    return Execute(Request, TRESTParams{Param});
}

TResponse TRESTHandler::Execute(const QString& Request)
{
    return Execute(Request, TRESTParams{});
}

TResponse TRESTHandler::Execute(TRESTRequest* Request, bool FreeRequest)
{
    // Ownership is taken first, so every exit after this point frees the request when FreeRequest
    // is set, including an exception thrown by Throttle or by Request->Execute.
    std::unique_ptr<TRESTRequest> owned(FreeRequest ? Request : nullptr);
    Assert(Request != nullptr, QStringLiteral("TRESTHandler.Execute: Request is nil"));
    // A scope guard: FExecuting rises for the whole call and falls again even when an exception
    // leaves it, which keeps Executing() accurate.
    struct TCount {
        std::atomic<int>& N;
        explicit TCount(std::atomic<int>& n) : N(n) { ++N; }
        ~TCount() { --N; }
    } executing(FExecuting);

    if (FullLog)
        Log(Request->FullURL(true));
    // Throttling comes before OnStart so that OnStart marks the moment the request is actually
    // sent, not when it entered the queue.
    Throttle();
    if (OnStart)
        OnStart();
    Request->Execute();
    const TRESTResponseData& r = Request->Response();
    if (FullLog)
        Log(r.Content);
    // When OnExecute is set, the 2xx check and the warning log below are skipped entirely.
    if (OnExecute)
        return OnExecute(*Request);

    TResponse res;
    res.StatusCode = r.StatusCode;
    res.JSON = r.Content;
    res.FromPublicAddress = r.FromPublicAddress;
    res.Success = r.StatusCode >= 200 && r.StatusCode <= 299;
    if (!res.Success) {
        const QString line = QStringLiteral("HTTP ") + QString::number(r.StatusCode) + QStringLiteral(" (") +
                             r.StatusText + QStringLiteral(") from ") + Request->FullURL(true);
        Log(line);
        if (AppData)
            AppData->LogWarn(line);
    }
    return res;
}

// The throttle's window: a second, and a margin for the time between a
// request's start here and its arrival there, which varies.
constexpr int64_t kThrottleWindowMs = 1150;

// A sliding window over recent start times. With a limit of 3 and starts at 0, 100 and 200 ms, a
// call at 300 ms finds the deque full and waits. At 1150 ms the start at 0 has aged out, and the
// new start is recorded. The lock is held while waiting, so other callers queue behind this one.
void TRESTHandler::Throttle()
{
    const int limit = RequestLimitPerSecond;
    if (limit <= 0)
        return;
    // A start counts from here: the first one must not wait for the library after it.
    HttpReady();
    QMutexLocker lock(&FThrottleLock);
    bool waited = false;
    for (;;) {
        const int64_t now = NowMs();
        while (!FStarts.empty() && now - FStarts.front() >= kThrottleWindowMs)
            FStarts.pop_front();
        if (int(FStarts.size()) < limit) {
            FStarts.push_back(now);
            break;
        }
        // Counts at most once per request, however many sleeps the wait takes.
        if (!waited) {
            waited = true;
            ++FWaits;
            ++FQueueWaits;
        }
        if (FClient.Cancelled && FClient.Cancelled()) {
            // Undoing the queue count before throwing keeps QueueWaits balanced when a wait is
            // cancelled.
            --FQueueWaits;
            throw Exception(QStringLiteral("REST request failed: cancelled"));
        }
        const int64_t left = FStarts.front() + kThrottleWindowMs - now;
        // Sleeps of 1 to 10 ms keep the cancel check responsive even when the window still has
        // most of a second left.
        QThread::msleep(ulong(std::clamp<int64_t>(left, 1, 10)));
    }
    if (waited)
        --FQueueWaits;
}
