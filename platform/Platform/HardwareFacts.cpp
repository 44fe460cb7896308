/*
 * Reads operating system, kernel, processor, memory, uptime and host facts from text files below a
 * root folder. Every reader goes through Read, which gives empty bytes for a file it cannot open,
 * and then parses the text itself or hands it to ParseCpuInfo and ParseMemInfo.
 */
#include "Platform/HardwareFacts.h"

#include <QFile>
#include <QStringList>

#include <cmath>

namespace {

// A read stops at 1 MiB, taken in chunks of at most 64 KiB.
constexpr qint64 kReadCap = 1 << 20;

}  // namespace

QString ParseOsReleasePrettyName(const QByteArray& OsRelease)
{
    for (const QByteArray& raw : OsRelease.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Only the first PRETTY_NAME line counts; the prefix is 12 characters long.
        if (!line.startsWith("PRETTY_NAME=")) continue;
        QByteArray v = line.mid(12).trimmed();
        // Strips one pair of matching quotes, e.g. PRETTY_NAME="Debian GNU/Linux 12" gives Debian
        // GNU/Linux 12; mismatched quotes stay.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        QString text = QString::fromUtf8(v);
        text.replace(QLatin1String("\\\""), QLatin1String("\""));
        return text.trimmed();
    }
    return {};
}

THardwareFactsReader::THardwareFactsReader(const QString& Root) : FRoot(Root)
{
    // Relative paths are appended directly, so the root must end in a slash.
    if (!FRoot.endsWith(QLatin1Char('/'))) FRoot += QLatin1Char('/');
}

QByteArray THardwareFactsReader::Read(const QString& RelPath) const
{
    // /proc files report size 0: read until the end, with a cap.
    QFile f(FRoot + RelPath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray all;
    while (all.size() < kReadCap) {
        // Never asks for more than the room left below the cap, so the result is at most kReadCap
        // bytes.
        const QByteArray chunk = f.read(qMin<qint64>(65536, kReadCap - all.size()));
        if (chunk.isEmpty()) break;
        all += chunk;
    }
    return all;
}

QString THardwareFactsReader::OsDescription() const
{
    QByteArray osRelease = Read(QStringLiteral("etc/os-release"));
    // Falls back only when etc/os-release is missing or empty.
    if (osRelease.isEmpty()) osRelease = Read(QStringLiteral("usr/lib/os-release"));
    QStringList parts;
    const QString pretty = ParseOsReleasePrettyName(osRelease);
    if (!pretty.isEmpty()) parts << pretty;
    const QString kernel = QString::fromUtf8(Read(QStringLiteral("proc/sys/kernel/osrelease")).trimmed());
    if (!kernel.isEmpty()) parts << kernel;
    return parts.join(QLatin1Char(' '));
}

CpuInfo THardwareFactsReader::Cpu() const
{
    return ParseCpuInfo(Read(QStringLiteral("proc/cpuinfo")));
}

int THardwareFactsReader::CpuMHz() const
{
    bool ok = false;
    const qint64 khz =
        Read(QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed().toLongLong(&ok);
    // cpufreq reports kHz, rounded here to the nearest MHz: 2399999 becomes (2399999 + 500) / 1000
    // = 2400.
    if (ok && khz > 0) return int((khz + 500) / 1000);
    return Cpu().MHz;
}

qint64 THardwareFactsReader::TotalRam() const
{
    return ParseMemInfo(Read(QStringLiteral("proc/meminfo"))).TotalRam;
}

qint64 THardwareFactsReader::UptimeMs() const
{
    // The first of the two numbers in proc/uptime, e.g. "12345.67 54321.00" gives 12345.67 s,
    // returned as 12345670 ms.
    const QByteArray first = Read(QStringLiteral("proc/uptime")).simplified().split(' ').value(0);
    bool ok = false;
    const double seconds = first.toDouble(&ok);
    // -1 for a missing file, text that is not a number, an infinite or NaN value or a negative
    // one.
    if (!ok || !std::isfinite(seconds) || seconds < 0) return -1;
    return std::llround(seconds * 1000.0);
}

QString THardwareFactsReader::HostName() const
{
    return QString::fromUtf8(Read(QStringLiteral("proc/sys/kernel/hostname")).trimmed());
}

QString THardwareFactsReader::DomainName() const
{
    const QString d = QString::fromUtf8(Read(QStringLiteral("proc/sys/kernel/domainname")).trimmed());
    // The kernel reports "(none)" when no domain is set.
    return d == QLatin1String("(none)") ? QString() : d;
}
