/*
 * Tests the Stability AI outpaint provider against local fake servers. It covers locating the
 * picture in the mask, the padding fields derived from its place, the multipart request and its
 * headers, checks that fail before any request, the addresses the API key may go to, the account
 * test, and error answers. Submit waits for each outcome, so tests read a finished AIOutcome,
 * whose Synchronous flag tells whether it was produced inside the submit call. Texts that echo the
 * key must come back with it replaced by ***.
 */
#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "VmAIMaskGen.h"
#include "VmAIProviderStabilityAI.h"
#include "support/AIProviderFixture.h"
#include "support/AllocWatch.h"
#include "support/FakeStabilityService.h"
#include "support/LocalHttpServer.h"
#include "support/TempUserDirs.h"
#include "support/WaitUntil.h"
#include "support/TimeLimit.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QtEndian>
#include <optional>

namespace {

const char kOutpaint[] = "/v2beta/stable-image/edit/outpaint";
const char kAccount[] = "/v1/user/account";
const QRgb kFill = FakeStabilityService::kFill;
// A fixed key whose appearance in an error text would show it leaked; the expected texts show it
// replaced by ***.
const QString kKey = QStringLiteral("sk-test-0123456789");

QByteArray Png(const QImage& Img)
{
    return FakeStabilityService::Png(Img);
}

// Points the provider at the given local server, with the endpoint's other settings at their
// defaults.
TStabilityEndpoint LocalEndpoint(const LocalHttpServer& S)
{
    TStabilityEndpoint ep;
    ep.BaseUrl = S.BaseUrl();
    return ep;
}

// Settings holding only the key; an empty Key drives the row that must send no request.
RAISettings WithKey(const QString& Key = kKey)
{
    RAISettings s;
    s.APIKey = Key;
    return s;
}

// Submits and waits for the outcome.
AIOutcome Submit(TVmAIProviderStabilityAI& P, const TBitmap& Padded, const TBitmap& Mask, const QString& Prompt,
                 int WaitMs = kEventLimitMs)
{
    // Moves the finished outcome out of its shared pointer so tests hold it by value; WaitMs is
    // passed on as the limit of the wait.
    return std::move(*SubmitAIOutpaint(P, Padded, Mask, Prompt, QStringLiteral("neg"), 75, WaitMs));
}

// A canvas and mask with the picture at Rect (black in the mask).
TAIMaskResult Canvas(int W, int H, const QRect& Rect)
{
    // The canvas is black outside the picture and the mask white there; an empty Rect leaves a
    // mask with no black pixel, for the not-found cases.
    TAIMaskResult m;
    m.PaddedImage = std::make_unique<TBitmap>(W, H);
    m.PaddedImage->Image().fill(Qt::black);
    m.Mask = std::make_unique<TBitmap>(W, H);
    m.Mask->Image().fill(Qt::white);
    if (!Rect.isEmpty()) {
        QPainter(&m.PaddedImage->Image()).fillRect(Rect, kAIPicture);
        QPainter(&m.Mask->Image()).fillRect(Rect, Qt::black);
    }
    return m;
}

// Sorted paths of every file below Root, hidden ones included, so two listings are equal only when
// no file was added or removed.
QStringList FilesUnder(const QString& Root)
{
    QStringList out;
    QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    out.sort();
    return out;
}

} // namespace

TEST(StabilityAI, FindBlackRect)
{
    struct Case {
        const char* what;
        QRect black; // in a 40 x 30 white mask
        QRect expected;
    } cases[] = {
        {"centred", QRect(10, 5, 20, 20), QRect(10, 5, 20, 20)},
        {"touches the top left", QRect(0, 0, 7, 3), QRect(0, 0, 7, 3)},
        {"the whole mask", QRect(0, 0, 40, 30), QRect(0, 0, 40, 30)},
        {"one pixel at the bottom right", QRect(39, 29, 1, 1), QRect(39, 29, 1, 1)},
        {"no black pixel", QRect(), QRect(0, 0, 0, 0)},
    };
    // The result is the bounding box of the black mask pixels; with none it is the empty 0,0,0,0
    // rectangle, which SynchronousFailures shows becomes the "placement rectangle not found"
    // error.
    for (const Case& c : cases) {
        const TAIMaskResult m = Canvas(40, 30, c.black);
        EXPECT_EQ(FindBlackRect(m.Mask.get()), c.expected) << c.what;
    }
    // Grey below 128 counts as black, 128 and above as white.
    TBitmap grey(10, 10);
    // Red 128 with no green or blue counts as white, while red 127 with full green and blue counts
    // as black, so the test pins the red channel as the one compared with 128.
    grey.Image().fill(qRgb(128, 0, 0));
    grey.Image().setPixel(3, 4, qRgb(127, 255, 255));
    EXPECT_EQ(FindBlackRect(&grey), QRect(3, 4, 1, 1));
}

