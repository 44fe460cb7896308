/*
 * Builds and runs the particle overlay editor. ShowEditor binds the form to a TVmParticleOverlay
 * and two callbacks, and GuiFromObject loads the overlay's settings into a combo box and seven
 * sliders. Percent sliders map to settings as value / 100, so 150 means a factor of 1.5. While the
 * overlay is active, every slider but the count goes through LiveChange straight into its
 * settings; Apply and Ok run ObjectFromGUI to copy every control. An event filter maps Enter and
 * Escape, and the Closed signal reports FOk to the caller once.
 */
#include "FormParticleEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "VmParticleOverlay.h"
#include "VmPluginHost.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Tick is also the page step, so a click in the trough moves one tick mark. setValue comes after
// setRange, so Value is clamped to Min..Max.
QSlider* MakeBar(QWidget* Parent, const char* Name, int Min, int Max, int Tick, int Value, const QString& Hint)
{
    auto* bar = new QSlider(Qt::Horizontal, Parent);
    bar->setObjectName(QString::fromLatin1(Name));
    bar->setRange(Min, Max);
    bar->setTickInterval(Tick);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setPageStep(Tick);
    bar->setValue(Value);
    bar->setToolTip(Hint);
    return bar;
}

QLabel* MakeValueLabel(QWidget* Parent, const char* Name)
{
    auto* label = new QLabel(Parent);
    label->setObjectName(QString::fromLatin1(Name));
    // The minimum width leaves room for value texts such as "Right 200%".
    label->setMinimumWidth(80);
    return label;
}

int Percent(float V)
{
    return int(std::lround(double(V) * 100.0));
}

}  // namespace

