/*
 * Parses INI text into a document of lines kept as read, so comments, blank lines and lines
 * without '=' are written back unchanged, and saves it in the encoding it was read in.
 * TCustomIniFile builds typed reads and writes on that document. TIniFile keeps every object of a
 * file in step with the disk through a process-wide cache keyed by file name, which holds each
 * file's parsed text and stat stamp. Outside updates and batches, each write goes to the object's
 * freshly synced document and is saved at once. Inside them, writes are recorded as Ops and
 * replayed onto the file as it is at the outermost end. TMemIniFile loads once and writes on
 * UpdateFile.
 */
#include "QuillCore/IniEngine.h"

#include "Platform/CheckedSave.h"

#include "Platform/CodePage.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QMutex>
#include <QSharedData>
#include <QThread>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cmath>
#include <ctime>
#include <map>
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
    // The header line is written back as read. Name holds the trimmed text between the brackets.
    QString HeaderRaw;
    QList<TIniLine> Lines;
};

enum class TIniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

// Section and key names match without regard to case.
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
    const QStringView t = QStringView(raw).trimmed();
    // Blank lines, ';' comments and lines without '=' stay non-key lines, kept only through Raw.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return line;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return line;
    line.IsKey = true;
    // The key ends at the first '=', so "a=b=c" gives key "a" and value "b=c".
    line.Key = t.left(eq).trimmed().toString();
    line.Value = t.mid(eq + 1).trimmed().toString();
    return line;
}

}  // namespace
// Relocatable types let QList move these entries as raw memory.
Q_DECLARE_TYPEINFO(TIniLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TIniSection, Q_RELOCATABLE_TYPE);
namespace {

// The sections in chunks shared between copies of a document: a copy costs
// a pointer per chunk, and a change copies only its own chunk.
class TSectionList {
public:
    qsizetype size() const { return FSize; }
    bool isEmpty() const { return FSize == 0; }
    // The upper bits pick the chunk and the low 10 bits the slot. Index 2050 is chunk 2, slot 2.
    const TIniSection& at(qsizetype i) const { return FChunks.at(i >> kBits)->S.at(i & kMask); }
    // Non-const access through QSharedDataPointer detaches a shared chunk, so one change copies at
    // most 1024 sections.
    TIniSection& Mut(qsizetype i) { return FChunks[i >> kBits]->S[i & kMask]; }
    TIniSection& last() { return Mut(FSize - 1); }
    void clear()
    {
        FChunks.clear();
        FSize = 0;
    }
    void append(TIniSection s)
    {
        // A new chunk starts whenever FSize is a multiple of 1024, including at 0.
        if ((FSize & kMask) == 0) {
            FChunks.append(QSharedDataPointer<TChunk>(new TChunk));
            FChunks.last()->S.reserve(kChunk);
        }
        FChunks.last()->S.append(std::move(s));
        ++FSize;
    }
    template <typename Pred>
    void removeIf(Pred pred)
    {
        // The kept sections go into fresh chunks in their old order, so indices after a removed
        // section shift and the index must be rebuilt.
        TSectionList kept;
        for (qsizetype i = 0; i < FSize; ++i)
            if (!pred(at(i)))
                kept.append(at(i));
        *this = std::move(kept);
    }

private:
    static constexpr int kBits = 10;
    static constexpr qsizetype kChunk = qsizetype(1) << kBits;
    static constexpr qsizetype kMask = kChunk - 1;
    struct TChunk : QSharedData {
        QList<TIniSection> S;
    };
    QList<QSharedDataPointer<TChunk>> FChunks;
    qsizetype FSize = 0;
};

}  // namespace

class TIniDocument {
public:
    QList<TIniLine> Preamble;
    TSectionList Sections;
    TIniEncoding Encoding = TIniEncoding::Utf8;

    void Clear()
    {
        Preamble.clear();
        Sections.clear();
        Reindex();
    }

