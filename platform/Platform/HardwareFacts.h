#pragma once
// The system facts the hardware column over the wallpaper shows, read from
// the files of a root folder: "/" on the running system, a fake tree of
// the same shape in tests. Files read below the root:
//   etc/os-release (else usr/lib/os-release)   PRETTY_NAME
//   proc/sys/kernel/osrelease                  kernel release
//   proc/sys/kernel/hostname, domainname       host and NIS domain names
//   proc/uptime                                time since boot
//   proc/cpuinfo, proc/meminfo                 processor 0, memory size
//   sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq   nominal speed
// Every reader gives empty / -1 for what the tree does not tell. Any thread.

#include "Platform/SystemInfo.h"

#include <QByteArray>
#include <QString>

// PRETTY_NAME of an os-release text, unquoted; empty when missing.
QString ParseOsReleasePrettyName(const QByteArray& OsRelease);

class THardwareFactsReader {
public:
    explicit THardwareFactsReader(const QString& Root = QStringLiteral("/"));

    const QString& Root() const { return FRoot; }
    // "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64": PRETTY_NAME and the
    // kernel release, whichever is known.
    QString OsDescription() const;
    CpuInfo Cpu() const;
    // cpufreq's maximum of cpu0, else cpuinfo's "cpu MHz"; -1 when unknown.
    int CpuMHz() const;
    qint64 TotalRam() const;
    qint64 UptimeMs() const;
    QString HostName() const;
    // The NIS domain; empty when it is unset ("(none)").
    QString DomainName() const;

private:
    QByteArray Read(const QString& RelPath) const;
    QString FRoot;
};
