/*
 * Builds the background-colour editor and copies values between its controls and a bound
 * RBkgColorParams record. The constructor lays out three option groups, a floating one-time
 * explanation and the Apply/Ok/Cancel row, then wires the radios and spins to SettingsChanged,
 * which enables only the controls that fit the chosen fill and colour source. GuiFromRecord fills
 * the controls and ObjectFromGUI writes them back. The record is reached through Record, which
 * throws when nothing is bound and returns null once a set lifetime token has expired.
 * CreateParented lends the Container panel to another widget, and FormDestroy takes it back and
 * stores whether the explanation should show next time.
 */
#include "QuillVcl/Graph/BkgColorEditor.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Graph/ParamControls.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "Vcl/Dialogs.h"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Quick-settings key for whether the explanation panel shows; the constructor reads it and
// FormDestroy writes it.
const QString kShowInfoKey = QStringLiteral("AutoBkg.ShowInfo");

// Ranges and starting values of the spin edits.
struct RSpinRange {
    int Min, Max, Value;
};
// Every spin starts with these bounds and values. GuiFromRecord may widen a range through
// ShowInSpin: a stored Tolerance of 250 gives spnPixTolerance the range 1..250.
constexpr RSpinRange kFadeSpeed{0, 400, 200}, kEdgeSmear{0, 100, 0}, kNeighborWeight{80, 150, 100},
    kNeighborDist{0, 10, 2}, kTolerance{1, 200, 8};

QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* r = new QRadioButton(Caption, Parent);
    r->setObjectName(QLatin1String(Name));
    return r;
}

QSpinBox* MakeSpin(QWidget* Parent, const char* Name, const RSpinRange& R)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(R.Min, R.Max);
    s->setValue(R.Value);
    return s;
}

}  // namespace

