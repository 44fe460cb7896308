/*
 * Tests the ComfyUI outpaint provider end to end against a fake ComfyUI server running on a local
 * HTTP server. A run uploads the padded canvas and the mask, resolves a checkpoint and possibly an
 * upscale model from /object_info, posts a node graph to /prompt, polls /history/<id> until
 * outputs appear, then downloads the result via /view. The tests read what the fake recorded
 * (uploads, graph nodes, poll times, request targets) under its Lock, and they override single
 * paths with Server.Set to provoke each failure text. The helpers in the anonymous namespace build
 * settings, start or await a run, and pull JSON pieces out of the recorded graph.
 */
#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "VmAIProviderComfyUI.h"
#include "support/AIProviderFixture.h"
#include "support/AllocWatch.h"
#include "support/FakeComfyUI.h"
#include "support/LocalHttpServer.h"
#include "support/TestAppData.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>

namespace {

// Builds provider settings of type ptComfyUI pointing at Url; an empty or unreachable Url is used
// as-is by the connection tests.
RAISettings At(const QString& Url)
{
    return AIServerAt(ptComfyUI, Url);
}

// A 240 x 120 canvas with the picture in the middle half.
std::shared_ptr<AIOutcome> Start(TVmAIProviderComfyUI& P, int Quality = 75)
{
    // Built once, on first use, and shared by every run in this file; the picture occupies x
    // 60..179 over the full 120 rows.
    static const AICanvas c = MakeAICanvas(240, 120, QRect(60, 0, 120, 120));
    // The non-ASCII positive prompt lets tests check how the JSON body escapes it, and "blurry" is
    // the negative prompt.
    return StartAIOutpaint(P, *c.Padded, *c.Mask, QStringLiteral("Küste"), QStringLiteral("blurry"), Quality);
}

std::shared_ptr<AIOutcome> Submit(TVmAIProviderComfyUI& P, int Quality = 75)
{
    auto o = Start(P, Quality);
    // Waits at most kEventLimitMs and does not assert; callers check Bmp and Error, so a hang
    // shows up as a failed expectation there.
    WaitUntil([&] { return o->Done; }, kEventLimitMs);
    return o;
}

// Polls without the 1.5 s pause.
TLocalAIEndpoint Quick()
{
    // The short interval keeps polling tests fast; only PollPause and CancelIsPrompt use the
    // default or their own interval.
    TLocalAIEndpoint ep;
    ep.PollIntervalMs = 10;
    return ep;
}

QByteArray PromptBody(const LocalHttpServer& S)
{
    // Keeps the body of the last /prompt request, or empty if none was made.
    QByteArray body;
    for (const LocalHttpServer::Request& r : S.Requests())
        if (r.Path == "/prompt")
            body = r.Body;
    return body;
}

QString Link(const QJsonValue& V)
{
    // A graph link is a two-element array [node id, output index]; ["9",0] becomes "9,0", and any
    // other shape becomes "?" so a malformed link fails the comparison visibly.
    const QJsonArray a = V.toArray();
    return a.size() == 2 ? a[0].toString() + "," + QString::number(a[1].toInt()) : QStringLiteral("?");
}

} // namespace

