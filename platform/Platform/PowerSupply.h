#pragma once
// Power source and battery charge from the kernel's power-supply class
// (/sys/class/power_supply). The reader takes the folder so that tests can
// feed trees of their own. Peripheral batteries (scope "Device": a wireless
// mouse, a headset) never count. Main thread or any other: it only reads files.

#include <QByteArray>
#include <QString>

enum class TPowerSource { Battery, AC, Unknown };

struct PowerSupplyState {
    TPowerSource Source = TPowerSource::Unknown;
    int BatteryPercent = -1;  // system batteries together; -1 without a readable one
};

// A mains supply online gives AC; no mains online and a system battery
// discharging gives Battery; no supply at all (a desktop) gives AC; a folder
// that cannot be listed, or entries that cannot be read while nothing else
// decides, give Unknown.
PowerSupplyState ReadPowerSupplies(const QString& folder);
// The same for the folder set below.
PowerSupplyState ReadPowerSupplies();

// The folder the program reads: /sys/class/power_supply unless set (tests
// point it at a tree of their own); an empty folder restores the default.
QString PowerSupplyFolder();
void SetPowerSupplyFolder(const QString& folder);

// The first line of a sysfs attribute, trimmed; null when it cannot be read.
QByteArray ReadSysAttribute(const QString& file);
