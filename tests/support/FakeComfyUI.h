/*
 * Serves the endpoints a client of an image-generation server uses, each as a handler on a
 * LocalHttpServer that takes Lock before touching the settings or the recorded fields. A test sets
 * the settings fields, points its provider at Server.BaseUrl() and afterwards reads what was
 * recorded. The handlers expect this order: upload both pictures, submit a graph to /prompt, poll
 * the history until it reports an output, then fetch that output from /view. A graph naming a file
 * that was never uploaded is refused. Each accepted /prompt clears the poll record, so EmptyPolls
 * counts from that submission.
 */
#pragma once
// A fake ComfyUI server on a LocalHttpServer (127.0.0.1) for tests of its
// provider. It stores uploads by file name, lists Checkpoints and
// UpscaleModels under "/object_info/...", checks a submitted graph (node
// IDs, class types, links, values; 400 with the reason when wrong), answers
// the history with {} for EmptyPolls polls and then with the output under
// "10" or "13" (as the graph's save node), and serves the uploaded canvas
// on "/view" with the mask's white area painted in kFill. "/queue" runs
// Running jobs. It records what arrives.
//
//   FakeComfyUI comfy;
//   RAISettings s; s.ServerURL = comfy.Server.BaseUrl();

#include "support/FakeStabilityService.h"
#include "support/LocalHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QUrlQuery>
#include <atomic>
#include <memory>

class FakeComfyUI {
public:
    static constexpr QRgb kFill = 0xFFE0A010; // the generated area's colour
    // The only prompt ID /prompt hands out; the history handler is registered under this ID alone.
    static constexpr const char* kPromptID = "4f1c-prompt";

    // Its own server, or one shared with another fake (which must stop
    // before this fake goes: the handlers point here).
    std::unique_ptr<LocalHttpServer> OwnServer;
    // Refers to OwnServer or to the shared server; it is declared after OwnServer, so OwnServer is
    // built first.
    LocalHttpServer& Server;
    // Taken by every handler except /queue, which reads only the atomic Running.
    QMutex Lock;
    // Set before a request:
    QStringList Checkpoints{"v1-5-pruned.safetensors", "sd-v1-5-Inpainting.ckpt"};
    QStringList UpscaleModels{"4x-UltraSharp.pth", "RealESRGAN_x4plus.pth"};
    // The number of history polls after an accepted graph that answer {}; with 1, the second poll
    // gets the output.
    int EmptyPolls = 1;
    QString OutputName = QStringLiteral("velora_outpaint_00001_.png");
    QString OutputSubfolder;
    QString OutputType = QStringLiteral("output");
    // Atomic because /queue reads it without the lock.
    std::atomic<int> Running{0};
    // Recorded:
    QMap<QString, QByteArray> Uploads;   // stored name -> bytes
    QList<QByteArray> UploadOverwrite;   // the "overwrite" field per upload
    QJsonObject Graph;                   // the last submitted graph
    QString GraphError;                  // why it was refused, empty when accepted
    QList<qint64> PollTimes;             // ms since construction
    QUrlQuery ViewQuery;                 // the last /view query, decoded
    QElapsedTimer Clock;