// A portrait picture for a 2560 x 1440 monitor, through the engine's own
// geometry: the request carries the parts in order with the headers, and
// the service's answer comes back as the result.
TEST(StabilityAI, OutpaintRequestAndAnswer)
{
    FakeStabilityService svc;
    TVmAIProviderStabilityAI p(WithKey(), LocalEndpoint(svc.Server));
    TBitmap src(1000, 1500);
    src.Image().fill(kAIPicture);
    // For a 1000x1500 picture, a 2560x1440 screen and limits of 1536x1536, the size is 1536 wide
    // and 1536 * 1440 / 2560 = 864 high.
    const QSize gen = ComputeGenerationSize(1000, 1500, 2560, 1440, 1536, 1536);
    ASSERT_EQ(gen, QSize(1536, 864));
    // The picture scaled to height 864 is 864 * 1000 / 1500 = 576 wide and centred, leaving (1536
    // - 576) / 2 = 480 on each side, the left and right checked below.
    const TAIMaskResult m = GenerateOutpaintMask(&src, gen.width(), gen.height());

    const AIOutcome o = Submit(p, *m.PaddedImage, *m.Mask, QStringLiteral("sunset über dem Meer"));
    ASSERT_TRUE(o.Done);
    ASSERT_TRUE(o.Bmp) << o.Error.toStdString();
    // The request went out, so the outcome arrived after the submit returned.
    EXPECT_FALSE(o.Synchronous);
    // Parts in this order; there is no up or down, since the picture spans the full height.
    EXPECT_EQ(svc.PartNames(), (QStringList{"image", "left", "right", "prompt", "output_format"}));
    EXPECT_EQ(svc.Part("left"), "480");
    EXPECT_EQ(svc.Part("right"), "480");
    EXPECT_EQ(svc.Part("prompt"), QStringLiteral("sunset über dem Meer").toUtf8());
    EXPECT_EQ(svc.Part("output_format"), "png");
    {
        // LastRequest and LastParts are shared with the fake's server thread, so they are read
        // under its lock.
        QMutexLocker l(&svc.Lock);
        EXPECT_EQ(svc.LastRequest.Header("Authorization"), "Bearer " + kKey.toUtf8());
        EXPECT_EQ(svc.LastRequest.Header("Accept"), "image/png");
        EXPECT_EQ(svc.LastParts[0].FileName, "image.png");
        EXPECT_EQ(svc.LastParts[0].ContentType, "image/png");
        // Only the picture region, 576x864, is uploaded; the padding fields say how far it is to
        // grow.
        EXPECT_EQ(QImage::fromData(svc.LastParts[0].Data, "PNG").size(), QSize(576, 864)) << "the picture alone";
    }
    EXPECT_EQ(o.Bmp->Width(), 1536);
    EXPECT_EQ(o.Bmp->Height(), 864);
    EXPECT_EQ(o.Bmp->PixelFormat(), pf24bit);
    // x=10 lies in the left padding and shows the fake's fill, while x=768 is the middle of the
    // picture.
    EXPECT_EQ(o.Bmp->Image().pixel(10, 400) & 0xFFFFFF, kFill & 0xFFFFFF);
    EXPECT_EQ(o.Bmp->Image().pixel(768, 400) & 0xFFFFFF, kAIPicture & 0xFFFFFF);
}

