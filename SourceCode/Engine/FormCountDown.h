#pragma once
// "Count down": the dialog that sets a still-picture plug-in's change
// interval in hours, minutes and seconds. Every edit is applied at once
// (the count-down starts over from the new value); "*" gives the same time
// to the count-down of every visible monitor that shows still pictures.
// Opened from the tile's count-down button and from the slideshow settings.
//
// Modal without a nested event loop: CreateFormModal returns the open
// dialog at once; it frees itself when closed, and closes when the
// count-down it edits goes. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>

class IMonitorList;
class QPushButton;
class TQuillCountDown;
class TSpinEdit;

class TfrmCountDown : public TQuillForm {
    Q_OBJECT
public:
    // The longest interval (the hours edit's stated limit).
    static constexpr int kMaxHours = 550;

    explicit TfrmCountDown(QWidget* Owner = nullptr);
    ~TfrmCountDown() override;

    // Refuses while the program initializes; asserts both arguments.
    static TfrmCountDown* CreateFormModal(TQuillCountDown* aCntDown, IMonitorList* aMonitors);

    // The three edits' time in seconds.
    int TotalSeconds() const;
    // "*": the time on every visible monitor's still-picture plug-in.
    void ApplyToAll();

    TSpinEdit* spnHours = nullptr;
    TSpinEdit* spnMinutes = nullptr;
    TSpinEdit* spnSeconds = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnApplyAll = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void GuiFromObject();
    // Normalises the edits (60 minutes or seconds carry over, a negative
    // hour or minute is 0, a negative second 10, under 2 s is 2 s, above
    // kMaxHours is kMaxHours) and applies the time.
    // Carries and limits the edits and sets the count-down. While the user
    // types in an edit the 2 s minimum waits for the end of the editing
    // (Finished), so that "10" can be typed.
    void EditChanged(bool Finished = false);

    QPointer<TQuillCountDown> CntDown;
    IMonitorList* Monitors = nullptr;
    QPointer<QObject> FMonitorsAlive;  // the list, as a QObject
    bool FUpdating = false;
    bool FTyping = false; // a time edit holds typed text not yet finished
};
