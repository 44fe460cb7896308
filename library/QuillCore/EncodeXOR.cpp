/*
 * Only the low byte of each UTF-16 unit is kept and shifted by one, 255 wrapping to 0, so decoding
 * restores only text whose units are all below 256.
 */
#include "QuillCore/EncodeXOR.h"

QString EncodeShiftChars(const QString& S)
{
    QString r(S.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < S.size(); ++i)
        r[i] = QChar(char16_t(quint8(S.at(i).unicode() & 0xFF) + 1) & 0xFF);
    return r;
}

QString DecodeShiftChars(const QString& S)
{
    QString r(S.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < S.size(); ++i)
        r[i] = QChar(char16_t(quint8(S.at(i).unicode() & 0xFF) - 1) & 0xFF);
    return r;
}
