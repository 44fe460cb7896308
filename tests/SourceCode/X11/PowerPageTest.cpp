// The settings dialog's power page on the shared test X server, in a child
// process (one application object each): a fake power-supply tree, the
// recording sound service, the announcement read back with XGetImage.
#include "FormPower.h"
#include "FormSettings.h"
#include "ProgramChild.h"
#include "ProgramRun.h"
#include "Platform/DesktopWindow.h"
#include "Platform/PowerSupply.h"
#include "Platform/Sound.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/AppData.h"
#include "VmDrawingForm.h"
#include "support/FakePowerSupplies.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr const char* kChildVar = "VELORA_POWER_CHILD";

class RecordingTones final : public ISoundService {
public:
    void PlayFile(const QString&) override {}
    // Tones that hold the caller until they sounded, and tones started without waiting.
    void PlayTones(const QList<ToneStep>& tones) override { Held.append(tones); }
    void StartTones(const QList<ToneStep>& tones) override { Tones.append(tones); }
    QList<QList<ToneStep>> Held, Tones;
};

// The power-supply tree of a laptop on mains, on battery, or of a desktop.
enum class TMachine { LaptopOnAC, LaptopOnBattery, Desktop };

void WriteTree(FakePowerSupplies& Tree, TMachine M)
{
    Tree.Add(QStringLiteral("AC"), {{"type", "Mains"}, {"online", M == TMachine::LaptopOnBattery ? "0" : "1"}});
    if (M != TMachine::Desktop)
        Tree.Add(QStringLiteral("BAT0"), {{"type", "Battery"},
                                          {"status", M == TMachine::LaptopOnBattery ? "Discharging" : "Charging"},
                                          {"capacity", "73"}});
}

QList<QWidget*> Notices()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("PowerNotice") && w->isVisible()) out << w;
    return out;
}

// Bright pixels (the text) in the picture.
int BrightPixels(const QImage& Img)
{
    int n = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if (qGray(Img.pixel(x, y)) > 200) ++n;
    return n;
}

struct TPage {
    TPowerSettings Settings;
    QWidget Tab;
    QWidget* Content = nullptr;
    TfrmPower* Page = nullptr;
    TSettingsPage Reg;
    TPage()
    {
        new QVBoxLayout(&Tab);
        Tab.resize(500, 400);
        Tab.show();
        Reg = PowerPage([this] { return &Settings; });
        Content = Reg.Create(&Tab);
        Page = Content ? qobject_cast<TfrmPower*>(Content->property("PowerPage").value<QObject*>()) : nullptr;
    }
};

