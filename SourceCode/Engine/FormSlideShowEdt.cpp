/*
 * Builds the slideshow settings dialog for one TPlgSlideshow and copies its parameters to and from
 * the controls. ShowEditorModal attaches the plug-in through a guarded pointer, takes a working
 * copy of its Ken Burns parameters and fills the controls. Every radio toggle runs
 * UpdateVisibility again. OK, Apply and Next all go through OkClick, which validates and stores
 * the controls, saves them and applies the timing. After that, Apply shows the current picture
 * again and Next moves on to the next item. The Ken Burns sub-dialog edits only the working copy,
 * which reaches the plug-in at the next store.
 */
#include "FormSlideShowEdt.h"

#include "FormCountDown.h"
#include "FormKenBurnsEditor.h"
#include "PlaylistDialogs.h"
#include "Platform/Errors.h"
#include "QuillCore/Time.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "Vcl/Spin.h"
#include "VmPluginHost.h"
#include "VmWallpaperList.h"
#include "pluginSlideshow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// An empty hint leaves the tool tip unset.
QRadioButton* MakeRadio(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint = {})
{
    auto* r = new QRadioButton(Caption, Parent);
    r->setObjectName(Name);
    if (!Hint.isEmpty())
        r->setToolTip(Hint);
    return r;
}

// A time of day in hours and minutes (whole minutes, rounded).
void SplitDayTime(TDateTime T, int& H, int& M)
{
    // Only the fraction of the day counts, so the date part is dropped: 1.25 and 0.25 both give
    // 06:00 (0.25 × 1440 = 360 minutes).
    double frac = T - std::floor(T);
    // The modulo turns a fraction that rounds up to a full day into midnight: 0.99999 × 1440 =
    // 1439.99, which rounds to 1440 and so gives 00:00, not 24:00.
    int minutes = int(std::lround(frac * 24 * 60)) % (24 * 60);
    H = minutes / 60;
    M = minutes % 60;
}

}  // namespace

