/*
 * Checks how ReadPowerSupplies turns a folder of power-supply entries into a power source and a
 * battery percentage, where -1 means no percentage. FakePowerSupplies builds a temporary tree with
 * one subfolder of attribute files per entry; each case builds a fresh tree, reads it and compares
 * both results. Further tests cover a missing folder, the folder setting used by the argument-less
 * ReadPowerSupplies, and how ReadSysAttribute trims and bounds what it reads.
 */
#include <gtest/gtest.h>

#include "Platform/PowerSupply.h"
#include "support/FakePowerSupplies.h"

#include <functional>

namespace {

using Attrs = QList<QPair<QString, QString>>;
// Value the cases give an attribute that is meant to read as unreadable.
const QString U = QLatin1String(FakePowerSupplies::kUnreadable);

Attrs Mains(const char* online) { return {{"type", "Mains"}, {"online", online}}; }
Attrs Battery(const QString& status, const QString& capacity) { return {{"type", "Battery"}, {"status", status}, {"capacity", capacity}}; }

// Comparing names instead of enum values makes a mismatch print readable text next to the case
// description.
const char* Name(TPowerSource s)
{
    return s == TPowerSource::AC ? "AC" : s == TPowerSource::Battery ? "Battery" : "Unknown";
}

}  // namespace

