/*
 * Builds the settings dialog of the photo-pile plug-in and moves values between its controls and
 * the plug-in's Parameters. ShowEditorModal sets the plug-in, then GuiFromObject fills the
 * controls from Parameters. ObjectFromGUI checks the controls and writes them back, and it is the
 * first step of both OK and "Build new pile". OK then stores the values in the monitor's section.
 * Build also checks the playlist and the background file, stores the values and asks the plug-in
 * for a new pile. The frame colour lives in the form's FrameColor until one of those two paths
 * copies it over.
 */
#include "pluginPhotoPileEditor.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "VmMonitor.h"
#include "VmWallpaperList.h"
#include "Vcl/Spin.h"
#include "pluginPhotoPile.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The controls sit on the Container panel inside the outer layout, and the button row sits below
// it. The checked states set here (under cursor, fuzzy on) are only starting values, because
// GuiFromObject overwrites them when the dialog opens through ShowEditorModal.
TfrmPhotoPile::TfrmPhotoPile(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmPhotoPile"));
    setWindowTitle(QStringLiteral("Photo Pile"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // caFree makes the dialog free itself when closed, so callers must not keep the pointer that
    // ShowEditorModal returns past that point.
    DefaultCloseAction = caFree;
    SetAlphaBlend(true);
    SetAlphaBlendValue(245);

    auto* outer = new QVBoxLayout(this);
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    outer->addWidget(Container);
    auto* layout = new QVBoxLayout(Container);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    lblDescription = new QLabel(QStringLiteral("Compose a collage from random images and use it as wallpaper."), Container);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    top->addWidget(lblDescription, 1);
    imgSample = new QLabel(Container);
    imgSample->setObjectName(QStringLiteral("imgSample"));
    // The preview shows the default background scaled into 128x72 while keeping its aspect ratio;
    // if that picture cannot be loaded, the label stays empty.
    if (const QPixmap sample(DefaultPhotoPileBackground()); !sample.isNull())
        imgSample->setPixmap(sample.scaled(128, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(imgSample);
    layout->addLayout(top);

    grpBackground = new TBrixGroupBox(QStringLiteral("Background image"), Container);
    grpBackground->setObjectName(QStringLiteral("grpBackground"));
    auto* bkg = new QVBoxLayout(grpBackground);
    radUnderCursor = new QRadioButton(QStringLiteral("Use image under cursor (local playlist)"), grpBackground);
    radUnderCursor->setObjectName(QStringLiteral("radUnderCursor"));
    radUnderCursor->setChecked(true);
    radFromDisk = new QRadioButton(QStringLiteral("Load image from disk"), grpBackground);
    radFromDisk->setObjectName(QStringLiteral("radFromDisk"));
    radNone = new QRadioButton(QStringLiteral("None"), grpBackground);
    radNone->setObjectName(QStringLiteral("radNone"));
    edtBkgFile = new TquillPathEdit(grpBackground);
    edtBkgFile->setObjectName(QStringLiteral("edtBkgFile"));
    edtBkgFile->setTitle(QStringLiteral("File"));
    edtBkgFile->SetInputType(itFile);
    edtBkgFile->SetShowCreateBtn(false);
    edtBkgFile->setToolTip(QStringLiteral("An image large enough to cover the entire screen is recommended."));
    // The path box is visible only while "Load image from disk" is checked; GuiFromObject and
    // SourceChanged keep it in step with that button.
    edtBkgFile->setVisible(false);
    bkg->addWidget(radUnderCursor);
    bkg->addWidget(radFromDisk);
    bkg->addWidget(radNone);
    bkg->addWidget(edtBkgFile);
    layout->addWidget(grpBackground);

    auto* form = new QFormLayout;
    // The spacing spin goes negative so that photos can overlap. Size plus spacing can therefore
    // drop below one pixel, which ObjectFromGUI refuses.
    spnPhotoSize = MakeDialogSpin(Container, QStringLiteral("spnPhotoSize"), 32, 800, 300, 5);
    spnSpacing = MakeDialogSpin(Container, QStringLiteral("spnSpacing"), -100, 300, 6);
    spnSpacingRnd = MakeDialogSpin(Container, QStringLiteral("spnSpacingRnd"), 0, 100, 30);
    spnFrameSize = MakeDialogSpin(Container, QStringLiteral("spnFrameSize"), 0, 120, 3);
    spnRotation = MakeDialogSpin(Container, QStringLiteral("spnRotation"), 0, 90, 15);
    spnRotation->setToolTip(
        QStringLiteral("The higher the number the more the images will be rotated. Use 0 for no rotation"));
    form->addRow(QStringLiteral("Photo size"), spnPhotoSize);
    form->addRow(QStringLiteral("Photo spacing"), spnSpacing);
    form->addRow(QStringLiteral("Randomize spacing"), spnSpacingRnd);
    form->addRow(QStringLiteral("Frame size"), spnFrameSize);
    form->addRow(QStringLiteral("Rotation"), spnRotation);
    btnColor = MakeDialogButton(Container, QStringLiteral("btnColor"), QStringLiteral("Frame color..."));
    form->addRow(QString(), btnColor);
    auto* fuzzy = new QHBoxLayout;
    chkFuzzy = new QCheckBox(QStringLiteral("Fuzzy background"), Container);
    chkFuzzy->setObjectName(QStringLiteral("chkFuzzy"));
    chkFuzzy->setChecked(true);
    // The blur spin keeps its value while the check box is off, and ObjectFromGUI then stores -1
    // instead of that value.
    spnFuzzy = MakeDialogSpin(Container, QStringLiteral("spnFuzzy"), 0, 30, 1);
    fuzzy->addWidget(chkFuzzy);
    fuzzy->addWidget(spnFuzzy);
    fuzzy->addStretch(1);
    form->addRow(fuzzy);
    layout->addLayout(form);
    layout->addStretch(1);

    btnBuild = MakeDialogButton(this, QStringLiteral("btnBuild"), QStringLiteral("Build new pile"));
    btnReset = MakeDialogButton(this, QStringLiteral("btnReset"), QStringLiteral("Reset"));
    // Reset and "?" are created for the button row but kept hidden, and no handler is connected to
    // either.
    btnReset->setVisible(false);
    btnHelp = MakeDialogButton(this, QStringLiteral("btnHelp"), QStringLiteral("?"));
    btnHelp->setVisible(false);
    btnOK = MakeDialogButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    outer->addLayout(MakeButtonRow({btnBuild, btnReset, btnHelp}, {btnOK, btnCancel}));

    // clicked is emitted only by user action, not by setChecked, so GuiFromObject's loading does
    // not raise the empty-playlist warning.
    for (QRadioButton* r : {radUnderCursor, radFromDisk, radNone})
        connect(r, &QRadioButton::clicked, this, [this] { SourceChanged(); });
    connect(btnColor, &QPushButton::clicked, this, [this] { btnColorClick(); });
    connect(btnBuild, &QPushButton::clicked, this, [this] { btnBuildClick(); });
    // Enter saves and keeps the dialog open.
    WireOkCancel(
        this, btnOK, btnCancel,
        [this] {
            // A refused setting leaves the dialog open so the user can correct it; only a
            // successful save closes it.
            if (btnOkClick())
                close();
        },
        [this] { btnOkClick(); });
    // The minimum size is below the starting height, so the user can shrink the dialog a little
    // after it opens.
    setMinimumSize(500, 455);
    resize(sizeHint().expandedTo(QSize(500, 494)));
}

TfrmPhotoPile::~TfrmPhotoPile()
{
    DoDestroy();
}

void TfrmPhotoPile::FormDestroy()
{
    // The controls' panel goes back into the dialog before it is freed.
    if (Container && Container->parentWidget() != this)
        Container->setParent(this);
}

// The assertion runs before the setup lambda dereferences aPlugin. OnApply is only stored here.
// The file filter is set before GuiFromObject fills the path.
TfrmPhotoPile* TfrmPhotoPile::ShowEditorModal(TPlgPhotoPile* aPlugin, TOnApply OnApplyEvent)
{
    TAppData::RaiseIfStillInitializing();
    Assert(aPlugin && aPlugin->MonitorState() && aPlugin->MonitorState()->Playlist(),
           QStringLiteral("Playlist cannot be NIL!"));
    return OpenSettingsDialog<TfrmPhotoPile>([&](TfrmPhotoPile& Form) {
        Form.OnApply = std::move(OnApplyEvent);
        Form.Monitor = aPlugin->Monitor();
        Form.Plugin = aPlugin;
        Form.edtBkgFile->SetFileFilter(
            QStringLiteral("Images|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*JPC;*.JP2;*.BMP;*.PNG;*.GIF"));
        Form.GuiFromObject();
    });
}

// A plug-in that has gone away (the QPointer is null) or a monitor without state counts as an
// empty playlist.
bool TfrmPhotoPile::PlaylistEmpty() const
{
    TWallpaperList* list = Plugin && Plugin->MonitorState() ? Plugin->MonitorState()->Playlist() : nullptr;
    return !list || list->IsEmpty();
}

void TfrmPhotoPile::GuiFromObject()
{
    if (!Plugin)
        return;
    const RPhotoPileParams& p = Plugin->Parameters;
    edtBkgFile->SetPath(p.ExternalBkgFile);
    // There is no default branch, so a value outside the three cases leaves whichever radio button
    // was already checked.
    switch (p.BackgroundType) {
    case btNone: radNone->setChecked(true); break;
    case btUnderCursor: radUnderCursor->setChecked(true); break;
    case btExternal: radFromDisk->setChecked(true); break;
    }
    edtBkgFile->setVisible(radFromDisk->isChecked());
    spnPhotoSize->SetValue(p.PhotoWidth);
    spnSpacing->SetValue(p.PhotoSpacing);
    spnSpacingRnd->SetValue(p.SpacingRand);
    spnFrameSize->SetValue(p.FrameSize);
    spnRotation->SetValue(p.RotationRnd);
    FrameColor = p.FrameColor;
    // A Fuzzyness of -1 stands for "off": the check box shows whether the value is 0 or more.
    chkFuzzy->setChecked(p.Fuzzyness >= 0);
    spnFuzzy->SetValue(p.Fuzzyness);
}

bool TfrmPhotoPile::ObjectFromGUI()
{
    if (!Plugin)
        return false;
    // The check runs before anything is written, so a refusal leaves Parameters untouched. For
    // example, size 32 with spacing -40 gives -8, which is refused.
    if (spnPhotoSize->Value() + spnSpacing->Value() < 1) {
        MessageWarning(QStringLiteral("The photo size plus the photo spacing must be at least 1 pixel. Please "
                                      "make the photos larger or the spacing less negative."));
        return false;
    }
    RPhotoPileParams& p = Plugin->Parameters;
    // The path is stored whatever button is chosen, so a chosen file survives a switch to another
    // background and back.
    p.ExternalBkgFile = edtBkgFile->Path();
    // If no button were checked, BackgroundType would keep its previous value.
    if (radFromDisk->isChecked())
        p.BackgroundType = btExternal;
    else if (radNone->isChecked())
        p.BackgroundType = btNone;
    else if (radUnderCursor->isChecked())
        p.BackgroundType = btUnderCursor;
    p.PhotoWidth = spnPhotoSize->Value();
    p.PhotoSpacing = spnSpacing->Value();
    p.SpacingRand = spnSpacingRnd->Value();
    p.FrameSize = spnFrameSize->Value();
    p.RotationRnd = spnRotation->Value();
    p.FrameColor = FrameColor;
    p.Fuzzyness = chkFuzzy->isChecked() ? spnFuzzy->Value() : -1;
    return true;
}

bool TfrmPhotoPile::btnOkClick()
{
    if (!ObjectFromGUI())
        return false;
    // Plugin is not null here because ObjectFromGUI returns false without it.
    Plugin->SaveParameters();
    return true;
}

void TfrmPhotoPile::btnColorClick()
{
    // The colour dialog starts from the form's colour. A cancel keeps the old one, and a new
    // colour reaches Parameters only through OK or Build.
    QColor c = ToQColor(FrameColor);
    if (Dialogs().ColorDialog(c))
        FrameColor = FromQColor(c);
}

void TfrmPhotoPile::SourceChanged()
{
    // Hiding the path box does not clear the path, so it can be shown again with the same file.
    edtBkgFile->setVisible(radFromDisk->isChecked());
    if (PlaylistEmpty())
        MessageWarning(QStringLiteral("The playlist is empty!"));
}

void TfrmPhotoPile::btnBuildClick()
{
    // Parameters already hold the new values when a later check refuses the build; only storing
    // them and building are skipped.
    if (!ObjectFromGUI())
        return;
    if (PlaylistEmpty()) {
        MessageWarning(QStringLiteral(
            "Cannot build Photo Pile. The playlist is empty! Please drag and drop some file into the playlist."));
        return;
    }
    // The file is checked only for the from-disk background; the other two sources need no file.
    if (radFromDisk->isChecked() && !QFileInfo(edtBkgFile->Path()).isFile()) {
        MessageWarning(QStringLiteral("Cannot build Photo Pile. The user-defined background file cannot be found! "
                                      "Please choose a different background file."));
        return;
    }
    Plugin->SaveParameters();
    // The plug-in ignores these arguments and builds a pile from its playlist cursor.
    Plugin->ApplyWallpaper(nullptr, false, false);
}
