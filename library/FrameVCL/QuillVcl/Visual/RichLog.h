#pragma once
// TRichLog: a read-only rich-text log. Code appends messages of six levels,
// each in its level's colour (a set for dark styles, one for bright ones),
// filtered by Verbosity, optionally prefixed with the date and time and
// indented. Warnings and errors fire OnWarn and OnError whether or not the
// line was shown. A message comes through the door of QuillCore/ShownText.h
// (its addresses masked, long words cut). Saves and loads its content as
// RTF. Main thread.

#include "QuillCore/ShownText.h"
#include "QuillVcl/Visual/RichLogUtils.h"

#include <QTextEdit>
#include <functional>

class TRichLog : public QTextEdit {
    Q_OBJECT
public:
    using TNotify = std::function<void(QObject* Sender)>;

    explicit TRichLog(QWidget* Parent = nullptr);

    bool InsertTime = false;
    bool InsertDate = false;
    bool AutoScroll = true;
    TNotify OnError;
    TNotify OnWarn;

    TLogVerb Verbosity() const { return FVerbosity; }
    void SetVerbosity(TLogVerb Value) { FVerbosity = Value; }
    int VerbosityAsInt() const { return int(FVerbosity); }
    void SetVerbosityAsInt(int Value);

    void AddVerb(const TShownText& Msg);
    void AddHint(const TShownText& Msg);
    void AddInfo(const TShownText& Msg);
    void AddImpo(const TShownText& Msg);
    void AddWarn(const TShownText& Msg);
    void AddError(const TShownText& Msg);
    void AddMsg(const TShownText& Msg);                  // unfiltered, default colour
    void AddMsg(const TShownText& Msg, TLogVerb MsgType);
    void AddBold(const TShownText& Msg);
    void AddInteger(int i);
    void AddMsgInt(const QString& Mesaj, int i);
    void AddEmptyRow();
    void AddDateStamp();
    // Every line of the file at level MsgType; a missing file adds the error
    // "File not found: " + name.
    void AddFromFile(const QString& FileName, TLogVerb MsgType);

    void Clear() { clear(); }
    QStringList Lines() const;
    // RTF of the content; replaced atomically.
    void SaveAsRtf(const QString& FullPath) const;
    // Appends the plain text (file and folder made when missing).
    void AppendToFile(const QString& FullPath) const;
    // False for a missing file; otherwise the RTF file's lines (in their
    // colours) replace the content.
    bool LoadFromFile(const QString& FullPath);
    void RemoveLastEmptyRows();
    void CopyAll();

    bool DarkStyle() const;
    // The line's text and colour for each line, in order.
    struct RLine {
        QString Text;
        TColor Color;
        bool Bold;
    };
    QList<RLine> ColoredLines() const;

protected:
    int Indent = 0;

private:
    void AddColored(const QString& Msg, TColor Color, bool Bold = false, bool Prefix = true);
    TColor DefaultColor() const;

    TLogVerb FVerbosity = lvrInfos;
    bool FScrollPending = false;
};

// The lines and colours of an RTF text of the kind SaveAsRtf writes (and
// other plain RTF): groups of destinations skipped, \par and \line as line
// breaks, \uN and \'hh characters, \cfN against the colour table, \b bold.
QList<TRichLog::RLine> ParseRtfLines(const QByteArray& Rtf, TColor DefaultColor);