// The whole request without upscaling: uploads, automatic checkpoint, the
// graph of nodes 1-10, the history's outputs under "10", the result.
TEST(ComfyUI, RequestWithoutUpscaling)
{
    FakeComfyUI comfy;
    TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()), Quick());
    const auto o = Submit(p, 75);
    ASSERT_TRUE(o->Bmp) << o->Error.toStdString() << " / " << comfy.GraphError.toStdString();
    // Nodes are listed as "id:class" in string order, which is why "10" sorts between "1" and "2".
    EXPECT_EQ(comfy.Nodes(), (QStringList{"1:CheckpointLoaderSimple", "10:SaveImage", "2:LoadImage", "3:LoadImage",
                                          "4:ImageToMask", "5:VAEEncodeForInpaint", "6:CLIPTextEncode",
                                          "7:CLIPTextEncode", "8:KSampler", "9:VAEDecode"}));
    EXPECT_EQ(Link(comfy.Inputs("10")["images"]), "9,0");
    EXPECT_EQ(comfy.Inputs("10")["filename_prefix"].toString(), "velora_outpaint");
    EXPECT_EQ(comfy.Inputs("8")["steps"].toInt(), 39);
    // Defaults to -1 if the seed is missing or not an integer, which the range check below then
    // rejects.
    const qint64 seed = comfy.Inputs("8")["seed"].toInteger(-1);
    EXPECT_TRUE(seed >= 0 && seed <= 2147483646) << seed;
    // The fake lists more than one checkpoint, and the one with "Inpainting" in its name must be
    // picked automatically.
    EXPECT_EQ(comfy.Inputs("1")["ckpt_name"].toString(), "sd-v1-5-Inpainting.ckpt") << "inpainting model preferred";
    EXPECT_EQ(comfy.Inputs("6")["text"].toString(), QStringLiteral("Küste"));
    EXPECT_EQ(comfy.Inputs("7")["text"].toString(), "blurry");
    EXPECT_EQ(comfy.Inputs("4")["channel"].toString(), "red");
    EXPECT_EQ(comfy.Inputs("5")["grow_mask_by"].toInt(), 6);
    // The exact text of the sampler and the graph's outer form, in ASCII.
    const QByteArray body = PromptBody(comfy.Server);
    // Checked on the raw bytes so that the serialised form, not just the parsed graph, is pinned,
    // including "7.0" and "1.0" written with a decimal point.
    EXPECT_TRUE(body.startsWith("{\"prompt\":{\"1\":{\"class_type\":\"CheckpointLoaderSimple\",\"inputs\":{\"ckpt_name\":"));
    EXPECT_TRUE(body.contains(",\"steps\":39,\"cfg\":7.0,\"sampler_name\":\"dpmpp_2m\",\"scheduler\":\"karras\","
                              "\"denoise\":1.0}}")) << body.toStdString();
    EXPECT_TRUE(body.contains("\"latent_image\":[\"5\",0]"));
    EXPECT_TRUE(body.contains("K\\u00fcste") || body.contains("K\\u00FCste"));
    // Both uploads under their stamped names, overwrite asked.
    {
        // The fake's server thread fills Uploads, so it is read under the same lock.
        QMutexLocker l(&comfy.Lock);
        const QStringList names = comfy.Uploads.keys();
        ASSERT_EQ(names.size(), 2);
        // The 17 digits are a stamp that makes each upload name unique for the run.
        EXPECT_TRUE(QRegularExpression("^velora_mask_\\d{17}\\.png$").match(names[0]).hasMatch()) << names[0].toStdString();
        EXPECT_TRUE(QRegularExpression("^velora_padded_\\d{17}\\.png$").match(names[1]).hasMatch()) << names[1].toStdString();
        EXPECT_EQ(comfy.UploadOverwrite, (QList<QByteArray>{"true", "true"}));
    }
    EXPECT_EQ(o->Bmp->Width(), 240);
    EXPECT_EQ(o->Bmp->Height(), 120);
    EXPECT_EQ(o->Bmp->PixelFormat(), pf24bit);
    // The test expects the fake's fill at (5,60), left of the picture box, and the original
    // picture colour at (120,60), inside it.
    EXPECT_EQ(o->Bmp->Image().pixel(5, 60) & 0xFFFFFF, FakeComfyUI::kFill & 0xFFFFFF);
    EXPECT_EQ(o->Bmp->Image().pixel(120, 60) & 0xFFFFFF, kAIPicture & 0xFFFFFF);
}

