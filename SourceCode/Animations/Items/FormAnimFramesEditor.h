#pragma once
// "Frame Animation Settings": the dialog of a frames folder's delay and
// pendulum mode (kept in the folder's "VMAnimate.ini") and of the memory
// budget of all animations. Opened for a running plug-in (delay and
// pendulum act live) or for a folder alone (the playlist's properties
// command). OK saves what changed; a failed save shows a warning and keeps
// the dialog open. Cancel saves nothing; live changes stay.
//
// Modal without a nested event loop: ShowEditorModal returns the open
// dialog at once and it frees itself when closed. Boxes go through the
// platform dialog service. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;
class TBrixGroupBox;
class TPlgAnimFrames;
class TSpinEdit;

class TfrmAnimFramesEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmAnimFramesEditor(QWidget* Owner = nullptr);
    ~TfrmAnimFramesEditor() override;

    // Refuse while the application initializes; assert the plug-in or a
    // non-empty folder.
    static TfrmAnimFramesEditor* ShowEditorModal(TPlgAnimFrames* aPlugin);
    static TfrmAnimFramesEditor* ShowEditorModal(const QString& aFolder);

    void LoadValues();
    // The item's fdUser delay hides the folder's.
    bool IsDelayOverridden() const;
    // Saves what changed; False (a warning shown) when a save failed.
    bool btnOkClick();

    QPointer<TPlgAnimFrames> Plugin;
    QString Folder;
    int FInitialDelay = 300;
    bool FInitialPendulum = false;

    TBrixGroupBox* grpFolder = nullptr;
    QLabel* lblFolder = nullptr;
    TSpinEdit* spnDelay = nullptr;
    QLabel* lblSpeed = nullptr;
    QCheckBox* chkPendulum = nullptr;
    QLabel* lblOverride = nullptr;
    TBrixGroupBox* grpGlobal = nullptr;
    TSpinEdit* spnBudget = nullptr;
    QLabel* lblBudgetInfo = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void DelayChanged();
    void UpdateSpeed();
};
