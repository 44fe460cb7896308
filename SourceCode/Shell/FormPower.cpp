/*
 * Builds the Power settings page as a hidden TfrmPower form whose Container widget is moved into a
 * settings tab. GuiFromObject and ObjectFromGui copy values between the controls and a
 * TPowerSettings object the form does not own. PowerPage's Activated callback starts and stops
 * TimerPwr, and each tick does two things. It compares the power type with FLastPowerType and
 * announces a change through AnnouncePowerChange, and while the tab is visible it refreshes the
 * CPU bar and the battery labels. FormDestroy writes the controls back while the settings still
 * belong to the main window, then takes Container back into the form.
 */
#include "FormPower.h"

#include "FormSettings.h"
#include "MainForm.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "Platform/Sound.h"
#include "VmDesktop.h"
#include "VmDrawingForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The click-through notice of the announcement.
class TPowerNotice : public QWidget {
public:
    // These flags make a frameless, stay-on-top tooltip window that ignores input and focus and
    // bypasses the X11 window manager, so clicks go through to whatever lies beneath.
    explicit TPowerNotice(const QString& Text)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::X11BypassWindowManagerHint)
    {
        setObjectName(QStringLiteral("PowerNotice"));
        setAccessibleName(Text);
        // WA_DeleteOnClose frees the notice when the single-shot timer closes it, so the caller
        // keeps no pointer to it.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        FText = Text;
        QFont f = font();
        f.setPointSize(32);
        setFont(f);
        // Sized after the 32-point font is set, so the metrics are those of the large text. The
        // added QSize(16, 8) makes the box 16 px wider and 8 px taller than the line.
        const QSize text = fontMetrics().size(Qt::TextSingleLine, Text);
        resize(text + QSize(16, 8));
        // The single-shot is bound to this widget as its context, so the close never runs on a
        // notice that is already gone.
        QTimer::singleShot(kPowerNoticeMs, this, [this] { close(); });
    }

protected:
    // The whole rect is filled before the text is drawn, so the box is opaque, near-black, with
    // centred white text.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 20, 20));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, FText);
    }

private:
    QString FText;
};

}  // namespace

// The desktop path needs every link: a current drawing form, an allocated handle, a window, and
// that window mapped. If any one is missing, the code falls through to the notice window.
void AnnouncePowerChange(const QString& Text)
{
    TDrawingForm* desk = TDrawingForm::Current();
    if (desk && desk->HandleAllocated() && desk->Window() && desk->Window()->Mapped()) {
        const QString family = QGuiApplication::font().family();
        // The black copy at 5,5 drawn before the white one at 3,3 gives a 2-pixel drop shadow.
        // Swapping the two calls would hide the white text under the shadow.
        DrawTextOnDesktop(5, 5, Text, family, 32, 0x000000);   // shadow
        DrawTextOnDesktop(3, 3, Text, family, 32, 0xFFFFFF);
        return;
    }
    auto* notice = new TPowerNotice(Text);
    // Without a primary screen the notice keeps its default position.
    if (QScreen* s = QGuiApplication::primaryScreen()) notice->move(s->geometry().topLeft() + QPoint(3, 3));
    notice->show();
}