TfrmSlideShowEdt::TfrmSlideShowEdt(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmSlideShowEdt"));
    setWindowTitle(QStringLiteral("Slideshow settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* outer = new QVBoxLayout(this);
    // The fixed-size constraint makes the window shrink and grow as UpdateVisibility hides and
    // shows the groups; ShowEditorModal asserts it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* grpTiming = new TBrixGroupBox(QStringLiteral("Timing"), this);
    grpTiming->setObjectName(QStringLiteral("grpTiming"));
    auto* timing = new QGridLayout(grpTiming);
    radTimeNone = MakeRadio(grpTiming, QStringLiteral("radTimeNone"), QStringLiteral("None"),
                            QStringLiteral("Change wallpaper at regular intervals (set via Timer button)"));
    radTimeDayNight = MakeRadio(grpTiming, QStringLiteral("radTimeDayNight"), QStringLiteral("&Day/night wallpaper"));
    radTimeFileName = MakeRadio(grpTiming, QStringLiteral("radTimeFileName"), QStringLiteral("&Time from filename"));
    btnTimer = MakeDialogButton(grpTiming, QStringLiteral("btnTimer"), QStringLiteral("Timer"));
    chkShowCPU = new QCheckBox(QStringLiteral("Show CPU"), grpTiming);
    chkShowCPU->setObjectName(QStringLiteral("chkShowCPU"));
    timing->addWidget(radTimeNone, 0, 0);
    timing->addWidget(btnTimer, 0, 1);
    timing->addWidget(radTimeDayNight, 1, 0);
    timing->addWidget(radTimeFileName, 2, 0);
    timing->addWidget(chkShowCPU, 3, 0);
    outer->addWidget(grpTiming);

    grpDayNight = new TBrixGroupBox(QStringLiteral("Day/Night wallpaper"), this);
    grpDayNight->setObjectName(QStringLiteral("grpDayNight"));
    auto* dn = new QGridLayout(grpDayNight);
    spnSunriseH = MakeDialogSpin(grpDayNight, QStringLiteral("spnSunriseH"), 0, 23, 0);
    spnSunriseM = MakeDialogSpin(grpDayNight, QStringLiteral("spnSunriseM"), 0, 59, 0);
    spnSunsetH = MakeDialogSpin(grpDayNight, QStringLiteral("spnSunsetH"), 0, 23, 0);
    spnSunsetM = MakeDialogSpin(grpDayNight, QStringLiteral("spnSunsetM"), 0, 59, 0);
    dn->addWidget(new QLabel(QStringLiteral("Sunrise"), grpDayNight), 0, 0);
    dn->addWidget(spnSunriseH, 0, 1);
    dn->addWidget(spnSunriseM, 0, 2);
    dn->addWidget(new QLabel(QStringLiteral("Sunset"), grpDayNight), 1, 0);
    dn->addWidget(spnSunsetH, 1, 1);
    dn->addWidget(spnSunsetM, 1, 2);
    outer->addWidget(grpDayNight);

    grpTransition = new TBrixGroupBox(QStringLiteral("Transition between images"), this);
    grpTransition->setObjectName(QStringLiteral("grpTransition"));
    auto* tr = new QVBoxLayout(grpTransition);
    const char* names[] = {"None", "Slide right -> left", "Slide top -> bottom", "Slide top -> bottom (interlaced)",
                           "Wipe left -> right", "Venetian blinds", "Fade through black", "Crossfade",
                           "Ken Burns (pan/zoom)"};
    // One radio for each TSlideDirection value from 0 to kLastSlideDirection, appended in that
    // order, so a radio's list index is its direction value. GuiFromObject, UpdateVisibility and
    // ObjectFromGui all rely on this.
    for (int i = 0; i <= kLastSlideDirection; ++i) {
        QRadioButton* r = MakeRadio(grpTransition, QStringLiteral("radTransition%1").arg(i), QString::fromUtf8(names[i]));
        radTransitions.append(r);
        tr->addWidget(r);
        connect(r, &QRadioButton::toggled, this, [this] { UpdateVisibility(); });
    }
    auto* speed = new QHBoxLayout;
    lblSlideSpeed = new QLabel(QStringLiteral("Slide speed"), grpTransition);
    lblSlideSpeed->setObjectName(QStringLiteral("lblSlideSpeed"));
    spnSlideSpeed = MakeDialogSpin(grpTransition, QStringLiteral("spnSlideSpeed"), 1, 1000, 1);
    speed->addWidget(lblSlideSpeed);
    speed->addWidget(spnSlideSpeed);
    speed->addStretch(1);
    tr->addLayout(speed);
    grpKenBurns = new TBrixGroupBox(QStringLiteral("Ken Burns settings"), grpTransition);
    grpKenBurns->setObjectName(QStringLiteral("grpKenBurns"));
    auto* kb = new QHBoxLayout(grpKenBurns);
    btnKenBurns = MakeDialogButton(grpKenBurns, QStringLiteral("btnKenBurns"), QStringLiteral("Settings..."));
    kb->addWidget(btnKenBurns);
    kb->addStretch(1);
    tr->addWidget(grpKenBurns);
    outer->addWidget(grpTransition);

    btnGlobalProps =
        MakeDialogButton(this, QStringLiteral("btnGlobalProps"), QStringLiteral("Global wallpaper properties..."));
    outer->addWidget(btnGlobalProps);

    btnNext = MakeDialogButton(this, QStringLiteral("btnNext"), QStringLiteral("Next wallpaper"));
    btnApply = MakeDialogButton(this, QStringLiteral("btnApply"), QStringLiteral("Apply"));
    btnOK = MakeDialogButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    outer->addLayout(MakeButtonRow({btnNext}, {btnApply, btnOK, btnCancel}));

    for (QRadioButton* r : {radTimeNone, radTimeDayNight, radTimeFileName})
        connect(r, &QRadioButton::toggled, this, [this] { UpdateVisibility(); });
    // The timer button opens the count-down editor only while the plug-in and its monitor state
    // exist; otherwise the click does nothing.
    connect(btnTimer, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            if (Plugin && Plugin->MonitorState())
                TfrmCountDown::CreateFormModal(Plugin->CntDown, Plugin->MonitorState()->MonitorList());
        });
    });
    connect(btnKenBurns, &QPushButton::clicked, this, [this] { KenBurnsClick(); });
    // Opens the properties on the playlist's default wallpaper alone, with no item and no OK
    // callback. Nothing happens without a playlist or a registered dialog.
    connect(btnGlobalProps, &QPushButton::clicked, this, [this] {
        TWallpaperList* list = Plugin && Plugin->MonitorState() ? Plugin->MonitorState()->Playlist() : nullptr;
        if (list && PlaylistDialogs().WallpaperProperties)
            RunGuarded([list] { PlaylistDialogs().WallpaperProperties(list->DefaultWallpaper(), nullptr, {}); });
    });
    connect(btnNext, &QPushButton::clicked, this, [this] { RunGuarded([this] { NextClick(); }); });
    connect(btnApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { ApplyClick(); }); });
    // The first handler closes the dialog only after OkClick returned true. If OkClick throws or
    // the plug-in is gone, saved stays false and the dialog remains open. The second handler
    // stores the same way but never closes.
    WireOkCancel(
        this, btnOK, btnCancel,
        [this] {
            bool saved = false;
            RunGuarded([&] { saved = OkClick(); });
            if (saved)
                close();
        },
        [this] { RunGuarded([this] { OkClick(); }); });
}

