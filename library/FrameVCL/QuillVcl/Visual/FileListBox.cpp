/*
 * Extends the file list box with single-item selection helpers, a second change event carrying the
 * current and previous index, Delete-key deletion and a tooltip that follows the item under the
 * mouse. SelectItem(int) is the common path: it leaves only that item selected and fires OnChange,
 * and the moves up and down add OnChangeEx. Change keeps the last index in FLastSel, so OnChangeEx
 * fires only on a real move. After a deletion or a reread, the selection is restored by position
 * or by name.
 */
#include "QuillVcl/Visual/FileListBox.h"

#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"

#include "Platform/Errors.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>

TQuillFileList::TQuillFileList(QWidget* aOwner) : TFileListBox(aOwner)
{
    SetHint(QStringLiteral("Press the \"Delete\" key to delete the selected file from disk."));
    // Tracking delivers mouse moves without a pressed button, which the item tooltip needs.
    setMouseTracking(true);
}

void TQuillFileList::SelectItem(int ItemPos)
{
    Assert(ItemPos >= 0, QStringLiteral("TQuillFileList.SelectItem ItemPos>= 0"));
    Assert(ItemPos < Count(), QStringLiteral("TQuillFileList.SelectItem ItemPos< Count"));
    // Clearing first leaves one item selected even in a multi-select list; OnChange fires here,
    // not through Change.
    clearSelection();
    SetItemIndex(ItemPos);
    SetSelected(ItemPos, true);
    if (OnChange) OnChange(this);
}

void TQuillFileList::SelectItem(const QString& ItemName)
{
    if (Count() == 0) return;
    const QString name = QFileInfo(ItemName).fileName();
    // Only the file name part is compared, ignoring case. If it is already selected, no OnChange
    // fires, and an unknown name leaves the selection as it is.
    if (ItemIndex() >= 0 && name.compare(SelectedItem(), Qt::CaseInsensitive) == 0) return;
    for (int i = 0; i < Count(); ++i)
        if (Item(i).compare(name, Qt::CaseInsensitive) == 0) {
            SelectItem(i);
            return;
        }
}

void TQuillFileList::SelectFirstItem()
{
    if (Count() > 0) SelectItem(0);
}

void TQuillFileList::SelectItemClick(int ItemPos)
{
    if (Count() == 0) return;
    SelectItem(ItemPos);
    Click();
}

void TQuillFileList::SimulateClickCurItem()
{
    if (ItemIndex() >= 0) Click();
}

void TQuillFileList::SimulateClickCurItemForce()
{
    if (Count() == 0) return;
    // The first item is selected when there is no current or selected item, so Click always has
    // one.
    if (ItemIndex() < 0 || SelectionCount() == 0) SelectItem(0);
    Click();
}

QString TQuillFileList::SelectedItem() const
{
    const int i = ItemIndex();
    return i >= 0 && i < Count() ? Item(i) : QString();
}

void TQuillFileList::InvertSelection()
{
    for (int i = 0; i < Count(); ++i) SetSelected(i, !Selected(i));
}

void TQuillFileList::DeselectAll()
{
    clearSelection();
}

int TQuillFileList::SelectionCount() const
{
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (Selected(i)) ++n;
    return n;
}

bool TQuillFileList::MoveSelectionUp()
{
    // Index 0, or -1 for no selection, cannot move up.
    if (Count() == 0 || ItemIndex() < 1) return false;
    const int old = ItemIndex();
    SelectItem(old - 1);
    FireChangeEx(ItemIndex(), old);
    return true;
}

bool TQuillFileList::MoveSelectionDwn()
{
    // Without a selection (index -1) the first item is the one below.
    if (Count() == 0 || ItemIndex() >= Count() - 1) return false;
    const int old = ItemIndex();
    SelectItem(old + 1);
    FireChangeEx(ItemIndex(), old);
    return true;
}

void TQuillFileList::FireChangeEx(int current, int previous)
{
    if (OnChangeEx) OnChangeEx(this, current, previous);
}

void TQuillFileList::DeleteCurrentFile()
{
    if (Count() == 0) return;
    const QString fileName = FileName();
    if (!FileExistsMsg(fileName)) return;
    // Example: with 5 items, deleting index 4 leaves 4, and the clamp selects index 3.
    const int index = ItemIndex();
    if (OnBeforeDelete) OnBeforeDelete(this);
    if (!RecycleItem(fileName, true, FDelConfirm, false))
        MessageWarning(QStringLiteral("File not deleted.") + QStringLiteral("\r\n") + fileName);
    DeleteSelected();
    if (Count() > 0) SelectItem(std::clamp(index, 0, Count() - 1));
    if (OnAfterDelete) OnAfterDelete(this);
}

void TQuillFileList::DeleteSelectedAndFocus()
{
    if (Count() == 0) return;
    const int index = ItemIndex();
    DeleteSelected();
    if (Count() > 0) SelectItem(std::clamp(index, 0, Count() - 1));
}

void TQuillFileList::Change()
{
    // FLastSel is updated in every case, before the base handler runs.
    if (Count() > 0 && ItemIndex() != FLastSel) FireChangeEx(ItemIndex(), FLastSel);
    FLastSel = ItemIndex();
    TFileListBox::Change();
}

void TQuillFileList::ReadFileNames()
{
    // The previous selection is looked up again by name in the reread list.
    const QString selected = SelectedItem();
    TFileListBox::ReadFileNames();
    if (!selected.isEmpty()) SelectItem(selected);
}

void TQuillFileList::keyReleaseEvent(QKeyEvent* e)
{
    // Deletion runs on key release, and only when FDeleteFile is set.
    if (e->key() == Qt::Key_Delete && FDeleteFile) DeleteCurrentFile();
    TFileListBox::keyReleaseEvent(e);
}

void TQuillFileList::mouseMoveEvent(QMouseEvent* e)
{
    if (FHintItemAu && ShowHint() && Count() > 0) {
        const QListWidgetItem* it = itemAt(e->position().toPoint());
        if (it) {
            // The hint follows the item under the mouse; the shown tooltip is hidden so the next
            // one carries the new text.
            if (it->text() != Hint()) {
                SetHint(it->text());
                QToolTip::hideText();
            }
        } else if (!Hint().isEmpty()) {
            QToolTip::hideText();
        }
    }
    TFileListBox::mouseMoveEvent(e);
}
