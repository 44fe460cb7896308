/*
 * Lets the user pick the wallpaper effect of one monitor and try it out live. The constructor
 * makes one radio button for each registered effect kind, plus a "..." settings button for kinds
 * that have an editor. Clicking a radio button swaps the monitor's plugin at once as a preview.
 * Remember snapshots the monitor's effect type, running state and chosen flag. Apply and OK fix
 * the choice through Record and then move that snapshot forward, while closing without OK runs
 * Restore to put it back. The click handlers reach the monitor through Monitor(), which closes the
 * dialog once the monitor's life token has expired.
 */
#include "FormWallType.h"

#include "Platform/Errors.h"
#include "PluginRegistry.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "VmMonitorEx.h"
#include "VmMonitors.h"
#include "VmWallpaper.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// One choice in the dialog: the effect kind it picks, the radio caption, the object name (whose
// "rad" prefix is swapped for "btn" to name the settings button) and whether a "..." settings
// button is made.
struct REffectRow {
    TEffectType Type;
    const char* Caption;
    const char* Name;
    bool HasEditor;
};

// The choices in the dialog's order. GIF and WebP players have no editor.
const REffectRow kRows[] = {
    {efNone, "&None", "radNone", false},
    {efSlideShow, "&Slideshow", "radSlideShow", true},
    {efPhotoPile, "&Photo pile", "radPhotoPile", true},
    {efClockOnD, "&Clock as wallpaper", "radClock", true},
    {efMatrix, "Matrix animation", "radMatrix", true},
    {efRainDrop, "Rain drop", "radRainDrop", true},
    {efAnimGif, "Animated wallpaper (GIF)", "radAnimGif", false},
    {efAnimAvi, "Animated wallpaper (video)", "radAnimAvi", true},
    {efAnimWebP, "Animated wallpaper (WebP)", "radAnimWebP", false},
    {efGravity, "Gravity effect", "radGravity", true},
    {efShaderStarfield, "Shader: Starfield", "radShaderStarfield", true},
    {efShaderPlasma, "Shader: Plasma", "radShaderPlasma", true},
    {efShaderFire, "Shader: Fire", "radShaderFire", true},
    {efShaderAurora, "Shader: Aurora", "radShaderAurora", true},
    {efParallax, "Parallax", "radParallax", true},
    {efShaderWaterRipples, "Shader: Water Ripples", "radShaderWaterRipples", true},
    {efShaderMetaballs, "Shader: Metaballs", "radShaderMetaballs", true},
    {efShaderWavescape, "Shader: Wavescape", "radShaderWavescape", true},
    {efShaderTunnel, "Shader: Tunnel", "radShaderTunnel", true},
    {efShaderKaleidoscope, "Shader: Kaleidoscope", "radShaderKaleidoscope", true},
    {efShaderNeonFlower, "Shader: Neon Flower", "radShaderNeonFlower", true},
    {efFireDoom, "Fire (DOOM style)", "radFireDoom", true},
};

// The effects: as tall as all their rows wherever the monitor has room;
// they scroll when the window had to be made shorter, so that the buttons
// below stay in view.
class TEffectList : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Asks for the full height of all rows plus the frame, so the dialog tries to show every
    // effect without scrolling.
    QSize sizeHint() const override
    {
        const QSize rows = widget() ? widget()->sizeHint() : QSize();
        const int frame = 2 * frameWidth();
        // Room for the scroll bar, so that it never covers the "..." buttons.
        return {rows.width() + frame + verticalScrollBar()->sizeHint().width(), rows.height() + frame};
    }
    // The width stays that of sizeHint, but the height may shrink to four text lines, or to the
    // whole list if that is shorter; a 16-pixel font gives a minimum of 64 pixels.
    QSize minimumSizeHint() const override
    {
        const int row = widget() ? widget()->fontMetrics().height() : 16;
        return {sizeHint().width(), std::min(sizeHint().height(), 4 * row)};
    }
};