// Upscaling: with a model found, nodes 11-13 and the output under "13";
// without upscale models on the server, the log line and no such nodes; a
// chosen checkpoint and model are used as they are.
TEST(ComfyUI, UpscalingAndModelChoice)
{
    // Prepares the application data whose log TestLogText reads.
    TestAppData();
    struct Case {
        const char* what;
        QString checkpoint, upscaleName;
        QStringList serverUpscalers;
        QStringList nodes;      // beyond 1-9
        QString ckpt, upscaler; // used
        bool fallbackLine;
    } cases[] = {
        {"automatic upscale model: the ESRGAN one", {}, {}, {"4x-UltraSharp.pth", "RealESRGAN_x4plus.pth"},
         {"11:UpscaleModelLoader", "12:ImageUpscaleWithModel", "13:SaveImage"}, "sd-v1-5-Inpainting.ckpt",
         "RealESRGAN_x4plus.pth", false},
        {"no upscale models: falls back", {}, {}, {}, {"10:SaveImage"}, "sd-v1-5-Inpainting.ckpt", {}, true},
        {"chosen models", "v1-5-pruned.safetensors", "4x-UltraSharp.pth", {"4x-UltraSharp.pth"},
         {"11:UpscaleModelLoader", "12:ImageUpscaleWithModel", "13:SaveImage"}, "v1-5-pruned.safetensors",
         "4x-UltraSharp.pth", false},
    };
    for (const Case& c : cases) {
        FakeComfyUI comfy;
        comfy.UpscaleModels = c.serverUpscalers;
        TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()), Quick());
        p.SetModelChoices(c.checkpoint, true, c.upscaleName);
        // Counts the fallback line before and after the run, so lines logged by earlier cases or
        // tests do not disturb the check.
        const int linesBefore = TestLogText().count(QStringLiteral(
            "AI upscale model: No upscale models installed in ComfyUI - falling back to no upscaling"));
        const auto o = Submit(p);
        ASSERT_TRUE(o->Bmp) << c.what << ": " << o->Error.toStdString() << " / " << comfy.GraphError.toStdString();
        QStringList nodes = comfy.Nodes();
        // Drops nodes 1 to 9, keyed on the id before ':', leaving only the upscaling or save nodes
        // that vary between cases.
        nodes.removeIf([](const QString& n) { return QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}.contains(n.section(':', 0, 0)); });
        EXPECT_EQ(nodes, c.nodes) << c.what;
        EXPECT_EQ(comfy.Inputs("1")["ckpt_name"].toString(), c.ckpt) << c.what;
        if (!c.upscaler.isEmpty()) {
            EXPECT_EQ(comfy.Inputs("11")["model_name"].toString(), c.upscaler) << c.what;
            // Upscaling chains model 11 and decoded image 9 into node 12, and then 12 into the
            // save node 13.
            EXPECT_EQ(Link(comfy.Inputs("12")["upscale_model"]) + ";" + Link(comfy.Inputs("12")["image"]) + ";"
                          + Link(comfy.Inputs("13")["images"]),
                      "11,0;9,0;12,0")
                << c.what;
        }
        const int linesAfter = TestLogText().count(QStringLiteral(
            "AI upscale model: No upscale models installed in ComfyUI - falling back to no upscaling"));
        EXPECT_EQ(linesAfter - linesBefore, c.fallbackLine ? 1 : 0)
            << c.what;
    }
}

// A history {} while the prompt runs: the next poll 1.5 s later.
TEST(ComfyUI, PollPause)
{
    // Uses the default endpoint, not Quick, so the real pause applies after one empty history
    // answer.
    FakeComfyUI comfy;
    comfy.EmptyPolls = 1;
    TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()));
    const auto o = Submit(p);
    ASSERT_TRUE(o->Bmp) << o->Error.toStdString();
    QMutexLocker l(&comfy.Lock);
    ASSERT_EQ(comfy.PollTimes.size(), 2);
    // The bound is 1400 ms rather than 1500 ms to leave slack for timer granularity.
    EXPECT_GE(comfy.PollTimes[1] - comfy.PollTimes[0], 1400);
}

// Nothing after 300 s of the provider's clock: the time-out text.
TEST(ComfyUI, GenerationTimeOut)
{
    FakeComfyUI comfy;
    // Too many empty polls for the run ever to finish, so only the clock can end it.
    comfy.EmptyPolls = 1000000;
    TLocalAIEndpoint ep = Quick();
    auto now = std::make_shared<std::atomic<qint64>>(0);
    // Each reading of the clock advances it by 50 s; the test expects six polls before the 300 s
    // limit produces the time-out text.
    ep.Clock = [now] { return now->fetch_add(50000); }; // 50 s per look
    TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()), ep);
    const auto o = Submit(p);
    EXPECT_EQ(o->Error, QStringLiteral("Generation timed out after 300s"));
    QMutexLocker l(&comfy.Lock);
    EXPECT_EQ(comfy.PollTimes.size(), 6) << "polls at 50..300 s";
}

