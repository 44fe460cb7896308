/*
 * Dialog that edits a still-picture count-down as hours, minutes and seconds. Every value change
 * is normalised in EditChanged and written at once as the count-down's start value in
 * milliseconds. An event filter on the form and its children tells typed text apart from arrow and
 * page steps, so the 2 s minimum waits until typing ends. CntDown and the monitor list are held by
 * QPointer, so a count-down or list that is gone is simply skipped. The form frees itself on
 * close.
 */
#include "FormCountDown.h"

#include "Platform/Errors.h"
#include "PluginBase.h"
#include "QuillCore/Time.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "Vcl/Spin.h"
#include "VmMonitor.h"
#include "VmPluginHost.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TSpinEdit* MakeTimeSpin(QWidget* Parent, const QString& Name, int Max)
{
    auto* s = new TSpinEdit(Parent);
    s->setObjectName(Name);
    // One below the range, so that the normalisation sees a step below 0.
    s->setRange(-1, Max);
    s->SetMinValue(0);
    s->SetMaxValue(Max);
    return s;
}

}  // namespace

TfrmCountDown::TfrmCountDown(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmCountDown"));
    setWindowTitle(QStringLiteral("Count down"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The form is freed when it is closed.
    DefaultCloseAction = caFree;

    auto* outer = new QVBoxLayout(this);
    auto* grp = new TBrixGroupBox(QStringLiteral("Change wallpaper every:"), this);
    grp->setObjectName(QStringLiteral("grpCountDown"));
    auto* grid = new QGridLayout(grp);
    spnHours = MakeTimeSpin(grp, QStringLiteral("spnHours"), 999);
    // The edit allows up to 999 hours, but EditChanged brings any total above kMaxHours back to
    // 550:00:00.
    spnHours->setToolTip(QStringLiteral("Max value is 550 hours (about 24 days)."));
    spnMinutes = MakeTimeSpin(grp, QStringLiteral("spnMinutes"), 60);
    spnSeconds = MakeTimeSpin(grp, QStringLiteral("spnSeconds"), 60);
    grid->addWidget(new QLabel(QStringLiteral("Hours"), grp), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Minutes"), grp), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Seconds"), grp), 0, 2);
    grid->addWidget(spnHours, 1, 0);
    grid->addWidget(spnMinutes, 1, 1);
    grid->addWidget(spnSeconds, 1, 2);
    outer->addWidget(grp);

    auto* row = new QHBoxLayout;
    btnStart = MakeDialogButton(this, QStringLiteral("btnStart"), QStringLiteral("\u25B6"), QStringLiteral("Start"));
    btnStop = MakeDialogButton(this, QStringLiteral("btnStop"), QStringLiteral("\u23F8 "), QStringLiteral("Stop"));
    btnApplyAll = MakeDialogButton(this, QStringLiteral("btnApplyAll"), QStringLiteral("*"),
                             QStringLiteral("Apply this time to all monitors."));
    btnOK = MakeDialogButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    for (QPushButton* b : {btnStart, btnStop, btnApplyAll})
        b->setFixedWidth(34);
    row->addWidget(btnStart);
    row->addWidget(btnStop);
    row->addWidget(btnApplyAll);
    row->addStretch(1);
    row->addWidget(btnOK);
    outer->addLayout(row);

    for (TSpinEdit* s : {spnHours, spnMinutes, spnSeconds}) {
        connect(s, &QSpinBox::valueChanged, this, [this] { EditChanged(); });
        // Leaving the edit ends the typing state and applies the 2 s minimum that typing
        // postponed.
        connect(s, &QAbstractSpinBox::editingFinished, this, [this] {
            FTyping = false;
            EditChanged(true);
        });
    }
    connect(btnStart, &QPushButton::clicked, this, [this] {
        btnStop->setEnabled(true);
        btnStart->setEnabled(false);
        // CntDown is a QPointer, so clicks after the count-down is gone only toggle the buttons.
        if (CntDown)
            CntDown->Start();
    });
    connect(btnStop, &QPushButton::clicked, this, [this] {
        if (CntDown)
            CntDown->Stop();
        btnStop->setEnabled(false);
        btnStart->setEnabled(true);
    });
    connect(btnApplyAll, &QPushButton::clicked, this, [this] { RunGuarded([this] { ApplyToAll(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { close(); });

    installEventFilter(this);
    // The filter is installed only on widgets that exist at this point, including each spin box's
    // inner line edit.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

TfrmCountDown::~TfrmCountDown()
{
    DoDestroy();
}

TfrmCountDown* TfrmCountDown::CreateFormModal(TQuillCountDown* aCntDown, IMonitorList* aMonitors)
{
    RaiseIfStillInitializing();
    Assert(aCntDown != nullptr, QStringLiteral("TfrmCountDown: CntDown cannot be nil"));
    Assert(aMonitors != nullptr, QStringLiteral("TfrmCountDown: Monitors cannot be nil"));
    auto* form = new TfrmCountDown(ApplicationMainForm());
    form->LoadFormState();
    form->CntDown = aCntDown;
    form->Monitors = aMonitors;
    // The cast is null when the list is not a QObject, and ApplyToAll then does nothing.
    form->FMonitorsAlive = dynamic_cast<QObject*>(aMonitors);
    // The count-down goes with its plug-in: so does the dialog.
    connect(aCntDown, &QObject::destroyed, form, [form] { form->close(); });
    // The edits are filled only after CntDown is set, because GuiFromObject returns early without
    // it.
    form->GuiFromObject();
    TAppData::ShowModal(form);
    return form;
}

void TfrmCountDown::GuiFromObject()
{
    if (!CntDown)
        return;
    quint32 days = 0, hours = 0, minutes = 0, secs = 0;
    // StartValue is in milliseconds and days are folded into hours. For example, 90,061,000 ms is
    // 90,061 s, which is 1 day, 1 h, 1 min and 1 s, shown as 25, 1 and 1.
    SplitSeconds(CntDown->StartValue() / 1000, days, hours, minutes, secs);
    // FUpdating stops the SetValue calls from running EditChanged again through valueChanged.
    FUpdating = true;
    spnHours->SetValue(int(days * 24 + hours));
    spnMinutes->SetValue(int(minutes));
    spnSeconds->SetValue(int(secs));
    FUpdating = false;
    // Start is enabled only while the count-down is not running, and Stop only while it is.
    btnStart->setEnabled(!CntDown->Enabled());
    btnStop->setEnabled(CntDown->Enabled());
}

int TfrmCountDown::TotalSeconds() const
{
    // For example, 1 h, 2 min and 3 s gives 3723.
    return spnHours->Value() * 3600 + spnMinutes->Value() * 60 + spnSeconds->Value();
}

void TfrmCountDown::EditChanged(bool Finished)
{
    if (FUpdating)
        return;
    int h = spnHours->Value(), m = spnMinutes->Value(), s = spnSeconds->Value();
    // Carries only one step, because the edits stop at 60: seconds at 60 become one more minute,
    // and minutes at 60 one more hour.
    if (s >= 60) {
        ++m;
        s = 0;
    } else if (s < 0) {
        s = 10;
    }
    if (m >= 60) {
        ++h;
        m = 0;
    } else if (m < 0) {
        m = 0;
    }
    if (h < 0)
        h = 0;
    // A total under 2 s is left alone while typing is unfinished, so the edits and the count-down
    // keep their values until the edit ends.
    if (h * 3600 + m * 60 + s < 2) {
        if (FTyping && !Finished)
            return; // "1" on the way to "10"
        s = 2;
    }
    // The cap is 550 × 3600 = 1,980,000 s. A larger total such as 551:00:00 becomes 550:00:00, and
    // its 1,980,000,000 ms still fits in quint32.
    if (h * 3600 + m * 60 + s > kMaxHours * 3600) {
        h = kMaxHours;
        m = 0;
        s = 0;
    }
    FUpdating = true;
    spnHours->SetValue(h);
    spnMinutes->SetValue(m);
    spnSeconds->SetValue(s);
    FUpdating = false;
    if (CntDown)
        CntDown->SetStartValue(quint32(TotalSeconds()) * 1000u);
}

void TfrmCountDown::ApplyToAll()
{
    if (!Monitors || !FMonitorsAlive)
        return;
    const quint32 ms = quint32(TotalSeconds()) * 1000u;
    // Only still-picture plug-ins that have a count-down and a visible monitor get the new time.
    for (TPluginBase* p : Monitors->Plugins()) {
        auto* still = dynamic_cast<TPluginBaseStatic*>(p);
        if (still && still->CntDown && p->Monitor() && p->Monitor()->Visible())
            still->CntDown->SetStartValue(ms);
    }
}

bool TfrmCountDown::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        // Arrow and page keys step the value and are normalised at once. Any other key on a time
        // edit or its inner line edit marks typing.
        const bool step = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        for (TSpinEdit* s : {spnHours, spnMinutes, spnSeconds})
            if (!step && (Watched == s || Watched->parent() == s))
                FTyping = true;
    }
    // The close key closes only when it comes from a widget in this window, and the event is
    // consumed.
    if (IsCloseKeyPress(Event) && Watched->isWidgetType() && static_cast<QWidget*>(Watched)->window() == this) {
        close();
        return true;
    }
    return TQuillForm::eventFilter(Watched, Event);
}
