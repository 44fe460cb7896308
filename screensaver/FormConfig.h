#pragma once
// The settings dialog of velorass (velorass -c): edits the settings of the
// screen-saver object (VmScreenSaverObj.h). OK applies them and ends the
// program, which writes them; the close box ends the program applying
// nothing. Created by the starter window. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class TQuillCheckBox;
class TQuillRadioButton;

class TFrmConfig : public TQuillForm {
    Q_OBJECT
public:
    explicit TFrmConfig(QWidget* Owner = nullptr);
    ~TFrmConfig() override;

    void LoadSettings();
    void SaveSettings();
    void btnOKClick();
    void radSecClick() { trkTimpRefreshChange(); }
    void radMinClick() { trkTimpRefreshChange(); }
    void chkShowNameClick();
    void chkIgnoreMouseMoveClick();
    void trkTimpRefreshChange();

    // The program ends (OK, or the close box).
    std::function<void()> OnEndProgram;

    TQuillCheckBox *chkIgnoreKeyb, *chkIgnoreMouseMove, *chkChangeOnClick;
    TQuillCheckBox *chkShowName, *chkDisplayDiscret;
    TQuillRadioButton *radBlankScr, *radOverDesktop, *radOverImage;
    TQuillCheckBox* chkRememberLast;
    TQuillRadioButton *radSec, *radMin;
    QSlider* trkTimpRefresh;
    QLabel* lblTime;
    QPushButton* btnOK;
    QLabel* lblUndownloaded;

    static constexpr int kClientWidth = 617;
    static constexpr int kClientHeight = 326;
};
