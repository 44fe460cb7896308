#pragma once
// A least-recently-used cache of decoded thumbnails keyed by thumbnail id.
// The process-wide one (ThumbCache(), VmThumbnails.h) serves every thread;
// the playlist grid keeps one of its own. One lock serialises every
// operation; the copying lookup makes its copy inside it, so a caller never
// holds a bitmap that another thread may free.

#include "Platform/Bitmap.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class TThumbCache {
public:
    explicit TThumbCache(int aMaxCount);
    ~TThumbCache();
    TThumbCache(const TThumbCache&) = delete;
    TThumbCache& operator=(const TThumbCache&) = delete;

    // The cached bitmap (marked most recent), or nil. It stays the cache's
    // and lives until the next operation that may free it: for the thread
    // that owns the cache alone. Other callers use TryGetCopy.
    TBitmap* TryGet(const QString& ThumbID);
    // A copy of the cached bitmap (marked most recent), made under the lock; nil when absent.
    std::unique_ptr<TBitmap> TryGetCopy(const QString& ThumbID);
    // Takes ownership of Bmp (asserts it). With MaxCount 0 it is freed at
    // once; an existing key gets the new bitmap; otherwise least recently
    // used entries make room.
    void Add(const QString& ThumbID, TBitmap* Bmp);
    void Add(const QString& ThumbID, std::unique_ptr<TBitmap> Bmp) { Add(ThumbID, Bmp.release()); }
    void Remove(const QString& ThumbID);
    void Clear();

    int Count() const;
    int MaxCount() const;
    // Negative values become 0; evicts while Count exceeds it.
    void SetMaxCount(int Value);

private:
    // Lock held: the bitmap, marked most recent, or nil.
    TBitmap* Touch(const QString& ThumbID);
    void EvictTo(int Limit);  // lock held

    QHash<QString, TBitmap*> FItems;  // owned
    QStringList FOrder;               // least recently used first
    int FMaxCount;
    mutable std::mutex FLock;
};
