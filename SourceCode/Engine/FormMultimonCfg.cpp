/*
 * Builds the multimonitor span dialog and moves the span style between its controls and a
 * TMonitors list held by a guarded pointer. ShowEditor creates the form, restores its position,
 * attaches the list and the style callback, fills the controls with GuiFromObject and shows the
 * form modal; if the list is destroyed, the dialog closes. OK, Enter and Apply all go through
 * ObjectFromGui, which stores the style, runs the callback and restarts slideshow count-downs.
 * Apply then also asks the list for the next item. One event filter, installed on the form and its
 * children, handles the keys for the whole window.
 */
#include "FormMultimonCfg.h"

#include "Platform/Errors.h"
#include "Platform/Monitors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "PluginBase.h"
#include "QuillVcl/Visual/CountDown.h"
#include "VmLog.h"
#include "VmMonitors.h"
#include "VmPlayList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A visible monitor's slideshow (a static plug-in) counts down.
bool AnySlideshowRunning(TMonitors* List)
{
    // True on the first visible monitor whose plug-in is a static one with an enabled count-down.
    // Animated plug-ins and hidden monitors never count, and an empty list gives false.
    for (int i = 0; i < List->Count(); ++i) {
        auto* still = dynamic_cast<TPluginBaseStatic*>(List->Items(i)->PluginObj());
        if (List->Items(i)->Visible() && still && still->CntDown && still->CntDown->Enabled())
            return true;
    }
    return false;
}

// The hint is always set as the tool tip, even when it is empty.
TQuillRadioButton* MakeRadio(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint)
{
    auto* r = new TQuillRadioButton(Parent);
    r->setObjectName(Name);
    r->setText(Caption);
    r->setToolTip(Hint);
    return r;
}

}  // namespace

// asPosOnly and caFree: the form remembers only its position and deletes itself when closed, so
// the pointer ShowEditor returns is valid only until then.
TfrmMultimonCfg::TfrmMultimonCfg(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmMultimonCfg"));
    setWindowTitle(QStringLiteral("Multimonitor config"));
    setToolTip(QStringLiteral("Press escape to close"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    DefaultCloseAction = caFree;
    SetAlphaBlend(true);
    SetAlphaBlendValue(250);
    setMinimumSize(290, 280);

    auto* outer = new QVBoxLayout(this);
    grpMultiSpan = new TBrixGroupBox(QStringLiteral("Wallpaper span"), this);
    grpMultiSpan->setObjectName(QStringLiteral("grpMultiSpan"));
    grpMultiSpan->setToolTip(QStringLiteral("We recommend setting the \"Wallpaper style\" to \"Smart stretch/Optimal "
                                            "fit\" while using dual monitors."));
    auto* grp = new QVBoxLayout(grpMultiSpan);
    radSpanClone = MakeRadio(grpMultiSpan, QStringLiteral("radSpanClone"), QStringLiteral("Clone wallpaper on all monitors"),
                             QStringLiteral("Each monitor will show the same wallpaper.\r\nThe wallpaper will be "
                                            "stretch independently to fit to each monitor."));
    radSpanExpand = MakeRadio(grpMultiSpan, QStringLiteral("radSpanExpand"), QStringLiteral("Expand wallpaper on all monitors"),
                              QStringLiteral("The (same) wallpaper (if large enough) will be stretched through multiple "
                                             "monitors"));
    radSpanIndiv = MakeRadio(grpMultiSpan, QStringLiteral("radSpanIndiv"), QStringLiteral("Individual wallpaper per monitor"),
                             QStringLiteral("A different wallpaper will be set to each monitor"));
    grp->addWidget(radSpanClone);
    grp->addWidget(radSpanExpand);
    grp->addWidget(radSpanIndiv);
    grp->addStretch(1);
    auto* details = new QHBoxLayout;
    lblMonDetails = new QLabel(QStringLiteral("Details:"), grpMultiSpan);
    lblMonDetails->setObjectName(QStringLiteral("lblMonDetails"));
    lblMonDetails->setAlignment(Qt::AlignCenter);
    lblMonDetails->setWordWrap(true);  // the whole text, on two lines in a narrow dialog
    btnControlPanel = MakeDialogButton(grpMultiSpan, QStringLiteral("btnControlPanel"), QStringLiteral("..."),
                                 QStringLiteral("Open the display settings"));
    btnControlPanel->setFixedWidth(30);
    details->addWidget(lblMonDetails, 1);
    details->addWidget(btnControlPanel);
    grp->addLayout(details);
    outer->addWidget(grpMultiSpan, 1);

    auto* pnlBtm = new QWidget(this);
    pnlBtm->setObjectName(QStringLiteral("pnlBtm"));
    auto* row = new QHBoxLayout(pnlBtm);
    row->setContentsMargins(0, 0, 0, 0);
    btnOK = MakeDialogButton(pnlBtm, QStringLiteral("btnOK"), QStringLiteral("OK"),
                       QStringLiteral("Save settings & close the window.\r\nYou can also close with Enter"));
    btnCancel = MakeDialogButton(pnlBtm, QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
                           QStringLiteral("Close the window without saving.\r\nHint: You can also close with Escape"));
    btnApply = MakeDialogButton(pnlBtm, QStringLiteral("btnApply"), QStringLiteral("Apply"),
                          QStringLiteral("Press Escape to cancel this window. \r\nPress Enter to apply the settings."));
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    row->addWidget(btnApply);
    outer->addWidget(pnlBtm);

    // OK closes the dialog only when RunGuarded returns true for OkClick; otherwise the dialog
    // stays open with its choices.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (RunGuarded([this] { OkClick(); }))
            close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { ApplyClick(); }); });
    connect(btnControlPanel, &QPushButton::clicked, this, [this] { ControlPanelClick(); });

    // The filter goes on the form and on every child that exists at this point, so a key pressed
    // in any of these controls reaches eventFilter. Widgets added after this loop are not covered.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

