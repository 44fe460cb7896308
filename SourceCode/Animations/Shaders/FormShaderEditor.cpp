/*
 * Edits a shader effect's parameters, either as its own window or as a panel inside another
 * widget. Each parameter definition gets one row with a name, a value label, a slider scaled to
 * the definition's step and, where allowed, an "Automatic" box. A slider move goes through
 * WriteValue into the caller's value vector, clamped to the definition's range. Live rows are
 * written at once and then FOnLiveUpdate runs; the other rows are written only on OK or Apply.
 * BuildControls must run before SetSlidersFromValues, which reads the controls it creates, and
 * FSettingSliders keeps slider moves made by the code from writing values or clearing Automatic.
 */
#include "FormShaderEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The dialog's fixed width; together with the row and bottom heights it also gives the standalone
// dialog's height, e.g. three parameters: 3 * 56 + 40 = 208.
constexpr int kClientWidth = 380;
constexpr int kRowHeight = 56;
constexpr int kBottomHeight = 40;

// The one format shown as a percentage: the value is multiplied by 100 first, so 0.25 reads "25%".
const QString kPercentFormat = QStringLiteral("%.0f%%");

}  // namespace

/* ---- slider scale and labels */

int TfrmShaderEditor::SliderSteps(const RShaderParamDef& Def)
{
    // Slider positions from MinVal to MaxVal at Step, rounded: Min 0, Max 1, Step 0.05 gives 20;
    // with no positive step or an empty range, 100.
    if (Def.Step > 0 && Def.MaxVal > Def.MinVal)
        return int(std::nearbyint(double(Def.MaxVal - Def.MinVal) / double(Def.Step)));
    return 100;
}

float TfrmShaderEditor::SliderToValue(const RShaderParamDef& Def, int Position)
{
    const int steps = SliderSteps(Def);
    // A step wider than the range rounds to 0 steps (range 1, step 3: nearbyint(0.33) = 0), so the
    // only position means MinVal.
    if (steps < 1)
        return Def.MinVal;
    // Linear from position 0..steps onto MinVal..MaxVal: 20 steps over 0..1, position 5 gives
    // 0.25.
    return float(double(Position) / steps * double(Def.MaxVal - Def.MinVal) + double(Def.MinVal));
}

int TfrmShaderEditor::ValueToSlider(const RShaderParamDef& Def, float Value)
{
    // An empty or reversed range has only position 0.
    if (!(Def.MaxVal > Def.MinVal))
        return 0;
    // A value outside the range gives a position outside 0..steps, which QSlider::setValue clamps
    // to its range.
    const double pos = double(Value - Def.MinVal) / double(Def.MaxVal - Def.MinVal) * SliderSteps(Def);
    // A NaN value gives a non-finite position and falls back to 0.
    return std::isfinite(pos) ? int(std::nearbyint(pos)) : 0;
}

QString TfrmShaderEditor::FormatValue(const RShaderParamDef& Def, float Value)
{
    if (Def.FormatStr == kPercentFormat)
        return QString::asprintf("%.0f%%", double(Value) * 100.0);
    const QByteArray fmt = Def.FormatStr.toUtf8();
    // With no format, the plain shortest number.
    if (fmt.isEmpty())
        return QString::number(double(Value));
    // Integer parameters pass the rounded value as an int to the format.
    if (Def.Kind == spkInteger)
        return QString::asprintf(fmt.constData(), int(std::nearbyint(double(Value))));
    return QString::asprintf(fmt.constData(), double(Value));
}

/* ---- construction */

TfrmShaderEditor::TfrmShaderEditor(const std::vector<RShaderParamDef>& aParamDefs, std::vector<float>& aParamValues,
                                   bool aEmbedded, QWidget* aParent)
    : QDialog(aParent), FParamDefs(aParamDefs), FParamValues(&aParamValues), FEmbedded(aEmbedded)
{
    setObjectName(QStringLiteral("frmShaderEditor"));
}

