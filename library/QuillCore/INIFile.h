#pragma once
// TIniFileEx: an INI file bound to one section, with typed reads and writes.
// Every write reaches the file at once (QuillCore/IniEngine.h).

#include "Platform/Color.h"
#include "Platform/FontStyle.h"
#include "QuillCore/IniEngine.h"

#include <cstdint>

struct FontStruct {
    QString Name;
    int Size = 0;
    TFontStyles Style;
    TColor Color = 0;
    bool operator==(const FontStruct&) const = default;
};

class TIniFileEx : public TIniFile {
public:
    // Creates the folder of FileName (with its parents) when missing; raises
    // EInOutError when it cannot be created.
    TIniFileEx(const QString& SectionName, const QString& FileName);
    ~TIniFileEx() override;

    const QString& Section() const { return FSection; }

    bool ValueExists(const QString& Ident);

    bool Read(const QString& Ident, bool Default);
    int Read(const QString& Ident, int Default);
    QString Read(const QString& Ident, const QString& Default);
    QString Read(const QString& Ident, const char* Default) { return Read(Ident, QString::fromUtf8(Default)); }
    double Read(const QString& Ident, double Default);
    TDateTime ReadDate(const QString& Ident, TDateTime Default);

    void Write(const QString& Ident, bool Value);
    void Write(const QString& Ident, int Value);
    void Write(const QString& Ident, const QString& Value);
    void Write(const QString& Ident, const char* Value) { Write(Ident, QString::fromUtf8(Value)); }
    void Write(const QString& Ident, double Value);
    void WriteDate(const QString& Ident, TDateTime Value);

    // Default font: Arial, size 8, colour 0, no style (when Ident+"Name" is missing).
    FontStruct ReadFont(const QString& Ident);
    void WriteFont(const QString& Ident, const FontStruct& Font);

    // The unbound operations of the INI class stay available.
    using TIniFile::ReadDate;
    using TIniFile::ValueExists;
    using TIniFile::WriteDate;

protected:
    QString FSection;
};