// The history's names travel back URL-encoded, intact, to the same server.
TEST(ComfyUI, ViewNamesAreEncoded)
{
    // Names carry blanks, path pieces, ampersands, '#', '+' and non-ASCII text; the provider must
    // pass them back encoded so the view request keeps exactly its three parameters.
    struct Case {
        const char* what;
        QString name, subfolder, type;
    } cases[] = {
        {"blanks", QStringLiteral("my result 01.png"), QString(), QStringLiteral("output")},
        {"a path and an ampersand", QStringLiteral("../../x&type=input.png"), QStringLiteral("../etc/"),
         QStringLiteral("temp&x=1")},
        {"non-ASCII and a plus", QStringLiteral("Bild+1 ä#.png"), QStringLiteral("sub dir"), QStringLiteral("output")},
    };
    for (const Case& c : cases) {
        FakeComfyUI comfy;
        comfy.OutputName = c.name;
        comfy.OutputSubfolder = c.subfolder;
        comfy.OutputType = c.type;
        TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()), Quick());
        const auto o = Submit(p);
        EXPECT_TRUE(o->Bmp) << c.what << ": " << o->Error.toStdString();
        const QByteArray target = comfy.Server.Requests().last().Target;
        // Exactly two '&' means only the separators between filename, subfolder and type are left
        // unencoded.
        EXPECT_TRUE(target.startsWith("/view?filename=") && !target.contains(' ') && target.count('&') == 2)
            << c.what << ": " << target.toStdString();
    }
    // A blank becomes %20, and an empty subfolder still appears as "subfolder=".
    EXPECT_EQ(TVmAIProviderComfyUI::ViewPath("a b.png", "", "output"), "/view?filename=a%20b.png&subfolder=&type=output");
}

// The server address's query ("?api_key=K") goes with every request of a
// whole run, joined with a request's own (the view's): one "?".
TEST(ComfyUI, TheAddresssQueryJoinsEachRequestsOwn)
{
    FakeComfyUI comfy;
    // The base address ends in "/?api_key=KCU1"; every request must still start with a single '/'
    // and carry the key.
    TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl() + QStringLiteral("/?api_key=KCU1")), Quick());
    const auto o = Submit(p);
    ASSERT_TRUE(o->Bmp) << o->Error.toStdString();
    bool viewed = false;
    for (const LocalHttpServer::Request& r : comfy.Server.Requests()) {
        const std::string target = r.Target.toStdString();
        EXPECT_TRUE(r.Target.startsWith("/") && !r.Target.startsWith("//") && r.Target.count('?') == 1
                    && r.Target.endsWith("api_key=KCU1"))
            << target;
        // The view's own parameters come first, and the key is appended with '&', keeping a single
        // '?'.
        viewed = viewed || (r.Path == "/view" && r.Target.startsWith("/view?filename=") && r.Target.contains("&type=output&api_key=KCU1"));
    }
    EXPECT_TRUE(viewed) << "the view with its own query and the key";
}

