/*
 * Builds the rain-drop parameters dialog, which writes the caller's RRaindropParams directly while
 * it is open. Each control change goes through SettingChanged into ObjectFromGUI, which rewrites
 * the whole record. The intensity bar instead loads a Preset row into four sliders with
 * FInitializing set, then writes once. Every way of closing ends in closeEvent, which runs the
 * caller's OnClosed once before the dialog deletes itself.
 */
#include "RainDropParamEditorForm.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

// Rows are {WaveAplitude, WaveTravelDist, DropInterval, Damping}, so position 2 gives amplitude 3,
// travel 700, interval 50 and damping 13. Higher positions raise amplitude and travel and lower
// both interval and damping.
TfrmRainEditor::TPreset TfrmRainEditor::Preset(int Position)
{
    switch (Position) {
    case 0: return {1, 100, 200, 18};
    case 1: return {2, 400, 150, 14};
    case 2: return {3, 700, 50, 13};
    case 3: return {4, 1000, 45, 12};
    case 4: return {5, 1300, 40, 11};
    default: throw Exception(QStringLiteral("Invalid RainDrop intensity: ") + QString::number(Position));
    }
}

TfrmRainEditor::TfrmRainEditor(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("frmRainEditor"));
    setWindowTitle(tr("Parameters"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);

    auto* grpIntensity = new QGroupBox(tr("Rain intensity "), this);
    grpIntensity->setObjectName(QStringLiteral("grpIntensity"));
    auto* intensity = new QHBoxLayout(grpIntensity);
    trkIntensity = new QSlider(Qt::Horizontal, grpIntensity);
    trkIntensity->setObjectName(QStringLiteral("trkIntensity"));
    // Range 0..4 matches Preset's rows, so no slider position can reach its exception.
    trkIntensity->setRange(0, 4);
    trkIntensity->setValue(1);
    trkIntensity->setTickPosition(QSlider::TicksBelow);
    trkIntensity->setToolTip(tr("Predefined setting. \nControlls all settings in \"Advanced\" at once.\n\nLeft side "
                                "-> Slow rain.\nRight side -> Storm"));
    btnAdvanced = new QPushButton(tr("Advanced"), grpIntensity);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    intensity->addWidget(trkIntensity, 1);
    intensity->addWidget(btnAdvanced);
    layout->addWidget(grpIntensity);

    grpAdvanced = new QGroupBox(tr("Advanced settings"), this);
    grpAdvanced->setObjectName(QStringLiteral("grpAdvanced"));
    auto* grid = new QGridLayout(grpAdvanced);
    int row = 0;
    auto slider = [&](const char* Name, const QString& Caption, int Min, int Max) {
        auto* s = new QSlider(Qt::Horizontal, grpAdvanced);
        s->setObjectName(QString::fromLatin1(Name));
        s->setRange(Min, Max);
        auto* value = new QLabel(grpAdvanced);
        value->setMinimumWidth(50);
        // The value label follows its slider on every change, and setNum shows the starting value
        // at once.
        connect(s, &QSlider::valueChanged, value, [value](int V) { value->setNum(V); });
        value->setNum(s->value());
        grid->addWidget(new QLabel(Caption, grpAdvanced), row, 0);
        grid->addWidget(s, row, 1);
        grid->addWidget(value, row, 2);
        ++row;
        return s;
    };
    auto spin = [&](const char* Name, const QString& Caption, int Min, int Max, int Step) {
        auto* s = new QSpinBox(grpAdvanced);
        s->setObjectName(QString::fromLatin1(Name));
        s->setRange(Min, Max);
        s->setSingleStep(Step);
        grid->addWidget(new QLabel(Caption, grpAdvanced), row, 0);
        grid->addWidget(s, row, 1, Qt::AlignLeft);
        ++row;
        return s;
    };
    trkDamping = slider("trkDamping", tr("Damping"), kDampingMin, kDampingMax);
    // FPS steps by 2 per arrow press, and the mouse interval by 10.
    spnFPS = spin("spnFPS", tr("Target FPS:"), kTargetFPSMin, kTargetFPSMax, 2);
    trkAmplitude = slider("trkAmplitude", tr("Wave aplitude"), 1, 20);
    trkTravelDist = slider("trkTravelDist", tr("Wave travel dist"), 10, 2000);
    trkDropInterval = slider("trkDropInterval", tr("Droplet interval"), 1, 1000);
    chkFollowMouse = new QCheckBox(tr("Follow mouse"), grpAdvanced);
    chkFollowMouse->setObjectName(QStringLiteral("chkFollowMouse"));
    grid->addWidget(chkFollowMouse, row++, 0, 1, 2);
    spnMouseInterval = spin("spnMouseInterval", tr("Interval (ms):"), 10, 1000, 10);
    grid->setColumnStretch(1, 1);
    // Hidden until Advanced is pressed or GuiFromObject finds AdvancedMode set.
    grpAdvanced->setVisible(false);
    layout->addWidget(grpAdvanced);
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(tr("Close the window. Settings are applied in real-time."));
    // With autoDefault off, Enter on a focused button is not taken as a click, so keyPressEvent
    // receives it and closes the dialog.
    btnClose->setAutoDefault(false);
    btnAdvanced->setAutoDefault(false);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);

    for (QSlider* s : {trkDamping, trkAmplitude, trkTravelDist, trkDropInterval})
        connect(s, &QSlider::valueChanged, this, [this] { SettingChanged(); });
    for (QSpinBox* s : {spnFPS, spnMouseInterval})
        connect(s, &QSpinBox::valueChanged, this, [this] { SettingChanged(); });
    connect(chkFollowMouse, &QCheckBox::toggled, this, [this] { SettingChanged(); });
    connect(trkIntensity, &QSlider::valueChanged, this, [this] { IntensityChanged(); });
    // Toggling also calls SettingChanged so AdvancedMode is recorded right away.
    connect(btnAdvanced, &QPushButton::clicked, this, [this] {
        grpAdvanced->setVisible(!grpAdvanced->isVisible());
        SettingChanged();
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // At least 590 x 473, larger if the contents need it; the dialog stays resizable.
    resize(QSize(590, 473).expandedTo(sizeHint()));
}

TfrmRainEditor* TfrmRainEditor::ShowEditorModal(RRaindropParams* aParams, std::function<void()> OnClosed)
{
    Assert(aParams != nullptr, QStringLiteral("TfrmRainEditor.ShowEditor: aParams cannot be nil"));
    // Parented to the main form and deleted on close, so the returned pointer is valid only until
    // then. Params and OnClosed are set before GuiFromObject, which asserts Params.
    auto* form = new TfrmRainEditor(ApplicationMainForm());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->Params = aParams;
    form->FOnClosed = std::move(OnClosed);
    form->GuiFromObject();
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    form->raise();
    return form;
}

void TfrmRainEditor::GuiFromObject()
{
    Assert(Params != nullptr, QStringLiteral("TfrmRainEditor.GuiFromObject: Params not assigned"));
    // FInitializing keeps SettingChanged from writing back while the controls are half loaded.
    // Without it, the first setValue would overwrite the record's later fields with the controls'
    // current values. trkIntensity is not loaded and keeps its starting position of 1.
    FInitializing = true;
    grpAdvanced->setVisible(Params->AdvancedMode);
    trkDamping->setValue(Params->Damping);
    spnFPS->setValue(Params->TargetFPS);
    trkAmplitude->setValue(Params->WaveAplitude);
    trkTravelDist->setValue(Params->WaveTravelDist);
    trkDropInterval->setValue(Params->DropInterval);
    chkFollowMouse->setChecked(Params->MouseDrops);
    spnMouseInterval->setValue(Params->MouseDropInterv);
    FInitializing = false;
}

void TfrmRainEditor::ObjectFromGUI()
{
    Assert(Params != nullptr, QStringLiteral("TfrmRainEditor.ObjectFromGUI: Params not assigned"));
    // The controls' ranges are the record's: nothing out of range gets through.
    Params->Damping = RRaindropParams::ClampDamping(trkDamping->value());
    Params->TargetFPS = RRaindropParams::ClampFPS(spnFPS->value());
    Params->WaveAplitude = trkAmplitude->value();
    Params->WaveTravelDist = trkTravelDist->value();
    Params->DropInterval = trkDropInterval->value();
    // isHidden reflects the group's own shown state even before the dialog is on screen, where
    // isVisible would read false.
    Params->AdvancedMode = !grpAdvanced->isHidden();
    Params->MouseDrops = chkFollowMouse->isChecked();
    Params->MouseDropInterv = spnMouseInterval->value();
}

void TfrmRainEditor::SettingChanged()
{
    // Any change rewrites the whole record, not just the changed field.
    if (!FInitializing)
        ObjectFromGUI();
}

void TfrmRainEditor::IntensityChanged()
{
    // Ignored while loading or before the dialog is shown.
    if (FInitializing || !isVisible())
        return;
    const TPreset p = Preset(trkIntensity->value());
    // The four setValue calls would each trigger SettingChanged; FInitializing silences them, and
    // one ObjectFromGUI writes the result.
    FInitializing = true;
    trkAmplitude->setValue(p.WaveAplitude);
    trkTravelDist->setValue(p.WaveTravelDist);
    trkDropInterval->setValue(p.DropInterval);
    trkDamping->setValue(p.Damping);
    FInitializing = false;
    ObjectFromGUI();
}

void TfrmRainEditor::keyPressEvent(QKeyEvent* Event)
{
    // Enter, Return and Escape all go through close(), so each reaches closeEvent and OnClosed.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter || Event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TfrmRainEditor::closeEvent(QCloseEvent* Event)
{
    // FClosedSent makes OnClosed run once even if closeEvent comes more than once.
    if (!FClosedSent) {
        FClosedSent = true;
        if (FOnClosed)
            FOnClosed();
    }
    QDialog::closeEvent(Event);
}