TfrmMultimonCfg::~TfrmMultimonCfg()
{
    DoDestroy();
}

// Order matters: the position is restored before the list is attached, and GuiFromObject runs only
// after Monitors is set, since it asserts it.
TfrmMultimonCfg* TfrmMultimonCfg::ShowEditor(TMonitors* aMonitors, std::function<void()> OnStyleSet)
{
    RaiseIfStillInitializing();
    Assert(aMonitors != nullptr, QStringLiteral("Monitors not assigned!"));
    auto* form = new TfrmMultimonCfg(ApplicationMainForm());
    form->LoadFormState();
    form->Monitors = aMonitors;
    form->FOnStyleSet = std::move(OnStyleSet);
    // The form is the connection's context, so the connection ends with the form; if the list goes
    // first, the dialog closes instead of reading a dead list.
    connect(aMonitors, &QObject::destroyed, form, [form] { form->close(); });
    form->GuiFromObject();
    TAppData::ShowModal(form);
    return form;
}

void TfrmMultimonCfg::GuiFromObject()
{
    Assert(!Monitors.isNull(), QStringLiteral("Monitors not assigned!"));
    // The radios mirror the list's style; a value outside the three known styles throws, and
    // ShowEditor does not reach ShowModal.
    switch (Monitors->SpanStyle()) {
    case ssClone: radSpanClone->setChecked(true); break;
    case ssExpand: radSpanExpand->setChecked(true); break;
    case ssIndiv: radSpanIndiv->setChecked(true); break;
    default: throw Exception(QStringLiteral("Unknown monitor config type!"));
    }
    // With a single real monitor only the individual choice stays enabled; radSpanIndiv is never
    // disabled here.
    const bool several = Monitors->RealMonCount() > 1;
    radSpanClone->setEnabled(several);
    radSpanExpand->setEnabled(several);
    // The desktop area is the X screen.
    const QRect desk = CurrentScreen().DesktopRect;
    // The size shown is the desktop rectangle's right and bottom edge, not its width and height: a
    // desktop at (0,0) sized 3840x1080 shows "3840x1080px", and the same desktop starting at x=100
    // would show 3940.
    lblMonDetails->setText(QStringLiteral("%1 monitors. Desktop area: %2x%3px")
                               .arg(Monitors->RealMonCount())
                               .arg(desk.x() + desk.width())
                               .arg(desk.y() + desk.height()));
}

void TfrmMultimonCfg::ObjectFromGui()
{
    Assert(!Monitors.isNull(), QStringLiteral("Monitors not assigned!"));
    // Individual is the fallback when neither clone nor expand is checked, including when no radio
    // is checked at all.
    TSpanStyle style = ssIndiv;
    if (radSpanClone->isChecked())
        style = ssClone;
    else if (radSpanExpand->isChecked())
        style = ssExpand;
    // The new style stops every plug-in; slideshows that ran go on in it.
    const bool running = AnySlideshowRunning(Monitors);
    Monitors->SetSpanStyle(style);
    // A single monitor left with clone or expand is only logged; the style stays as the list set
    // it.
    if (Monitors->RealMonCount() == 1 && Monitors->SpanStyle() != ssIndiv)
        EngineLogError(QStringLiteral("SpanType is ") + SpanStyleToText(Monitors->SpanStyle()) +
                       QStringLiteral(" instead of \"Individual\"."));
    // The callback runs after every store, even when the style did not change, and before any
    // count-down restarts.
    if (FOnStyleSet)
        FOnStyleSet();
    // The guarded pointer is checked again after the callback ran: it is null once the list has
    // been destroyed.
    if (!running || Monitors.isNull())
        return;
    // Every visible static plug-in whose count-down is stopped gets started, not only those that
    // ran before; nothing restarts when none was running.
    for (int i = 0; i < Monitors->Count(); ++i) {
        auto* still = dynamic_cast<TPluginBaseStatic*>(Monitors->Items(i)->PluginObj());
        if (Monitors->Items(i)->Visible() && still && still->CntDown && !still->CntDown->Enabled())
            still->StarTQuillCountDown();
    }
}

void TfrmMultimonCfg::OkClick()
{
    ObjectFromGui();
}

void TfrmMultimonCfg::ApplyClick()
{
    // The style is stored first, so it stays stored even when the empty-playlist warning then
    // cancels the apply.
    ObjectFromGui();
    TPlayList* grid = Monitors->Playlist();
    // A missing playlist and an empty one give the same warning and skip ApplyNextItem.
    if (!grid || grid->IsEmpty()) {
        MessageWarning(QStringLiteral("The playlist is empty!"));
        return;
    }
    Monitors->ApplyNextItem();
}

void TfrmMultimonCfg::ControlPanelClick()
{
    if (TAppDataCore::RunningHome())
        MessageWarning(QStringLiteral("AppData.RunningHome:= true! If I run this from IDE it will crash the IDE. So, I "
                                      "better don't run it from IDE"));
    else
        OpenDisplaySettings();
}

bool TfrmMultimonCfg::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key presses in a widget whose top-level window is this form are handled; everything
    // else goes to the base filter.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        // Escape closes without storing anything, like Cancel.
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        // Both the main Return key and the keypad Enter are consumed, even when the dialog stays
        // open, so no button receives them.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter acts as OK.
            if (RunGuarded([this] { OkClick(); }))
                close();
            return true;
        }
    }
    return TQuillForm::eventFilter(Watched, Event);
}
