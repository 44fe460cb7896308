/*
 * Builds and runs the dialog that edits an ROverlayText record. ShowEditor creates the form
 * through OpenSettingsDialog, hands Target the record, the INI object and the callback, then calls
 * GuiFromObject to load the controls. The shadow box drives chkShadowTextClick, which forces the
 * centre position and disables the position group while shadows are on. OK runs btnOkClick, which
 * fills the record through ObjectFromGUI and saves it with StoreTarget before the form closes.
 */
#include "FormTextOverlay.h"

#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "VmPluginHost.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmTextOverlay::TfrmTextOverlay(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmTextOverlay"));
    setWindowTitle(tr("Text over wallpaper"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    chkShowName = new QCheckBox(tr("Show file name over wallpaper"), this);
    chkShowName->setObjectName(QStringLiteral("chkShowName"));
    layout->addWidget(chkShowName);

    grpPosition = new QGroupBox(tr("Text position"), this);
    grpPosition->setObjectName(QStringLiteral("grpPosition"));
    grpPosition->setToolTip(tr("Position of the File Name"));
    auto* posRow = new QHBoxLayout(grpPosition);
    radLeft = new QRadioButton(tr("Left"), grpPosition);
    radLeft->setObjectName(QStringLiteral("radLeft"));
    radCenter = new QRadioButton(tr("Center"), grpPosition);
    radCenter->setObjectName(QStringLiteral("radCenter"));
    // Centre is the default until GuiFromObject loads OverlayPos.
    radCenter->setChecked(true);
    radRight = new QRadioButton(tr("Right"), grpPosition);
    radRight->setObjectName(QStringLiteral("radRight"));
    posRow->addWidget(radLeft);
    posRow->addWidget(radCenter);
    posRow->addWidget(radRight);
    layout->addWidget(grpPosition);

    chkExif = new QCheckBox(tr("Show date when photo was taken (EXIF)"), this);
    chkExif->setObjectName(QStringLiteral("chkExif"));
    layout->addWidget(chkExif);

    chkShadowText = new QCheckBox(tr("Drop shadow under text"), this);
    chkShadowText->setObjectName(QStringLiteral("chkShadowText"));
    chkShadowText->setToolTip(tr("Shadow \r\nIf checked, drop a shadow under the text to make it more visible. \r\n"
                                 "If not checked, draw the text in a half opaque box to make the text more visible."));
    layout->addWidget(chkShadowText);

    auto* textLabel = new QLabel(tr("Show text over wallpaper"), this);
    textLabel->setObjectName(QStringLiteral("lblCustomText"));
    edtCustomText = new QLineEdit(this);
    edtCustomText->setObjectName(QStringLiteral("edtCustomText"));
    textLabel->setBuddy(edtCustomText);
    layout->addSpacing(6);
    layout->addWidget(textLabel);
    layout->addWidget(edtCustomText);
    layout->addStretch(1);

    lblNote = new QLabel(tr("Note: This applies only to the currently selected monitor. \r\n"
                            "If you have more than one monitor, you need to activate this option for each one."),
                         this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    layout->addWidget(lblNote);

    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("Ok"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("Cancel"));
    layout->addLayout(MakeButtonRow({}, {btnOk, btnCancel}));

    // toggled also fires for setChecked. GuiFromObject still calls the handler itself, because
    // toggled stays silent when the loaded value equals the current one.
    connect(chkShadowText, &QCheckBox::toggled, this, [this] { chkShadowTextClick(); });

    // The window sees key presses before its controls (Enter = OK, Escape).
    WireOkCancel(this, btnOk, btnCancel, [this] {
        btnOkClick();
        close();
    });
    // Starts at 334x379 but never smaller than the layout needs, then fixes the size.
    resize(QSize(334, 379).expandedTo(sizeHint()));
    setFixedSize(size());
}

TfrmTextOverlay::~TfrmTextOverlay()
{
    DoDestroy();
}

TfrmTextOverlay* TfrmTextOverlay::ShowEditor(ROverlayText& aParams, TIniFileEx& aIni, std::function<void()> OnApplied)
{
    RaiseIfStillInitializing();
    return OpenSettingsDialog<TfrmTextOverlay>([&](TfrmTextOverlay& Form) {
        // Target must come before GuiFromObject, which asserts that Params is set.
        Form.Target(aParams, aIni, std::move(OnApplied));
        Form.GuiFromObject();
    });
}

void TfrmTextOverlay::GuiFromObject()
{
    Assert(Params != nullptr, QStringLiteral("GuiFromObject: Params is NIL"));
    chkShowName->setChecked(Params->ShowWallName);
    edtCustomText->setText(Params->CustomText);
    chkExif->setChecked(Params->ShowExifDate);
    chkShadowText->setChecked(Params->UseShadowText);
    chkShadowTextClick();  // as the box's click handler does
    // The radios are set after the shadow handler. With shadow on, a stored opLeft still ends with
    // Left checked, inside a disabled group.
    radLeft->setChecked(Params->OverlayPos == opLeft);
    radCenter->setChecked(Params->OverlayPos == opCenter);
    radRight->setChecked(Params->OverlayPos == opRight);
}

void TfrmTextOverlay::chkShadowTextClick()
{
    // Checking the box forces Centre. Unchecking it keeps the current choice and re-enables the
    // group.
    if (chkShadowText->isChecked()) radCenter->setChecked(true);
    EnableDisable(grpPosition, !chkShadowText->isChecked());
}

void TfrmTextOverlay::ObjectFromGUI()
{
    Assert(Params != nullptr, QStringLiteral("ObjectFromGUI: Params is NIL"));
    Params->CustomText = edtCustomText->text();
    Params->ShowExifDate = chkExif->isChecked();
    Params->UseShadowText = chkShadowText->isChecked();
    Params->ShowWallName = chkShowName->isChecked();
    // If no radio is checked, the throw leaves OverlayPos unchanged, but the four fields above are
    // already written.
    if (radLeft->isChecked())
        Params->OverlayPos = opLeft;
    else if (radCenter->isChecked())
        Params->OverlayPos = opCenter;
    else if (radRight->isChecked())
        Params->OverlayPos = opRight;
    else
        throw Exception(QStringLiteral("No overlay position selected!"));
}

void TfrmTextOverlay::btnOkClick()
{
    Assert(FIni != nullptr, QStringLiteral("btnOkClick: MonFrame is NIL"));
    // ObjectFromGUI must finish before StoreTarget. If it throws, nothing is saved and the close()
    // in the OK lambda is never reached.
    ObjectFromGUI();
    StoreTarget();
}
