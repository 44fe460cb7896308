#pragma once
// Reader of a monitor's EDID block (the identity a display reports over its
// cable, read from the RandR output property "EDID"): maker, product code,
// serial and the descriptor texts of the 128-byte base block. Bounds-checked:
// any bytes give a result, invalid blocks one with Valid false.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>

struct TEdidInfo {
    bool Valid = false;
    QString Maker;         // three-letter PNP id ("DEL")
    uint16_t Product = 0;
    uint32_t Serial = 0;   // numeric serial, 0 when not given
    QString SerialText;    // serial descriptor (0xFF), trimmed
    QString Name;          // monitor name descriptor (0xFC), trimmed
    QSize SizeCm;          // screen size in cm (0 when unknown)
};

// Valid needs the fixed header and a correct checksum of the base block.
TEdidInfo ParseEdid(const QByteArray& data);

// "DEL-A0C3-ABC123": maker, product (4 hex digits), serial text or the
// numeric serial (8 hex digits); empty for an invalid block.
QString EdidIdentity(const TEdidInfo& edid);
