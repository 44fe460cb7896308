/*
 * Builds the block with the standard 8-byte header, a maker ID packed as three 5-bit letters,
 * version 1.4, a 53 × 30 cm size, optional text descriptors and a checksum byte.
 */
#pragma once
// A valid 128-byte EDID base block for tests: maker, product, numeric
// serial, and optional name (0xFC) and serial (0xFF) descriptors.

#include <QByteArray>
#include <cstdint>

inline QByteArray MakeTestEdid(const char maker[3], uint16_t product, uint32_t serial, const QByteArray& name,
                               const QByteArray& serialText)
{
    QByteArray b(128, '\0');
    const char header[8] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    for (int i = 0; i < 8; ++i)
        b[i] = header[i];
    // Each letter is 1 to 26. "ABC" gives (1<<10)|(2<<5)|3 = 0x0443, stored high byte first, while
    // the product and serial are little-endian.
    const uint16_t id = uint16_t(((maker[0] - 'A' + 1) << 10) | ((maker[1] - 'A' + 1) << 5) | (maker[2] - 'A' + 1));
    b[8] = char(id >> 8);
    b[9] = char(id & 0xFF);
    b[10] = char(product & 0xFF);
    b[11] = char(product >> 8);
    for (int i = 0; i < 4; ++i)
        b[12 + i] = char((serial >> (8 * i)) & 0xFF);
    b[18] = 1;
    b[19] = 4;
    b[21] = 53;  // cm
    b[22] = 30;
    auto descriptor = [&](int at, uint8_t tag, const QByteArray& text) {
        b[at + 3] = char(tag);
        // Text longer than 13 bytes is cut. Shorter text ends with a line feed and is padded with
        // spaces: "AB" becomes "AB\n" and ten spaces.
        QByteArray t = text.left(13);
        if (t.size() < 13)
            t += '\n';
        while (t.size() < 13)
            t += ' ';
        for (int i = 0; i < 13; ++i)
            b[at + 5 + i] = t[i];
    };
    // A null name leaves that descriptor all zero, while an empty one still writes a tag and a
    // bare line feed.
    if (!name.isNull())
        descriptor(54, 0xFC, name);
    if (!serialText.isNull())
        descriptor(72, 0xFF, serialText);
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = uint8_t(sum + uint8_t(b[i]));
    // Makes all 128 bytes sum to 0 mod 256; a sum of 0x37 gives 0xC9, and a sum of 0 gives 0.
    b[127] = char(uint8_t(0x100 - sum));
    return b;
}
