/*
 * Exercises the SD WebUI outpaint provider against local HTTP servers. It covers the PNG and
 * base64 helpers that carry the canvas, the parser that finds the picture in the JSON answer, and
 * the img2img request the provider builds. It also covers the connection test and progress poll
 * with their URL joining, error and oversized answers, cancellation and registration. Most tests
 * run a table of cases through one loop and tag each expectation with the row's description, so a
 * failure names its row. Between rows the server's canned answer is replaced with Set, and most
 * rows build a fresh provider.
 */
#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "VmAIProviderSDWebUI.h"
#include "support/AIProviderFixture.h"
#include "support/AllocWatch.h"
#include "support/FakeSDWebUI.h"
#include "support/KeepAIProviders.h"
#include "support/LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QtEndian>

namespace {

// Path of the outpaint call, used both to install the server's canned answer and to count or watch
// its hits.
const char kImg2Img[] = "/sdapi/v1/img2img";
// Settings for an SD WebUI provider aimed at Url; an empty Url gives the settings the
// empty-address cases use.
RAISettings At(const QString& Url)
{
    return AIServerAt(ptSDWebUI, Url);
}

// Used where the test must act while the call is still open, as CancelAbortsTheCall does before it
// waits for Done itself.
std::shared_ptr<AIOutcome> Start(TVmAIProviderSDWebUI& P, const AICanvas& C, int Quality,
                                 const QString& Prompt = QStringLiteral("p"))
{
    return StartAIOutpaint(P, *C.Padded, *C.Mask, Prompt, QStringLiteral("blurry"), Quality);
}

// Used where the test reads the finished outcome right away; like Start it fixes the negative
// prompt to "blurry", which RequestAndAnswer then finds in the request.
std::shared_ptr<AIOutcome> Submit(TVmAIProviderSDWebUI& P, const AICanvas& C, int Quality,
                                  const QString& Prompt = QStringLiteral("p"))
{
    return SubmitAIOutpaint(P, *C.Padded, *C.Mask, Prompt, QStringLiteral("blurry"), Quality);
}

} // namespace

// Lines of 76 characters joined by CR LF, none after the last; the text
// decodes back to the same picture.
TEST(SDWebUI, BitmapToPNGBase64)
{
    // The sizes give base64 text that is one partial line, a few lines and many lines; the 1x1
    // case shows a text shorter than 76 still ends without a break.
    const QSize sizes[] = {
        QSize(1, 1),     // one short line
        QSize(64, 48),   // a few lines
        QSize(300, 200), // many lines
    };
    for (const QSize& s : sizes) {
        TBitmap b(s.width(), s.height());
        b.Image().fill(qRgb(10, 20, 30));
        b.Image().setPixel(0, 0, qRgb(200, 100, 50));
        const QByteArray text = BitmapToPNGBase64(&b);
        // Splitting on LF leaves each line's CR at its end, so a full line is 76 base64 characters
        // plus that CR, 77 bytes in all.
        const QList<QByteArray> lines = text.split('\n');
        // Empty output or a trailing CR LF fails the shape before any line is looked at.
        bool shaped = !text.endsWith("\r\n") && !text.isEmpty();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            shaped = shaped && lines[i].size() == 77 && lines[i].endsWith('\r');
        // The last line may be a short tail but carries no CR, since no break follows it.
        shaped = shaped && lines.last().size() <= 76 && !lines.last().contains('\r');
        EXPECT_TRUE(shaped) << s.width() << "x" << s.height() << ": " << text.left(200).toStdString();
        // Dropping the CR LF pairs leaves plain base64 for Qt to decode; the corner pixel
        // 200,100,50 is 0xC86432, so colour and pixel order are checked, not only the size.
        const QImage back = QImage::fromData(QByteArray::fromBase64(QByteArray(text).replace("\r\n", "")), "PNG");
        EXPECT_EQ(back.size(), s);
        EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0xC86432u) << s.width() << "x" << s.height();
    }
    // A null bitmap is a broken precondition and throws EAssertionFailed instead of giving an
    // empty text.
    EXPECT_THROW(BitmapToPNGBase64(nullptr), EAssertionFailed);
}

