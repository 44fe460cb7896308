/*
 * Checks the processor-load monitor, the power settings that combine load with battery state, and
 * the power utilities, without touching real hardware or logind. The power readers are pointed at
 * fake power_supply trees, and a recording session-power service takes the place of the real one
 * for each case. Load tests feed idle and total counters in by hand, so every expected percentage
 * can be traced. Only the tests that sample this machine leave the load open, and they check just
 * the 0 to 100 range. Each fake lives for one loop iteration, so cases never see each other's
 * state.
 */
#include <gtest/gtest.h>

#include "Platform/PowerSupply.h"
#include "Platform/SessionPower.h"
#include "QuillVcl/Common/Power.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "support/FakePowerSupplies.h"
#include "support/ServiceSwap.h"

#include <QStringList>

namespace {

// Records what would have gone to logind and answers from settable results.
class RecordingSessionPower final : public ISessionPowerService {
public:
    // Records the method name and returns CanAnswer; the shutdown cases below show that only a
    // "yes" here leads on to Request.
    QString Can(const QString& method) override
    {
        Sent.append(method);
        return CanAnswer;
    }
    bool Request(const QString& method, bool interactive) override
    {
        // The suffix makes the interactive flag visible in Sent, so a case can tell a request sent
        // with it from one sent without it.
        Sent.append(method + (interactive ? QStringLiteral(" interactive") : QString()));
        return Accept;
    }
    QString CanAnswer = QStringLiteral("yes");
    bool Accept = true;
    QStringList Sent;
    // Declared last, so CanAnswer, Accept and Sent are set before the swap installs this object,
    // and destroyed first, so the swap ends before those fields go away.
    ServiceSwap<ISessionPowerService> Use{SessionPower, SetSessionPowerService, this};  // installed while it lives
};

// Points the power readers at a fake tree while it lives.
class UsePowerTree {
public:
    // Each loop iteration builds one of these, so the power readers see only that case's tree, and
    // the next iteration sets its own.
    explicit UsePowerTree(const QString& folder) { SetPowerSupplyFolder(folder); }
    ~UsePowerTree() { SetPowerSupplyFolder(QString()); }
};

// Offline mains plus a discharging battery with the given capacity: the shape the readers report
// as running on batteries.
void OnBattery(FakePowerSupplies& t, const char* percent)
{
    t.Add("AC", {{"type", "Mains"}, {"online", "0"}});
    t.Add("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", percent}});
}

}  // namespace

TEST(CpuMonitor, LoadBetweenSamples)
{
    // Load is the busy share of the ticks since the previous sample, where busy is the total delta
    // minus the idle delta. A backward step still becomes the new record: the last step's 10 ticks
    // count from 5000, not from 5130, so they give 100.
    struct Step { qint64 idle, total; int load; int count; } steps[] = {
        {1000, 5000, 0, 0},    // first sample: primes the record only
        {1050, 5100, 50, 1},   // 50 of 100 ticks busy
        {1050, 5100, 0, 1},    // no time passed: no slot filled
        {1051, 5108, 88, 2},   // 7 of 8 = 87.5: ties to even
        {1054, 5116, 62, 3},   // 5 of 8 = 62.5: ties to even
        {1064, 5126, 0, 4},    // all idle
        {1200, 5130, 0, 5},    // idle ran ahead of the total: clamped
        {1200, 5000, 0, 5},    // counters went back: nothing filled
        {1200, 5010, 100, 6},
    };
    TCpuMonitor mon;
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(mon.GetCpuUsage(s.idle, s.total), s.load) << "step " << i;
        // FCount rises only when a step fills a history slot, so it tells a real zero load apart
        // from a skipped step.
        EXPECT_EQ(mon.FCount, s.count) << "step " << i;
        ++i;
    }
}

TEST(CpuMonitor, HistoryKeepsTheLastTen)
{
    TCpuMonitor mon;
    EXPECT_EQ(mon.GetAverageCpuUsage(), 0);
    qint64 idle = 0, total = 100;
    // Primes the record; each loop step then adds 100 ticks, of which 100 - load are idle.
    mon.GetCpuUsage(idle, total);
    // Loads 10, 20, ..., 120 -> clamped at 100 from the tenth on.
    for (int k = 1; k <= 12; ++k) {
        const int load = std::min(k * 10, 100);
        total += 100;
        idle += 100 - load;
        EXPECT_EQ(mon.GetCpuUsage(idle, total), load);
    }
    EXPECT_EQ(mon.FCount, 10);
    // Ten slots written twelve times wrap the write index to 12 mod 10 = 2.
    EXPECT_EQ(mon.FIndex, 2);
    // The last ten loads: 30, 40, ..., 90, 100, 100, 100.
    EXPECT_EQ(mon.GetAverageCpuUsage(), (30 + 40 + 50 + 60 + 70 + 80 + 90 + 300) / 10);
}

