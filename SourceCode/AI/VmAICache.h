#pragma once
// The AI border fill's result cache: every finished border extension as one
// PNG per (source picture, width, height) in "Velora/AI_Cache/" of the
// user's cache folder, listed in "index.json" there, bounded by a size limit
// in MiB with oldest-first eviction. The engine owns the one instance; the
// engine and the batch processor's completion add on the main thread, the
// batch thread looks up: every public operation takes the cache's
// (re-entrant) lock.
//
// Keys compare exactly (Linux paths are case-sensitive). File names are the
// CRC-32 of the path's UTF-8 bytes in hex, "_", width "x" height, ".png";
// a name another source already uses gets a "_<n>" suffix, so no entry ever
// points at another picture. The index is written by temporary file and
// rename; reading it never raises: an unreadable or damaged index gives an
// empty cache and a warning, and entries whose "file" is not a plain name of
// the cache's own form are skipped, so nothing outside the folder is touched.

#include "Platform/Bitmap.h"
#include "Platform/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>

struct TAICacheEntry {
    QString SourcePath;   // as the caller gave it
    int TargetW = 0;
    int TargetH = 0;
    QString CacheFile;    // file name inside the cache folder
    TDateTime Created = 0;
    qint64 FileSize = -1; // -1: unreadable
};

class TVmAICache {
public:
    // The folder "Velora/AI_Cache/" of the user's cache folder.
    TVmAICache();
    // A cache in Folder (tests, tools).
    explicit TVmAICache(const QString& Folder);
    // Saves the index (a failure is logged).
    ~TVmAICache();
    TVmAICache(const TVmAICache&) = delete;
    TVmAICache& operator=(const TVmAICache&) = delete;

    // The full path of the cached PNG, or empty. An entry whose file is
    // gone is dropped.
    QString TryGet(const QString& SourcePath, int TargetW, int TargetH);
    // Stores ResultBmp (the caller keeps it) under the key, replacing an
    // older entry, then evicts the oldest entries above MaxSizeMB. Asserts
    // ResultBmp; raises when the PNG or the index cannot be written.
    void Add(const QString& SourcePath, int TargetW, int TargetH, const TBitmap* ResultBmp);
    // Every entry of the picture, whatever its size.
    void Remove(const QString& SourcePath);
    void Clear();
    double GetTotalSizeMB();
    int MaxSizeMB();
    void SetMaxSizeMB(int Value);

    QString CacheDir() const { return FCacheDir; } // with a trailing "/"
    QString IndexFileName() const { return FCacheDir + QStringLiteral("index.json"); }
    QList<TAICacheEntry> Entries();

    // The folder the default constructor uses.
    static QString DefaultFolder();
    // The index's entries read from Json; Warnings receives one line per
    // skipped entry. Never raises.
    static QList<TAICacheEntry> ParseIndex(const QByteArray& Json, QStringList* Warnings = nullptr);
    static QByteArray BuildIndex(const QList<TAICacheEntry>& Entries);
    // True for a plain name of the cache's form ("1A2B3C4D_1920x1080.png",
    // optionally "_<n>" before ".png").
    static bool IsCacheFileName(const QString& Name);
    // CRC-32 of the path's UTF-8 bytes.
    static quint32 PathCrc(const QString& SourcePath);

private:
    void Init();
    void LoadIndex();
    void SaveIndex();
    void PurgeMissingFiles();
    int FindEntry(const QString& SourcePath, int W, int H) const;
    QString NewCacheFileName(const QString& SourcePath, int W, int H) const;
    void EvictOldest();
    double TotalSizeMB() const;
    void DeleteEntryFile(const TAICacheEntry& E) const;

    std::recursive_mutex FLock;
    QString FCacheDir;
    QList<TAICacheEntry> FEntries;
    int FMaxSizeMB = 500;
};