// Every picture comes back pixel for pixel from its PNG; grey ones travel
// as 8-bit grey, the others as RGB.
TEST(SDWebUI, PngIsLossless)
{
    // Fills the image from a fixed-seed linear congruential sequence, so each run gives the same
    // noise; seed >> 8 keeps 24 varying bits for RGB and the OR sets alpha to fully opaque.
    const auto noisy = [](QImage Img) {
        quint32 seed = 7;
        for (int y = 0; y < Img.height(); ++y)
            for (int x = 0; x < Img.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                Img.setPixel(x, y, seed >> 8 | 0xFF000000u);
            }
        return Img;
    };
    // Only white and 128 grey, so every pixel has equal R, G and B and the encoder may write
    // colour type 0.
    QImage grey(301, 77, QImage::Format_RGB32);
    grey.fill(Qt::white);
    QPainter(&grey).fillRect(40, 10, 100, 50, QColor(128, 128, 128));
    // Pixel 0,0 is made fully transparent; the "alpha is dropped" row expects an RGB PNG whose
    // colours still match once both sides are RGB32.
    QImage alpha = noisy(QImage(33, 9, QImage::Format_ARGB32));
    alpha.setPixel(0, 0, qRgba(10, 20, 30, 0));
    struct Case {
        const char* what;
        QImage img;
        int colourType; // of the PNG header: 0 grey, 2 RGB
    } cases[] = {
        {"a black and white mask", grey, 0},
        {"noise in every channel", noisy(QImage(257, 129, QImage::Format_RGB32)), 2},
        {"one pixel off grey", [&] { QImage g = grey.copy(); g.setPixel(300, 76, qRgb(5, 5, 6)); return g; }(), 2},
        {"alpha is dropped", alpha, 2},
        {"a 1 x 1 picture", QImage(1, 1, QImage::Format_RGB888), 0},
        {"large enough to be packed in bands", noisy(QImage(1500, 1001, QImage::Format_RGB32)), 2},
        {"a wide grey picture of few rows", QImage(600000, 4, QImage::Format_Grayscale8), 0},
    };
    // Indices follow the table order: case 6 is the wide Grayscale8 picture and case 4 the 1x1
    // one, both built without contents and filled only here, so reordering the table breaks these
    // two lines.
    cases[6].img.fill(200);
    cases[4].img.fill(Qt::black);
    for (const Case& c : cases) {
        const QByteArray png = ImageToPNG(c.img);
        // The colour type sits at offset 25: 8 bytes of PNG signature, then the IHDR chunk's
        // 4-byte length, 4-byte type, 4-byte width, 4-byte height and 1-byte bit depth.
        ASSERT_GT(png.size(), 26) << c.what;
        EXPECT_EQ(int(uchar(png[25])), c.colourType) << c.what;
        // Both sides go to RGB32 and are compared with alpha masked off, so grey PNGs that decode
        // as Grayscale8 can be compared with RGB sources and only colour differences count.
        const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        const QImage want = c.img.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(back.size(), want.size()) << c.what;
        int wrong = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                wrong += (back.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// The base64 reader gives what Qt's gives, for texts with line breaks,
// padding, stray characters and every length of tail.
TEST(SDWebUI, Base64DecodeMatchesQt)
{
    // A thousand bytes from a fixed formula, long enough that Base64Lines spreads it over many
    // 76-character lines.
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += char(i * 37 + (i >> 3));
    const QByteArray cases[] = {
        "",                                   // nothing
        "QQ==", "QUI=", "QUJD",               // one, two, three bytes
        "QQ", "QUI",                          // tails without padding
        "Q",                                  // a lone letter: no whole byte
        "QU\r\nJD\r\nRA==",                  // CR LF between letters
        "QU J!D*R-A_",                        // other characters passed over
        "QQ==QUJD",                           // padding in the middle
        Base64Lines(bytes),                   // many lines of 76
        Base64Lines(bytes.left(998)),         // ending in "=="
    };
    // Qt's fromBase64 is the reference: whatever it makes of stray characters, padding in the
    // middle or a lone letter, Base64Decode must give the same bytes.
    for (const QByteArray& c : cases)
        EXPECT_EQ(Base64Decode(c.constData(), c.size()), QByteArray::fromBase64(c)) << c.left(80).toStdString();
    // Case 10 is the thousand bytes as lines; besides matching Qt it must give the original bytes
    // back.
    EXPECT_EQ(Base64Decode(cases[10].constData(), cases[10].size()), bytes);
}

// The answer's picture is found however the server writes the JSON around
// it: spacing, member order, escapes, a look-alike inside another text.
TEST(SDWebUI, ParseReplyForms)
{
    // Distinct corner pixels let the checks below tell the right picture from a wrong one of the
    // same size.
    QImage pic(40, 30, QImage::Format_RGB32);
    pic.fill(qRgb(1, 2, 3));
    pic.setPixel(39, 29, qRgb(200, 100, 50));
    const QByteArray b64 = FakeSDWebUI::Png(pic).toBase64();
    // The white picture is the decoy; had the parser taken it, pixel 0,0 would read white instead
    // of 1,2,3.
    QImage other(40, 30, QImage::Format_RGB32);
    other.fill(Qt::white);
    const QByteArray otherB64 = FakeSDWebUI::Png(other).toBase64();
    // JSON may write "/" as "\/", and base64 contains slashes, so the parser has to unescape
    // before it decodes.
    QByteArray slashed = b64;
    slashed.replace("/", "\\/");
    struct Case {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"compact", "{\"images\":[\"" + b64 + "\"]}"},
        {"spaces and new lines", "{ \"images\" :\n [ \"" + b64 + "\" , \"" + otherB64 + "\" ] }"},
        {"images after other members", "{\"parameters\":{\"images\":[\"x\"]},\"images\":[\"" + b64 + "\"]}"},
        {"a look-alike inside the info text",
         "{\"info\":\"{\\\"images\\\": [\\\"" + otherB64 + "\\\"]}\",\"images\":[\"" + b64 + "\"]}"},
        {"escaped slashes", "{\"images\":[\"" + slashed + "\"]}"},
        {"base64 lines with escaped CR LF", "{\"images\":[\"" + Base64Lines(FakeSDWebUI::Png(pic)).replace("\r\n", "\\r\\n") + "\"]}"},
    };
    for (const Case& c : cases) {
        // 40 and 30 are the canvas size the picture is measured against; HostileAnswers shows an
        // answer of another size is refused.
        const TAIWorkResult r = TVmAIProviderSDWebUI::ParseReply(c.body, 40, 30);
        ASSERT_TRUE(r.Bitmap) << c.what << ": " << r.Error.toStdString();
        EXPECT_EQ(r.Bitmap->Image().pixel(39, 29) & 0xFFFFFF, 0xC86432u) << c.what;
        EXPECT_EQ(r.Bitmap->Image().pixel(0, 0) & 0xFFFFFF, 0x010203u) << c.what;
    }
}

// The request's members, their order and values; the server's filled
// canvas comes back as the result.
TEST(SDWebUI, RequestAndAnswer)
{
    // One fake server and one provider serve all rows; Request() gives the JSON of the latest call
    // and Body() its raw bytes.
    FakeSDWebUI sd;
    TVmAIProviderSDWebUI p(At(sd.Server.BaseUrl()));
    struct Case {
        const char* what;
        // steps is the count the request must carry for that quality: 10 gives 10, 75 gives 39 and
        // 100 gives 50.
        int w, h, quality, steps;
    } cases[] = {
        {"quality 75", 320, 180, 75, 39},
        {"quality 100", 160, 160, 100, 50},
        {"quality 10", 100, 200, 10, 10},
        {"a 2048 x 1152 canvas", 2048, 1152, 75, 39},
    };
    for (const Case& c : cases) {
        // The picture takes the middle half of the width at full height, so x=1 lies in the area
        // to fill and the centre inside the picture.
        const QRect pic(c.w / 4, 0, c.w / 2, c.h);
        const AICanvas cv = MakeAICanvas(c.w, c.h, pic);
        const auto o = Submit(p, cv, c.quality, QStringLiteral("Bergsee im Nebel, ü"));
        ASSERT_TRUE(o->Bmp) << c.what << ": " << o->Error.toStdString();
        const QJsonObject r = sd.Request();
        EXPECT_EQ(r.value("steps").toInt(), c.steps) << c.what;
        EXPECT_EQ(r.value("width").toInt(), c.w) << c.what;
        EXPECT_EQ(r.value("height").toInt(), c.h) << c.what;
        EXPECT_EQ(o->Bmp->Width(), c.w) << c.what;
        EXPECT_EQ(o->Bmp->Height(), c.h) << c.what;
        // A 24-bit result at the canvas size, with the fake's fill at the left edge and the
        // picture at the centre, shows the server's image became the outcome.
        EXPECT_EQ(o->Bmp->PixelFormat(), pf24bit) << c.what;
        EXPECT_EQ(o->Bmp->Image().pixel(1, c.h / 2) & 0xFFFFFF, FakeSDWebUI::kFill & 0xFFFFFF) << c.what;
        EXPECT_EQ(o->Bmp->Image().pixel(c.w / 2, c.h / 2) & 0xFFFFFF, kAIPicture & 0xFFFFFF) << c.what;
    }
    // The fixed members as the server reads them, in plain ASCII with the
    // base64 line breaks escaped.
    const QByteArray body = sd.Body();
    // Body() holds the bytes as sent, for what the parsed object cannot show: member order, number
    // spelling, escapes and the ASCII-only rule.
    const QJsonObject r = sd.Request();
    EXPECT_EQ(r.value("prompt").toString(), QStringLiteral("Bergsee im Nebel, ü"));
    EXPECT_EQ(r.value("negative_prompt").toString(), QStringLiteral("blurry"));
    EXPECT_EQ(r.value("sampler_name").toString(), QStringLiteral("DPM++ 2M Karras"));
    // Matching a raw substring fixes the values together with the members' order and spelling,
    // such as 0.85 and integers written without a fraction.
    EXPECT_TRUE(body.contains("\"inpainting_fill\":2,\"inpaint_full_res\":false,\"inpainting_mask_invert\":0,"
                              "\"mask_blur\":6,\"denoising_strength\":0.85,"));
    EXPECT_TRUE(body.contains("\"cfg_scale\":7,"));
    // seed and resize_mode close the object, with no whitespace after them.
    EXPECT_TRUE(body.endsWith("\"seed\":-1,\"resize_mode\":0}"));
    // The images' base64 keeps its CR LF breaks, written inside the JSON strings as the escapes \r
    // and \n.
    EXPECT_TRUE(body.contains("\\r\\n"));
    EXPECT_TRUE(body.contains("\\u00fc") || body.contains("\\u00FC"));
    // Every byte must lie from space to 127, so no raw control characters or UTF-8 bytes appear
    // and the escapes above are the only way these characters travel.
    bool ascii = true;
    for (char ch : body)
        ascii = ascii && uchar(ch) >= 32 && uchar(ch) < 128;
    EXPECT_TRUE(ascii);
    EXPECT_EQ(sd.Server.Requests().last().Header("Content-Type"), "application/json");
}

TEST(SDWebUI, TestConnection)
{
    LocalHttpServer srv;
    // The redirect points at the same server; the /elsewhere count checked afterwards shows it was
    // never followed.
    LocalHttpServer::Response redirect = AIAnswer(302, "");
    redirect.Headers.append(qMakePair(QByteArray("Location"), srv.Url(QStringLiteral("/elsewhere")).toUtf8()));
    struct Case {
        const char* what;
        LocalHttpServer::Response answer;
        QString expected;
    } cases[] = {
        {"API enabled", AIAnswer(200, "[]"), QString()},
        {"started without --api", AIAnswer(404, "Not Found"),
         QStringLiteral("API not enabled. Launch SD WebUI with --api flag.")},
        {"server fault", AIAnswer(500, "boom"), QStringLiteral("HTTP 500")},
        {"a redirect is not followed", redirect, QStringLiteral("HTTP 302")},
    };
    for (const Case& c : cases) {
        // The test reads /sdapi/v1/sd-models: 200 gives an empty text, 404 the "--api" hint, and
        // any other status its code alone.
        srv.Set(QStringLiteral("/sdapi/v1/sd-models"), c.answer);
        TVmAIProviderSDWebUI p(At(srv.BaseUrl()));
        EXPECT_EQ(p.TestConnection(), c.expected) << c.what;
    }
    EXPECT_EQ(srv.Hits(QStringLiteral("/elsewhere")), 0);
    // An empty address fails before any request; with nothing on port 1 of the loopback, the
    // transport's reason follows the "Connection failed: " prefix.
    EXPECT_EQ(TVmAIProviderSDWebUI(At(QString())).TestConnection(), QStringLiteral("Server URL is empty"));
    EXPECT_TRUE(TVmAIProviderSDWebUI(At(QStringLiteral("http://127.0.0.1:1"))).TestConnection().startsWith(
        QStringLiteral("Connection failed: ")));
    // The path goes after the address's own (one "/" between them), before
    // its query; a fragment is not sent.
    const struct {
        const char* Base;
        const char* Target;
    } rows[] = {
        {"/", "/sdapi/v1/sd-models"},                                                 // a trailing slash
        {"/sd?api_key=KAI1", "/sd/sdapi/v1/sd-models?api_key=KAI1"},                  // a path and a key
        {"/sd/?api_key=KAI1&x=a/b?c", "/sd/sdapi/v1/sd-models?api_key=KAI1&x=a/b?c"}, // "/" and "?" in the query
        {"?token=T", "/sdapi/v1/sd-models?token=T"},                                  // a query alone
        {"/sd#top?x", "/sd/sdapi/v1/sd-models"},                                      // a fragment
    };
    // Each row only checks the request target, so the answer there does not matter; e.g.
    // "/sd?api_key=KAI1" splits into path /sd and query api_key=KAI1, and the target becomes
    // /sd/sdapi/v1/sd-models?api_key=KAI1.
    for (const auto& row : rows) {
        TVmAIProviderSDWebUI(At(srv.BaseUrl() + QString::fromLatin1(row.Base))).TestConnection();
        EXPECT_EQ(srv.Requests().last().Target.toStdString(), row.Target) << row.Base;
    }
}

// A request whose path holds a query of its own (the progress poll) joins
// it with the server address's query: one "?", the request's first.
TEST(SDWebUI, TheProgressQueryJoinsTheAddresssQuery)
{
    // Both prefixes answer 0.5, so IsGPUBusy must return true in every row, which shows the
    // request reached a configured route.
    LocalHttpServer srv;
    srv.Set(QStringLiteral("/sd/sdapi/v1/progress"), AIAnswer(200, "{\"progress\":0.5}"));
    srv.Set(QStringLiteral("/sdapi/v1/progress"), AIAnswer(200, "{\"progress\":0.5}"));
    const struct {
        const char* Base;
        const char* Target;
    } rows[] = {
        {"/sd/?api_key=KAI2", "/sd/sdapi/v1/progress?skip_current_image=true&api_key=KAI2"},         // a key after a slash
        {"/sd?api_key=KAI2&x=1#f", "/sd/sdapi/v1/progress?skip_current_image=true&api_key=KAI2&x=1"}, // two parameters, a fragment
        {"?token=T2", "/sdapi/v1/progress?skip_current_image=true&token=T2"},                        // no path
        {"/sd/", "/sd/sdapi/v1/progress?skip_current_image=true"},                                   // no query
    };
    // E.g. "/sd/?api_key=KAI2": the slash joins the path once, the poll's own
    // skip_current_image=true comes first and the address's query follows after "&".
    for (const auto& row : rows) {
        EXPECT_TRUE(TVmAIProviderSDWebUI(At(srv.BaseUrl() + QString::fromLatin1(row.Base))).IsGPUBusy()) << row.Base;
        EXPECT_EQ(srv.Requests().last().Target.toStdString(), row.Target) << row.Base;
    }
}

TEST(SDWebUI, IsGPUBusy)
{
    LocalHttpServer srv;
    struct Case {
        const char* what;
        LocalHttpServer::Response answer;
        bool busy;
    } cases[] = {
        {"half done", AIAnswer(200, "{\"progress\":0.5}"), true},
        {"just started", AIAnswer(200, "{\"progress\":0.02}"), true},
        {"idle at 0", AIAnswer(200, "{\"progress\":0.0}"), false},
        {"finished at 1", AIAnswer(200, "{\"progress\":1.0}"), false},
        {"at 99 %", AIAnswer(200, "{\"progress\":0.99}"), false},
        {"no progress member", AIAnswer(200, "{\"state\":{}}"), false},
        {"progress null", AIAnswer(200, "{\"progress\":null}"), false},
        {"progress as text", AIAnswer(200, "{\"progress\":\"0.5\"}"), false},
        {"an array", AIAnswer(200, "[0.5]"), false},
        {"no JSON", AIAnswer(200, "<html>"), false},
        {"not found", AIAnswer(404, "{\"progress\":0.5}"), false},
    };
    // Busy only for a numeric progress such as 0.02 or 0.5; 0, 0.99 and 1 read as idle, as do a
    // missing, null or text value, an array, no JSON and any non-200 status.
    for (const Case& c : cases) {
        srv.Set(QStringLiteral("/sdapi/v1/progress"), c.answer);
        TVmAIProviderSDWebUI p(At(srv.BaseUrl()));
        EXPECT_EQ(p.IsGPUBusy(), c.busy) << c.what;
        // The poll asks for progress without the current image in every row.
        EXPECT_EQ(srv.Requests().last().Target, "/sdapi/v1/progress?skip_current_image=true") << c.what;
    }
    // With no address, or nothing listening, the poll reports idle instead of failing.
    EXPECT_FALSE(TVmAIProviderSDWebUI(At(QString())).IsGPUBusy());
    EXPECT_FALSE(TVmAIProviderSDWebUI(At(QStringLiteral("http://127.0.0.1:1"))).IsGPUBusy());
}

// Error and hostile answers: each gives its text, within the answer cap.
TEST(SDWebUI, HostileAnswers)
{
    LocalHttpServer srv;
    // Answer cap of 4 MiB: the endless body must end with this limit in its text, and no row may
    // allocate three times the cap or more.
    const qint64 cap = 4 * 1024 * 1024;
    const auto images = [](const QByteArray& First) { return "{\"images\":[\"" + First + "\"]}"; };
    // A PNG header alone that declares 100000x100000, so the size must be refused from the header
    // without making room for the picture.
    const QByteArray huge = PngHeaderClaiming(100000, 100000);
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);

    // A valid one-pixel answer held back 5 s, paired in its row with a 1.5 s deadline so the
    // time-out decides, not the content.
    LocalHttpServer::Response late = AIAnswer(200, images(FakeSDWebUI::Png(one).toBase64()));
    late.DelayMs = 5000;
    LocalHttpServer::Response redirect = AIAnswer(302, "moved");
    redirect.Headers.append(qMakePair(QByteArray("Location"), srv.Url(QStringLiteral("/elsewhere")).toUtf8()));
    // Opens an images array and then streams 2^40 filler bytes with no length, so only the cap can
    // end the read.
    LocalHttpServer::Response endless = AIAnswer(200, "{\"images\":[\"");
    endless.FillBytes = qint64(1) << 40;
    endless.NoLength = true;
    const QString ex = QStringLiteral("SD WebUI exception: ");
    struct Case {
        const char* what;
        LocalHttpServer::Response answer;
        QString expected;    // the whole text, or its start when prefix is set
        bool prefix = false;
        // The answer's deadline: short where the case is the time-out, far
        // above a busy machine's delays where a time-out would hide the fault.
        int timeoutMs = 60000;
    } cases[] = {
        {"server error", AIAnswer(500, "CUDA out of memory"), QStringLiteral("SD WebUI error 500: CUDA out of memory")},
        {"a long error body is quoted up to 1000 characters", AIAnswer(422, QByteArray(5000, 'e')),
         QStringLiteral("SD WebUI error 422: ") + QString(1000, QLatin1Char('e'))},
        {"no images", AIAnswer(200, "{\"images\": []}"), QStringLiteral("SD WebUI returned no images")},
        {"images missing", AIAnswer(200, "{\"info\":\"x\"}"), QStringLiteral("SD WebUI returned no images")},
        {"images null", AIAnswer(200, "{\"images\":null}"), QStringLiteral("SD WebUI returned no images")},
        {"invalid JSON", AIAnswer(200, "<html>busy</html>"), QStringLiteral("SD WebUI returned invalid JSON")},
        {"deep nesting", AIAnswer(200, QByteArray(100000, '[') + QByteArray(100000, ']')),
         QStringLiteral("SD WebUI returned invalid JSON")},
        {"an empty first image", AIAnswer(200, images("")), QStringLiteral("SD WebUI returned an empty image")},
        {"a JSON array", AIAnswer(200, "[1,2]"), ex + QStringLiteral("the answer is no JSON object")},
        {"images as text", AIAnswer(200, "{\"images\":\"abc\"}"), ex + QStringLiteral("\"images\" is no array")},
        {"the first image a number", AIAnswer(200, "{\"images\":[7]}"), ex + QStringLiteral("the first image is no text")},
        {"no PNG", AIAnswer(200, images(QByteArray("GIF89a").toBase64())), ex + QStringLiteral("the answer is no PNG picture")},
        {"a 100000x100000 PNG header", AIAnswer(200, images(huge.toBase64())),
         ex + QStringLiteral("the answer's picture is 100000x100000 for a 400x200 canvas")},
        {"a 1x1 PNG", AIAnswer(200, images(FakeSDWebUI::Png(one).toBase64())),
         ex + QStringLiteral("the answer's picture is 1x1 for a 400x200 canvas")},
        {"an answer after the time-out", late, ex, true, 1500},
        {"a redirect is not followed", redirect, QStringLiteral("SD WebUI error 302: moved")},
        {"an endless body", endless, ex + QStringLiteral("The answer is larger than %1 bytes").arg(cap)},
    };
    TLocalAIEndpoint ep;
    ep.MaxAnswerBytes = cap;
    // Non-200 answers give "SD WebUI error" with the status and up to 1000 characters of the body;
    // answers that reach parsing but fail give "SD WebUI exception:" with the reason, and some
    // parse failures have texts of their own.
    for (const Case& c : cases) {
        srv.Set(QString::fromLatin1(kImg2Img), c.answer);
        // One endpoint serves every row; only the deadline changes between them.
        ep.ResponseTimeoutMs = c.timeoutMs;
        TVmAIProviderSDWebUI p(At(srv.BaseUrl()), ep);
        const AICanvas cv = MakeAICanvas(400, 200, QRect(100, 0, 200, 200));
        // Records the largest allocation during this row, to show neither the endless body nor the
        // huge header makes the provider reserve memory past the cap.
        AllocWatch watch;
        const auto o = Submit(p, cv, 75);
        // Every failure must still mark the outcome done, with no bitmap.
        ASSERT_TRUE(o->Done) << c.what;
        EXPECT_FALSE(o->Bmp) << c.what;
        // A time-out's text comes from the transport, so only the prefix is fixed and something
        // must follow it.
        if (c.prefix)
            EXPECT_TRUE(o->Error.startsWith(c.expected) && o->Error.size() > c.expected.size())
                << c.what << ": " << o->Error.toStdString();
        else
            EXPECT_EQ(o->Error, c.expected) << c.what;
        EXPECT_LT(watch.Largest(), size_t(3 * cap)) << c.what;
    }
    EXPECT_EQ(srv.Hits(QStringLiteral("/elsewhere")), 0);
}

// Cancel while the server holds the call: "Cancelled" arrives while the
// server still holds it, and the server sees the connection closed.
TEST(SDWebUI, CancelAbortsTheCall)
{
    LocalHttpServer srv;
    LocalHttpServer::Response held = AIAnswer(200, "{\"images\":[]}");
    // The server keeps the connection open 60 s without answering, well past the 30 s bound
    // checked below.
    held.HoldMs = 60000;
    srv.Set(QString::fromLatin1(kImg2Img), held);
    TVmAIProviderSDWebUI p(At(srv.BaseUrl()));
    const AICanvas cv = MakeAICanvas(200, 100, QRect(50, 0, 100, 100));
    const auto o = Start(p, cv, 75);
    // Cancel only once the request has reached the server, so the abort meets an open call and not
    // one still being sent.
    ASSERT_TRUE(WaitUntil([&] { return srv.Hits(QString::fromLatin1(kImg2Img)) == 1; }, kEventLimitMs));
    QElapsedTimer t;
    t.start();
    p.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return o->Done; }, kEventLimitMs));
    EXPECT_EQ(o->Error, QStringLiteral("Cancelled"));
    EXPECT_FALSE(o->Bmp);
    EXPECT_LT(t.elapsed(), 30000);
    // ClosedEarly counts connections the client dropped before the held answer went out, showing
    // Cancel closed the socket and did not merely ignore a later reply.
    EXPECT_TRUE(WaitUntil([&] { return srv.ClosedEarly(QString::fromLatin1(kImg2Img)) == 1; }, kEventLimitMs));
}

TEST(SDWebUI, Registration)
{
    KeepAIProviders keep;
    RegisterSDWebUIProvider();
    // Once registered, the factory builds an SD WebUI provider from these settings.
    const std::unique_ptr<TVmAIProvider> p = CreateAIProvider(At(QStringLiteral("http://127.0.0.1:8188")));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ProviderName(), QStringLiteral("SD WebUI / Forge"));
    EXPECT_EQ(p->MaxResolution(), QSize(2048, 2048));
    EXPECT_EQ(p->EstimatedCostUSD(), 0.0);
    EXPECT_TRUE(p->IsAvailable());
    // Without an address the provider is not available.
    EXPECT_FALSE(TVmAIProviderSDWebUI(At(QString())).IsAvailable());
}
