#pragma once
// "Clock on desktop": the clock effect's dialog. ShowEditorModal opens it
// application-modal and returns at once. "Apply" copies the controls into
// the running clock and restarts it (nothing saved); "OK" copies them and
// saves them into the monitor's section, then closes; Enter runs the OK
// step and leaves the dialog open; Cancel and Escape close, keeping what
// "Apply" gave the clock. The dialog frees itself when closed. Main thread
// only; the plug-in closes an open dialog before it goes.

#include "QuillVcl/Visual/AppDataForm.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TPlgClock;

class TfrmClockEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmClockEditor(QWidget* Owner = nullptr);
    ~TfrmClockEditor() override;

    // Refuses while the application initializes; asserts the plug-in.
    static TfrmClockEditor* ShowEditorModal(TPlgClock* aPlugin);

    void GuiFromObject();
    void ObjectFromGUI();
    void btnStartClick();
    void btnOKClick();

    TPlgClock* Plugin = nullptr;
    QGroupBox* grpFormat = nullptr;
    QRadioButton* radAMPM = nullptr;
    QRadioButton* rad24h = nullptr;
    QCheckBox* chkIncreaseFont = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
