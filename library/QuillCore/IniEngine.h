#pragma once
// The suite's INI reader and writer: "[Section]" headers followed by
// "key=value" lines. Section and key names compare without regard to case;
// the first of duplicate sections or keys wins; values are trimmed and lose
// one pair of matching surrounding quotes on reading; comments, blank lines
// and the order of everything else are kept when a file is rewritten.
// Files are read as UTF-8 (or UTF-16 / UTF-8 with a byte-order mark, or
// Windows-1252 when not valid UTF-8) and written as UTF-8 with LF line ends
// (keeping a byte-order mark the file had). Saves go to a temporary file in
// the same folder that is renamed over the old one.
//
// TIniFile works like the profile-string functions: every write reaches the
// file at once and reads see changes other objects made to the file.
// TMemIniFile keeps the file in memory until UpdateFile.

#include "Platform/DateTime.h"
#include "Platform/Errors.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <vector>

class EIniFileException : public Exception { using Exception::Exception; };
class EInOutError : public Exception { using Exception::Exception; };

class TIniDocument;

// Writes to FileName are dropped from now on (a process that only reads its
// settings, as a screen saver's show); an empty name lifts it.
void SetIniFileReadOnly(const QString& FileName);
bool IniFileReadOnly(const QString& FileName);

class TCustomIniFile {
public:
    explicit TCustomIniFile(const QString& FileName);
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const QString& FileName() const { return FFileName; }

    // A missing key gives Default.
    virtual QString ReadString(const QString& Section, const QString& Ident, const QString& Default);
    virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value);

    // Decimal, or hexadecimal after "0x" (any case) when longer than two
    // characters; text that is not a 32-bit number gives Default.
    int ReadInteger(const QString& Section, const QString& Ident, int Default);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    // An integer, non-zero meaning true; written as "1" / "0".
    bool ReadBool(const QString& Section, const QString& Ident, bool Default);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // Written with the locale's decimal separator; "." and "," both read.
    double ReadFloat(const QString& Section, const QString& Ident, double Default);
    void WriteFloat(const QString& Section, const QString& Ident, double Value);
    // The date part only, in the locale's short-date format with a four-digit
    // year; ISO "yyyy-MM-dd" also reads.
    TDateTime ReadDate(const QString& Section, const QString& Ident, TDateTime Default);
    void WriteDate(const QString& Section, const QString& Ident, TDateTime Value);

    bool SectionExists(const QString& Section);
    bool ValueExists(const QString& Section, const QString& Ident);
    QStringList ReadSection(const QString& Section);      // key names
    QStringList ReadSections();
    QStringList ReadSectionValues(const QString& Section); // "key=value"
    virtual void EraseSection(const QString& Section);
    virtual void DeleteKey(const QString& Section, const QString& Ident);
    // Writes pending changes (TMemIniFile); raises EIniFileException.
    virtual void UpdateFile() = 0;

    // Value text conversions shared by both classes.
    static bool TryParseInteger(const QString& Text, int& Value);
    static bool TryParseFloat(const QString& Text, double& Value);
    static QString FloatToText(double Value);
    static QString DateToText(TDateTime Value);
    static bool TryParseDate(const QString& Text, TDateTime& Value);

protected:
    // Called before every access; TIniFile reloads a file changed on disk.
    virtual void Sync() {}
    void LoadDocument();
    void SaveDocument();

    QString FFileName;
    std::shared_ptr<TIniDocument> FDoc;
};

// Every write goes to the file at once; a read returns the whole value.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const QString& FileName);
    ~TIniFile() override;

    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override {}

    // Between BeginUpdate and EndUpdate writes stay in memory and EndUpdate
    // replaces the file once (nested pairs count; reads see the pending
    // writes). The writes are applied again to the file as it is then, so
    // what others wrote meanwhile stays. EndUpdate raises what the save raises.
    void BeginUpdate();
    void EndUpdate();

    // Between BeginBatch and EndBatch every TIniFile of the process holds its
    // writes; reads of any object see them. EndBatch writes each changed file
    // once (nested pairs count) and raises the first save error after trying
    // every file. For a shut-down that writes many keys through many objects.
    static void BeginBatch();
    static void EndBatch();
    // Writes what the open batches hold now; they stay open. For an end
    // that will not come back to the batches' owners (the display lost).
    static void WriteHeld();

    struct Op;     // a held write
    struct Stamp;  // what identifies the file's version on disk

protected:
    void Sync() override;

private:
    std::unique_ptr<Stamp> FStamp;
    int FUpdating = 0;
    quint64 FGeneration = 0;     // of the process's held writes to this file
    std::vector<Op> FOps;        // writes held by BeginUpdate
    void Remember();
    void Record(Op O);
    void Reload();
};

// Holds every TIniFile's writes for its lifetime (TIniFile::BeginBatch).
class TIniBatch {
public:
    TIniBatch() : FUncaught(std::uncaught_exceptions()) { TIniFile::BeginBatch(); }
    ~TIniBatch() noexcept(false);
    TIniBatch(const TIniBatch&) = delete;
    TIniBatch& operator=(const TIniBatch&) = delete;

private:
    int FUncaught;
};

// The whole file in memory; UpdateFile writes it. A missing file reads as empty.
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const QString& FileName, bool WriteBOM = false);
    void UpdateFile() override;
    void Clear();
    // The file's text as it would be written.
    QString Text() const;

private:
    bool FWriteBOM;
};
