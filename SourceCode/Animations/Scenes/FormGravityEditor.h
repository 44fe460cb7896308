#pragma once
// "Gravity Effect Settings": the gravity effect's dialog, two lists and
// nine sliders with their value labels. ShowEditorModal opens it
// application-modal and returns at once. Moving a slider other than the
// particle count reaches the running effect at once; the count, colour
// mode and background take effect through "Apply" (a restart, nothing
// saved) or the next start. "Ok" and Enter copy everything, save it into
// the monitor's section (creating it) and close; "Cancel" and Escape
// close, keeping what was applied live. The dialog frees itself when
// closed. Main thread only; the plug-in closes an open dialog before it goes.

#include "QuillVcl/Visual/AppDataForm.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class TPlgGravity;

class TfrmGravityEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmGravityEditor(QWidget* Owner = nullptr);
    ~TfrmGravityEditor() override;

    // Refuses while the application initializes; asserts the plug-in.
    static TfrmGravityEditor* ShowEditorModal(TPlgGravity* aPlugin);

    void GuiFromObject();
    void ObjectFromGUI();
    void ApplyLive();
    void btnApplyClick();
    void btnOkClick();
    void btnCancelClick();

    TPlgGravity* Plugin = nullptr;
    QComboBox* cmbColorMode = nullptr;
    QComboBox* cmbBackground = nullptr;
    QSlider* trkCount = nullptr;
    QSlider* trkGravity = nullptr;
    QSlider* trkDamping = nullptr;
    QSlider* trkTurbulence = nullptr;
    QSlider* trkSize = nullptr;
    QSlider* trkTrail = nullptr;
    QSlider* trkBounce = nullptr;
    QSlider* trkFPS = nullptr;
    QSlider* trkRadius = nullptr;
    QLabel* lblCount = nullptr;
    QLabel* lblGravity = nullptr;
    QLabel* lblDamping = nullptr;
    QLabel* lblTurbulence = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblTrail = nullptr;
    QLabel* lblBounce = nullptr;
    QLabel* lblFPS = nullptr;
    QLabel* lblRadius = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void UpdateLabels();
    void SliderMoved(bool Live);

    bool FInitializing = false;
};
