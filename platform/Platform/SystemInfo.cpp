/*
 * Reads Linux system and process figures from /proc, /sys, sysconf, uname, CPUID and the POSIX
 * clocks. Each live reader has a Parse function that takes the file's text, so parsing can be
 * tested on fixed input. Missing figures come back as -1 or an empty text. The only shared state
 * is an atomic peak of private memory, which ReadProcessMemory raises. UsableCpuCount combines the
 * affinity mask, the online processor count and the tightest cgroup CPU quota.
 */
#include "Platform/SystemInfo.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <cmath>
#include <ctime>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// /proc files report size 0: read until the end, with a cap.
QByteArray ReadProcFile(const char* path, qint64 cap = 1 << 20)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray all;
    // Reads in chunks of 64 KiB until a read comes back empty or cap is reached, so the result is
    // cut at cap bytes; CpuNominalMHz passes 64.
    while (all.size() < cap) {
        const QByteArray chunk = f.read(qMin<qint64>(65536, cap - all.size()));
        if (chunk.isEmpty())
            break;
        all += chunk;
    }
    return all;
}

// "Name:   1234 kB" lines; -1 when missing.
qint64 KbField(const QByteArray& text, const char* name)
{
    // The colon keeps a name from matching a longer field that begins with it, such as "Active"
    // against "Active(anon):".
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // simplified() folds the padding: "MemTotal:   16384 kB" gives ["16384", "kB"], returned
        // as 16777216 bytes. A value with no kB unit is returned as it stands.
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 v = parts.value(0).toLongLong(&ok);
        if (!ok || v < 0)
            return -1;
        const bool kb = parts.value(1).compare("kB", Qt::CaseInsensitive) == 0;
        return kb ? v * 1024 : v;
    }
    return -1;
}

QString CpuField(const QByteArray& text, const char* name)
{
    for (const QByteArray& line : text.split('\n')) {
        // cpuinfo separates processors with blank lines, so only the first processor's block is
        // read.
        if (line.trimmed().isEmpty())
            break; // end of processor 0
        const qsizetype colon = line.indexOf(':');
        // The name must equal the whole trimmed key, so "model" never matches "model name" and tab
        // padding before the colon is ignored.
        if (colon > 0 && line.left(colon).trimmed() == name)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

int ToIntOr(const QString& s, int fallback)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : fallback;
}

// Highest Private value seen by ReadProcessMemory on any thread, in bytes; -1 before the first
// call.
std::atomic<qint64> gPeakPrivate{-1};

} // namespace

qint64 SystemUptimeMs()
{
    timespec ts{};
    // CLOCK_BOOTTIME also counts time spent suspended.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return -1;
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

MemoryFigures ParseMemInfo(const QByteArray& text)
{
    MemoryFigures m;
    m.TotalRam = KbField(text, "MemTotal");
    m.AvailableRam = KbField(text, "MemAvailable");
    if (m.AvailableRam < 0) {
        // Old kernels: free + reclaimable caches.
        const qint64 free = KbField(text, "MemFree");
        const qint64 cached = KbField(text, "Cached");
        const qint64 buffers = KbField(text, "Buffers");
        if (free >= 0)
            m.AvailableRam = free + qMax<qint64>(0, cached) + qMax<qint64>(0, buffers);
    }
    m.TotalSwap = KbField(text, "SwapTotal");
    m.FreeSwap = KbField(text, "SwapFree");
    return m;
}

MemoryFigures ReadMemoryFigures()
{
    // Total and available memory fall back to sysconf page counts when meminfo lacks them.
    MemoryFigures m = ParseMemInfo(ReadProcFile("/proc/meminfo"));
    const long page = sysconf(_SC_PAGESIZE);
    if (m.TotalRam < 0 && page > 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        if (pages > 0)
            m.TotalRam = static_cast<qint64>(pages) * page;
    }
    if (m.AvailableRam < 0 && page > 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        if (pages > 0)
            m.AvailableRam = static_cast<qint64>(pages) * page;
    }
    return m;
}

ProcessMemory ParseProcessStatus(const QByteArray& status, const QByteArray& stat)
{
    ProcessMemory p;
    p.Resident = KbField(status, "VmRSS");
    p.PeakResident = KbField(status, "VmHWM");
    p.VirtualSize = KbField(status, "VmSize");
    p.PageTables = KbField(status, "VmPTE");
    const qint64 anon = KbField(status, "RssAnon");
    const qint64 swap = KbField(status, "VmSwap");
    // RssAnon plus swapped-out memory; a missing VmSwap counts as 0, and a missing RssAnon leaves
    // Private at its default.
    if (anon >= 0)
        p.Private = anon + qMax<qint64>(0, swap);
    // stat: "pid (comm) state ppid ..."; comm may hold blanks and ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close > 0) {
        const QList<QByteArray> f = stat.mid(close + 1).simplified().split(' ');
        // After ")": state(0) ppid pgrp session tty tpgid flags minflt(7) cminflt majflt(9)
        bool ok1 = false, ok2 = false;
        const qint64 minflt = f.value(7).toLongLong(&ok1);
        const qint64 majflt = f.value(9).toLongLong(&ok2);
        if (ok1 && ok2)
            p.PageFaults = minflt + majflt;
    }
    return p;
}

