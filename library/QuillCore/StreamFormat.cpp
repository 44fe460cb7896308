/*
 * Non-template helpers of the binary format. They log through the application log only when
 * AppData is set, convert between a string list and one CR LF text, and read big-endian values
 * through TStream's virtual ReadBuffer, so a short stream raises EReadError.
 */
#include "QuillCore/StreamFormat.h"

#include "QuillCore/AppData.h"

void QuillStreamLogError(const QString& msg)
{
    if (AppData)
        AppData->LogError(msg);
}

void SetStringsText(QStringList& list, const QString& text)
{
    list.clear();
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end) {
        const QChar* start = p;
        // Each line ends at one CR, LF or CR LF: "x\r\ny\nz" gives three lines, while "\n\r"
        // counts as two breaks.
        while (p < end && *p != QLatin1Char('\r') && *p != QLatin1Char('\n'))
            ++p;
        list.append(QString(start, p - start));
        if (p < end && *p == QLatin1Char('\r'))
            ++p;
        if (p < end && *p == QLatin1Char('\n'))
            ++p;
    }
}

QString StringsText(const QStringList& list)
{
    QString out;
    qsizetype len = 0;
    for (const QString& s : list)
        len += s.size() + 2;
    out.reserve(len);
    for (const QString& s : list) {
        out += s;
        out += QLatin1String("\r\n");
    }
    return out;
}

void ReverseBytes(uint32_t& value)
{
    value = qbswap(value);
}

uint16_t ReadWordBE(TStream& stream)
{
    uint16_t v;
    stream.ReadBuffer(&v, 2);
    return qFromBigEndian(v);
}

uint32_t ReadCardinalBE(TStream& stream)
{
    uint32_t v;
    stream.ReadBuffer(&v, 4);
    return qFromBigEndian(v);
}
