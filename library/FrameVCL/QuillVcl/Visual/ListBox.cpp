/*
 * List box built on QListWidget that adds text-file loading and saving, ASCII case-insensitive
 * finding and duplicate removal, selection helpers and a change notification. Each item keeps its
 * text in the display role and an optional QObject* under kObjectRole, so swaps, rebuilds and
 * moves carry both together. The model reports row insertions and removals, and each is turned
 * into one OnContentChange call per row. While FQuiet is set these calls are held back, because
 * KeepItems rebuilds the list and then reports the removed rows itself. The free functions
 * AsciiUpper, DuplicateIndexes and ReadTextLines are also used outside the class.
 */
#include "QuillVcl/Visual/ListBox.h"

#include "Platform/Errors.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/Sound.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

constexpr int kObjectRole = Qt::UserRole + 1;

// Every row as high as the list box's ItemHeight.
class ItemHeightDelegate final : public QStyledItemDelegate {
public:
    explicit ItemHeightDelegate(TBrixListBox* list) : QStyledItemDelegate(list), FList(list) {}
    // Keeps the style's width but sets the height to the list box's ItemHeight, read again on
    // every call.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(FList->ItemHeight());
        return s;
    }

private:
    TBrixListBox* FList;
};

// Every code from 0 to 32 counts, so tabs, CR, LF and other control characters are trimmed along
// with spaces.
bool IsTrimmable(QChar c) { return c.unicode() <= 32; }

// Strips such characters from both ends only, and inner ones stay. Example: "\t a b \r" becomes "a
// b".
QString TrimControl(const QString& s)
{
    int b = 0, e = int(s.size());
    while (b < e && IsTrimmable(s[b])) ++b;
    while (e > b && IsTrimmable(s[e - 1])) --e;
    return s.mid(b, e - b);
}

}  // namespace

// Only 'a'..'z' change, by subtracting 32, and accented and other letters stay as they are. The
// result therefore always has the length of S, which makes the length pre-check in FindItem and
// FindLine exact.
QString AsciiUpper(const QString& S)
{
    QString r = S;
    QChar* d = r.data();
    for (qsizetype i = 0, n = r.size(); i < n; ++i) {
        const ushort c = d[i].unicode();
        if (c >= 'a' && c <= 'z') d[i] = QChar(ushort(c - 32));
    }
    return r;
}

// The first occurrence of each text is not listed, and only later repeats are. Example: ["a", "B",
// "A", "b"] gives [2, 3].
QList<int> DuplicateIndexes(const QStringList& Texts)
{
    QList<int> dups;
    QSet<QString> seen;
    seen.reserve(Texts.size());
    for (int i = 0; i < Texts.size(); ++i) {
        const QString key = AsciiUpper(Texts[i]);
        if (seen.contains(key))
            dups.append(i);
        else
            seen.insert(key);
    }
    return dups;
}

// Any exception also gives false, and Lines is assigned only after the whole file has been split.
bool ReadTextLines(const QString& FileName, QStringList& Lines)
{
    try {
        if (!QFileInfo(FileName).isFile() || FileIsLockedR(FileName)) return false;
        const QString text = StringFromFile(FileName);
        if (text.contains(QChar(0))) return false;  // not a text file
        QStringList lines;
        qsizetype start = 0;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            // Each CR, LF or CR LF ends a line, and a CR directly followed by LF is consumed as
            // one break. Example: "a\r\n\nb\r" yields "a", "", "b".
            if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
        // Text after the last break forms a final line, and a trailing break adds no empty line.
        if (start < n) lines.append(text.mid(start));
        Lines = lines;
        return true;
    } catch (...) {
        return false;
    }
}

TBrixListBox::TBrixListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setMouseTracking(true);
    setItemDelegate(new ItemHeightDelegate(this));
    setUniformItemSizes(true);
    // The model reports ranges of rows, so both handlers fan them out into one notification per
    // row.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        // FQuiet suppresses these while KeepItems clears and refills the list.
        if (!OnContentChange || FQuiet) return;
        for (int r = first; r <= last; ++r) OnContentChange(this, lbDeleted);
    });
}

void TBrixListBox::RowsInserted(int first, int last)
{
    if (!OnContentChange || FQuiet) return;
    // A range that ends at the last row counts as appended, and any other range counts as
    // inserted. Example: two rows inserted at 3 in a list now 5 long (last = 4) give two lbAdded,
    // while the same two rows inserted at 0 give two lbInserted.
    const TLBNotifications kind = last == count() - 1 ? lbAdded : lbInserted;
    for (int r = first; r <= last; ++r) OnContentChange(this, kind);
}

/* ------------------------------------------------------------------ items */

