#pragma once
// TBrixListBox: a multi-select list box with a Delete key that removes the
// selected items, right-click selection, a hint that follows the item under
// the mouse, an event for every item added, inserted or deleted, and helpers
// to select, move, clean, size, load and save its items. The item index is
// the current row; an item's object is a QObject* kept with the item (not
// owned unless DeleteSelected is asked to free it). Main thread.

#include <QListWidget>
#include <QString>
#include <functional>

class QWidget;

using TNotifyEvent = std::function<void(QObject* Sender)>;

enum TLBNotifications { lbAdded, lbInserted, lbDeleted };
using TLBNotifyEvent = std::function<void(QObject* Sender, TLBNotifications Command)>;

class TBrixListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TBrixListBox(QWidget* parent = nullptr);

    /* Items */
    int Count() const { return count(); }
    QString Item(int index) const;
    QStringList Items() const;
    void SetItems(const QStringList& items);
    void Add(const QString& text, QObject* obj = nullptr);
    void Insert(int index, const QString& text, QObject* obj = nullptr);
    void Delete(int index);
    void Clear() { clear(); }
    QObject* Object(int index) const;
    void SetObject(int index, QObject* obj);
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool on);
    int ItemHeight() const;
    int ClientHeight() const;

    /* Selection */
    int SelectedItemI() const;
    QString SelectedItem() const;
    QString SelectedItemForce();
    QString SelectedItems() const;
    QObject* SelectedObject() const;
    int SelCountEx() const;
    void DeSelectAll();
    void SelectFirstItem();
    void SelectLastItem();
    void SelectNext();
    void SelectItemSafe(int Index);
    void SelectItem(QObject* Obj);

    /* Moving and finding */
    void SwapItems(int x, int y);
    void MoveUp();
    void MoveDown();
    int FindItem(const QString& aText) const;

    /* Deleting and cleaning */
    void DeleteFirst(int iCount);
    void DeleteSelected(bool FreeObject = false);
    int RemoveDuplicates();
    int RemoveEmptyLines();
    int RemoveLongLines(int iLength);
    void Trim();

    /* Size and scrolling */
    void NeedScrollBar();
    void ScrollAtTheEnd();
    int VisibleItems() const;
    void AddLimit(const QString& Msg);
    void MoveItemsTo(TBrixListBox* ListBox, int iCount);
    // Height := min(item height x count (at most 10) + 6, MaxHeight % of the
    // form's height), at least 100.
    void SetHeightAuto(int MaxHeight, QWidget* aForm);

    /* Files: a missing, locked or unreadable file changes nothing */
    void LoadFromFile(const QString& FileName);
    // Atomic; UTF-8 with a byte-order mark only when needed.
    void SaveToFile(const QString& FileName) const;

    /* Properties */
    bool HintItemAuto() const { return FHintItemAu; }
    void SetHintItemAuto(bool on) { FHintItemAu = on; }
    QString HintPrefix() const { return FHintPrefix; }
    void SetHintPrefix(const QString& p) { FHintPrefix = p; }
    QString HintDefault() const { return FHintDef; }
    void SetHintDefault(const QString& h) { FHintDef = h; }
    bool Respond2DeleteKey() const { return FDeleteKey; }
    void SetRespond2DeleteKey(bool on) { FDeleteKey = on; }
    bool MultiSelect() const;
    void SetMultiSelect(bool on);
    bool RightClickSelects() const { return FRClkSel; }
    void SetRightClickSelects(bool on) { FRClkSel = on; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool on) { FShowHint = on; }

    TLBNotifyEvent OnContentChange;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void RowsInserted(int first, int last);
    // Puts the kept items in place in one step and reports the removed ones.
    void KeepItems(const QList<bool>& keep);
    bool FQuiet = false;

    bool FDeleteKey = true;
    bool FRClkSel = true;
    QString FHintPrefix;
    bool FHintItemAu = true;
    QString FHintDef;
    bool FShowHint = true;
};

// The indexes of Texts that repeat an earlier text (ASCII case ignored), in
// ascending order. Shared by the list box and the memo.
QList<int> DuplicateIndexes(const QStringList& Texts);
// The lines of a text file (encoding detected, CR LF, LF or CR breaks); false
// and Lines untouched for a missing, locked, unreadable or binary file.
bool ReadTextLines(const QString& FileName, QStringList& Lines);
// ASCII letters upper-cased, everything else kept.
QString AsciiUpper(const QString& S);