TfrmShaderEditor* TfrmShaderEditor::ShowEditorModal(const std::vector<RShaderParamDef>& aParamDefs,
                                                    std::vector<float>& aParamValues, const QString& aCaption,
                                                    TProc aOnSave, TProc aOnRestart, TProc aOnReset,
                                                    TProc aOnLiveUpdate, TAutomatic aAutomatic)
{
    Assert(!aParamDefs.empty(), QStringLiteral("TfrmShaderEditor: No param defs provided"));
    Assert(aParamValues.size() == aParamDefs.size(), QStringLiteral("TfrmShaderEditor: ParamValues length mismatch"));
    // A parentless top-level window that deletes itself once closed, so the caller may not keep
    // the returned pointer past Closed.
    auto* form = new TfrmShaderEditor(aParamDefs, aParamValues, false, nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->FOnSave = std::move(aOnSave);
    form->FOnRestart = std::move(aOnRestart);
    form->FOnReset = std::move(aOnReset);
    form->FOnLiveUpdate = std::move(aOnLiveUpdate);
    // Automatic boxes appear only when the flags vector matches the definitions one to one;
    // otherwise FAutomatic stays empty and no row gets a box.
    if (aAutomatic.Flags && aAutomatic.Flags->size() == aParamDefs.size())
        form->FAutomatic = std::move(aAutomatic);
    SetShownTitle(form, aCaption);
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    form->BuildControls();
    // Besides placing the sliders, this writes the live rows back (clamped) and calls
    // FOnLiveUpdate as soon as the dialog opens.
    form->SetSlidersFromValues();
    form->setWindowModality(Qt::ApplicationModal);
    // Closed carries the result: Accepted from OK or Enter, Rejected from Cancel or Escape.
    connect(form, &QDialog::finished, form, [form](int Result) { emit form->Closed(Result); });
    form->show();
    if (QScreen* screen = form->screen())
        form->move(screen->availableGeometry().center() - QPoint(form->width() / 2, form->height() / 2));
    form->raise();
    form->activateWindow();
    return form;
}

TfrmShaderEditor* TfrmShaderEditor::ShowEditorModal(TVmAnimShaderBase* aAnimator)
{
    Assert(aAnimator != nullptr, QStringLiteral("TfrmShaderEditor: aAnimator cannot be nil"));
    // No save and no restart callback, so Apply stays hidden and OK only writes all values into
    // ParamValues; Reset calls ResetParams and live changes call SyncFromParams.
    return ShowEditorModal(
        aAnimator->GetParamDefs(), aAnimator->ParamValues, tr("Settings"), {}, {},
        [aAnimator] { aAnimator->ResetParams(); }, [aAnimator] { aAnimator->SyncFromParams(); });
}

TfrmShaderEditor* TfrmShaderEditor::CreateEmbedded(QWidget* aParent, TVmAnimShaderBase* aAnimator, TProc aOnChange)
{
    Assert(aParent != nullptr, QStringLiteral("TfrmShaderEditor.CreateEmbedded: aParent cannot be nil"));
    Assert(aAnimator != nullptr, QStringLiteral("TfrmShaderEditor.CreateEmbedded: aAnimator cannot be nil"));
    // Writes through a pointer to the animator's ParamValues, which must outlive the panel.
    auto* form = new TfrmShaderEditor(aAnimator->GetParamDefs(), aAnimator->ParamValues, true, aParent);
    form->FOnReset = [aAnimator] { aAnimator->ResetParams(); };
    form->FOnLiveUpdate = [aAnimator, change = std::move(aOnChange)] {
        aAnimator->SyncFromParams();
        if (change)
            change();
    };
    // With no OK button every row is made live, so each slider move reaches the animator at once.
    for (RShaderParamDef& d : form->FParamDefs)
        d.LiveUpdate = true;
    form->setWindowFlags(Qt::Widget);
    // A parent without a layout gets a margin-free one so the panel fills it.
    if (!aParent->layout()) {
        auto* fill = new QVBoxLayout(aParent);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    aParent->layout()->addWidget(form);
    form->BuildControls();
    form->SetSlidersFromValues();
    form->setVisible(true);
    return form;
}

void TfrmShaderEditor::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The rows in a borderless scroll box; positions inside a row are fixed.
    FScrollBox = new QScrollArea(this);
    FScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    FScrollBox->setFrameShape(QFrame::NoFrame);
    FScrollBox->setWidgetResizable(true);
    FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(FScrollBox);
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    for (size_t i = 0; i < FParamDefs.size(); ++i) {
        const RShaderParamDef& d = FParamDefs[i];
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("pnlParam%1").arg(i));
        row->setFixedHeight(kRowHeight);
        row->setMinimumWidth(kClientWidth - 10);
        // A row gets a box only where the Allowed list has a true entry at its index; the name
        // label then shrinks to 110 to leave room for the box at 118.
        const bool automatic = i < FAutomatic.Allowed.size() && FAutomatic.Allowed[i];
        auto* name = new QLabel(d.Name, row);
        name->setGeometry(8, 4, automatic ? 110 : 200, 16);
        auto* value = new QLabel(row);
        value->setObjectName(QStringLiteral("lblValue%1").arg(i));
        // Room for "Automatic (now 100%)".
        value->setGeometry(automatic ? 200 : 280, 4, automatic ? 170 : 90, 16);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QCheckBox* box = nullptr;
        if (automatic) {
            box = new QCheckBox(tr("Automatic"), row);
            box->setObjectName(QStringLiteral("chkAuto%1").arg(i));
            box->setGeometry(118, 2, 90, 20);
            // Filtered so that Enter and Escape still act while the box has the focus; the sliders
            // and buttons do the same.
            box->installEventFilter(this);
            connect(box, &QCheckBox::toggled, this, [this, i] { AutoToggled(int(i)); });
        }
        // Rows without a box get a null entry, so FAutoBoxes stays index-aligned with FTrackBars
        // and FLabelsVal.
        FAutoBoxes.push_back(box);
        auto* slider = new QSlider(Qt::Horizontal, row);
        slider->setObjectName(QStringLiteral("trkParam%1").arg(i));
        slider->setGeometry(8, 22, 362, 28);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setRange(0, SliderSteps(d));
        slider->setProperty("ParamIndex", int(i));
        slider->installEventFilter(this);
        connect(slider, &QSlider::valueChanged, this, [this, i] { SliderChanged(int(i)); });
        FTrackBars.push_back(slider);
        FLabelsVal.push_back(value);
        rowLayout->addWidget(row);
    }
    rowLayout->addStretch(1);
    FScrollBox->setWidget(rows);
    outer->addWidget(FScrollBox, 1);

    FPnlBottom = new QWidget(this);
    FPnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    FPnlBottom->setFixedHeight(kBottomHeight);
    auto button = [this](const QString& Name, const QString& Caption, int Left) {
        auto* b = new QPushButton(Caption, FPnlBottom);
        b->setObjectName(Name);
        b->setGeometry(Left, 6, 80, 28);
        // No button becomes the default one; Enter is handled by HandleKey instead.
        b->setAutoDefault(false);
        b->installEventFilter(this);
        return b;
    };
    if (!FEmbedded) {
        FBtnOk = button(QStringLiteral("btnOk"), tr("OK"), 8);
        connect(FBtnOk, &QPushButton::clicked, this, &TfrmShaderEditor::OkClick);
        FBtnApply = button(QStringLiteral("btnApply"), tr("Apply"), 96);
        // Apply is shown only when a restart callback was given.
        FBtnApply->setVisible(bool(FOnRestart));
        connect(FBtnApply, &QPushButton::clicked, this, &TfrmShaderEditor::ApplyClick);
    }
    // In the embedded panel Reset is the only button and moves to the left edge.
    FBtnReset = button(QStringLiteral("btnReset"), tr("Reset"), FEmbedded ? 8 : 184);
    connect(FBtnReset, &QPushButton::clicked, this, &TfrmShaderEditor::ResetClick);
    if (!FEmbedded) {
        FBtnCancel = button(QStringLiteral("btnCancel"), tr("Cancel"), 292);
        connect(FBtnCancel, &QPushButton::clicked, this, &TfrmShaderEditor::CancelClick);
    }
    outer->addWidget(FPnlBottom);

    if (!FEmbedded) {
        setFixedSize(kClientWidth, int(FParamDefs.size()) * kRowHeight + kBottomHeight);
        // Every row fits: a scroll bar would only cover the value labels.
        FScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // What the program draws now changes as it measures.
    if (FAutomatic.Now) {
        // Parented to the form, so it stops with it; it refreshes the "now" figures twice a
        // second.
        auto* refresh = new QTimer(this);
        connect(refresh, &QTimer::timeout, this, &TfrmShaderEditor::RefreshLabels);
        refresh->start(500);
    }
}

/* ---- values */

void TfrmShaderEditor::SetSlidersFromValues()
{
    // Suppresses SliderChanged's side effects while the stored values are being shown.
    FSettingSliders = true;
    for (size_t i = 0; i < FTrackBars.size(); ++i) {
        // Rows past the end of the value vector show their default.
        const float v = i < FParamValues->size() ? (*FParamValues)[i] : FParamDefs[i].Default;
        FTrackBars[i]->setValue(ValueToSlider(FParamDefs[i], v));
        if (QCheckBox* box = FAutoBoxes[i]) {
            // Blocked so that AutoToggled does not move the slider back to the default while the
            // stored state is restored.
            const QSignalBlocker quiet(box);
            box->setChecked((*FAutomatic.Flags)[i]);
        }
    }
    FSettingSliders = false;
    RefreshLabels();
    ApplyLiveValues();
}

bool TfrmShaderEditor::IsAutomatic(int Index) const
{
    const QCheckBox* box = FAutoBoxes[size_t(Index)];
    return box && box->isChecked();
}

QString TfrmShaderEditor::LabelText(int Index) const
{
    const RShaderParamDef& d = FParamDefs[size_t(Index)];
    if (IsAutomatic(Index)) {
        // When the program reports no current value, the label reads just "Automatic".
        const std::optional<float> now = FAutomatic.Now ? FAutomatic.Now(Index) : std::nullopt;
        return now ? tr("Automatic (now %1)").arg(FormatValue(d, *now)) : tr("Automatic");
    }
    return FormatValue(d, SliderToValue(d, FTrackBars[size_t(Index)]->value()));
}

void TfrmShaderEditor::RefreshLabels()
{
    for (size_t i = 0; i < FTrackBars.size(); ++i)
        FLabelsVal[i]->setText(LabelText(int(i)));
}

void TfrmShaderEditor::SliderChanged(int Index)
{
    const RShaderParamDef& d = FParamDefs[size_t(Index)];
    // A value the user picks is drawn as picked, the default too.
    if (!FSettingSliders && IsAutomatic(Index)) {
        const QSignalBlocker quiet(FAutoBoxes[size_t(Index)]);
        FAutoBoxes[size_t(Index)]->setChecked(false);
    }
    FLabelsVal[size_t(Index)]->setText(LabelText(Index));
    // Writes every live row, not only this one, then calls the live callback once.
    if (!FSettingSliders && d.LiveUpdate)
        ApplyLiveValues();
}

void TfrmShaderEditor::AutoToggled(int Index)
{
    const RShaderParamDef& d = FParamDefs[size_t(Index)];
    if (IsAutomatic(Index)) {
        // The slider rests on the default, which the program starts from.
        FSettingSliders = true;
        FTrackBars[size_t(Index)]->setValue(ValueToSlider(d, d.Default));
        FSettingSliders = false;
    }
    FLabelsVal[size_t(Index)]->setText(LabelText(Index));
    if (d.LiveUpdate)
        ApplyLiveValues();
}

void TfrmShaderEditor::WriteValue(int Index)
{
    const RShaderParamDef& d = FParamDefs[size_t(Index)];
    // A row with no slot in the value vector writes nothing.
    if (size_t(Index) >= FParamValues->size())
        return;
    const bool automatic = IsAutomatic(Index);
    // Only rows with a box carry a flag.
    if (FAutoBoxes[size_t(Index)])
        (*FAutomatic.Flags)[size_t(Index)] = automatic;
    // An automatic row stores its default; the result is kept within MinVal..MaxVal, or is MinVal
    // when the range is empty.
    const float v = automatic ? d.Default : SliderToValue(d, FTrackBars[size_t(Index)]->value());
    (*FParamValues)[size_t(Index)] = d.MaxVal > d.MinVal ? std::clamp(v, d.MinVal, d.MaxVal) : d.MinVal;
}

void TfrmShaderEditor::ApplyLiveValues()
{
    for (size_t i = 0; i < FParamDefs.size(); ++i)
        if (FParamDefs[i].LiveUpdate)
            WriteValue(int(i));
    if (FOnLiveUpdate)
        FOnLiveUpdate();
}

void TfrmShaderEditor::ApplyAllValues()
{
    for (size_t i = 0; i < FParamDefs.size(); ++i)
        WriteValue(int(i));
}

/* ---- buttons and keys */

void TfrmShaderEditor::OkClick()
{
    // Writes every row, live or not, then saves; only the standalone dialog closes.
    ApplyAllValues();
    if (FOnSave)
        FOnSave();
    if (!FEmbedded)
        done(QDialog::Accepted);
}

void TfrmShaderEditor::ApplyClick()
{
    // Writes every row and restarts, leaving the dialog open.
    ApplyAllValues();
    if (FOnRestart)
        FOnRestart();
}

void TfrmShaderEditor::ResetClick()
{
    // The callback resets the stored values; the sliders then reread them, which also reapplies
    // the live rows.
    if (FOnReset)
        FOnReset();
    SetSlidersFromValues();
}

void TfrmShaderEditor::CancelClick()
{
    if (!FEmbedded)
        done(QDialog::Rejected);
}

bool TfrmShaderEditor::HandleKey(QKeyEvent* Event)
{
    // In the embedded panel Enter and Escape keep their normal meaning for the host window.
    if (FEmbedded)
        return false;
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: OkClick(); return true;
    case Qt::Key_Escape: CancelClick(); return true;
    default: return false;
    }
}

bool TfrmShaderEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    // Key preview: Enter and Escape mean OK and Cancel whatever has the focus.
    if (Event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(Event)))
        return true;
    // Other events go on to their usual handling.
    return QDialog::eventFilter(Watched, Event);
}

void TfrmShaderEditor::keyPressEvent(QKeyEvent* Event)
{
    // Keys sent to the dialog itself get the same OK and Cancel mapping.
    if (!HandleKey(Event))
        QDialog::keyPressEvent(Event);
}