QString TBrixListBox::Item(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

QStringList TBrixListBox::Items() const
{
    QStringList r;
    r.reserve(count());
    for (int i = 0; i < count(); ++i) r.append(item(i)->text());
    return r;
}

void TBrixListBox::SetItems(const QStringList& items)
{
    clear();
    addItems(items);
}

void TBrixListBox::Add(const QString& text, QObject* obj)
{
    // Inserting at count() makes RowsInserted report lbAdded.
    Insert(count(), text, obj);
}

void TBrixListBox::Insert(int index, const QString& text, QObject* obj)
{
    auto* it = new QListWidgetItem(text);
    // A null obj stores nothing, so Object() returns nullptr for that item.
    if (obj) it->setData(kObjectRole, QVariant::fromValue(obj));
    insertItem(index, it);
}

void TBrixListBox::Delete(int index)
{
    // takeItem removes the row, which reports lbDeleted, and the item is freed here while its
    // object is left alone. An out-of-range index takes nothing, and deleting the null result does
    // nothing.
    delete takeItem(index);
}

QObject* TBrixListBox::Object(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->data(kObjectRole).value<QObject*>() : nullptr;
}

void TBrixListBox::SetObject(int index, QObject* obj)
{
    if (QListWidgetItem* it = item(index)) it->setData(kObjectRole, QVariant::fromValue(obj));
}

void TBrixListBox::SetItemIndex(int index)
{
    // Any index outside 0..count()-1 clears the current row instead of being rejected.
    if (index < 0 || index >= count()) {
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(index);
}

bool TBrixListBox::Selected(int index) const
{
    const QListWidgetItem* it = item(index);
    return it && it->isSelected();
}

void TBrixListBox::SetSelected(int index, bool on)
{
    if (QListWidgetItem* it = item(index)) it->setSelected(on);
}

int TBrixListBox::ItemHeight() const
{
    const int h = property("ItemHeight").toInt();
    // A positive dynamic property "ItemHeight" wins, and otherwise the height is the font height
    // plus 3 pixels. Example: a 13-pixel font gives 16.
    return h > 0 ? h : fontMetrics().height() + 3;
}

int TBrixListBox::ClientHeight() const { return viewport()->height(); }

bool TBrixListBox::MultiSelect() const { return selectionMode() != QAbstractItemView::SingleSelection; }

void TBrixListBox::SetMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

/* -------------------------------------------------------------- selection */

int TBrixListBox::SelectedItemI() const
{
    // Returns the lowest selected row, which need not be the current row, or -1 when nothing is
    // selected.
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) return i;
    return -1;
}

QString TBrixListBox::SelectedItem() const
{
    const int i = SelectedItemI();
    return i < 0 ? QString() : item(i)->text();
}

QString TBrixListBox::SelectedItemForce()
{
    if (count() == 0) return QString();
    if (currentRow() < 0) SetItemIndex(0);
    QString s = SelectedItem();
    if (s.isEmpty()) {
        SelectItemSafe(0);
        s = Item(0);
    }
    return s;
}

QString TBrixListBox::SelectedItems() const
{
    QString r;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) r += item(i)->text() + QStringLiteral("\r\n");
    return r;
}

// Uses the current row rather than the selection, so with several items selected it can differ
// from SelectedItem.
QObject* TBrixListBox::SelectedObject() const { return currentRow() < 0 ? nullptr : Object(currentRow()); }

int TBrixListBox::SelCountEx() const
{
    int n = 0;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) ++n;
    return n;
}

void TBrixListBox::DeSelectAll() { clearSelection(); }

void TBrixListBox::SelectFirstItem()
{
    if (count() > 0) SelectItemSafe(0);
}

void TBrixListBox::SelectLastItem()
{
    if (count() > 0) SelectItemSafe(count() - 1);
}

void TBrixListBox::SelectNext()
{
    // Beeps instead of moving when the current row is already the last one. With no current row
    // (-1) it moves to row 0.
    const int next = currentRow() + 1;
    if (next >= count()) {
        BeepInvalid();
        return;
    }
    SelectItemSafe(next);
}

void TBrixListBox::SelectItemSafe(int Index)
{
    if (count() == 0) return;
    // Out-of-range indexes are clamped rather than rejected. Example: 10 in a 3-item list selects
    // row 2, and -5 selects row 0.
    Index = qBound(0, Index, count() - 1);
    setCurrentRow(Index);
    item(Index)->setSelected(true);
}

void TBrixListBox::SelectItem(QObject* Obj)
{
    // Matches the first item whose object pointer equals Obj and does nothing when none does. A
    // null Obj matches the first item that has no object.
    for (int i = 0; i < count(); ++i)
        if (Object(i) == Obj) {
            SelectItemSafe(i);
            return;
        }
}

