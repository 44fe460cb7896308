// Speed of the text helpers on inputs of realistic size.
#include "QuillCore.h"
#include "QuillCore/EncodeCRC.h"
#include "QuillCore/HTML.h"
#include "QuillCore/StrBuilder.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>

static void BM_Crc32(benchmark::State& state)
{
    // The buffer holds range(0) bytes of 'x'; with Arg(1 << 20) that is 1048576 bytes.
    const QByteArray data(int(state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Update(0, data.constData(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_Crc32)->Arg(1 << 20);

static void BM_StringBuilderLogExport(benchmark::State& state)
{
    const QString line = QStringLiteral("12:00:00 Wallpaper changed on monitor 1: /home/u/Pictures/photo.jpg");
    for (auto _ : state) {
        TCStringBuilder sb(10000);
        for (int i = 0; i < 10000; ++i) {
            sb.AddString(line);
            sb.AddEnter();
        }
        benchmark::DoNotOptimize(sb.AsText());
    }
}
BENCHMARK(BM_StringBuilderLogExport);

static void BM_ExtractFromHtml(benchmark::State& state)
{
    QString html;
    for (int i = 0; i < 5000; ++i)
        html += QStringLiteral("<div><a class=x href=\"http://example.com/p/%1.jpg\">pic</a> <a name=n>x</a></div>\n").arg(i);
    for (auto _ : state) {
        QStringList urls;
        benchmark::DoNotOptimize(ExtractLinkTags(html));
        benchmark::DoNotOptimize(ExtractUrls(html, urls));
    }
    // QString::size counts UTF-16 code units, and the factor 2 turns that count into bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * html.size() * 2);
}
BENCHMARK(BM_ExtractFromHtml);

static void BM_IncrementStringNo(benchmark::State& state)
{
    QString s = QStringLiteral("photo_0000");
    // s is fed back each time, so the number keeps advancing across iterations rather than being
    // recomputed from the same input.
    for (auto _ : state)
        s = IncrementStringNo(s);
    benchmark::DoNotOptimize(s);
}
BENCHMARK(BM_IncrementStringNo);

BENCHMARK_MAIN();
