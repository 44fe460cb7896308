/*
 * Lists a directory's files and folders and links a filter combo box to a file list. TFileListBox
 * rereads its files through RegularFileNames whenever its directory or mask is set, sorted by
 * name. User clicks and key moves on it raise OnChange and OnClick. TDirectoryListBox lists
 * subfolders plus a ".." entry and walks into one on double-click or Enter. TFilterComboBox splits
 * a "text|mask|..." filter into entries and pushes the chosen mask to its file list, keeping the
 * selected file where it can.
 */
#include "Vcl/FileCtrl.h"

#include "Platform/Volume.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

QStringList NameFilters(const QString& mask)
{
    QStringList out;
    // Parts split on ';' are trimmed, and "*.*" becomes "*" so names without a dot still match. An
    // empty mask lists everything. For example, "*.jpg; *.*" gives {"*.jpg", "*"}.
    for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString m = part.trimmed();
        if (m.isEmpty()) continue;
        out << (m == QLatin1String("*.*") ? QStringLiteral("*") : m);
    }
    if (out.isEmpty()) out << QStringLiteral("*");
    return out;
}

}  // namespace

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFileListBox::SetDirectory(const QString& dir)
{
    FDirectory = dir;
    ReadFileNames();
}

void TFileListBox::SetMask(const QString& mask)
{
    FMask = mask;
    ReadFileNames();
}

bool TFileListBox::MultiSelect() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TFileListBox::SetMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QString TFileListBox::Item(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

void TFileListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= count()) {
        // An out-of-range index clears both the current row and the selection.
        setCurrentRow(-1, QItemSelectionModel::Clear);
        return;
    }
    // In multi-select mode only the current row moves and the selection stays; otherwise the row
    // becomes the single selection.
    setCurrentRow(index, MultiSelect() ? QItemSelectionModel::Current : QItemSelectionModel::ClearAndSelect);
}

bool TFileListBox::Selected(int index) const
{
    const QListWidgetItem* it = item(index);
    return it && it->isSelected();
}

void TFileListBox::SetSelected(int index, bool on)
{
    if (QListWidgetItem* it = item(index)) it->setSelected(on);
}

QString TFileListBox::FileName() const
{
    const int i = currentRow();
    if (i < 0 || i >= count()) return QString();
    // The directory joined with the current item's text; empty when no row is current.
    return QDir(FDirectory).filePath(item(i)->text());
}

void TFileListBox::DeleteSelected()
{
    // Collect first: removing the current item moves the selection onwards.
    QList<int> rows;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) rows.append(i);
    // Deleting from the highest row down keeps the lower collected row numbers valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) delete takeItem(*it);
}

void TFileListBox::Click()
{
    // Change runs first, so OnClick handlers see the updated FFileName.
    Change();
    if (OnClick) OnClick(this);
}

void TFileListBox::Change()
{
    FFileName = FileName();
    if (OnChange) OnChange(this);
}

void TFileListBox::ReadFileNames()
{
    clear();
    // The list is cleared first, so an empty or missing directory leaves it empty.
    if (FDirectory.isEmpty()) return;
    QDir dir(FDirectory);
    if (!dir.exists()) return;
    dir.setNameFilters(NameFilters(FMask));
    dir.setSorting(QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    const QStringList names = RegularFileNames(dir, QDir::Readable);
    addItems(names);
}

void TFileListBox::mousePressEvent(QMouseEvent* e)
{
    QListWidget::mousePressEvent(e);
    // Only a left press on an item counts; a press on empty space raises no OnClick.
    if (e->button() == Qt::LeftButton && itemAt(e->position().toPoint())) Click();
}

void TFileListBox::keyPressEvent(QKeyEvent* e)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(e);
    // Only keys that move the current row raise OnClick; for example, Down on the last row does
    // not.
    if (currentRow() != before) Click();
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { OpenItem(it); });
}

void TDirectoryListBox::SetDirectory(const QString& dir)
{
    // Paths are made absolute and cleaned before comparing, so "a/b/.." and "a" are the same
    // folder and cause no reread or OnChange.
    const QString clean = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
    if (clean == FDirectory) return;
    FDirectory = clean;
    ReadFolders();
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentItem()) {
        OpenItem(currentItem());
        return;
    }
    QListWidget::keyPressEvent(e);
}

void TDirectoryListBox::OpenItem(QListWidgetItem* item)
{
    if (!item || FDirectory.isEmpty()) return;
    // Opening ".." uses the same join, and cleanPath in SetDirectory resolves it to the parent
    // folder.
    SetDirectory(QDir(FDirectory).filePath(item->text()));
}

void TDirectoryListBox::ReadFolders()
{
    clear();
    if (FDirectory.isEmpty()) return;
    QDir dir(FDirectory);
    if (!dir.exists()) return;
    // A root folder gets no ".." entry.
    if (!dir.isRoot()) addItem(QStringLiteral(".."));
    addItems(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware));
}

/* --------------------------------------------------------- TFilterComboBox */

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent)
{
    // The default filter is a single entry for all files.
    SetFilter(QStringLiteral("All files (*.*)|*.*"));
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { ApplyMask(); });
}

void TFilterComboBox::SetFilter(const QString& filter)
{
    FFilter = filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList texts;
    FMasks.clear();
    // Parts are taken as text and mask pairs, and a trailing part without a mask is dropped. For
    // example, "Images|*.jpg;*.png|All|*.*" gives the entries Images and All.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        texts.append(parts[i]);
        FMasks.append(parts[i + 1]);
    }
    // Signals are blocked so that rebuilding the entries does not run ApplyMask partway through.
    const QSignalBlocker block(this);
    clear();
    addItems(texts);
    setCurrentIndex(texts.isEmpty() ? -1 : 0);
}

QString TFilterComboBox::Mask() const
{
    const int i = currentIndex();
    // With no entry chosen, the mask is all files.
    return i >= 0 && i < FMasks.size() ? FMasks[i] : QStringLiteral("*.*");
}

void TFilterComboBox::SetFileList(TFileListBox* list)
{
    FFileList = list;
    ApplyMask();
}

void TFilterComboBox::ApplyMask()
{
    // Nothing happens without a list or when its mask already matches, so the list is not reread
    // for nothing.
    if (!FFileList || FFileList->Mask() == Mask()) return;
    // the selected file stays selected when the new mask keeps it
    const int at = FFileList->ItemIndex();
    const QString selected = at >= 0 ? FFileList->Item(at) : QString();
    FFileList->SetMask(Mask());
    // Looks up the previously selected name in the reread list and selects it again; a name the
    // new mask drops leaves nothing selected.
    for (int i = 0; !selected.isEmpty() && i < FFileList->Count(); ++i)
        if (FFileList->Item(i) == selected) {
            FFileList->SetItemIndex(i);
            FFileList->SetSelected(i, true);
            break;
        }
}
