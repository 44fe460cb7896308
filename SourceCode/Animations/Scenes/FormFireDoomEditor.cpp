/*
 * Builds the fire settings dialog: six slider rows and Apply, Ok and Cancel buttons. It moves
 * values between the sliders and the plug-in's Parameters. GuiFromObject fills the sliders while
 * FInitializing is set, so their change signals do nothing. SliderMoved passes the live values to
 * a running fire. btnApplyClick copies every slider and restarts the fire, and btnOkClick copies
 * them, saves and closes.
 */
#include "FormFireDoomEditor.h"

#include "Platform/Errors.h"
#include "PluginFireDoom.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "VmPluginHost.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

TfrmFireDoomEditor::TfrmFireDoomEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmFireDoomEditor"));
    setWindowTitle(tr("Fire (DOOM) Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The form frees itself on close. The plug-in's QPointer then reads nullptr, so the next
    // ShowEditorModal opens a fresh dialog.
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    auto row = [this, layout](const char* Name, const QString& Caption, int Min, int Max, int Pos, int Ticks,
                              const QString& Hint, QSlider*& Slider, QLabel*& Value) {
        AddSliderRow(this, layout, Name, Caption, Min, Max, Pos, Ticks, Hint, Slider, Value);
    };
    // The slider bounds are what the conversions below rely on. For example, Render scale runs
    // from 10 to 100, standing for 0.10 to 1.00, and Color temperature from 0 to 100, standing for
    // 0.00 to 1.00.
    row("Speed", tr("Propagation speed"), 1, 5, 2, 0, tr("Heat propagation steps per frame (1 = slow, 5 = fast)"),
        trkSpeed, lblSpeed);
    row("Cooling", tr("Cooling"), 1, 10, 3, 0,
        tr("Max random cooling per pixel as heat rises (1 = tall flames, 10 = short flames)"), trkCooling, lblCooling);
    row("Spread", tr("Horizontal spread"), 0, 6, 3, 0,
        tr("Horizontal drift range of rising heat (0 = straight up, 6 = wide swirl)"), trkSpread, lblSpread);
    row("RenderScale", tr("Render scale"), 10, 100, 50, 10,
        tr("Resolution scale (10-100%). Lower = faster but pixelated. Needs Apply."), trkRenderScale, lblRenderScale);
    row("ColorTemp", tr("Color temperature"), 0, 100, 85, 10,
        tr("Fire palette color temperature (0.00 = blue/cool, 1.00 = red/warm)"), trkColorTemp, lblColorTemp);
    row("FPS", tr("Frame rate"), 15, 60, 30, 5,
        tr("Animation frame rate (15-60 FPS). Higher = smoother but uses more CPU."), trkFPS, lblFPS);
    layout->addStretch(1);

    btnApply = MakeDialogButton(this, QStringLiteral("btnApply"), tr("Apply"),
                                tr("Apply settings (full restart - needed for render scale changes)"));
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("Ok"),
                             tr("Save settings & close.\nHint: You can also close with <Enter>"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("Cancel"),
                                 tr("Close without saving.\nHint: You can also close with Escape."));
    layout->addLayout(MakeButtonRow({}, {btnApply, btnOk, btnCancel}));

    // Every slider except Render scale is wired as live. Render scale only updates its label and
    // reaches the fire through Apply or Ok.
    for (QSlider* s : {trkSpeed, trkCooling, trkSpread, trkColorTemp, trkFPS})
        connect(s, &QSlider::valueChanged, this, [this] { SliderMoved(true); });
    connect(trkRenderScale, &QSlider::valueChanged, this, [this] { SliderMoved(false); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    WireOkCancel(this, btnOk, btnCancel, [this] { btnOkClick(); });
    // The dialog is at least 354x470 and larger when the layout needs it.
    setFixedSize(QSize(354, 470).expandedTo(sizeHint()));
}

TfrmFireDoomEditor::~TfrmFireDoomEditor()
{
    DoDestroy();
}

TfrmFireDoomEditor* TfrmFireDoomEditor::ShowEditorModal(TPlgFireDoom* aPlugin)
{
    RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("TfrmFireDoomEditor.ShowEditorModal: aPlugin cannot be nil"));
    // The plug-in is set on the form before GuiFromObject runs, since GuiFromObject asserts it.
    return OpenSettingsDialog<TfrmFireDoomEditor>([aPlugin](TfrmFireDoomEditor& Form) {
        Form.Plugin = aPlugin;
        Form.GuiFromObject();
    });
}

void TfrmFireDoomEditor::GuiFromObject()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmFireDoomEditor.GuiFromObject: Plugin not assigned"));
    const RFireDoomParams& p = Plugin->Parameters;
    // setValue emits valueChanged, and this flag makes SliderMoved return at once, so loading
    // never writes back into Parameters.
    FInitializing = true;
    trkSpeed->setValue(p.Speed);
    trkCooling->setValue(p.Cooling);
    trkSpread->setValue(p.Spread);
    // A value outside a slider's range is clamped by QSlider. For example, a render scale of 0.5
    // shows as 50, while 0.05 shows as 10.
    trkRenderScale->setValue(int(std::lround(double(p.RenderScale) * 100)));
    trkColorTemp->setValue(int(std::lround(double(p.ColorTemp) * 100)));
    trkFPS->setValue(p.TargetFPS);
    FInitializing = false;
    // The labels are set once after all sliders, since SliderMoved skipped them.
    UpdateLabels();
}

void TfrmFireDoomEditor::ObjectFromGUI()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmFireDoomEditor.ObjectFromGUI: Plugin not assigned"));
    RFireDoomParams& p = Plugin->Parameters;
    p.Speed = trkSpeed->value();
    p.Cooling = trkCooling->value();
    p.Spread = trkSpread->value();
    p.RenderScale = float(trkRenderScale->value()) / 100.0f;
    p.ColorTemp = float(trkColorTemp->value()) / 100.0f;
    p.TargetFPS = trkFPS->value();
}

