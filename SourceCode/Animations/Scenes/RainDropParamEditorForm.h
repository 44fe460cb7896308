#pragma once
// "Parameters": the rain-drop settings dialog. It edits the caller's
// RRaindropParams in place while open: a preset bar sets the four main
// values at once, the advanced group (shown by "Advanced") sets each of
// them; every control keeps its value in range. Enter, Escape and "Close"
// close it; there is no cancel. ShowEditorModal opens it application-modal
// and returns at once; OnClosed runs when it closes, before it frees
// itself. Main thread only; the record must outlive the dialog.

#include "QuillVcl/Graph/RainDropParams.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSlider;
class QSpinBox;

class TfrmRainEditor : public QDialog {
    Q_OBJECT
public:
    // Asserts aParams.
    static TfrmRainEditor* ShowEditorModal(RRaindropParams* aParams, std::function<void()> OnClosed);

    // The preset row of Position: radius, strength, drop interval, damping.
    // Raises "Invalid RainDrop intensity: " + Position outside 0..4.
    struct TPreset { int WaveAplitude, WaveTravelDist, DropInterval, Damping; };
    static TPreset Preset(int Position);

    void GuiFromObject();
    void ObjectFromGUI();

    RRaindropParams* Params = nullptr;
    QSlider* trkIntensity = nullptr;
    QPushButton* btnAdvanced = nullptr;
    QGroupBox* grpAdvanced = nullptr;
    QSlider* trkDamping = nullptr;
    QSpinBox* spnFPS = nullptr;
    QSlider* trkAmplitude = nullptr;
    QSlider* trkTravelDist = nullptr;
    QSlider* trkDropInterval = nullptr;
    QCheckBox* chkFollowMouse = nullptr;
    QSpinBox* spnMouseInterval = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    explicit TfrmRainEditor(QWidget* Parent);
    void SettingChanged();
    void IntensityChanged();

    bool FInitializing = false;
    bool FClosedSent = false;
    std::function<void()> FOnClosed;
};
