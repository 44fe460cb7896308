#pragma once
// TLogViewer: shows the in-memory log (QuillCore/LogRam.h) in a grid that
// holds only the rows that fit: each refresh counts the lines at or above
// the verbosity and fetches the visible slice of line pointers; rows are
// painted from the line records, no text is copied. Coloured by level (a
// dark set on dark palettes), with its own scroll bar, copy to the clipboard
// and export as RTF.
//
// Main thread only. It is the log's observer through a small proxy that
// outlives it safely: a refresh queued by a logging thread after the viewer
// is gone does nothing. It owns a log of its own until AssignExternalRamLog
// gives it the program's log, which it then only observes.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Color.h"
#include "QuillCore/LogRam.h"

class QScrollBar;
class TLogGrid;
class TLogVerbFilter;

class TLogViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;

    explicit TLogViewer(QWidget* Owner = nullptr);
    ~TLogViewer() override;

    // Raises "AssignExternalRamLog: ExternalLog parameter cannot be nil".
    void AssignExternalRamLog(TRamLog* ExternalLog);
    TRamLog* RamLog() const { return FRamLog; }

    /* Observer calls (main thread) */
    void Populate();
    void PopUpWindow();

    TLogVerbLvl Verbosity() const { return FVerbosity; }
    void SetVerbosity(TLogVerbLvl Value);
    bool ShowTime() const { return FShowTime; }
    void SetShowTime(bool Value);
    bool ShowDate() const { return FShowDate; }
    void SetShowDate(bool Value);
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool Value) { FAutoScroll = Value; }
    bool FormDestroying() const { return FFormDestroying; }
    void SetFormDestroying(bool Value) { FFormDestroying = Value; }

    void ChangeScrollBarVisibility(bool aVisible);
    void Clear();
    // Lines at or above Verbosity (all for lvDebug); 0 without a log.
    int Count();
    void CopyAll();      // the whole log
    void CopyVisible();  // the rows in view
    void CopyCurLine();  // the selected row
    void SaveAsRtf(const QString& FullPath);
    void RegisterVerbFilter(TLogVerbFilter* Filter);

    // Colour of a level, $00BBGGRR; raises "Verbosity2Color: Invalid log
    // verbosity level" for other values.
    static TColor Verbosity2Color(TLogVerbLvl Level, bool Dark);
    // True when the palette's window colour is dark.
    bool DarkColors() const;

    /* What the grid shows (for the window and its tests) */
    int VisibleRows() const { return int(FRows.size()); }
    PLogLine RowLine(int Row) const { return Row >= 0 && Row < int(FRows.size()) ? FRows[size_t(Row)] : nullptr; }
    int FilteredRowCount() const { return FFilteredRowCount; }
    int ColCount() const { return FColCount; }
    int ColWidth(int Col) const { return Col == 0 ? FColWidth0 : FColWidth1; }
    // Text of a data cell; raises "GridDrawCell: Invalid column index".
    QString CellText(int Col, PLogLine Line) const;
    QScrollBar* ScrollBar() const { return FScrollBar; }
    int SelectedRow() const { return FSelected; }
    void SetSelectedRow(int Row);

signals:
    void VerbChanged();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    friend class TLogGrid;
    class TObserver;

    void UpdateRows();
    void FillRows();
    // Lines at or above the verbosity; also fills Newest with the newest of them.
    int CountFilteredCached(std::span<PLogLine> Newest, int* Copied);
    // The rows of the newest lines, with the count, in one walk (auto-scroll).
    void UpdateRowsNewest();
    // Columns, and the scroll bar at Position (-1: where it is).
    void UpdateColumnsAndScrollBar(int Position);
    void BuildHeader();
    void Detach();

    TLogGrid* FGrid = nullptr;
    QScrollBar* FScrollBar = nullptr;
    TLogVerbLvl FVerbosity = lvVerbose;
    bool FAutoScroll = true;
    bool FShowTime = false;
    bool FShowDate = false;
    TRamLog* FRamLog = nullptr;
    QPointer<TLogVerbFilter> FVerbTrackBar;
    bool FOwnRamLog = false;
    int FFilteredRowCount = 0;
    bool FFormDestroying = false;
    std::vector<PLogLine> FRows;
    int FColCount = 1;
    int FColWidth0 = 0, FColWidth1 = 0;
    int FSelected = -1;
    std::shared_ptr<TObserver> FObserver;
    struct TCountCache {
        TAbstractLogLines* Store = nullptr;
        TLogVerbLvl Verbosity = lvDebug;
        uint64_t Generation = 0;
        int Total = 0;
        int Filtered = 0;
    } FCount;
};