    // Lines end at CR LF, LF or CR.
    void Parse(const QString& text)
    {
        Preamble.clear();
        Sections.clear();
        const QChar* d = text.constData();
        const qsizetype n = text.size();
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && d[end] != QLatin1Char('\n') && d[end] != QLatin1Char('\r'))
                ++end;
            const QString raw = text.mid(start, end - start);
            // CR LF is one break, and a lone CR or LF is one break each. "a\r\n\nb" gives the
            // lines "a", "" and "b", and a final break adds no empty line.
            start = end + ((end + 1 < n && d[end] == QLatin1Char('\r') && d[end + 1] == QLatin1Char('\n')) ? 2 : 1);
            const QStringView t = QStringView(raw).trimmed();
            // A trimmed line starting with '[' opens a section. Without ']' the rest becomes the
            // name, so "[Main" gives "Main". Lines before the first header go to Preamble.
            if (t.startsWith(QLatin1Char('['))) {
                qsizetype close = t.indexOf(QLatin1Char(']'));
                if (close < 0)
                    close = t.size();
                Sections.append({t.mid(1, close - 1).trimmed().toString(), raw, {}});
                continue;
            }
            (Sections.isEmpty() ? Preamble : Sections.last().Lines).append(ParseLine(raw));
        }
        Reindex();
    }

    QString Serialize() const
    {
        // Sizes are summed first so the output is reserved once. Every line, including the last,
        // ends in LF, so a file read with CR LF is written back with LF.
        qsizetype size = 0;
        for (const TIniLine& l : Preamble)
            size += l.Raw.size() + 1;
        for (qsizetype i = 0; i < Sections.size(); ++i) {
            const TIniSection& s = Sections.at(i);
            size += s.HeaderRaw.size() + 1;
            for (const TIniLine& l : s.Lines)
                size += l.Raw.size() + 1;
        }
        QString out;
        out.reserve(size);
        const auto line = [&out](const QString& raw) {
            out += raw;
            out += QLatin1Char('\n');
        };
        for (const TIniLine& l : Preamble)
            line(l.Raw);
        for (qsizetype i = 0; i < Sections.size(); ++i) {
            const TIniSection& s = Sections.at(i);
            line(s.HeaderRaw);
            for (const TIniLine& l : s.Lines)
                line(l.Raw);
        }
        return out;
    }

    // Index of the first section of that name, or -1.
    qsizetype IndexOf(const QString& name) const
    {
        const QString folded = name.toCaseFolded();
        // The base index from the last Reindex is searched first, then the sections added since.
        // Both are keyed by case-folded name.
        const qsizetype i = FBase ? FBase->value(folded, -1) : -1;
        return i >= 0 ? i : FAdded.value(folded, -1);
    }

    const TIniSection* FindSection(const QString& name) const
    {
        const qsizetype i = IndexOf(name);
        return i < 0 ? nullptr : &Sections.at(i);
    }

    static const TIniLine* FindKey(const TIniSection* s, const QString& key)
    {
        if (!s)
            return nullptr;
        for (const TIniLine& l : s->Lines)
            if (l.IsKey && SameName(l.Key, key))
                return &l;
        return nullptr;
    }

    const TIniLine* Find(const QString& section, const QString& key) const
    {
        return FindKey(FindSection(section), key);
    }

    // Names of the sections, the first of duplicates only.
    QStringList SectionNames() const
    {
        QStringList names;
        for (qsizetype i = 0; i < Sections.size(); ++i)
            if (!FDuplicates || IndexOf(Sections.at(i).Name) == i)
                names << Sections.at(i).Name;
        return names;
    }

    void Set(const QString& section, const QString& key, const QString& value)
    {
        // Line breaks become blanks so a key or value cannot split into lines. The key is trimmed,
        // and the raw value keeps its blanks.
        const QString k = OneLine(key).trimmed();
        const QString v = OneLine(value);
        qsizetype at = IndexOf(section);
        if (at < 0) {
            // A new section goes at the end of the document. If the last line there is not blank,
            // a blank line is added first to set it apart.
            QList<TIniLine>& tail = Sections.isEmpty() ? Preamble : Sections.last().Lines;
            if (!tail.isEmpty() && !tail.last().Raw.trimmed().isEmpty())
                tail.append(TIniLine{});
            const QString name = OneLine(section).trimmed();
            Sections.append({name, QLatin1Char('[') + name + QLatin1Char(']'), {}});
            at = Sections.size() - 1;
            // The new name can only match an existing index if the original name held a line break
            // that OneLine turned into a blank. In that case the first section stays the one
            // found.
            if (IndexOf(name) < 0)
                FAdded.insert(name.toCaseFolded(), at);
            else
                FDuplicates = true;  // a name with a line break made it one
        }
        TIniSection& s = Sections.Mut(at);
        TIniLine line;
        line.IsKey = true;
        line.Value = v.trimmed();
        for (TIniLine& existing : s.Lines)
            if (existing.IsKey && SameName(existing.Key, k)) {
                // The key keeps its spelling from the file, and only the first matching line is
                // changed. Its Raw becomes "Key=value", so the original spacing is not kept.
                line.Key = existing.Key;
                line.Raw = line.Key + QLatin1Char('=') + v;
                existing = line;
                return;
            }
        line.Key = k;
        line.Raw = k + QLatin1Char('=') + v;
        // A new key goes right after the section's last key line, so comments or blank lines that
        // follow stay below it. A section with no keys gets it at the top.
        qsizetype pos = 0;
        for (qsizetype i = 0; i < s.Lines.size(); ++i)
            if (s.Lines[i].IsKey)
                pos = i + 1;
        s.Lines.insert(pos, line);
    }

    void EraseSection(const QString& section)
    {
        // Every section of that name is removed, ignoring case. Reindex follows because the
        // indices have shifted.
        if (IndexOf(section) < 0)
            return;
        Sections.removeIf([&](const TIniSection& s) { return SameName(s.Name, section); });
        Reindex();
    }

    void DeleteKey(const QString& section, const QString& key)
    {
        const auto drop = [&](qsizetype i) {
            const TIniSection& s = Sections.at(i);
            bool has = false;
            for (const TIniLine& l : s.Lines)
                has = has || (l.IsKey && SameName(l.Key, key));
            // The section is only changed when it holds the key, so no chunk is detached for
            // nothing. Every line of that key is removed.
            if (has)
                Sections.Mut(i).Lines.removeIf([&](const TIniLine& l) { return l.IsKey && SameName(l.Key, key); });
        };
        const qsizetype first = IndexOf(section);
        if (first < 0)
            return;
        // Without duplicates the first index is the only section of that name. Otherwise every
        // section is scanned.
        if (!FDuplicates) {
            drop(first);
            return;
        }
        for (qsizetype i = 0; i < Sections.size(); ++i)
            if (SameName(Sections.at(i).Name, section))
                drop(i);
    }

    void Load(const QString& fileName)
    {
        QFile f(fileName);
        // A file that is missing or cannot be opened loads as an empty document.
        LoadBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }

    void LoadBytes(const QByteArray& b)
    {
        Clear();
        Encoding = TIniEncoding::Utf8;
        QString text;
        // A leading UTF-8 or UTF-16 byte-order mark is stripped and remembered in Encoding, so
        // Encode writes the same form back. Text without a mark is decoded as UTF-8. If that
        // fails, FromAnsi is used, but Encoding stays Utf8 and the file is saved as UTF-8.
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

    // The bytes written.
    QByteArray Save(const QString& fileName) const
    {
        const QByteArray bytes = Encode();
        SaveBytes(fileName, bytes);
        return bytes;
    }

    static void SaveBytes(const QString& fileName, const QByteArray& bytes)
    {
        // An empty file name or a failed SaveFileChecked raises EIniFileException.
        if (fileName.isEmpty() || !SaveFileChecked(fileName, bytes))
            throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName));
    }

