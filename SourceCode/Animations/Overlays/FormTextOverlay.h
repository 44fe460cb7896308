#pragma once
// "Text over wallpaper": the dialog that edits a monitor's text overlay
// settings (ROverlayText). ShowEditor opens it application-modal and returns
// at once; OK copies the controls into the record, saves it into the
// monitor's INI section and calls OnApplied; Cancel and Escape leave the
// record untouched. The dialog frees itself when it closes. Main thread;
// the record and the INI object must outlive the dialog (their owner
// closes it first).

#include "OverlayText.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "QuillVcl/Visual/SettingsDialog.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmTextOverlay : public TQuillForm, private TSettingsTarget<ROverlayText> {
    Q_OBJECT
public:
    explicit TfrmTextOverlay(QWidget* Owner = nullptr);
    ~TfrmTextOverlay() override;

    // Refuses while the application initializes.
    static TfrmTextOverlay* ShowEditor(ROverlayText& aParams, TIniFileEx& aIni, std::function<void()> OnApplied);

    void GuiFromObject();
    void ObjectFromGUI();
    void btnOkClick();
    void chkShadowTextClick();

    QCheckBox* chkShowName = nullptr;
    QGroupBox* grpPosition = nullptr;
    QRadioButton* radLeft = nullptr;
    QRadioButton* radCenter = nullptr;
    QRadioButton* radRight = nullptr;
    QCheckBox* chkExif = nullptr;
    QCheckBox* chkShadowText = nullptr;
    QLineEdit* edtCustomText = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};
