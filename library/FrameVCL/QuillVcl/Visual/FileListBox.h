#pragma once
// File list box with selection helpers, an event that reports the previous
// and the current selection, per-item hints and a Delete key that sends the
// selected file to the Trash.

#include "Vcl/FileCtrl.h"

#include <functional>

using TOnSelChanged = std::function<void(QObject* Sender, int& CurrentItem, int& PreviousItem)>;

class TQuillFileList : public TFileListBox {
    Q_OBJECT
public:
    explicit TQuillFileList(QWidget* aOwner = nullptr);

    void SelectItem(int ItemPos);
    void SelectItem(const QString& ItemName);
    void SelectFirstItem();
    void SelectItemClick(int ItemPos);
    void SimulateClickCurItem();
    void SimulateClickCurItemForce();
    QString SelectedItem() const;
    void InvertSelection();
    void DeselectAll();
    int SelectionCount() const;
    bool MoveSelectionUp();
    bool MoveSelectionDwn();
    void DeleteCurrentFile();
    void DeleteSelectedAndFocus();

    bool HintItemAuto() const { return FHintItemAu; }
    void SetHintItemAuto(bool on) { FHintItemAu = on; }
    bool DelDeletesFile() const { return FDeleteFile; }
    void SetDelDeletesFile(bool on) { FDeleteFile = on; }
    bool DelShowConfirm() const { return FDelConfirm; }
    void SetDelShowConfirm(bool on) { FDelConfirm = on; }

    TOnSelChanged OnChangeEx;
    TNotifyEvent OnBeforeDelete;
    TNotifyEvent OnAfterDelete;

protected:
    void Change() override;
    void ReadFileNames() override;
    void keyReleaseEvent(QKeyEvent* e) override;  // KeyUp
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void FireChangeEx(int current, int previous);

    bool FDeleteFile = true;
    bool FDelConfirm = true;
    int FLastSel = -1;
    bool FHintItemAu = true;
};