ProcessMemory ReadProcessMemory()
{
    ProcessMemory p = ParseProcessStatus(ReadProcFile("/proc/self/status"), ReadProcFile("/proc/self/stat"));
    qint64 peak = gPeakPrivate.load();
    // On failure compare_exchange_weak reloads peak, so the loop ends once this value is stored or
    // another thread has stored one at least as large.
    while (p.Private > peak && !gPeakPrivate.compare_exchange_weak(peak, p.Private)) {
    }
    // Covers the case where the loop never ran because the stored peak was already higher.
    p.PeakPrivate = qMax(peak, p.Private);
    return p;
}

qint64 AddressSpaceSize()
{
    rlimit rl{};
    // A finite soft RLIMIT_AS limit takes precedence over the fixed sizes below.
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        return static_cast<qint64>(rl.rlim_cur);
    if (sizeof(void*) == 8)
        return Q_INT64_C(0x7FFFFFFFF000); // 47-bit user space of x86-64 and arm64 Linux
    return Q_INT64_C(0xC0000000);
}

int ParseCgroupCpuMax(const QByteArray& cpuMax)
{
    const QList<QByteArray> f = cpuMax.trimmed().split(' ');
    // "max" means no quota.
    if (f.size() < 1 || f[0] == "max") return -1;
    bool okQ = false, okP = true;
    const qint64 quota = f[0].toLongLong(&okQ);
    // Period defaults to 100000 when only the quota is given. Rounding up: "150000 100000" gives 2
    // CPUs, and the result is capped at 2^20.
    const qint64 period = f.size() >= 2 ? f[1].toLongLong(&okP) : 100000;
    if (!okQ || !okP || quota <= 0 || period <= 0) return -1;
    return int(std::min<qint64>((quota + period - 1) / period, 1 << 20));
}

