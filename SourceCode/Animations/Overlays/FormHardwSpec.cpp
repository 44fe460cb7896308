/*
 * Builds and runs the dialog that edits a THardwareSpecs record. ShowEditor creates the form
 * through OpenSettingsDialog, binds it to the record and the INI object with Target, and fills the
 * controls with GuiFromObject. The radio buttons and the Show box call ShowHardwareInfo, which
 * enables the external-tool group only while radExternal is checked. Font edits go to FFont and
 * reach the record only when ObjectFromGUI copies it back. OK runs btnOkClick, which copies the
 * stored controls into the record and calls StoreTarget, and then the form closes.
 */
#include "FormHardwSpec.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "VmPluginHost.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmHardwSpec::TfrmHardwSpec(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmHardwSpec"));
    setWindowTitle(tr("Hardware info over wallpaper"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // caFree: the form deletes itself on close, so the pointer ShowEditor returns goes away with
    // the dialog.
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    chkShow = new QCheckBox(tr("Show hardware specs over wallpaper"), this);
    chkShow->setObjectName(QStringLiteral("chkShow"));
    layout->addWidget(chkShow);

    radInternal = new QRadioButton(tr("Use internal function"), this);
    radInternal->setObjectName(QStringLiteral("radInternal"));
    radInternal->setToolTip(tr("Faster, less configurable"));
    // Internal stays the default only until GuiFromObject sets both radios from Params->Internal.
    radInternal->setChecked(true);
    radExternal = new QRadioButton(tr("Use external tool (for example BGInfo)"), this);
    radExternal->setObjectName(QStringLiteral("radExternal"));
    radExternal->setToolTip(tr("BGInfo is an external program that writes system information onto the desktop "
                               "picture; it offers more lines and layouts than the internal function."));
    layout->addWidget(radInternal);
    layout->addWidget(radExternal);

    grpBGInfo = new QGroupBox(tr("BGInfo"), this);
    grpBGInfo->setObjectName(QStringLiteral("grpBGInfo"));
    auto* bgCol = new QVBoxLayout(grpBGInfo);
    edtBGInfoFile = new TquillPathEdit(grpBGInfo);
    edtBGInfoFile->setObjectName(QStringLiteral("edtBGInfoFile"));
    edtBGInfoFile->setTitle(tr("File"));
    edtBGInfoFile->SetInputType(itFile);
    edtBGInfoFile->SetFileFilter(QStringLiteral("*.exe"));
    edtBGInfoFile->SetShowCreateBtn(false);
    bgCol->addWidget(edtBGInfoFile);
    auto* paramsLabel = new QLabel(tr("BGInfo parameters"), grpBGInfo);
    edtBGInfoParams = new QLineEdit(grpBGInfo);
    edtBGInfoParams->setObjectName(QStringLiteral("edtBGInfoParams"));
    edtBGInfoParams->setPlaceholderText(QStringLiteral("\"config.bgi\" /timer=0 /silent"));
    paramsLabel->setBuddy(edtBGInfoParams);
    bgCol->addWidget(paramsLabel);
    bgCol->addWidget(edtBGInfoParams);
    // Starts disabled to match the default radInternal choice; ShowHardwareInfo keeps it in step
    // from then on.
    grpBGInfo->setEnabled(false);
    layout->addWidget(grpBGInfo);

    grpFont = new QGroupBox(tr("Font settings"), this);
    grpFont->setObjectName(QStringLiteral("grpFont"));
    auto* fontRow = new QHBoxLayout(grpFont);
    fontRow->addWidget(new QLabel(tr("Distance"), grpFont));
    spnDistance = new QSpinBox(grpFont);
    spnDistance->setObjectName(QStringLiteral("spnDistance"));
    // QSpinBox clamps to 20..5000. A stored Distance of 10 therefore shows as 20, and OK writes 20
    // back.
    spnDistance->setRange(20, 5000);
    spnDistance->setValue(200);
    spnDistance->setToolTip(tr("Distance (in pixels) relative to the right edge of the screen"));
    fontRow->addWidget(spnDistance);
    fontRow->addWidget(new QLabel(tr("pixels"), grpFont));
    fontRow->addSpacing(16);
    btnFont = new QPushButton(tr("Font..."), grpFont);
    btnFont->setObjectName(QStringLiteral("btnFont"));
    fontRow->addWidget(btnFont);
    chkDropShadow = new QCheckBox(tr("Drop shadow"), grpFont);
    chkDropShadow->setObjectName(QStringLiteral("chkDropShadow"));
    chkDropShadow->setChecked(true);
    fontRow->addWidget(chkDropShadow);
    fontRow->addStretch(1);
    layout->addWidget(grpFont);
    layout->addStretch(1);

    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("OK"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("Cancel"));
    layout->addLayout(MakeButtonRow({}, {btnOk, btnCancel}));

    // The radios use toggled, which also fires when GuiFromObject sets them. GuiFromObject still
    // calls ShowHardwareInfo itself for the case where nothing changes.
    connect(chkShow, &QCheckBox::clicked, this, [this] { ShowHardwareInfo(); });
    connect(radInternal, &QRadioButton::toggled, this, [this] { ShowHardwareInfo(); });
    connect(radExternal, &QRadioButton::toggled, this, [this] { ShowHardwareInfo(); });
    connect(btnFont, &QPushButton::clicked, this, [this] { btnFontClick(); });

    // The settings are stored before close(), so the form and its Params are still alive while the
    // copy runs.
    WireOkCancel(this, btnOk, btnCancel, [this] {
        btnOkClick();
        close();
    });
    // Starts at 640x383 but never smaller than the layout needs, then fixes that size so the
    // window cannot be resized.
    resize(QSize(640, 383).expandedTo(sizeHint()));
    setFixedSize(size());
}

TfrmHardwSpec::~TfrmHardwSpec()
{
    DoDestroy();
}

TfrmHardwSpec* TfrmHardwSpec::ShowEditor(THardwareSpecs& aParams, TIniFileEx& aIni, std::function<void()> OnApplied)
{
    RaiseIfStillInitializing();
    return OpenSettingsDialog<TfrmHardwSpec>([&](TfrmHardwSpec& Form) {
        // Target must come before GuiFromObject, which asserts that Params is set.
        Form.Target(aParams, aIni, std::move(OnApplied));
        Form.GuiFromObject();
    });
}

void TfrmHardwSpec::GuiFromObject()
{
    Assert(Params != nullptr, QStringLiteral("TfrmHardwSpec.GuiFromObject: Params not assigned"));
    chkShow->setChecked(Params->Show);
    // Both radios are set so that the exclusive pair matches Internal whichever one was checked
    // before.
    radInternal->setChecked(Params->Internal);
    radExternal->setChecked(!Params->Internal);
    spnDistance->setValue(Params->Distance);
    chkDropShadow->setChecked(Params->DropShadow);
    // From here the dialog edits FFont; Params->Font changes only through ObjectFromGUI on OK.
    FFont = Params->Font;
    ShowHardwareInfo();
}

void TfrmHardwSpec::ShowHardwareInfo()
{
    grpBGInfo->setEnabled(radExternal->isChecked());
}

void TfrmHardwSpec::ObjectFromGUI()
{
    Assert(Params != nullptr, QStringLiteral("TfrmHardwSpec.ObjectFromGUI: Params not assigned"));
    Params->Show = chkShow->isChecked();
    // Only radInternal is read. The two radios share a parent and are auto-exclusive, so unchecked
    // means external.
    Params->Internal = radInternal->isChecked();
    Params->Distance = spnDistance->value();
    Params->DropShadow = chkDropShadow->isChecked();
    Params->Font = FFont;
}

void TfrmHardwSpec::btnOkClick()
{
    // StoreTarget needs the INI object given to Target. The record is filled first so the saved
    // section holds the dialog's values.
    Assert(FIni != nullptr, QStringLiteral("TfrmHardwSpec.btnOkClick: Monitor not assigned"));
    ObjectFromGUI();
    StoreTarget();
}

void TfrmHardwSpec::btnFontClick()
{
    // The picker changes name, size and style; the colour stays.
    QFont font = FFont.ToQFont();
    // Example: FFont in red Tahoma 9, picked as Arial 12 bold, becomes red Arial 12 bold.
    const auto take = [this](const QFont& f) {
        const TColor colour = FFont.Color;
        FFont.Assign(f);
        FFont.Color = colour;
    };
    // FontDialogApply also receives take. When it returns true, the font held in font is applied
    // here once more; on false, FFont stays as take last left it.
    if (Dialogs().FontDialogApply(font, take)) take(font);
}
