// Throughput of the binary framing through the file and memory streams, and
// of single INI writes (each one rewrites the file).
#include <benchmark/benchmark.h>

#include "QuillCore/INIFile.h"
#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"

#include <QTemporaryDir>

namespace {

// Writes n records of four fields each (an integer, a double, the 25-character path and a boolean)
// through any stream type that has these Write methods. ReadRecords reads them back field by field
// in the same order, so the two must stay in step.
template <class S>
void WriteRecords(S& s, int n)
{
    for (int i = 0; i < n; ++i) {
        s.WriteInteger(i);
        s.WriteDouble(i * 0.5);
        s.WriteString(QStringLiteral("C:/Pictures/wallpaper.jpg"));
        s.WriteBoolean(true);
    }
}

template <class S>
void ReadRecords(S& s, int n)
{
    for (int i = 0; i < n; ++i) {
        // DoNotOptimize keeps each read's result alive, so the compiler cannot drop reads whose
        // values go unused.
        benchmark::DoNotOptimize(s.ReadInteger());
        benchmark::DoNotOptimize(s.ReadDouble());
        // ReadString is given 1024 here; the path WriteRecords writes has 25 characters.
        benchmark::DoNotOptimize(s.ReadString(1024));
        benchmark::DoNotOptimize(s.ReadBoolean());
    }
}

constexpr int kRecords = 100000;  // 4.2 MB

void BM_FileStreamWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.bin"));
    // Each iteration opens a new write stream on the same path. The stream is destroyed at the end
    // of the loop body, so its teardown falls inside the timed region.
    for (auto _ : state) {
        auto s = TQuillStream::CreateWrite(path);
        WriteRecords(*s, kRecords);
    }
    // Items are whole records, not fields: 3 iterations report 300000 items.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FileStreamWrite)->Unit(benchmark::kMillisecond);

void BM_FileStreamRead(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.bin"));
    {
        auto s = TQuillStream::CreateWrite(path);
        WriteRecords(*s, kRecords);
    }
    for (auto _ : state) {
        auto s = TQuillStream::CreateRead(path);
        ReadRecords(*s, kRecords);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FileStreamRead)->Unit(benchmark::kMillisecond);

void BM_MemStreamWriteRead(benchmark::State& state)
{
    for (auto _ : state) {
        TBrixMemStream m;
        WriteRecords(m, kRecords);
        // Rewinding is needed because the writes leave the position after the last record; reading
        // from there would not start at record 0.
        m.SetPosition(0);
        ReadRecords(m, kRecords);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MemStreamWriteRead)->Unit(benchmark::kMillisecond);

void BM_IniWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    TIniFileEx ini(QStringLiteral("Settings"), dir.filePath(QStringLiteral("a.ini")));
    // The 50 keys are filled before timing, so each timed Write replaces an existing key instead
    // of adding one.
    for (int i = 0; i < 50; ++i)
        ini.Write(QStringLiteral("Key%1").arg(i), i);
    // i % 50 cycles through the prefilled keys; for example, iteration 53 writes Key3 with the
    // value 53.
    int i = 0;
    for (auto _ : state)
        {
            ini.Write(QStringLiteral("Key%1").arg(i % 50), i);
            ++i;
        }
}
BENCHMARK(BM_IniWrite)->Unit(benchmark::kMicrosecond);

void BM_IniRead(benchmark::State& state)
{
    QTemporaryDir dir;
    TIniFileEx ini(QStringLiteral("Settings"), dir.filePath(QStringLiteral("a.ini")));
    for (int i = 0; i < 50; ++i)
        ini.Write(QStringLiteral("Key%1").arg(i), i);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.Read(QStringLiteral("Key%1").arg(i++ % 50), 0));
}
BENCHMARK(BM_IniRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