// Each failing step gives its text.
TEST(ComfyUI, Failures)
{
    const QString ex = QStringLiteral("ComfyUI exception: ");
    const QByteArray historyPath = QByteArray("/history/") + FakeComfyUI::kPromptID;
    // Wraps an outputs value in the history object for the fake's prompt id, so each case varies
    // only the outputs.
    auto history = [](const QByteArray& Outputs) {
        return AIAnswer(200, QByteArray("{\"") + FakeComfyUI::kPromptID + "\":{\"outputs\":" + Outputs + "}}");
    };
    // A 1x1 picture lets the size check against the 240x120 canvas fail.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    struct Case {
        const char* what;
        const char* path;
        LocalHttpServer::Response answer;
        QString expected;
        bool prefix = false;
    } cases[] = {
        {"upload refused", "/upload/image", AIAnswer(500, "disk full"), QStringLiteral("Upload failed (HTTP 500)")},
        {"upload answer without name", "/upload/image", AIAnswer(200, "{\"subfolder\":\"\"}"),
         QStringLiteral("Upload response missing filename")},
        {"upload answer no JSON", "/upload/image", AIAnswer(200, "ok"), QStringLiteral("Upload response missing filename")},
        {"upload name of a wrong kind", "/upload/image", AIAnswer(200, "{\"name\":[1]}"),
         ex + QStringLiteral("\"name\" has an unexpected type")},
        {"checkpoint list refused", "/object_info/CheckpointLoaderSimple", AIAnswer(500, ""),
         QStringLiteral("Cannot query checkpoints (HTTP 500)")},
        {"no checkpoints", "/object_info/CheckpointLoaderSimple",
         AIAnswer(200, "{\"CheckpointLoaderSimple\":{\"input\":{\"required\":{\"ckpt_name\":[[]]}}}}"),
         QStringLiteral("No checkpoint models installed in ComfyUI")},
        {"submission refused", "/prompt", AIAnswer(400, "{\"error\":\"invalid prompt\"}"),
         QStringLiteral("Workflow submission failed (HTTP 400): {\"error\":\"invalid prompt\"}")},
        {"submission answer without prompt_id", "/prompt", AIAnswer(200, "{\"number\":3}"),
         QStringLiteral("No prompt_id in submission response")},
        {"submission answer no object", "/prompt", AIAnswer(200, "[\"x\"]"), QStringLiteral("Invalid submission response")},
        {"history without file name", historyPath.constData(), history("{\"10\":{\"images\":[{\"subfolder\":\"\"}]}}"),
         QStringLiteral("No output image found in ComfyUI history")},
        {"history outputs of a wrong kind", historyPath.constData(), history("5"),
         ex + QStringLiteral("\"outputs\" has an unexpected type")},
        {"history file name a number", historyPath.constData(), history("{\"13\":{\"images\":[{\"filename\":7}]}}"),
         ex + QStringLiteral("\"filename\" has an unexpected type")},
        {"result missing", "/view", AIAnswer(404, ""), QStringLiteral("Failed to download result (HTTP 404)")},
        {"result no PNG", "/view", AIAnswer(200, "<html>"), ex + QStringLiteral("the answer is no PNG picture")},
        {"result 1x1", "/view", AIAnswer(200, FakeStabilityService::Png(one)),
         ex + QStringLiteral("the answer's picture is 1x1 for a 240x120 canvas")},
        {"result endless", "/view", [] {
             LocalHttpServer::Response a;
             // One tebibyte with no Content-Length: the provider must stop reading at
             // MaxAnswerBytes, and the expected text names 4194304, which is 4 * 1024 * 1024.
             a.FillBytes = qint64(1) << 40;
             a.NoLength = true;
             return a;
         }(), ex + QStringLiteral("The answer is larger than 4194304 bytes")},
        {"redirect of the submission not followed", "/prompt", [] {
             // A 307 on submission must be reported as a failure; the check on /elsewhere hits
             // below shows the redirect is not followed.
             LocalHttpServer::Response a = AIAnswer(307, "moved");
             a.Headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
             return a;
         }(), QStringLiteral("Workflow submission failed (HTTP 307): moved")},
    };
    TLocalAIEndpoint ep = Quick();
    ep.MaxAnswerBytes = 4 * 1024 * 1024;
    for (const Case& c : cases) {
        FakeComfyUI comfy;
        comfy.Server.Set(QString::fromLatin1(c.path), c.answer);
        TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()), ep);
        // Records allocations during the run; the largest must stay under three times the answer
        // limit even for the endless answer.
        AllocWatch watch;
        const auto o = Submit(p);
        ASSERT_TRUE(o->Done) << c.what;
        EXPECT_FALSE(o->Bmp) << c.what;
        EXPECT_EQ(o->Error, c.expected) << c.what;
        EXPECT_LT(watch.Largest(), size_t(3 * ep.MaxAnswerBytes)) << c.what;
        EXPECT_EQ(comfy.Server.Hits(QStringLiteral("/elsewhere")), 0) << c.what;
    }
}