void Announcements()
{
    TAppData* app = CreateAppData(QStringLiteral("VeloraPowerTest"), QString(), true);
    TQuillForm* main = nullptr;
    app->CreateMainForm(main, false, false, asNone);
    main->HandlePostInitialize();
    RecordingTones sound;
    ServiceSwap useSound(Sound, SetSoundService, &sound);
    auto tree = std::make_unique<FakePowerSupplies>();
    WriteTree(*tree, TMachine::LaptopOnAC);
    SetPowerSupplyFolder(tree->Path());
    XClient x;

    TPage p;
    ASSERT_NE(p.Page, nullptr);
    EXPECT_EQ(p.Content->parentWidget(), &p.Tab);
    EXPECT_EQ(p.Page->spnMaxCPU->value(), 80);
    EXPECT_TRUE(p.Page->chkOutOfJuice->isChecked());
    EXPECT_TRUE(p.Page->chkBatteries->isChecked());

    // The timer runs only while the tab is the active one: not from its creation.
    EXPECT_FALSE(p.Page->TimerPwr.isActive());
    p.Reg.Activated(p.Content, true);
    EXPECT_TRUE(p.Page->TimerPwr.isActive());
    EXPECT_EQ(p.Page->TimerPwr.interval(), 1000);
    p.Reg.Activated(p.Content, false);
    EXPECT_FALSE(p.Page->TimerPwr.isActive());

    struct Step {
        const char* What;
        TMachine Machine;
        const char* Announced;  // nullptr: nothing new
        int Tones;              // beeps started so far
        const char* PowerLabel;
        const char* BatteryLabel;
    };
    const Step steps[] = {
        // The first tick announces the current source.
        {"first tick on AC", TMachine::LaptopOnAC, "Powered from grid.", 0, "Running on AC.", " Battery left: 73%"},
        {"still on AC", TMachine::LaptopOnAC, nullptr, 0, "Running on AC.", " Battery left: 73%"},
        // Unplugged: text and the three beep sequences.
        {"unplugged", TMachine::LaptopOnBattery, "Powered from batteries.", 1, "Running on batteries!",
         " Battery left: 73%"},
        {"a desktop", TMachine::Desktop, "Powered from grid.", 1, "Running on AC.", "No battery detected."},
    };
    for (const Step& s : steps) {
        for (QWidget* n : Notices()) n->close();
        tree = std::make_unique<FakePowerSupplies>();
        WriteTree(*tree, s.Machine);
        SetPowerSupplyFolder(tree->Path());
        p.Page->TimerPwrTimer();
        const QList<QWidget*> shown = Notices();
        if (s.Announced) {
            ASSERT_EQ(shown.size(), 1) << s.What;
            QWidget* n = shown.first();
            EXPECT_EQ(n->accessibleName(), QString::fromLatin1(s.Announced)) << s.What;
            EXPECT_TRUE(n->windowFlags().testFlag(Qt::WindowTransparentForInput)) << s.What;
            EXPECT_TRUE(n->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << s.What;
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            EXPECT_EQ(n->pos(), screen.topLeft() + QPoint(3, 3)) << s.What;
            EXPECT_GE(QFontInfo(n->font()).pointSize(), 32) << s.What;
            // The text is on the screen.
            int bright = 0;
            QElapsedTimer drawn;
            drawn.start();
            for (;;) {
                QApplication::sync();
                bright = BrightPixels(x.Grab(n->winId(), QRect(QPoint(0, 0), n->size())));
                if (bright >= 50 || drawn.elapsed() > kEventLimitMs) break;
                QTest::qWait(50);
            }
            EXPECT_GE(bright, 50) << s.What;
        } else {
            EXPECT_TRUE(shown.isEmpty()) << s.What;
        }
        EXPECT_EQ(sound.Tones.size(), s.Tones) << s.What;
        EXPECT_EQ(p.Page->lblPwrType->text(), QString::fromLatin1(s.PowerLabel)) << s.What;
        EXPECT_EQ(p.Page->lblBatProc->text(), QString::fromLatin1(s.BatteryLabel)) << s.What;
    }
    // The three sequences in one go, started without holding the window.
    const QList<QList<ToneStep>> beeps = {{{700, 70}, {0, 50}, {300, 300}, {800, 300}, {700, 70}, {0, 50}, {300, 300}}};
    EXPECT_EQ(sound.Tones, beeps);
    EXPECT_TRUE(sound.Held.isEmpty());

    // The notice goes by itself.
    QPointer<QWidget> last(Notices().value(0));
    ASSERT_TRUE(last);
    QTRY_VERIFY_WITH_TIMEOUT(!last, kPowerNoticeMs + kEventLimitMs);

    // With the announcement off nothing is announced.
    p.Page->chkOutOfJuice->click();
    EXPECT_FALSE(p.Settings.NotifyPowerChange);
    tree = std::make_unique<FakePowerSupplies>();
    WriteTree(*tree, TMachine::LaptopOnBattery);
    SetPowerSupplyFolder(tree->Path());
    p.Page->TimerPwrTimer();
    EXPECT_TRUE(Notices().isEmpty());
    EXPECT_EQ(sound.Tones.size(), 1);

    // The program's desktop window, when mapped, carries the text instead.
    p.Page->chkOutOfJuice->click();
    p.Tab.hide();  // nothing of ours over the corner
    std::unique_ptr<TDrawingForm> desk(TDrawingForm::GetHiddenWindow(0, true));
    ASSERT_TRUE(desk->HandleAllocated());
    // Still AC as last announced (nothing is remembered while it is off): now battery.
    p.Page->TimerPwrTimer();
    EXPECT_TRUE(Notices().isEmpty());
    EXPECT_EQ(sound.Tones.size(), 2);
    EXPECT_TRUE(sound.Held.isEmpty());
    // The picture the window shows (its way to the screen is the drawing form's own test;
    // other tests' windows may lie over the corner of the shared server).
    EXPECT_GE(BrightPixels(desk->Window()->Image().copy(0, 0, 500, 60)), 50)
        << "\"Powered from batteries.\" on the desktop window";

    SetPowerSupplyFolder(QString());
}

void Threshold()
{
    TAppData* app = CreateAppData(QStringLiteral("VeloraPowerTest"), QString(), true);
    TQuillForm* main = nullptr;
    app->CreateMainForm(main, false, false, asNone);
    main->HandlePostInitialize();
    FakePowerSupplies tree;
    WriteTree(tree, TMachine::LaptopOnAC);
    SetPowerSupplyFolder(tree.Path());
    TPage p;
    ASSERT_NE(p.Page, nullptr);
    p.Page->chkBatteries->click();
    EXPECT_FALSE(p.Settings.CheckBatteries);
    struct Case {
        int Threshold;  // set in the page
        int Load;       // the last CPU load
        bool Busy;      // the change is postponed
    };
    const Case cases[] = {
        {80, 79, false},   // below
        {80, 80, true},    // at the threshold
        {101, 100, false}, // 101 never postpones
        {2, 1, false},     // the lowest setting
        {2, 2, true},
    };
    for (const Case& c : cases) {
        p.Page->spnMaxCPU->setValue(c.Threshold);
        EXPECT_EQ(p.Settings.HighCpuThreshold, c.Threshold);
        p.Settings.LastCpuUsage = c.Load;
        EXPECT_EQ(p.Settings.CpuIsBusy(), c.Busy) << c.Threshold << " " << c.Load;
    }
    // Values out of range stay in 2..101.
    p.Page->spnMaxCPU->setValue(150);
    EXPECT_EQ(p.Settings.HighCpuThreshold, 101);
    // While the tab shows, the page samples the load (at most every 2 s)
    // and its CPU bar follows the last load.
    qint64 now = qint64(1) << 40;  // later than any sample the page's own timer took
    p.Settings.Clock = [&] { return now; };
    p.Settings.LastCpuUsage = 555;
    p.Page->TimerPwrTimer();
    EXPECT_NE(p.Settings.LastCpuUsage, 555) << "the page sampled";
    now += 1000;
    p.Settings.LastCpuUsage = 42;
    p.Page->TimerPwrTimer();
    EXPECT_EQ(p.Page->prgCPU->value(), 42) << "a second later the sample stands";
    p.Settings.Clock = [] { return qint64(1) << 40; };  // outlives now
    SetPowerSupplyFolder(QString());
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"Announcements", Announcements},
        {"Threshold", Threshold},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("PowerChild", kChildVar, Scenarios);

class PowerPageWindow : public ProgramRunTest {
protected:
    PowerPageWindow() : ProgramRunTest("PowerChild", kChildVar) {}
};

TEST_F(PowerPageWindow, AnnouncesTheSourceOnTheScreenAndBeepsOnBattery) { ExpectPasses("Announcements"); }
TEST_F(PowerPageWindow, ThresholdAndBatteryRuleReachTheSettings) { ExpectPasses("Threshold"); }

}  // namespace
