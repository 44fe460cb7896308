/*
 * Binds an INI file to one section, so callers pass only the key. Each typed Read, Write, ReadDate
 * and WriteDate forwards to the matching section-taking call of the base class with the stored
 * FSection. The constructor creates the file's folder before the base object opens the file. The
 * font helpers spread one font over four keys built from a common prefix.
 */
#include "QuillCore/INIFile.h"

#include "QuillCore/IO.h"

#include <QDir>

TIniFileEx::TIniFileEx(const QString& SectionName, const QString& FileName)
    : TIniFile((
          [&] {
              // This lambda runs inside the base-class initializer through the comma operator, so
              // the folder exists before TIniFile's constructor loads the file. With Silent set,
              // an invalid path gives an empty folder. The isEmpty check then skips
              // ForceDirectories, which asserts on an empty argument.
              const QString folder = FileName.isEmpty() ? QString() : ExtractFolderChecked(FileName, true);
              if (!folder.isEmpty() && ForceDirectories(folder) < 0)
                  throw EInOutError(QStringLiteral("Cannot create folder: ") + QDir::toNativeSeparators(folder));
          }(),
          FileName)),
      FSection(SectionName)
{
}

TIniFileEx::~TIniFileEx() = default;

bool TIniFileEx::ValueExists(const QString& Ident)
{
    return TIniFile::ValueExists(FSection, Ident);
}

bool TIniFileEx::Read(const QString& Ident, bool Default)
{
    return ReadBool(FSection, Ident, Default);
}

int TIniFileEx::Read(const QString& Ident, int Default)
{
    return ReadInteger(FSection, Ident, Default);
}

QString TIniFileEx::Read(const QString& Ident, const QString& Default)
{
    return ReadString(FSection, Ident, Default);
}

double TIniFileEx::Read(const QString& Ident, double Default)
{
    return ReadFloat(FSection, Ident, Default);
}

TDateTime TIniFileEx::ReadDate(const QString& Ident, TDateTime Default)
{
    return TIniFile::ReadDate(FSection, Ident, Default);
}

void TIniFileEx::Write(const QString& Ident, bool Value)
{
    WriteBool(FSection, Ident, Value);
}

void TIniFileEx::Write(const QString& Ident, int Value)
{
    WriteInteger(FSection, Ident, Value);
}

void TIniFileEx::Write(const QString& Ident, const QString& Value)
{
    WriteString(FSection, Ident, Value);
}

void TIniFileEx::Write(const QString& Ident, double Value)
{
    WriteFloat(FSection, Ident, Value);
}

void TIniFileEx::WriteDate(const QString& Ident, TDateTime Value)
{
    TIniFile::WriteDate(FSection, Ident, Value);
}

FontStruct TIniFileEx::ReadFont(const QString& Ident)
{
    FontStruct f;
    f.Name = QStringLiteral("Arial");
    f.Size = 8;
    f.Color = 0;
    // Only the Name key decides whether a font is stored. When it is missing, the defaults are
    // returned and Style stays default-constructed.
    if (!ValueExists(Ident + QStringLiteral("Name")))
        return f;
    f.Name = Read(Ident + QStringLiteral("Name"), QStringLiteral("Arial"));
    f.Color = TColor(Read(Ident + QStringLiteral("Color"), 0));
    f.Size = Read(Ident + QStringLiteral("Size"), 8);
    f.Style = TFontStyles::FromInt(Read(Ident + QStringLiteral("Style"), 0));
    return f;
}

void TIniFileEx::WriteFont(const QString& Ident, const FontStruct& Font)
{
    Write(Ident, QString());
    Write(Ident + QStringLiteral("Name"), Font.Name);
    // The colour goes through int32_t, so it is stored as a signed integer and ReadFont reads it
    // back with TColor(int).
    Write(Ident + QStringLiteral("Color"), int(int32_t(Font.Color)));
    Write(Ident + QStringLiteral("Size"), Font.Size);
    Write(Ident + QStringLiteral("Style"), Font.Style.ToInt());
}
