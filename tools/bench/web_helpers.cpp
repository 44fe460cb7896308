// The downloaders' helpers on inputs of realistic size: links taken from a
// 10 MB page (beside grep), and a million typed values through the cached
// file streams (beside the suite's own file stream).
#include "BenchCompare.h"

#include "QuillCore/StreamBuff.h"
#include "cHtml.h"
#include "cStreamBuff.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Appends one fixed block, with a rising index, until the string holds at least 10 Mi QChars, so
// it may pass that by up to one block. Each block holds one href and one src. Reserving first
// avoids regrowth.
QString BigPage()
{
    QString html;
    html.reserve(10 * 1024 * 1024);
    int i = 0;
    while (html.size() < 10 * 1024 * 1024) {
        html += QStringLiteral("<div class=\"item\"><p>Some text of the gallery, item %1, with a caption.</p>"
                               "<a href=\"/gallery/page%1.html\" title=\"next\">Next</a> "
                               "<img src=\"/pics/%1.jpg\" width=\"800\" height=\"600\"></div>\n").arg(i++);
    }
    return html;
}

// Four kinds are written per round, so there are 250,000 rounds.
constexpr int kValues = 1000000;   // a million typed values (250,000 of each kind)

template <class W>
void WriteValues(W& w)
{
    for (int i = 0; i < kValues / 4; ++i) {
        w.WriteInteger(i);
        w.WriteBoolean(i & 1);
        w.WriteSingle(float(i) * 0.5f);
        w.WriteWord(uint16_t(i));
    }
}

// Must read the kinds in the order WriteValues wrote them. The sum keeps the reads from being
// optimised away. It is 64-bit because the integers alone add up to 249,999 x 250,000 / 2 =
// 31,249,875,000, past the 32-bit range. Singles are truncated toward zero.
template <class R>
int64_t ReadValues(R& r)
{
    int64_t sum = 0;
    for (int i = 0; i < kValues / 4; ++i) {
        sum += r.ReadInteger();
        sum += r.ReadBoolean();
        sum += int64_t(r.ReadSingle());
        sum += r.ReadWord();
    }
    return sum;
}

void BM_ExtractLinks(benchmark::State& state)
{
    // Built once, outside the timed loop.
    const QString html = BigPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(Brix::ExtractLinks(html));
    // size() counts UTF-16 units; the page is all ASCII, so this equals its UTF-8 byte count.
    state.SetBytesProcessed(int64_t(state.iterations()) * html.size());
}
BENCHMARK(BM_ExtractLinks)->Unit(benchmark::kMillisecond);

void BM_CachedStreams(benchmark::State& state)
{
    // One folder serves every iteration, and each iteration overwrites the same file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.bin"));
    for (auto _ : state) {
        { TWriteCachedStream w(path); WriteValues(w); }
        TReadCachedStream r(path);
        benchmark::DoNotOptimize(ReadValues(r));
    }
    // Times 2 because each value is written once and read once.
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues * 2);
}
BENCHMARK(BM_CachedStreams)->Unit(benchmark::kMillisecond);

void BM_QuillStream(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.bin"));
    for (auto _ : state) {
        { auto w = TQuillStream::CreateWrite(path); WriteValues(*w); }
        auto r = TQuillStream::CreateRead(path);
        benchmark::DoNotOptimize(ReadValues(*r));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues * 2);
}
BENCHMARK(BM_QuillStream)->Unit(benchmark::kMillisecond);

// Runs f `runs` times and keeps the shortest wall time in milliseconds. The -1 start marks that no
// run has been taken yet, and it is returned as is when runs is 0.
template <class F>
double BestMs(F&& f, int runs = 3)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

void Compare()
{
    QTemporaryDir dir;
    const QString html = BigPage();
    const QString page = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        // Written as UTF-8, so grep and ExtractLinks scan the same bytes.
        f.write(html.toUtf8());
    }
    // Ours includes reading the file, as grep does.
    const double ours = BestMs([&] {
        QFile f(page);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(Brix::ExtractLinks(QString::fromUtf8(f.readAll())));
    });
    // Run through sh -c so that the redirect to /dev/null works. The path is single-quoted.
    const double grep = TimeCommand(QStringLiteral("sh"),
                                    {QStringLiteral("-c"), QStringLiteral("grep -oi 'href=\"[^\"]*\"' '%1' > /dev/null").arg(page)});
    // A ratio above 1 means ExtractLinks is slower than grep.
    std::printf("ExtractLinks, 10 MB page: ours %.1f ms, grep -oi %.1f ms, ratio %.2f\n", ours, grep, ours / grep);

    // Each stream type writes its own file.
    const QString a = dir.filePath(QStringLiteral("a.bin")), b = dir.filePath(QStringLiteral("b.bin"));
    const double cached = BestMs([&] {
        { TWriteCachedStream w(a); WriteValues(w); }
        TReadCachedStream r(a);
        benchmark::DoNotOptimize(ReadValues(r));
    });
    const double quill = BestMs([&] {
        { auto w = TQuillStream::CreateWrite(b); WriteValues(*w); }
        auto r = TQuillStream::CreateRead(b);
        benchmark::DoNotOptimize(ReadValues(*r));
    });
    std::printf("1M typed values written and read: cached streams %.1f ms, TQuillStream %.1f ms, ratio %.2f\n",
                cached, quill, cached / quill);
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