private:
    // Folded section name -> index of its first section: the names read from
    // the file (shared between copies) and those added since.
    std::shared_ptr<const QHash<QString, qsizetype>> FBase;
    QHash<QString, qsizetype> FAdded;
    bool FDuplicates = false;  // some name names several sections

    // A new hash is built on each call rather than the old one being changed, because copies of
    // the document share FBase through a const pointer. The first section of each folded name is
    // indexed and later ones set FDuplicates. FAdded is cleared because the base now covers every
    // section.
    void Reindex()
    {
        auto base = std::make_shared<QHash<QString, qsizetype>>();
        base->reserve(Sections.size());
        FDuplicates = false;
        for (qsizetype i = 0; i < Sections.size(); ++i) {
            const QString folded = Sections.at(i).Name.toCaseFolded();
            if (base->contains(folded))
                FDuplicates = true;
            else
                base->insert(folded, i);
        }
        FBase = std::move(base);
        FAdded.clear();
    }
};

namespace {

QString Dequote(const QString& v)
{
    // One pair of matching quotes at both ends is removed: "\"a b\"" gives a b. A lone quote or a
    // mixed pair stays.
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
    // A lone "yy" becomes "yyyy" and an existing "yyyy" is left alone, so "dd/MM/yy" gives
    // "dd/MM/yyyy".
    static const QRegularExpression twoDigits(QStringLiteral("(?<!y)yy(?!y)"));
    return fmt.replace(twoDigits, QStringLiteral("yyyy"));
}

}  // namespace

