/*
 * Plain-text editor whose interface uses CR LF line breaks, while the document keeps one break
 * character per line. Text, SelText and the position methods translate between the two. PartPos
 * adds one per preceding line to a document position and QtPos undoes that, so selections,
 * searches and line offsets count each break as two characters. Line tools work on the list from
 * Lines(), then either rewrite the whole text or delete blocks through DeleteLines in one edit
 * block. The vertical scroll bar's visibility is recomputed from range changes and resizes.
 */
#include "QuillVcl/Visual/Memo.h"

#include "QuillCore.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/ListBox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// CR LF and lone CR become the one break character Qt keeps.
QString ToQtBreaks(QString s)
{
    // CR LF must be replaced before lone CR, since the other order would turn each CR LF into two
    // breaks.
    s.replace(CRLF, QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

bool IsMemoSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x2028: case 0x2029:
        return true;
    default:
        return c.category() == QChar::Separator_Space;
    }
}

}  // namespace

TQuillMemo::TQuillMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // keeps its selection when it loses the focus (Qt's default)
    // the range follows every text change and resize
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateAutoScrollBars(); });
}

/* ---------------------------------------------------------- text and lines */

QString TQuillMemo::Text() const
{
    QString s = toPlainText();
    // The result is longer than the document by one character per break.
    s.replace(QLatin1Char('\n'), CRLF);
    return s;
}

void TQuillMemo::SetText(const QString& text)
{
    setPlainText(ToQtBreaks(text));
    UpdateAutoScrollBars();
}

QStringList TQuillMemo::Lines() const
{
    const QString s = toPlainText();
    // An empty editor has no lines, and one trailing break adds no empty line, so "a\nb\n" gives
    // ["a", "b"].
    if (s.isEmpty()) return {};
    QStringList l = s.split(QLatin1Char('\n'));
    if (l.last().isEmpty()) l.removeLast();
    return l;
}

void TQuillMemo::SetLines(const QStringList& lines)
{
    SetText(lines.join(QLatin1Char('\n')));
}

int TQuillMemo::LineCount() const
{
    const QTextDocument* d = document();
    // An empty editor has one empty block, so it counts 0 lines, which matches Lines().
    int n = d->blockCount();
    if (d->lastBlock().length() <= 1) --n;  // a trailing empty line does not count
    return n;
}

QString TQuillMemo::Line(int index) const
{
    if (index < 0 || index >= LineCount()) return QString();
    return document()->findBlockByNumber(index).text();
}

bool TQuillMemo::LoadFromFile(const QString& FileName)
{
    QStringList lines;
    if (!ReadTextLines(FileName, lines)) return false;
    SetLines(lines);
    return true;
}

/* --------------------------------------------------------------- positions */

int TQuillMemo::PartPos(int qtPos) const
{
    // Example: in "ab\ncd" the document position 4 ('d') lies in block 1, giving 5, its index in
    // "ab\r\ncd".
    return qtPos + document()->findBlock(qtPos).blockNumber();
}

int TQuillMemo::QtPos(int partPos) const
{
    // Inverse of PartPos: start is where the block begins in CR LF counting, and len is its text
    // length. A position inside the break maps to the end of that line. Example for "ab\ncd": 3
    // (the LF of CR LF) gives 2, and 4 gives 3. Positions past the end give the end of the
    // document, and 0 or less gives 0.
    if (partPos <= 0) return 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const int start = b.position() + b.blockNumber();
        const int len = b.length() - 1;
        if (partPos <= start + len + 1) return b.position() + qMin(partPos - start, len);
    }
    return document()->characterCount() - 1;
}

int TQuillMemo::SelStart() const { return PartPos(textCursor().selectionStart()); }

int TQuillMemo::SelLength() const
{
    const QTextCursor c = textCursor();
    return PartPos(c.selectionEnd()) - PartPos(c.selectionStart());
}

