/*
 * A fixed-size dialog that edits one monitor's RCalendarSettings. ShowEditor opens it through
 * OpenSettingsDialog, points it at the record and INI with Target, copies the record into the
 * controls and refreshes every value label. Ok copies the controls back into the record, calls
 * StoreTarget and closes. The scroll bars take their ranges from RCalendarSettings, so the dialog
 * cannot produce values that Load would clamp, and a hidden alpha bar carries Alpha through.
 */
#include "FormCalendarEdt.h"

#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "VmPluginHost.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Every bar is horizontal and at least 260 pixels wide; the object name set from Name is what Qt's
// findChild and style sheets match.
QScrollBar* MakeBar(QWidget* Parent, const char* Name, int Min, int Max, int Value)
{
    auto* bar = new QScrollBar(Qt::Horizontal, Parent);
    bar->setObjectName(QString::fromLatin1(Name));
    bar->setRange(Min, Max);
    bar->setValue(Value);
    bar->setMinimumWidth(260);
    return bar;
}

// The label starts empty; the change handlers fill it.
QLabel* MakeLabel(QWidget* Parent, const char* Name)
{
    auto* label = new QLabel(Parent);
    label->setObjectName(QString::fromLatin1(Name));
    label->setMinimumWidth(90);
    return label;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption, bool Checked)
{
    auto* box = new QCheckBox(Caption, Parent);
    box->setObjectName(QString::fromLatin1(Name));
    box->setChecked(Checked);
    return box;
}

}  // namespace

