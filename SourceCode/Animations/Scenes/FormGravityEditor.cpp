/*
 * Builds the gravity effect's settings dialog and moves values between its controls and the
 * plug-in's RGravitySettings. GuiFromObject fills the controls with FInitializing set, so the
 * sliders' change signals are ignored until loading ends. After that, every slider move refreshes
 * the labels. Every slider except the count also goes straight to a running plug-in through
 * ApplyLive. ObjectFromGUI writes everything, including the count and both lists; after it, Apply
 * restarts the effect and Ok saves and closes.
 */
#include "FormGravityEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "VmPluginHost.h"
#include "pluginGravity.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

int Hundredths(float V)
{
    return int(std::lround(double(V) * 100));
}

// Shows a hundredths slider position as its float value, so 150 reads "1.50" and 5 reads "0.05".
QString TwoDecimals(int Position)
{
    return QString::asprintf("%.2f", Position / 100.0);
}

}  // namespace

TfrmGravityEditor::TfrmGravityEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmGravityEditor"));
    setWindowTitle(tr("Gravity Effect Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    auto* lists = new QGridLayout;
    // Each list takes its own grid row: the caption goes in column 0 and the combo box in column
    // 1, which the later column stretch lets widen.
    auto combo = [this, lists](const char* Name, const QString& Caption, const QStringList& Items, const QString& Hint,
                               int Row) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(Name));
        c->addItems(Items);
        c->setToolTip(Hint);
        lists->addWidget(new QLabel(Caption, this), Row, 0);
        lists->addWidget(c, Row, 1);
        return c;
    };
    cmbColorMode = combo("cmbColorMode", tr("Color mode"),
                         {tr("Random"), tr("Warm"), tr("Cool"), tr("Mono"), tr("Cycling")}, tr("Particle color scheme"), 0);
    cmbBackground =
        combo("cmbBackground", tr("Background"), {tr("Black"), tr("Wallpaper")}, tr("Background behind particles"), 1);
    lists->setColumnStretch(1, 1);
    layout->addLayout(lists);

    auto row = [this, layout](const char* Name, const QString& Caption, int Min, int Max, const QString& Hint,
                              QSlider*& Slider, QLabel*& Value) {
        AddSliderRow(this, layout, Name, Caption, Min, Max, Min, 0, Hint, Slider, Value);
    };
    // Every slider starts at its minimum; GuiFromObject later moves it to the stored value, which
    // QSlider keeps within the range given here.
    row("Count", tr("Particle count"), 50, 5000, tr("Number of particles (50-5000). Needs Apply to take effect."),
        trkCount, lblCount);
    // Float settings use ranges in hundredths, so 10..1000 stands for 0.10..10.00, matching the
    // Hundredths and TwoDecimals conversions.
    row("Gravity", tr("Gravity strength"), 10, 1000, tr("Attraction force multiplier (0.10 - 10.00)"), trkGravity,
        lblGravity);
    row("Damping", tr("Damping (higher = more inertia)"), 1, 99,
        tr("Friction factor (0.01 = heavy friction, 0.99 = nearly frictionless)"), trkDamping, lblDamping);
    row("Turbulence", tr("Turbulence"), 0, 300, tr("Random swirl intensity (0.00 = none, 3.00 = chaotic)"),
        trkTurbulence, lblTurbulence);
    row("Size", tr("Particle size"), 1, 10, tr("Size of each particle in pixels (1-10)"), trkSize, lblSize);
    row("Trail", tr("Trail length"), 0, 100, tr("Trail persistence (0 = no trails, 100 = permanent)"), trkTrail,
        lblTrail);
    row("Bounce", tr("Bounce elasticity"), 10, 150, tr("Wall bounce energy (0.10 = absorbing, 1.50 = super bouncy)"),
        trkBounce, lblBounce);
    row("FPS", tr("Frame rate"), 15, 60, tr("Animation frame rate (15-60 FPS). Higher = smoother but uses more CPU."),
        trkFPS, lblFPS);
    row("Radius", tr("Mouse attraction radius"), 0, 2000,
        tr("Mouse attraction radius in pixels (0 = global, affects all particles)"), trkRadius, lblRadius);
    layout->addStretch(1);

    btnApply = MakeDialogButton(
        this, QStringLiteral("btnApply"), tr("Apply"),
        tr("Apply settings (full restart - needed for particle count, color, background changes)"));
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("Ok"),
                             tr("Save settings & close.\nHint: You can also close with <Enter>"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("Cancel"),
                                 tr("Close without saving.\nHint: You can also close with Escape."));
    layout->addLayout(MakeButtonRow({}, {btnApply, btnOk, btnCancel}));

    // These eight sliders apply live. The count is wired separately with Live false, since a new
    // particle count only takes effect through Apply's restart.
    for (QSlider* s : {trkGravity, trkDamping, trkTurbulence, trkSize, trkTrail, trkBounce, trkFPS, trkRadius})
        connect(s, &QSlider::valueChanged, this, [this] { SliderMoved(true); });
    connect(trkCount, &QSlider::valueChanged, this, [this] { SliderMoved(false); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    WireOkCancel(this, btnOk, btnCancel, [this] { btnOkClick(); });
    // Fixed at 380 x 560 unless the laid-out contents need more room in either direction.
    setFixedSize(QSize(380, 560).expandedTo(sizeHint()));
}

TfrmGravityEditor::~TfrmGravityEditor()
{
    DoDestroy();
}

// Refuses while the application is still initializing. The plug-in is stored on the form before
// GuiFromObject runs, because GuiFromObject asserts it.
TfrmGravityEditor* TfrmGravityEditor::ShowEditorModal(TPlgGravity* aPlugin)
{
    RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("TfrmGravityEditor.ShowEditorModal: aPlugin cannot be nil"));
    return OpenSettingsDialog<TfrmGravityEditor>([aPlugin](TfrmGravityEditor& Form) {
        Form.Plugin = aPlugin;
        Form.GuiFromObject();
    });
}