// -------------------------------------------------------- TCustomIniFile

TCustomIniFile::TCustomIniFile(const QString& FileName)
    : FFileName(FileName), FDoc(std::make_shared<TIniDocument>())
{
}

TCustomIniFile::~TCustomIniFile() = default;

void TCustomIniFile::LoadDocument()
{
    FDoc->Load(FFileName);
}

namespace {
// Only one file name is read-only at a time. Setting an empty name clears it.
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
    // The name comparison is exact and case-sensitive, with no path normalization.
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
    // Sync runs before the lookup so the read sees the current file.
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
    // A missing, empty or unparsable value returns Default.
    return TryParseInteger(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    // Any non-zero integer reads as true. A value that is not an integer, such as "yes", returns
    // Default.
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
    // A section exists only if it holds at least one key, so a header with no keys counts as
    // absent.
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
    if (const TIniSection* s = FDoc->FindSection(Section))
        for (const TIniLine& l : s->Lines)
            if (l.IsKey)
                keys << l.Key;
    return keys;
}

QStringList TCustomIniFile::ReadSections()
{
    Sync();
    return FDoc->SectionNames();
}

QStringList TCustomIniFile::ReadSectionValues(const QString& Section)
{
    QStringList out;
    // Each value is read again through ReadString, so quotes are removed. With a repeated key,
    // both entries show the first line's value.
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
    // A leading "0x" becomes "$". Leading blanks and a sign are accepted before "$" or "0x", so
    // "-0x10" gives -16. Trailing blanks make the parse fail.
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
        // The check runs after every digit, so the 64-bit accumulator never wraps.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hexadecimal covers the full 32 bits, as the platform's conversion does.
        const int32_t r = int32_t(uint32_t(v));
        // Hex keeps the bit pattern, so "$FFFFFFFF" gives -1.
        Value = negative ? int32_t(0u - uint32_t(r)) : r;
        return true;
    }
    // The decimal range is -2147483648 to 2147483647. "2147483648" fails, while "-2147483648"
    // passes.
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
    // The number is written with the shortest digits that read back exactly, and the point is then
    // swapped for the locale's. For example, 0.5 becomes "0,5" under a comma locale. TryParseFloat
    // accepts both forms.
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
    // "3,25" reads as 3.25. Any character other than digits, signs, a point, 'e' or 'E' fails, so
    // "1 000" is rejected.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    for (QChar c : t)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')
              || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // Results that overflow, such as "1e400", are rejected. NAN and INF are accepted only in the
    // spelled forms above.
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

QString TCustomIniFile::DateToText(TDateTime Value)
{
    // Values that are not finite, or are beyond 3e6 days, are written as day 0, the base date.
    if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6)
        Value = 0;
    // trunc drops the time of day. Negative values round toward zero.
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
    // The four-digit-year short format is tried first, then the locale's own short format, then
    // ISO "yyyy-MM-dd".
    QDate d = loc.toDate(t, FourDigitYear(shortFmt));
    if (!d.isValid())
        d = loc.toDate(t, shortFmt);
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return false;
    // The result is a whole number of days from the base date, with no time part.
    Value = TDateTime(d.toJulianDay() - DateBaseJulian);
    return true;
}

// -------------------------------------------------------------- TIniFile

