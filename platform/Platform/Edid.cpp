/*
 * Decodes the 128-byte base block of an EDID record into maker, product code, serial, size and the
 * name and serial-text descriptors, and builds an identity string from them. ParseEdid leaves
 * Valid false unless the fixed header matches and the block's bytes sum to zero modulo 256.
 * EdidIdentity gives an empty string for such a result.
 */
#include "Platform/Edid.h"

namespace {

constexpr int kBlock = 128;

// A descriptor text: up to 13 bytes, ended by LF, padded with blanks;
// anything outside printable ASCII is dropped.
QString DescriptorText(const uint8_t* p)
{
    QString s;
    for (int i = 0; i < 13; ++i) {
        const uint8_t c = p[i];
        if (c == 0x0A || c == 0)
            break;
        if (c >= 0x20 && c < 0x7F)
            s += QLatin1Char(char(c));
    }
    return s.trimmed();
}

}  // namespace

TEdidInfo ParseEdid(const QByteArray& data)
{
    TEdidInfo info;
    if (data.size() < kBlock)
        return info;
    const auto* b = reinterpret_cast<const uint8_t*>(data.constData());
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i)
        if (b[i] != header[i])
            return info;
    uint8_t sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum = uint8_t(sum + b[i]);
    if (sum != 0)
        return info;

    // The maker is three 5-bit letters in a big-endian word, where 1 is 'A' and 26 is 'Z'.
    // Example: bytes 0x04 0x21 give letters 1, 1, 1, that is "AAA".
    const uint16_t id = uint16_t((b[8] << 8) | b[9]);
    for (int shift : {10, 5, 0}) {
        const int letter = (id >> shift) & 0x1F;
        info.Maker += (letter >= 1 && letter <= 26) ? QLatin1Char(char('A' + letter - 1)) : QLatin1Char('?');
    }
    // Product and serial are stored little-endian.
    info.Product = uint16_t(b[10] | (b[11] << 8));
    info.Serial = uint32_t(b[12]) | (uint32_t(b[13]) << 8) | (uint32_t(b[14]) << 16) | (uint32_t(b[15]) << 24);
    info.SizeCm = QSize(b[21], b[22]);
    // Four 18-byte descriptors; display descriptors start with 0, 0.
    for (int d = 54; d + 18 <= 126; d += 18) {
        if (b[d] != 0 || b[d + 1] != 0)
            continue;
        if (b[d + 3] == 0xFC)
            info.Name = DescriptorText(b + d + 5);
        else if (b[d + 3] == 0xFF)
            info.SerialText = DescriptorText(b + d + 5);
    }
    info.Valid = true;
    return info;
}

QString EdidIdentity(const TEdidInfo& edid)
{
    if (!edid.Valid)
        return QString();
    QString serial = edid.SerialText;
    if (serial.isEmpty())
        serial = QStringLiteral("%1").arg(edid.Serial, 8, 16, QLatin1Char('0')).toUpper();
    // Example: maker "ABC", product 0x1A2 and no serial text with Serial 0xbeef give
    // "ABC-01A2-0000BEEF". The final toUpper also upper-cases the serial text.
    return QStringLiteral("%1-%2-%3").arg(edid.Maker).arg(edid.Product, 4, 16, QLatin1Char('0')).arg(serial).toUpper();
}
