#pragma once
// "Wallpaper effects": chooses the plug-in of one monitor. A click on an
// effect switches the monitor to it at once (created, not started) as a
// preview, or to the null plug-in when the effect cannot run there (hidden
// monitor, empty playlist for an effect that needs one). Apply starts the
// choice; OK starts it when it is not running and closes; both record it
// as the monitor's "LastPlugin" and as the user's choice (EffectChosen).
// Cancel, Escape and the close box bring back the effect, run state and
// choice the monitor had when the dialog opened (or at the last Apply).
// Effects whose plug-in class nobody registered have no button. "..."
// opens the chosen plug-in's own editor; "Show FPS" is saved at once.
//
// It opens as tall as its list of effects and wholly on its monitor; on a
// monitor too short for that the list scrolls above the buttons.
//
// Modal without a nested event loop: ShowEditor returns the open dialog at
// once; it frees itself when closed, and closes when its monitor goes.
// Main thread only.

#include "PluginBase.h"
#include "QuillVcl/Visual/AppDataForm.h"

#include <QList>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TVmMonitorEx;

class TfrmWallType : public TQuillForm {
    Q_OBJECT
public:
    struct RRow {
        TEffectType Type = efUnknown;
        QRadioButton* Radio = nullptr;
        QPushButton* Settings = nullptr;  // nil for effects without an editor
    };

    explicit TfrmWallType(QWidget* Owner = nullptr);
    ~TfrmWallType() override;

    // Refuses during initialization ("TfrmWallType: Cannot show during
    // initialization") and without monitor ("TfrmWallType: aMonFrame is nil").
    static TfrmWallType* ShowEditor(TVmMonitorEx* aMonFrame);

    // The checked effect; efUnknown when none is.
    TEffectType Selected() const;
    // The row of an effect; nil when it has no button (not registered).
    const RRow* RowOf(TEffectType Type) const;
    // The selection rule after a click.
    void SelectionChanged();
    void ApplyClick();
    // OK's step (Enter runs it without closing).
    void OkClick();
    void SettingsClick();
    // Closed with OK.
    bool Accepted() const { return FAccepted; }

    QList<RRow> Rows;
    QLabel* lblWarning = nullptr;
    QCheckBox* chkShowFPS = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    // The monitor while it lives; closes the dialog when it has gone.
    TVmMonitorEx* Monitor();
    void GuiFromObject();
    // The effect and run state to come back to.
    void Remember();
    void Restore();
    void Record();

    TVmMonitorEx* FMonitor = nullptr;
    std::weak_ptr<const int> FAlive;
    TEffectType FOrigType = efUnknown;
    bool FOrigRunning = false;
    bool FOrigChosen = false;
    bool FAccepted = false;
};