    FakeComfyUI() : FakeComfyUI(nullptr) {}
    explicit FakeComfyUI(LocalHttpServer& Shared) : FakeComfyUI(&Shared) {}
    // A null Shared makes the fake create and own its server.
    explicit FakeComfyUI(LocalHttpServer* Shared)
        : OwnServer(Shared ? nullptr : std::make_unique<LocalHttpServer>()), Server(Shared ? *Shared : *OwnServer)
    {
        Clock.start();
        // Accepts only a body of exactly two parts, a PNG image and then an overwrite field;
        // anything else gets 400 and records nothing. A second upload under the same file name
        // replaces the stored bytes, while UploadOverwrite gains one entry per upload.
        Server.SetHandler(QStringLiteral("/upload/image"), [this](const LocalHttpServer::Request& r) {
            const QList<MultipartPart> parts = ParseMultipart(r);
            LocalHttpServer::Response a;
            if (parts.size() != 2 || parts[0].Name != "image" || parts[0].ContentType != "image/png"
                || parts[1].Name != "overwrite") {
                a.Status = 400;
                return a;
            }
            QMutexLocker l(&Lock);
            Uploads[QString::fromUtf8(parts[0].FileName)] = parts[0].Data;
            UploadOverwrite.append(parts[1].Data);
            // The reply echoes the uploaded name, JSON-quoted, as an input-folder file.
            a.Body = "{\"name\":" + Quote(parts[0].FileName) + ",\"subfolder\":\"\",\"type\":\"input\"}";
            return a;
        });
        Server.SetHandler(QStringLiteral("/object_info/CheckpointLoaderSimple"), [this](const LocalHttpServer::Request&) {
            QMutexLocker l(&Lock);
            return Ok(ObjectInfo("CheckpointLoaderSimple", "ckpt_name", Checkpoints));
        });
        Server.SetHandler(QStringLiteral("/object_info/UpscaleModelLoader"), [this](const LocalHttpServer::Request&) {
            QMutexLocker l(&Lock);
            return Ok(ObjectInfo("UpscaleModelLoader", "model_name", UpscaleModels));
        });
        // The graph is recorded and checked before the content type, so a request that is not JSON
        // still leaves its graph in Graph and reports only "not JSON".
        Server.SetHandler(QStringLiteral("/prompt"), [this](const LocalHttpServer::Request& r) {
            const QJsonObject body = QJsonDocument::fromJson(r.Body).object();
            QMutexLocker l(&Lock);
            Graph = body.value("prompt").toObject();
            GraphError = CheckGraph(Graph);
            if (r.Header("Content-Type") != "application/json")
                GraphError = QStringLiteral("not JSON");
            if (!GraphError.isEmpty()) {
                LocalHttpServer::Response a;
                a.Status = 400;
                a.Body = GraphError.toUtf8();
                return a;
            }
            PollTimes.clear();
            return Ok(QByteArray("{\"prompt_id\":\"") + kPromptID + "\",\"number\":1,\"node_errors\":{}}");
        });
        // Each poll is timed before the count is compared, so PollTimes also records the polls
        // that got {}.
        Server.SetHandler(QStringLiteral("/history/") + QLatin1String(kPromptID), [this](const LocalHttpServer::Request&) {
            QMutexLocker l(&Lock);
            PollTimes.append(Clock.elapsed());
            if (PollTimes.size() <= EmptyPolls)
                return Ok("{}");
            // The output is reported under whichever save node the graph has; CheckGraph lets
            // through only graphs with exactly one.
            const QString save = Graph.contains("13") ? QStringLiteral("13") : QStringLiteral("10");
            QJsonObject image{{"filename", OutputName}, {"subfolder", OutputSubfolder}, {"type", OutputType}};
            QJsonObject outputs{{save, QJsonObject{{"images", QJsonArray{image}}}}};
            QJsonObject entry{{"outputs", outputs}, {"status", QJsonObject{{"completed", true}}}};
            return Ok(QJsonDocument(QJsonObject{{QLatin1String(kPromptID), entry}}).toJson(QJsonDocument::Compact));
        });
        Server.SetHandler(QStringLiteral("/view"), [this](const LocalHttpServer::Request& r) {
            const QByteArray target = r.Target;
            QMutexLocker l(&Lock);
            // Everything after the first '?' is parsed as the query; with no '?', indexOf gives -1
            // and the whole target is parsed.
            ViewQuery = QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
            LocalHttpServer::Response a;
            if (ViewQuery.queryItemValue("filename", QUrl::FullyDecoded) != OutputName
                || ViewQuery.queryItemValue("subfolder", QUrl::FullyDecoded) != OutputSubfolder
                || ViewQuery.queryItemValue("type", QUrl::FullyDecoded) != OutputType) {
                a.Status = 404;
                return a;
            }
            // The result is rebuilt from the uploads named by node 2 (the canvas) and node 3 (the
            // mask), so it depends on what the provider uploaded and referenced.
            QImage canvas = QImage::fromData(Uploads.value(Graph["2"].toObject()["inputs"].toObject()["image"].toString()))
                                .convertToFormat(QImage::Format_RGB32);
            const QImage mask = QImage::fromData(Uploads.value(Graph["3"].toObject()["inputs"].toObject()["image"].toString()));
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (qRed(mask.pixel(x, y)) >= 128)
                        canvas.setPixel(x, y, kFill);
            a.Body = FakeStabilityService::Png(canvas);
            return a;
        });
        // One entry per count in Running, numbered from 0; with Running at 2 the list is
        // [[0,"id",{},{},[]],[1,"id",{},{},[]]].
        Server.SetHandler(QStringLiteral("/queue"), [this](const LocalHttpServer::Request&) {
            QByteArray running = "[";
            for (int i = 0; i < Running.load(); ++i)
                running += QByteArray(i ? "," : "") + "[" + QByteArray::number(i) + ",\"id\",{},{},[]]";
            return Ok("{\"queue_running\":" + running + "],\"queue_pending\":[]}");
        });
    }

