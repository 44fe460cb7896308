#pragma once
// "Hardware info over wallpaper": the dialog that edits a monitor's
// hardware column settings (THardwareSpecs). ShowEditor opens it
// application-modal and returns at once; OK copies the controls into the
// settings, saves them into the monitor's INI section and calls OnApplied;
// Cancel and Escape store nothing. The external tool's file and parameters
// live only while the dialog is open (the choice itself is stored, the tool
// is never run). The dialog frees itself when it closes. Main thread; the
// settings and the INI object must outlive the dialog.

#include "HardwareSpecs.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "QuillVcl/Visual/SettingsDialog.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TIniFileEx;
class TquillPathEdit;

class TfrmHardwSpec : public TQuillForm, private TSettingsTarget<THardwareSpecs> {
    Q_OBJECT
public:
    explicit TfrmHardwSpec(QWidget* Owner = nullptr);
    ~TfrmHardwSpec() override;

    // Refuses while the application initializes.
    static TfrmHardwSpec* ShowEditor(THardwareSpecs& aParams, TIniFileEx& aIni, std::function<void()> OnApplied);

    void GuiFromObject();
    void ObjectFromGUI();
    void ShowHardwareInfo();
    void btnOkClick();
    void btnFontClick();
    // The font the dialog holds (what OK stores).
    const TFont& DialogFont() const { return FFont; }

    QCheckBox* chkShow = nullptr;
    QRadioButton* radInternal = nullptr;
    QRadioButton* radExternal = nullptr;
    QGroupBox* grpBGInfo = nullptr;
    TquillPathEdit* edtBGInfoFile = nullptr;
    QLineEdit* edtBGInfoParams = nullptr;
    QGroupBox* grpFont = nullptr;
    QSpinBox* spnDistance = nullptr;
    QPushButton* btnFont = nullptr;
    QCheckBox* chkDropShadow = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    TFont FFont;
};
