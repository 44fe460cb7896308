/*
 * Reads the power-supply tree one entry at a time. Each subfolder's type decides whether it is
 * mains, a system battery, or ignored. The per-entry findings are collected into flags and sums,
 * and the power source and battery percentage are decided only after the loop. A null attribute
 * (unreadable) and an empty one are kept apart, so missing files can make the answer Unknown.
 */
#include "Platform/PowerSupply.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// One read of at most 128 bytes, retried only on EINTR; a longer attribute is cut at 128 bytes
// before the first line is taken.
QByteArray ReadSysAttribute(const QString& file)
{
    // Attributes are short; one bounded read, never more.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QByteArray();
    char buf[128];
    ssize_t n;
    do { n = ::read(fd, buf, sizeof buf); } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return QByteArray();
    QByteArray line(buf, int(n));
    const int nl = line.indexOf('\n');
    if (nl >= 0) line.truncate(nl);
    line = line.trimmed();
    if (line.isNull()) line = QByteArray("");  // an empty but readable file
    return line;
}

namespace {

// A whole number 0..max from an attribute, else -1.
qint64 ReadNumber(const QString& file, qint64 max)
{
    bool ok = false;
    const qint64 v = ReadSysAttribute(file).toLongLong(&ok);
    // Text such as "abc", a negative value or anything above max all give -1.
    return ok && v >= 0 && v <= max ? v : -1;
}

// Energy in µWh or charge in µAh; a petawatt-hour is no battery.
constexpr qint64 kMaxAmount = qint64(1) << 40;

// Empty means the default folder; SetPowerSupplyFolder writes it with no locking.
QString gFolder;

}  // namespace

PowerSupplyState ReadPowerSupplies(const QString& folder)
{
    PowerSupplyState st;
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) return st;
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);

    bool mainsOnline = false, discharging = false, unreadable = false;
    int batteries = 0;
    qint64 capacitySum = 0;
    qint64 nowSum = 0, fullSum = 0;   // energy or charge, when every battery has it
    bool allHaveAmounts = true;

    for (const QString& name : entries) {
        const QString base = folder + QLatin1Char('/') + name + QLatin1Char('/');
        const QByteArray type = ReadSysAttribute(base + QStringLiteral("type"));
        if (type.isNull()) {
            unreadable = true;
            continue;
        }
        if (type == "Mains") {
            const QByteArray online = ReadSysAttribute(base + QStringLiteral("online"));
            if (online.isNull())
                unreadable = true;
            else if (online.toInt() > 0)  // 1 fixed, 2 programmable
                mainsOnline = true;
            continue;
        }
        if (type != "Battery") continue;  // USB ports, UPS and wireless chargers
        if (ReadSysAttribute(base + QStringLiteral("scope")) == "Device") continue;

        const QByteArray status = ReadSysAttribute(base + QStringLiteral("status"));
        if (status.isNull())
            unreadable = true;
        else if (status == "Discharging")
            discharging = true;

        // Values up to 1000 are accepted here and capped at 100 when summed.
        qint64 capacity = ReadNumber(base + QStringLiteral("capacity"), 1000);
        qint64 now = ReadNumber(base + QStringLiteral("energy_now"), kMaxAmount);
        qint64 full = ReadNumber(base + QStringLiteral("energy_full"), kMaxAmount);
        // Falls back to charge when energy is missing or its full value is zero.
        if (now < 0 || full <= 0) {
            now = ReadNumber(base + QStringLiteral("charge_now"), kMaxAmount);
            full = ReadNumber(base + QStringLiteral("charge_full"), kMaxAmount);
        }
        // Derived only when capacity is absent, e.g. now 30000000 and full 60000000 give 50.
        if (capacity < 0 && now >= 0 && full > 0) capacity = now * 100 / full;
        if (capacity < 0) continue;  // charge unknown
        ++batteries;
        capacitySum += std::min<qint64>(capacity, 100);
        if (now >= 0 && full > 0) {
            // Capping now at full keeps a battery that reports more than its full amount at 100
            // percent.
            nowSum += std::min(now, full);
            fullSum += full;
        } else {
            allHaveAmounts = false;
        }
    }

    // Mains wins over everything; a discharging battery comes next; unreadable entries only matter
    // when neither decides; and no supplies at all means AC.
    if (mainsOnline)
        st.Source = TPowerSource::AC;
    else if (discharging)
        st.Source = TPowerSource::Battery;
    else if (unreadable)
        st.Source = TPowerSource::Unknown;
    else
        st.Source = TPowerSource::AC;

    // With amounts, for example 45 of 50 and 5 of 20, nowSum 50 and fullSum 70 give (5000 + 35) /
    // 70 = 71, while the rounded mean of 90 and 25 would be 58.
    if (batteries > 0) {
        // Several batteries count by what they hold, like one big battery.
        if (allHaveAmounts && fullSum > 0)
            st.BatteryPercent = int((nowSum * 100 + fullSum / 2) / fullSum);
        else
            st.BatteryPercent = int((capacitySum + batteries / 2) / batteries);
    }
    return st;
}

PowerSupplyState ReadPowerSupplies() { return ReadPowerSupplies(PowerSupplyFolder()); }

QString PowerSupplyFolder()
{
    // The default is used whenever gFolder is empty.
    return gFolder.isEmpty() ? QStringLiteral("/sys/class/power_supply") : gFolder;
}

void SetPowerSupplyFolder(const QString& folder) { gFolder = folder; }