void TQuillMemo::SetSel(int start, int length)
{
    QTextCursor c = textCursor();
    c.setPosition(QtPos(start));
    // A negative length selects nothing, and the caret ends at the far end with the anchor at
    // start.
    c.setPosition(QtPos(start + qMax(0, length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QString TQuillMemo::SelText() const
{
    QString s = textCursor().selectedText();
    // selectedText() marks breaks with the Unicode paragraph separator, which becomes CR LF here.
    s.replace(QChar::ParagraphSeparator, CRLF);
    return s;
}

int TQuillMemo::LineToCharNo(int Line) const
{
    // Checked against blockCount, so the trailing empty block is accepted too. The result is in CR
    // LF counting, or -1 otherwise.
    if (Line < 0 || Line >= document()->blockCount()) return -1;
    const QTextBlock b = document()->findBlockByNumber(Line);
    return b.position() + Line;
}

int TQuillMemo::CurLineToCharNo() const { return LineToCharNo(CurrentLine()); }

int TQuillMemo::CharToLine(int CharNo) const { return document()->findBlock(QtPos(CharNo)).blockNumber(); }

int TQuillMemo::CursorToChar(const QPoint& MousePosition) const
{
    if (MousePosition.x() < 0 || MousePosition.y() < 0) return 0;
    return PartPos(cursorForPosition(MousePosition).position());
}

int TQuillMemo::ConvertCaretToChar() const { return PartPos(textCursor().position()); }

void TQuillMemo::MoveCaretToChar(int CharIndex) { SetSel(CharIndex, 0); }

int TQuillMemo::CurrentLine() const { return textCursor().blockNumber(); }

void TQuillMemo::MoveCursorAtEOL()
{
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::EndOfBlock);
    setTextCursor(c);
}

void TQuillMemo::SelectLine(int Line)
{
    if (Line < 0 || Line >= LineCount()) return;
    const QTextBlock b = document()->findBlockByNumber(Line);
    QTextCursor c = textCursor();
    c.setPosition(b.position());
    // Selects the line's text without its break.
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TQuillMemo::SelectLine(const QString& aText) { SelectLine(FindLine(aText)); }

void TQuillMemo::SelectCurrentLine() { SelectLine(document()->findBlock(textCursor().selectionStart()).blockNumber()); }

void TQuillMemo::RemoveSelection() { SetSel(0, 0); }

int TQuillMemo::FindLine(const QString& aText) const
{
    const QString key = AsciiUpper(aText);
    const QStringList l = Lines();
    for (int i = 0; i < l.size(); ++i)
        if (l[i].size() == aText.size() && AsciiUpper(l[i]) == key) return i;
    return -1;
}

bool TQuillMemo::Search(const QString& SrcStr)
{
    // Searching the CR LF text gives indexes already in the counting SetSel expects.
    QString text = Text();
    QString what = SrcStr;
    if (SearchOptions & soIgnoreCase) {
        text = AsciiUpper(text);
        what = AsciiUpper(what);
    }
    int found = -1;
    // Without soFromStart the search starts after the current selection. soWrap or soFromStart
    // falls back to the whole text from 0. Example: in "one two one", with the first "one"
    // selected, "one" is found at 8.
    if (!(SearchOptions & soFromStart)) found = int(text.indexOf(what, SelStart() + SelLength()));
    if (found < 0 && (SearchOptions & (soFromStart | soWrap))) found = int(text.indexOf(what));
    if (found >= 0) {
        // FCursAfter puts the caret after the match instead of selecting it.
        if (FCursAfter)
            SetSel(found + int(what.size()), 0);
        else
            SetSel(found, int(what.size()));
    }
    // Centres the current line even when nothing was found.
    CenterInView(CurrentLine());
    return found >= 0;
}

QString TQuillMemo::GetWordUnderCaret() const
{
    const int pos = SelStart();
    const int line = CharToLine(pos);
    const QString text = Line(line);
    const int col = pos - LineToCharNo(line);
    if (text.isEmpty() || col < 0 || col >= text.size()) return QString();
    // The word runs from just after the last space at or before col to the next space at or after
    // it. Example: in "foo bar baz", col 5 gives "bar", while on the space at col 3 the range is
    // empty. A caret at the end of the line also gives an empty result.
    const int from = int(text.lastIndexOf(QLatin1Char(' '), col)) + 1;
    int to = int(text.indexOf(QLatin1Char(' '), col));
    if (to < 0) to = int(text.size());
    return text.mid(from, qMax(0, to - from)).trimmed();
}

QString TQuillMemo::SelectWordUnderCaret()
{
    const QString word = GetWordUnderCaret();
    if (word.isEmpty()) return word;
    const int pos = SelStart();
    const int line = CharToLine(pos);
    const int col = pos - LineToCharNo(line);
    const int from = int(Line(line).lastIndexOf(QLatin1Char(' '), col)) + 1;
    SetSel(LineToCharNo(line) + from, int(word.size()));
    return word;
}

/* ---------------------------------------------------------------- counting */

int TQuillMemo::CountWords() const
{
    const QString s = toPlainText();
    int n = 0;
    bool inWord = false;
    for (QChar c : s) {
        const bool space = IsMemoSpace(c);
        // Counts each start of a run of non-space characters. Example: "  a b\tc" gives 3.
        if (!space && !inWord) ++n;
        inWord = !space;
    }
    return n;
}

int TQuillMemo::CountNonEmptyLines() const
{
    int n = 0;
    for (const QString& l : Lines())
        if (!l.isEmpty()) ++n;
    return n;
}

int TQuillMemo::VisibleLines() const
{
    // a character height (the usual font height) counts 2 pixels of leading
    const int h = QFontInfo(font()).pixelSize() + 2;
    // Example: a 13-pixel font on a 300-pixel viewport gives 300 / 15 = 20 lines.
    return h > 0 ? viewport()->height() / h : 0;
}

int TQuillMemo::MaxVisLines() const
{
    // Unlike VisibleLines, this uses the font's full line height with no added pixels.
    const int h = fontMetrics().height();
    return h > 0 ? viewport()->height() / h : 0;
}

int TQuillMemo::LineLenght() const
{
    const int w = fontMetrics().averageCharWidth();
    return w > 0 ? viewport()->width() / w : 0;
}

void TQuillMemo::SetMargins(int LeftMargin, int RightMargin, int TopBottomMargin)
{
    setViewportMargins(LeftMargin, TopBottomMargin, RightMargin, TopBottomMargin);
}

/* ------------------------------------------------------------------ adding */

void TQuillMemo::AddInteger(int Number) { appendPlainText(QString::number(Number)); }

// appendPlainText always starts a new paragraph, and breaks inside aText are converted first.
void TQuillMemo::AddString(const QString& aText) { appendPlainText(ToQtBreaks(aText)); }

void TQuillMemo::AddEntry(const QString& aText, int Number) { AddString(aText + QString::number(Number)); }

// Appends an empty line, 20 underscores and another empty line.
void TQuillMemo::AddSeparator() { AddString(CRLF + QString(20, QLatin1Char('_')) + CRLF); }

/* -------------------------------------------------------------- line tools */

void TQuillMemo::ReplaceLine(int index, const QString& text)
{
    // Replaces the block's text but keeps its break.
    const QTextBlock b = document()->findBlockByNumber(index);
    QTextCursor c(document());
    c.setPosition(b.position());
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    c.insertText(text);
}

int TQuillMemo::DeleteLines(const QList<bool>& keep)
{
    // keep holds one entry per line from the top, and lines past its end are kept. Returns how
    // many lines were removed.
    int removed = 0;
    QTextCursor c(document());
    c.beginEditBlock();
    // From the last line up, so the block numbers ahead stay valid.
    QTextBlock b = document()->findBlockByNumber(int(keep.size()) - 1);
    for (int i = int(keep.size()) - 1; i >= 0 && b.isValid(); --i) {
        const QTextBlock prev = b.previous();
        if (!keep[i]) {
            if (prev.isValid()) {
                c.setPosition(prev.position() + prev.length() - 1);  // the break before the line goes with it
                c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
            } else {
                // The first line has no break before it, so the break after it goes instead, or
                // only its text when it is the only line.
                const QTextBlock next = b.next();
                c.setPosition(b.position());
                c.setPosition(next.isValid() ? next.position() : b.position() + b.length() - 1, QTextCursor::KeepAnchor);
            }
            c.removeSelectedText();
            ++removed;
        }
        b = prev;
    }
    c.endEditBlock();
    return removed;
}

void TQuillMemo::SwapLines(int x, int y)
{
    const int n = LineCount();
    // Out-of-range or equal indexes change nothing, and the trailing empty block does not count as
    // a line.
    if (x == y || x < 0 || y < 0 || x >= n || y >= n) return;
    const QString a = Line(x), b = Line(y);
    QTextCursor edit(document());
    edit.beginEditBlock();
    ReplaceLine(x, b);
    ReplaceLine(y, a);
    edit.endEditBlock();
}

void TQuillMemo::LineUp()
{
    const int line = CurrentLine();
    // Neither the first line nor the trailing empty block can move up.
    if (line <= 0 || line >= LineCount()) return;
    const int col = textCursor().positionInBlock();
    SwapLines(line, line - 1);
    const QTextBlock b = document()->findBlockByNumber(line - 1);
    QTextCursor c = textCursor();
    // The caret follows the moved line and keeps its column, clamped to that line's length.
    c.setPosition(b.position() + qMin(col, b.length() - 1));
    setTextCursor(c);
}

void TQuillMemo::LineDown()
{
    const int line = CurrentLine();
    if (line < 0 || line >= LineCount() - 1) return;
    const int col = textCursor().positionInBlock();
    SwapLines(line, line + 1);
    const QTextBlock b = document()->findBlockByNumber(line + 1);
    QTextCursor c = textCursor();
    c.setPosition(b.position() + qMin(col, b.length() - 1));
    setTextCursor(c);
}

void TQuillMemo::SortLines()
{
    QStringList l = Lines();
    // Case-insensitive, and lines equal up to case keep their order. SetLines replaces the whole
    // text through setPlainText, which clears the undo history.
    std::stable_sort(l.begin(), l.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    SetLines(l);
}

void TQuillMemo::Randomize()
{
    QStringList l = Lines();
    if (l.isEmpty()) return;
    setUpdatesEnabled(false);
    // Each position swaps with a random one anywhere in the list, and the whole text is then
    // rewritten once with updates off.
    for (int i = 0; i < l.size(); ++i) l.swapItemsAt(i, int(QRandomGenerator::global()->bounded(l.size())));
    SetLines(l);
    setUpdatesEnabled(true);
}

void TQuillMemo::CopyToClipboardAll()
{
    // Copies the whole text in CR LF form. The selection made here then collapses to a caret at
    // the start.
    selectAll();
    StringToClipboard(Text(), 10);
    SetSel(SelStart(), 0);
}

void TQuillMemo::RemoveEmptyLines()
{
    QList<bool> keep;
    const QStringList l = Lines();
    keep.reserve(l.size());
    // Only truly empty lines go. RemoveEmptyLinesEx trims first, so lines of spaces or tabs go
    // too.
    for (const QString& s : l) keep.append(!s.isEmpty());
    DeleteLines(keep);
}

void TQuillMemo::RemoveEmptyLinesEx()
{
    Trim();
    RemoveEmptyLines();
}

void TQuillMemo::RemoveLastEmptyLine() { SetText(RemoveTrailingLineBreak(Text())); }

int TQuillMemo::RemoveDuplicates()
{
    const QStringList l = Lines();
    QList<bool> keep(l.size(), true);
    // First occurrences stay, and later repeats, with ASCII case ignored, are deleted. Returns how
    // many were deleted.
    for (int i : DuplicateIndexes(l)) keep[i] = false;
    return DeleteLines(keep);
}

int TQuillMemo::RemoveLines(const QString& BadWord, bool PartialMatch)
{
    const QStringList l = Lines();
    const QString key = AsciiUpper(BadWord);
    QList<bool> keep;
    keep.reserve(l.size());
    for (const QString& s : l)
        keep.append(!(PartialMatch ? PosInsensitive(BadWord, s) > 0
                                   : (s.size() == BadWord.size() && AsciiUpper(s) == key)));
    return DeleteLines(keep);
}

int TQuillMemo::KeepLines(const QString& KeepText)
{
    const QStringList l = Lines();
    QList<bool> keep;
    keep.reserve(l.size());
    // Lines in which PosInsensitive does not find KeepText are deleted, and the count is returned.
    for (const QString& s : l) keep.append(PosInsensitive(KeepText, s) > 0);
    return DeleteLines(keep);
}

void TQuillMemo::KeepFirstLines(int HowManyLines)
{
    // Zero or less changes nothing, as does a text already short enough.
    if (HowManyLines <= 0) return;
    const int n = LineCount();
    if (n <= HowManyLines) return;
    QList<bool> keep(n, true);
    for (int i = HowManyLines; i < n; ++i) keep[i] = false;
    DeleteLines(keep);
}

void TQuillMemo::Trim()
{
    // Uses the same rule as the list box's Trim, with codes 0 to 32 removed from both ends. The
    // whole text is rewritten even when nothing changes.
    QStringList l = Lines();
    for (QString& s : l) {
        int b = 0, e = int(s.size());
        while (b < e && s[b].unicode() <= 32) ++b;
        while (e > b && s[e - 1].unicode() <= 32) --e;
        s = s.mid(b, e - b);
    }
    SetLines(l);
}

void TQuillMemo::CenterInView(int LineNum)
{
    if (LineNum < 0 || LineNum >= document()->blockCount()) return;
    const int fontH = QFontInfo(font()).pixelSize();
    const int vis = fontH > 0 ? int(std::nearbyint(double(viewport()->height()) / fontH)) : 0;
    int top = LineNum;
    if (vis > 1) top = qMax(0, LineNum + 1 - int(std::nearbyint(vis / 2.0)));
    QScrollBar* bar = verticalScrollBar();
    if (top != bar->value()) bar->setValue(top);
}

void TQuillMemo::CenterInView() { CenterInView(CurrentLine()); }

void TQuillMemo::ScrollAtEnd()
{
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void TQuillMemo::ScrollAtTop()
{
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
}

void TQuillMemo::UpdateAutoScrollBars()
{
    // The flag stops re-entry, because changing the policy can resize the viewport and fire
    // rangeChanged again.
    if (!FAutoScrollBars || FUpdatingScrollBars) return;
    FUpdatingScrollBars = true;
    // the bar shows only while the text is longer than the view
    const QScrollBar* bar = verticalScrollBar();
    setVerticalScrollBarPolicy(bar->maximum() > bar->minimum() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    FUpdatingScrollBars = false;
}

void TQuillMemo::SetTypeMode(TTypeMode mode)
{
    FTypeMode = mode;
    setOverwriteMode(mode == tmOverwrite);
}

void TQuillMemo::SetAutoScrollBars(bool on)
{
    FAutoScrollBars = on;
    UpdateAutoScrollBars();
}

/* ------------------------------------------------------------ keys, paste */

void TQuillMemo::keyPressEvent(QKeyEvent* e)
{
    // Only Ctrl with no other modifier selects all, and the key is consumed.
    if (e->key() == Qt::Key_A && e->modifiers() == Qt::ControlModifier) {
        selectAll();
        e->accept();
        return;
    }
    // Insert without modifiers toggles between insert and overwrite and is consumed.
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
        SetTypeMode(FTypeMode == tmInsert ? tmOverwrite : tmInsert);
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

bool TQuillMemo::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

void TQuillMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) return;
    // Only the plain text is inserted, with breaks converted, so formatting is dropped.
    insertPlainText(ToQtBreaks(source->text()));
}

void TQuillMemo::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    // A resize can change whether the text fits, so the bar's visibility is recomputed.
    UpdateAutoScrollBars();
}
