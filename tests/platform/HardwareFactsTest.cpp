#include <gtest/gtest.h>

#include "Platform/HardwareFacts.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

namespace {

QString Tree(const char* Name)
{
    return QStringLiteral(VELORA_TEST_DATA "/hardware/") + QString::fromLatin1(Name);
}

}  // namespace

TEST(HardwareFacts, PrettyNameOfOsRelease)
{
    const struct {
        const char* Comment;
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"double quotes", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"single quotes", "PRETTY_NAME='Fedora Linux 39'", "Fedora Linux 39"},
        {"no quotes", "PRETTY_NAME=Arch", "Arch"},
        {"escaped quote inside", "PRETTY_NAME=\"My \\\"Box\\\"\"", "My \"Box\""},
        {"missing key", "NAME=Debian\nID=debian\n", ""},
        {"empty text", "", ""},
        {"unbalanced quote kept", "PRETTY_NAME=\"Broken", "\"Broken"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseOsReleasePrettyName(QByteArray(c.Text)), QString::fromUtf8(c.Expected)) << c.Comment;
}

TEST(HardwareFacts, FakeTrees)
{
    const THardwareFactsReader standard(Tree("standard"));
    const THardwareFactsReader minimal(Tree("minimal"));
    const THardwareFactsReader missing(Tree("no-such-tree"));
    const struct {
        const char* Comment;
        QString Got;
        QString Expected;
    } cases[] = {
        // etc/os-release first, the kernel release after it.
        {"OS of the standard tree", standard.OsDescription(), QStringLiteral("Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64")},
        // Only usr/lib/os-release in the minimal tree.
        {"OS from usr/lib", minimal.OsDescription(), QStringLiteral("Fedora Linux 39 (Workstation Edition) 6.5.6-300.fc39.x86_64")},
        {"OS of no tree", missing.OsDescription(), QString()},
        {"host name", standard.HostName(), QStringLiteral("deskbox.example.org")},
        {"NIS domain", standard.DomainName(), QStringLiteral("corp.example")},
        {"unset NIS domain", minimal.DomainName(), QString()},
        {"vendor", standard.Cpu().VendorId, QStringLiteral("GenuineIntel")},
        // cpufreq's maximum (4600000 kHz) wins over cpuinfo's current speed.
        {"speed from cpufreq", QString::number(standard.CpuMHz()), QStringLiteral("4600")},
        // Without cpufreq the cpuinfo speed, rounded.
        {"speed from cpuinfo", QString::number(minimal.CpuMHz()), QStringLiteral("3700")},
        {"speed unknown", QString::number(missing.CpuMHz()), QStringLiteral("-1")},
        {"memory", QString::number(standard.TotalRam()), QString::number(16303720LL * 1024)},
        {"memory unknown", QString::number(missing.TotalRam()), QStringLiteral("-1")},
        {"uptime", QString::number(standard.UptimeMs()), QStringLiteral("97323520")},
        {"uptime unknown", QString::number(missing.UptimeMs()), QStringLiteral("-1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Got, c.Expected) << c.Comment;
}

TEST(HardwareFacts, RunningSystemAgreesWithItsOwnCalls)
{
    // The real root gives what the system calls give.
    const THardwareFactsReader real;
    EXPECT_EQ(real.HostName(), HostName());
    EXPECT_EQ(real.TotalRam(), ReadMemoryFigures().TotalRam);
    EXPECT_EQ(real.CpuMHz(), CpuNominalMHz());
    EXPECT_TRUE(real.OsDescription().endsWith(QSysInfo::kernelVersion())) << real.OsDescription().toStdString();
    EXPECT_GT(real.UptimeMs(), 0);
}