namespace {

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    // Reads at most 4096 bytes; an unreadable file gives an empty array, which ParseCgroupCpuMax
    // turns into -1.
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

// The tightest CPU quota on the way from this process's cgroup to the root
// (cgroup v2; the v1 cpu controller's root files otherwise); -1 for none.
int CgroupCpuLimit()
{
    int best = -1;
    auto take = [&](int n) {
        if (n > 0 && (best < 0 || n < best)) best = n;
    };
    // The "0::" line is the cgroup v2 path. For "/a/b" it reads /a/b/cpu.max, then /a/cpu.max,
    // then the root's cpu.max once the path is empty, and stops.
    for (const QByteArray& line : ReadSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (!line.startsWith("0::")) continue;
        QString path = QString::fromUtf8(line.mid(3)).trimmed();
        while (true) {
            take(ParseCgroupCpuMax(ReadSmallFile(QStringLiteral("/sys/fs/cgroup") + path + QStringLiteral("/cpu.max"))));
            if (path.isEmpty() || path == QLatin1String("/")) break;
            path.truncate(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
        }
    }
    const QByteArray q = ReadSmallFile(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_quota_us")).trimmed();
    const QByteArray p = ReadSmallFile(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_period_us")).trimmed();
    // A v1 quota of -1 means none; ParseCgroupCpuMax rejects quotas <= 0, so take ignores it.
    if (!q.isEmpty() && !p.isEmpty()) take(ParseCgroupCpuMax(q + ' ' + p));
    return best;
}

}  // namespace

int UsableCpuCount()
{
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask gives the CPUs this process may run on. The online count is used only when
    // that fails. The quota can only lower n, and the result is at least 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const int quota = CgroupCpuLimit();
    if (quota > 0) n = std::min(n, quota);
    return std::max(1, n);
}

CpuInfo ParseCpuInfo(const QByteArray& text)
{
    CpuInfo c;
    c.VendorId = CpuField(text, "vendor_id");
    c.ModelName = CpuField(text, "model name");
    c.Family = ToIntOr(CpuField(text, "cpu family"), -1);
    c.Model = ToIntOr(CpuField(text, "model"), -1);
    c.Stepping = ToIntOr(CpuField(text, "stepping"), -1);
    bool ok = false;
    const double mhz = CpuField(text, "cpu MHz").toDouble(&ok);
    // Only a plausible frequency is kept; otherwise MHz keeps its default.
    if (ok && mhz > 0 && mhz < 1e6)
        c.MHz = static_cast<int>(std::lround(mhz));
    return c;
}

CpuInfo ReadCpuInfo()
{
    return ParseCpuInfo(ReadProcFile("/proc/cpuinfo"));
}

QString MachineArchitecture()
{
    utsname u{};
    if (uname(&u) != 0)
        return {};
    return QString::fromLatin1(u.machine);
}

QString CpuIdentifierText(const CpuInfo& info, const QString& machine)
{
    if (info.Family < 0 || info.Model < 0)
        return {};
    QString arch;
    // For example "AMD64 Family 25 Model 33 Stepping 0" on x86_64; other machines use the uname
    // text as the prefix.
    if (machine == QLatin1String("x86_64"))
        arch = info.VendorId == QLatin1String("AuthenticAMD") ? QStringLiteral("AMD64") : QStringLiteral("Intel64");
    else if (machine.startsWith(QLatin1Char('i')) && machine.endsWith(QLatin1String("86")))
        arch = QStringLiteral("x86");
    else
        arch = machine;
    QString s = arch + QStringLiteral(" Family %1 Model %2").arg(info.Family).arg(info.Model);
    if (info.Stepping >= 0)
        s += QStringLiteral(" Stepping %1").arg(info.Stepping);
    return s;
}

int CpuNominalMHz()
{
    // cpuinfo_max_freq is in kHz and is rounded to the nearest MHz: 2999500 gives 3000. Without
    // it, the "cpu MHz" of /proc/cpuinfo is used.
    const QByteArray khz = ReadProcFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", 64).trimmed();
    bool ok = false;
    const qint64 v = khz.toLongLong(&ok);
    if (ok && v > 0)
        return static_cast<int>((v + 500) / 1000);
    return ReadCpuInfo().MHz;
}

bool CpuIdVendor(QString& vendor)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return false;
    char text[12];
    // CPUID leaf 0 holds the 12-character vendor text in EBX, EDX, ECX in that order. The explicit
    // length means no terminator is needed.
    for (int i = 0; i < 4; ++i) {
        text[i] = static_cast<char>((b >> (8 * i)) & 0xFF);
        text[4 + i] = static_cast<char>((d >> (8 * i)) & 0xFF);
        text[8 + i] = static_cast<char>((c >> (8 * i)) & 0xFF);
    }
    vendor = QString::fromLatin1(text, 12);
    return true;
#else
    Q_UNUSED(vendor);
    return false;
#endif
}

QString HostName()
{
    char buf[256] = {};
    // Passing size - 1 keeps the last byte zero, so the buffer stays terminated even when the name
    // is cut short.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

QString LogonUserName()
{
    // A size of 0 or less from sysconf falls back to 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    QByteArray buf(size, '\0');
    passwd pw{};
    passwd* found = nullptr;
    // Looks up the effective uid; when that fails, USER and then LOGNAME are used.
    if (getpwuid_r(geteuid(), &pw, buf.data(), static_cast<size_t>(buf.size()), &found) == 0 && found
        && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    QString env = qEnvironmentVariable("USER");
    if (env.isEmpty())
        env = qEnvironmentVariable("LOGNAME");
    return env;
}

bool ParseCpuTimes(const QByteArray& text, CpuTimes& out)
{
    // Only the aggregate "cpu" line matches; per-CPU lines such as "cpu0" are rejected.
    if (!text.startsWith("cpu ") && !text.startsWith("cpu\t"))
        return false;
    qsizetype end = text.indexOf('\n');
    if (end < 0) end = text.size();
    // mid(3) skips "cpu". At most the first 8 fields are taken: user, nice, system, idle, iowait,
    // irq, softirq, steal.
    const QList<QByteArray> fields = text.mid(3, end - 3).simplified().split(' ');
    qint64 v[8] = {};
    int n = 0;
    for (const QByteArray& f : fields) {
        if (n == 8) break;
        bool ok = false;
        const qint64 x = f.toLongLong(&ok);
        if (!ok || x < 0 || x > (qint64(1) << 58))  // 2^58 ticks: far beyond any uptime
            return false;
        v[n++] = x;
    }
    if (n < 4)
        return false;
    CpuTimes t;
    for (int i = 0; i < n; ++i) t.Total += v[i];
    // Idle is idle plus iowait; with only 4 fields v[4] stays 0 from the zero initializer.
    t.Idle = v[3] + v[4];
    out = t;
    return true;
}

int64_t ProcessCpuNs()
{
    timespec ts{};
    // Failure gives 0 here, while ThreadCpuNs gives -1.
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t ThreadCpuNs(int Tid)
{
    if (Tid <= 0) return -1;
    // The kernel's per-thread scheduler clock of any thread of the process,
    // the id glibc's pthread_getcpuclockid makes: (~tid << 3) | per-thread | sched.
    const clockid_t clock = clockid_t((~unsigned(Tid) << 3) | 6u);
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::vector<int> ProcessThreadIds()
{
    std::vector<int> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return ids;
    while (const dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(e->d_name, &end, 10);
        // "." and ".." are rejected because strtol consumes nothing from them; the ids are
        // returned in ascending order.
        if (end != e->d_name && *end == '\0' && id > 0) ids.push_back(int(id));
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool ReadCpuTimes(CpuTimes& out)
{
    // The first line is all we need; /proc/stat never blocks a reader.
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n;
    // One read, retried on EINTR; 1024 bytes holds the first line. fromRawData does not copy, and
    // buf outlives the parse.
    do { n = ::read(fd, buf, sizeof buf); } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 && ParseCpuTimes(QByteArray::fromRawData(buf, int(n)), out);
}
