#pragma once
// What the tests of the outpainting providers share: the settings of a
// provider at a server, a canvas with its mask, a request submitted with its
// outcome caught, and a canned server answer. Header only: include it from
// tests that link the engine.
//
//   const AICanvas c = MakeAICanvas(320, 180, QRect(80, 0, 160, 180));
//   auto o = SubmitAIOutpaint(provider, *c.Padded, *c.Mask, "hills", "blurry", 75);
//   ASSERT_TRUE(o->Bmp) << o->Error.toStdString();

#include "Platform/Bitmap.h"
#include "VmAIProvider.h"
#include "support/LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QPainter>
#include <QtEndian>
#include <memory>

// The picture's colour in a canvas.
inline constexpr QRgb kAIPicture = qRgb(30, 120, 60);

inline RAISettings AIServerAt(TAIProviderType Type, const QString& Url)
{
    RAISettings s;
    s.ProviderType = Type;
    s.ServerURL = Url;
    return s;
}

// What the callback gave; Synchronous: it ran inside SubmitOutpaint.
struct AIOutcome {
    bool Done = false;
    bool Synchronous = false;
    std::unique_ptr<TBitmap> Bmp;
    QString Error;
};

struct AICanvas {
    std::unique_ptr<TBitmap> Padded, Mask;
};

// A canvas with kAIPicture at Rect on black, its mask black there and white
// around.
inline AICanvas MakeAICanvas(int W, int H, const QRect& Rect)
{
    AICanvas c{std::make_unique<TBitmap>(W, H), std::make_unique<TBitmap>(W, H)};
    c.Padded->Image().fill(Qt::black);
    c.Mask->Image().fill(Qt::white);
    QPainter(&c.Padded->Image()).fillRect(Rect, kAIPicture);
    QPainter(&c.Mask->Image()).fillRect(Rect, Qt::black);
    return c;
}

// Submits the canvas at its own size; the outcome fills in when the
// callback runs.
inline std::shared_ptr<AIOutcome> StartAIOutpaint(TVmAIProvider& P, const TBitmap& Padded, const TBitmap& Mask,
                                                  const QString& Prompt, const QString& NegPrompt, int Quality)
{
    auto o = std::make_shared<AIOutcome>();
    P.SubmitOutpaint(&Padded, &Mask, Padded.Width(), Padded.Height(), Prompt, NegPrompt, Quality,
                     [o](std::unique_ptr<TBitmap> b, const QString& e) {
                         o->Done = true;
                         o->Bmp = std::move(b);
                         o->Error = e;
                     });
    o->Synchronous = o->Done;
    return o;
}

// StartAIOutpaint, then the event loop until the outcome or WaitMs.
inline std::shared_ptr<AIOutcome> SubmitAIOutpaint(TVmAIProvider& P, const TBitmap& Padded, const TBitmap& Mask,
                                                   const QString& Prompt, const QString& NegPrompt, int Quality,
                                                   int WaitMs = kEventLimitMs)
{
    auto o = StartAIOutpaint(P, Padded, Mask, Prompt, NegPrompt, Quality);
    WaitUntil([&] { return o->Done; }, WaitMs);
    return o;
}

inline LocalHttpServer::Response AIAnswer(int Status, const QByteArray& Body)
{
    LocalHttpServer::Response a;
    a.Status = Status;
    a.Body = Body;
    return a;
}

// A PNG signature and header that claim W x H (8-bit RGB), then 1000 bytes
// of garbage.
inline QByteArray PngHeaderClaiming(quint32 W, quint32 H)
{
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    uchar dims[8];
    qToBigEndian<quint32>(W, dims);
    qToBigEndian<quint32>(H, dims + 4);
    return png + QByteArray(reinterpret_cast<const char*>(dims), 8) + QByteArray("\x08\x02\x00\x00\x00", 5)
           + QByteArray(4, '\0') + QByteArray(1000, 'z');
}