struct TIniFile::Op {
    // One recorded change, replayed onto another document through ApplyTo.
    enum Kind { Set, Erase, Delete } K;
    QString Section, Key, Value;

    void ApplyTo(TIniDocument& Doc) const
    {
        switch (K) {
        case Set: Doc.Set(Section, Key, Value); break;
        case Erase: Doc.EraseSection(Section); break;
        case Delete: Doc.DeleteKey(Section, Key); break;
        }
    }
};

struct TIniFile::Stamp {
    bool Exists = false;
    // The inode, device, size and nanosecond modification time identify a version of the file.
    struct stat St {};

    static Stamp Of(const QString& FileName)
    {
        Stamp s;
        const QByteArray path = QFile::encodeName(FileName);
        s.Exists = !path.isEmpty() && ::stat(path.constData(), &s.St) == 0;
        return s;
    }
    bool Same(const Stamp& o) const
    {
        // Two missing files count as the same. A replaced file with a new inode, or any change of
        // size or time, counts as different.
        return Exists == o.Exists
               && (!Exists
                   || (St.st_ino == o.St.st_ino && St.st_dev == o.St.st_dev && St.st_size == o.St.st_size
                       && St.st_mtim.tv_sec == o.St.st_mtim.tv_sec && St.st_mtim.tv_nsec == o.St.st_mtim.tv_nsec));
    }
};

