// Feeds arbitrary bytes, in chunks whose sizes come from the input, to the
// reader of the single-instance hand-off. It never allocates more than the
// limits of one message justify, never takes more bytes than it needs, and a
// message it accepts re-encodes to the bytes it consumed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AllocLimit.h"
#include "Platform/SingleInstance.h"

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "handoff fuzz: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int chunk = 1 + data[0] % 17;  // the first byte chooses the chunk size
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    THandOffReader reader;
    qsizetype used = 0;
    {
        AllocLimit limit(4 * kHandOffMaxData + 4096);
        while (used < n && reader.State() == THandOffReader::NeedMore) {
            qsizetype took = 0;
            const qsizetype len = std::min<qsizetype>(chunk, n - used);
            reader.Feed(bytes + used, len, &took);
            Check(took <= len, "took more than it was given");
            Check(took == len || reader.State() != THandOffReader::NeedMore, "left bytes while it needs more");
            used += took;
        }
    }
    if (reader.State() == THandOffReader::Done) {
        const THandOffMessage& m = reader.Message();
        Check(m.Data.size() <= kHandOffMaxData && m.Data.size() % 2 == 0, "data beyond the limits");
        const QString text = DecodeHandOffText(m.Data);
        const qsizetype tagLen = uchar(bytes[0]) | (uchar(bytes[1]) << 8);
        // A tag that is not valid UTF-8 re-encodes differently; the rest must match.
        if (m.Tag.toUtf8() == QByteArray(bytes + 2, tagLen))
            Check(EncodeHandOff(m.Tag, text) == QByteArray(bytes, used), "accepted message does not re-encode to its bytes");
    }
    return 0;
}