TEST(PowerSupply, SourceAndChargeOfFakeTrees)
{
    // Each case starts from an empty tree that build fills; source and percent are what
    // ReadPowerSupplies must return for it.
    struct Case {
        const char* what;
        std::function<void(FakePowerSupplies&)> build;
        TPowerSource source;
        int percent;
    } cases[] = {
        {"desktop without entries", [](FakePowerSupplies&) {}, TPowerSource::AC, -1},
        {"laptop on AC, charging",
         [](FakePowerSupplies& t) { t.Add("AC", Mains("1")); t.Add("BAT0", Battery("Charging", "55")); },
         TPowerSource::AC, 55},
        {"laptop on battery",
         [](FakePowerSupplies& t) { t.Add("AC", Mains("0")); t.Add("BAT0", Battery("Discharging", "40")); },
         TPowerSource::Battery, 40},
        {"two batteries count by what they hold",
         [](FakePowerSupplies& t) {
             // Energy totals decide the share: (30 + 5) of (50 + 25) Wh is 46.7 %, expected as 47,
             // so the result is rounded rather than truncated; the two capacity attributes, 60 and
             // 20, are not what counts here.
             t.Add("ADP1", Mains("0"));
             t.Add("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "60"},
                            {"energy_now", "30000000"}, {"energy_full", "50000000"}});
             t.Add("BAT1", {{"type", "Battery"}, {"status", "Unknown"}, {"capacity", "20"},
                            {"energy_now", "5000000"}, {"energy_full", "25000000"}});
         },
         TPowerSource::Battery, 47},  // 35 of 75 Wh
        {"two batteries, capacities only",
         [](FakePowerSupplies& t) { t.Add("BAT0", Battery("Discharging", "61")); t.Add("BAT1", Battery("Full", "100")); },
         TPowerSource::Battery, 81},
        {"discharging mouse battery on a desktop",
         [](FakePowerSupplies& t) {
             // An entry with scope Device is not counted as a system battery, so a discharging
             // mouse leaves the desktop on AC with no percentage.
             t.Add("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "30"}});
         },
         TPowerSource::AC, -1},
        {"mouse battery beside a laptop on AC",
         [](FakePowerSupplies& t) {
             // The laptop battery alone gives 100; the mouse's 30 % would lower it if device
             // batteries were counted.
             t.Add("AC", Mains("1"));
             t.Add("BAT0", Battery("Full", "100"));
             t.Add("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "30"}});
         },
         TPowerSource::AC, 100},
        {"battery full without a mains entry",
         [](FakePowerSupplies& t) { t.Add("BAT0", Battery("Not charging", "80")); }, TPowerSource::AC, 80},
        {"charge from charge_now and charge_full",
         [](FakePowerSupplies& t) {
             // With no capacity attribute the share comes from charge_now over charge_full: 1000 /
             // 4000 = 25 %.
             t.Add("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "1000"}, {"charge_full", "4000"}});
         },
         TPowerSource::Battery, 25},
        {"USB port online is no mains",
         [](FakePowerSupplies& t) { t.Add("ucsi-source-psy", {{"type", "USB"}, {"online", "1"}}); t.Add("BAT0", Battery("Discharging", "50")); },
         TPowerSource::Battery, 50},
        {"mains online unreadable",
         [](FakePowerSupplies& t) { t.Add("AC", Mains("<unreadable>")); }, TPowerSource::Unknown, -1},
        {"type unreadable",
         [](FakePowerSupplies& t) { t.Add("BAT0", {{"type", U}, {"status", "Discharging"}}); }, TPowerSource::Unknown, -1},
        {"battery status unreadable, mains off",
         [](FakePowerSupplies& t) { t.Add("AC", Mains("0")); t.Add("BAT0", Battery(U, "70")); },
         TPowerSource::Unknown, 70},
        {"mains online decides over an unreadable battery",
         [](FakePowerSupplies& t) { t.Add("AC", Mains("1")); t.Add("BAT0", Battery(U, U)); }, TPowerSource::AC, -1},
        {"discharging decides over an unreadable entry",
         [](FakePowerSupplies& t) { t.Add("X", {{"type", U}}); t.Add("BAT0", Battery("Discharging", "12")); },
         TPowerSource::Battery, 12},
        {"nonsense charge values",
         [](FakePowerSupplies& t) {
             // Expecting 100 means the negative capacity, whose energy_now is not a number, does
             // not pull the result down and the 250 of BAT1 is held at 100.
             t.Add("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "-5"}, {"energy_now", "x"}});
             t.Add("BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "250"}});
         },
         TPowerSource::Battery, 100},
    };
    for (const Case& c : cases) {
        FakePowerSupplies tree;
        c.build(tree);
        // Each case reads its own tree path, so no case sees another's entries.
        const PowerSupplyState st = ReadPowerSupplies(tree.Path());
        EXPECT_STREQ(Name(st.Source), Name(c.source)) << c.what;
        EXPECT_EQ(st.BatteryPercent, c.percent) << c.what;
    }
}

TEST(PowerSupply, MissingFolderIsUnknown)
{
    FakePowerSupplies tree;
    // A folder that does not exist gives Unknown and -1 rather than an error.
    const PowerSupplyState st = ReadPowerSupplies(tree.Path() + QStringLiteral("/none"));
    EXPECT_EQ(st.Source, TPowerSource::Unknown);
    EXPECT_EQ(st.BatteryPercent, -1);
}

TEST(PowerSupply, FolderSetting)
{
    FakePowerSupplies tree;
    tree.Add("AC", Mains("0"));
    tree.Add("BAT0", Battery("Discharging", "33"));
    // The folder is global state: by default it is the system's power-supply class folder, and
    // setting an empty string restores that default, which keeps later tests unaffected.
    EXPECT_EQ(PowerSupplyFolder(), QStringLiteral("/sys/class/power_supply"));
    SetPowerSupplyFolder(tree.Path());
    EXPECT_EQ(ReadPowerSupplies().BatteryPercent, 33);
    SetPowerSupplyFolder(QString());
    EXPECT_EQ(PowerSupplyFolder(), QStringLiteral("/sys/class/power_supply"));
}

TEST(PowerSupply, AttributesAreReadBounded)
{
    FakePowerSupplies tree;
    // Reading stops at the first line and trims spaces, so " Battery \n2nd line" gives "Battery";
    // a 100000-character value comes back as 128 bytes; a missing file gives a null array, not
    // just an empty one.
    tree.Add("BAT0", {{"status", QString(100000, QLatin1Char('D'))}, {"type", " Battery \n2nd line"}});
    EXPECT_EQ(ReadSysAttribute(tree.Path() + QStringLiteral("/BAT0/type")), QByteArray("Battery"));
    EXPECT_EQ(ReadSysAttribute(tree.Path() + QStringLiteral("/BAT0/status")).size(), 128);
    EXPECT_TRUE(ReadSysAttribute(tree.Path() + QStringLiteral("/BAT0/missing")).isNull());
}
