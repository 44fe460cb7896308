/*
 * Builds compact JSON text in one byte buffer through chained calls. Each value method first calls
 * BeforeValue. BeforeValue writes the separating comma by reading FFirst, a stack with one flag
 * per open object or array, unless the value follows Key. Begin calls push a flag and End calls
 * pop it, so the calls must nest, and inside an object they must alternate Key and value.
 */
#include "QuillCore/JsonWriter.h"

#include <cmath>

void TJsonWriter::BeforeValue()
{
    // A value right after Key takes no comma, since the key already had its separator.
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    // At top level FFirst is empty and no comma is written.
    if (!FFirst.isEmpty()) {
        if (!FFirst.last())
            FText += ',';
        FFirst.last() = false;
    }
}

TJsonWriter& TJsonWriter::BeginObject()
{
    BeforeValue();
    FText += '{';
    FFirst.append(true);
    return *this;
}

TJsonWriter& TJsonWriter::EndObject()
{
    // End calls skip BeforeValue because a closing bracket never takes a comma.
    FText += '}';
    if (!FFirst.isEmpty())
        FFirst.removeLast();
    return *this;
}

TJsonWriter& TJsonWriter::BeginArray()
{
    BeforeValue();
    FText += '[';
    FFirst.append(true);
    return *this;
}

TJsonWriter& TJsonWriter::EndArray()
{
    FText += ']';
    if (!FFirst.isEmpty())
        FFirst.removeLast();
    return *this;
}

TJsonWriter& TJsonWriter::Key(const QString& Name)
{
    BeforeValue();
    FText += Quote(Name);
    FText += ':';
    FAfterKey = true;
    return *this;
}

TJsonWriter& TJsonWriter::String(const QString& Value)
{
    BeforeValue();
    FText += Quote(Value);
    return *this;
}

TJsonWriter& TJsonWriter::Latin1String(const QByteArray& Value)
{
    BeforeValue();
    FText += '"';
    const char* p = Value.constData();
    const char* const end = p + Value.size();
    while (p < end) {
        // Runs of characters that need no escape are copied whole.
        const char* run = p;
        while (p < end && uchar(*p) >= 32 && uchar(*p) <= 127 && *p != '"' && *p != '\\')
            ++p;
        FText.append(run, p - run);
        if (p == end)
            break;
        const QByteArray q = Quote(QString(QChar(uchar(*p))));
        FText.append(q.constData() + 1, q.size() - 2);
        ++p;
    }
    FText += '"';
    return *this;
}

TJsonWriter& TJsonWriter::Int(qint64 Value)
{
    BeforeValue();
    FText += QByteArray::number(Value);
    return *this;
}

TJsonWriter& TJsonWriter::Double(double Value, int Digits)
{
    BeforeValue();
    if (!std::isfinite(Value)) {
        FText += "null";
        return *this;
    }
    // Qt's formatting ignores the C locale (a "," decimal separator).
    QByteArray t = QByteArray::number(Value, 'g', Digits < 1 ? 1 : (Digits > 17 ? 17 : Digits));
    if (!t.contains('.') && !t.contains('e'))
        t += ".0";
    FText += t;
    return *this;
}

TJsonWriter& TJsonWriter::Bool(bool Value)
{
    BeforeValue();
    FText += Value ? "true" : "false";
    return *this;
}

TJsonWriter& TJsonWriter::Null()
{
    BeforeValue();
    FText += "null";
    return *this;
}

TJsonWriter& TJsonWriter::Raw(const QByteArray& Json)
{
    BeforeValue();
    FText += Json;
    return *this;
}

QByteArray TJsonWriter::Quote(const QString& Value)
{
    static const char kHex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(Value.size() + 2);
    out += '"';
    for (const QChar qc : Value) {
        const ushort c = qc.unicode();
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c < 32 || c > 127) {
            // UTF-16 code units, so a surrogate pair becomes two escapes.
            out += "\\u";
            out += kHex[(c >> 12) & 15];
            out += kHex[(c >> 8) & 15];
            out += kHex[(c >> 4) & 15];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
    return out;
}