// Kinds that play the monitor's wallpaper item themselves, so Restore reopens the item for them;
// efAnimFrames has no row but can still be the kind the monitor started with.
bool PlaysItem(TEffectType T)
{
    return T == efAnimGif || T == efAnimAvi || T == efAnimWebP || T == efAnimFrames;
}

}  // namespace

TfrmWallType::TfrmWallType(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmWallType"));
    setWindowTitle(QStringLiteral("Wallpaper effects"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;

    auto* outer = new QVBoxLayout(this);
    auto* list = new TEffectList(this);
    list->setObjectName(QStringLiteral("sbxEffects"));
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(list);
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    // Grid row index, counted only for rows that are actually built, so skipped kinds leave no
    // gaps.
    int line = 0;
    for (const REffectRow& r : kRows) {
        // A kind nobody registered cannot be chosen: no button.
        if (!IsPluginClassRegistered(r.Type))
            continue;
        RRow row;
        row.Type = r.Type;
        row.Radio = new QRadioButton(QString::fromUtf8(r.Caption), rows);
        row.Radio->setObjectName(QString::fromLatin1(r.Name));
        grid->addWidget(row.Radio, line, 0);
        if (r.HasEditor) {
            // The button is named from the radio name, e.g. "radSlideShow" becomes "btnSlideShow".
            row.Settings = MakeDialogButton(rows, QString::fromLatin1(r.Name).mid(3).prepend(QStringLiteral("btn")),
                                      QStringLiteral("..."));
            row.Settings->setToolTip(QStringLiteral("Settings"));
            row.Settings->setFixedWidth(30);
            grid->addWidget(row.Settings, line, 1);
            connect(row.Settings, &QPushButton::clicked, this, [this] { RunGuarded([this] { SettingsClick(); }); });
        }
        // Each radio click previews the choice on the monitor at once.
        connect(row.Radio, &QRadioButton::clicked, this, [this] { RunGuarded([this] { SelectionChanged(); }); });
        Rows.append(row);
        ++line;
    }
    list->setWidget(rows);
    outer->addWidget(list, 1);

    lblWarning = new QLabel(QStringLiteral("The playlist is empty! Some effects are not available!"), this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setStyleSheet(QStringLiteral("color: #C00000;"));
    lblWarning->setVisible(false);
    outer->addWidget(lblWarning);
    chkShowFPS = new QCheckBox(QStringLiteral("Show FPS"), this);
    chkShowFPS->setObjectName(QStringLiteral("chkShowFPS"));
    chkShowFPS->setToolTip(QStringLiteral("This applies only to animated effects. For static wallpapers it is ignored."));
    outer->addWidget(chkShowFPS);

    btnOK = MakeDialogButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnApply = MakeDialogButton(this, QStringLiteral("btnApply"), QStringLiteral("Apply"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    outer->addLayout(MakeButtonRow({}, {btnOK, btnApply, btnCancel}));

    // The FPS flag is shared by the animated plugins and is saved at once, so Cancel does not undo
    // it.
    connect(chkShowFPS, &QCheckBox::clicked, this, [this](bool On) {
        TPluginBaseAnim::ShowFPS = On;
        RunGuarded([] { TPluginBaseAnim::SaveSettings(); });
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { ApplyClick(); }); });
    WireOkCancel(
        this, btnOK, btnCancel,
        [this] {
            // FAccepted is set before close() so that closeEvent keeps the new effect instead of
            // restoring the old one; the dialog stays open unless RunGuarded returns true.
            if (RunGuarded([this] { OkClick(); })) {
                FAccepted = true;
                close();
            }
        },
        [this] { RunGuarded([this] { OkClick(); }); });
}

TfrmWallType::~TfrmWallType()
{
    DoDestroy();
}

TfrmWallType* TfrmWallType::ShowEditor(TVmMonitorEx* aMonFrame)
{
    try {
        // A call during startup becomes an assertion failure instead of an exception.
        RaiseIfStillInitializing();
    } catch (const Exception&) {
        AssertFail(QStringLiteral("TfrmWallType: Cannot show during initialization"));
    }
    Assert(aMonFrame != nullptr, QStringLiteral("TfrmWallType: aMonFrame is nil"));
    return OpenSettingsDialog<TfrmWallType>([aMonFrame](TfrmWallType& Form) {
        Form.FMonitor = aMonFrame;
        Form.FAlive = aMonFrame->LifeToken();
        // Remember runs before any preview, so Restore's baseline is the effect the monitor had
        // when the dialog opened.
        Form.Remember();
        Form.GuiFromObject();
    });
}

TVmMonitorEx* TfrmWallType::Monitor()
{
    // The expired token is noticed only here; the pointer is cleared before close() so that later
    // calls return nullptr.
    if (FMonitor && FAlive.expired()) {
        FMonitor = nullptr;
        close();
    }
    return FMonitor;
}

const TfrmWallType::RRow* TfrmWallType::RowOf(TEffectType Type) const
{
    for (const RRow& r : Rows)
        if (r.Type == Type)
            return &r;
    return nullptr;
}

TEffectType TfrmWallType::Selected() const
{
    for (const RRow& r : Rows)
        if (r.Radio->isChecked())
            return r.Type;
    return efUnknown;
}

void TfrmWallType::Remember()
{
    TPluginBase* p = FMonitor ? FMonitor->PluginObj() : nullptr;
    // efUnknown marks a monitor with no plugin, and Restore then does nothing.
    FOrigType = p ? p->EffectType() : efUnknown;
    FOrigRunning = p && p->Status() == asRunning;
    FOrigChosen = FMonitor && FMonitor->EffectChosen();
}

void TfrmWallType::GuiFromObject()
{
    TPluginBase* p = FMonitor->PluginObj();
    // The frames player and unknown kinds have no button: none is checked
    // and OK waits for a choice.
    if (const RRow* row = p ? RowOf(p->EffectType()) : nullptr) {
        row->Radio->setChecked(true);
    } else {
        // An auto-exclusive radio button cannot be unchecked on its own, so exclusivity is
        // switched off around each setChecked(false).
        for (const RRow& r : Rows)
            r.Radio->setAutoExclusive(false), r.Radio->setChecked(false), r.Radio->setAutoExclusive(true);
    }
    chkShowFPS->setChecked(TPluginBaseAnim::ShowFPS);
    const TEffectType sel = Selected();
    for (const RRow& r : Rows)
        if (r.Settings)
            r.Settings->setEnabled(r.Type == sel);
    // With nothing selected, OK and Apply are disabled with no warning; the warning appears only
    // when the selected kind cannot be created.
    const bool can = sel != efUnknown && FMonitor->CanCreatePlugin(sel);
    lblWarning->setVisible(sel != efUnknown && !can);
    btnOK->setEnabled(can);
    btnApply->setEnabled(can);
}

void TfrmWallType::SelectionChanged()
{
    TVmMonitorEx* m = Monitor();
    if (!m)
        return;
    const TEffectType sel = Selected();
    // GuiFromObject can leave every button unchecked, but a click always checks one, so reaching
    // this line is an error.
    if (sel == efUnknown)
        throw Exception(QStringLiteral("Unknown wallpaper type - no radio button checked!"));
    for (const RRow& r : Rows)
        if (r.Settings)
            r.Settings->setEnabled(r.Type == sel);
    const bool can = m->CanCreatePlugin(sel);
    lblWarning->setVisible(!can);
    btnOK->setEnabled(can);
    btnApply->setEnabled(can);
    // Preview only: Record is not called, so the ini entry and the chosen flag keep their old
    // values until Apply or OK.
    if (can)
        m->CreatePlugin(sel, false);
    else
        m->CreateNullPlugin();
}

void TfrmWallType::SettingsClick()
{
    TVmMonitorEx* m = Monitor();
    if (m && m->PluginObj())
        m->PluginObj()->ShowEditorModal();
}

void TfrmWallType::ApplyClick()
{
    TVmMonitorEx* m = Monitor();
    const TEffectType sel = Selected();
    if (!m || sel == efUnknown || !m->CanCreatePlugin(sel))
        return;
    // Apply builds the plugin again even if the preview already made it, and then starts it.
    m->CreatePlugin(sel, false);
    m->Start();
    Record();
    // Moving the baseline forward means that a later Cancel returns to the applied effect, not to
    // the one the dialog opened with.
    Remember();
}

void TfrmWallType::OkClick()
{
    TVmMonitorEx* m = Monitor();
    const TEffectType sel = Selected();
    if (!m || sel == efUnknown || !m->CanCreatePlugin(sel))
        return;
    // OK keeps the previewed plugin and only starts it if it has stopped.
    if (m->PluginObj() && m->PluginObj()->Stopped())
        m->Start();
    Record();
    Remember();
}

void TfrmWallType::Record()
{
    if (!FMonitor || !FMonitor->PluginObj())
        return;
    // The user's choice: the clone style's changes leave it running.
    FMonitor->SetEffectChosen(true);
    // Stores the integer value of the effect type under LastPlugin, if the monitor has an ini
    // file.
    if (FMonitor->IniFile())
        FMonitor->IniFile()->Write(QStringLiteral("LastPlugin"), int(FMonitor->PluginObj()->EffectType()));
}

void TfrmWallType::Restore()
{
    // Checks the token directly instead of calling Monitor(), which would call close() again from
    // inside closeEvent.
    TVmMonitorEx* m = FAlive.expired() ? nullptr : FMonitor;
    if (!m || FOrigType == efUnknown)
        return;
    TPluginBase* p = m->PluginObj();
    // The plugin is rebuilt only when the kind differs; a plugin of the same kind is kept and only
    // its running state is corrected.
    if (!p || p->EffectType() != FOrigType) {
        TWallpaper* w = m->Wallpaper();
        const bool onDisk = w && TMonitorsEx::ItemOnDisk(w);
        // The item is reopened only when it is on disk and the monitor is visible; otherwise the
        // original kind is simply recreated.
        if (PlaysItem(FOrigType) && onDisk && m->Visible()) {
            // The player opens its item again.
            m->ApplyWallpaper(w, true);
        } else {
            m->CreatePlugin(FOrigType, false);
            // A still picture comes back on the monitor.
            if (onDisk && m->Visible() && dynamic_cast<TPluginBaseStatic*>(m->PluginObj()))
                m->ApplyWallpaper(w, true);
        }
        p = m->PluginObj();
    }
    if (!p)
        return;
    // Brings back the running state from the snapshot, whichever way it differs.
    if (FOrigRunning && p->Status() != asRunning)
        m->Start();
    else if (!FOrigRunning && p->Status() == asRunning)
        p->Stop();
    // The chosen flag is restored only if the original kind actually came back.
    if (m->PluginObj() && m->PluginObj()->EffectType() == FOrigType)
        m->SetEffectChosen(FOrigChosen);
}

void TfrmWallType::showEvent(QShowEvent* Event)
{
    // All the effects in view where the monitor has room; the base keeps the
    // window on its monitor.
    if (!Event->spontaneous())
        resize(sizeHint().expandedTo(minimumSizeHint()));
    TQuillForm::showEvent(Event);
}

void TfrmWallType::closeEvent(QCloseEvent* Event)
{
    // Every close except OK reverts the preview: Cancel, the title-bar button, and Monitor()
    // closing after the monitor has gone.
    if (!FAccepted)
        RunGuarded([this] { Restore(); });
    TQuillForm::closeEvent(Event);
}