// The page is built inside Container rather than directly on the form, so CreateParented can move
// the whole content into a tab while the form stays hidden. TimerPwr gets its 1-second interval
// here but is not started.
TfrmPower::TfrmPower(QWidget* Owner) : TQuillForm(Owner, asNone)
{
    setObjectName(QStringLiteral("frmPower"));
    setWindowTitle(QStringLiteral("Power"));
    TimerPwr.setInterval(1000);

    auto* own = new QVBoxLayout(this);
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    own->addWidget(Container);
    auto* layout = new QVBoxLayout(Container);

    auto* cpu = new QGroupBox(QStringLiteral("CPU"), Container);
    cpu->setObjectName(QStringLiteral("grpCPU"));
    auto* c = new QVBoxLayout(cpu);
    c->addWidget(new QLabel(QStringLiteral("CPU utilization (all programs)"), cpu));
    prgCPU = new QProgressBar(cpu);
    prgCPU->setObjectName(QStringLiteral("prgCPU"));
    prgCPU->setRange(0, 100);
    prgCPU->setValue(0);
    c->addWidget(prgCPU);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Don't change the wallpaper if CPU utilization is above"), cpu));
    spnMaxCPU = new QSpinBox(cpu);
    spnMaxCPU->setObjectName(QStringLiteral("spnMaxCPU"));
    // Per the tooltip, the top value 101 turns the CPU check off. 2 is the lowest threshold the
    // user can set.
    spnMaxCPU->setRange(2, 101);
    spnMaxCPU->setToolTip(QStringLiteral("101% disables this feature."));
    row->addWidget(spnMaxCPU);
    row->addWidget(new QLabel(QStringLiteral("%"), cpu));
    row->addStretch(1);
    c->addLayout(row);
    layout->addWidget(cpu);

    auto* bat = new QGroupBox(QStringLiteral("Battery"), Container);
    bat->setObjectName(QStringLiteral("grpBattery"));
    auto* b = new QVBoxLayout(bat);
    lblBatProc = new QLabel(QStringLiteral("Battery status: ?"), bat);
    lblBatProc->setObjectName(QStringLiteral("lblBatProc"));
    lblPwrType = new QLabel(QStringLiteral("Power status: ?"), bat);
    lblPwrType->setObjectName(QStringLiteral("lblPwrType"));
    chkOutOfJuice = new QCheckBox(QStringLiteral("Announce when the laptop switches from AC to batteries"), bat);
    chkOutOfJuice->setObjectName(QStringLiteral("chkOutOfJuice"));
    chkBatteries = new QCheckBox(QStringLiteral("Don't change the wallpaper when running on batteries."), bat);
    chkBatteries->setObjectName(QStringLiteral("chkBatteries"));
    for (QWidget* w : std::initializer_list<QWidget*>{lblBatProc, lblPwrType, chkOutOfJuice, chkBatteries})
        b->addWidget(w);
    layout->addWidget(bat);
    layout->addStretch(1);

    connect(&TimerPwr, &QTimer::timeout, this, [this] { TimerPwrTimer(); });
}

TfrmPower::~TfrmPower() { DoDestroy(); }

// The order matters. Settings is set before GuiFromObject reads it, and the change handlers are
// connected only after the controls are filled. The handlers also test Initializing, so a later
// GuiFromObject run under Initializing does not echo back into Settings.
TfrmPower* TfrmPower::CreateParented(QWidget* Parent, TPowerSettings* PowerSettings)
{
    Assert(Parent != nullptr, QStringLiteral("TfrmPower.Initialize: Parent cannot be nil"));
    Assert(PowerSettings != nullptr, QStringLiteral("TfrmPower.Initialize: aSettings cannot be nil"));
    // Lives as long as Parent (hidden, as its child window).
    auto* f = new TfrmPower(Parent);
    f->hide();
    f->Settings = PowerSettings;
    // Starting from pwUnknown means the first tick that reads a different type counts as a change
    // and announces the current source.
    f->FLastPowerType = pwUnknown;
    f->Initializing = true;
    f->GuiFromObject();
    f->Initializing = false;
    const auto changed = [f] {
        if (!f->Initializing) f->ObjectFromGui();
    };
    connect(f->chkBatteries, &QCheckBox::toggled, f, changed);
    connect(f->chkOutOfJuice, &QCheckBox::toggled, f, changed);
    // Every edit writes all three controls back at once, so Settings matches the controls after
    // each change.
    connect(f->spnMaxCPU, &QSpinBox::valueChanged, f, changed);
    // Only Container moves into Parent. The form itself stays a hidden child of Parent, its owner
    // from construction.
    f->Container->setParent(Parent);
    f->Container->show();
    // The timer runs only while the page is shown (PowerPage's Activated).
    Assert(!f->isMinimized() && !f->isMaximized(), QStringLiteral("TfrmPower: the window state must be normal"));
    return f;
}

// Needs Settings to be non-null, which CreateParented asserts.
void TfrmPower::GuiFromObject()
{
    chkBatteries->setChecked(Settings->CheckBatteries);
    chkOutOfJuice->setChecked(Settings->NotifyPowerChange);
    spnMaxCPU->setValue(Settings->HighCpuThreshold);
}

