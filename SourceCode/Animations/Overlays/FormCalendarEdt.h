#pragma once
// "Calendar": the dialog that edits a monitor's calendar overlay settings
// (RCalendarSettings). ShowEditor opens it application-modal and returns at
// once; OK copies the controls into the record, saves it into the
// monitor's INI section and calls OnApplied; Cancel and Escape leave the
// record untouched. Moving a scroll bar only updates its label. The dialog
// frees itself when it closes. Main thread; the record and the INI object
// must outlive the dialog.

#include "CalendarSettings.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "QuillVcl/Visual/SettingsDialog.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class TIniFileEx;

class TfrmCalendarEdt : public TQuillForm, private TSettingsTarget<RCalendarSettings> {
    Q_OBJECT
public:
    explicit TfrmCalendarEdt(QWidget* Owner = nullptr);
    ~TfrmCalendarEdt() override;

    // Refuses while the application initializes.
    static TfrmCalendarEdt* ShowEditor(RCalendarSettings& aParams, TIniFileEx& aIni,
                                       std::function<void()> OnApplied);

    void GuiFromObject();
    void ObjectFromGUI();
    void btnOkClick();
    void scrCalendarPosXChange();
    void scrCalendarPosYChange();
    void scrSizeChange();
    void scrCalendAlphaChange();

    QCheckBox* chkShow = nullptr;
    QScrollBar* scrCalendarPosX = nullptr;
    QLabel* lblPosX = nullptr;
    QScrollBar* scrCalendarPosY = nullptr;
    QLabel* lblPosY = nullptr;
    QScrollBar* scrSize = nullptr;
    QLabel* lblSize = nullptr;
    QScrollBar* scrCalendAlpha = nullptr;
    QGroupBox* grpDate = nullptr;
    QCheckBox* chkDateInHeader = nullptr;
    QCheckBox* chkLongDate = nullptr;
    QCheckBox* chkWkStartMonday = nullptr;
    QCheckBox* chkShowWeeks = nullptr;
    QCheckBox* chkSolidBkg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};
