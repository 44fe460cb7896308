#pragma once
// The parts every settings dialog of the programs repeats: its push buttons,
// spin edits and button row, the OK / Cancel wiring with the Enter and
// Escape keys, the way it opens (made on the main form, its saved position
// loaded, filled, shown application-modal and returned at once) and, for a
// dialog that edits a settings record, where OK stores it. The dialogs
// build themselves with these in their constructors and ShowEditor calls.
// Main thread only.

#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"

#include <QString>
#include <functional>
#include <initializer_list>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class TIniFileEx;
class TSpinEdit;

// A push button that never becomes the window's default button.
QPushButton* MakeDialogButton(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint = {});

// A spin edit limited to Min..Max (Qt's range and its own limits), showing
// Value and stepping by Step.
TSpinEdit* MakeDialogSpin(QWidget* Parent, const QString& Name, int Min, int Max, int Value, int Step = 1);

// A slider row added to Into: Caption with the value label Value ("lbl" +
// Name, right-aligned) over the slider Slider ("trk" + Name) of Min..Max at
// Pos, with Hint; Ticks > 0 draws ticks below at that interval.
void AddSliderRow(QWidget* Parent, QBoxLayout* Into, const char* Name, const QString& Caption, int Min, int Max,
                  int Pos, int Ticks, const QString& Hint, QSlider*& Slider, QLabel*& Value);

// A button row: Left, a stretch, then Right.
QHBoxLayout* MakeButtonRow(std::initializer_list<QPushButton*> Left, std::initializer_list<QPushButton*> Right);

// OK's click runs OnOk; Cancel's closes Window. Window sees the key presses
// of itself and of the controls it has now before they do: Enter (either
// key) runs OnEnter (OnOk when none is given) and Escape closes Window;
// neither key reaches the control. Call it once every control is made.
void WireOkCancel(QWidget* Window, QPushButton* Ok, QPushButton* Cancel, std::function<void()> OnOk,
                  std::function<void()> OnEnter = {});

// Runs a handler; an error (Exception or std::exception) becomes the error
// box instead of crossing the event loop.
void RunWithErrorBox(const std::function<void()>& Fn);

// Makes TForm on the main form, loads its saved state, lets Fill set it up
// and shows it application-modal; returns it at once (no nested event loop).
template <class TForm, class TFill>
TForm* OpenSettingsDialog(TFill&& Fill)
{
    auto* form = new TForm(ApplicationMainForm());
    form->LoadFormState();
    Fill(*form);
    TAppData::ShowModal(form);
    return form;
}

// The settings record a dialog edits, the INI section OK saves it into and
// who hears of it. The record and the INI object outlive the dialog.
template <class TParams>
class TSettingsTarget {
protected:
    void Target(TParams& aParams, TIniFileEx& aIni, std::function<void()> OnApplied)
    {
        Params = &aParams;
        FIni = &aIni;
        FOnApplied = std::move(OnApplied);
    }
    // Saves the record into the section and tells the owner.
    void StoreTarget()
    {
        Params->Save(*FIni);
        if (FOnApplied) FOnApplied();
    }

    TParams* Params = nullptr;
    TIniFileEx* FIni = nullptr;
    std::function<void()> FOnApplied;
};
