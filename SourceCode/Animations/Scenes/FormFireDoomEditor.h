#pragma once
// "Fire (DOOM) Settings": the fire effect's dialog, six sliders with their
// value labels. ShowEditorModal opens it application-modal and returns at
// once; opening changes nothing. Moving a slider other than "Render scale"
// reaches the running fire at once; "Apply" copies every slider and
// restarts the fire (nothing saved); "Ok" and Enter copy them, save them
// into the monitor's section (creating it) and close; "Cancel" and Escape
// close, keeping what was applied live. The dialog frees itself when
// closed. Main thread only; the plug-in closes an open dialog before it goes.

#include "QuillVcl/Visual/AppDataForm.h"

class QLabel;
class QPushButton;
class QSlider;
class TPlgFireDoom;

class TfrmFireDoomEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmFireDoomEditor(QWidget* Owner = nullptr);
    ~TfrmFireDoomEditor() override;

    // Refuses while the application initializes; asserts the plug-in.
    static TfrmFireDoomEditor* ShowEditorModal(TPlgFireDoom* aPlugin);

    void GuiFromObject();
    void ObjectFromGUI();
    void btnApplyClick();
    void btnOkClick();
    void btnCancelClick();

    TPlgFireDoom* Plugin = nullptr;
    QSlider* trkSpeed = nullptr;
    QSlider* trkCooling = nullptr;
    QSlider* trkSpread = nullptr;
    QSlider* trkRenderScale = nullptr;
    QSlider* trkColorTemp = nullptr;
    QSlider* trkFPS = nullptr;
    QLabel* lblSpeed = nullptr;
    QLabel* lblCooling = nullptr;
    QLabel* lblSpread = nullptr;
    QLabel* lblRenderScale = nullptr;
    QLabel* lblColorTemp = nullptr;
    QLabel* lblFPS = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void UpdateLabels();
    void SliderMoved(bool Live);

    bool FInitializing = false;
};
