/*
 * Builds the clock's settings dialog in code and moves values between its controls and the
 * plug-in's Parameters record. ShowEditorModal sets Plugin before GuiFromObject fills the
 * controls, and both the Apply and OK paths call ObjectFromGUI before restarting or saving, so the
 * plug-in only ever sees what the controls held at that click. The form and every child widget
 * send their key presses through eventFilter, so Enter and Escape act wherever the focus is. Each
 * method that touches Plugin asserts it first.
 */
#include "pluginClockEditor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "VmPluginHost.h"
#include "pluginClock.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmClockEditor::TfrmClockEditor(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmClockEditor"));
    setWindowTitle(tr("Clock on desktop"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowOpacity(245.0 / 255.0);
    // With caFree, closing deletes the form, so the pointer ShowEditorModal returns goes stale
    // after a close; the plug-in holds it in a QPointer, which then reads null.
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    grpFormat = new QGroupBox(tr("Format"), this);
    grpFormat->setObjectName(QStringLiteral("grpFormat"));
    auto* formats = new QVBoxLayout(grpFormat);
    radAMPM = new QRadioButton(tr("AM/PM"), grpFormat);
    radAMPM->setObjectName(QStringLiteral("radAMPM"));
    // AM/PM starts checked, and GuiFromObject overwrites it. Both radios have grpFormat as parent,
    // so Qt keeps them mutually exclusive.
    radAMPM->setChecked(true);
    rad24h = new QRadioButton(tr("24h"), grpFormat);
    rad24h->setObjectName(QStringLiteral("rad24h"));
    formats->addWidget(radAMPM);
    formats->addWidget(rad24h);
    layout->addWidget(grpFormat);

    chkIncreaseFont = new QCheckBox(tr("Increase font"), this);
    chkIncreaseFont->setObjectName(QStringLiteral("chkIncreaseFont"));
    chkIncreaseFont->setToolTip(tr("Increase font size with each passing second. The font size is reset to default "
                                   "when a new minute begins."));
    layout->addWidget(chkIncreaseFont);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    btnStart = new QPushButton(tr("Apply"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setToolTip(tr("Start now"));
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnStart);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // No button becomes the default, so Enter is never taken by whichever button has focus;
    // eventFilter handles Enter instead.
    for (QPushButton* b : {btnStart, btnOK, btnCancel})
        b->setAutoDefault(false);

    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        btnOKClick();
        close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    // The filter covers only the widgets that exist at this point, so a control added later would
    // not get the Enter and Escape handling.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // The size is fixed at 359 x 333, or larger in either direction if the layout's size hint
    // needs more.
    setFixedSize(QSize(359, 333).expandedTo(sizeHint()));
}

TfrmClockEditor::~TfrmClockEditor()
{
    DoDestroy();
}

TfrmClockEditor* TfrmClockEditor::ShowEditorModal(TPlgClock* aPlugin)
{
    RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("TfrmClockEditor.ShowEditor: aPlugin cannot be nil"));
    auto* form = new TfrmClockEditor(ApplicationMainForm());
    form->LoadFormState();
    form->Plugin = aPlugin;
    // Must follow the Plugin assignment, because GuiFromObject asserts it.
    form->GuiFromObject();
    TAppData::ShowModal(form);
    return form;
}

void TfrmClockEditor::GuiFromObject()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmClockEditor.GuiFromObject: Plugin not assigned"));
    radAMPM->setChecked(Plugin->Parameters.AMPM);
    // Both radios are set, because unchecking one exclusive radio does not check the other.
    rad24h->setChecked(!Plugin->Parameters.AMPM);
    chkIncreaseFont->setChecked(Plugin->Parameters.IncreaseFont);
}

void TfrmClockEditor::ObjectFromGUI()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmClockEditor.ObjectFromGUI: Plugin not assigned"));
    // AMPM comes from radAMPM alone; rad24h's state follows from the exclusivity.
    Plugin->Parameters.AMPM = radAMPM->isChecked();
    Plugin->Parameters.IncreaseFont = chkIncreaseFont->isChecked();
}

void TfrmClockEditor::btnStartClick()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmClockEditor.btnStartClick: Plugin not assigned"));
    ObjectFromGUI();
    // Start runs with the values just copied, and nothing is written to the INI section.
    Plugin->Start();
}

void TfrmClockEditor::btnOKClick()
{
    Assert(Plugin != nullptr, QStringLiteral("TfrmClockEditor.btnOKClick: Plugin not assigned"));
    ObjectFromGUI();
    Plugin->SaveParameters();
}

bool TfrmClockEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    // Acts only on key presses in widgets whose top-level window is this dialog.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnOKClick();
            // Returning true consumes the key, so the focused control does not also act on it.
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    // Every other event gets the base form's handling.
    return TQuillForm::eventFilter(Watched, Event);
}
