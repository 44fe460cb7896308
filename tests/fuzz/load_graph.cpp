// Fuzz target of the image loader: any bytes, as a file in memory (tmpfs),
// through LoadGraph and every decoder behind it, whole, reduced and its
// centre. A load gives a bitmap or nil, and no heap request exceeds what the
// input justifies.
#include "AllocLimit.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22)) return 0;
    static const struct TempFile {
        QString path;
        TempFile()
        {
            const QString shm = QStringLiteral("/dev/shm");
            path = (QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/velora-fuzz-load-graph-")
                   + QString::number(getpid());
        }
        ~TempFile() { QFile::remove(path); }
    } temp;
    const QString& path = temp.path;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // A one-bit PNG holds up to 8 x 1032 pixels a byte, the most of any
    // format bounded by its data; formats that only the memory limit bounds
    // (lossless WebP, JPEG 2000, Qt's readers) get half the bound as limit.
    const size_t bound = (1u << 20) + size * 64 * 64 * 16;
    SetImageMemoryLimit(bound / 2);
    {
        AllocLimit limit(bound);
        TBitmap* bmp = LoadGraph(path, true, true);
        if (bmp && (bmp->Width() < 1 || bmp->Height() < 1)) std::abort();
        delete bmp;
        // Reduced: a PNG's rows averaged as they are read, a JPEG's scaled decode.
        bmp = LoadGraph(path, true, true, jsQuarter);
        if (bmp && (bmp->Width() < 1 || bmp->Height() < 1)) std::abort();
        delete bmp;
        // A centre: a PNG's part columns kept as its rows are read, a JPEG's part.
        bmp = LoadPicture(path, TPictureRequest::Centre(QSize(7, 5))).Bitmap.release();
        if (bmp && (bmp->Width() < 1 || bmp->Height() < 1 || bmp->Width() > 7 || bmp->Height() > 5)) std::abort();
        delete bmp;
    }
    SetImageMemoryLimit(0);
    return 0;
}
