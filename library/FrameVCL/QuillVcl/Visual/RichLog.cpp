/*
 * Shows log messages in a read-only QTextEdit, one text block per line. The level methods filter
 * by FVerbosity, pick the level's colour for the current style and all end in AddColored.
 * AddColored normalises line breaks, adds the prefixes and indent, appends a block per line and
 * queues one deferred scroll. Lines and ColoredLines read the blocks back. SaveAsRtf hands
 * ColoredLines to BuildRtf, and LoadFromFile replays ParseRtfLines output through AddColored.
 * ParseRtfLines reads RTF byte by byte and keeps the group state on a stack.
 */
#include "QuillVcl/Visual/RichLog.h"

#include "Platform/Errors.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/RtfWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>
#include <QTimer>

TRichLog::TRichLog(QWidget* Parent) : QTextEdit(Parent)
{
    setReadOnly(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document starts with the single line Log, so the first AddColored appends a new block
    // after it rather than replacing it.
    setPlainText(QStringLiteral("Log"));
}

void TRichLog::SetVerbosityAsInt(int Value)
{
    // Out-of-range values are clamped, so 9 becomes lvrErrors and -1 becomes lvrVerbose.
    FVerbosity = TLogVerb(qBound(int(lvrVerbose), Value, int(lvrErrors)));
}

// The style counts as dark when the Base colour's lightness, on a 0..255 scale, is below 128.
bool TRichLog::DarkStyle() const { return palette().color(QPalette::Base).lightness() < 128; }

TColor TRichLog::DefaultColor() const { return DarkStyle() ? 0xFFFFFF : 0x000000; }

void TRichLog::AddColored(const QString& Msg, TColor Color, bool Bold, bool Prefix)
{
    QString msg = Msg;
    // NUL characters become spaces so they cannot cut the text short in the document.
    msg.replace(QChar(0), QLatin1Char(' '));
    // CRLF is turned into LF first and lone CR after that, so "a\r\nb\rc" splits into the three
    // lines a, b and c instead of leaving an empty line in between.
    msg.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(ToQColor(Color));
    f.setFontWeight(Bold ? QFont::Bold : QFont::Normal);
    const QLocale locale;
    // Each part becomes its own block in the same format. The time goes in first and the date is
    // put in front of it, so a line reads date, space, time, two spaces, text.
    for (const QString& part : msg.split(QLatin1Char('\n'))) {
        QString line = part;
        if (Prefix) {
            if (InsertTime)
                line = QTime::currentTime().toString(locale.timeFormat(QLocale::LongFormat)) + QStringLiteral("  ") + line;
            if (InsertDate)
                line = QDate::currentDate().toString(locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') + line;
        }
        // The indent is added to every line, prefixed or not, and goes in front of the date and
        // time.
        line = QString(Indent, QLatin1Char(' ')) + line;
        // The first line of an empty document takes the first block.
        if (!document()->isEmpty())
            c.insertBlock();
        // The cursor's format is set as well, so the new block does not carry over the previous
        // line's colour or weight.
        c.setCharFormat(f);
        c.insertText(line, f);
    }
    // FScrollPending folds every add made in one event-loop turn into a single scroll. The
    // zero-delay timer runs after layout, so maximum() already counts the new lines.
    if (AutoScroll && !FScrollPending) {
        FScrollPending = true;
        QTimer::singleShot(0, this, [this] {
            FScrollPending = false;
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        });
    }
}

void TRichLog::AddVerb(const TShownText& Msg)
{
    // Verbose messages show only at the lowest level. A message shows when the verbosity is at or
    // below its own level.
    if (FVerbosity == lvrVerbose && !Msg.IsEmpty())
        AddColored(Msg.Text(), Verb2Color(lvrVerbose, DarkStyle()));
}

void TRichLog::AddHint(const TShownText& Msg)
{
    // Hints show only while the verbosity is Verbose or Hints.
    if (FVerbosity < lvrInfos && !Msg.IsEmpty())
        AddColored(Msg.Text(), Verb2Color(lvrHints, DarkStyle()));
}

void TRichLog::AddInfo(const TShownText& Msg)
{
    if (FVerbosity <= lvrInfos && !Msg.IsEmpty())
        AddColored(Msg.Text(), Verb2Color(lvrInfos, DarkStyle()));
}

void TRichLog::AddImpo(const TShownText& Msg)
{
    if (FVerbosity <= lvrImportant && !Msg.IsEmpty())
        AddColored(Msg.Text(), Verb2Color(lvrImportant, DarkStyle()));
}

void TRichLog::AddWarn(const TShownText& Msg)
{
    // OnWarn fires even when the line is filtered out or empty.
    if (FVerbosity <= lvrWarnings && !Msg.IsEmpty())
        AddColored(Msg.Text(), Verb2Color(lvrWarnings, DarkStyle()));
    if (OnWarn)
        OnWarn(this);
}

void TRichLog::AddError(const TShownText& Msg)
{
    // Errors ignore the verbosity. An empty message adds no line but still fires OnError.
    if (!Msg.IsEmpty())
        AddColored(Msg.Text(), Verb2Color(lvrErrors, DarkStyle()));
    if (OnError)
        OnError(this);
}

// No level check applies here, so the text shows at every verbosity.
void TRichLog::AddMsg(const TShownText& Msg) { AddColored(Msg.Text(), DefaultColor()); }

void TRichLog::AddMsg(const TShownText& Msg, TLogVerb MsgType)
{
    // This overload applies the level filter; the one-argument AddMsg does not.
    switch (MsgType) {
    case lvrVerbose: AddVerb(Msg); break;
    case lvrHints: AddHint(Msg); break;
    case lvrInfos: AddInfo(Msg); break;
    case lvrImportant: AddImpo(Msg); break;
    case lvrWarnings: AddWarn(Msg); break;
    case lvrErrors: AddError(Msg); break;
    }
}

void TRichLog::AddBold(const TShownText& Msg) { AddColored(Msg.Text(), DefaultColor(), true); }

// This goes through AddInfo, so the number is hidden when the verbosity is above Infos.
void TRichLog::AddInteger(int i) { AddInfo(QString::number(i)); }

void TRichLog::AddMsgInt(const QString& Mesaj, int i) { AddInfo(Mesaj + QString::number(i)); }

// A single space without prefix. RemoveLastEmptyRows treats it as empty because it trims the text.
void TRichLog::AddEmptyRow() { AddColored(QStringLiteral(" "), DefaultColor(), false, false); }

void TRichLog::AddDateStamp()
{
    // Prefix is false, so InsertDate cannot put a second date in front of this one.
    AddColored(QDate::currentDate().toString(QLocale().dateFormat(QLocale::ShortFormat)), DefaultColor(), false, false);
}

void TRichLog::AddFromFile(const QString& FileName, TLogVerb MsgType)
{
    // isFile is false for a folder as well as for a missing path; both get the not-found error.
    if (!QFileInfo(FileName).isFile()) {
        AddError(QStringLiteral("File not found: ") + FileName);
        return;
    }
    // Each line passes the level filter of MsgType.
    for (const QString& line : StringListFromFile(FileName))
        AddMsg(line, MsgType);
}

QStringList TRichLog::Lines() const
{
    QStringList lines;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

QList<TRichLog::RLine> TRichLog::ColoredLines() const
{
    QList<RLine> lines;
    const TColor def = DefaultColor();
    // Colour and weight come from the block's first fragment only. An empty block, or one without
    // a foreground brush, gets the default colour and no bold.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        RLine l{b.text(), def, false};
        const auto it = b.begin();
        if (!it.atEnd()) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                l.Color = FromQColor(f.foreground().color());
            // Bold means a weight of QFont::Bold or heavier.
            l.Bold = f.fontWeight() >= QFont::Bold;
        }
        lines << l;
    }
    return lines;
}

void TRichLog::SaveAsRtf(const QString& FullPath) const
{
    std::vector<TRtfLine> lines;
    for (const RLine& l : ColoredLines())
        lines.push_back({l.Text, l.Color, l.Bold});
    // QSaveFile writes to a temporary file and commit() replaces the target, so a failed write
    // leaves the old file as it was.
    QSaveFile f(FullPath);
    if (!f.open(QIODevice::WriteOnly))
        throw EWriteError(QStringLiteral("Cannot create ") + FullPath);
    // pointSize() is -1 for a font set in pixels, so at least 1 is passed.
    f.write(BuildRtf(lines, font().family(), qMax(1, font().pointSize())));
    if (!f.commit())
        throw EWriteError(QStringLiteral("Cannot write ") + FullPath);
}

void TRichLog::AppendToFile(const QString& FullPath) const
{
    // Newlines become CRLF and a closing CRLF ends the block, so the next append starts on a fresh
    // line.
    StringToFile(FullPath, toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")) + QStringLiteral("\r\n"), false);
}

bool TRichLog::LoadFromFile(const QString& FullPath)
{
    QFile f(FullPath);
    if (!QFileInfo(FullPath).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    // A log is text: a bigger file is not one this control wrote.
    const QByteArray rtf = f.read(qint64(64) * 1024 * 1024);
    clear();
    // AutoScroll is off during the replay so no scroll is queued, and it is restored afterwards.
    const bool scroll = AutoScroll;
    AutoScroll = false;
    for (const RLine& l : ParseRtfLines(rtf, DefaultColor()))
        AddColored(l.Text, l.Color, l.Bold, false);
    AutoScroll = scroll;
    return true;
}

void TRichLog::RemoveLastEmptyRows()
{
    // Removes whitespace-only blocks from the end. Blocks "a", "", " " lose " " and then "", which
    // leaves "a".
    while (document()->blockCount() > 0) {
        QTextBlock last = document()->lastBlock();
        if (!last.text().trimmed().isEmpty())
            break;
        QTextCursor c(last);
        // With one block left there is no earlier block end to select from, so the block's own
        // text is removed.
        if (document()->blockCount() == 1) {
            c.select(QTextCursor::BlockUnderCursor);
            c.removeSelectedText();
            break;
        }
        // The selection runs from the end of the previous block to the end of the document, which
        // removes the separator along with the empty block.
        c.movePosition(QTextCursor::PreviousBlock);
        c.movePosition(QTextCursor::EndOfBlock);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
}

void TRichLog::CopyAll()
{
    // The whole document goes to the clipboard as plain text, with colours and weights left out.
    selectAll();
    QApplication::clipboard()->setText(toPlainText());
}

/* ------------------------------------------------------------ RTF reader */

QList<TRichLog::RLine> ParseRtfLines(const QByteArray& Rtf, TColor DefaultColor)
{
    // Holds the colours of \colortbl in order. \cfN looks them up one-based, with the automatic
    // first entry already skipped.
    QList<TRichLog::RLine> lines;
    QList<TColor> table;
    // A copy of the state is pushed at each '{' and restored at the matching '}', so skipping,
    // colour, bold and color-table mode all end with their group.
    struct State {
        int Skip = 0;        // inside a destination that holds no text
        TColor Color;
        bool Bold = false;
        bool ColorTable = false;
    };
    QList<State> stack;
    State st{0, DefaultColor, false, false};
    TRichLog::RLine cur{QString(), DefaultColor, false};
    // any records whether the current line has a character yet. The first character sets the
    // line's colour and bold, so a line takes its first character's format.
    bool any = false;
    int r = 0, g = 0, b = 0;
    // The next line starts in the current state; put() sets it again on that line's first
    // character.
    auto endLine = [&] {
        lines << cur;
        cur = {QString(), st.Color, st.Bold};
        any = false;
    };
    auto put = [&](QChar ch) {
        // Text inside skipped destinations and inside the colour table is dropped.
        if (st.Skip || st.ColorTable)
            return;
        if (!any) {
            cur.Color = st.Color;
            cur.Bold = st.Bold;
            any = true;
        }
        cur.Text += ch;
    };
    const qsizetype n = Rtf.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = Rtf[i];
        if (c == '{') {
            // More than 1000 open groups stops the parse. The lines read so far, and the current
            // one, are still returned.
            if (stack.size() > 1000)
                break;   // nesting this deep is no log
            stack << st;
            ++i;
            continue;
        }
        if (c == '}') {
            // An unmatched '}' is ignored and leaves the state as it is.
            if (!stack.isEmpty())
                st = stack.takeLast();
            ++i;
            continue;
        }
        // Raw CR and LF are not text in RTF; only \par and \line end a line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            // Inside the colour table, ';' closes an entry: "\red255\green0\blue0;" adds
            // RGBToColor(255,0,0) and resets the components.
            if (st.ColorTable && c == ';') {
                table << RGBToColor(uint8_t(r), uint8_t(g), uint8_t(b));
                r = g = b = 0;
            } else {
                put(QChar::fromLatin1(c));
            }
            ++i;
            continue;
        }
        // A control word or symbol.
        ++i;
        if (i >= n)
            break;
        const char s = Rtf[i];
        // Escaped backslashes and braces are literal characters.
        if (s == '\\' || s == '{' || s == '}') {
            put(QChar::fromLatin1(s));
            ++i;
            continue;
        }
        if (s == '\'') {
            // \'hh is two hex digits taken as a Latin-1 code, so \'e9 gives 233. With fewer than
            // two bytes left the value is 0. i then moves past the quote and both digits.
            const int v = i + 2 < n ? QByteArray(Rtf.constData() + i + 1, 2).toInt(nullptr, 16) : 0;
            put(QChar(v));
            i += 3;
            continue;
        }
        if (s == '*') {
            // \* marks the group as an ignorable destination, skipped until its '}' restores the
            // earlier state.
            st.Skip = 1;
            ++i;
            continue;
        }
        // Other control symbols, such as \~ or \-, produce nothing.
        if (!QChar::isLetter(uchar(s))) {
            ++i;
            continue;
        }
        // The word is up to 32 letters, followed by an optional '-' and up to 10 digits. "\cf2 x"
        // gives word cf and num 2, and the one delimiting space is consumed.
        qsizetype e = i;
        while (e < n && QChar::isLetter(uchar(Rtf[e])) && e - i < 32)
            ++e;
        const QByteArray word = Rtf.mid(i, e - i);
        qsizetype d = e;
        if (d < n && Rtf[d] == '-')
            ++d;
        while (d < n && d - e < 10 && Rtf[d] >= '0' && Rtf[d] <= '9')
            ++d;
        const bool hasNum = d > e;
        const long long num = hasNum ? Rtf.mid(e, d - e).toLongLong() : 0;
        i = d;
        if (i < n && Rtf[i] == ' ')
            ++i;
        if (word == "par" || word == "line") {
            if (!st.Skip && !st.ColorTable)
                endLine();
        } else if (word == "u") {
            put(QChar(ushort(qint16(num))));
            if (i < n && Rtf[i] != '\\' && Rtf[i] != '{' && Rtf[i] != '}')
                ++i;   // the fallback character
        } else if (word == "cf") {
            // \cf0, or an index past the table, gives DefaultColor; \cf1 gives table[0].
            st.Color = num > 0 && num <= table.size() ? table[num - 1] : DefaultColor;
        } else if (word == "b") {
            // \b and \b1 switch bold on, \b0 switches it off.
            st.Bold = !hasNum || num != 0;
        } else if (word == "plain") {
            st.Bold = false;
            st.Color = DefaultColor;
        } else if (word == "colortbl") {
            st.ColorTable = true;
            // The first entry is the automatic colour.
            if (i < n && Rtf[i] == ';')
                ++i;
        } else if (word == "red") {
            // Components are clamped to 0..255 before the uint8_t conversion in RGBToColor.
            r = int(qBound(0LL, num, 255LL));
        } else if (word == "green") {
            g = int(qBound(0LL, num, 255LL));
        } else if (word == "blue") {
            b = int(qBound(0LL, num, 255LL));
        } else if (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict") {
            // These destinations are skipped until their group closes.
            st.Skip = 1;
        } else if (word == "tab") {
            put(QLatin1Char('\t'));
        }
    }
    // Trailing text without a closing \par still forms a line, while a text that ends with \par
    // adds no empty line.
    if (any || !cur.Text.isEmpty())
        lines << cur;
    return lines;
}
