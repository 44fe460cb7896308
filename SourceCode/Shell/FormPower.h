#pragma once
// TfrmPower: the "Power" page of the settings dialog ("tabPower"). Edits the
// main window's power settings (skip changes on battery, the CPU threshold,
// announcing a switch between mains and battery) and, while its tab is the
// active one and the dialog shows, shows the CPU load, the power source and
// the battery charge once a second (its timer runs only then). The
// announcement is drawn on the program's desktop window while that is
// mapped, else in a short-lived click-through window at the primary
// monitor's corner; the battery beeps go through the sound service
// without holding the window.
// RegisterPowerPage puts it on the dialog. Main thread only.

#include "QuillVcl/Common/Power.h"
#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>
#include <QTimer>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QSpinBox;
class TPowerSettings;

class TfrmPower : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmPower(QWidget* Owner = nullptr);
    ~TfrmPower() override;

    // Makes the page for Parent over PowerSettings (not owned; both must be
    // given) and moves its content into Parent. The page lives as long as Parent.
    static TfrmPower* CreateParented(QWidget* Parent, TPowerSettings* PowerSettings);

    void GuiFromObject();
    void ObjectFromGui();
    // One tick of TimerPwr.
    void TimerPwrTimer();

    TPowerSettings* Settings = nullptr;
    bool Initializing = false;
    TPowerType FLastPowerType = pwUnknown;

    QPointer<QWidget> Container;
    QProgressBar* prgCPU = nullptr;
    QSpinBox* spnMaxCPU = nullptr;
    QLabel* lblBatProc = nullptr;
    QLabel* lblPwrType = nullptr;
    QCheckBox* chkOutOfJuice = nullptr;
    QCheckBox* chkBatteries = nullptr;
    QTimer TimerPwr;

protected:
    void FormDestroy() override;
};

// Shows Text (font size 32) at 3,3: on the program's desktop window when it
// is mapped, else in a click-through, stay-on-top window at the primary
// monitor's corner that goes after a few seconds.
void AnnouncePowerChange(const QString& Text);
// How long the fallback window stays, in ms.
inline constexpr int kPowerNoticeMs = 4000;

struct TSettingsPage;
// The page over the settings Source gives (nullptr: no page); its timer
// runs while it is active (its tab current, the dialog shown).
TSettingsPage PowerPage(std::function<TPowerSettings*()> Source);
// Registers "tabPower" over the main window's power settings.
void RegisterPowerPage();
