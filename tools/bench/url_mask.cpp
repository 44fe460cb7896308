// The mask of addresses' secrets on long lines: a log line holding an
// address of 1 KB, 100 KB and 1 MB (query parameters "&a=1", path
// parameters ";a=1") beside a line of the same length without one, through
// MaskUrlPasswords, the split and the shown form, and the join of an
// address of those lengths whose parameter's value holds keys
// ("url=x%3Fapi_key%3DK..."); and 100,000 log lines
// holding a 128-character and a 1 KB address beside lines without one,
// added to the in-memory log (whose guard masks every line). The table
// (--compare) gives the time of each and the ratio to the line without an
// address; a second one the mask of lines without an address (paths
// alone, and a log's line with words holding ":" and "=") beside a plain
// append of the same line, and 100,000 lines of paths added to the log
// beside the same lines appended to a list.
#include "BenchCompare.h"

#include "QuillCore/LogRam.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/ShownUrl.h"

#include <cstdio>

namespace {

const QString kPrefix = QStringLiteral("Failed to download: ");

// An address of about Size characters: a user part, Size/4 parameters
// written Piece ("&a=1" or ";a=1") and a key.
QString Address(qsizetype Size, const QString& Piece)
{
    QString url = QStringLiteral("https://user:PASSW@img.example/p/a.jpg?q=1");
    if (Piece.startsWith(QLatin1Char(';')))
        url = QStringLiteral("https://user:PASSW@img.example/p/a.jpg");
    url.reserve(Size + 64);
    while (url.size() < Size - 20)
        url += Piece;
    url += Piece.startsWith(QLatin1Char(';')) ? QStringLiteral("?api_key=KEY1") : QStringLiteral("&api_key=KEY1");
    return url;
}

// An address of about Size characters whose one parameter's value holds
// Size/20 encoded keys: "http://h/?url=x%3Fapi_key%3DSECRETX...".
QString NestedAddress(qsizetype Size)
{
    QString url = QStringLiteral("http://h/?url=x");
    url.reserve(Size + 32);
    while (url.size() < Size)
        url += QStringLiteral("%3Fapi_key%3DSECRETX");
    return url;
}

// The address Url back from its split parts, in ms (best of three).
double JoinMs(const QString& Url)
{
    const RUrlSecrets s = SplitUrlSecrets(Url);
    return TimeOurs([&] { return JoinUrlSecrets(s.Url, s.Password, s.Query) == Url; });
}

// A line of the same length without an address.
QString Plain(qsizetype Size)
{
    QString line;
    line.reserve(Size + 64);
    while (line.size() < Size)
        line += QStringLiteral("/home/user/Pictures/forest.jpg ");
    return line;
}

// A log line without an address of about Size characters: paths, words
// with ":" and "=" ("ratio=0.5", "12:30").
QString PlainLogLine(qsizetype Size)
{
    QString line;
    line.reserve(Size + 64);
    while (line.size() < Size)
        line += QStringLiteral("Loaded /home/user/Pictures/forest.jpg at 12:30 (ratio=0.5, 1920x1080) ");
    line.truncate(Size);
    return line;
}

constexpr qsizetype kSizes[] = {1024, 100 * 1024, 1024 * 1024};

void BM_MaskPlainLine(benchmark::State& state)
{
    const QString line = kPrefix + Plain(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MaskUrlPasswords(line));
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
}
BENCHMARK(BM_MaskPlainLine)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_MaskPlainLogLine(benchmark::State& state)
{
    const QString line = kPrefix + PlainLogLine(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MaskUrlPasswords(line));
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
}
BENCHMARK(BM_MaskPlainLogLine)->Arg(128)->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

void BM_MaskQueryAddress(benchmark::State& state)
{
    const QString line = kPrefix + Address(state.range(0), QStringLiteral("&a=1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(MaskUrlPasswords(line));
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
}
BENCHMARK(BM_MaskQueryAddress)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_MaskPathAddress(benchmark::State& state)
{
    const QString line = kPrefix + Address(state.range(0), QStringLiteral(";a=1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(MaskUrlPasswords(line));
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
}
BENCHMARK(BM_MaskPathAddress)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_ShownUrl(benchmark::State& state)
{
    const QString url = Address(state.range(0), QStringLiteral("&a=1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ShownUrl(url));
    state.SetBytesProcessed(int64_t(state.iterations()) * url.size() * 2);
}
BENCHMARK(BM_ShownUrl)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_Split(benchmark::State& state)
{
    const QString url = Address(state.range(0), QStringLiteral("&a=1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitUrlSecrets(url));
    state.SetBytesProcessed(int64_t(state.iterations()) * url.size() * 2);
}
BENCHMARK(BM_Split)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_JoinNested(benchmark::State& state)
{
    const QString url = NestedAddress(state.range(0));
    const RUrlSecrets s = SplitUrlSecrets(url);
    for (auto _ : state)
        benchmark::DoNotOptimize(JoinUrlSecrets(s.Url, s.Password, s.Query));
    state.SetBytesProcessed(int64_t(state.iterations()) * url.size() * 2);
}
BENCHMARK(BM_JoinNested)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

// Best of three: Fn over Text, in ms.
template <typename F> double Time(F Fn, const QString& Text)
{
    return TimeOurs([&] {
        const QString out = Fn(Text);
        return out.size() >= 0;
    });
}

// 100,000 lines added to a log, in ms (one run: the log keeps them).
double LogLines(const QString& Line)
{
    TRamLog log(false, nullptr, false);
    log.SetSaveInterval(3600);
    log.SetMaxEntries(100000000);
    return TimeMs([&] {
        // Each line a text of its own, as a program's lines are.
        for (int i = 0; i < 100000; ++i)
            log.AddVerb(QString(Line.constData(), Line.size()));
        return true;
    });
}

// Best of three: Runs calls of Fn, in ms.
template <typename F> double Repeated(int Runs, F Fn)
{
    return TimeOurs([&] {
        for (int i = 0; i < Runs; ++i)
            Fn();
        return true;
    });
}

void ComparePlain()
{
    std::printf("\n%-34s %12s %12s %8s\n", "line without an address", "mask (ms)", "append (ms)", "ratio");
    // Paths alone, then words with ":" and "=" among them.
    for (const bool words : {false, true})
        for (const qsizetype size : {qsizetype(128), qsizetype(1024), qsizetype(100 * 1024), qsizetype(1024 * 1024)}) {
            const QString line = kPrefix + (words ? PlainLogLine(size) : Plain(size));
            const int runs = int(std::max<qsizetype>(1, 50 * 1024 * 1024 / line.size()) / 10);
            QString sink;
            const double mask = Repeated(runs, [&] { benchmark::DoNotOptimize(MaskUrlPasswords(line).size()); });
            const double append = Repeated(runs, [&] {
                sink.clear();
                sink.append(line);
                benchmark::DoNotOptimize(sink.data());
            });
            std::printf("%-24s %9lld %12.3f %12.3f %8.2f   (%d lines)\n", words ? "mask / append, \"=\" \":\"" : "mask / append, paths",
                        static_cast<long long>(size), mask, append, append > 0 ? mask / append : 0.0, runs);
            // The guard an earlier log ran: the mask only on lines with "@" or "=".
            if (!words) {
                const double guard = Repeated(runs, [&] {
                    benchmark::DoNotOptimize(line.contains(QLatin1Char('@')) || line.contains(QLatin1Char('=')));
                });
                std::printf("%-24s %9lld %12.3f %12.3f %8.2f\n", "mask / \"@\" \"=\" test", static_cast<long long>(size), mask,
                            guard, guard > 0 ? mask / guard : 0.0);
            }
            std::fflush(stdout);
        }
    for (const qsizetype size : {qsizetype(148), qsizetype(1024)}) {
        const QString line = kPrefix + Plain(size - kPrefix.size()).left(size - kPrefix.size());
        QStringList list;
        const double appended = TimeMs([&] {
            for (int i = 0; i < 100000; ++i)
                list.append(QString(line.constData(), line.size()));
            return true;
        });
        const double logged = LogLines(line);
        std::printf("%-24s %9lld %12.3f %12.3f %8.2f   (log / list)\n", "100,000 log lines", static_cast<long long>(size),
                    logged, appended, appended > 0 ? logged / appended : 0.0);
        std::fflush(stdout);
    }
}

void Compare()
{
    ComparePlain();
    std::printf("\n%-34s %12s %12s %8s\n", "line", "with (ms)", "without (ms)", "ratio");
    const auto row = [](const char* What, qsizetype Size, double With, double Without) {
        if (With < 0)
            return;
        std::printf("%-24s %9lld %12.3f %12.3f %8.1f\n", What, static_cast<long long>(Size), With, Without,
                    Without > 0 ? With / Without : 0.0);
        std::fflush(stdout);
    };
    for (const qsizetype size : {qsizetype(128), qsizetype(1024)}) {
        const QString plain = kPrefix + Plain(size).left(size);
        row("100,000 log lines", size, LogLines(kPrefix + Address(size, QStringLiteral("&a=1"))), LogLines(plain));
    }
    const auto mask = [](const QString& T) { return MaskUrlPasswords(T); };
    for (const qsizetype size : kSizes) {
        const QString plain = kPrefix + Plain(size);
        const double without = Time(mask, plain);
        row("mask, \"&a=1\"", size, Time(mask, kPrefix + Address(size, QStringLiteral("&a=1"))), without);
        row("mask, \";a=1\"", size, Time(mask, kPrefix + Address(size, QStringLiteral(";a=1"))), without);
        row("shown form", size, Time([](const QString& T) { return ShownUrl(T); }, Address(size, QStringLiteral("&a=1"))),
            without);
        row("split", size,
            Time([](const QString& T) { return SplitUrlSecrets(T).Url; }, Address(size, QStringLiteral("&a=1"))), without);
        row("join, nested keys", size, JoinMs(NestedAddress(size)), without);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
