/*
 * Builds a frame of radio buttons that choose how an image is resized, with number controls for
 * custom zoom, forced width and height, and a cap on enlargement, and copies between them and an
 * RResizeParams record. GUIFromObject checks the radio that matches ResizeOpp and shows the
 * numbers through ShowInSpin, which widens a range to hold a stored value. ObjectFromGUI reads the
 * checked radio and the numbers back. GUIChanged runs on each radio or checkbox toggle and enables
 * the cap only under Auto zoom. Both copying methods throw when no resize mode matches.
 */
#include "QuillVcl/Graph/ResizeParamFrame.h"

#include "Platform/Errors.h"
#include "QuillVcl/Graph/ParamControls.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Ranges and starting values of the controls.
constexpr double kZoomCustomMin = 0.05, kZoomCustomMax = 20, kZoomCustomStep = 0.1;
constexpr int kForceMin = 16, kForceMax = 20000, kForceStep = 10;  // Page Up/Down: 10 steps
// The enlargement cap is a percentage, shown with a "%" label.
constexpr int kZoomMaxMin = 0, kZoomMaxMax = 95, kZoomMaxStep = 2;

QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* r = new QRadioButton(Caption, Parent);
    r->setObjectName(QLatin1String(Name));
    return r;
}

QSpinBox* MakeNumber(QWidget* Parent, const char* Name, int Min, int Max, int Step, int Value)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(QLatin1String(Name));
    s->setRange(Min, Max);
    s->setSingleStep(Step);
    s->setValue(Value);
    return s;
}

}  // namespace

TResizeParameters::TResizeParameters(QWidget* Parent) : TFrame(Parent)
{
    setObjectName(QStringLiteral("ResizeFrame"));
    auto* grid = new QGridLayout(this);

    radZoomAuto = MakeRadio(this, "radZoomAuto", QStringLiteral("Auto zoom"));
    radZoomAuto->setToolTip(QStringLiteral(
        "Fill or fit, chosen by the aspect ratio of the image and of the screen.\n"
        "Small images are enlarged, large images are reduced."));
    // Auto zoom is the starting mode; the GUIChanged call at the end of the constructor enables
    // its cap controls to match.
    radZoomAuto->setChecked(true);
    radZoomCustom = MakeRadio(this, "radZoomCustom", QStringLiteral("Custom zoom:"));
    spnZoomCustom = new TQuillFloatSpinEdit(this);
    spnZoomCustom->setObjectName(QStringLiteral("spnZoomCustom"));
    spnZoomCustom->SetMinValue(kZoomCustomMin);
    spnZoomCustom->SetMaxValue(kZoomCustomMax);
    spnZoomCustom->SetIncrement(kZoomCustomStep);
    spnZoomCustom->SetDecimals(2);
    spnZoomCustom->SetValue(1.5);
    radZoomFit = MakeRadio(this, "radZoomFit",
                           QStringLiteral("Fit (enlarge until one border touches the edges of the screen)"));
    radZoomFill = MakeRadio(this, "radZoomFill", QStringLiteral("Fill (enlarge so empty spaces around image are removed)"));
    radZoomNone = MakeRadio(this, "radZoomNone", QStringLiteral("No zoom"));
    radStretch = MakeRadio(this, "radStretch", QStringLiteral("Stretch"));
    radForceWidth = MakeRadio(this, "radForceWidth", QStringLiteral("Force width to"));
    // Starting forced sizes: width 800, height 600; a loaded record replaces both.
    numForceWidth = MakeNumber(this, "numForceWidth", kForceMin, kForceMax, kForceStep, 800);
    radForceHeight = MakeRadio(this, "radForceHeight", QStringLiteral("Force height to"));
    numForceHeight = MakeNumber(this, "numForceHeight", kForceMin, kForceMax, kForceStep, 600);
    chkZoomMax = new QCheckBox(QStringLiteral("Enlarge images with no more than"), this);
    chkZoomMax->setObjectName(QStringLiteral("chkZoomMax"));
    spnZoomMax = MakeNumber(this, "spnZoomMax", kZoomMaxMin, kZoomMaxMax, kZoomMaxStep, 30);

    // Column 0 holds the radios and column 1 the number beside its radio. Radios without a number
    // span both columns. The cap row is indented by 20 under Auto zoom because it applies only
    // there.
    int row = 0;
    grid->addWidget(radZoomAuto, row++, 0, 1, 2);
    auto* zoomMax = new QHBoxLayout;
    zoomMax->setContentsMargins(20, 0, 0, 0);
    zoomMax->addWidget(chkZoomMax);
    zoomMax->addWidget(spnZoomMax);
    zoomMax->addWidget(new QLabel(QStringLiteral("%"), this));
    zoomMax->addStretch(1);
    grid->addLayout(zoomMax, row++, 0, 1, 2);
    grid->addWidget(radZoomCustom, row, 0);
    grid->addWidget(spnZoomCustom, row++, 1, Qt::AlignLeft);
    grid->addWidget(radZoomFit, row++, 0, 1, 2);
    grid->addWidget(radZoomFill, row++, 0, 1, 2);
    grid->addWidget(radZoomNone, row++, 0, 1, 2);
    grid->addWidget(radStretch, row++, 0, 1, 2);
    grid->addWidget(radForceWidth, row, 0);
    grid->addWidget(numForceWidth, row++, 1, Qt::AlignLeft);
    grid->addWidget(radForceHeight, row, 0);
    grid->addWidget(numForceHeight, row++, 1, Qt::AlignLeft);
    // The stretch row below the last control keeps the rows packed at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    // All eight radios share this frame as their parent, so as auto-exclusive radios they form one
    // group in which one check clears the others.
    for (QRadioButton* r : {radZoomAuto, radZoomCustom, radZoomFit, radZoomFill, radZoomNone, radStretch,
                            radForceWidth, radForceHeight})
        connect(r, &QRadioButton::toggled, this, [this] { GUIChanged(); });
    connect(chkZoomMax, &QCheckBox::toggled, this, [this] { GUIChanged(); });
    GUIChanged();
}