TfrmSlideShowEdt::~TfrmSlideShowEdt()
{
    DoDestroy();
}

// The plug-in must exist when this is called. From then on the form holds it in a guarded pointer,
// so destroying the plug-in later only closes the dialog.
TfrmSlideShowEdt* TfrmSlideShowEdt::ShowEditorModal(TPlgSlideshow* aPlugin)
{
    RaiseIfStillInitializing();
    Assert(aPlugin != nullptr, QStringLiteral("aPlugin is nil!"));
    return OpenSettingsDialog<TfrmSlideShowEdt>([aPlugin](TfrmSlideShowEdt& Form) {
        Assert(Form.layout()->sizeConstraint() == QLayout::SetFixedSize,
               QStringLiteral("This form must be able to autoresize!"));
        Form.Plugin = aPlugin;
        connect(aPlugin, &QObject::destroyed, &Form, [form = &Form] { form->close(); });
        // The working copy is taken once, when the dialog opens. Ken Burns edits change only this
        // copy until ObjectFromGui writes it back.
        Form.FKBParams = aPlugin->KenBurns->Params;
        Form.GuiFromObject();
    });
}

void TfrmSlideShowEdt::GuiFromObject()
{
    const RSlideParams& p = Plugin->Parameters;
    radTimeNone->setChecked(p.TimingType == ttNone);
    radTimeDayNight->setChecked(p.TimingType == ttDayNight);
    radTimeFileName->setChecked(p.TimingType == ttFileName);
    // When the stored direction has no radio, none is checked here, and ObjectFromGui then keeps
    // the stored direction.
    if (int(p.SlideDir) < radTransitions.size())
        radTransitions[p.SlideDir]->setChecked(true);
    spnSlideSpeed->SetValue(p.SlideSpeed);
    int h = 0, m = 0;
    // The same h and m serve sunrise and then sunset; each SplitDayTime call overwrites both.
    SplitDayTime(p.SunriseTime, h, m);
    spnSunriseH->SetValue(h);
    spnSunriseM->SetValue(m);
    SplitDayTime(p.SunsetTime, h, m);
    spnSunsetH->SetValue(h);
    spnSunsetM->SetValue(m);
    chkShowCPU->setChecked(p.ShowCPU);
    // The global-properties button shows only if that dialog is registered at the moment the
    // controls are filled.
    btnGlobalProps->setVisible(bool(PlaylistDialogs().WallpaperProperties));
    // This runs last because setChecked on a radio that was already checked emits no toggled
    // signal, so the handlers alone would not cover the first fill.
    UpdateVisibility();
}

