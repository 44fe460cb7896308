#pragma once
// "Slideshow settings": the slideshow plug-in's timing (regular, day and
// night, time from the file names), its transition and speed, the CPU
// meter, the sunrise and sunset times and a working copy of the Ken Burns
// settings. OK (Enter keeps the dialog open) saves them in the monitor's
// section and applies the timing; Apply also shows the current picture
// again with the new transition; "Next wallpaper" also brings the next
// item. Cancel and Escape save nothing more.
//
// Modal without a nested event loop: ShowEditorModal returns the open
// dialog at once; it frees itself when closed, and closes when its plug-in
// goes. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"
#include "VmKenBurns.h"

#include <QList>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TBrixGroupBox;
class TPlgSlideshow;
class TSpinEdit;

class TfrmSlideShowEdt : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmSlideShowEdt(QWidget* Owner = nullptr);
    ~TfrmSlideShowEdt() override;

    // Refuses while the program initializes; asserts "aPlugin is nil!".
    static TfrmSlideShowEdt* ShowEditorModal(TPlgSlideshow* aPlugin);

    // The visibility rules: day/night group with its timing, "Timer" with
    // regular timing, speed for the moving transitions, the Ken Burns group
    // with Ken Burns.
    void UpdateVisibility();
    // Reads the controls back, saves and applies the timing. False (with
    // the reason) when nothing was saved.
    bool OkClick();
    void ApplyClick();
    void NextClick();
    // "Settings...": the Ken Burns dialog on the working copy.
    void KenBurnsClick();

    QRadioButton* radTimeNone = nullptr;
    QRadioButton* radTimeDayNight = nullptr;
    QRadioButton* radTimeFileName = nullptr;
    QPushButton* btnTimer = nullptr;
    QCheckBox* chkShowCPU = nullptr;
    TBrixGroupBox* grpDayNight = nullptr;
    TSpinEdit* spnSunriseH = nullptr;
    TSpinEdit* spnSunriseM = nullptr;
    TSpinEdit* spnSunsetH = nullptr;
    TSpinEdit* spnSunsetM = nullptr;
    TBrixGroupBox* grpTransition = nullptr;
    QList<QRadioButton*> radTransitions;  // in TSlideDirection order
    QLabel* lblSlideSpeed = nullptr;
    TSpinEdit* spnSlideSpeed = nullptr;
    TBrixGroupBox* grpKenBurns = nullptr;
    QPushButton* btnKenBurns = nullptr;
    QPushButton* btnGlobalProps = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The working copy of the plug-in's Ken Burns settings.
    RKenBurnsParams FKBParams;

private:
    void GuiFromObject();
    void ObjectFromGui();

    QPointer<TPlgSlideshow> Plugin;
};