void TfrmPower::ObjectFromGui()
{
    Settings->CheckBatteries = chkBatteries->isChecked();
    Settings->NotifyPowerChange = chkOutOfJuice->isChecked();
    Settings->HighCpuThreshold = spnMaxCPU->value();
}

// Announcing runs whenever the timer ticks and notification is on. The display refresh below runs
// only while Container's parent tab is visible.
void TfrmPower::TimerPwrTimer()
{
    if (!Settings) return;
    if (Settings->NotifyPowerChange) {
        const TPowerType now = GetPowerStatus();
        // Only transitions are announced; equal readings on consecutive ticks stay silent.
        if (now != FLastPowerType) {
            FLastPowerType = now;
            if (now == pwTypeBat) {
                AnnouncePowerChange(QStringLiteral("Powered from batteries."));
                // The three beep sequences in one go, without holding the window.
                Sound().StartTones({{700, 70}, {0, 50}, {300, 300}, {800, 300}, {700, 70}, {0, 50}, {300, 300}});
            } else if (now == pwTypeAC) {
                AnnouncePowerChange(QStringLiteral("Powered from grid."));
            } else {
                AnnouncePowerChange(QStringLiteral("Power supply status unavailable!"));
            }
        }
    }
    if (Container && Container->parentWidget() && Container->parentWidget()->isVisible()) {
        // SampleIfDue lets the settings object decide whether to take a new CPU sample. The bar
        // shows LastCpuUsage clamped into its 0..100 range.
        Settings->SampleIfDue();
        prgCPU->setValue(std::clamp(Settings->LastCpuUsage, 0, 100));
        lblPwrType->setText(GetPowerStatusStr());
        // Any reading outside 0..100, for example -1, is shown as "No battery detected."
        const int charge = GetBatteryPercent();
        lblBatProc->setText(charge >= 0 && charge <= 100
                                ? QStringLiteral(" Battery left: ") + QString::number(charge) + QStringLiteral("%")
                                : QStringLiteral("No battery detected."));
    }
}

// The timer stops first, so no tick runs during teardown. While the global ::Initializing is set,
// nothing is written back and Container stays where it is.
void TfrmPower::FormDestroy()
{
    TimerPwr.stop();
    if (::Initializing) return;
    // The settings are the main window's: written back only while they exist.
    const bool settingsAlive = frmVelora ? frmVelora->PowerSettings() == Settings : Settings != nullptr;
    if (Container && settingsAlive && Settings) ObjectFromGui();
    // Taking Container back into the form makes it go with the form instead of staying in the tab.
    if (Container && Container->parentWidget() != this) Container->setParent(this);
}

// A null Source, or a Source that returns null, gives no page, and the dialog can try again on a
// later activation. Create stores the form in Container's "PowerPage" property, so Activated can
// find the form from the page widget alone.
TSettingsPage PowerPage(std::function<TPowerSettings*()> Source)
{
    TSettingsPage page;
    page.Create = [Source](QWidget* Tab) -> QWidget* {
        TPowerSettings* settings = Source ? Source() : nullptr;
        if (!settings) return nullptr;
        TfrmPower* f = TfrmPower::CreateParented(Tab, settings);
        f->Container->setProperty("PowerPage", QVariant::fromValue(static_cast<QObject*>(f)));
        return f->Container;
    };
    page.Activated = [](QWidget* Page, bool Active) {
        // qobject_cast turns a missing property or an object of another type into null, and
        // Activated then does nothing.
        auto* f = qobject_cast<TfrmPower*>(Page ? Page->property("PowerPage").value<QObject*>() : nullptr);
        if (!f) return;
        if (Active) f->TimerPwr.start();
        else f->TimerPwr.stop();
    };
    return page;
}

// The source reads frmVelora each time a page is made, so it uses whichever main window exists at
// that moment.
void RegisterPowerPage()
{
    RegisterSettingsPage(QStringLiteral("tabPower"), PowerPage([]() -> TPowerSettings* {
                             return frmVelora ? frmVelora->PowerSettings() : nullptr;
                         }));
}