// Which padding fields are sent.
TEST(StabilityAI, PaddingFields)
{
    struct Case {
        const char* what;
        QRect picture; // on a 200 x 100 canvas
        QString prompt;
        QStringList parts;
    } cases[] = {
        // touches the top edge: no "up"; an empty prompt: no "prompt"
        {"top edge", QRect(50, 0, 100, 80), QString(), {"image", "left", "right", "down", "output_format"}},
        // fills the width: only "up" and "down"
        {"full width", QRect(0, 10, 200, 70), QStringLiteral("p"), {"image", "up", "down", "prompt", "output_format"}},
    };
    FakeStabilityService svc;
    TVmAIProviderStabilityAI p(WithKey(), LocalEndpoint(svc.Server));
    // A side gets a field only when its padding is above zero, and prompt only when the prompt is
    // not empty; e.g. picture 50,0,100,80 on 200x100 gives left 50, right 50, up 0 and down 20.
    for (const Case& c : cases) {
        const TAIMaskResult m = Canvas(200, 100, c.picture);
        const AIOutcome o = Submit(p, *m.PaddedImage, *m.Mask, c.prompt);
        ASSERT_TRUE(o.Bmp) << c.what << ": " << o.Error.toStdString();
        EXPECT_EQ(svc.PartNames(), c.parts) << c.what;
        EXPECT_EQ(o.Bmp->Width(), 200) << c.what;
        EXPECT_EQ(o.Bmp->Height(), 100) << c.what;
    }
}

// Checks that fail before any request: the outcome comes at once, inside
// the submit, and the service sees nothing.
TEST(StabilityAI, SynchronousFailures)
{
    struct Case {
        const char* what;
        int w, h;
        QRect picture;
        QString base; // empty: the local service
        QString error;
    } cases[] = {
        {"no black pixel", 100, 100, QRect(), QString(),
         QStringLiteral("Stability AI: source placement rectangle not found in mask")},
        {"a padding above 2000", 2600, 100, QRect(2001, 0, 100, 100), QString(),
         QStringLiteral("Stability AI: required padding exceeds 2000px on one side (L=2001 R=499 U=0 D=0). "
                        "Use ComfyUI or SD WebUI for this aspect ratio.")},
        {"plain http to another host", 100, 100, QRect(10, 10, 50, 50), QStringLiteral("http://example.com"),
         QStringLiteral("Stability AI: the API key is sent only over https (or http to this computer), not to "
                        "http://example.com")},
    };
    FakeStabilityService svc;
    for (const Case& c : cases) {
        // Each row uses the local fake unless it names another base address.
        TStabilityEndpoint ep = LocalEndpoint(svc.Server);
        if (!c.base.isEmpty())
            ep.BaseUrl = c.base;
        TVmAIProviderStabilityAI p(WithKey(), ep);
        const TAIMaskResult m = Canvas(c.w, c.h, c.picture);
        const AIOutcome o = Submit(p, *m.PaddedImage, *m.Mask, QStringLiteral("p"));
        // The check failed inside the submit, before any request was made.
        EXPECT_TRUE(o.Synchronous) << c.what;
        EXPECT_EQ(o.Error, c.error) << c.what;
        EXPECT_FALSE(o.Bmp) << c.what;
    }
    // A padding of exactly 2000 is sent.
    TVmAIProviderStabilityAI p(WithKey(), LocalEndpoint(svc.Server));
    // The picture at x 2000 on a 2100 canvas needs left padding 2000 and right 0, exactly the
    // limit, which must be accepted while 2001 above was refused.
    const TAIMaskResult m = Canvas(2100, 100, QRect(2000, 0, 100, 100));
    const AIOutcome o = Submit(p, *m.PaddedImage, *m.Mask, QString());
    EXPECT_TRUE(o.Bmp) << o.Error.toStdString();
    // The rows above sent nothing, so this is the only call the fake has counted.
    EXPECT_EQ(svc.Server.Hits(QString::fromLatin1(kOutpaint)), 1);
}

TEST(StabilityAI, AddressesTheKeyMayGoTo)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.stability.ai", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10", true},
        {"http://localhost:99", true},
        {"http://[::1]:99", true},
        {"http://api.stability.ai", false},
        {"http://127.0.0.1.evil.example", false},
        {"ftp://127.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StabilityAddressError(QString::fromLatin1(c.url)).isEmpty(), c.allowed) << c.url;
}

