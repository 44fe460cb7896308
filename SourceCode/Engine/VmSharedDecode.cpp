#include "VmSharedDecode.h"

#include "QuillCore/IO.h"
#include "QuillCore/LogOnce.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <sys/stat.h>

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
    QSize FitTo;
    std::shared_future<QImage> Picture;  // null: the decode failed
    std::atomic<bool> Refused{false};    // it failed for the budget (set before Picture)
};

// A hook with the calls of it still running (guarded by RShared::Lock).
struct RDecodeHook {
    std::function<void(const QString&)> Call;
    int Running = 0;
};

// The decodes running; guarded by Lock.
struct RShared {
    std::mutex Lock;
    std::condition_variable HookLeft;
    std::vector<std::shared_ptr<RDecodeSlot>> Decodes;
    std::shared_ptr<RDecodeHook> Hook;
    std::atomic<int> Started{0};
    std::atomic<int> Waiting{0};
};
// Never destroyed: a decode may still run on a detached thread while the
// process ends.
RShared& Shared()
{
    static RShared& s = *new RShared;
    return s;
}

bool Running(const RDecodeSlot& Slot)
{
    return Slot.Picture.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

}  // namespace

namespace {

// The decode LoadGraph(FileName, ExifRotate, UseWic, Reduction, FitTo)
// shared.
TBitmap* LoadShared(const QString& FileName, bool ExifRotate, bool UseWic, int Reduction, QSize FitTo)
{
    Reduction = std::clamp(Reduction, 0, int(jsEighth));
    RShared& sh = Shared();
    const RFileStamp stamp = StampOf(FileName);
    if (!stamp.Valid)
        return LoadGraph(FileName, ExifRotate, UseWic, TJPEGScale(Reduction), FitTo);
    // ExifRotate turns only a JPEG and FitTo resamples only a still WebP:
    // other pictures share their decode with or without them.
    std::optional<QString> kind;
    if (ExifRotate || !FitTo.isEmpty()) {
        try {
            kind = DetectGraphSignature(FileName);
        } catch (const std::exception&) {
            // logged; the decode reports it again
        }
    }
    const bool exifKey = ExifRotate && (!kind || *kind == QLatin1String(".jpg"));
    if (kind && *kind != QLatin1String(".webp"))
        FitTo = QSize();
    std::shared_ptr<RDecodeSlot> slot;
    std::promise<QImage> promise;
    std::shared_ptr<RDecodeHook> hook;
    for (;;) {
        std::shared_ptr<RDecodeSlot> other;
        {
            std::lock_guard<std::mutex> lock(sh.Lock);
            const QSize fit = FitTo;
            for (const auto& s : sh.Decodes) {
                if (s->Path != FileName || s->Stamp != stamp)
                    continue;
                if (s->ExifRotate == exifKey && s->UseWic == UseWic && s->Reduction == Reduction && s->FitTo == fit) {
                    slot = s;
                    break;
                }
                if (Running(*s))
                    other = s;
            }
            if (!slot && !other) {
                slot = std::make_shared<RDecodeSlot>();
                slot->Path = FileName;
                slot->Stamp = stamp;
                slot->ExifRotate = exifKey;
                slot->UseWic = UseWic;
                slot->Reduction = Reduction;
                slot->FitTo = fit;
                slot->Picture = promise.get_future().share();
                sh.Decodes.push_back(slot);
                hook = sh.Hook;
                if (hook) ++hook->Running;
                break;
            }
        }
        if (slot) {
            ++sh.Waiting;
            const QImage pic = slot->Picture.get();
            --sh.Waiting;
            // The same decode again would fail the same way (or wait as
            // long for the budget).
            if (pic.isNull()) {
                if (slot->Refused) CountDecodeRefusal();
                return nullptr;
            }
            return new TBitmap(pic);
        }
        // Another picture of the file decodes: this one after it.
        ++sh.Waiting;
        other->Picture.wait();
        --sh.Waiting;
    }
    ++sh.Started;
    if (hook) {
        // Its owner may go once the hook is replaced: that waits for this call.
        struct Left {
            RShared& Sh;
            RDecodeHook& Hook;
            ~Left()
            {
                std::lock_guard<std::mutex> lock(Sh.Lock);
                --Hook.Running;
                Sh.HookLeft.notify_all();
            }
        } left{sh, *hook};
        hook->Call(FileName);
    }
    // Out of the list once done.
    const int64_t refusals = DecodeRefusalsOnThisThread();
    const auto done = [&](const QImage& Pic) {
        slot->Refused = DecodeRefusalsOnThisThread() != refusals;
        promise.set_value(Pic);
        std::lock_guard<std::mutex> lock(sh.Lock);
        std::erase(sh.Decodes, slot);
    };
    TBitmap* bmp = nullptr;
    try {
        bmp = LoadGraph(FileName, ExifRotate, UseWic, TJPEGScale(Reduction), slot->FitTo);
    } catch (...) {
        done(QImage());
        throw;
    }
    done(bmp && !bmp->Empty() ? bmp->Image() : QImage());
    return bmp;
}

}  // namespace

TPicture LoadPictureShared(const QString& FileName, const TPictureRequest& Request, bool Resample)
{
    TPictureDecode plan = PlanPicture(FileName, Request);
    if (!Resample) plan.FitTo = QSize();
    return LoadPlannedPicture(FileName, Request, plan, [&] {
        return LoadShared(FileName, Request.ExifRotate, Request.UseWic, int(plan.Scale), plan.FitTo);
    });
}

TBitmap* LoadThumbnailShared(const QString& FileName, int Width, int& PicWidth, int& PicHeight, int& FrameCount)
{
    if (Width < 1) return LoadThumbnail(FileName, Width, PicWidth, PicHeight, FrameCount);
    const TPictureRequest request = TPictureRequest::Thumbnail(Width);
    return ThumbnailOf(FileName, LoadPictureShared(FileName, request), request, PicWidth, PicHeight, FrameCount);
}

int SharedDecodesStarted()
{
    return Shared().Started;
}

int SharedDecodeWaiters()
{
    return Shared().Waiting;
}

void SetSharedDecodeHook(std::function<void(const QString& FileName)> Hook)
{
    RShared& sh = Shared();
    std::unique_lock<std::mutex> lock(sh.Lock);
    const std::shared_ptr<RDecodeHook> old = std::move(sh.Hook);
    sh.Hook.reset();
    if (Hook) {
        sh.Hook = std::make_shared<RDecodeHook>();
        sh.Hook->Call = std::move(Hook);
    }
    // The calls of the old hook, taken before, end before its owner may go.
    if (old)
        sh.HookLeft.wait(lock, [&] { return old->Running == 0; });
}
