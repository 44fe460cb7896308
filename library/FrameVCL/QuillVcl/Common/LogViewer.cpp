/*
 * Shows a RAM log in a painted grid and keeps its rows in step with the log. The log reaches the
 * viewer through a shared observer proxy whose QPointer becomes null once the viewer is deleted.
 * Populate takes either the newest rows (auto-scroll) or the slice at the scroll bar; both rest on
 * a cached filtered count. FRows holds only as many line pointers as fit, and TLogGrid paints them
 * and passes clicks and wheel turns back to the viewer. BuildHeader recomputes the column widths
 * whenever date or time display, size or scroll bar visibility change.
 */
#include "QuillVcl/Common/LogViewer.h"

#include <QDate>
#include <QFile>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <span>

#include "Platform/DateTime.h"
#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/LogFilter.h"
#include "QuillVcl/Common/RtfWriter.h"
#include "QuillVcl/Visual/WindowsOfMain.h"
#include "QuillVcl/Visual/INIFile.h"

/* The painted grid: a fixed header row, then one row per visible line. */
class TLogGrid : public QWidget {
public:
    explicit TLogGrid(TLogViewer* Viewer) : QWidget(Viewer), FViewer(Viewer)
    {
        setObjectName(QStringLiteral("LogGrid"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Base));
        // The header takes the first row height; data row r is drawn one row lower.
        const int h = TLogViewer::kRowHeight;
        const int cols = FViewer->FColCount;
        // Header
        const QRect header(0, 0, width(), h);
        p.fillRect(header, pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::ButtonText));
        // With one column the whole width is the Message header; with two, Time takes FColWidth0
        // and a divider runs down the full height at that x.
        if (cols == 1) {
            p.drawText(header.adjusted(5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Message"));
        } else {
            p.drawText(QRect(5, 0, FViewer->FColWidth0 - 5, h), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Time"));
            p.drawText(QRect(FViewer->FColWidth0 + 6, 0, width(), h), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("Message"));
            p.setPen(pal.color(QPalette::Mid));
            p.drawLine(FViewer->FColWidth0, 0, FViewer->FColWidth0, height());
        }
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, h - 1, width(), h - 1);
        // Rows
        const bool dark = FViewer->DarkColors();
        QFont plain = font();
        QFont bold = font();
        bold.setBold(true);
        for (int r = 0; r < int(FViewer->FRows.size()); ++r) {
            const PLogLine line = FViewer->FRows[size_t(r)];
            // With h = 22, row 0 starts at y 22 and row 2 at y 66.
            const int top = (r + 1) * h;
            if (top >= height()) break;
            // The highlight is painted before the null check, so a selected empty slot still shows
            // it. lighter with a factor below 100 darkens, so dark palettes get a darker highlight
            // and light palettes a paler one.
            if (r == FViewer->FSelected) p.fillRect(QRect(0, top, width(), h), pal.color(QPalette::Highlight).lighter(dark ? 80 : 160));
            // Slots beyond the end of the filtered log stay blank.
            if (!line) continue;
            p.setPen(ToQColor(TLogViewer::Verbosity2Color(line->Level, dark)));
            p.setFont(line->Bold ? bold : plain);
            if (cols == 1) {
                p.drawText(QRect(5, top + 2, width() - 5, h - 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           line->Msg);
            } else {
                const int w0 = FViewer->FColWidth0;
                p.drawText(QRect(5, top + 2, w0 - 5, h - 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           FViewer->CellText(0, line));
                p.drawText(QRect(w0 + 6, top + 2, width() - w0 - 6, h - 2),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line->Msg);
            }
        }
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // A click at y 50 gives 50 / 22 - 1 = row 1. A click on the header gives -1.
        const int row = int(e->position().y()) / TLogViewer::kRowHeight - 1;
        // Clicks on the header, below the rows or on an empty slot clear the selection.
        FViewer->SetSelectedRow(row >= 0 && row < int(FViewer->FRows.size()) && FViewer->FRows[size_t(row)] ? row : -1);
        QWidget::mousePressEvent(e);
    }

    void wheelEvent(QWheelEvent* e) override
    {
        QScrollBar* sb = FViewer->FScrollBar;
        // A standard notch of 120 gives 3 rows. Turning up lowers the value, which moves toward
        // the start of the log.
        const int steps = e->angleDelta().y() / 40;
        // setValue clamps to the range and emits valueChanged, so the constructor's connection
        // refills and repaints the rows.
        sb->setValue(sb->value() - steps);
        e->accept();
    }

private:
    TLogViewer* FViewer;
};

namespace {
// Forms saved with asFull keep the viewer's verbosity.
const bool kIniRow = [] {
    // Runs once during static initialisation. The stored value (default 0) is clamped into
    // LogVerbLvlFirst..LogVerbLvlLast before use, so no out-of-range level reaches SetVerbosity.
    RegisterIniControl<TLogViewer>(
        [](TIniFileApp& Ini, TLogViewer* V, const QString& Section, const QString& Key) {
            Ini.WriteInteger(Section, Key, int(V->Verbosity()));
        },
        [](TIniFileApp& Ini, TLogViewer* V, const QString& Section, const QString& Key) {
            V->SetVerbosity(TLogVerbLvl(std::clamp(Ini.ReadInteger(Section, Key, 0), LogVerbLvlFirst, LogVerbLvlLast)));
        });
    return true;
}();
}  // namespace

/* Observer proxy: the log may hold it after the viewer is gone. */
class TLogViewer::TObserver : public ILogObserver {
public:
    // FViewer is a QPointer, so after the viewer is deleted both calls do nothing while the log
    // may still hold the shared proxy.
    explicit TObserver(TLogViewer* V) : FViewer(V) {}
    void Populate() override
    {
        if (FViewer) FViewer->Populate();
    }
    void PopUpWindow() override
    {
        if (FViewer) FViewer->PopUpWindow();
    }
    QPointer<TLogViewer> FViewer;
};

TLogViewer::TLogViewer(QWidget* Owner)
    : QWidget(Owner), FObserver(std::make_shared<TObserver>(this))
{
    FRamLog = new TRamLog(true, FObserver, false);
    FOwnRamLog = true;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FGrid = new TLogGrid(this);
    FScrollBar = new QScrollBar(Qt::Vertical, this);
    FScrollBar->setObjectName(QStringLiteral("LogScrollBar"));
    FScrollBar->setFixedWidth(12);
    FScrollBar->hide();
    layout->addWidget(FGrid, 1);
    layout->addWidget(FScrollBar);
    // Scrolling refills only the visible slice from the scroll value, without recounting.
    connect(FScrollBar, &QScrollBar::valueChanged, this, [this] {
        FillRows();
        FGrid->update();
    });
    // At construction the height may be zero; max(1, …) still gives one row.
    UpdateRows();
    BuildHeader();
}

TLogViewer::~TLogViewer()
{
    // Set first, so Populate and PopUpWindow return early during teardown.
    FFormDestroying = true;
    Detach();
}

// An owned log is deleted; an external one only loses its observer. The count cache and the rows
// are reset, so no pointer into the old log remains.
void TLogViewer::Detach()
{
    if (!FRamLog) return;
    if (FOwnRamLog) {
        delete FRamLog;
    } else {
        FRamLog->UnregisterLogObserver();
    }
    FRamLog = nullptr;
    FOwnRamLog = false;
    FCount = {};
    std::fill(FRows.begin(), FRows.end(), nullptr);
}

void TLogViewer::AssignExternalRamLog(TRamLog* ExternalLog)
{
    // A null log is rejected before Detach, so the current log stays attached.
    if (!ExternalLog) throw Exception(QStringLiteral("AssignExternalRamLog: ExternalLog parameter cannot be nil"));
    // The previous log goes first; if it was the viewer's own, it is deleted here.
    Detach();
    FRamLog = ExternalLog;
    FOwnRamLog = false;
    FRamLog->RegisterLogObserver(FObserver);
    Populate();
}

/* ---------------------------------------------------------------- refresh */

void TLogViewer::Populate()
{
    if (FFormDestroying || !FRamLog) return;
    if (FAutoScroll) UpdateRowsNewest();
    else UpdateRows();
    FGrid->update();
}

int TLogViewer::CountFilteredCached(std::span<PLogLine> Newest, int* Copied)
{
    // Only the lines added since the last count are walked, unless lines
    // were removed or moved (generation) or the filter changed.
    TAbstractLogLines* lines = FRamLog->Lines();
    // The cache counts only for the same store object and the same verbosity.
    const bool valid = FCount.Store == lines && FCount.Verbosity == FVerbosity;
    // A valid cache starts the walk at the previous total, so CountFrom covers only the new lines.
    // Example: cached Total 100 and Filtered 40; five new lines, three of them passing, give 43.
    TAbstractLogLines::TFilteredTail t = lines->GetFilteredTail(FVerbosity, valid ? FCount.Total : 0, Newest);
    int count = t.CountFrom;
    // A new generation or a smaller total means lines were removed or moved, so the tail cannot be
    // added and the count restarts from zero.
    if (valid && (t.Generation != FCount.Generation || t.Total < FCount.Total)) {
        t = lines->GetFilteredTail(FVerbosity, 0, Newest);
        count = t.CountFrom;
    } else if (valid) {
        count += FCount.Filtered;
    }
    FCount = {lines, FVerbosity, t.Generation, t.Total, count};
    if (Copied) *Copied = t.Copied;
    return count;
}

void TLogViewer::UpdateRowsNewest()
{
    // The rows that fit below the header, at least one: height 200 gives 200 / 22 - 1 = 8.
    const int v = std::max(1, height() / kRowHeight - 1);
    FRows.assign(size_t(v), nullptr);
    int copied = 0;
    FFilteredRowCount = CountFilteredCached(std::span<PLogLine>(FRows.data(), FRows.size()), &copied);
    // A selection past the new row count is dropped.
    if (FSelected >= v) FSelected = -1;
    // When lines were added between the count and the tail, the tail is still
    // the newest of one state of the log: both come from the same walk.
    UpdateColumnsAndScrollBar(FFilteredRowCount - copied);
}

void TLogViewer::UpdateRows()
{
    Assert(FRamLog != nullptr, QStringLiteral("RamLog not assigned!"));
    // Counts first, so the scroll range set below already reflects the log when FillRows reads the
    // value.
    FFilteredRowCount = CountFilteredCached({}, nullptr);
    const int v = std::max(1, height() / kRowHeight - 1);
    FRows.assign(size_t(v), nullptr);
    if (FSelected >= v) FSelected = -1;
    // -1 keeps the bar where it is; setMaximum clamps the value if the range shrank.
    UpdateColumnsAndScrollBar(-1);
    FillRows();
}

void TLogViewer::UpdateColumnsAndScrollBar(int Position)
{
    const int v = int(FRows.size());
    const int cols = (FShowDate || FShowTime) ? 2 : 1;
    if (cols != FColCount) {
        FColCount = cols;
        BuildHeader();
    }
    // Blocked so these range and value changes do not trigger the constructor's refill; callers
    // fill the rows themselves.
    const QSignalBlocker block(FScrollBar);
    // Example: 8 rows and 50 filtered lines give a maximum of 42. 8 rows and 5 lines hide the bar
    // and reset it to 0.
    if (v < FFilteredRowCount) {
        FScrollBar->setMaximum(FFilteredRowCount - v);
        if (Position >= 0) FScrollBar->setValue(Position);
        ChangeScrollBarVisibility(true);
    } else {
        FScrollBar->setMaximum(0);
        FScrollBar->setValue(0);
        ChangeScrollBarVisibility(false);
    }
    FScrollBar->setPageStep(v);
}

void TLogViewer::FillRows()
{
    std::fill(FRows.begin(), FRows.end(), nullptr);
    if (!FRamLog || FRows.empty()) return;
    // The slice starts at the scroll value, counted in filtered lines.
    FRamLog->Lines()->GetFilteredSlice(FVerbosity, FScrollBar->value(), std::span<PLogLine>(FRows.data(), FRows.size()));
}

void TLogViewer::ChangeScrollBarVisibility(bool aVisible)
{
    // isVisibleTo(this) works even while the viewer itself is hidden. The client width changes
    // with the bar, so the header is rebuilt.
    if (FScrollBar->isVisibleTo(this) == aVisible) return;
    FScrollBar->setVisible(aVisible);
    BuildHeader();
}

void TLogViewer::BuildHeader()
{
    const int client = width() - (FScrollBar->isVisibleTo(this) ? FScrollBar->width() : 0);
    if (FColCount == 1) {
        FColWidth0 = client;
        FColWidth1 = 0;
    } else {
        QString sample;
        // Column 0 is sized from a sample: today's date in short locale format, " 00:00" for the
        // time, or both, plus 12 pixels. The extra 1 below leaves room for the divider.
        if (FShowDate) sample = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
        if (FShowTime) sample += QStringLiteral(" 00:00");
        FColWidth0 = fontMetrics().horizontalAdvance(sample) + 12;
        FColWidth1 = client - FColWidth0 - 1;
    }
    FGrid->update();
}

QString TLogViewer::CellText(int Col, PLogLine Line) const
{
    if (!Line) return QString();
    // In single-column mode, or for column 1, the message is the cell text.
    if (FColCount == 1 || Col == 1) {
        if (Col != 0 && Col != 1) throw Exception(QStringLiteral("GridDrawCell: Invalid column index"));
        return Line->Msg;
    }
    if (Col != 0) throw Exception(QStringLiteral("GridDrawCell: Invalid column index"));
    const QDateTime t = QDateTimeFromDateTime(Line->Time);
    QString s;
    if (FShowDate) s = QLocale().toString(t.date(), QLocale::ShortFormat);
    // With only the time shown, the text starts with a space.
    if (FShowTime) s += QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm"));
    return s;
}

void TLogViewer::SetSelectedRow(int Row)
{
    FSelected = Row;
    FGrid->update();
}

void TLogViewer::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The widths follow the new size before Populate recounts rows for the new height.
    BuildHeader();
    if (FRamLog) Populate();
}

void TLogViewer::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (FRamLog) Populate();
}

void TLogViewer::PopUpWindow()
{
    if (FFormDestroying) return;
    // When the viewer is its own window, form is this and KeepForMain is not asked.
    QWidget* form = window();
    // The application is minimized (a panic): the log comes back with it.
    if (form != this && KeepForMain(form, ApplicationMainForm())) return;
    // A minimized form is restored and a hidden one shown; then it is raised and activated.
    if (form->isMinimized()) form->showNormal();
    else if (form->isHidden()) form->show();
    form->raise();
    form->activateWindow();
}

/* -------------------------------------------------------------- settings */

void TLogViewer::SetVerbosity(TLogVerbLvl Value)
{
    // Returning on an equal level also ends the round trip through the filter.
    if (Value == FVerbosity) return;
    FVerbosity = Value;
    // The filter's SetVerbosity blocks its slider's signal, so this call does not come back here.
    if (FVerbTrackBar && FVerbTrackBar->Verbosity() != Value) FVerbTrackBar->SetVerbosity(Value);
    // VerbChanged fires before the rows are rebuilt.
    emit VerbChanged();
    if (FRamLog) Populate();
}

void TLogViewer::SetShowTime(bool Value)
{
    if (Value == FShowTime) return;
    FShowTime = Value;
    // UpdateRows rebuilds the header when the column count changes. The call after it also covers
    // the case with no log.
    if (FRamLog) UpdateRows();
    BuildHeader();
}

void TLogViewer::SetShowDate(bool Value)
{
    if (Value == FShowDate) return;
    FShowDate = Value;
    if (FRamLog) UpdateRows();
    BuildHeader();
}

TColor TLogViewer::Verbosity2Color(TLogVerbLvl Level, bool Dark)
{
    switch (Level) {
    case lvDebug: return 0x00909090;
    case lvVerbose: return Dark ? 0x00B0B0B0 : 0x00808080;
    case lvHints: return Dark ? 0x00C0C0C0 : 0x00707070;
    case lvInfos: return Dark ? 0x00FFFFFF : 0x00000000;
    case lvImportant: return Dark ? 0x0099CCFF : 0x000099CC;
    case lvWarnings: return 0x000078FF;
    case lvErrors: return 0x000000FF;
    }
    // Values outside the listed levels fall past the switch and reach this throw.
    throw Exception(QStringLiteral("Verbosity2Color: Invalid log verbosity level"));
}

// QColor lightness runs 0..255; below 128 counts as dark.
bool TLogViewer::DarkColors() const { return palette().color(QPalette::Window).lightness() < 128; }

/* --------------------------------------------------------------- actions */

void TLogViewer::Clear()
{
    Assert(FRamLog != nullptr, QStringLiteral("Clear: RamLog not assigned!"));
    // Row pointers are dropped before the log clears.
    std::fill(FRows.begin(), FRows.end(), nullptr);
    FRamLog->Clear();
    // Only a repaint here; the rows refill on the next Populate.
    BuildHeader();
}

// Also refreshes the count cache.
int TLogViewer::Count() { return FRamLog ? CountFilteredCached({}, nullptr) : 0; }

void TLogViewer::CopyAll()
{
    StringToClipboard(FRamLog ? FRamLog->GetAsText() : QStringLiteral("No RAM log assigned!"), 20);
}

void TLogViewer::CopyVisible()
{
    QStringList lines;
    // Empty slots are skipped; the messages are joined with CRLF.
    for (const PLogLine line : FRows)
        if (line) lines.append(line->Msg);
    StringToClipboard(lines.join(QStringLiteral("\r\n")), 20);
}

void TLogViewer::CopyCurLine()
{
    // RowLine gives null for -1 or an index out of range, so nothing is copied then.
    if (const PLogLine line = RowLine(FSelected)) StringToClipboard(line->Msg, 20);
}

void TLogViewer::SaveAsRtf(const QString& FullPath)
{
    if (FullPath.isEmpty()) throw Exception(QStringLiteral("SaveAsRtf: FullPath parameter cannot be empty"));
    if (!FRamLog) throw Exception(QStringLiteral("SaveAsRtf: RamLog is not assigned"));
    const bool dark = DarkColors();
    std::vector<TRtfLine> lines;
    lines.reserve(256);
    // Every line in the store is collected under the store's lock, whatever the verbosity. Colours
    // follow the current palette.
    FRamLog->Lines()->ForEachLocked([&](PLogLine line) {
        lines.push_back({line->Msg, Verbosity2Color(line->Level, dark), line->Bold});
    });
    // Fonts sized in pixels report pointSize -1, so they fall back to 10.
    const int pt = font().pointSize() > 0 ? font().pointSize() : 10;
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing file as
    // it was.
    QSaveFile f(FullPath);
    if (!f.open(QIODevice::WriteOnly)) throw EWriteError(QStringLiteral("SaveAsRtf: cannot create ") + FullPath);
    f.write(BuildRtf(lines, font().family(), pt));
    if (!f.commit()) throw EWriteError(QStringLiteral("SaveAsRtf: cannot write ") + FullPath);
}

// Only one filter is kept; a later call replaces it, and the QPointer clears when the filter is
// deleted.
void TLogViewer::RegisterVerbFilter(TLogVerbFilter* Filter) { FVerbTrackBar = Filter; }