TEST(StabilityAI, TestConnection)
{
    LocalHttpServer srv;
    struct Case {
        const char* what;
        QString key;
        std::optional<LocalHttpServer::Response> answer;
        QString expected;
        int hits;
    };
    // ok keeps the default status, which the "accepted" row relies on to be a success; the others
    // set their status and body below.
    LocalHttpServer::Response ok, denied, failed, echoed, redirect, notJson;
    echoed.Status = 500;
    echoed.Body = "no account for key " + kKey.toUtf8();
    ok.Body = "{\"id\":\"user-1\",\"email\":\"a@b.c\"}";
    notJson.Body = "<html>a login page</html>";
    denied.Status = 401;
    denied.Body = "unauthorized";
    failed.Status = 500;
    failed.Body = "oops";
    redirect.Status = 302;
    redirect.Headers.append(qMakePair(QByteArray("Location"), srv.Url(QStringLiteral("/elsewhere")).toUtf8()));
    // hits is how many account requests the row must cause; the empty key fails before sending
    // one.
    const Case cases[] = {
        {"accepted", kKey, ok, QString(), 1},
        {"refused key", kKey, denied, QStringLiteral("Invalid API key"), 1},
        {"server fault", kKey, failed, QStringLiteral("HTTP 500: oops"), 1},
        {"server fault quoting the key", kKey, echoed, QStringLiteral("HTTP 500: no account for key ***"), 1},
        {"redirect is not followed", kKey, redirect, QStringLiteral("HTTP 302: "), 1},
        {"a 200 that is no JSON: another server", kKey, notJson, QStringLiteral("Connection failed: the answer is not valid JSON"), 1},
        {"empty key: no request", QString(), ok, QStringLiteral("API key is empty"), 0},
    };
    for (const Case& c : cases) {
        // The optional is dereferenced without a check, so every row has to hold an answer.
        srv.Set(QString::fromLatin1(kAccount), *c.answer);
        const int before = srv.Hits(QString::fromLatin1(kAccount));
        TVmAIProviderStabilityAI p(WithKey(c.key), LocalEndpoint(srv));
        EXPECT_EQ(p.TestConnection(), c.expected) << c.what;
        EXPECT_EQ(srv.Hits(QString::fromLatin1(kAccount)) - before, c.hits) << c.what;
        if (c.hits) {
            // The key travels as a Bearer token in the Authorization header.
            EXPECT_EQ(srv.Requests().last().Header("Authorization"), "Bearer " + kKey.toUtf8()) << c.what;
        }
    }
    EXPECT_EQ(srv.Hits(QStringLiteral("/elsewhere")), 0);
    // Nothing listens: the transport's reason.
    TStabilityEndpoint dead;
    dead.BaseUrl = QStringLiteral("http://127.0.0.1:1");
    TVmAIProviderStabilityAI p(WithKey(), dead);
    EXPECT_TRUE(p.TestConnection().startsWith(QStringLiteral("Connection failed: ")));
}

