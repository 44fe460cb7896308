#include "QuillCore/IniEngine.h"

#include "Platform/CheckedSave.h"

#include "Platform/CodePage.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cmath>
#include <sys/stat.h>

// ------------------------------------------------------------ document

namespace {

struct TIniLine {
    QString Raw;      // the line as in the file (rebuilt when a value changes)
    QString Key;      // valid when IsKey
    QString Value;    // trimmed, quotes kept
    bool IsKey = false;
};

struct TIniSection {
    QString Name;
    QString HeaderRaw;
    QList<TIniLine> Lines;
};

enum class TIniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line breaks inside a name or value would start new lines in the file.
QString OneLine(const QString& s)
{
    if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')))
        return s;
    QString out = s;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

TIniLine ParseLine(const QString& raw)
{
    TIniLine line;
    line.Raw = raw;
    const QString t = raw.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return line;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return line;
    line.IsKey = true;
    line.Key = t.left(eq).trimmed();
    line.Value = t.mid(eq + 1).trimmed();
    return line;
}

}  // namespace

class TIniDocument {
public:
    QList<TIniLine> Preamble;
    QList<TIniSection> Sections;
    TIniEncoding Encoding = TIniEncoding::Utf8;

    void Clear()
    {
        Preamble.clear();
        Sections.clear();
    }

    void Parse(const QString& text)
    {
        Clear();
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        const qsizetype count = (!lines.isEmpty() && lines.last().isEmpty()) ? lines.size() - 1 : lines.size();
        for (qsizetype i = 0; i < count; ++i) {
            const QString& raw = lines[i];
            const QString t = raw.trimmed();
            if (t.startsWith(QLatin1Char('['))) {
                qsizetype close = t.indexOf(QLatin1Char(']'));
                if (close < 0)
                    close = t.size();
                Sections.append({t.mid(1, close - 1).trimmed(), raw, {}});
                continue;
            }
            (Sections.isEmpty() ? Preamble : Sections.last().Lines).append(ParseLine(raw));
        }
    }

    QString Serialize() const
    {
        QString out;
        for (const TIniLine& l : Preamble)
            out += l.Raw + QLatin1Char('\n');
        for (const TIniSection& s : Sections) {
            out += s.HeaderRaw + QLatin1Char('\n');
            for (const TIniLine& l : s.Lines)
                out += l.Raw + QLatin1Char('\n');
        }
        return out;
    }

    TIniSection* FindSection(const QString& name)
    {
        for (TIniSection& s : Sections)
            if (SameName(s.Name, name))
                return &s;
        return nullptr;
    }

    static TIniLine* FindKey(TIniSection* s, const QString& key)
    {
        if (!s)
            return nullptr;
        for (TIniLine& l : s->Lines)
            if (l.IsKey && SameName(l.Key, key))
                return &l;
        return nullptr;
    }

    const TIniLine* Find(const QString& section, const QString& key)
    {
        return FindKey(FindSection(section), key);
    }

    void Set(const QString& section, const QString& key, const QString& value)
    {
        const QString k = OneLine(key).trimmed();
        const QString v = OneLine(value);
        TIniSection* s = FindSection(section);
        if (!s) {
            QList<TIniLine>& tail = Sections.isEmpty() ? Preamble : Sections.last().Lines;
            if (!tail.isEmpty() && !tail.last().Raw.trimmed().isEmpty())
                tail.append(TIniLine{});
            const QString name = OneLine(section).trimmed();
            Sections.append({name, QLatin1Char('[') + name + QLatin1Char(']'), {}});
            s = &Sections.last();
        }
        TIniLine line;
        line.IsKey = true;
        line.Value = v.trimmed();
        if (TIniLine* existing = FindKey(s, k)) {
            line.Key = existing->Key;
            line.Raw = line.Key + QLatin1Char('=') + v;
            *existing = line;
            return;
        }
        line.Key = k;
        line.Raw = k + QLatin1Char('=') + v;
        qsizetype at = 0;
        for (qsizetype i = 0; i < s->Lines.size(); ++i)
            if (s->Lines[i].IsKey)
                at = i + 1;
        s->Lines.insert(at, line);
    }

    void EraseSection(const QString& section)
    {
        Sections.removeIf([&](const TIniSection& s) { return SameName(s.Name, section); });
    }

    void DeleteKey(const QString& section, const QString& key)
    {
        for (TIniSection& s : Sections)
            if (SameName(s.Name, section))
                s.Lines.removeIf([&](const TIniLine& l) { return l.IsKey && SameName(l.Key, key); });
    }

    void Load(const QString& fileName)
    {
        Clear();
        Encoding = TIniEncoding::Utf8;
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray b = f.readAll();
        QString text;
        if (b.startsWith("\xEF\xBB\xBF")) {
            Encoding = TIniEncoding::Utf8Bom;
            text = QString::fromUtf8(b.mid(3));
        } else if (b.startsWith("\xFF\xFE")) {
            Encoding = TIniEncoding::Utf16LE;
            QStringDecoder dec(QStringDecoder::Utf16LE);
            text = dec(b.mid(2));
        } else if (b.startsWith("\xFE\xFF")) {
            Encoding = TIniEncoding::Utf16BE;
            QStringDecoder dec(QStringDecoder::Utf16BE);
            text = dec(b.mid(2));
        } else {
            QStringDecoder dec(QStringDecoder::Utf8);
            text = dec(b);
            if (dec.hasError())
                text = FromAnsi(b);
        }
        Parse(text);
    }

