#pragma once
// A fake of the DeepL translation service for tests of the translation
// client and the translation editor: "/v2/translate" on a LocalHttpServer on
// 127.0.0.1. It checks the "Authorization" header against Key (401
// otherwise), reads the JSON body and answers by Mode: every text translated
// as "<target_lang>:" + text, or one of the failure answers. It keeps every
// request's texts.
//
//   FakeDeepL svc;
//   svc.Key = "dl-key-77";
//   translator.FreeURL = svc.Url();
//   svc.Mode = FakeDeepL::Quota;    // answers 456 from now on

#include "support/LocalHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <atomic>

class FakeDeepL {
public:
    enum TMode {
        Translate,     // 200 with one translation per text
        Forbidden,     // 403
        TooMany,       // 429
        Quota,         // 456
        ServerError,   // 500 "boom " + the Authorization header (a server that echoes it)
        EmptyBody,     // 200 without a body
        Html,          // 200 with an HTML page
        OneShort,      // 200 with one translation less than asked
        NoList,        // 200 {"message":"x"}
        WrongTypes,    // 200 {"translations":[1,{"text":7},{"text":"ok"}]}
        Huge,          // 200 with a body above the client's cap
    };

    FakeDeepL()
    {
        Server.SetHandler(QStringLiteral("/v2/translate"), [this](const LocalHttpServer::Request& r) { return Answer(r); });
    }

    QString Url() const { return Server.Url(QStringLiteral("/v2/translate")); }

    // The texts of each request, in arrival order.
    QList<QStringList> Batches() const
    {
        QMutexLocker lock(&FMutex);
        return FBatches;
    }
    // Raw bodies of the requests.
    QList<QByteArray> Bodies() const
    {
        QMutexLocker lock(&FMutex);
        return FBodies;
    }

    QByteArray Key = "dl-key-77";
    std::atomic<TMode> Mode{Translate};

private:
    LocalHttpServer::Response Answer(const LocalHttpServer::Request& r)
    {
        LocalHttpServer::Response a;
        a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const QJsonObject req = QJsonDocument::fromJson(r.Body).object();
        QStringList texts;
        for (const QJsonValue& v : req.value(QStringLiteral("text")).toArray()) texts.append(v.toString());
        {
            QMutexLocker lock(&FMutex);
            FBatches.append(texts);
            FBodies.append(r.Body);
        }
        if (r.Header("Authorization") != "DeepL-Auth-Key " + Key || r.Header("Content-Type") != "application/json") {
            a.Status = 401;
            return a;
        }
        switch (Mode.load()) {
        case Forbidden: a.Status = 403; return a;
        case TooMany: a.Status = 429; return a;
        case Quota: a.Status = 456; return a;
        case ServerError: a.Status = 500; a.Body = "boom " + r.Header("Authorization"); return a;
        case EmptyBody: return a;
        case Html: a.Headers = {qMakePair(QByteArray("Content-Type"), QByteArray("text/html"))}; a.Body = "<html><body>Maintenance</body></html>"; return a;
        case NoList: a.Body = R"({"message":"x"})"; return a;
        case WrongTypes: a.Body = R"({"translations":[1,{"text":7},{"text":"ok"}]})"; return a;
        case Huge: a.Body = R"({"translations":[{"text":")"; a.FillBytes = 9 * 1024 * 1024; return a;
        case Translate:
        case OneShort: break;
        }
        const QString lang = req.value(QStringLiteral("target_lang")).toString();
        QJsonArray out;
        for (int i = 0; i < texts.size() - (Mode == OneShort ? 1 : 0); ++i)
            out.append(QJsonObject{{QStringLiteral("detected_source_language"), QStringLiteral("EN")},
                                   {QStringLiteral("text"), lang + QLatin1Char(':') + texts[i]}});
        a.Body = QJsonDocument(QJsonObject{{QStringLiteral("translations"), out}}).toJson(QJsonDocument::Compact);
        return a;
    }

    mutable QMutex FMutex;
    QList<QStringList> FBatches;
    QList<QByteArray> FBodies;

public:
    // Last, so that it stops before the state its handler uses goes.
    LocalHttpServer Server;
};