TfrmParticleEditor::TfrmParticleEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmParticleEditor"));
    setWindowTitle(tr("Particle Effects"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // addCaption puts a label across both columns and advances row. addBar then puts the slider
    // and its value label on the next row, so each setting takes two grid rows.
    auto addCaption = [&](const QString& Caption, QWidget* Buddy) {
        auto* label = new QLabel(Caption, this);
        label->setBuddy(Buddy);
        grid->addWidget(label, row++, 0, 1, 2);
    };
    auto addBar = [&](const QString& Caption, QSlider* Bar, QLabel* Value) {
        addCaption(Caption, Bar);
        grid->addWidget(Bar, row, 0);
        grid->addWidget(Value, row++, 1);
    };

    cmbEffectType = new QComboBox(this);
    cmbEffectType->setObjectName(QStringLiteral("cmbEffectType"));
    // The item index is cast to TParticleOverlayKind on store and used as the index on load, so
    // this order must follow the enum from pokNone to pokLeaf.
    cmbEffectType->addItems({tr("None"), tr("Snow"), tr("Rain"), tr("Falling leaves")});
    cmbEffectType->setToolTip(tr("Choose the particle effect to display over the wallpaper"));
    addCaption(tr("Effect type"), cmbEffectType);
    grid->addWidget(cmbEffectType, row++, 0, 1, 2);

    // The count and the speed take only the ranges a load keeps.
    trkParticles = MakeBar(this, "trkParticles", RParticleSettings::MinParticles, RParticleSettings::MaxParticlesLimit,
                           100, 500, tr("Maximum number of particles (50-2000)"));
    lblParticles = MakeValueLabel(this, "lblParticles");
    addBar(tr("Max particles"), trkParticles, lblParticles);
    trkSpeed = MakeBar(this, "trkSpeed", 10, 300, 20, 100, tr("Animation speed (10%-300%)"));
    lblSpeed = MakeValueLabel(this, "lblSpeed");
    addBar(tr("Speed"), trkSpeed, lblSpeed);
    trkSize = MakeBar(this, "trkSize", 30, 300, 20, 100, tr("Particle size (30%-300%)"));
    lblSize = MakeValueLabel(this, "lblSize");
    addBar(tr("Size"), trkSize, lblSize);
    trkTurbulence = MakeBar(this, "trkTurbulence", 0, 300, 20, 100, tr("Horizontal movement turbulence (0%-300%)"));
    lblTurbulence = MakeValueLabel(this, "lblTurbulence");
    addBar(tr("Turbulence"), trkTurbulence, lblTurbulence);
    // Wind is centred on 0. Negative values blow left and positive values blow right, as WindText
    // shows.
    trkWind = MakeBar(this, "trkWind", -200, 200, 20, 0, tr("Wind direction: negative = left, positive = right"));
    lblWind = MakeValueLabel(this, "lblWind");
    addBar(tr("Wind"), trkWind, lblWind);
    trkOpacity = MakeBar(this, "trkOpacity", 5, 100, 5, 80, tr("Particle opacity (5%-100%)"));
    lblOpacity = MakeValueLabel(this, "lblOpacity");
    addBar(tr("Opacity"), trkOpacity, lblOpacity);
    trkFPS = MakeBar(this, "trkFPS", RParticleSettings::MinFPS, RParticleSettings::MaxFPS, 5, 30,
                     tr("Animation frame rate (15-60 FPS). Higher = smoother but uses more CPU."));
    lblFPS = MakeValueLabel(this, "lblFPS");
    addBar(tr("Frame rate"), trkFPS, lblFPS);
    grid->setColumnStretch(0, 1);
    // The dialog's height is shared among the rows.
    for (int r = 0; r < row; ++r) grid->setRowStretch(r, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    btnApply = new QPushButton(tr("Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setToolTip(tr("Preview the current settings without closing the editor"));
    btnOk = new QPushButton(tr("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // With autoDefault off, no button becomes the default and takes Enter; eventFilter handles
    // Enter instead.
    for (QPushButton* b : {btnApply, btnOk, btnCancel}) b->setAutoDefault(false);
    buttons->addWidget(btnApply);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(trkParticles, &QSlider::valueChanged, this, [this] { trkParticlesChange(); });
    connect(trkSpeed, &QSlider::valueChanged, this, [this] { trkSpeedChange(); });
    connect(trkSize, &QSlider::valueChanged, this, [this] { trkSizeChange(); });
    connect(trkOpacity, &QSlider::valueChanged, this, [this] { trkOpacityChange(); });
    connect(trkTurbulence, &QSlider::valueChanged, this, [this] { trkTurbulenceChange(); });
    connect(trkWind, &QSlider::valueChanged, this, [this] { trkWindChange(); });
    connect(trkFPS, &QSlider::valueChanged, this, [this] { trkFPSChange(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    // FOk is set before close(), so the Closed handler passes true to FOnClosed.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        btnOkClick();
        FOk = true;
        close();
    });
    // Cancel copies nothing. Values LiveChange has already written into the overlay's settings
    // stay there.
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    // Ok, Cancel and Escape all end in close(). Only Ok sets FOk, so the other two report false.
    connect(this, &TQuillForm::Closed, this, [this] {
        if (FOnClosed) {
            // Once, even if a second close comes through before the form goes.
            auto closed = std::move(FOnClosed);
            // A moved-from std::function is in an unspecified state, so it is cleared explicitly
            // before the call.
            FOnClosed = nullptr;
            closed(FOk);
        }
    });

    // Filters go on the window and every child that exists now, so Enter and Escape are caught
    // whichever control has focus.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    resize(QSize(354, 596).expandedTo(sizeHint()));
    setFixedSize(size());
}

TfrmParticleEditor::~TfrmParticleEditor()
{
    DoDestroy();
}

TfrmParticleEditor* TfrmParticleEditor::ShowEditor(TVmParticleOverlay* aOverlay, std::function<void()> aOnApply,
                                                   std::function<void(bool Ok)> aOnClosed)
{
    RaiseIfStillInitializing();
    Assert(aOverlay != nullptr, QStringLiteral("TfrmParticleEditor.ShowEditor: aOverlay cannot be nil"));
    // ShowModal returns without waiting. The returned pointer stays valid only until the dialog
    // closes and frees itself.
    auto* form = new TfrmParticleEditor(ApplicationMainForm());
    form->LoadFormState();
    form->Overlay = aOverlay;
    form->FOnApply = std::move(aOnApply);
    form->FOnClosed = std::move(aOnClosed);
    // Overlay must be set before this call, because GuiFromObject asserts it.
    form->GuiFromObject();
    TAppData::ShowModal(form);
    return form;
}

void TfrmParticleEditor::GuiFromObject()
{
    Assert(Overlay != nullptr, QStringLiteral("TfrmParticleEditor.GuiFromObject: Overlay not assigned"));
    // s is a copy, so nothing written through Settings() while the sliders are set can change what
    // is read here.
    const RParticleSettings s = Overlay->Settings();
    // The bars' own change handlers must not write half-loaded values back.
    FLoading = true;
    cmbEffectType->setCurrentIndex(int(s.Kind));
    trkParticles->setValue(s.MaxParticles);
    trkSpeed->setValue(Percent(s.SpeedMult));
    trkSize->setValue(Percent(s.SizeMult));
    trkOpacity->setValue(Percent(s.Opacity));
    trkTurbulence->setValue(Percent(s.Turbulence));
    trkWind->setValue(Percent(s.Wind));
    trkFPS->setValue(s.TargetFPS);
    FLoading = false;
    // setValue emits nothing when a slider already holds the value, which would leave its label
    // empty, so each handler is called by hand. With FLoading now false, an active overlay also
    // gets one LiveChange per call.
    trkParticlesChange();
    trkSpeedChange();
    trkSizeChange();
    trkOpacityChange();
    trkTurbulenceChange();
    trkWindChange();
    trkFPSChange();
}

void TfrmParticleEditor::ObjectFromGUI()
{
    RParticleSettings& s = Overlay->Settings();
    const int kind = cmbEffectType->currentIndex();
    // An index outside pokNone..pokLeaf, such as -1 when nothing is selected, is stored as
    // pokNone.
    s.Kind = kind >= pokNone && kind <= pokLeaf ? TParticleOverlayKind(kind) : pokNone;
    s.MaxParticles = trkParticles->value();
    // Percent back to a factor: 150 becomes 1.5, and wind -40 becomes -0.4.
    s.SpeedMult = trkSpeed->value() / 100.0f;
    s.SizeMult = trkSize->value() / 100.0f;
    s.Opacity = trkOpacity->value() / 100.0f;
    s.Turbulence = trkTurbulence->value() / 100.0f;
    s.Wind = trkWind->value() / 100.0f;
    s.TargetFPS = trkFPS->value();
}

void TfrmParticleEditor::btnOkClick()
{
    Assert(Overlay != nullptr, QStringLiteral("TfrmParticleEditor: Overlay not assigned"));
    // Ok only writes the settings. Unlike Apply, it neither stops the overlay nor calls FOnApply.
    ObjectFromGUI();
}

void TfrmParticleEditor::btnApplyClick()
{
    Assert(Overlay != nullptr, QStringLiteral("TfrmParticleEditor.btnApplyClick: Overlay not assigned"));
    // The overlay is stopped before kind and count change. It stays stopped unless FOnApply starts
    // it again.
    Overlay->Stop();
    ObjectFromGUI();
    if (FOnApply) FOnApply();
}

void TfrmParticleEditor::LiveChange()
{
    // Nothing is written while loading or while the overlay is inactive; those values wait for
    // Apply or Ok. Kind and MaxParticles are never written here.
    if (FLoading || !Overlay || !Overlay->Active()) return;
    RParticleSettings& s = Overlay->Settings();
    s.SpeedMult = trkSpeed->value() / 100.0f;
    s.SizeMult = trkSize->value() / 100.0f;
    s.Opacity = trkOpacity->value() / 100.0f;
    s.Turbulence = trkTurbulence->value() / 100.0f;
    s.Wind = trkWind->value() / 100.0f;
    s.TargetFPS = trkFPS->value();
    // Applied only after all six fields are written, so the overlay sees one consistent set.
    Overlay->ApplyLiveSettings();
}

void TfrmParticleEditor::trkParticlesChange()
{
    // No LiveChange here: the count takes effect only through Apply or Ok.
    lblParticles->setText(QString::number(trkParticles->value()));
}

void TfrmParticleEditor::trkSpeedChange()
{
    lblSpeed->setText(QString::number(trkSpeed->value()) + QLatin1Char('%'));
    LiveChange();
}

void TfrmParticleEditor::trkSizeChange()
{
    lblSize->setText(QString::number(trkSize->value()) + QLatin1Char('%'));
    LiveChange();
}

void TfrmParticleEditor::trkOpacityChange()
{
    lblOpacity->setText(QString::number(trkOpacity->value()) + QLatin1Char('%'));
    LiveChange();
}

void TfrmParticleEditor::trkTurbulenceChange()
{
    lblTurbulence->setText(QString::number(trkTurbulence->value()) + QLatin1Char('%'));
    LiveChange();
}

QString TfrmParticleEditor::WindText(int Position)
{
    // Example: -60 gives "Left 60%", 0 gives "None" and 40 gives "Right 40%".
    if (Position < 0) return tr("Left ") + QString::number(-Position) + QLatin1Char('%');
    if (Position == 0) return tr("None");
    return tr("Right ") + QString::number(Position) + QLatin1Char('%');
}

void TfrmParticleEditor::trkWindChange()
{
    lblWind->setText(WindText(trkWind->value()));
    LiveChange();
}

void TfrmParticleEditor::trkFPSChange()
{
    lblFPS->setText(QString::number(trkFPS->value()) + tr(" fps"));
    LiveChange();
}

bool TfrmParticleEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key presses on widgets inside this window are handled; everything else goes to the base
    // filter.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Copies without closing.
            btnOkClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return TQuillForm::eventFilter(Watched, Event);
}
