// Runs a libFuzzer entry point without libFuzzer: the files of a corpus
// folder, then random and mutated inputs for a bounded time. Any crash or
// sanitizer report fails the ctest that runs it.
//   fuzz_x [--seconds=N] [--seed=N] [corpus files or folders...]
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int*, char***) __attribute__((weak));

namespace {
std::vector<std::vector<uint8_t>> LoadCorpus(const std::vector<std::string>& paths)
{
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& p : paths) {
        const QString path = QString::fromLocal8Bit(p.c_str());
        QStringList files;
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) files << it.next();
        } else {
            files << path;
        }
        for (const QString& f : files) {
            QFile file(f);
            if (file.open(QIODevice::ReadOnly) && file.size() < (8 << 20)) {
                const QByteArray b = file.readAll();
                out.emplace_back(b.begin(), b.end());
            }
        }
    }
    return out;
}
}  // namespace

int main(int argc, char** argv)
{
    double seconds = 3;
    unsigned seed = 12345;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--seed=", 7) == 0) seed = unsigned(std::atoi(argv[i] + 7));
        else paths.emplace_back(argv[i]);
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::vector<uint8_t>> corpus = LoadCorpus(paths);
    for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
    // Seeds of the target itself: a weak hook a target may define.
    std::mt19937 rng(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t runs = 0;
    std::vector<uint8_t> buf;
    while (std::chrono::steady_clock::now() < end) {
        if (!corpus.empty() && rng() % 4 != 0) {
            buf = corpus[rng() % corpus.size()];
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 5) {
                case 0: if (!buf.empty()) buf[rng() % buf.size()] = uint8_t(rng()); break;
                case 1: if (!buf.empty()) buf.resize(rng() % buf.size()); break;
                case 2: buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % buf.size()), uint8_t(rng())); break;
                case 3: if (buf.size() >= 4) { size_t at = rng() % (buf.size() - 3); uint32_t v = rng(); if (rng() % 2) v = 0xFFFFFFFFu - (v & 0xFF); std::memcpy(&buf[at], &v, 4); } break;
                case 4: if (!buf.empty()) buf[rng() % buf.size()] ^= uint8_t(1u << (rng() % 8)); break;
                }
            }
        } else {
            buf.resize(rng() % 512);
            for (auto& b : buf) b = uint8_t(rng());
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
        ++runs;
    }
    std::printf("fuzz driver: %zu corpus inputs, %zu generated runs, no crash\n", corpus.size(), runs);
    return 0;
}