// The choice of a model and the texts of an object-info answer.
TEST(ComfyUI, ResolveModels)
{
    // Wraps a "required" object into a full object-info answer for CheckpointLoaderSimple.
    const auto info = [](const char* Required) {
        return QByteArray("{\"CheckpointLoaderSimple\":{\"input\":{\"required\":") + Required + "}}}";
    };
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QString name, error;
    } cases[] = {
        {"plain first, Inpainting second", 200, info("{\"ckpt_name\":[[\"a.ckpt\",\"b-Inpainting.ckpt\"]]}"),
         "b-Inpainting.ckpt", {}},
        {"no inpainting model: the first", 200, info("{\"ckpt_name\":[[\"a.ckpt\",\"b.ckpt\"],{}]}"), "a.ckpt", {}},
        {"HTTP error", 503, "", {}, "Cannot query checkpoints (HTTP 503)"},
        {"no JSON object", 200, "[]", {}, "Invalid checkpoint info response"},
        {"no node", 200, "{}", {}, "CheckpointLoaderSimple not found"},
        {"node null", 200, "{\"CheckpointLoaderSimple\":null}", {}, "CheckpointLoaderSimple not found"},
        {"no input", 200, "{\"CheckpointLoaderSimple\":{}}", {}, "No input info for checkpoint loader"},
        {"no required", 200, "{\"CheckpointLoaderSimple\":{\"input\":{}}}", {}, "No required inputs for checkpoint loader"},
        {"no list", 200, info("{}"), {}, "No checkpoints available in ComfyUI"},
        {"empty list", 200, info("{\"ckpt_name\":[]}"), {}, "No checkpoints available in ComfyUI"},
        {"first element no array", 200, info("{\"ckpt_name\":[\"a\"]}"), {}, "Unexpected checkpoint info format"},
        {"no names", 200, info("{\"ckpt_name\":[[]]}"), {}, "No checkpoint models installed in ComfyUI"},
        {"an empty name is passed over", 200, info("{\"ckpt_name\":[[\"\",\"a.ckpt\"]]}"), "a.ckpt", {}},
        {"only empty names", 200, info("{\"ckpt_name\":[[\"\"]]}"), {},
         "No checkpoint models installed in ComfyUI (the server listed only empty names)"},
    };
    for (const Case& c : cases) {
        const TVmAIProviderComfyUI::TModelChoice r = TVmAIProviderComfyUI::ResolveCheckpointFrom(c.status, c.body);
        // Joins name and error so one comparison checks that exactly one of them is set as
        // expected.
        EXPECT_EQ(r.Name + "|" + r.Error, c.name + "|" + c.error) << c.what;
    }
    // Upscale models: the ESRGAN one, in any case.
    const TVmAIProviderComfyUI::TModelChoice u = TVmAIProviderComfyUI::ResolveUpscaleModelFrom(
        200, "{\"UpscaleModelLoader\":{\"input\":{\"required\":{\"model_name\":[[\"x.pth\",\"4x_esrGAN.pth\"]]}}}}");
    EXPECT_EQ(u.Name, "4x_esrGAN.pth");
    // Members of a wrong kind raise.
    EXPECT_THROW(TVmAIProviderComfyUI::ResolveCheckpointFrom(200, "{\"CheckpointLoaderSimple\":[1]}"), Exception);
    EXPECT_THROW(TVmAIProviderComfyUI::ResolveCheckpointFrom(200, info("{\"ckpt_name\":[[1,2]]}")), Exception);
}

// The settings page's lists: every name in server order, or empty.
TEST(ComfyUI, QueryModels)
{
    FakeComfyUI comfy;
    // Names come back in server order and unaltered, markup included.
    comfy.Checkpoints = {"z.ckpt", "<b>bold</b>.ckpt", "a.ckpt"};
    const QString base = comfy.Server.BaseUrl();
    EXPECT_EQ(TVmAIProviderComfyUI::QueryCheckpoints(base), comfy.Checkpoints);
    EXPECT_EQ(TVmAIProviderComfyUI::QueryUpscaleModels(base), comfy.UpscaleModels);
    // An empty address and a closed port both give an empty list, not an error.
    EXPECT_TRUE(TVmAIProviderComfyUI::QueryCheckpoints(QString()).isEmpty());
    EXPECT_TRUE(TVmAIProviderComfyUI::QueryCheckpoints(QStringLiteral("http://127.0.0.1:1")).isEmpty());
    // Each hostile answer (wrong type, 50000 levels of nesting, 100001 numbers, non-JSON) must
    // yield an empty list without crashing.
    const QByteArray hostile[] = {
        "{\"CheckpointLoaderSimple\":5}",                      // a wrong kind
        QByteArray(50000, '[') + QByteArray(50000, ']'),       // deep nesting
        "{\"CheckpointLoaderSimple\":{\"input\":{\"required\":{\"ckpt_name\":[[" + QByteArray("1,").repeated(100000)
            + "1]]}}}}",                                       // a huge array of numbers
        "not json",
    };
    for (const QByteArray& h : hostile) {
        comfy.Server.Set(QStringLiteral("/object_info/CheckpointLoaderSimple"), AIAnswer(200, h));
        EXPECT_TRUE(TVmAIProviderComfyUI::QueryCheckpoints(base).isEmpty()) << h.left(60).toStdString();
    }
}