TfrmBorderEditor::TfrmBorderEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmBorderEditor"));
    setWindowTitle(QStringLiteral("Automatic background color settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // caFree makes closing free the form, so Ok and Cancel, which only call close, also end its
    // life.
    DefaultCloseAction = caFree;
    ColorDialog = new TColorDialog(this);
    ColorDialog->setObjectName(QStringLiteral("ColorDialog"));

    auto* outer = new QVBoxLayout(this);
    // Container holds every option control so that it can be lent to another widget as one piece.
    // The Apply/Ok/Cancel row is parented to the form and stays behind.
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    outer->addWidget(Container, 1);
    auto* layout = new QVBoxLayout(Container);

    // Fill or fade, with the fade's parameters behind "...".
    grpFillFade = new TBrixGroupBox(QStringLiteral("Fill/Fade"), Container);
    grpFillFade->setObjectName(QStringLiteral("grpFillFade"));
    auto* fill = new QVBoxLayout(grpFillFade);
    radFill = MakeRadio(grpFillFade, "radFill", QStringLiteral("Solid color (no transition)"));
    radFill->setChecked(true);
    radFade = MakeRadio(grpFillFade, "radFade", QStringLiteral("Fade to color (color transition)"));
    btnAdvanced = MakeDialogButton(grpFillFade, QStringLiteral("btnAdvanced"), QStringLiteral("..."));
    btnAdvanced->setMaximumWidth(40);
    fill->addWidget(radFill);
    auto* fadeRow = new QHBoxLayout;
    fadeRow->addWidget(radFade);
    fadeRow->addWidget(btnAdvanced);
    fadeRow->addStretch(1);
    fill->addLayout(fadeRow);
    // The fade parameters sit inside the Fill/Fade group and start hidden. btnAdvanced makes them
    // visible, and SettingsChanged only enables or disables them.
    grpFadeParams = new TBrixGroupBox(QStringLiteral("Fade parameters"), grpFillFade);
    grpFadeParams->setObjectName(QStringLiteral("grpFadeParams"));
    auto* fade = new QFormLayout(grpFadeParams);
    spnFallSpeed = MakeSpin(grpFadeParams, "spnFallSpeed", kFadeSpeed);
    spnEdgeSmear = MakeSpin(grpFadeParams, "spnEdgeSmear", kEdgeSmear);
    spnNeighborWeight = MakeSpin(grpFadeParams, "spnNeighborWeight", kNeighborWeight);
    spnNeighborDistance = MakeSpin(grpFadeParams, "spnNeighborDistance", kNeighborDist);
    fade->addRow(QStringLiteral("Fade speed"), spnFallSpeed);
    fade->addRow(QStringLiteral("Edge smear"), spnEdgeSmear);
    fade->addRow(QStringLiteral("Neighbour weight"), spnNeighborWeight);
    fade->addRow(QStringLiteral("Fuzzyness"), spnNeighborDistance);
    grpFadeParams->setVisible(false);
    fill->addWidget(grpFadeParams);
    // Shown only while Fade is chosen (SettingsChanged).
    lblWarning = new QLabel(QStringLiteral("Attention: This effect looks nice but it is CPU hungry!\r\n"
                                           "The program might need a few seconds to process the image."),
                            grpFillFade);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setWordWrap(true);
    lblWarning->setVisible(false);
    fill->addWidget(lblWarning);
    layout->addWidget(grpFillFade);

    grpShape = new TBrixGroupBox(QStringLiteral("Background shape"), Container);
    grpShape->setObjectName(QStringLiteral("grpShape"));
    auto* shape = new QHBoxLayout(grpShape);
    radShapeSolid = MakeRadio(grpShape, "radShapeSolid", QStringLiteral("Solid"));
    radShapeRect = MakeRadio(grpShape, "radShapeRect", QStringLiteral("Rectangles"));
    // Rectangles is the starting shape because the starting colour source is the border colour,
    // and SettingsChanged disables Solid for that source.
    radShapeRect->setChecked(true);
    radShapeTraing = MakeRadio(grpShape, "radShapeTraing", QStringLiteral("Triangles"));
    shape->addWidget(radShapeSolid);
    shape->addWidget(radShapeRect);
    shape->addWidget(radShapeTraing);
    shape->addStretch(1);
    layout->addWidget(grpShape);

    grpColor = new TBrixGroupBox(QStringLiteral("Fill background with:"), Container);
    grpColor->setObjectName(QStringLiteral("grpColor"));
    auto* color = new QGridLayout(grpColor);
    radAutoDetBorder = MakeRadio(grpColor, "radAutoDetBorder", QStringLiteral("Dominant border color"));
    radAutoDetBorder->setChecked(true);
    radImageAverage = MakeRadio(grpColor, "radImageAverage", QStringLiteral("Image average color"));
    radUserColor = MakeRadio(grpColor, "radUserColor", QStringLiteral("User defined color"));
    lblPixTolerance = new QLabel(QStringLiteral("Color tolerance:"), grpColor);
    lblPixTolerance->setObjectName(QStringLiteral("lblPixTolerance"));
    spnPixTolerance = MakeSpin(grpColor, "spnPixTolerance", kTolerance);
    lblPixTolerance->setBuddy(spnPixTolerance);
    btnBackgroundClr = MakeDialogButton(grpColor, QStringLiteral("btnBackgroundClr"), QStringLiteral("..."));
    btnBackgroundClr->setMaximumWidth(40);
    color->addWidget(radAutoDetBorder, 0, 0);
    color->addWidget(lblPixTolerance, 0, 1);
    color->addWidget(spnPixTolerance, 0, 2);
    color->addWidget(radImageAverage, 1, 0);
    color->addWidget(radUserColor, 2, 0);
    color->addWidget(btnBackgroundClr, 2, 1, Qt::AlignLeft);
    color->setColumnStretch(3, 1);
    layout->addWidget(grpColor);

    btnReset = MakeDialogButton(Container, QStringLiteral("btnReset"), QStringLiteral("Reset"));
    // Starts hidden; when it is shown, its click resets the bound record and displays the
    // defaults.
    btnReset->setVisible(false);
    layout->addWidget(btnReset, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // The one-time explanation floats over the controls.
    auto* explain = new QFrame(Container);
    explain->setFrameShape(QFrame::Box);
    // The filled background keeps the controls underneath from showing through the floating panel.
    explain->setAutoFillBackground(true);
    pnlExplain = explain;
    pnlExplain->setObjectName(QStringLiteral("pnlExplain"));
    auto* ex = new QVBoxLayout(pnlExplain);
    lblHint = new QLabel(QStringLiteral("Hint!"), pnlExplain);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    QFont bold = lblHint->font();
    bold.setBold(true);
    lblHint->setFont(bold);
    lblExplain = new QLabel(
        QStringLiteral("When your wallpaper is smaller than the desktop, Velora can automatically fill the desktop "
                       "with a color, instead of showing a blank area. You can maually select a color or let Velora "
                       "auto determine the best color (based on the palette of the displayed wallpaper)."),
        pnlExplain);
    lblExplain->setObjectName(QStringLiteral("lblExplain"));
    lblExplain->setWordWrap(true);
    ex->addWidget(lblHint);
    ex->addWidget(lblExplain);
    // A mouse release on the panel or on either label hides it. The filter on Container recentres
    // the panel when Container is resized or shown.
    for (QWidget* w : {pnlExplain, static_cast<QWidget*>(lblExplain), static_cast<QWidget*>(lblHint)})
        w->installEventFilter(this);
    Container->installEventFilter(this);
    // Without AppData the quick setting is not read and the panel shows.
    FExplainShown = AppData ? QuickReadBool(kShowInfoKey, true) : true;
    pnlExplain->setVisible(FExplainShown);
    // Raised because the group boxes were added to Container before it and would otherwise cover
    // it.
    pnlExplain->raise();

    btnApply = MakeDialogButton(this, QStringLiteral("btnApply"), QStringLiteral("Apply"));
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), QStringLiteral("Ok"));
    btnOk->setDefault(true);
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    outer->addLayout(MakeButtonRow({}, {btnApply, btnOk, btnCancel}));

    // toggled fires for the radio that turns off and for the one that turns on, so SettingsChanged
    // can run twice per switch. This is harmless because it only reads check states.
    for (QRadioButton* r : {radFill, radFade, radShapeSolid, radShapeRect, radShapeTraing})
        connect(r, &QRadioButton::toggled, this, [this] { SettingsChanged(); });
    for (QRadioButton* r : {radAutoDetBorder, radImageAverage, radUserColor}) {
        connect(r, &QRadioButton::toggled, this, [this] { SettingsChanged(); });
        // clicked comes only from the user and not from setChecked. Because of this, loading a
        // record in GuiFromRecord never triggers ColorSourceClicked or overrides the record's
        // shape.
        connect(r, &QRadioButton::clicked, this, [this] { ColorSourceClicked(); });
    }
    for (QSpinBox* s : {spnFallSpeed, spnNeighborWeight, spnNeighborDistance})
        connect(s, &QSpinBox::valueChanged, this, [this] { SettingsChanged(); });
    // Record throws when nothing is bound, so the handlers that touch the record run through
    // RunWithErrorBox.
    connect(btnBackgroundClr, &QPushButton::clicked, this, [this] { RunWithErrorBox([this] { btnBackgroundClrClick(); }); });
    connect(btnReset, &QPushButton::clicked, this, [this] { RunWithErrorBox([this] { btnResetClick(); }); });
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { btnAdvancedClick(); });
    connect(btnApply, &QPushButton::clicked, this, [this] {
        // Apply does nothing until the owner sets OnApplySettings.
        if (OnApplySettings) RunWithErrorBox([this] { OnApplySettings(this); });
    });
    // Ok and Cancel both only close the form. Neither calls ObjectFromGUI, so writing the controls
    // back is up to the owner.
    connect(btnOk, &QPushButton::clicked, this, [this] { close(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    // Brings the enable states in line with the starting checks: with Fill and the border source,
    // the fade parameters are disabled, the warning is hidden and Solid is disabled.
    SettingsChanged();

    // As a window of its own: Enter is Ok, Escape Cancel.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

TfrmBorderEditor::~TfrmBorderEditor()
{
    DoDestroy();
}

void TfrmBorderEditor::FormDestroy()
{
    // The panel comes back from the control it was lent to.
    if (Container && Container->parentWidget() != this) Container->setParent(this);
    // Saves whether the panel is still showing, so the next editor starts the same way.
    if (AppData) QuickWriteBool(kShowInfoKey, FExplainShown);
}

TfrmBorderEditor* TfrmBorderEditor::CreateParented(QWidget* Parent, RBkgColorParams* aBkgClrParams)
{
    if (!Parent) throw Exception(QStringLiteral("TfrmBorderEditor.CreateParented: Parent parameter cannot be nil"));
    if (!aBkgClrParams)
        throw Exception(QStringLiteral("TfrmBorderEditor.CreateParented: aBkgClrParams parameter cannot be nil"));
    auto* form = new TfrmBorderEditor(Parent->window());
    form->SetAutoState(asNone);  // only its panel is seen
    form->Container->setParent(Parent);
    // A Parent without a layout gets a margin-less vertical one so that the panel can be added to
    // it.
    if (!Parent->layout()) {
        auto* l = new QVBoxLayout(Parent);
        l->setContentsMargins(0, 0, 0, 0);
    }
    Parent->layout()->addWidget(form->Container);
    CenterChild(form->Container, Parent);
    // Bind must come before GuiFromObject, because GuiFromObject goes through Record, which throws
    // while nothing is bound.
    form->Bind(aBkgClrParams);
    form->GuiFromObject();
    form->Container->show();
    return form;
}

void TfrmBorderEditor::Bind(RBkgColorParams* aBkgClrParams)
{
    FBkgClrParams = aBkgClrParams;
    // Binding a new record drops any earlier token. That token belonged to the old record, and
    // until SetRecordToken is called again the new record is used without a lifetime check.
    FTokenSet = false;
    FToken.reset();
}

void TfrmBorderEditor::SetRecordToken(std::weak_ptr<const int> Token)
{
    FToken = std::move(Token);
    // The flag is needed because an empty weak_ptr also reports expired. Without it, an editor
    // given no token would treat every record as gone.
    FTokenSet = true;
}

RBkgColorParams* TfrmBorderEditor::Record(const char* Where) const
{
    if (!FBkgClrParams)
        throw Exception(QStringLiteral("TfrmBorderEditor.") + QLatin1String(Where) +
                        QStringLiteral(": BkgClrParams is not initialized"));
    // A missing binding is an error and throws, but an expired owner returns null so that callers
    // quietly do nothing.
    if (FTokenSet && FToken.expired()) return nullptr;  // the owner of the record is gone
    return FBkgClrParams;
}

void TfrmBorderEditor::GuiFromObject()
{
    if (RBkgColorParams* p = Record("GuiFromObject")) GuiFromRecord(*p);
}

void TfrmBorderEditor::GuiFromRecord(const RBkgColorParams& P)
{
    // A shape or colour value outside the listed cases leaves the previous radio checked.
    switch (P.EffectShape) {
    case esRectangles: radShapeRect->setChecked(true); break;
    case esTriangles: radShapeTraing->setChecked(true); break;
    case esOneColor: radShapeSolid->setChecked(true); break;
    }
    switch (P.EffectColor) {
    case ecAutoDetBorder: radAutoDetBorder->setChecked(true); break;
    case ecImageAverage: radImageAverage->setChecked(true); break;
    case ecUserColor: radUserColor->setChecked(true); break;
    }
    // The colour lives in ColorDialog, not in a control; ObjectFromGUI and btnBackgroundClrClick
    // read it back from there.
    ColorDialog->SetColor(P.Color);
    radFill->setChecked(P.FillType == ftSolid);
    radFade->setChecked(P.FillType == ftFade);
    // Widening keeps a stored value exact: a FadeSpeed of 500 sets the range to 0..500 instead of
    // clamping to 400, so ObjectFromGUI writes 500 back.
    ShowInSpin(spnFallSpeed, kFadeSpeed.Min, kFadeSpeed.Max, P.FadeSpeed);
    ShowInSpin(spnEdgeSmear, kEdgeSmear.Min, kEdgeSmear.Max, P.EdgeSmear);
    ShowInSpin(spnNeighborWeight, kNeighborWeight.Min, kNeighborWeight.Max, P.NeighborWeight);
    ShowInSpin(spnNeighborDistance, kNeighborDist.Min, kNeighborDist.Max, P.NeighborDist);
    ShowInSpin(spnPixTolerance, kTolerance.Min, kTolerance.Max, P.Tolerance);
    // The toggled signals have already called SettingsChanged when a check changed. This call
    // covers a record whose choices match the current checks, where no signal fired.
    SettingsChanged();
}

void TfrmBorderEditor::ObjectFromGUI()
{
    // Returns without writing when the record's owner is gone.
    RBkgColorParams* p = Record("ObjectFromGUI");
    if (!p) return;
    p->FillType = GetFillType();
    p->EffectShape = GetEffectShape();
    p->EffectColor = GetEffectColor();
    p->Color = ColorDialog->Color();
    p->FadeSpeed = spnFallSpeed->value();
    // Narrowed to the record's 8-bit field.
    p->EdgeSmear = uint8_t(spnEdgeSmear->value());
    p->NeighborWeight = spnNeighborWeight->value();
    p->NeighborDist = spnNeighborDistance->value();
    p->Tolerance = spnPixTolerance->value();
}

// Anything other than Fill checked counts as fade.
TFillType TfrmBorderEditor::GetFillType() const { return radFill->isChecked() ? ftSolid : ftFade; }

TEffectShape TfrmBorderEditor::GetEffectShape() const
{
    if (radShapeSolid->isChecked()) return esOneColor;
    if (radShapeRect->isChecked()) return esRectangles;
    if (radShapeTraing->isChecked()) return esTriangles;
    MessageError(QStringLiteral("Invalid shape"));
    return esOneColor;
}

TEffectColor TfrmBorderEditor::GetEffectColor() const
{
    if (radAutoDetBorder->isChecked()) return ecAutoDetBorder;
    if (radImageAverage->isChecked()) return ecImageAverage;
    if (radUserColor->isChecked()) return ecUserColor;
    MessageError(QStringLiteral("Invalid color effect"));
    return ecImageAverage;
}

void TfrmBorderEditor::SettingsChanged()
{
    // Example: with Image average chosen, the tolerance controls, Rectangles and Triangles are
    // disabled and only Solid stays enabled; with the border source it is the other way round.
    const bool fade = radFade->isChecked();
    grpFadeParams->setEnabled(fade);
    lblWarning->setVisible(fade);
    const bool border = radAutoDetBorder->isChecked();
    lblPixTolerance->setEnabled(border);
    spnPixTolerance->setEnabled(border);
    radShapeRect->setEnabled(border);
    radShapeTraing->setEnabled(border);
    radShapeSolid->setEnabled(!border);
}

void TfrmBorderEditor::ColorSourceClicked()
{
    // A shape that SettingsChanged is about to disable cannot stay checked. The border source
    // moves Solid to Rectangles, and the other two sources force Solid.
    if (radAutoDetBorder->isChecked()) {
        if (radShapeSolid->isChecked()) radShapeRect->setChecked(true);
    } else if (radImageAverage->isChecked() || radUserColor->isChecked()) {
        radShapeSolid->setChecked(true);
    }
    SettingsChanged();
}

void TfrmBorderEditor::btnBackgroundClrClick()
{
    RBkgColorParams* p = Record("btnBackgroundClrClick");
    if (!p) return;
    // The picked colour goes into the record at once and stays in the dialog, so a later
    // ObjectFromGUI writes the same colour. Cancelling the dialog changes neither.
    if (ColorDialog->Execute()) p->Color = ColorDialog->Color();
}

void TfrmBorderEditor::btnResetClick()
{
    RBkgColorParams* p = Record("btnResetClick");
    if (!p) return;
    // The defaults are written into the record first and then shown, so the record and the
    // controls agree without a call to ObjectFromGUI.
    p->Reset();
    GuiFromRecord(*p);
}

void TfrmBorderEditor::btnAdvancedClick()
{
    // One-way: nothing in the form hides the parameters or brings the button back.
    grpFadeParams->setVisible(true);
    btnAdvanced->setVisible(false);
}

void TfrmBorderEditor::HideExplanation()
{
    // Clearing the flag makes FormDestroy store false, so later editors start without the panel.
    FExplainShown = false;
    pnlExplain->setVisible(false);
}

void TfrmBorderEditor::PlaceExplanation()
{
    // The width is Container's width minus 20, held within 120..420. For example, a width of 300
    // gives 280, 600 gives 420 and 100 gives 120. The height follows the word-wrapped layout at
    // that width when the layout can give one.
    const int w = std::max(120, std::min(Container->width() - 20, 420));
    pnlExplain->resize(w, pnlExplain->layout()->hasHeightForWidth() ? pnlExplain->layout()->heightForWidth(w)
                                                                      : pnlExplain->sizeHint().height());
    CenterChild(pnlExplain, Container);
    pnlExplain->raise();
}

bool TfrmBorderEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    // Return, Enter and Escape all just close the form, which matches Ok and Cancel, since both of
    // those only close too.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    // Every event, handled or not, still goes on to the base filter.
    if (Watched == Container && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show))
        PlaceExplanation();
    else if ((Watched == pnlExplain || Watched == lblExplain || Watched == lblHint) &&
             Event->type() == QEvent::MouseButtonRelease)
        HideExplanation();
    return TQuillForm::eventFilter(Watched, Event);
}
