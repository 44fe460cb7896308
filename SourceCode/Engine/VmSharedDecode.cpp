#include "VmSharedDecode.h"

#include "QuillVcl/Graph/Loader.h"
#include "VmWallpaperBase.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// What tells one version of a file from another.
struct RFileStamp {
    bool Valid = false;
    quint64 Device = 0, Inode = 0;
    qint64 Size = 0, MTimeNs = 0, CTimeNs = 0;
    bool operator==(const RFileStamp&) const = default;
};

RFileStamp StampOf(const QString& Path)
{
    RFileStamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.Valid = true;
    s.Device = quint64(st.st_dev);
    s.Inode = quint64(st.st_ino);
    s.Size = qint64(st.st_size);
    s.MTimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.CTimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

struct RDecodeSlot {
    QString Path;
    RFileStamp Stamp;
    bool ExifRotate = false, UseWic = false;
    int Reduction = 0;
    std::shared_future<QImage> Picture;  // null: the decode failed
};

struct RFitResult {
    const TWallpaperBase* Item = nullptr;
    QString Path;
    RFileStamp Stamp;
    QSize Size;
    std::unique_ptr<TBitmap> Bitmap;
};

// The state of the running fit; guarded by Lock.
struct RShared {
    std::mutex Lock;
    int Fits = 0;
    std::vector<std::shared_ptr<RDecodeSlot>> Decodes;
    std::vector<RFitResult> Results;
    std::atomic<int> LastWorkerFits{0};
    std::atomic<int> LastDecodes{0};
};
RShared& Shared()
{
    static RShared s;
    return s;
}

}  // namespace

TBitmap* LoadGraphShared(const QString& FileName, bool ExifRotate, bool UseWic, int Reduction, QSize FitTo)
{
    Reduction = std::clamp(Reduction, 0, int(jsEighth));
    RShared& sh = Shared();
    std::shared_ptr<RDecodeSlot> slot;
    std::promise<QImage> promise;
    bool owner = false;
    {
        std::unique_lock<std::mutex> lock(sh.Lock);
        const RFileStamp stamp = sh.Fits > 0 ? StampOf(FileName) : RFileStamp();
        if (!stamp.Valid) {
            lock.unlock();
            return LoadGraph(FileName, ExifRotate, UseWic, TJPEGScale(Reduction), FitTo);
        }
        for (const auto& s : sh.Decodes)
            if (s->Path == FileName && s->Stamp == stamp && s->ExifRotate == ExifRotate && s->UseWic == UseWic
                && s->Reduction == Reduction) {
                slot = s;
                break;
            }
        if (!slot) {
            slot = std::make_shared<RDecodeSlot>();
            slot->Path = FileName;
            slot->Stamp = stamp;
            slot->ExifRotate = ExifRotate;
            slot->UseWic = UseWic;
            slot->Reduction = Reduction;
            slot->Picture = promise.get_future().share();
            sh.Decodes.push_back(slot);
            owner = true;
        }
    }
    if (!owner) {
        const QImage pic = slot->Picture.get();
        if (pic.isNull())
            return LoadGraph(FileName, ExifRotate, UseWic, TJPEGScale(Reduction));
        return new TBitmap(pic);
    }
    ++sh.LastDecodes;
    TBitmap* bmp = nullptr;
    try {
        bmp = LoadGraph(FileName, ExifRotate, UseWic, TJPEGScale(Reduction));
    } catch (...) {
        promise.set_value(QImage());
        throw;
    }
    promise.set_value(bmp && !bmp->Empty() ? bmp->Image() : QImage());
    return bmp;
}

TParallelFit::TParallelFit(TWallpaperBase* Item, const QList<QSize>& Sizes)
{
    RShared& sh = Shared();
    {
        std::lock_guard<std::mutex> lock(sh.Lock);
        ++sh.Fits;
    }
    QList<QSize> sizes;
    for (const QSize& s : Sizes)
        if (s.width() >= 1 && s.height() >= 1 && !sizes.contains(s))
            sizes.append(s);
    sh.LastWorkerFits = 0;
    sh.LastDecodes = 0;
    if (!Item || sizes.isEmpty())
        return;
    const QString path = Item->FilePath();
    const RFileStamp stamp = StampOf(path);
    if (!stamp.Valid)
        return;
    std::vector<std::unique_ptr<TBitmap>> fitted(size_t(sizes.size()));
    auto fit = [&](int i) {
        try {
            fitted[size_t(i)] = Item->LoadFromFile(sizes[i].width(), sizes[i].height());
        } catch (...) {
            // The monitor's own load raises and reports it again.
        }
    };
    // The largest fit on this thread, the others beside it.
    int mainIndex = 0;
    for (int i = 1; i < sizes.size(); ++i)
        if (qint64(sizes[i].width()) * sizes[i].height() > qint64(sizes[mainIndex].width()) * sizes[mainIndex].height())
            mainIndex = i;
    std::vector<std::thread> workers;
    for (int i = 0; i < sizes.size(); ++i)
        if (i != mainIndex)
            workers.emplace_back(fit, i);
    fit(mainIndex);
    for (std::thread& t : workers)
        t.join();
    sh.LastWorkerFits = int(workers.size());
    std::lock_guard<std::mutex> lock(sh.Lock);
    for (int i = 0; i < sizes.size(); ++i)
        if (fitted[size_t(i)])
            sh.Results.push_back({Item, path, stamp, sizes[i], std::move(fitted[size_t(i)])});
}

TParallelFit::~TParallelFit()
{
    RShared& sh = Shared();
    std::lock_guard<std::mutex> lock(sh.Lock);
    if (--sh.Fits == 0) {
        sh.Decodes.clear();
        sh.Results.clear();
    }
}

std::unique_ptr<TBitmap> TParallelFit::TakeFitted(const TWallpaperBase* Item, int W, int H)
{
    RShared& sh = Shared();
    std::lock_guard<std::mutex> lock(sh.Lock);
    for (auto it = sh.Results.begin(); it != sh.Results.end(); ++it) {
        if (it->Item != Item || it->Size != QSize(W, H))
            continue;
        std::unique_ptr<TBitmap> bmp = std::move(it->Bitmap);
        const bool same = it->Path == Item->FilePath() && StampOf(it->Path) == it->Stamp;
        sh.Results.erase(it);
        return same ? std::move(bmp) : nullptr;
    }
    return nullptr;
}

int TParallelFit::LastWorkerFits()
{
    return Shared().LastWorkerFits;
}

int TParallelFit::LastDecodes()
{
    return Shared().LastDecodes;
}
