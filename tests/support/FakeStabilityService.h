#pragma once
// A fake of the hosted outpainting service for tests of its provider: on
// "/v2beta/stable-image/edit/outpaint" of a LocalHttpServer on 127.0.0.1 it
// reads the multipart form, grows the "image" part by the "left", "right",
// "up" and "down" fields and fills the padding in kFill, answering a PNG.
// It keeps the last request and its parts.
//
//   FakeStabilityService svc;
//   TStabilityEndpoint ep;
//   ep.BaseUrl = svc.Server.BaseUrl();

#include "support/LocalHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QStringList>

struct MultipartPart {
    QByteArray Name, FileName, ContentType, Data;
};

// The parts of a multipart/form-data body, in order.
inline QList<MultipartPart> ParseMultipart(const LocalHttpServer::Request& R)
{
    QList<MultipartPart> parts;
    const QByteArray type = R.Header("Content-Type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return parts;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray sep = "--" + boundary;
    qsizetype pos = R.Body.indexOf(sep);
    while (pos >= 0) {
        pos += sep.size();
        if (R.Body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headEnd = R.Body.indexOf("\r\n\r\n", pos);
        const qsizetype next = R.Body.indexOf(sep, pos);
        if (headEnd < 0 || next < 0)
            break;
        MultipartPart p;
        for (const QByteArray& line : R.Body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const auto field = [&](const QByteArray& key) {
                const int k = l.indexOf(key + "=\"");
                return k < 0 ? QByteArray() : l.mid(k + key.size() + 2, l.indexOf('"', k + key.size() + 2) - k - key.size() - 2);
            };
            if (l.toLower().startsWith("content-disposition:")) {
                p.Name = field("name");
                p.FileName = field("filename");
            } else if (l.toLower().startsWith("content-type:")) {
                p.ContentType = l.mid(13).trimmed();
            }
        }
        p.Data = R.Body.mid(headEnd + 4, next - headEnd - 4 - 2);
        parts.append(p);
        pos = next;
    }
    return parts;
}

// A service that follows the contract: it grows the picture by the
// paddings and fills them in kFill.
class FakeStabilityService {
public:
    static constexpr QRgb kFill = 0xFFFF00FF; // the padding's colour

    static QByteArray Png(const QImage& Img)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Img.save(&buffer, "PNG");
        return bytes;
    }

    LocalHttpServer Server;
    QMutex Lock;
    QList<MultipartPart> LastParts;
    LocalHttpServer::Request LastRequest;

    FakeStabilityService()
    {
        Server.SetHandler(QStringLiteral("/v2beta/stable-image/edit/outpaint"), [this](const LocalHttpServer::Request& r) {
            const QList<MultipartPart> parts = ParseMultipart(r);
            {
                QMutexLocker l(&Lock);
                LastParts = parts;
                LastRequest = r;
            }
            LocalHttpServer::Response a;
            if (parts.isEmpty() || parts[0].Name != "image") {
                a.Status = 400;
                a.Body = "no image";
                return a;
            }
            const QImage img = QImage::fromData(parts[0].Data, "PNG");
            const auto pad = [&](const char* name) {
                for (const MultipartPart& p : parts)
                    if (p.Name == name)
                        return p.Data.toInt();
                return 0;
            };
            QImage out(img.width() + pad("left") + pad("right"), img.height() + pad("up") + pad("down"),
                       QImage::Format_RGB32);
            out.fill(kFill);
            QPainter(&out).drawImage(pad("left"), pad("up"), img);
            a.Body = Png(out);
            a.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
            return a;
        });
    }
    QStringList PartNames()
    {
        QMutexLocker l(&Lock);
        QStringList names;
        for (const MultipartPart& p : LastParts)
            names.append(QString::fromLatin1(p.Name));
        return names;
    }
    int Hits() const { return Server.Hits(QStringLiteral("/v2beta/stable-image/edit/outpaint")); }
    QByteArray Part(const char* Name)
    {
        QMutexLocker l(&Lock);
        for (const MultipartPart& p : LastParts)
            if (p.Name == Name)
                return p.Data;
        return {};
    }
};

