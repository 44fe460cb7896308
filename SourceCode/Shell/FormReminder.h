#pragma once
// TfrmReminder ("Reminder"): a count-down in minutes that, when it runs
// out, beeps, shows "Reminder!" on the desktop and then opens a file, puts
// the computer to sleep or powers it off. The main window creates it once
// during its post-initialization (the "Reminder" shell window entry), hands
// it its two events with Initialize, shows it modelessly from its menu and
// frees it in its clean-up.
//
// Sleep and power-off go through the session power service, the file
// through the shell, the tune through the sound service. "Reminder!" is
// drawn on the program's desktop window while that is mapped, else shown
// in a short-lived click-through window. Main thread only; the timer costs
// nothing while it is stopped.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>
#include <climits>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class TSpinEdit;
class TquillPathEdit;

class TfrmReminder : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmReminder(QWidget* Owner = nullptr);
    ~TfrmReminder() override;

    void Initialize(std::function<void(QObject*)> AOnTimeUp, std::function<void(QObject*)> AOnAdvance);

    // One second of the count-down (the timer's tick).
    void TimerTick();
    void TimeUp();
    void btnStartClick();
    void btnStopClick();
    void btnResetClick();
    void btnExecuteNowClick();
    int TimeLeft() const { return FTimeLeft; }
    bool TimerEnabled() const;
    // "Reminder!" where it can be seen; exposed for the fallback window.
    void ShowReminderText();
    // The fallback window while it is shown (nullptr otherwise).
    QWidget* TextWindow() const { return FTextWindow; }

    QGroupBox* grpTimer = nullptr;
    TSpinEdit* spnTime = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnReset = nullptr;
    QCheckBox* chkBeep = nullptr;
    QRadioButton* radExecute = nullptr;
    QRadioButton* radSleep = nullptr;
    QRadioButton* radShutdown = nullptr;
    QCheckBox* chkRunOnce = nullptr;
    QGroupBox* grpExecute = nullptr;
    TquillPathEdit* edtPath = nullptr;
    QPushButton* btnExecuteNow = nullptr;
    QTimer* Timer = nullptr;

private:
    void UpdateCaption();
    void UpdateRadios();
    void OpenFile();
    int FTimeLeft = INT_MAX;
    std::function<void(QObject*)> FTimeUp, FAdvance;
    QPointer<QWidget> FTextWindow;
};

// The window (nullptr before its creation and after the clean-up).
extern TfrmReminder* frmReminder;
// The "Reminder" shell window entry.
void RegisterReminderWindow();
