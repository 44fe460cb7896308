#pragma once
// The suite's one JSON writer: compact text (no whitespace), members in the
// order they are written, every character below 32 or above 127 escaped, so
// the result is plain ASCII. Numbers are written as asked: integers as
// integers, Double() always with a decimal point (7.0 stays 7.0). Used for
// the AI cache's index and the requests of the local AI servers. Any thread;
// one writer per text.
//
//   TJsonWriter w;
//   w.BeginObject().Key("w").Int(1920).Key("created").Double(46000.5).EndObject();
//   QByteArray text = w.Text();   // {"w":1920,"created":46000.5}

#include <QByteArray>
#include <QString>
#include <QVector>

class TJsonWriter {
public:
    TJsonWriter& BeginObject();
    TJsonWriter& EndObject();
    TJsonWriter& BeginArray();
    TJsonWriter& EndArray();
    // The name of the next member (inside an object).
    TJsonWriter& Key(const QString& Name);
    TJsonWriter& Key(const char* Name) { return Key(QString::fromUtf8(Name)); }

    TJsonWriter& String(const QString& Value);
    TJsonWriter& String(const char* Value) { return String(QString::fromUtf8(Value)); }
    // A Latin-1 text (a large base64 block, say), escaped as String does.
    TJsonWriter& Latin1String(const QByteArray& Value);
    TJsonWriter& Int(qint64 Value);
    // Up to Digits significant digits, always with a decimal point or an
    // exponent; NaN and infinities (no JSON form) are written as null.
    TJsonWriter& Double(double Value, int Digits = 15);
    TJsonWriter& Bool(bool Value);
    TJsonWriter& Null();
    // A value that is already JSON text (another writer's Text()).
    TJsonWriter& Raw(const QByteArray& Json);

    // Room for Bytes of text without growing.
    void Reserve(qsizetype Bytes) { FText.reserve(Bytes); }
    const QByteArray& Text() const { return FText; }

    // Value as a JSON string literal, quotes included.
    static QByteArray Quote(const QString& Value);

private:
    void BeforeValue();

    QByteArray FText;
    QVector<bool> FFirst;   // per open container: no element written yet
    bool FAfterKey = false;
};