// Answers that are errors or hostile: each gives its text, within the
// answer cap, with no new file, and never with the key in it.
TEST(StabilityAI, HostileAnswers)
{
    // A broken deadline fails here instead of hanging the suite.
    const TimeLimit limit(90000);
    // Temporary user directories whose file list is compared before and after, to show that no
    // answer leaves a file behind.
    TempUserDirs home;
    LocalHttpServer srv;
    const qint64 cap = 4 * 1024 * 1024;
    const QByteArray huge = PngHeaderClaiming(100000, 100000);
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);

    struct Case {
        const char* what;
        LocalHttpServer::Response answer;
        QString expected;     // the whole text, or its start when prefix is set
        bool prefix = false;
        // The answer's deadline: short where the case is the time-out, far
        // above a busy machine's delays where a time-out would hide the fault.
        int timeoutMs = 60000;
    };
    // A valid one-pixel PNG held back 5 s, against a 1.5 s deadline in its row.
    LocalHttpServer::Response late = AIAnswer(200, Png(one));
    late.DelayMs = 5000;
    // 2000 bytes sent out with 20 ms pauses, so the body cannot be complete within its row's 1.5 s
    // deadline even though data keeps arriving.
    LocalHttpServer::Response trickle = AIAnswer(200, QByteArray(2000, 'x'));
    trickle.DripMs = 20;
    LocalHttpServer::Response redirect = AIAnswer(302, "moved");
    redirect.Headers.append(qMakePair(QByteArray("Location"), srv.Url(QStringLiteral("/elsewhere")).toUtf8()));
    // No leading bytes, then 2^40 filler bytes with no length, ended only by the cap.
    LocalHttpServer::Response endless = AIAnswer(200, QByteArray());
    endless.FillBytes = qint64(1) << 40;
    endless.NoLength = true;
    const Case cases[] = {
        {"refused key", AIAnswer(401, "{\"errors\":[\"bad key\"]}"),
         QStringLiteral("Stability AI error 401: {\"errors\":[\"bad key\"]}")},
        {"a refusal that echoes the header", AIAnswer(401, "bad key Bearer " + kKey.toUtf8()),
         QStringLiteral("Stability AI error 401: bad key Bearer ***")},
        {"a refusal that quotes the key alone", AIAnswer(403, "key " + kKey.toUtf8() + " is blocked"),
         QStringLiteral("Stability AI error 403: key *** is blocked")},
        {"a long error body is quoted up to 1000 characters", AIAnswer(400, QByteArray(5000, 'e')),
         QStringLiteral("Stability AI error 400: ") + QString(1000, QLatin1Char('e'))},
        {"a 100000x100000 PNG header", AIAnswer(200, huge),
         QStringLiteral("Stability AI exception: the answer's picture is 100000x100000 for a 400x200 canvas")},
        {"a 1x1 PNG", AIAnswer(200, Png(one)),
         QStringLiteral("Stability AI exception: the answer's picture is 1x1 for a 400x200 canvas")},
        {"HTML with 200", AIAnswer(200, "<html><body>maintenance</body></html>"),
         QStringLiteral("Stability AI exception: the answer is no PNG picture")},
        {"an answer after the time-out", late, QStringLiteral("Stability AI exception: "), true, 1500},
        {"a trickle", trickle, QStringLiteral("Stability AI exception: "), true, 1500},
        {"a redirect is not followed", redirect, QStringLiteral("Stability AI error 302: moved")},
        {"an endless body", endless,
         QStringLiteral("Stability AI exception: The answer is larger than %1 bytes").arg(cap)},
    };
    TStabilityEndpoint ep = LocalEndpoint(srv);
    ep.MaxAnswerBytes = cap;
    // Taken before the loop, so a file written by any row shows in the final comparison.
    const QStringList filesBefore = FilesUnder(home.Home());
    for (const Case& c : cases) {
        srv.Set(QString::fromLatin1(kOutpaint), c.answer);
        ep.ResponseTimeoutMs = c.timeoutMs;
        TVmAIProviderStabilityAI p(WithKey(), ep);
        const TAIMaskResult m = Canvas(400, 200, QRect(100, 0, 200, 200));
        AllocWatch watch;
        const AIOutcome o = Submit(p, *m.PaddedImage, *m.Mask, QStringLiteral("p"));
        ASSERT_TRUE(o.Done) << c.what;
        EXPECT_FALSE(o.Bmp) << c.what;
        if (c.prefix)
            EXPECT_TRUE(o.Error.startsWith(c.expected) && o.Error.size() > c.expected.size())
                << c.what << ": " << o.Error.toStdString();
        else
            EXPECT_EQ(o.Error, c.expected) << c.what;
        // Checked for every row, including those that quote the Authorization header or the key
        // alone.
        EXPECT_FALSE(o.Error.contains(kKey)) << c.what;
        // No single allocation during the row may reach three times the cap, whether the body is
        // endless or the header claims a huge picture.
        EXPECT_LT(watch.Largest(), size_t(3 * cap)) << c.what;
    }
    EXPECT_EQ(srv.Hits(QStringLiteral("/elsewhere")), 0);
    EXPECT_EQ(FilesUnder(home.Home()), filesBefore);
}