/* --------------------------------------------------------- moving, finding */

void TBrixListBox::SwapItems(int x, int y)
{
    QListWidgetItem* a = item(x);
    QListWidgetItem* b = item(y);
    // Only text and object change places. The item objects stay in their rows, so selection and
    // any other data stay with the position. Null (out-of-range) or equal indexes change nothing.
    if (!a || !b || x == y) return;
    const QString t = a->text();
    const QVariant o = a->data(kObjectRole);
    a->setText(b->text());
    a->setData(kObjectRole, b->data(kObjectRole));
    b->setText(t);
    b->setData(kObjectRole, o);
}

void TBrixListBox::MoveUp()
{
    const int i = currentRow();
    if (i <= 0) return;
    SwapItems(i, i - 1);
    setCurrentRow(i - 1);
}

void TBrixListBox::MoveDown()
{
    const int i = currentRow();
    // The last row, or no current row, leaves the list as it is.
    if (i < 0 || i >= count() - 1) return;
    SwapItems(i, i + 1);
    setCurrentRow(i + 1);
}

int TBrixListBox::FindItem(const QString& aText) const
{
    const QString key = AsciiUpper(aText);
    for (int i = 0; i < count(); ++i)
        if (item(i)->text().size() == aText.size() && AsciiUpper(item(i)->text()) == key) return i;
    return -1;
}

/* ------------------------------------------------------ deleting, cleaning */

void TBrixListBox::DeleteFirst(int iCount)
{
    // Bounded by count(), so a zero or negative iCount deletes nothing.
    iCount = qMin(iCount, count());
    for (int i = 0; i < iCount; ++i) Delete(0);
}

void TBrixListBox::DeleteSelected(bool FreeObject)
{
    if (SelCountEx() == 0) {
        BeepInvalid();
        return;
    }
    int lowest = -1;
    // Walks from the end so a deletion does not shift the indexes still to be visited. lowest ends
    // as the smallest deleted index.
    for (int i = count() - 1; i >= 0; --i) {
        if (!item(i)->isSelected()) continue;
        // With FreeObject the item's object is deleted before the item, and otherwise the object
        // is left as it is.
        if (FreeObject) delete Object(i);
        Delete(i);
        lowest = i;
    }
    // Selects the item that moved into the first deleted position, or the new last item when the
    // deletion reached the end. Example: deleting rows 2 and 3 of 4 selects row 1.
    if (count() > 0) SelectItemSafe(qMin(lowest, count() - 1));
}

void TBrixListBox::KeepItems(const QList<bool>& keep)
{
    QStringList texts;
    QList<QVariant> objects;
    int removed = 0;
    for (int i = 0; i < count(); ++i) {
        if (!keep[i]) {
            ++removed;
            continue;
        }
        texts.append(item(i)->text());
        objects.append(item(i)->data(kObjectRole));
    }
    // When nothing is to be removed, the list, its selection and its listeners stay untouched.
    if (removed == 0) return;
    setUpdatesEnabled(false);
    FQuiet = true;
    clear();
    addItems(texts);
    for (int i = 0; i < objects.size(); ++i)
        if (objects[i].isValid()) item(i)->setData(kObjectRole, objects[i]);
    FQuiet = false;
    setUpdatesEnabled(true);
    if (OnContentChange)
        for (int i = 0; i < removed; ++i) OnContentChange(this, lbDeleted);
}

int TBrixListBox::RemoveDuplicates()
{
    const QList<int> dups = DuplicateIndexes(Items());
    QList<bool> keep(count(), true);
    for (int i : dups) keep[i] = false;
    KeepItems(keep);
    return int(dups.size());
}

int TBrixListBox::RemoveEmptyLines()
{
    QList<bool> keep(count(), true);
    int n = 0;
    for (int i = 0; i < count(); ++i) {
        const QString t = item(i)->text();
        // A line of exactly one space counts as empty, but longer blank lines do not.
        if (t.isEmpty() || t == QLatin1String(" ")) {
            keep[i] = false;
            ++n;
        }
    }
    KeepItems(keep);
    return n;
}

int TBrixListBox::RemoveLongLines(int iLength)
{
    QList<bool> keep(count(), true);
    int n = 0;
    for (int i = 0; i < count(); ++i)
        if (item(i)->text().size() > iLength) {
            keep[i] = false;
            ++n;
        }
    KeepItems(keep);
    return n;
}

void TBrixListBox::Trim()
{
    for (int i = 0; i < count(); ++i) {
        const QString t = TrimControl(item(i)->text());
        // Only changed items are rewritten. Items are edited in place, so no OnContentChange is
        // sent.
        if (t != item(i)->text()) item(i)->setText(t);
    }
}

/* ------------------------------------------------------ size and scrolling */