TEST(ComfyUI, TestConnectionAndBusy)
{
    FakeComfyUI comfy;
    TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()));
    // An empty string means the connection test passed.
    EXPECT_EQ(p.TestConnection(), QString());
    EXPECT_FALSE(p.IsGPUBusy());
    // One running entry in the fake's queue makes the GPU count as busy.
    comfy.Running = 1;
    EXPECT_TRUE(p.IsGPUBusy()) << "a running queue";
    struct Case {
        const char* what;
        LocalHttpServer::Response answer;
        QString test;
        bool busy;
    } cases[] = {
        {"server fault", AIAnswer(500, "{\"queue_running\":[1]}"), QStringLiteral("HTTP 500"), false},
        {"no member", AIAnswer(200, "{}"), QString(), false},
        {"wrong kind", AIAnswer(200, "{\"queue_running\":3}"), QString(), false},
        {"no JSON: another server", AIAnswer(200, "<html>"), QStringLiteral("Connection failed: the answer is not valid JSON"), false},
    };
    for (const Case& c : cases) {
        comfy.Server.Set(QStringLiteral("/queue"), c.answer);
        EXPECT_EQ(p.TestConnection(), c.test) << c.what;
        EXPECT_EQ(p.IsGPUBusy(), c.busy) << c.what;
    }
    // Port 1 on loopback is expected to refuse connections.
    TVmAIProviderComfyUI none(At(QString())), closed(At(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_EQ(none.TestConnection(), QStringLiteral("Server URL is empty"));
    EXPECT_FALSE(none.IsGPUBusy());
    EXPECT_TRUE(closed.TestConnection().startsWith(QStringLiteral("Connection failed: ")));
    EXPECT_FALSE(closed.IsGPUBusy());
}

// Cancel during the poll pause, and during a history request the server
// holds: "Cancelled" while it still holds it, and it sees the close.
TEST(ComfyUI, CancelIsPrompt)
{
    // Without held, the long poll interval puts the cancel inside the pause; with held, the
    // history answer is held for 60 s, so the cancel lands during that request.
    for (const bool held : {false, true}) {
        FakeComfyUI comfy;
        comfy.EmptyPolls = 1000000;
        const QString history = QStringLiteral("/history/") + QLatin1String(FakeComfyUI::kPromptID);
        if (held) {
            LocalHttpServer::Response a = AIAnswer(200, "{}");
            a.HoldMs = 60000;
            comfy.Server.Set(history, a);
        }
        TLocalAIEndpoint ep;
        ep.PollIntervalMs = held ? 10 : 60000;
        TVmAIProviderComfyUI p(At(comfy.Server.BaseUrl()), ep);
        const auto o = Start(p);
        ASSERT_TRUE(WaitUntil([&] { return comfy.Server.Hits(QStringLiteral("/prompt")) == 1
                                           && (!held || comfy.Server.Hits(history) == 1); }, kEventLimitMs));
        QElapsedTimer t;
        t.start();
        p.Cancel();
        ASSERT_TRUE(WaitUntil([&] { return o->Done; }, kEventLimitMs)) << held;
        EXPECT_EQ(o->Error, QStringLiteral("Cancelled")) << held;
        // Well under the 60 s pause or hold, showing the cancel does not wait for either to end.
        EXPECT_LT(t.elapsed(), 20000) << held;
        if (held)
            EXPECT_TRUE(WaitUntil([&] { return comfy.Server.ClosedEarly(history) == 1; }, kEventLimitMs));
    }
}

TEST(ComfyUI, Registration)
{
    // Registers the ComfyUI factory so CreateAIProvider can build one from the settings type.
    RegisterComfyUIProvider();
    const std::unique_ptr<TVmAIProvider> p = CreateAIProvider(At(QStringLiteral("http://127.0.0.1:8188")));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ProviderName(), QStringLiteral("ComfyUI"));
    EXPECT_EQ(p->MaxResolution(), QSize(2048, 2048));
    EXPECT_TRUE(p->IsAvailable());
    // Unregisters with nullptr so the registration does not leak into other tests.
    RegisterAIProvider(ptComfyUI, nullptr);  // later tests start without it
}