TfrmCalendarEdt::TfrmCalendarEdt(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmCalendarEdt"));
    setWindowTitle(tr("Calendar"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);
    // Starts unchecked; GuiFromObject sets the real state.
    chkShow = MakeCheck(this, "chkShow", tr("Show on this monitor"), false);
    layout->addWidget(chkShow);

    auto* grid = new QGridLayout;
    // The start value 3 matches the record's default position. No label is updated here, since the
    // handlers are connected only further down.
    scrCalendarPosX = MakeBar(this, "scrCalendarPosX", RCalendarSettings::MinX, RCalendarSettings::MaxX, 3);
    lblPosX = MakeLabel(this, "lblPosX");
    grid->addWidget(new QLabel(tr("Horizontal position"), this), 0, 0);
    grid->addWidget(scrCalendarPosX, 0, 1);
    grid->addWidget(lblPosX, 0, 2);
    scrCalendarPosY = MakeBar(this, "scrCalendarPosY", RCalendarSettings::MinY, RCalendarSettings::MaxY, 3);
    lblPosY = MakeLabel(this, "lblPosY");
    grid->addWidget(new QLabel(tr("Vertical position"), this), 1, 0);
    grid->addWidget(scrCalendarPosY, 1, 1);
    grid->addWidget(lblPosY, 1, 2);
    scrSize = MakeBar(this, "scrSize", RCalendarSettings::MinWidth, RCalendarSettings::MaxWidth, 350);
    scrSize->setToolTip(tr("Width of the calendar in pixels"));
    lblSize = MakeLabel(this, "lblSize");
    // The size label sits in the first column, where the position rows have their captions.
    grid->addWidget(lblSize, 2, 0);
    grid->addWidget(scrSize, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // Carries the transparency through the dialog unchanged.
    scrCalendAlpha = MakeBar(this, "scrCalendAlpha", 0, 95, 50);
    // Never shown, so its value is only what GuiFromObject put in and ObjectFromGUI reads back.
    scrCalendAlpha->setVisible(false);

    grpDate = new QGroupBox(tr("Date settings"), this);
    grpDate->setObjectName(QStringLiteral("grpDate"));
    auto* dateCol = new QVBoxLayout(grpDate);
    chkDateInHeader = MakeCheck(grpDate, "chkDateInHeader", tr("Show date in header"), true);
    chkLongDate = MakeCheck(grpDate, "chkLongDate", tr("Use long date format"), true);
    chkWkStartMonday = MakeCheck(grpDate, "chkWkStartMonday", tr("Week starts Monday"), true);
    chkShowWeeks = MakeCheck(grpDate, "chkShowWeeks", tr("Show weeks"), false);
    chkSolidBkg = MakeCheck(grpDate, "chkSolidBkg", tr("Solid background"), false);
    for (QCheckBox* box : {chkDateInHeader, chkLongDate, chkWkStartMonday, chkShowWeeks, chkSolidBkg})
        dateCol->addWidget(box);
    layout->addWidget(grpDate);
    layout->addStretch(1);

    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("Ok"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("Cancel"));
    layout->addLayout(MakeButtonRow({}, {btnOk, btnCancel}));

    // These are connected after the bars got their start values, so those earlier setValue calls
    // did not update the labels.
    connect(scrCalendarPosX, &QScrollBar::valueChanged, this, [this] { scrCalendarPosXChange(); });
    connect(scrCalendarPosY, &QScrollBar::valueChanged, this, [this] { scrCalendarPosYChange(); });
    connect(scrSize, &QScrollBar::valueChanged, this, [this] { scrSizeChange(); });
    connect(scrCalendAlpha, &QScrollBar::valueChanged, this, [this] { scrCalendAlphaChange(); });
    // On Ok the record is stored before the dialog closes.
    WireOkCancel(this, btnOk, btnCancel, [this] {
        btnOkClick();
        close();
    });
    // The dialog is at least 533x361, grows to the layout's size hint if that is larger, and is
    // then fixed so it cannot be resized.
    resize(QSize(533, 361).expandedTo(sizeHint()));
    setFixedSize(size());
}

TfrmCalendarEdt::~TfrmCalendarEdt()
{
    DoDestroy();
}

TfrmCalendarEdt* TfrmCalendarEdt::ShowEditor(RCalendarSettings& aParams, TIniFileEx& aIni,
                                             std::function<void()> OnApplied)
{
    RaiseIfStillInitializing();
    return OpenSettingsDialog<TfrmCalendarEdt>([&](TfrmCalendarEdt& Form) {
        Form.Target(aParams, aIni, std::move(OnApplied));
        // The label handlers are called by hand after GuiFromObject because setValue emits
        // valueChanged only when the value changes. A record at the defaults 3, 3 and 350 matches
        // the bars' start values and would otherwise leave the labels empty.
        Form.GuiFromObject();
        Form.scrCalendAlphaChange();
        Form.scrCalendarPosXChange();
        Form.scrCalendarPosYChange();
        Form.scrSizeChange();
    });
}

void TfrmCalendarEdt::GuiFromObject()
{
    // Target must have been called first.
    Assert(Params != nullptr, QStringLiteral("TfrmCalendarEdt.GuiFromObject: Params not assigned"));
    chkShow->setChecked(Params->Show);
    // A scroll bar clamps a value to its range, so an out-of-range record value shows at the
    // nearest end.
    scrCalendAlpha->setValue(Params->Alpha);
    scrCalendarPosX->setValue(Params->Position.x());
    scrCalendarPosY->setValue(Params->Position.y());
    scrSize->setValue(Params->Width);
    chkDateInHeader->setChecked(Params->DateInHeader);
    chkLongDate->setChecked(Params->UseLongDate);
    chkWkStartMonday->setChecked(Params->WkStartMonday);
    chkShowWeeks->setChecked(Params->ShowWeeks);
    chkSolidBkg->setChecked(Params->SolidBkg);
}

void TfrmCalendarEdt::ObjectFromGUI()
{
    Assert(Params != nullptr, QStringLiteral("TfrmCalendarEdt.ObjectFromGUI: Params not assigned"));
    Params->Show = chkShow->isChecked();
    // Alpha goes back as it came in, since its bar is hidden.
    Params->Alpha = scrCalendAlpha->value();
    Params->Position = QPoint(scrCalendarPosX->value(), scrCalendarPosY->value());
    Params->Width = scrSize->value();
    Params->DateInHeader = chkDateInHeader->isChecked();
    Params->UseLongDate = chkLongDate->isChecked();
    Params->WkStartMonday = chkWkStartMonday->isChecked();
    Params->ShowWeeks = chkShowWeeks->isChecked();
    Params->SolidBkg = chkSolidBkg->isChecked();
}

void TfrmCalendarEdt::btnOkClick()
{
    Assert(FIni != nullptr, QStringLiteral("TfrmCalendarEdt.btnOkClick: MonFrame not assigned"));
    Assert(Params != nullptr, QStringLiteral("TfrmCalendarEdt.btnOkClick: Params not assigned"));
    // The controls are copied into the record before StoreTarget, so the edited values are in
    // place when StoreTarget is called.
    ObjectFromGUI();
    StoreTarget();
}

void TfrmCalendarEdt::scrCalendarPosXChange()
{
    // Shows, for example, "3%".
    lblPosX->setText(QString::number(scrCalendarPosX->value()) + QLatin1Char('%'));
}

void TfrmCalendarEdt::scrCalendarPosYChange()
{
    lblPosY->setText(QString::number(scrCalendarPosY->value()) + QLatin1Char('%'));
}

void TfrmCalendarEdt::scrSizeChange()
{
    // Shows, for example, "Size: 350 pix"; both text parts are translatable.
    lblSize->setText(tr("Size: ") + QString::number(scrSize->value()) + tr(" pix"));
}

void TfrmCalendarEdt::scrCalendAlphaChange()
{
    // Hidden: the value only travels through the dialog.
}