void TfrmSlideShowEdt::UpdateVisibility()
{
    grpDayNight->setVisible(radTimeDayNight->isChecked());
    btnTimer->setEnabled(radTimeNone->isChecked());
    // These lookups use the direction value as the index, which relies on the order radTransitions
    // was built in.
    const bool none = radTransitions[sdNone]->isChecked();
    const bool kb = radTransitions[sdKenBurns]->isChecked();
    lblSlideSpeed->setVisible(!none && !kb);
    spnSlideSpeed->setVisible(!none && !kb);
    grpKenBurns->setVisible(kb);
}

void TfrmSlideShowEdt::ObjectFromGui()
{
    // The time conversion refuses what a day has not: nothing is stored then.
    const int rh = spnSunriseH->Value(), rm = spnSunriseM->Value();
    const int sh = spnSunsetH->Value(), sm = spnSunsetM->Value();
    // All four values are checked before anything is assigned, so a bad value throws and leaves
    // every parameter as it was, including the Ken Burns copy.
    for (int v : {rh, sh})
        if (v < 0 || v > 23)
            throw Exception(QStringLiteral("Invalid argument to time encode"));
    for (int v : {rm, sm})
        if (v < 0 || v > 59)
            throw Exception(QStringLiteral("Invalid argument to time encode"));
    RSlideParams& p = Plugin->Parameters;
    // Day/night wins over file-name timing; with no timing radio checked the result is ttNone.
    p.TimingType = radTimeDayNight->isChecked() ? ttDayNight : radTimeFileName->isChecked() ? ttFileName : ttNone;
    for (int i = 0; i < radTransitions.size(); ++i)
        if (radTransitions[i]->isChecked())
            p.SlideDir = TSlideDirection(i);
    p.SlideSpeed = spnSlideSpeed->Value();
    // The Ken Burns working copy is written back on every store, even when the Ken Burns
    // transition is not chosen.
    Plugin->KenBurns->Params = FKBParams;
    // Times are stored as a fraction of a day: 06:30 is 390 / 1440 = 0.2708.
    p.SunriseTime = (rh * 60 + rm) / (24.0 * 60);
    p.SunsetTime = (sh * 60 + sm) / (24.0 * 60);
    p.ShowCPU = chkShowCPU->isChecked();
}

// Returns false only when the plug-in is gone. An exception from ObjectFromGui reaches the caller
// before SaveParameters runs.
bool TfrmSlideShowEdt::OkClick()
{
    if (!Plugin)
        return false;
    // Order: store into the parameters, save them, then apply the timing.
    ObjectFromGui();
    Plugin->SaveParameters();
    Plugin->ApplyTimingType();
    return true;
}

void TfrmSlideShowEdt::ApplyClick()
{
    if (!OkClick())
        return;
    // Shows the current picture again so the new transition takes effect; with no current
    // wallpaper, Apply only saves.
    if (Plugin->Wallpaper)
        Plugin->ApplyWallpaper(Plugin->Wallpaper, false, false);
}

void TfrmSlideShowEdt::NextClick()
{
    if (!OkClick())
        return;
    // OkClick's true result also means Plugin was non-null a moment ago.
    Plugin->ApplyNextItem();
}

void TfrmSlideShowEdt::KenBurnsClick()
{
    // The guard lets the callback tell whether this dialog was freed before the Ken Burns dialog
    // closed with OK; in that case the edited values are dropped.
    QPointer<TfrmSlideShowEdt> self(this);
    // The sub-dialog is owned by this form and returns at once; FKBParams changes only when its OK
    // handler runs.
    TfrmKenBurnsEditor::EditParams(FKBParams, [self](const RKenBurnsParams& P) {
        if (self)
            self->FKBParams = P;
    }, this);
}
