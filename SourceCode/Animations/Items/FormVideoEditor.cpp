/*
 * Builds the video settings dialog: a vertical volume slider of 0..128 and an aspect ratio list
 * filled from kRatios, whose order RatioIndex and RatioOfIndex translate to and from the player's
 * ratio value. ShowEditorModal sets Plugin, copies its volume and ratio into the controls with
 * GuiFromObject and only then connects the slider, so filling sends nothing back. Moving the
 * slider or choosing a ratio acts on the plug-in at once; btnOkClick pushes both again, writes
 * them with SaveToIni and closes.
 */
#include "FormVideoEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "pluginAnimAvi.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

struct TRatioEntry {
    const char* Text;
    double Value;
};
// Order matters: index 0 (value 0) and index 1 (value -1, the negative sentinel) are matched by
// sign in RatioIndex, whose search of forced ratios starts at index 2.
const TRatioEntry kRatios[] = {
    {"Keeping original", 0}, {"Scaling to fit", -1}, {"16:9", 16.0 / 9}, {"1.85:1", 1.85}, {"2.35:1", 2.35},
    {"4:3", 4.0 / 3},
};

}  // namespace

TfrmVideoEditor::TfrmVideoEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmVideoEditor"));
    setWindowTitle(QStringLiteral("Video settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;
    SetAlphaBlend(true);
    SetAlphaBlendValue(240);

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* vol = new QVBoxLayout;
    vol->addWidget(new QLabel(QStringLiteral("Volume"), this));
    trkVolume = new QSlider(Qt::Vertical, this);
    trkVolume->setObjectName(QStringLiteral("trkVolume"));
    // Same 0..128 range as the clamp in TPlgAnimAvi::SetVolume.
    trkVolume->setRange(0, 128);
    trkVolume->setPageStep(10);
    trkVolume->setMinimumHeight(140);
    vol->addWidget(trkVolume, 1, Qt::AlignHCenter);
    row->addLayout(vol);
    auto* ratio = new QVBoxLayout;
    ratio->addWidget(new QLabel(QStringLiteral("Aspect Ratio"), this));
    cmbAspectRatio = new QComboBox(this);
    cmbAspectRatio->setObjectName(QStringLiteral("cmbAspectRatio"));
    for (const TRatioEntry& e : kRatios)
        cmbAspectRatio->addItem(QString::fromLatin1(e.Text));
    ratio->addWidget(cmbAspectRatio);
    ratio->addStretch(1);
    row->addLayout(ratio, 1);
    layout->addLayout(row);
    btnOK = MakeDialogButton(
        this, QStringLiteral("btnOK"), QStringLiteral("OK"),
        QStringLiteral("Save settings & close the window.\nHint: You can also close the window with <Enter>"));
    btnCancel =
        MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
                         QStringLiteral("Close the window without saving.\nHint: You can also close with Escape."));
    layout->addLayout(MakeButtonRow({}, {btnOK, btnCancel}));

    // activated fires only on a user choice, not on setCurrentIndex, so GuiFromObject filling the
    // list does not reach the player.
    connect(cmbAspectRatio, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (Plugin)
            Plugin->SetAspectRatio(RatioOfIndex(i));
    });
    WireOkCancel(this, btnOK, btnCancel, [this] { btnOkClick(); });
    setMinimumWidth(300);
}

TfrmVideoEditor::~TfrmVideoEditor()
{
    DoDestroy();
}

int TfrmVideoEditor::RatioIndex(double Ratio)
{
    if (Ratio == 0)
        return 0;
    if (Ratio < 0)
        return 1;
    // Forced ratios match within 0.01: 1.78 is 0.0022 from 16/9 and gives index 2, while 1.80 is
    // 0.05 from 1.85 and falls through to index 0.
    for (int i = 2; i < int(std::size(kRatios)); ++i)
        if (std::fabs(Ratio - kRatios[i].Value) <= 0.01)
            return i;
    return 0;
}

double TfrmVideoEditor::RatioOfIndex(int Index)
{
    // An index outside the list, e.g. -1 from an empty selection, maps to 0, keeping the original
    // ratio.
    return Index >= 0 && Index < int(std::size(kRatios)) ? kRatios[Index].Value : 0;
}

TfrmVideoEditor* TfrmVideoEditor::ShowEditorModal(TPlgAnimAvi* aPlugin)
{
    TAppData::RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("Player is nil"));
    return OpenSettingsDialog<TfrmVideoEditor>([aPlugin](TfrmVideoEditor& Form) {
        Form.Plugin = aPlugin;
        Form.GuiFromObject();
        // Connected after filling, so that filling changes nothing.
        connect(Form.trkVolume, &QSlider::valueChanged, &Form, [form = &Form](int v) {
            if (form->Plugin)
                form->Plugin->SetVolume(v);
        });
    });
}

void TfrmVideoEditor::GuiFromObject()
{
    // Without a plug-in the controls keep their defaults.
    if (!Plugin)
        return;
    trkVolume->setValue(Plugin->Volume());
    cmbAspectRatio->setCurrentIndex(RatioIndex(Plugin->AspectRatio()));
}

void TfrmVideoEditor::btnOkClick()
{
    if (Plugin) {
        // The volume is pushed even when unchanged; TPlgAnimAvi::SetVolume clamps it to 0..128.
        Plugin->SetVolume(trkVolume->value());
        // An unlisted ratio the player keeps stays as it is.
        if (RatioIndex(Plugin->AspectRatio()) != cmbAspectRatio->currentIndex())
            Plugin->SetAspectRatio(RatioOfIndex(cmbAspectRatio->currentIndex()));
        // Writes both values to the program INI's Monitors section, shared by all monitors.
        Plugin->SaveToIni();
    }
    // There is no failure path: the dialog closes whether or not a plug-in was present.
    close();
}
