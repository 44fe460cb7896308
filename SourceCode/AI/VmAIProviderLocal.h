#pragma once
// What the two local image-generation servers (ComfyUI, SD WebUI / Forge)
// share: their time-outs and answer caps, their addresses, the PNG form of
// a bitmap (fast rather than small) and base64 with line breaks. Any
// thread.

#include "VmAIProvider.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

struct HttpRequest;

// Time-outs and caps of a local server's requests; tests shorten them.
struct TLocalAIEndpoint {
    int ConnectTimeoutMs = 30000;
    int ResponseTimeoutMs = 300000;            // a generation
    int StepConnectTimeoutMs = 15000;          // ComfyUI's uploads, submission, polls, download
    int StepResponseTimeoutMs = 30000;
    int TestConnectTimeoutMs = 10000;
    int TestResponseTimeoutMs = 15000;
    int BusyTimeoutMs = 1000;                  // the busy question, both ways
    int QueryConnectTimeoutMs = 5000;          // ComfyUI's model lists
    int QueryResponseTimeoutMs = 10000;
    qint64 MaxAnswerBytes = 128 * 1024 * 1024; // a picture (base64 in JSON for SD WebUI)
    qint64 MaxSmallAnswerBytes = 8 * 1024 * 1024; // lists, status and history answers
    int PollIntervalMs = 1500;                 // ComfyUI's history poll pause
    int PollLimitMs = 300000;                  // ComfyUI's generation limit
    // Milliseconds since some fixed start; empty: a steady clock.
    std::function<qint64()> Clock;
};

// Base + Path (one "/" between them), before Base's query and fragment;
// a query of Path comes first in the one query of the result
// ("http://host/sd/?api_key=K" and "/sdapi/v1/progress?skip=1" give
// "http://host/sd/sdapi/v1/progress?skip=1&api_key=K").
QString LocalAIUrl(const QString& Base, const QString& Path);

// The picture as an 8-bit PNG, grey when every pixel is grey, else RGB
// (alpha dropped), packed for speed rather than size; raises when it cannot
// be encoded. Any thread.
QByteArray ImageToPNG(const QImage& Image);
// ImageToPNG of the bitmap's picture. Asserts Bmp.
QByteArray BitmapToPNG(const TBitmap* Bmp);

// Data in base64 (standard alphabet, "=" padding) with a CR LF after every
// 76 characters (none after the last line).
QByteArray Base64Lines(const QByteArray& Data);

// The bytes of a base64 text (standard alphabet); every other character
// is passed over, as QByteArray::fromBase64 does.
QByteArray Base64Decode(const char* Text, qsizetype Size);

// Base64Lines of BitmapToPNG. Asserts "BitmapToPNGBase64: Bmp cannot be nil".
QByteArray BitmapToPNGBase64(const TBitmap* Bmp);