    // The graph's nodes, each "id:class_type", in the order written.
    QStringList Nodes()
    {
        QMutexLocker l(&Lock);
        QStringList out;
        // QJsonObject keeps its keys sorted as strings, so "10" comes before "2" here.
        for (auto it = Graph.begin(); it != Graph.end(); ++it)
            out.append(it.key() + ":" + it.value().toObject().value("class_type").toString());
        return out;
    }
    // An empty object when the node or its inputs are missing.
    QJsonObject Inputs(const char* Node)
    {
        QMutexLocker l(&Lock);
        return Graph.value(Node).toObject().value("inputs").toObject();
    }

private:
    // Serialises a one-element JSON array and strips the brackets, so quotes and backslashes in
    // Text come out escaped.
    static QByteArray Quote(const QByteArray& Text)
    {
        return QJsonDocument(QJsonArray{QString::fromUtf8(Text)}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    static LocalHttpServer::Response Ok(const QByteArray& Body)
    {
        LocalHttpServer::Response a;
        a.Body = Body;
        a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return a;
    }
    // The names sit inside an outer array: {Node:{input:{required:{Input:[[names]]}}}}.
    static QByteArray ObjectInfo(const char* Node, const char* Input, const QStringList& Names)
    {
        QJsonObject required{{QLatin1String(Input), QJsonArray{QJsonArray::fromStringList(Names)}}};
        QJsonObject node{{"input", QJsonObject{{"required", required}}}};
        return QJsonDocument(QJsonObject{{QLatin1String(Node), node}}).toJson(QJsonDocument::Compact);
    }
    // Node types as the provider must build them, links to existing outputs,
    // uploaded pictures and installed models.
    QString CheckGraph(const QJsonObject& G) const
    {
        // The only node IDs accepted, each with its required class; any other ID looks up an empty
        // type and fails the check below.
        const QMap<QString, QString> types{{"1", "CheckpointLoaderSimple"}, {"2", "LoadImage"}, {"3", "LoadImage"},
                                           {"4", "ImageToMask"}, {"5", "VAEEncodeForInpaint"}, {"6", "CLIPTextEncode"},
                                           {"7", "CLIPTextEncode"}, {"8", "KSampler"}, {"9", "VAEDecode"},
                                           {"10", "SaveImage"}, {"11", "UpscaleModelLoader"},
                                           {"12", "ImageUpscaleWithModel"}, {"13", "SaveImage"}};
        if (G.isEmpty())
            return QStringLiteral("no graph");
        for (auto it = G.begin(); it != G.end(); ++it) {
            if (types.value(it.key()) != it.value().toObject().value("class_type").toString())
                return QStringLiteral("node ") + it.key() + QStringLiteral(" has a wrong type");
            const QJsonObject in = it.value().toObject().value("inputs").toObject();
            // Any array input is taken as a link and must be [node ID string, output index number]
            // naming a node in the graph; the index is not compared with that node's outputs.
            for (auto i = in.begin(); i != in.end(); ++i)
                if (i.value().isArray()) {
                    const QJsonArray link = i.value().toArray();
                    if (link.size() != 2 || !link[0].isString() || !link[1].isDouble() || !G.contains(link[0].toString()))
                        return QStringLiteral("node ") + it.key() + QStringLiteral(" links to nothing");
                }
        }
        // Nodes 2 and 3 must each name a file already stored by /upload/image, so the uploads must
        // come before the submission.
        for (const char* img : {"2", "3"})
            if (!Uploads.contains(G[img].toObject()["inputs"].toObject()["image"].toString()))
                return QStringLiteral("image of node %1 was not uploaded").arg(img);
        if (!Checkpoints.contains(G["1"].toObject()["inputs"].toObject()["ckpt_name"].toString()))
            return QStringLiteral("unknown checkpoint");
        // Node 11 may be left out, but when present its model must be one of UpscaleModels.
        if (G.contains("11") && !UpscaleModels.contains(G["11"].toObject()["inputs"].toObject()["model_name"].toString()))
            return QStringLiteral("unknown upscale model");
        // Refuses a graph with both save nodes or with neither.
        if (G.contains("10") == G.contains("13"))
            return QStringLiteral("one save node expected");
        return {};
    }
};