TEST(CpuMonitor, SamplesThisMachine)
{
    TCpuMonitor mon;
    // With no counters given, the monitor reads the machine's own. The first call only primes, so
    // it returns 0 and fills nothing, while the stored total becomes positive.
    EXPECT_EQ(mon.GetCpuUsage(), 0);
    EXPECT_EQ(mon.FCount, 0);
    EXPECT_GT(mon.FPrevTotal, 0);
    volatile double x = 0;
    for (int i = 0; i < 3000000; ++i) x = x + i;  // let the counters move
    const int load = mon.GetCpuUsage();
    // The real load cannot be predicted, so only its range is checked.
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

TEST(PowerSettings, DefaultsAndSampler)
{
    TPowerSettings ps;
    EXPECT_TRUE(ps.CheckBatteries);
    EXPECT_TRUE(ps.NotifyPowerChange);
    EXPECT_EQ(ps.HighCpuThreshold, 80);
    EXPECT_EQ(ps.LastCpuUsage, 0);
    ps.LastCpuUsage = 55;
    ps.Sample();  // the first sample primes the monitor
    // Priming returns a load of 0, which overwrites the 55 set by hand.
    EXPECT_EQ(ps.LastCpuUsage, 0);
    ps.Sample();
    EXPECT_GE(ps.LastCpuUsage, 0);
    EXPECT_LE(ps.LastCpuUsage, 100);
    ps.CheckBatteries = false;
    ps.HighCpuThreshold = 10;
    ps.LastCpuUsage = 3;
    // Reset puts back the defaults checked above and clears the last load.
    ps.Reset();
    EXPECT_TRUE(ps.CheckBatteries);
    EXPECT_EQ(ps.HighCpuThreshold, 80);
    EXPECT_EQ(ps.LastCpuUsage, 0);
}

TEST(PowerSettings, SamplesOnlyWhenAskedAndAtMostEveryTwoSeconds)
{
    TPowerSettings ps;
    qint64 now = 100000;
    // The sampler reads time from Clock in milliseconds, so steps can sit exactly at the
    // two-second gap and just around it.
    ps.Clock = [&] { return now; };
    constexpr int kUntouched = 555;  // no sample gives this load
    struct Step { qint64 At; bool Sampled; const char* What; } steps[] = {
        {100000, true, "the first ask samples (and primes)"},
        {100000, false, "asked again at once"},
        {101999, false, "just under two seconds later"},
        {102000, true, "two seconds after the last sample"},
        {102500, false, "half a second after that"},
        {170000, true, "a minute later (a hidden count-down's tick)"},
    };
    for (const Step& s : steps) {
        now = s.At;
        // Set before each ask: any sample yields 0 to 100, so a changed value proves a sample was
        // taken.
        ps.LastCpuUsage = kUntouched;
        ps.SampleIfDue();
        EXPECT_EQ(ps.LastCpuUsage != kUntouched, s.Sampled) << s.What;
    }
    ps.HighCpuThreshold = 100;
    // The gate is on for thresholds up to 100 and off at 101, a load no sample can reach.
    EXPECT_TRUE(ps.LoadGateOn());
    ps.HighCpuThreshold = 101;
    EXPECT_FALSE(ps.LoadGateOn()) << "101 turns the gate off";
}

TEST(PowerSettings, BusyByLoadOrBattery)
{
    FakePowerSupplies battery, desktop, broken;
    OnBattery(battery, "50");
    broken.Add("AC", {{"type", "Mains"}, {"online", FakePowerSupplies::kUnreadable}});
    // Busy when the load is at or above the threshold, or when batteries are checked and the tree
    // reports batteries. An unreadable or missing tree counts as not on battery, so only the load
    // can make it busy.
    struct Case { const char* what; QString tree; int threshold; int load; bool checkBat; bool busy; } cases[] = {
        {"load at the threshold", desktop.Path(), 80, 80, true, true},
        {"load just below", desktop.Path(), 80, 79, true, false},
        {"101 never trips", desktop.Path(), 101, 100, true, false},
        {"on battery", battery.Path(), 80, 0, true, true},
        {"on battery, batteries not checked", battery.Path(), 80, 10, false, false},
        {"on battery, busy by load anyway", battery.Path(), 80, 90, false, true},
        {"unreadable tree is not battery", broken.Path(), 80, 10, true, false},
        {"no power_supply folder", desktop.Path() + QStringLiteral("/gone"), 80, 10, true, false},
    };
    TPowerSettings ps;
    for (const Case& c : cases) {
        UsePowerTree use(c.tree);
        ps.HighCpuThreshold = c.threshold;
        ps.LastCpuUsage = c.load;
        ps.CheckBatteries = c.checkBat;
        EXPECT_EQ(ps.CpuIsBusy(), c.busy) << c.what;
        // The reason names what decided, and is there exactly when busy.
        const QString why = ps.BusyReason();
        EXPECT_EQ(!why.isEmpty(), c.busy) << c.what;
        if (c.load >= c.threshold)
            EXPECT_TRUE(why.contains(QStringLiteral("CPU load is %1 %").arg(c.load))) << why.toStdString();
        else if (c.busy)
            EXPECT_TRUE(why.contains(QStringLiteral("battery"))) << why.toStdString();
    }
}

TEST(PowerUtilities, StatusPercentAndText)
{
    FakePowerSupplies battery, ac, desktop, broken;
    OnBattery(battery, "42");
    ac.Add("AC", {{"type", "Mains"}, {"online", "1"}});
    ac.Add("BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "90"}});
    broken.Add("BAT0", {{"type", FakePowerSupplies::kUnreadable}, {"capacity", "77"}});
    // A tree with no supplies reads as AC with no percent (-1). A battery whose type cannot be
    // read gives unknown status and -1, even though its capacity file holds 77.
    struct Case { QString tree; TPowerType type; int percent; const char* text; } cases[] = {
        {battery.Path(), pwTypeBat, 42, "Running on batteries!"},
        {ac.Path(), pwTypeAC, 90, "Running on AC."},
        {desktop.Path(), pwTypeAC, -1, "Running on AC."},
        {broken.Path(), pwUnknown, -1, "Power supply status unavailable."},
    };
    for (const Case& c : cases) {
        UsePowerTree use(c.tree);
        EXPECT_EQ(GetPowerStatus(), c.type) << c.text;
        EXPECT_EQ(GetBatteryPercent(), c.percent) << c.text;
        EXPECT_EQ(GetPowerStatusStr(), QLatin1String(c.text));
    }
}

TEST(PowerUtilities, ShutDownAsksLogindFirst)
{
    // Only a "yes" to the Can question leads to the request. Every other answer, the empty one
    // included, returns false with just the question sent. No recorded request carries the
    // interactive suffix.
    struct Case { const char* answer; bool reboot; bool accept; bool result; QStringList sent; } cases[] = {
        {"yes", false, true, true, {"CanPowerOff", "PowerOff"}},
        {"yes", true, true, true, {"CanReboot", "Reboot"}},
        {"yes", false, false, false, {"CanPowerOff", "PowerOff"}},  // logind refused
        {"challenge", false, true, false, {"CanPowerOff"}},         // would need a password
        {"no", true, true, false, {"CanReboot"}},
        {"na", false, true, false, {"CanPowerOff"}},
        {"", false, true, false, {"CanPowerOff"}},                  // logind not reachable
    };
    for (const Case& c : cases) {
        RecordingSessionPower logind;
        logind.CanAnswer = QLatin1String(c.answer);
        logind.Accept = c.accept;
        EXPECT_EQ(ShutDownWindows(true, c.reboot), c.result) << c.answer << c.reboot;
        EXPECT_EQ(logind.Sent, c.sent) << c.answer << c.reboot;
    }
}

TEST(PowerUtilities, SleepSuspendsWithoutAsking)
{
    for (bool accept : {true, false}) {
        RecordingSessionPower logind;
        logind.Accept = accept;
        // Suspend is requested at once, with no Can question, and the result is whatever the
        // service accepts.
        EXPECT_EQ(SystemSleep(true), accept);
        EXPECT_EQ(logind.Sent, QStringList{QStringLiteral("Suspend")});
    }
}