namespace {

// What the process knows of one INI file: its parsed text as last read or
// written (objects copy it instead of parsing the file again) and the
// writes a batch holds.
struct TSharedIni {
    TIniDocument Doc;
    TIniFile::Stamp DocStamp;
    bool Parsed = false;
    size_t Hash = 0;         // of the bytes Doc came from
    qint64 SeenAt = 0;       // when they were read or written (ns)
    // Writes of a batch not yet on disk, in the order they were made.
    std::vector<TIniFile::Op> Held;
    // Raised on every held write and at the end of each batch. Objects compare it with their own
    // FGeneration to decide whether to reload.
    quint64 Generation = 0;
    quint64 LastUse = 0;
    // During a batch the batch's thread shares one document, Doc plus Held,
    // so a write costs no copy.
    std::shared_ptr<TIniDocument> Current;
    TIniFile::Stamp CurrentStamp;
};

// At most 16 files are normally cached. Busy entries can push the map past this.
constexpr size_t kSharedFilesKept = 16;

QMutex gSharedLock;
std::map<QString, TSharedIni> gShared;
// The batch depth and the thread of the outermost BeginBatch. Both are guarded by gSharedLock.
int gBatchDepth = 0;
Qt::HANDLE gBatchThread = nullptr;
quint64 gUseClock = 0;

// Caller holds gSharedLock.
TSharedIni& SharedEntry(const QString& FileName)
{
    // When the cache is full and the name is new, the least recently used entry with no held
    // writes and no batch document is evicted. If every entry is busy, nothing is evicted.
    if (gShared.size() >= kSharedFilesKept && !gShared.count(FileName)) {
        auto oldest = gShared.end();
        for (auto it = gShared.begin(); it != gShared.end(); ++it)
            if (it->second.Held.empty() && !it->second.Current && (oldest == gShared.end() || it->second.LastUse < oldest->second.LastUse))
                oldest = it;
        if (oldest != gShared.end())
            gShared.erase(oldest);
    }
    TSharedIni& e = gShared[FileName];
    e.LastUse = ++gUseClock;
    return e;
}

qint64 NowNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The parsed text is the file's: same stamp, and the file was changed well
// before it was read (a rewrite within the clock's grain keeps the stamp),
// else the same bytes.
void SharedIsCurrent(TSharedIni& e, const QString& FileName, const TIniFile::Stamp& Now)
{
    // A file system with whole-second times (FAT keeps two) may hide a
    // rewrite for that long; others for a tick of the kernel's clock.
    const qint64 mtime = qint64(Now.St.st_mtim.tv_sec) * 1000000000 + Now.St.st_mtim.tv_nsec;
    // The grain is 3 s when the time has no nanoseconds, taken as a whole-second file system, and
    // 50 ms otherwise. A file changed 20 ms before it was read fails the test below and is read
    // again.
    const qint64 grain = Now.St.st_mtim.tv_nsec == 0 ? qint64(3000000000) : qint64(50000000);
    // The cache is trusted without reading the file only if it has been parsed, its stamp matches,
    // and the change time plus the grain is before the last read. A file that is still missing
    // also counts as current.
    if (e.Parsed && e.DocStamp.Same(Now) && (!Now.Exists || mtime + grain < e.SeenAt))
        return;
    QByteArray bytes;
    if (Now.Exists) {
        QFile f(FileName);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    const size_t hash = qHash(bytes);
    // The bytes are read again every time, but a matching hash skips parsing them.
    const bool same = e.Parsed && hash == e.Hash;
    if (!same)
        e.Doc.LoadBytes(bytes);
    e.Hash = hash;
    e.SeenAt = NowNs();
    e.DocStamp = Now;
    // Changed while it was read: look again next time.
    e.Parsed = TIniFile::Stamp::Of(FileName).Same(Now);
}

// The file as on disk (parsed once while it is unchanged) plus the held
// writes; its stamp and the held writes' generation.
void LoadShared(const QString& FileName, TIniDocument& Doc, TIniFile::Stamp& DocStamp, quint64& Generation,
                bool WithHeld = true)
{
    const TIniFile::Stamp now = TIniFile::Stamp::Of(FileName);
    QMutexLocker lock(&gSharedLock);
    TSharedIni& e = SharedEntry(FileName);
    SharedIsCurrent(e, FileName, now);
    // Copying the document is cheap: the section chunks and FBase are shared.
    Doc = e.Doc;
    DocStamp = e.DocStamp;
    // ApplyToFile passes false because it replays its own ops.
    if (WithHeld)
        for (const TIniFile::Op& op : e.Held)
            op.ApplyTo(Doc);
    Generation = e.Generation;
}

// Read-only files are not written; raises EIniFileException. A file that
// already holds these bytes is left alone.
void SaveShared(const QString& FileName, const TIniDocument& Doc, TIniFile::Stamp& DocStamp)
{
    if (IniFileReadOnly(FileName))
        return;
    const QByteArray bytes = Doc.Encode();
    {
        const TIniFile::Stamp now = TIniFile::Stamp::Of(FileName);
        QMutexLocker lock(&gSharedLock);
        TSharedIni& e = SharedEntry(FileName);
        // The cache is refreshed only when the size on disk equals the new bytes. If the hash then
        // also matches, nothing is written and the current stamp is adopted, so the file's time is
        // left unchanged and other objects do not reload.
        if (now.Exists && qint64(now.St.st_size) == bytes.size())
            SharedIsCurrent(e, FileName, now);
        if (now.Exists && e.Parsed && e.DocStamp.Same(now) && qint64(now.St.st_size) == bytes.size()
            && e.Hash == qHash(bytes)) {
            DocStamp = now;
            return;
        }
    }
    // The write happens outside the lock.
    TIniDocument::SaveBytes(FileName, bytes);
    DocStamp = TIniFile::Stamp::Of(FileName);
    QMutexLocker lock(&gSharedLock);
    TSharedIni& e = SharedEntry(FileName);
    // The cache takes the saved document and hash, so the next load at most compares hashes
    // instead of parsing.
    e.Doc = Doc;
    e.DocStamp = DocStamp;
    e.Hash = qHash(bytes);
    e.SeenAt = NowNs();
    e.Parsed = true;
}

// Writes Ops over the file as it is now, once.
void ApplyToFile(const QString& FileName, const std::vector<TIniFile::Op>& Ops)
{
    TIniDocument doc;
    TIniFile::Stamp stamp;
    quint64 generation = 0;
    // The file is loaded as it is now, without held writes, and Ops are replayed on it. Entries
    // that changed on disk since this object last read it are kept unless an op overwrites them.
    LoadShared(FileName, doc, stamp, generation, false);
    for (const TIniFile::Op& op : Ops)
        op.ApplyTo(doc);
    SaveShared(FileName, doc, stamp);
}

// On the batch's thread every object of a file shares the batch's document.
bool ShareBatchDocument(const QString& FileName, std::shared_ptr<TIniDocument>& Doc, TIniFile::Stamp& Stamp,
                        quint64& Generation)
{
    const TIniFile::Stamp now = TIniFile::Stamp::Of(FileName);
    QMutexLocker lock(&gSharedLock);
    // Only the batch's own thread shares the document. Other threads get false and load their own
    // copy.
    if (gBatchDepth == 0 || gBatchThread != QThread::currentThreadId())
        return false;
    TSharedIni& e = SharedEntry(FileName);
    // The shared document is rebuilt when it is missing, either after a write through a copy or at
    // a batch end, or when the file has changed on disk.
    if (!e.Current || !e.CurrentStamp.Same(now)) {
        SharedIsCurrent(e, FileName, now);
        e.Current = std::make_shared<TIniDocument>(e.Doc);
        for (const TIniFile::Op& op : e.Held)
            op.ApplyTo(*e.Current);
        e.CurrentStamp = e.DocStamp;
    }
    // FDoc becomes an alias of the shared document, so a write through any object on this thread
    // changes the same document.
    Doc = e.Current;
    Stamp = e.CurrentStamp;
    Generation = e.Generation;
    return true;
}

}  // namespace

TIniFile::TIniFile(const QString& FileName) : TCustomIniFile(FileName), FStamp(std::make_unique<Stamp>())
{
    Reload();
}

TIniFile::~TIniFile() = default;

void TIniFile::Remember()
{
    *FStamp = Stamp::Of(FFileName);
}

void TIniFile::Reload()
{
    // Otherwise a fresh copy is taken from the cache, with the held writes applied.
    if (ShareBatchDocument(FFileName, FDoc, *FStamp, FGeneration))
        return;
    auto doc = std::make_shared<TIniDocument>();
    LoadShared(FFileName, *doc, *FStamp, FGeneration);
    FDoc = std::move(doc);
}

void TIniFile::Sync()
{
    if (FUpdating > 0) return;  // pending writes live in memory until EndUpdate
    if (ShareBatchDocument(FFileName, FDoc, *FStamp, FGeneration))
        return;
    // A reload happens only if the file's stamp has changed or a held write was added after this
    // object last loaded. A file with no cache entry reads as generation 0.
    const Stamp now = Stamp::Of(FFileName);
    quint64 generation = 0;
    {
        QMutexLocker lock(&gSharedLock);
        auto it = gShared.find(FFileName);
        generation = it == gShared.end() ? 0 : it->second.Generation;
    }
    if (now.Same(*FStamp) && generation == FGeneration)
        return;
    Reload();
}

void TIniFile::BeginUpdate()
{
    // Sync runs only at the outermost BeginUpdate, so the document is current when holding starts
    // and stays frozen until EndUpdate.
    if (FUpdating == 0) Sync();
    ++FUpdating;
}

void TIniFile::EndUpdate()
{
    // Nothing is done until the count returns to zero. An unmatched EndUpdate is ignored, and no
    // ops means no write.
    if (FUpdating == 0 || --FUpdating > 0 || FOps.empty()) return;
    std::vector<Op> ops = std::move(FOps);
    FOps.clear();
    {
        QMutexLocker lock(&gSharedLock);
        // Inside a batch the ops join the file's held list instead of going to disk. Taking the
        // new generation keeps this object from reloading, while objects with an older one reload
        // on their next Sync.
        if (gBatchDepth > 0) {
            TSharedIni& e = SharedEntry(FFileName);
            if (FDoc != e.Current)
                e.Current.reset();  // written through a copy: the shared document is built again
            e.Held.insert(e.Held.end(), ops.begin(), ops.end());
            FGeneration = ++e.Generation;
            return;
        }
    }
    try {
        // The ops are replayed onto the file as it is now. Reload then shows the merged result,
        // including other writers' changes.
        ApplyToFile(FFileName, ops);
    } catch (...) {
        Reload();  // the file is unchanged; so is what we show
        throw;
    }
    Reload();
}

void TIniFile::Record(Op O)
{
    // Inside an update, the change is already in FDoc and is also queued for EndUpdate to replay.
    if (FUpdating > 0) {
        FOps.push_back(std::move(O));
        return;
    }
    {
        QMutexLocker lock(&gSharedLock);
        if (gBatchDepth > 0) {
            TSharedIni& e = SharedEntry(FFileName);
            // If this object writes through its own copy, the shared batch document is dropped so
            // that it is rebuilt with this op.
            if (FDoc != e.Current)
                e.Current.reset();
            e.Held.push_back(std::move(O));
            FGeneration = ++e.Generation;
            return;
        }
    }
    try {
        // The whole document is saved. Sync ran before the change, so it holds the file as last
        // seen plus this one change.
        SaveShared(FFileName, *FDoc, *FStamp);
    } catch (...) {
        Reload();
        throw;
    }
}

void TIniFile::BeginBatch()
{
    QMutexLocker lock(&gSharedLock);
    // The thread of the outermost BeginBatch owns the batch. Nested calls only raise the count.
    if (gBatchDepth++ == 0)
        gBatchThread = QThread::currentThreadId();
}

void TIniFile::EndBatch()
{
    {
        QMutexLocker lock(&gSharedLock);
        // An unmatched EndBatch is ignored, and only the outermost one writes.
        if (gBatchDepth == 0 || --gBatchDepth > 0) return;
        gBatchThread = nullptr;
    }
    WriteHeld();
}

void TIniFile::WriteHeld()
{
    std::vector<std::pair<QString, std::vector<Op>>> files;
    {
        QMutexLocker lock(&gSharedLock);
        // Every batch document is dropped and every generation raised, so objects that shared a
        // document reload on their next Sync.
        for (auto& [name, e] : gShared) {
            e.Current.reset();
            if (!e.Held.empty()) {
                files.emplace_back(name, std::move(e.Held));
                e.Held.clear();
            }
            ++e.Generation;  // objects sharing the batch's document copy again
        }
    }
    std::exception_ptr first;
    // Every file is tried even after a failure. The first exception is rethrown once all have been
    // tried.
    for (const auto& [name, ops] : files) {
        try {
            ApplyToFile(name, ops);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

TIniBatch::~TIniBatch() noexcept(false)
{
    // On a normal exit, exceptions from EndBatch reach the caller. While another exception is
    // unwinding they are swallowed, because a second exception leaving a destructor would call
    // std::terminate.
    if (std::uncaught_exceptions() == FUncaught) {
        TIniFile::EndBatch();
        return;
    }
    try {
        TIniFile::EndBatch();
    } catch (...) {
    }
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    // The base applies the change to the synced FDoc. Record then saves it or queues it.
    TCustomIniFile::WriteString(Section, Ident, Value);
    Record({Op::Set, Section, Ident, Value});
}

void TIniFile::EraseSection(const QString& Section)
{
    TCustomIniFile::EraseSection(Section);
    Record({Op::Erase, Section, {}, {}});
}

void TIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    TCustomIniFile::DeleteKey(Section, Ident);
    Record({Op::Delete, Section, Ident, {}});
}

// ----------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(const QString& FileName, bool WriteBOM) : TCustomIniFile(FileName), FWriteBOM(WriteBOM)
{
    // With an empty name the document stays in memory and nothing is loaded.
    if (FileName.isEmpty())
        return;
    TIniFile::Stamp stamp;
    quint64 generation = 0;
    // The file is read through the shared cache without held batch writes. The stamp and
    // generation are not kept.
    LoadShared(FileName, *FDoc, stamp, generation, false);
}

void TMemIniFile::UpdateFile()
{
    // WriteBOM only turns plain UTF-8 into UTF-8 with a mark. UTF-16 files keep their form.
    if (FWriteBOM && FDoc->Encoding == TIniEncoding::Utf8)
        FDoc->Encoding = TIniEncoding::Utf8Bom;
    if (FFileName.isEmpty())
        SaveDocument();  // raises
    TIniFile::Stamp stamp;
    // SaveShared writes nothing for the read-only file, or when the file already holds these
    // bytes.
    SaveShared(FFileName, *FDoc, stamp);
}

void TMemIniFile::Clear()
{
    // Only the in-memory content is cleared. The file changes on the next UpdateFile.
    FDoc->Clear();
}

QString TMemIniFile::Text() const
{
    return FDoc->Serialize();
}
