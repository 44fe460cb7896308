#pragma once
// TfrmBorderEditor ("Automatic background color settings"): edits a border
// fill record (RBkgColorParams) in place: solid colour or fade, the shape of
// the fill, where its colour comes from (dominant border colour, image
// average or a colour the user picks) and the fade's parameters. It keeps no
// copy of the settings: the owner shows the record with GuiFromObject and
// writes the controls back with ObjectFromGUI. Two exceptions act on the
// record at once: a colour picked with "..." and "Reset".
//
// Used as a window of its own (OK and Cancel close and free it, Apply fires
// OnApplySettings) or embedded: CreateParented moves the controls' panel
// (Container) into a parent control, and it comes back to the form when the
// form is destroyed. An explanation panel shows until the user dismisses it
// once (quick key "AutoBkg.ShowInfo"). The record belongs to the caller; a
// lifetime token (SetRecordToken) keeps the editor off a freed record.
// Main thread.

#include "Platform/Color.h"
#include "QuillVcl/Graph/BkgColorParams.h"
#include "QuillVcl/Visual/AppDataForm.h"

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TBrixGroupBox;
class TColorDialog;

class TfrmBorderEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmBorderEditor(QWidget* Owner = nullptr);
    ~TfrmBorderEditor() override;

    // A new editor whose Container sits centred in Parent, bound to the
    // record and showing it. Parent and record must not be nil. The caller
    // frees the editor (before Parent goes).
    static TfrmBorderEditor* CreateParented(QWidget* Parent, RBkgColorParams* aBkgClrParams);

    // Binds the record (not owned).
    void Bind(RBkgColorParams* aBkgClrParams);
    // The record lives in an object with this lifetime token: once it has
    // expired the editor leaves the record alone.
    void SetRecordToken(std::weak_ptr<const int> Token);
    RBkgColorParams* BkgClrParams() const { return FBkgClrParams; }

    // Shows the bound record / another record of the same kind.
    void GuiFromObject();
    void GuiFromRecord(const RBkgColorParams& Params);
    // Writes the controls into the bound record.
    void ObjectFromGUI();
    TFillType GetFillType() const;
    // None checked: the error box and esOneColor / ecImageAverage.
    TEffectShape GetEffectShape() const;
    TEffectColor GetEffectColor() const;

    // Enables the controls by the fill type and colour source.
    void SettingsChanged();

    // Buttons.
    void btnBackgroundClrClick();
    void btnResetClick();
    void btnAdvancedClick();
    // Hides the explanation (a click on it or on "Hint!").
    void HideExplanation();
    bool ExplanationShown() const { return FExplainShown; }

    // Fired by "Apply" with the form as sender.
    std::function<void(QObject* Sender)> OnApplySettings;

    QWidget* Container = nullptr;
    TBrixGroupBox* grpFillFade = nullptr;
    QRadioButton* radFill = nullptr;
    QRadioButton* radFade = nullptr;
    QPushButton* btnAdvanced = nullptr;
    TBrixGroupBox* grpFadeParams = nullptr;
    QSpinBox* spnFallSpeed = nullptr;
    QSpinBox* spnEdgeSmear = nullptr;
    QSpinBox* spnNeighborWeight = nullptr;
    QSpinBox* spnNeighborDistance = nullptr;
    QLabel* lblWarning = nullptr;
    TBrixGroupBox* grpShape = nullptr;
    QRadioButton* radShapeSolid = nullptr;
    QRadioButton* radShapeRect = nullptr;
    QRadioButton* radShapeTraing = nullptr;
    TBrixGroupBox* grpColor = nullptr;
    QRadioButton* radAutoDetBorder = nullptr;
    QRadioButton* radImageAverage = nullptr;
    QRadioButton* radUserColor = nullptr;
    QLabel* lblPixTolerance = nullptr;
    QSpinBox* spnPixTolerance = nullptr;
    QPushButton* btnBackgroundClr = nullptr;
    QWidget* pnlExplain = nullptr;
    QLabel* lblExplain = nullptr;
    QLabel* lblHint = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    TColorDialog* ColorDialog = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void FormDestroy() override;

private:
    // The bound record, or the error "<Where>: BkgClrParams is not initialized".
    RBkgColorParams* Record(const char* Where) const;
    // The colour source forces a shape that goes with it (a click only).
    void ColorSourceClicked();
    void PlaceExplanation();

    RBkgColorParams* FBkgClrParams = nullptr;
    std::weak_ptr<const int> FToken;
    bool FTokenSet = false;
    bool FExplainShown = true;
};