    QByteArray Encode() const
    {
        const QString text = Serialize();
        switch (Encoding) {
        case TIniEncoding::Utf8Bom:
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        case TIniEncoding::Utf16LE: {
            QStringEncoder enc(QStringEncoder::Utf16LE);
            return QByteArray("\xFF\xFE") + QByteArray(enc(text));
        }
        case TIniEncoding::Utf16BE: {
            QStringEncoder enc(QStringEncoder::Utf16BE);
            return QByteArray("\xFE\xFF") + QByteArray(enc(text));
        }
        case TIniEncoding::Utf8:
            break;
        }
        return text.toUtf8();
    }

    void Save(const QString& fileName) const
    {
        const QByteArray bytes = Encode();
        if (fileName.isEmpty() || !SaveFileChecked(fileName, bytes))
            throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName));
    }
};

namespace {

QString Dequote(const QString& v)
{
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            return v.mid(1, v.size() - 2);
    }
    return v;
}

constexpr qint64 DateBaseJulian = 2415019;  // QDate(1899, 12, 30).toJulianDay()

QString FourDigitYear(QString fmt)
{
    static const QRegularExpression twoDigits(QStringLiteral("(?<!y)yy(?!y)"));
    return fmt.replace(twoDigits, QStringLiteral("yyyy"));
}

}  // namespace

// -------------------------------------------------------- TCustomIniFile

TCustomIniFile::TCustomIniFile(const QString& FileName)
    : FFileName(FileName), FDoc(std::make_unique<TIniDocument>())
{
}

TCustomIniFile::~TCustomIniFile() = default;

void TCustomIniFile::LoadDocument()
{
    FDoc->Load(FFileName);
}

namespace {
QMutex gReadOnlyLock;
QString gReadOnlyFile;
}  // namespace

void SetIniFileReadOnly(const QString& FileName)
{
    QMutexLocker lock(&gReadOnlyLock);
    gReadOnlyFile = FileName;
}

bool IniFileReadOnly(const QString& FileName)
{
    QMutexLocker lock(&gReadOnlyLock);
    return !gReadOnlyFile.isEmpty() && FileName == gReadOnlyFile;
}

void TCustomIniFile::SaveDocument()
{
    if (IniFileReadOnly(FFileName))
        return;
    FDoc->Save(FFileName);
}

QString TCustomIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    Sync();
    const TIniLine* l = FDoc->Find(Section, Ident);
    return l ? Dequote(l->Value) : Default;
}

void TCustomIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    Sync();
    FDoc->Set(Section, Ident, Value);
}

int TCustomIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    int v = 0;
    return TryParseInteger(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    double v = 0;
    return TryParseFloat(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    WriteString(Section, Ident, FloatToText(Value));
}

TDateTime TCustomIniFile::ReadDate(const QString& Section, const QString& Ident, TDateTime Default)
{
    TDateTime v = 0;
    return TryParseDate(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteDate(const QString& Section, const QString& Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateToText(Value));
}

bool TCustomIniFile::SectionExists(const QString& Section)
{
    return !ReadSection(Section).isEmpty();
}

bool TCustomIniFile::ValueExists(const QString& Section, const QString& Ident)
{
    Sync();
    return FDoc->Find(Section, Ident) != nullptr;
}

QStringList TCustomIniFile::ReadSection(const QString& Section)
{
    Sync();
    QStringList keys;
    if (TIniSection* s = FDoc->FindSection(Section))
        for (const TIniLine& l : s->Lines)
            if (l.IsKey)
                keys << l.Key;
    return keys;
}

QStringList TCustomIniFile::ReadSections()
{
    Sync();
    QStringList names;
    for (const TIniSection& s : FDoc->Sections) {
        bool seen = false;
        for (const QString& n : names)
            seen = seen || SameName(n, s.Name);
        if (!seen)
            names << s.Name;
    }
    return names;
}

QStringList TCustomIniFile::ReadSectionValues(const QString& Section)
{
    QStringList out;
    for (const QString& key : ReadSection(Section))
        out << key + QLatin1Char('=') + ReadString(Section, key, QString());
    return out;
}

void TCustomIniFile::EraseSection(const QString& Section)
{
    Sync();
    FDoc->EraseSection(Section);
}

void TCustomIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    Sync();
    FDoc->DeleteKey(Section, Ident);
}

bool TCustomIniFile::TryParseInteger(const QString& Text, int& Value)
{
    QString s = Text;
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X')))
        s = QLatin1Char('$') + s.mid(2);
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        negative = s[i++] == QLatin1Char('-');
    bool hex = false;
    if (i < s.size() && s[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == QLatin1Char('0') && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= s.size())
        return false;
    quint64 v = 0;
    for (; i < s.size(); ++i) {
        const int d = hex ? QChar(s[i]).toLatin1() : 0;
        int digit;
        if (s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            digit = s[i].unicode() - '0';
        else if (hex && d >= 'a' && d <= 'f')
            digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            digit = d - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + quint64(digit);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hexadecimal covers the full 32 bits, as the platform's conversion does.
        const int32_t r = int32_t(uint32_t(v));
        Value = negative ? int32_t(0u - uint32_t(r)) : r;
        return true;
    }
    if (negative ? v > 2147483648ull : v > 2147483647ull)
        return false;
    Value = negative ? int32_t(-int64_t(v)) : int32_t(v);
    return true;
}

QString TCustomIniFile::FloatToText(double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(Value, 'g', QLocale::FloatingPointShortest);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

bool TCustomIniFile::TryParseFloat(const QString& Text, double& Value)
{
    QString t = Text.trimmed();
    if (t.isEmpty())
        return false;
    const QString upper = t.toUpper();
    if (upper == QLatin1String("NAN")) {
        Value = std::nan("");
        return true;
    }
    if (upper == QLatin1String("INF") || upper == QLatin1String("+INF") || upper == QLatin1String("-INF")) {
        Value = upper.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    // Either decimal separator, but not both (no group separators).
    const bool dot = t.contains(QLatin1Char('.'));
    const bool comma = t.contains(QLatin1Char(','));
    if ((dot && comma) || t.count(QLatin1Char(',')) > 1)
        return false;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    for (QChar c : t)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')
              || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

QString TCustomIniFile::DateToText(TDateTime Value)
{
    if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6)
        Value = 0;
    const QDate d = QDate::fromJulianDay(DateBaseJulian + qint64(std::trunc(Value)));
    const QLocale loc;
    return loc.toString(d, FourDigitYear(loc.dateFormat(QLocale::ShortFormat)));
}

bool TCustomIniFile::TryParseDate(const QString& Text, TDateTime& Value)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return false;
    const QLocale loc;
    const QString shortFmt = loc.dateFormat(QLocale::ShortFormat);
    QDate d = loc.toDate(t, FourDigitYear(shortFmt));
    if (!d.isValid())
        d = loc.toDate(t, shortFmt);
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return false;
    Value = TDateTime(d.toJulianDay() - DateBaseJulian);
    return true;
}

// -------------------------------------------------------------- TIniFile

struct TIniFile::Stamp {
    bool Exists = false;
    struct stat St {};
};

TIniFile::TIniFile(const QString& FileName) : TCustomIniFile(FileName), FStamp(std::make_unique<Stamp>())
{
    LoadDocument();
    Remember();
}

TIniFile::~TIniFile() = default;

void TIniFile::Remember()
{
    const QByteArray path = QFile::encodeName(FFileName);
    FStamp->Exists = !path.isEmpty() && ::stat(path.constData(), &FStamp->St) == 0;
}

void TIniFile::Sync()
{
    if (FUpdating > 0) return;  // pending writes live in memory until EndUpdate
    const QByteArray path = QFile::encodeName(FFileName);
    struct stat st {};
    const bool exists = !path.isEmpty() && ::stat(path.constData(), &st) == 0;
    const struct stat& o = FStamp->St;
    if (exists == FStamp->Exists
        && (!exists
            || (st.st_ino == o.st_ino && st.st_dev == o.st_dev && st.st_size == o.st_size
                && st.st_mtim.tv_sec == o.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st_mtim.tv_nsec)))
        return;
    LoadDocument();
    FStamp->Exists = exists;
    FStamp->St = st;
}

void TIniFile::BeginUpdate()
{
    if (FUpdating == 0) Sync();
    ++FUpdating;
}

void TIniFile::EndUpdate()
{
    if (FUpdating == 0 || --FUpdating > 0 || !FPending) return;
    FPending = false;
    Commit();
}

void TIniFile::Commit()
{
    if (FUpdating > 0) {
        FPending = true;
        return;
    }
    try {
        SaveDocument();
    } catch (...) {
        LoadDocument();  // the file is unchanged; so is what we show
        Remember();
        throw;
    }
    Remember();
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    return TCustomIniFile::ReadString(Section, Ident, Default).left(MaxValueLength);
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    TCustomIniFile::WriteString(Section, Ident, Value);
    Commit();
}

void TIniFile::EraseSection(const QString& Section)
{
    TCustomIniFile::EraseSection(Section);
    Commit();
}

void TIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    TCustomIniFile::DeleteKey(Section, Ident);
    Commit();
}

// ----------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(const QString& FileName, bool WriteBOM) : TCustomIniFile(FileName), FWriteBOM(WriteBOM)
{
    LoadDocument();
}

void TMemIniFile::UpdateFile()
{
    if (FWriteBOM && FDoc->Encoding == TIniEncoding::Utf8)
        FDoc->Encoding = TIniEncoding::Utf8Bom;
    SaveDocument();
}

void TMemIniFile::Clear()
{
    FDoc->Clear();
}

QString TMemIniFile::Text() const
{
    return FDoc->Serialize();
}