void TfrmFireDoomEditor::UpdateLabels()
{
    lblSpeed->setText(QString::number(trkSpeed->value()));
    lblCooling->setText(QString::number(trkCooling->value()));
    lblSpread->setText(QString::number(trkSpread->value()));
    lblRenderScale->setText(QString::number(trkRenderScale->value()) + QLatin1Char('%'));
    // A slider at 85 reads "0.85".
    lblColorTemp->setText(QString::asprintf("%.2f", trkColorTemp->value() / 100.0));
    lblFPS->setText(QString::number(trkFPS->value()) + QStringLiteral(" fps"));
}

void TfrmFireDoomEditor::SliderMoved(bool Live)
{
    if (FInitializing)
        return;
    UpdateLabels();
    // When the fire is not running, only the labels change, and the slider values wait for Apply
    // or Ok.
    if (!Live || !Plugin || Plugin->Status() != asRunning)
        return;
    // RenderScale is left out here, so a live change never alters the render resolution.
    RFireDoomParams& p = Plugin->Parameters;
    p.Speed = trkSpeed->value();
    p.Cooling = trkCooling->value();
    p.Spread = trkSpread->value();
    p.ColorTemp = float(trkColorTemp->value()) / 100.0f;
    p.TargetFPS = trkFPS->value();
    Plugin->ApplyLiveSettings();
}

void TfrmFireDoomEditor::btnApplyClick()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmFireDoomEditor.btnApplyClick: Plugin not assigned"));
    ObjectFromGUI();
    // Start stops the fire first, so this also restarts it at a new render scale. Nothing is
    // written to the INI.
    Plugin->Start();
}

void TfrmFireDoomEditor::btnOkClick()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmFireDoomEditor.btnOkClick: Plugin not assigned"));
    ObjectFromGUI();
    // The values are saved before the dialog closes, because closing frees the form.
    Plugin->SaveParameters();
    close();
}

void TfrmFireDoomEditor::btnCancelClick()
{
    // Values already passed live stay in Parameters. Only the save is skipped.
    close();
}
