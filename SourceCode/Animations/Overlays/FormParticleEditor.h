#pragma once
// "Particle Effects": the dialog that edits a monitor's particle overlay
// (TVmParticleOverlay's settings). ShowEditor opens it application-modal
// and returns at once. The sliders other than the particle count change
// the running particles at once; the kind and the count take effect on
// Apply (which stops the overlay, copies every control into its settings
// and calls OnApply) or Ok. Enter copies the controls without closing;
// Escape and Cancel close without copying. OnClosed gets whether Ok closed
// the dialog. The dialog frees itself when it closes. Main thread; the
// overlay must outlive the dialog.

#include "QuillVcl/Visual/AppDataForm.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class TVmParticleOverlay;

class TfrmParticleEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmParticleEditor(QWidget* Owner = nullptr);
    ~TfrmParticleEditor() override;

    // Refuses while the application initializes.
    static TfrmParticleEditor* ShowEditor(TVmParticleOverlay* aOverlay, std::function<void()> aOnApply,
                                          std::function<void(bool Ok)> aOnClosed = {});

    void GuiFromObject();
    void ObjectFromGUI();
    void btnOkClick();
    void btnApplyClick();
    void trkParticlesChange();
    void trkSpeedChange();
    void trkSizeChange();
    void trkOpacityChange();
    void trkTurbulenceChange();
    void trkWindChange();
    void trkFPSChange();
    // The wind label: "Left n%", "None" or "Right n%".
    static QString WindText(int Position);
    bool ClosedWithOk() const { return FOk; }

    QComboBox* cmbEffectType = nullptr;
    QSlider* trkParticles = nullptr;
    QLabel* lblParticles = nullptr;
    QSlider* trkSpeed = nullptr;
    QLabel* lblSpeed = nullptr;
    QSlider* trkSize = nullptr;
    QLabel* lblSize = nullptr;
    QSlider* trkTurbulence = nullptr;
    QLabel* lblTurbulence = nullptr;
    QSlider* trkWind = nullptr;
    QLabel* lblWind = nullptr;
    QSlider* trkOpacity = nullptr;
    QLabel* lblOpacity = nullptr;
    QSlider* trkFPS = nullptr;
    QLabel* lblFPS = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    TVmParticleOverlay* Overlay = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // A slider other than the count moved: the running particles follow.
    void LiveChange();

    std::function<void()> FOnApply;
    std::function<void(bool)> FOnClosed;
    bool FLoading = false;
    bool FOk = false;
};
