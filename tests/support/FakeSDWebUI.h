#pragma once
// A fake SD WebUI / Forge server on a LocalHttpServer (127.0.0.1) for tests
// of its provider. "/sdapi/v1/img2img" strips the CR LF of the base64 lines,
// checks the members and their order, and answers {"images": [canvas]} with
// the mask's white area painted in kFill; a faulty request gets 422 and the
// reason. "/sdapi/v1/sd-models" lists one model; "/sdapi/v1/progress"
// answers Progress. It keeps the last img2img body.
//
//   FakeSDWebUI sd;
//   RAISettings s; s.ServerURL = sd.Server.BaseUrl();

#include "support/FakeStabilityService.h"
#include "support/LocalHttpServer.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <memory>

class FakeSDWebUI {
public:
    static constexpr QRgb kFill = 0xFF20C0E0; // the filled area's colour

    // The members in the order the server expects them.
    static QStringList Members()
    {
        return {"init_images", "mask", "inpainting_fill", "inpaint_full_res", "inpainting_mask_invert",
                "mask_blur", "denoising_strength", "width", "height", "steps", "cfg_scale", "sampler_name",
                "prompt", "negative_prompt", "seed", "resize_mode"};
    }

    static QByteArray Png(const QImage& Img) { return FakeStabilityService::Png(Img); }

    // Base64 of a request: CR LF every 76 characters, nothing else.
    static bool StripLines(const QString& In, QByteArray& Out, QString& Why)
    {
        const QStringList lines = In.split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i < lines.size(); ++i)
            if ((i + 1 < lines.size() && lines[i].size() != 76) || lines[i].size() > 76 || lines[i].isEmpty()) {
                Why = QStringLiteral("line %1 of the base64 has %2 characters").arg(i).arg(lines[i].size());
                return false;
            }
        auto r = QByteArray::fromBase64Encoding(lines.join(QString()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) {
            Why = QStringLiteral("bad base64");
            return false;
        }
        Out = *r;
        return true;
    }

    // Its own server, or one shared with another fake (which must stop
    // before this fake goes: the handlers point here).
    std::unique_ptr<LocalHttpServer> OwnServer;
    LocalHttpServer& Server;
    QMutex Lock;
    QByteArray LastBody;
    QJsonObject LastRequest;
    std::atomic<double> Progress{0.0};

    FakeSDWebUI() : FakeSDWebUI(nullptr) {}
    explicit FakeSDWebUI(LocalHttpServer& Shared) : FakeSDWebUI(&Shared) {}
    explicit FakeSDWebUI(LocalHttpServer* Shared)
        : OwnServer(Shared ? nullptr : std::make_unique<LocalHttpServer>()), Server(Shared ? *Shared : *OwnServer)
    {
        Server.SetHandler(QStringLiteral("/sdapi/v1/img2img"), [this](const LocalHttpServer::Request& r) {
            {
                QMutexLocker l(&Lock);
                LastBody = r.Body;
            }
            LocalHttpServer::Response a;
            QString why;
            const QJsonObject o = QJsonDocument::fromJson(r.Body).object();
            {
                QMutexLocker l(&Lock);
                LastRequest = o;
            }
            qsizetype at = -1;
            for (const QString& m : Members()) {
                const qsizetype next = r.Body.indexOf("\"" + m.toLatin1() + "\":");
                if (next <= at) {
                    why = QStringLiteral("member ") + m + QStringLiteral(" missing or out of order");
                    break;
                }
                at = next;
            }
            QByteArray canvasPng, maskPng;
            if (why.isEmpty() && r.Header("Content-Type") != "application/json")
                why = QStringLiteral("not JSON");
            if (why.isEmpty() && o.size() != Members().size())
                why = QStringLiteral("extra members");
            if (why.isEmpty())
                StripLines(o.value("init_images").toArray().at(0).toString(), canvasPng, why);
            if (why.isEmpty())
                StripLines(o.value("mask").toString(), maskPng, why);
            QImage canvas = QImage::fromData(canvasPng, "PNG").convertToFormat(QImage::Format_RGB32);
            const QImage mask = QImage::fromData(maskPng, "PNG").convertToFormat(QImage::Format_RGB32);
            if (why.isEmpty() && (canvas.isNull() || canvas.size() != mask.size()
                                  || canvas.width() != o.value("width").toInt()
                                  || canvas.height() != o.value("height").toInt()))
                why = QStringLiteral("canvas, mask and size differ");
            if (!why.isEmpty()) {
                a.Status = 422;
                a.Body = why.toUtf8();
                return a;
            }
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (qRed(mask.pixel(x, y)) >= 128)
                        canvas.setPixel(x, y, kFill);
            QJsonObject answer;
            answer.insert("images", QJsonArray{QString::fromLatin1(Png(canvas).toBase64())});
            answer.insert("info", "{}");
            a.Body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
            a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
            return a;
        });
        Server.SetOk(QStringLiteral("/sdapi/v1/sd-models"),
                     "[{\"title\":\"v1-5-pruned.safetensors\",\"model_name\":\"v1-5-pruned\"}]", "application/json");
        Server.SetHandler(QStringLiteral("/sdapi/v1/progress"), [this](const LocalHttpServer::Request&) {
            LocalHttpServer::Response a;
            a.Body = "{\"progress\":" + QByteArray::number(Progress.load()) + ",\"eta_relative\":0.0}";
            return a;
        });
    }
    QByteArray Body()
    {
        QMutexLocker l(&Lock);
        return LastBody;
    }
    QJsonObject Request()
    {
        QMutexLocker l(&Lock);
        return LastRequest;
    }
};