void TResizeParameters::GUIFromObject(const RResizeParams* ResizeParams)
{
    Assert(ResizeParams != nullptr, QStringLiteral("GUIFromObject: ResizeParams cannot be nil"));
    QRadioButton* radio = nullptr;
    // A value that matches no case leaves radio null, and the exception comes before any control
    // has changed.
    switch (ResizeParams->ResizeOpp) {
    case roAutoDetect: radio = radZoomAuto; break;
    case roCustom: radio = radZoomCustom; break;
    case roNone: radio = radZoomNone; break;
    case roFill: radio = radZoomFill; break;
    case roFit: radio = radZoomFit; break;
    case roForceWidth: radio = radForceWidth; break;
    case roForceHeight: radio = radForceHeight; break;
    case roStretch: radio = radStretch; break;
    }
    if (!radio) throw Exception(QStringLiteral("TResizeParameters - Unknown GUI parameter!!!"));
    radio->setChecked(true);
    chkZoomMax->setChecked(ResizeParams->MaxZoomUse);
    // Example: a stored MaxZoomVal of 120 widens the range to 0..120, so reading back writes 120
    // and not the clamped 95.
    ShowInSpin(spnZoomMax, kZoomMaxMin, kZoomMaxMax, ResizeParams->MaxZoomVal);
    ShowInSpin(numForceWidth, kForceMin, kForceMax, ResizeParams->ForcedWidth);
    ShowInSpin(numForceHeight, kForceMin, kForceMax, ResizeParams->ForcedHeight);
    // The float version of ShowInSpin wraps SetValue in SetLoading, so the stored zoom is shown as
    // it is.
    ShowInSpin(spnZoomCustom, kZoomCustomMin, kZoomCustomMax, double(ResizeParams->CustomZoom));
    // The toggled signals only call GUIChanged when a check actually changes; this call covers a
    // record that matches the current checks.
    GUIChanged();
}

void TResizeParameters::ObjectFromGUI(RResizeParams* ResizeParams) const
{
    Assert(ResizeParams != nullptr, QStringLiteral("ObjectFromGUI: ResizeParams cannot be nil"));
    // When no radio is checked, the exception comes before any field of the record is written.
    const std::pair<QRadioButton*, TResizeOp> order[] = {
        {radZoomNone, roNone},         {radZoomAuto, roAutoDetect},    {radZoomFit, roFit},
        {radZoomFill, roFill},         {radZoomCustom, roCustom},      {radForceWidth, roForceWidth},
        {radForceHeight, roForceHeight}, {radStretch, roStretch},
    };
    const auto checked = std::find_if(std::begin(order), std::end(order),
                                      [](const auto& p) { return p.first->isChecked(); });
    if (checked == std::end(order)) throw Exception(QStringLiteral("TResizeParameters - Unknown GUI parameter!"));
    ResizeParams->ResizeOpp = checked->second;
    ResizeParams->MaxZoomUse = chkZoomMax->isChecked();
    ResizeParams->MaxZoomVal = spnZoomMax->value();
    ResizeParams->ForcedWidth = numForceWidth->value();
    ResizeParams->ForcedHeight = numForceHeight->value();
    // The spin's double is narrowed back to the record's float.
    ResizeParams->CustomZoom = float(spnZoomCustom->Value());
}

void TResizeParameters::GUIChanged()
{
    // While disabled, the cap keeps its check and value, and ObjectFromGUI still writes both.
    const bool autoZoom = radZoomAuto->isChecked();
    chkZoomMax->setEnabled(autoZoom);
    spnZoomMax->setEnabled(autoZoom);
}
