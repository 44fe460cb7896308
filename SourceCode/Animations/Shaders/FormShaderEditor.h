#pragma once
// The settings dialog of every shader effect, built in code from a parameter
// table: one row (name, value label, slider) per parameter. It edits the
// caller's value array in place; what OK, Apply, Reset and a live change do
// is up to the callbacks the caller passes. The same dialog serves the
// shader plug-ins (modal, with saving and restarting) and an animator
// directly (modal, or embedded as a child panel of another window).
//
// "Modal" here is application-modal without a nested event loop: the
// ShowEditorModal calls return the open dialog at once and it deletes
// itself when closed (Closed tells the result). Main thread only; the
// value array must outlive the dialog (its owner closes the dialog first).

#include "VmAnimShaderBase.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QWidget;

// Parameters the program may choose for the user (a shader plug-in's Render
// Scale and Target FPS): an "Automatic" box in their rows, the caller's flags
// edited with the values (as the value is: live, or on Apply and OK; an
// automatic value is written as its default), and the value drawn now,
// shown as "Automatic (now 50%)"; "Automatic" alone while it is not known.
struct TShaderEditorAutomatic {
    std::vector<bool> Allowed;           // per parameter
    std::vector<bool>* Flags = nullptr;  // the caller's, per parameter
    std::function<std::optional<float>(int)> Now;  // the value drawn now, if known
};

class TfrmShaderEditor : public QDialog {
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TAutomatic = TShaderEditorAutomatic;

    // The modal dialog on a table and the caller's value array (shared).
    // No restart callback: no Apply button. Asserts a non-empty table and
    // an array of the same length.
    static TfrmShaderEditor* ShowEditorModal(const std::vector<RShaderParamDef>& aParamDefs,
                                             std::vector<float>& aParamValues, const QString& aCaption,
                                             TProc aOnSave, TProc aOnRestart, TProc aOnReset, TProc aOnLiveUpdate,
                                             TAutomatic aAutomatic = {});
    // The same for an animator's own parameters, caption "Settings".
    static TfrmShaderEditor* ShowEditorModal(TVmAnimShaderBase* aAnimator);
    // A borderless panel filling aParent, every parameter live, only the
    // Reset button. The caller owns it.
    static TfrmShaderEditor* CreateEmbedded(QWidget* aParent, TVmAnimShaderBase* aAnimator, TProc aOnChange);

    // Slider scale: 0..SliderSteps positions.
    static int SliderSteps(const RShaderParamDef& Def);
    static float SliderToValue(const RShaderParamDef& Def, int Position);
    static int ValueToSlider(const RShaderParamDef& Def, float Value);
    // Text of a value label.
    static QString FormatValue(const RShaderParamDef& Def, float Value);

    int ParamCount() const { return int(FParamDefs.size()); }
    QSlider* TrackBar(int Index) const { return FTrackBars.at(size_t(Index)); }
    QLabel* ValueLabel(int Index) const { return FLabelsVal.at(size_t(Index)); }
    // The "Automatic" box of a row; nil where the program may not choose.
    QCheckBox* AutoBox(int Index) const { return FAutoBoxes.at(size_t(Index)); }
    QPushButton* BtnOk() const { return FBtnOk; }
    QPushButton* BtnApply() const { return FBtnApply; }
    QPushButton* BtnCancel() const { return FBtnCancel; }
    QPushButton* BtnReset() const { return FBtnReset; }

    void OkClick();
    void ApplyClick();
    void ResetClick();
    void CancelClick();

signals:
    // The modal dialog closed with Accepted (OK) or Rejected.
    void Closed(int Result);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    TfrmShaderEditor(const std::vector<RShaderParamDef>& aParamDefs, std::vector<float>& aParamValues,
                     bool aEmbedded, QWidget* aParent);
    void BuildControls();
    void SetSlidersFromValues();
    void SliderChanged(int Index);
    void AutoToggled(int Index);
    bool IsAutomatic(int Index) const;
    QString LabelText(int Index) const;
    void RefreshLabels();
    void ApplyLiveValues();
    void ApplyAllValues();
    void WriteValue(int Index);
    bool HandleKey(QKeyEvent* Event);

    std::vector<RShaderParamDef> FParamDefs;
    std::vector<float>* FParamValues = nullptr;  // the caller's
    TProc FOnSave, FOnRestart, FOnReset, FOnLiveUpdate;
    TAutomatic FAutomatic;
    std::vector<QCheckBox*> FAutoBoxes;
    bool FEmbedded = false;
    bool FSettingSliders = false;
    std::vector<QSlider*> FTrackBars;
    std::vector<QLabel*> FLabelsVal;
    QScrollArea* FScrollBox = nullptr;
    QWidget* FPnlBottom = nullptr;
    QPushButton* FBtnOk = nullptr;
    QPushButton* FBtnApply = nullptr;
    QPushButton* FBtnCancel = nullptr;
    QPushButton* FBtnReset = nullptr;
};
