// The INI engine on a large settings file (22 MB of small sections, as a
// user's file grows over years of monitors and forms): the first read, a
// key read, a write outside a batch, and a shut-down-like batch in which
// twenty forms each write five keys through their own objects.
#include "QuillCore/IniEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct BigIni {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Big.ini"));
    explicit BigIni(int Mb)
    {
        QByteArray text = "[Main]\nA=1\n";
        for (int i = 0; text.size() < qint64(Mb) << 20; ++i)
            text += QByteArray("\n[Kept ") + QByteArray::number(i) + "]\nName=" + QByteArray(60, 'k') + "\nValue=" +
                    QByteArray::number(i * 7) + "\n";
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    }
};

void BM_IniFirstRead(benchmark::State& state)
{
    BigIni ini(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        QFile::remove(ini.path + QStringLiteral(".copy"));
        QFile::copy(ini.path, ini.path + QStringLiteral(".copy"));  // a file the process has not read
        TIniFile f(ini.path + QStringLiteral(".copy"));
        benchmark::DoNotOptimize(n += f.ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0));
    }
}
BENCHMARK(BM_IniFirstRead)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_IniKeyRead(benchmark::State& state)
{
    BigIni ini(int(state.range(0)));
    TIniFile f(ini.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ReadString(QStringLiteral("Kept 200000"), QStringLiteral("Value"), QString()));
}
BENCHMARK(BM_IniKeyRead)->Arg(22)->Unit(benchmark::kMicrosecond);

void BM_IniWrite(benchmark::State& state)
{
    BigIni ini(int(state.range(0)));
    TIniFile f(ini.path);
    f.ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0);
    int i = 0;
    for (auto _ : state)
        f.WriteInteger(QStringLiteral("Main"), QStringLiteral("Counter"), ++i);
}
BENCHMARK(BM_IniWrite)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_IniShutDownBatch(benchmark::State& state)
{
    BigIni ini(int(state.range(0)));
    TIniFile(ini.path).ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0);  // read once, as at start
    int round = 0;
    for (auto _ : state) {
        ++round;
        TIniBatch batch;
        for (int form = 0; form < 20; ++form) {
            TIniFile f(ini.path);
            f.BeginUpdate();
            const QString section = QStringLiteral("Form%1").arg(form);
            for (int k = 0; k < 5; ++k)
                f.WriteInteger(section, QStringLiteral("K%1").arg(k), round + k);
            f.EndUpdate();
            TIniFile other(ini.path);
            other.WriteInteger(QStringLiteral("Main"), QStringLiteral("Form%1").arg(form), round);
        }
    }
}
BENCHMARK(BM_IniShutDownBatch)->Arg(22)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