// FInitializing stays true across all the setValue calls so SliderMoved ignores them. Otherwise
// the first setValue would push a half-loaded set of sliders into the running plug-in. The labels
// are refreshed once afterwards.
void TfrmGravityEditor::GuiFromObject()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmGravityEditor.GuiFromObject: Plugin not assigned"));
    const RGravitySettings& s = Plugin->Parameters;
    FInitializing = true;
    // The enum's value is used directly as the list position, so the item order in the constructor
    // must match the enum's order.
    cmbColorMode->setCurrentIndex(int(s.ColorMode));
    cmbBackground->setCurrentIndex(int(s.BackgroundMode));
    trkCount->setValue(s.ParticleCount);
    trkGravity->setValue(Hundredths(s.GravityStrength));
    trkDamping->setValue(Hundredths(s.Damping));
    trkTurbulence->setValue(Hundredths(s.Turbulence));
    trkSize->setValue(s.ParticleSize);
    trkTrail->setValue(s.TrailLength);
    trkBounce->setValue(Hundredths(s.BounceElasticity));
    trkFPS->setValue(s.TargetFPS);
    trkRadius->setValue(s.MouseRadius);
    FInitializing = false;
    UpdateLabels();
}

void TfrmGravityEditor::ObjectFromGUI()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmGravityEditor.ObjectFromGUI: Plugin not assigned"));
    RGravitySettings& s = Plugin->Parameters;
    // Positions 0..4 map straight to the colour mode; anything else, such as -1 when nothing is
    // selected, falls back to gcmCycling. The background does the same with 0..1 and gbmBlack.
    const int mode = cmbColorMode->currentIndex();
    s.ColorMode = mode >= 0 && mode <= 4 ? TGravityColorMode(mode) : gcmCycling;
    const int bkg = cmbBackground->currentIndex();
    s.BackgroundMode = bkg >= 0 && bkg <= 1 ? TGravityBkgMode(bkg) : gbmBlack;
    // The count, colour mode and background are written only here, not by ApplyLive, so live
    // slider moves never change them.
    s.ParticleCount = trkCount->value();
    ApplyLive();
}

// Converts hundredths back to floats (trkGravity at 250 gives 2.5f) and hands the settings to the
// plug-in's ApplyLiveSettings. It does not check Plugin itself: ObjectFromGUI asserts it and
// SliderMoved tests it first.
void TfrmGravityEditor::ApplyLive()
{
    RGravitySettings& s = Plugin->Parameters;
    s.GravityStrength = trkGravity->value() / 100.0f;
    s.Damping = trkDamping->value() / 100.0f;
    s.Turbulence = trkTurbulence->value() / 100.0f;
    s.ParticleSize = trkSize->value();
    s.TrailLength = trkTrail->value();
    s.BounceElasticity = trkBounce->value() / 100.0f;
    s.TargetFPS = trkFPS->value();
    s.MouseRadius = trkRadius->value();
    Plugin->ApplyLiveSettings();
}

void TfrmGravityEditor::UpdateLabels()
{
    lblCount->setText(QString::number(trkCount->value()));
    lblGravity->setText(TwoDecimals(trkGravity->value()));
    lblDamping->setText(TwoDecimals(trkDamping->value()));
    lblTurbulence->setText(TwoDecimals(trkTurbulence->value()));
    lblSize->setText(QString::number(trkSize->value()) + QStringLiteral(" px"));
    // Trail shows "None" at 0, "Persistent" at 100 and a percentage in between, so 40 reads "40%".
    // A radius of 0 reads "Global".
    const int trail = trkTrail->value();
    lblTrail->setText(trail == 0     ? tr("None")
                      : trail == 100 ? tr("Persistent")
                                     : QString::number(trail) + QLatin1Char('%'));
    lblBounce->setText(TwoDecimals(trkBounce->value()));
    lblFPS->setText(QString::number(trkFPS->value()) + QStringLiteral(" fps"));
    const int radius = trkRadius->value();
    lblRadius->setText(radius == 0 ? tr("Global") : QString::number(radius) + QStringLiteral(" px"));
}

void TfrmGravityEditor::SliderMoved(bool Live)
{
    if (FInitializing)
        return;
    UpdateLabels();
    // Labels always follow the slider. The plug-in is updated only when Live is set and the effect
    // is running, so moving sliders on a stopped effect just edits the form.
    if (Live && Plugin && Plugin->Status() == asRunning)
        ApplyLive();
}

void TfrmGravityEditor::btnApplyClick()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmGravityEditor.btnApplyClick: Plugin not assigned"));
    // Writes every control into Parameters and restarts the effect so the count, colour and
    // background take effect; nothing is saved.
    ObjectFromGUI();
    Plugin->Start();
}

void TfrmGravityEditor::btnOkClick()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmGravityEditor.btnOkClick: Plugin not assigned"));
    ObjectFromGUI();
    Plugin->SaveParameters();
    close();
}

// Only closes: values already applied live by slider moves stay in the plug-in's Parameters.
void TfrmGravityEditor::btnCancelClick()
{
    close();
}