void TBrixListBox::NeedScrollBar()
{
    // The view measures its widest item itself; the bar shows when needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TBrixListBox::ScrollAtTheEnd()
{
    // Puts the last item at the top of the view, not merely into view.
    if (count() > 0) scrollToItem(item(count() - 1), QAbstractItemView::PositionAtTop);
}

int TBrixListBox::VisibleItems() const
{
    const int h = ItemHeight();
    if (h <= 0) return 0;
    // Whole rows that fit in the viewport, minus one. Example: 200 pixels with 16-pixel rows gives
    // 12 - 1 = 11.
    return ClientHeight() / h - 1;
}

void TBrixListBox::AddLimit(const QString& Msg)
{
    // Deletes the oldest items so that VisibleItems remain, then appends Msg. For a short list the
    // difference is negative and nothing is deleted.
    DeleteFirst(count() - VisibleItems());
    Add(Msg);
}

void TBrixListBox::MoveItemsTo(TBrixListBox* ListBox, int iCount)
{
    Assert(ListBox != nullptr, QStringLiteral("Target ListBox cannot be nil!"));
    iCount = qMin(iCount, count());
    // Moves the first iCount items, with their objects and in order, to the end of ListBox. Each
    // step fires lbAdded on the target and lbDeleted here.
    for (int i = 0; i < iCount; ++i) {
        ListBox->Add(Item(0), Object(0));
        Delete(0);
    }
}

void TBrixListBox::SetHeightAuto(int MaxHeight, QWidget* aForm)
{
    Assert(aForm != nullptr, QStringLiteral("SetHeightAuto requires a valid form reference!"));
    Assert(MaxHeight > 0, QStringLiteral("MaxHeight must be greater than 0!"));
    // Example: 16-pixel rows and 20 items give 16 x 10 + 6 = 166. With MaxHeight 50 on a 600-pixel
    // form the cap is 300, so the height is 166. Two items give 38, which is raised to 100.
    const int wanted = ItemHeight() * qMin(count(), 10) + 6;
    const int cap = MaxHeight * aForm->height() / 100;
    setFixedHeight(qMax(qMin(wanted, cap), 100));
}

/* ------------------------------------------------------------------- files */

void TBrixListBox::LoadFromFile(const QString& FileName)
{
    QStringList lines;
    // The current items stay when the file cannot be read, because SetItems is never reached.
    if (!ReadTextLines(FileName, lines)) return;
    SetItems(lines);
}

void TBrixListBox::SaveToFile(const QString& FileName) const
{
    QString text;
    for (int i = 0; i < count(); ++i) text += item(i)->text() + QStringLiteral("\r\n");
    StringToFile(FileName, text, true, TWriteBOM::wbIfNeeded);
}

/* ------------------------------------------------------------ mouse, keys */

void TBrixListBox::resizeEvent(QResizeEvent* e)
{
    QListWidget::resizeEvent(e);
    NeedScrollBar();
}

void TBrixListBox::mouseMoveEvent(QMouseEvent* e)
{
    QListWidget::mouseMoveEvent(e);
    // Does nothing unless HintItemAuto and ShowHint are both on and the list has items.
    if (!FHintItemAu || !FShowHint || count() == 0) return;
    const QListWidgetItem* it = itemAt(e->position().toPoint());
    if (!it) {
        setToolTip(FHintDef);
        if (!FHintDef.isEmpty()) QToolTip::hideText();
        return;
    }
    const QString hint = FHintPrefix + it->text();
    // The tooltip is set only when its text changes, so moving over the same item does not hide
    // the tip again.
    if (toolTip() != hint) {
        setToolTip(hint);
        QToolTip::hideText();  // the new text shows at the next hover
    }
}

void TBrixListBox::mousePressEvent(QMouseEvent* e)
{
    // With RightClickSelects, a right click focuses the list and makes the clicked item current
    // without changing the selection. It then toggles that item's selection. The base handler is
    // skipped, so other selected items stay selected.
    if (e->button() == Qt::RightButton && FRClkSel) {
        SetFocusSafe(this);
        if (QListWidgetItem* it = itemAt(e->position().toPoint())) {
            selectionModel()->setCurrentIndex(indexFromItem(it), QItemSelectionModel::NoUpdate);
            it->setSelected(!it->isSelected());
        }
        e->accept();  // the context menu event follows on its own
        return;
    }
    QListWidget::mousePressEvent(e);
}

void TBrixListBox::keyPressEvent(QKeyEvent* e)
{
    // Delete removes the selected items without freeing their objects, and the key still reaches
    // the base class.
    if (e->key() == Qt::Key_Delete && FDeleteKey) DeleteSelected(false);
    QListWidget::keyPressEvent(e);
}
