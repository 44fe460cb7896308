#pragma once
// "Video settings": the volume and the aspect ratio of the video wallpaper
// (global for all monitors). Moving the volume or choosing a ratio acts on
// the running player at once; OK (or Enter) saves both, Cancel (or Escape)
// closes without saving and the live changes stay.
//
// Modal without a nested event loop: ShowEditorModal returns the open
// dialog at once and it frees itself when closed. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>

class QComboBox;
class QPushButton;
class QSlider;
class TPlgAnimAvi;

class TfrmVideoEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmVideoEditor(QWidget* Owner = nullptr);
    ~TfrmVideoEditor() override;

    // Refuses while the application initializes; asserts the plug-in.
    static TfrmVideoEditor* ShowEditorModal(TPlgAnimAvi* aPlugin);
    void GuiFromObject();
    void btnOkClick();
    // The list entry of a ratio: 0 "Keeping original", negative "Scaling
    // to fit", within 0.01 of 16/9, 1.85, 2.35 or 4/3 its entry, any other
    // "Keeping original".
    static int RatioIndex(double Ratio);
    static double RatioOfIndex(int Index);

    QPointer<TPlgAnimAvi> Plugin;
    QSlider* trkVolume = nullptr;
    QComboBox* cmbAspectRatio = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
