#pragma once
// TQuillMemo: a plain-text memo with insert and overwrite modes, Ctrl+A,
// CR LF text and paste, and helpers for the caret, lines, words, search,
// sorting and clean-up. Qt keeps a line break as one character; every
// position this class takes or gives counts a line break as two (CR LF), as
// Text does. Lines are 0-based logical lines (a trailing empty line does not
// count). Main thread.

#include <QPlainTextEdit>
#include <QStringList>

enum TTypeMode { tmInsert, tmOverwrite };
enum TSearchOption { soIgnoreCase = 1, soFromStart = 2, soWrap = 4 };
using TSearchOptions = int;

class TQuillMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TQuillMemo(QWidget* parent = nullptr);

    /* Text and lines */
    QString Text() const;                 // CR LF line breaks
    void SetText(const QString& text);   // any line breaks
    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    int LineCount() const;
    QString Line(int index) const;
    bool LoadFromFile(const QString& FileName);

    /* Positions (CR LF counted as two characters) */
    int SelStart() const;
    int SelLength() const;
    void SetSel(int start, int length);
    QString SelText() const;
    int LineToCharNo(int Line) const;     // -1 outside the memo
    int CurLineToCharNo() const;
    int CharToLine(int CharNo) const;
    int CursorToChar(const QPoint& MousePosition) const;
    int ConvertCaretToChar() const;
    void MoveCaretToChar(int CharIndex);
    int CurrentLine() const;
    void MoveCursorAtEOL();
    void SelectLine(int Line);
    void SelectLine(const QString& aText);
    void SelectCurrentLine();
    void RemoveSelection();
    int FindLine(const QString& aText) const;
    bool Search(const QString& SrcStr);
    QString GetWordUnderCaret() const;
    QString SelectWordUnderCaret();

    /* Counting and sizes */
    int CountWords() const;
    int CountNonEmptyLines() const;
    int VisibleLines() const;
    int MaxVisLines() const;
    int LineLenght() const;
    void SetMargins(int LeftMargin, int RightMargin, int TopBottomMargin);

    /* Adding */
    void AddInteger(int Number);
    void AddString(const QString& aText);
    void AddEntry(const QString& aText, int Number);
    void AddSeparator();

    /* Line tools */
    void LineUp();
    void LineDown();
    void SwapLines(int x, int y);
    void SortLines();
    void Randomize();
    void CopyToClipboardAll();
    void RemoveEmptyLines();
    void RemoveEmptyLinesEx();
    void RemoveLastEmptyLine();
    int RemoveDuplicates();
    int RemoveLines(const QString& BadWord, bool PartialMatch);
    int KeepLines(const QString& KeepText);
    void KeepFirstLines(int HowManyLines);
    void Trim();
    void CenterInView(int LineNum);
    void CenterInView();
    void ScrollAtEnd();
    void ScrollAtTop();
    void UpdateAutoScrollBars();

    /* Properties */
    bool CursorAfterSearch() const { return FCursAfter; }
    void SetCursorAfterSearch(bool on) { FCursAfter = on; }
    TTypeMode TypeMode() const { return FTypeMode; }
    void SetTypeMode(TTypeMode mode);
    bool AutoScrollBars() const { return FAutoScrollBars; }
    void SetAutoScrollBars(bool on);

    TSearchOptions SearchOptions = soIgnoreCase | soWrap;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int PartPos(int qtPos) const;
    int QtPos(int partPos) const;
    void ReplaceLine(int index, const QString& text);
    // Deletes the lines whose flag is false, in place and as one edit;
    // returns how many went.
    int DeleteLines(const QList<bool>& keep);

    bool FCursAfter = false;
    TTypeMode FTypeMode = tmInsert;
    bool FAutoScrollBars = false;
    bool FUpdatingScrollBars = false;
};
