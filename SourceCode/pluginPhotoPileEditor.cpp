/*
 * Builds the Photo Pile settings dialog and moves values between its controls and the plug-in's
 * RPhotoPileParams. ShowEditorModal creates the form, binds it to a plug-in and its monitor, fills
 * the controls through GuiFromObject and shows it. OK and Enter write the controls back through
 * ObjectFromGUI and save the parameters. Build new pile also saves the parameters and then renders
 * a pile at once.
 */
#include "pluginPhotoPileEditor.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "VmMonitor.h"
#include "VmWallpaperList.h"
#include "Vcl/Spin.h"
#include "pluginPhotoPile.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The value is set last, after the range, so it is placed within the new range rather than the one
// before.
TSpinEdit* MakeSpin(QWidget* Parent, const QString& Name, int Min, int Max, int Value, int Step = 1)
{
    auto* s = new TSpinEdit(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    s->SetMinValue(Min);
    s->SetMaxValue(Max);
    s->SetIncrement(Step);
    s->SetValue(Value);
    return s;
}

// Auto-default is off so that no button claims Enter; Enter is handled by eventFilter instead.
QPushButton* MakeButton(QWidget* Parent, const QString& Name, const QString& Caption)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

TfrmPhotoPile::TfrmPhotoPile(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmPhotoPile"));
    setWindowTitle(QStringLiteral("Photo Pile"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;
    SetAlphaBlend(true);
    SetAlphaBlendValue(245);

    auto* outer = new QVBoxLayout(this);
    // All setting controls live in Container, apart from the button row; FormDestroy puts it back
    // under the dialog if it was moved elsewhere.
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
    // The sample is shown only when the default background loads, scaled to fit 128×72 with its
    // aspect ratio kept.
    if (const QPixmap sample(DefaultPhotoPileBackground()); !sample.isNull())
        imgSample->setPixmap(sample.scaled(128, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(imgSample);
    layout->addLayout(top);

    grpBackground = new TBrixGroupBox(QStringLiteral("Background image"), Container);
    grpBackground->setObjectName(QStringLiteral("grpBackground"));
    auto* bkg = new QVBoxLayout(grpBackground);
    radUnderCursor = new QRadioButton(QStringLiteral("Use image under cursor (local playlist)"), grpBackground);
    radUnderCursor->setObjectName(QStringLiteral("radUnderCursor"));
    // Under-cursor stays the default choice until GuiFromObject applies the plug-in's saved type.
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
    // The path edit is shown only while Load image from disk is checked; GuiFromObject and
    // SourceChanged keep this in step.
    edtBkgFile->setVisible(false);
    bkg->addWidget(radUnderCursor);
    bkg->addWidget(radFromDisk);
    bkg->addWidget(radNone);
    bkg->addWidget(edtBkgFile);
    layout->addWidget(grpBackground);

    auto* form = new QFormLayout;
    // Spacing may go down to -100 so photos overlap; ObjectFromGUI refuses any size plus spacing
    // below 1.
    spnPhotoSize = MakeSpin(Container, QStringLiteral("spnPhotoSize"), 32, 800, 300, 5);
    spnSpacing = MakeSpin(Container, QStringLiteral("spnSpacing"), -100, 300, 6);
    spnSpacingRnd = MakeSpin(Container, QStringLiteral("spnSpacingRnd"), 0, 100, 30);
    spnFrameSize = MakeSpin(Container, QStringLiteral("spnFrameSize"), 0, 120, 3);
    spnRotation = MakeSpin(Container, QStringLiteral("spnRotation"), 0, 90, 15);
    spnRotation->setToolTip(
        QStringLiteral("The higher the number the more the images will be rotated. Use 0 for no rotation"));
    form->addRow(QStringLiteral("Photo size"), spnPhotoSize);
    form->addRow(QStringLiteral("Photo spacing"), spnSpacing);
    form->addRow(QStringLiteral("Randomize spacing"), spnSpacingRnd);
    form->addRow(QStringLiteral("Frame size"), spnFrameSize);
    form->addRow(QStringLiteral("Rotation"), spnRotation);
    btnColor = MakeButton(Container, QStringLiteral("btnColor"), QStringLiteral("Frame color..."));
    form->addRow(QString(), btnColor);
    auto* fuzzy = new QHBoxLayout;
    chkFuzzy = new QCheckBox(QStringLiteral("Fuzzy background"), Container);
    chkFuzzy->setObjectName(QStringLiteral("chkFuzzy"));
    chkFuzzy->setChecked(true);
    // The fuzziness value is kept only while the check box is on; off is stored as -1.
    spnFuzzy = MakeSpin(Container, QStringLiteral("spnFuzzy"), 0, 30, 1);
    fuzzy->addWidget(chkFuzzy);
    fuzzy->addWidget(spnFuzzy);
    fuzzy->addStretch(1);
    form->addRow(fuzzy);
    layout->addLayout(form);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    // The bottom buttons belong to the dialog, not to Container; Reset and the help button are
    // created hidden.
    btnBuild = MakeButton(this, QStringLiteral("btnBuild"), QStringLiteral("Build new pile"));
    btnReset = MakeButton(this, QStringLiteral("btnReset"), QStringLiteral("Reset"));
    btnReset->setVisible(false);
    btnHelp = MakeButton(this, QStringLiteral("btnHelp"), QStringLiteral("?"));
    btnHelp->setVisible(false);
    btnOK = MakeButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnCancel = MakeButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    buttons->addWidget(btnBuild);
    buttons->addWidget(btnReset);
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);

    for (QRadioButton* r : {radUnderCursor, radFromDisk, radNone})
        connect(r, &QRadioButton::clicked, this, [this] { SourceChanged(); });
    connect(btnColor, &QPushButton::clicked, this, [this] { btnColorClick(); });
    connect(btnBuild, &QPushButton::clicked, this, [this] { btnBuildClick(); });
    // OK closes only when ObjectFromGUI accepted the values.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOkClick())
            close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });

    // The window sees key presses before its controls (Enter saves, Escape closes).
    installEventFilter(this);
    // Only children that exist at this point get the filter, so controls created after this line
    // get none.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    setMinimumSize(500, 455);
    // The starting size is at least 500×494, although the window may be shrunk down to 500×455.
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

TfrmPhotoPile* TfrmPhotoPile::ShowEditorModal(TPlgPhotoPile* aPlugin, TOnApply OnApplyEvent)
{
    // Refuses to open while the application is still initializing, and asserts that the plug-in
    // has a monitor state with a playlist.
    TAppData::RaiseIfStillInitializing();
    Assert(aPlugin && aPlugin->MonitorState() && aPlugin->MonitorState()->Playlist(),
           QStringLiteral("Playlist cannot be NIL!"));
    auto* form = new TfrmPhotoPile(ApplicationMainForm());
    form->LoadFormState();
    form->OnApply = std::move(OnApplyEvent);
    // Monitor and Plugin are set before GuiFromObject, which reads Plugin->Parameters and does
    // nothing while Plugin is null.
    form->Monitor = aPlugin->Monitor();
    form->Plugin = aPlugin;
    form->edtBkgFile->SetFileFilter(
        QStringLiteral("Images|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*JPC;*.JP2;*.BMP;*.PNG;*.GIF"));
    form->GuiFromObject();
    TAppData::ShowModal(form);
    return form;
}

// Also true when the plug-in, its monitor state or its playlist is missing.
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
    // A type outside the three cases leaves the radio choice as it was, which is under cursor by
    // default.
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
    // A negative Fuzzyness unchecks the box; the value is still passed to spnFuzzy, whose range
    // starts at 0.
    chkFuzzy->setChecked(p.Fuzzyness >= 0);
    spnFuzzy->SetValue(p.Fuzzyness);
}

bool TfrmPhotoPile::ObjectFromGUI()
{
    if (!Plugin)
        return false;
    // Example: size 32 with spacing -40 sums to -8 and is refused, leaving the parameters
    // untouched.
    if (spnPhotoSize->Value() + spnSpacing->Value() < 1) {
        MessageWarning(QStringLiteral("The photo size plus the photo spacing must be at least 1 pixel. Please "
                                      "make the photos larger or the spacing less negative."));
        return false;
    }
    RPhotoPileParams& p = Plugin->Parameters;
    // The path is stored even when another background type is chosen, so it returns if the user
    // switches back.
    p.ExternalBkgFile = edtBkgFile->Path();
    // If none of the three is checked, BackgroundType keeps its previous value.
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
    // Plugin is set here, because ObjectFromGUI returns false without it.
    Plugin->SaveParameters();
    return true;
}

void TfrmPhotoPile::btnColorClick()
{
    QColor c = ToQColor(FrameColor);
    // FrameColor changes only when the colour dialog is accepted, and it reaches the plug-in only
    // on OK or Build.
    if (Dialogs().ColorDialog(c))
        FrameColor = FromQColor(c);
}

void TfrmPhotoPile::SourceChanged()
{
    edtBkgFile->setVisible(radFromDisk->isChecked());
    // Warns on every source click while the playlist is empty, whichever option was chosen.
    if (PlaylistEmpty())
        MessageWarning(QStringLiteral("The playlist is empty!"));
}

void TfrmPhotoPile::btnBuildClick()
{
    if (!ObjectFromGUI())
        return;
    // ObjectFromGUI has already written the parameters even if this check or the file check fails;
    // they are saved only when all checks pass.
    if (PlaylistEmpty()) {
        MessageWarning(QStringLiteral(
            "Cannot build Photo Pile. The playlist is empty! Please drag and drop some file into the playlist."));
        return;
    }
    if (radFromDisk->isChecked() && !QFileInfo(edtBkgFile->Path()).isFile()) {
        MessageWarning(QStringLiteral("Cannot build Photo Pile. The user-defined background file cannot be found! "
                                      "Please choose a different background file."));
        return;
    }
    Plugin->SaveParameters();
    // The parameters are saved first; then ApplyWallpaper is called with no wallpaper to rebuild
    // the pile.
    Plugin->ApplyWallpaper(nullptr, false, false);
}

bool TfrmPhotoPile::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key presses aimed at this dialog or its own controls are handled; those of other
    // windows pass through.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter saves but does not close, unlike the OK button, and the key is consumed even
            // when validation fails.
            btnOkClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    // Every other event goes to the base form's filter.
    return TQuillForm::eventFilter(Watched, Event);
}
